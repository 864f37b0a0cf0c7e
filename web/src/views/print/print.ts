// "Print or save as PDF…": the page rendered as its HTML document into a hidden frame whose
// print dialog the host shows. The frame runs no script (its sandbox lacks allow-scripts): the
// window calls its print function, and the frame goes on every path out.

import { fail, QuillfenError } from '../../shell/host/errors';
import type { RoomWork } from '../room/work';
import { canPrint } from './available';
import { checkAccess, renderPage, type PrintSession } from './html';
import { htmlWord, type HtmlLanguage } from './render';

const LOAD_MS = 15_000;
const AFTER_PRINT_MS = 120_000;

type PrintWork = Parameters<typeof checkAccess>[1] & Pick<RoomWork, 'accessVersion' | 'accessSignal'>;


/** Starts the print dialog of the page; resolves once it was started. */
export function printPage(session: PrintSession, w: PrintWork, language: HtmlLanguage, pageId: string): Promise<void> {
  if (!canPrint()) fail('unsupported');
  const { doc, path } = checkAccess(session, w, pageId);
  const rendered = renderPage(w, pageId, doc, path, language);
  const access = w.accessVersion;
  const signal = w.accessSignal;

  const frame = document.createElement('iframe');
  frame.title = htmlWord('print', language);
  frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.className = 'print-frame';
  Object.assign(frame.style, { position: 'fixed', left: '-10000px', top: '0', width: '800px', height: '1100px', border: '0', pointerEvents: 'none' });
  // The window's content policy admits frames from blob addresses only, and WebKitGTK holds an
  // inline (srcdoc) document to it: the document goes in as a blob of its own.
  const url = URL.createObjectURL(new Blob([rendered.html], { type: 'text/html' }));
  frame.src = url;

  return new Promise<void>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const remove = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', aborted);
      frame.remove();
      URL.revokeObjectURL(url);
    };
    const refuse = (code: 'unsupported' | 'denied' | 'stale_edit' | Error) => {
      remove();
      reject(code instanceof Error ? code : new QuillfenError(code));
    };
    const aborted = () => refuse('denied');
    signal.addEventListener('abort', aborted, { once: true });
    frame.addEventListener('error', () => refuse('unsupported'), { once: true });
    frame.addEventListener(
      'load',
      () => {
        clearTimeout(timer);
        try {
          checkAccess(session, w, pageId);
          if (w.accessVersion !== access || w.docs.get(pageId) !== doc) fail('stale_edit');
          const view = frame.contentWindow;
          if (!view || typeof view.print !== 'function' || !frame.contentDocument?.querySelector('main')) fail('unsupported');
          // The dialog may hold this call until it closes; the frame stays until printing ends.
          view.addEventListener('afterprint', remove, { once: true });
          timer = setTimeout(remove, AFTER_PRINT_MS);
          resolve();
          view.print();
        } catch (e) {
          refuse(e as Error);
        }
      },
      { once: true },
    );
    timer = setTimeout(() => refuse('unsupported'), LOAD_MS);
    if (signal.aborted) return aborted();
    document.body.append(frame);
  });
}
