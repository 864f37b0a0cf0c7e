// What the project overview lists, read without React: pages by last visit, open boards by
// name, and the open cards by due date. A linked card's line is known from the page's side
// file, so deciding what to list opens no page document.

import { hasTitle, boardIn, isBlockCard, type BoardRecord, type CardRecord} from '../../workspace/cards/cards';

export const SHOWN = 6;

export interface OverviewPage {
  readonly id: string;
  readonly path: string;
  readonly visited: number | null;
}

/** Pages by last visit, newest first (never visited last), then by path. */
export function overviewPages<P extends OverviewPage>(pages: readonly P[]): P[] {
  return [...pages].sort((a, b) => (b.visited ?? -Infinity) - (a.visited ?? -Infinity) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

/** The open boards by name; shared ones are hidden while access has expired. */
export function overviewBoards(boards: Iterable<BoardRecord>, shared: (id: string) => boolean, expired: boolean, collator: Intl.Collator): BoardRecord[] {
  return [...boards].filter((board) => board.data.closed !== true && !(expired && shared(board.id))).sort((a, b) => collator.compare(a.data.name, b.data.name) || (a.id < b.id ? -1 : 1));
}

export interface CardsInput {
  readonly tasks: Iterable<CardRecord>;
  readonly boards: Readonly<Record<string, BoardRecord | undefined>>;
  /** The boards the overview lists. */
  readonly listed: ReadonlySet<string>;
  /** The card may be shown in this window (its sharing is known). */
  visible(card: CardRecord): boolean;
  /** An untitled card's line exists on a page this window shows. */
  lineExists(card: CardRecord): boolean;
}

/**
 * The open cards: not done, not archived in the inbox, visible, on a listed board where they
 * are not archived (or on no board), titled or linked to a line; by due date, then due time,
 * those without either last.
 */
export function openCards(input: CardsInput): CardRecord[] {
  const out: CardRecord[] = [];
  for (const card of input.tasks) {
    if (card.data.status === 'done' || card.data.inboxArchived === true || !input.visible(card)) continue;
    const on = card.data.boards;
    if (on.length > 0 && !on.some((id) => input.listed.has(id) && !!boardIn(input.boards, id) && card.data[`archived:${id}`] !== true)) continue;
    if (!hasTitle(card) && !(isBlockCard(card) && input.lineExists(card))) continue;
    out.push(card);
  }
  const key = (card: CardRecord) => `${typeof card.data.due === 'string' ? card.data.due : '\uffff'} ${typeof card.data.dueTime === 'string' ? card.data.dueTime : '\uffff'}`;
  return out.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}
