// The window menu's ways out of the project: the open page saved as a Markdown file, and the
// documentation for what the active tab shows.

import { fail } from '../../shell/host/errors';
import { docsLink, docsTopic, siteOrigin } from '../../shell/updates/docs';
import type { SaveSession } from '../../workspace/export/save';
import type { RoomWork, Tab } from '../room/work';

type SaveWork = Pick<RoomWork, 'page' | 'data' | 'docs' | 'text' | 'isClosed' | 'accessVersion' | 'accessSignal'>;

/** The page as the user chose it: only this text, of this page, under this access is saved. */
function snapshot(w: SaveWork) {
  const page = w.page;
  const doc = page ? w.docs.get(page.id) : undefined;
  if (!page || !doc || page.missing) fail('denied');
  const seen = { page, doc, text: w.text(page.id), access: w.accessVersion, signal: w.accessSignal };
  const same = () =>
    !w.isClosed &&
    !seen.signal.aborted &&
    w.accessVersion === seen.access &&
    w.data.pages[page.id] === page &&
    !page.missing &&
    w.docs.get(page.id) === doc &&
    w.text(page.id) === seen.text;
  return { ...seen, same };
}

/**
 * Saves the open page's text (card checkboxes as the cards stand) where the user chooses.
 * True when saved, false when the dialog was cancelled.
 */
export async function savePageMarkdown(session: SaveSession, w: SaveWork): Promise<boolean> {
  const seen = snapshot(w);
  // The export code loads on first use; the page may change meanwhile.
  const { saveMarkdown } = await import('../../workspace/export/save');
  if (!seen.same()) fail('denied');
  return saveMarkdown(session, seen.page.path, seen.text);
}

/** Whether the program knows where its documentation lives. */
export function hasDocs(web: boolean): boolean {
  return siteOrigin(web) !== '';
}

/** Opens the documentation in the user's language at the topic of the tab's kind, if it has one. */
export function openDocs(web: boolean, locale: string, tab: Tab | null): Promise<void> {
  return docsLink(web, locale, tab ? docsTopic(tab.kind) : undefined);
}
