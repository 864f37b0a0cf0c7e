// Where a card stands: the board the detail shows it on, the heading made of that board and the
// card's list or column, and the position fields that place it by hand in a list.

import { columnCards, columnOf, openLists, UNLISTED } from '../../../workspace/cards/order';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { CardWork } from './work';

/** The board the detail shows: the given one, else the active board tab, else the card's first board, when the card is on it. */
export function currentBoard(work: Pick<CardWork, 'data' | 'active'>, card: CardRecord, given?: string | null): BoardRecord | null {
  const on = (id: string | null | undefined) => (id && card.data.boards.includes(id) ? (work.data.boards[id] ?? null) : null);
  return on(given) ?? on(work.active?.kind === 'board' ? work.active.id : null) ?? on(card.data.boards[0]);
}

/** A status column's name on the board: its own when the board renamed it, else the default. */
export function statusName(board: BoardRecord | null, status: string, name: (status: string) => string): string {
  const own = board ? (board.data.columns as Readonly<Record<string, string | undefined>> | undefined)?.[status] : undefined;
  return own || name(status);
}

/** The name of the card's list on the board, or of its status column on a board without lists. */
export function placeName(board: BoardRecord, card: CardRecord, name: (status: string) => string, noList: string): string {
  const lists = board.data.lists ?? [];
  if (lists.length > 0) {
    const key = columnOf(card, board, 'lists');
    return key === UNLISTED ? noList : (lists.find((list) => list.id === key)?.name ?? noList);
  }
  return statusName(board, card.data.status, name);
}

/** The dialog's title: the board's name and the card's list or column there. */
export function detailTitle(board: BoardRecord | null, card: CardRecord, name: (status: string) => string, noList: string): string {
  return board ? `${board.data.name} / ${placeName(board, card, name, noList)}` : '';
}

/** The choices of the position fields for one list: the cards there in manual order without the card itself. */
export interface PositionRange {
  /** The number of cards in the list, the card left out; positions run 1 to count + 1. */
  readonly count: number;
  /** The default position (1-based). */
  readonly initial: number;
}

/**
 * The range and default of the position fields: the card's own place when it already sits in the
 * list, the place after the anchor card when there is one in that list, else the end.
 */
export function positionRange(tasks: Iterable<CardRecord>, board: BoardRecord, list: string, card?: CardRecord, anchor?: string): PositionRange {
  const all = [...tasks];
  const others = columnCards(board, all, 'lists', list, card?.id);
  const count = others.length;
  if (card && columnOf(card, board, 'lists') === list) {
    const held = columnCards(board, all, 'lists', list).findIndex((entry) => entry.id === card.id);
    if (held >= 0) return { count, initial: held + 1 };
  }
  const at = anchor === undefined ? -1 : others.findIndex((entry) => entry.id === anchor);
  return { count, initial: at >= 0 ? at + 2 : count + 1 };
}

/** The lists the position fields offer: "No list" first, then the board's open lists. */
export function positionLists(board: BoardRecord): { id: string; name: string | null }[] {
  return [{ id: UNLISTED, name: null }, ...openLists(board).map((list) => ({ id: list.id, name: list.name }))];
}

/** Whether a typed position is one of the range's. */
export function validPosition(range: PositionRange, position: number): boolean {
  return Number.isInteger(position) && position >= 1 && position <= range.count + 1;
}
