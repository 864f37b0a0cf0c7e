// "Save as HTML": the open page's current text rendered as a standalone, inert document and
// saved where the user picks.

import { fail } from '../../shell/host/errors';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { SaveSession } from '../../workspace/export/save';
import type { RoomWork } from '../room/work';
import { renderHtmlPage, type HtmlLanguage, type RenderedPage } from './render';

export const HTML_TYPE = 'text/html;charset=utf-8';

type PrintWork = Pick<RoomWork, 'data' | 'docs' | 'text' | 'isClosed' | 'state' | 'connection'> & { readonly user?: { readonly id: string } | null };

export interface PrintSession extends SaveSession {
  readonly publicView?: boolean;
  readonly work?: unknown;
}

/** The page and its document, once the user may take the page out of the program. */
export function checkAccess(session: PrintSession, w: PrintWork, pageId: string): { doc: PageDoc; path: string } {
  if (session.publicView || (session.work !== undefined && session.work !== w) || w.isClosed || w.state === 'revoked') fail('denied');
  const page = w.data.pages[pageId];
  if (page?.shared) {
    const connection = w.connection as { account?: string; role?: number } | null | undefined;
    const role = connection?.role;
    if (w.state === 'expired' || !connection || !w.user || (connection.account !== undefined && connection.account !== w.user.id) || !(typeof role === 'number' && role >= 1 && role <= 4)) fail('denied');
  }
  const doc = page ? w.docs.get(pageId) : undefined;
  if (!page || !doc || page.missing || page.id !== pageId) fail('missing_page');
  if (!/\.(?:md|markdown)$/i.test(page.path)) fail('unsupported');
  return { doc, path: page.path };
}

/** The page rendered from the workspace's current text. */
export function renderPage(w: PrintWork, pageId: string, doc: PageDoc, path: string, language: HtmlLanguage): RenderedPage {
  const file = path.slice(path.lastIndexOf('/') + 1);
  const name = file.replace(/\.(?:md|markdown)$/i, '');
  const layoutAt = (k: number) => {
    const row = doc.rowAt(k);
    return row ? doc.meta(row.id) : undefined;
  };
  return renderHtmlPage(w.text(pageId), name, doc.meta('page'), layoutAt, language);
}

/** Saves the page as HTML; false when the user cancelled the dialog. */
export async function htmlPage(session: PrintSession, w: PrintWork, language: HtmlLanguage, pageId: string): Promise<boolean> {
  const { doc, path } = checkAccess(session, w, pageId);
  const rendered = renderPage(w, pageId, doc, path, language);
  const { saveFile } = await import('../../workspace/export/save');
  checkAccess(session, w, pageId);
  return saveFile(session, rendered.name, new Blob([rendered.html], { type: HTML_TYPE }));
}
