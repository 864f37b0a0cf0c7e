// Column-wide operations of a column's actions menu, each checked against what the menu showed
// when it opened: move all cards, archive all cards, and the list edits with their undo.

import { fail } from '../../../shell/host/errors';
import type { BoardRecord, Patch, CardRecord } from '../../../workspace/cards/cards';
import { columnOf, placeCard as placement, placementStamp, UNLISTED } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { checkBoard, editList, recapture, saveEdited, setListClosed, setListColor, stagedUndo, writableOn, type BoardIntent, type BulkUndo, type Undo } from '../model';

export interface ColumnMenuSnapshot {
  readonly intent: BoardIntent;
  readonly key: string;
  /** The column's visible cards in order, as the menu showed them. */
  readonly cards: readonly CardRecord[];
  readonly stamps: readonly string[];
  /** Every card of the board in the column's list, archived ones included. */
  readonly members: readonly string[];
  readonly writable: boolean;
  /** Cards may change column: grouped by lists, or every card on this board only. */
  readonly movable: boolean;
}

function listMembers(board: BoardRecord, cards: readonly CardRecord[], key: string): string[] {
  return cards.filter((card) => card.data[`list:${board.id}`] === key).map((card) => card.id);
}

export function snapshotColumn(work: Work, intent: BoardIntent, key: string, visible: readonly CardRecord[]): ColumnMenuSnapshot {
  const board = intent.board;
  return {
    intent,
    key,
    cards: visible,
    stamps: visible.map((card) => placementStamp(card, board.id, intent.by)),
    members: listMembers(board, intent.tasks, key),
    writable: visible.every((card) => writableOn(work, card, board.id)),
    movable: intent.by === 'lists' || visible.every((card) => card.data.boards.length === 1),
  };
}

/** The board and the column's cards as the menu showed them, or `stale_edit`. */
function recheck(work: Work, snap: ColumnMenuSnapshot): { board: BoardRecord; cards: CardRecord[] } {
  const board = checkBoard(work, snap.intent);
  const cards = snap.cards.map((seen, k) => {
    const card = work.data.tasks[seen.id];
    if (!card || placementStamp(card, board.id, snap.intent.by) !== snap.stamps[k] || columnOf(card, board, snap.intent.by) !== snap.key) fail('stale_edit');
    return card;
  });
  const members = listMembers(board, work.tasks.filter((card) => card.data.boards.includes(board.id)), snap.key);
  if (JSON.stringify(members.sort()) !== JSON.stringify([...snap.members].sort())) fail('stale_edit');
  if (!snap.writable || !cards.every((card) => writableOn(work, card, board.id))) fail('read_only');
  return { board, cards };
}

/** Appends the column's cards in their order to the end of another column, each after the previous. */
export function moveAllCards(work: Work, snap: ColumnMenuSnapshot, target: string): (() => BulkUndo) | undefined {
  const { board, cards } = recheck(work, snap);
  if (!snap.movable) fail('scope_boundary');
  if (target === snap.key || (target === UNLISTED && snap.intent.by === 'status')) fail('stale_edit');
  if (cards.length === 0) return undefined;
  const moved = new Set(cards.map((card) => card.id));
  const staged: CardRecord[] = [];
  const changes: { card: CardRecord; patch: Patch }[] = [];
  let previous: string | undefined;
  for (const card of cards) {
    const others = [...work.tasks.filter((held) => !moved.has(held.id)), ...staged];
    const request = { by: snap.intent.by, key: target, manual: true, ...(previous ? { target: previous, after: true } : {}) };
    const { patch } = placement(board, others, request, card);
    changes.push({ card, patch });
    staged.push({ ...card, data: { ...card.data, ...patch } as CardRecord['data'] });
    previous = card.id;
  }
  const written = work.installCardChanges(changes, () => checkBoard(work, snap.intent));
  return stagedUndo(work, cards, written);
}

/** Archives every card of the column on this board only. */
export function archiveAllCards(work: Work, snap: ColumnMenuSnapshot): (() => BulkUndo) | undefined {
  const { board, cards } = recheck(work, snap);
  if (cards.length === 0) return undefined;
  const key = `archived:${board.id}`;
  const changes = cards.map((card) => ({ card, patch: { [key]: true } }));
  const written = work.installCardChanges(changes, () => checkBoard(work, snap.intent));
  return stagedUndo(work, cards, written);
}

/** An undo that puts the board back while it is still as the edit left it. */
function boardUndo(work: Work, intent: BoardIntent, before: BoardRecord, after: BoardRecord): Undo {
  const left = recapture(work, intent);
  return () => {
    const now = checkBoard(work, left);
    if (JSON.stringify(now.data) !== JSON.stringify(after.data)) fail('stale_edit');
    saveEdited(work, { ...now, data: before.data });
  };
}

export type ListChange = { kind: 'close' } | { kind: 'restore' } | { kind: 'color'; color: string | null } | { kind: 'delete' };

/** Closes, restores, colours or deletes a list; the undo of a close or colour puts it back. */
export function changeList(work: Work, intent: BoardIntent, list: string, change: ListChange): Undo | undefined {
  const board = checkBoard(work, intent);
  let next: BoardRecord;
  switch (change.kind) {
    case 'close':
    case 'restore':
      next = setListClosed(board, list, change.kind === 'close');
      break;
    case 'color':
      next = setListColor(board, list, change.color);
      break;
    case 'delete':
      if (work.tasks.some((card) => card.data.boards.includes(board.id) && card.data[`list:${board.id}`] === list)) fail('layout_in_use');
      next = editList(board, work.tasks, { kind: 'delete', id: list });
      break;
  }
  const saved = saveEdited(work, next);
  return change.kind === 'delete' ? undefined : boardUndo(work, intent, board, saved);
}
