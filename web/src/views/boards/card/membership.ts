// "On boards": the boards a card can be on, and putting it on one or taking it off.

import { fail } from '../../../shell/host/errors';
import { sameBoardKeys, type BoardRecord, type CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { cardPoint, moveCardToBoard, type Undo } from '../model';
import type { CardWork } from './work';

export interface BoardChoice {
  readonly board: BoardRecord;
  readonly on: boolean;
  /** The card's last board cannot be left. */
  readonly last: boolean;
}

/** Every board of the card's sharedness that is open or already holds the card, by name. */
export function boardChoices(work: Pick<CardWork, 'data' | 'cardShared'>, card: CardRecord, locale: string): BoardChoice[] {
  const shared = work.cardShared(card);
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  return Object.values(work.data.boards)
    .filter((board): board is BoardRecord => !!board && (card.data.boards.includes(board.id) || !board.data.closed) && (shared === undefined || work.data.sharedBoards.includes(board.id) === shared))
    .sort((a, b) => collator.compare(a.data.name, b.data.name) || (a.id < b.id ? -1 : 1))
    .map((board) => ({ board, on: card.data.boards.includes(board.id), last: card.data.boards.length === 1 && card.data.boards[0] === board.id }));
}

/**
 * Puts the card on a board or takes it off, as it was drawn: leaving is refused for the card's
 * last board and when its values on that board changed since.
 */
export function setOnBoard(work: Work, seen: CardRecord, board: string, on: boolean): Undo | undefined {
  const card = work.data.tasks[seen.id];
  if (!card || card.page !== seen.page || card.block !== seen.block || (card.versions.boards ?? 0) !== (seen.versions.boards ?? 0)) fail('stale_edit');
  if (on) {
    if (card.data.boards.includes(board)) return undefined;
    const from = card.data.boards[0];
    if (from !== undefined) return moveCardToBoard(work, cardPoint(work, seen, from), board, true);
    work.changeCard(card, { boards: [board] });
    return undefined;
  }
  if (!card.data.boards.includes(board)) return undefined;
  if (card.data.boards.length === 1) fail('invalid_reference');
  if (!sameBoardKeys(card, seen, [board])) fail('stale_edit');
  if (!work.canWriteCard(card) || work.data.boards[board]?.data.closed) fail('read_only');
  work.changeCard(card, { boards: card.data.boards.filter((id) => id !== board) });
  return undefined;
}
