// Picked cards of the column view and the checks behind every step that uses them: each card
// is snapshotted when picked, and the view's options with it; a check runs the filters once
// for all of them, and refuses when a card, the audience or the view moved on since.

import { fail } from '../../../../shell/host/errors';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { columnCards, columnOf, compareCards, openLists, placeCard as placement, placementStamp, UNLISTED } from '../../../../workspace/cards/order';
import type { Work } from '../../../../workspace/work/work';
import { filterCards, type ViewOptions } from '../../filter/filter';
import { checkBoard, stagedUndo, writableOn, type BoardIntent, type BulkUndo } from '../../model';

export const DRAG_LIMIT = 20;

export interface CardSnapshot {
  readonly id: string;
  readonly board: string;
  readonly page: string | null;
  readonly block: string | null;
  readonly shared: boolean | undefined;
  /** The linked block's source text, for cards without a title. */
  readonly raw: string | null;
  /** The whole card record as it was picked. */
  readonly revision: string;
  readonly access: number;
  readonly visibility: unknown;
  readonly audience: string;
  readonly signal: AbortSignal;
}

/** The view the cards were picked in: its options, as they were. */
export interface PickedView {
  readonly board: string;
  readonly options: string;
}

function audienceOf(work: Work): string {
  const connection = work.connection;
  return JSON.stringify([work.data.id, connection?.id ?? null, connection?.account ?? null, connection?.role ?? null, work.user?.id ?? null, work.user?.session ?? null]);
}

function rawOf(work: Work, card: CardRecord): string | null {
  if (card.page === null || card.block === null) return null;
  return work.docs.get(card.page)?.block(card.block)?.raw ?? null;
}

/** A snapshot of a card the user may write on the board and that is not archived there; else nothing. */
export function snapshotCard(work: Work, card: CardRecord, board: string): CardSnapshot | null {
  if (!writableOn(work, card, board) || card.data[`archived:${board}`] === true) return null;
  return {
    id: card.id,
    board,
    page: card.page,
    block: card.block,
    shared: work.cardShared(card),
    raw: rawOf(work, card),
    revision: JSON.stringify(card),
    access: work.accessVersion,
    visibility: work.connection?.visibility ?? null,
    audience: audienceOf(work),
    signal: work.accessSignal,
  };
}

export function pickedView(board: string, options: ViewOptions): PickedView {
  return { board, options: JSON.stringify(options) };
}

/**
 * The picked cards as held now, in view order. `strict` also requires each card's record and
 * source text to be unchanged (for edits); moves need only its place, page and block.
 */
export function selectionCheck(work: Work, snapshots: readonly CardSnapshot[], view: PickedView, current: ViewOptions, strict: boolean): CardRecord[] {
  const ids = snapshots.map((snap) => snap.id);
  if (ids.length === 0 || new Set(ids).size !== ids.length) fail('stale_edit');
  if (JSON.stringify(current) !== view.options) fail('stale_edit');
  const cards: CardRecord[] = [];
  for (const snap of snapshots) {
    if (snap.signal.aborted || snap.signal !== work.accessSignal || work.accessVersion !== snap.access || (work.connection?.visibility ?? null) !== snap.visibility || audienceOf(work) !== snap.audience) fail('audience_changed');
    const card = work.data.tasks[snap.id];
    if (!card || !card.data.boards.includes(view.board) || snap.board !== view.board || card.page !== snap.page || card.block !== snap.block || work.cardShared(card) !== snap.shared) fail('stale_edit');
    if (card.page !== null && card.block !== null && rawOf(work, card) === null) fail('missing_block');
    if (strict && (JSON.stringify(card) !== snap.revision || rawOf(work, card) !== snap.raw)) fail('stale_edit');
    if (!writableOn(work, card, view.board)) fail('read_only');
    cards.push(card);
  }
  const board = work.data.boards[view.board]!;
  // The filters run once for the whole selection.
  const shown = filterCards(work, work.tasks.filter((card) => card.data.boards.includes(board.id)), current, board.id);
  const order = new Map(shown.map((card, k) => [card.id, k]));
  if (!ids.every((id) => order.has(id))) fail('stale_edit');
  return cards.sort((a, b) => order.get(a.id)! - order.get(b.id)!);
}

/** Refuses with `stale_edit` unless the strict check still shows exactly these cards, in this order. */
export function sameSelection(work: Work, snapshots: readonly CardSnapshot[], view: PickedView, current: ViewOptions, ids: readonly string[]): void {
  const shown = selectionCheck(work, snapshots, view, current, true);
  if (shown.length !== ids.length || shown.some((card, k) => card.id !== ids[k])) fail('stale_edit');
}

export interface GroupDrop {
  readonly intent: BoardIntent;
  /** The card the drop goes before or after; none for the end of the list. */
  readonly target?: string;
  readonly after: boolean;
}

export interface GroupMoveResult {
  readonly count: number;
  readonly moved: readonly string[];
  readonly error?: string;
  readonly undo?: () => BulkUndo;
}

export interface GroupPlan {
  readonly name: string;
  /** The cards that move, in their order. */
  readonly ids: readonly string[];
  /** The 1-based place of the first moved card in the list. */
  readonly start: number;
  readonly skipped: number;
  readonly folded: boolean;
  /** Moved cards the filters would hide. */
  readonly filtered: number;
  readonly apply: () => GroupMoveResult;
}

export interface GroupView {
  readonly options: ViewOptions;
  readonly folded: readonly string[];
  /** The board view is grouped by lists in manual order. */
  readonly manualLists: boolean;
}

/**
 * Plans moving the picked cards to a list. Without a drop, cards already there stay; a drop
 * moves them all to its place. The list's other cards give the place, by an anchor and
 * `after`, never by an index that counts picked cards.
 */
export function planGroupMove(work: Work, intent: BoardIntent, snapshots: readonly CardSnapshot[], view: PickedView, current: GroupView, list: string, drop?: GroupDrop, listName?: (id: string) => string): GroupPlan {
  const cards = selectionCheck(work, snapshots, view, current.options, false);
  if (intent.by !== 'lists') fail('stale_edit');
  const board = checkBoard(work, drop?.intent ?? intent);
  const open = openLists(board).some((entry) => entry.id === list);
  if (!open && !(drop && list === UNLISTED)) fail('stale_edit');
  if (drop && !current.manualLists) fail('stale_edit');
  const picked = new Set(cards.map((card) => card.id));
  const moving = drop ? cards : cards.filter((card) => columnOf(card, board, 'lists') !== list);
  const leaving = new Set(moving.map((card) => card.id));
  const others = columnCards(board, work.tasks, 'lists', list).filter((card) => !leaving.has(card.id));
  let at = others.length;
  if (drop?.target !== undefined) {
    if (picked.has(drop.target)) fail('stale_edit');
    const anchor = others.findIndex((card) => card.id === drop.target);
    if (anchor < 0) fail('stale_edit');
    at = anchor + (drop.after ? 1 : 0);
  }
  // A drop that leaves every picked card where it stands moves nothing.
  if (drop) {
    const column = columnCards(board, work.tasks, 'lists', list);
    const now = column.map((card) => card.id);
    const next = [...others.slice(0, at).map((card) => card.id), ...moving.map((card) => card.id), ...others.slice(at).map((card) => card.id)];
    if (now.length === next.length && now.every((id, k) => id === next[k])) moving.length = 0;
  }
  const stamps = new Map([...work.tasks.filter((card) => card.data.boards.includes(board.id) && (columnOf(card, board, 'lists') === list || picked.has(card.id)))].map((card) => [card.id, placementStamp(card, board.id, 'lists')]));
  // The filters run once for all the moved cards, as they would stand in the list.
  const landed = moving.map((card) => ({ ...card, data: { ...card.data, [`list:${board.id}`]: list === UNLISTED ? null : list } as CardRecord['data'] }));
  const hidden = landed.length === 0 ? 0 : landed.length - filterCards(work, landed, current.options, board.id).length;
  const apply = (): GroupMoveResult => {
    selectionCheck(work, snapshots, view, current.options, false);
    const held = checkBoard(work, drop?.intent ?? intent);
    for (const [id, stamp] of stamps) {
      const card = work.data.tasks[id];
      if (!card || placementStamp(card, held.id, 'lists') !== stamp) fail('stale_edit');
    }
    const ids = new Set(moving.map((card) => card.id));
    const staged = new Map<string, CardRecord>();
    const changes: { card: CardRecord; patch: Record<string, unknown> }[] = [];
    let previous: string | undefined;
    let error: string | undefined;
    for (const seen of moving) {
      const card = work.data.tasks[seen.id]!;
      const pool = work.tasks.filter((other) => !ids.has(other.id) || staged.has(other.id)).map((other) => staged.get(other.id) ?? other);
      const request = previous !== undefined ? { by: 'lists' as const, key: list, manual: true, target: previous, after: true } : { by: 'lists' as const, key: list, manual: true, index: at };
      try {
        const { patch } = placement(held, pool, request, card);
        changes.push({ card, patch });
        staged.set(card.id, { ...card, data: { ...card.data, ...patch } as CardRecord['data'] });
        previous = card.id;
      } catch (caught) {
        error = (caught as { code?: string }).code ?? 'stale_edit';
        break;
      }
    }
    if (changes.length === 0) {
      if (error) fail(error as 'stale_edit');
      return { count: 0, moved: [] };
    }
    const written = work.installCardChanges(changes, () => checkBoard(work, drop?.intent ?? intent));
    const moved = changes.map((change) => change.card.id);
    return { count: moving.length, moved, error, undo: stagedUndo(work, changes.map((change) => change.card), written) };
  };
  const column = [...others.slice(0, at)];
  return {
    name: list === UNLISTED ? '' : (listName?.(list) ?? list),
    ids: moving.map((card) => card.id),
    start: column.length + 1,
    skipped: cards.length - moving.length,
    folded: current.folded.includes(list),
    filtered: hidden,
    apply,
  };
}

/** The picked cards in board order, for showing them as a list. */
export function inBoardOrder(cards: readonly CardRecord[], board: string): CardRecord[] {
  return [...cards].sort((a, b) => compareCards(a, b, board));
}
