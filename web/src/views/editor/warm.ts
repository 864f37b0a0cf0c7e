// The first page of some hundred rows opened in a session ran the block editor's code for the
// first time: the engine compiles each function when it is first called, and that doubled the
// opening's script (some 100 ms on a 300-row page, every row kind's drawing among it). Once the
// window's first page is shown and the window is idle, a page of every row kind is read and drawn
// once in an editor that is never put in the document, so the next page opened finds the code
// compiled.

import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor } from './BlockEditor';

/** How long after the first editor the warm-up starts: after that editor's own first frames. */
const WARM_AFTER_MS = 1000;

/** A row of every kind the editor draws with its own code, inline marks among them. */
const WARM_PAGE = [
  '---',
  'title: Warm',
  '---',
  '# Heading',
  'Paragraph with **bold**, *italic*, `code`, ~~strike~~, ==highlight== and a [link](https://example.com).',
  '## Section',
  '### Part',
  '- bullet item',
  '  - nested item',
  '- [ ] task',
  '- [x] done task',
  '1. numbered',
  '> quote',
  '> [!note] callout',
  '---',
  '```ts',
  ...Array.from({ length: 12 }, (_, k) => `const value${k} = ${k} * 2; // line ${k}`),
  '```',
  '| a | b | c |',
  '|---|---|---|',
  '| 1 | x | y |',
  '',
  'Plain line of ordinary prose, long enough to wrap once in a reading column of text.',
].join('\n');

let state: 'waiting' | 'planned' | 'done' = 'waiting';

/**
 * Draws `WARM_PAGE` once in an editor laid out as a page's is, but hidden and never painted, and
 * ends it in the same task, so nothing of it is ever seen: the rows' first style and layout were
 * part of that first time too.
 */
function warmEditor(): void {
  state = 'done';
  const frame = document.createElement('div');
  frame.className = 'document-scroll';
  frame.inert = true;
  frame.style.cssText = 'position:fixed;inset:0;visibility:hidden;pointer-events:none;z-index:-1';
  const reading = document.createElement('div');
  reading.className = 'reading document';
  const mount = document.createElement('div');
  mount.className = 'visual-editor-mount';
  reading.append(mount);
  frame.append(reading);
  document.body.append(frame);
  let editor: BlockEditor | undefined;
  try {
    const doc = PageDoc.open(WARM_PAGE);
    editor = new BlockEditor(mount, () => ({ doc, readOnly: false, onError: () => {} }));
    void frame.offsetHeight;
  } finally {
    editor?.destroy();
    frame.remove();
  }
}

/** How long after a key the warm-up waits: it holds the thread for a few tens of milliseconds. */
const KEYS_QUIET_MS = 500;

/** Plans the warm-up once in a session, after the first editor is made, for a pause in typing. */
export function warmLater(): void {
  if (state !== 'waiting') return;
  state = 'planned';
  let typed = 0;
  const key = () => (typed = performance.now());
  window.addEventListener('keydown', key, true);
  const run = () => {
    const quiet = performance.now() - typed;
    if (quiet < KEYS_QUIET_MS) {
      setTimeout(run, KEYS_QUIET_MS - quiet);
      return;
    }
    window.removeEventListener('keydown', key, true);
    if (state === 'planned') warmEditor();
  };
  setTimeout(run, WARM_AFTER_MS);
}
