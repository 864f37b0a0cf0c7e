// What each column section of the column view is drawn from besides its cards. A section is
// drawn again only when one of these changes, so the view's state is handed to the column whose
// cards it concerns, and every other column gets the same empty value as before.

import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import type { CardSnapshot } from './selection/selection';

const NO_IDS: ReadonlySet<string> = new Set();
const NO_PICKS: ReadonlyMap<string, CardSnapshot> = new Map();

/** The view's state that names cards. */
export interface ColumnState {
  /** The card being dragged. */
  readonly lifted: string | null;
  /** The card to bring into view and focus. */
  readonly reveal: string | null;
  /** The cards just moved or added. */
  readonly arriving: ReadonlySet<string>;
  readonly picked: ReadonlyMap<string, CardSnapshot>;
}

/**
 * The state as each column gets it: what names a card of the column (the card's record says
 * which) as it is, the rest as nothing.
 */
export function columnParts(columnOf: (card: CardRecord) => string, record: (id: string) => CardRecord | undefined, state: ColumnState): (key: string) => ColumnState {
  const at = (id: string) => {
    const card = record(id);
    return card ? columnOf(card) : null;
  };
  const keysOf = (ids: Iterable<string>) => {
    const keys = new Set<string>();
    for (const id of ids) {
      const key = at(id);
      if (key !== null) keys.add(key);
    }
    return keys;
  };
  const lifted = state.lifted === null ? null : at(state.lifted);
  const reveal = state.reveal === null ? null : at(state.reveal);
  const arriving = state.arriving.size === 0 ? null : keysOf(state.arriving);
  const picked = state.picked.size === 0 ? null : keysOf(state.picked.keys());
  return (key) => ({
    lifted: lifted === key ? state.lifted : null,
    reveal: reveal === key ? state.reveal : null,
    arriving: arriving?.has(key) ? state.arriving : NO_IDS,
    picked: picked?.has(key) ? state.picked : NO_PICKS,
  });
}

/**
 * What a card's writability and sharing read of the workspace besides the card and its page. Of
 * the sync state only an ended session counts: a sync round's start and end redraw no column.
 */
export function writeStamp(work: Work): string {
  const connection = work.data.connection as { id?: unknown; role?: unknown } | null | undefined;
  return JSON.stringify([work.readOnly, work.closed, work.state === 'expired', work.accessVersion, connection ? [connection.id ?? null, connection.role ?? null] : null, work.data.sharedBoards, Object.keys(work.data.boards)]);
}

/** What the tiles of linked cards show of their pages: the page's record and its loaded text. */
export function pagesStamp(work: Work, pages: ReadonlySet<string> | undefined): string {
  if (!pages || pages.size === 0) return '';
  let out = '';
  for (const id of pages) {
    const page = work.data.pages[id];
    out += `${id}\u0000${page ? `${page.path}\u0000${page.shared}\u0000${page.missing}` : ''}\u0000${!!work.conflicts[id]}\u0000${work.docs.get(id)?.revision ?? -1}\u0001`;
  }
  return out;
}
