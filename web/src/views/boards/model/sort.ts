// Sorting the cards of one column by a value, saved as their manual order on the board.

import { fail } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import { cardOrder, columnCards, placementStamp } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { stagedUndo, type BulkUndo } from './bulk';
import { checkBoard, writableOn, type BoardIntent } from './guards';

const STEP = 1024;

export interface ColumnSnapshot {
  readonly intent: BoardIntent;
  readonly key: string;
  /** The column's visible cards in order, as the menu showed them. */
  readonly cards: readonly CardRecord[];
  readonly stamps: readonly string[];
}

export function captureColumn(work: Work, intent: BoardIntent, key: string): ColumnSnapshot {
  const cards = columnCards(intent.board, work.tasks, intent.by, key);
  return { intent, key, cards, stamps: cards.map((card) => placementStamp(card, intent.board.id, intent.by)) };
}

/** `title`, `due` or a number or date custom field as `field:<id>`. */
export type ColumnSortKey = 'title' | 'due' | `field:${string}`;

function sortValue(work: Work, card: CardRecord, by: ColumnSortKey): string | number | null {
  if (by === 'title') return work.cardLabel(card).trim() || null;
  if (by === 'due') return typeof card.data.due === 'string' ? `${card.data.due} ${card.data.dueTime ?? ''}`.trim() : null;
  const value = card.data[by];
  return typeof value === 'number' && Number.isFinite(value) ? value : typeof value === 'string' && value !== '' ? value : null;
}

const collators = new Map<string, Intl.Collator>();

/** The collator of a language, made once: making one costs far more than a comparison. */
function collatorOf(language: string): Intl.Collator {
  let held = collators.get(language);
  if (!held) {
    held = new Intl.Collator(language, { numeric: true, sensitivity: 'base' });
    collators.set(language, held);
  }
  return held;
}

/** The new order value of each card of the column, in the sorted sequence. */
export function sortedOrders(work: Work, snapshot: ColumnSnapshot, by: ColumnSortKey, direction: 'asc' | 'desc', language: string): { card: CardRecord; order: number }[] {
  const board = snapshot.intent.board.id;
  const collator = collatorOf(language);
  const values = new Map(snapshot.cards.map((card) => [card.id, sortValue(work, card, by)]));
  const sorted = [...snapshot.cards].sort((a, b) => {
    const x = values.get(a.id)!;
    const y = values.get(b.id)!;
    if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
    const order = typeof x === 'number' && typeof y === 'number' ? x - y : collator.compare(String(x), String(y));
    return direction === 'desc' ? -order : order;
  });
  const held = snapshot.cards.map((card) => cardOrder(card, board));
  const distinct = new Set(held).size === held.length;
  const numbers = distinct ? [...held].sort((a, b) => a - b) : sorted.map((_, i) => (i + 1) * STEP);
  return sorted.map((card, i) => ({ card, order: numbers[i]! }));
}

/** Sorts the column; nothing when the cards are already in that order. */
export function sortColumn(work: Work, snapshot: ColumnSnapshot, by: ColumnSortKey, direction: 'asc' | 'desc', language: string): (() => BulkUndo) | undefined {
  const intent = snapshot.intent;
  const board = checkBoard(work, intent);
  const now = columnCards(board, work.tasks, intent.by, snapshot.key);
  if (now.length !== snapshot.cards.length || now.some((card, k) => placementStamp(card, board.id, intent.by) !== snapshot.stamps[k])) fail('stale_edit');
  if (!now.every((card) => writableOn(work, card, board.id))) fail('read_only');
  const orderKey = `order:${board.id}`;
  const tieKey = `tie:${board.id}`;
  const changes = sortedOrders(work, snapshot, by, direction, language)
    .map(({ card, order }) => ({ card: work.data.tasks[card.id]!, order }))
    .filter(({ card, order }) => cardOrder(card, board.id) !== order || (card.data[tieKey] ?? null) !== null)
    .map(({ card, order }) => ({ card, patch: { [orderKey]: order, [tieKey]: null } }));
  if (changes.length === 0) return undefined;
  const written = work.installCardChanges(changes, () => checkBoard(work, intent));
  return stagedUndo(work, changes.map((change) => change.card), written);
}
