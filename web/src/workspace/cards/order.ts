// Board columns and the order of cards in them. Orders are numbers spaced by 1024;
// when two neighbours share a number, a hexadecimal tie key between theirs keeps
// the order total without renumbering the column.

import { fail, QuillfenError } from '../../shell/host/errors';
import type { BoardRecord, CardRecord } from './cards';
import type { InterfaceLanguage } from '../files/media';
import { foldCase } from '../files/paths';
import { isUuid, ORDER_LIMIT, statuses } from '../files/sidefiles';

export type ColumnMode = 'lists' | 'status' | 'priority';

export const UNLISTED = 'unlisted';
const STEP = 1024;
const TIE_DIGITS = 4096;
const PRIORITIES: readonly string[] = ['low', 'normal', 'high'];
const STATUSES: readonly string[] = statuses;

type BoardList = NonNullable<BoardRecord['data']['lists']>[number];

export function openLists(board: BoardRecord): BoardList[] {
  return (board.data.lists ?? []).filter((list) => !list.closed);
}

/** The status columns a board shows. */
export function statusColumns(board: BoardRecord): string[] {
  const columns = board.data.kanbanColumns;
  if (!columns) return [...STATUSES];
  const open = new Set(openLists(board).map((list) => list.id));
  return columns.filter((column) => STATUSES.includes(column) || open.has(column));
}

export function isHidden(card: CardRecord, board: BoardRecord): boolean {
  if (card.data[`archived:${board.id}`] === true) return true;
  const list = card.data[`list:${board.id}`];
  return list !== undefined && list !== null && (board.data.lists ?? []).some((entry) => entry.id === list && entry.closed === true);
}

/** `isHidden` on one board, for many cards: the board's keys and closed lists read once. */
export function hiddenOn(board: BoardRecord): (card: CardRecord) => boolean {
  const archived = `archived:${board.id}`;
  const listKey = `list:${board.id}`;
  const closed = new Set((board.data.lists ?? []).filter((entry) => entry.closed === true).map((entry) => entry.id));
  return (card) => {
    if (card.data[archived] === true) return true;
    if (closed.size === 0) return false;
    const list = card.data[listKey];
    return typeof list === 'string' && closed.has(list);
  };
}

export function cardOrder(card: CardRecord, boardId: string): number {
  const order = card.data[`order:${boardId}`];
  return typeof order === 'number' && Number.isFinite(order) ? order : card.data.order;
}

function idDigits(id: string): string {
  const uuid: boolean = isUuid(id);
  if (uuid) return id.replace(/-/g, '').toLowerCase();
  let digits = '';
  for (let i = 0; i < id.length; i++) digits += id.charCodeAt(i).toString(16).padStart(4, '0');
  return digits;
}

/** The text that orders cards of equal order on a board. */
export function tieKey(card: CardRecord, boardId: string): string {
  const tie = card.data[`tie:${boardId}`];
  return `${typeof tie === 'string' ? tie : ''}${idDigits(card.id)}8`;
}

export function columnOf(card: CardRecord, board: BoardRecord, mode: ColumnMode): string {
  if (mode === 'priority') return card.data.priority;
  const list = card.data[`list:${board.id}`];
  if (mode === 'status') {
    const columns = board.data.kanbanColumns;
    if (!columns) return card.data.status;
    if (typeof list === 'string' && columns.includes(list)) return list;
    return columns.includes(card.data.status) ? card.data.status : UNLISTED;
  }
  return typeof list === 'string' && (board.data.lists ?? []).some((entry) => entry.id === list) ? list : UNLISTED;
}

/** `columnOf` on one board and grouping, for many cards: the board's columns read once. */
export function columnOn(board: BoardRecord, mode: ColumnMode): (card: CardRecord) => string {
  if (mode === 'priority') return (card) => card.data.priority;
  const listKey = `list:${board.id}`;
  if (mode === 'status') {
    const columns = board.data.kanbanColumns;
    if (!columns) return (card) => card.data.status;
    const shown = new Set<string>(columns);
    return (card) => {
      const list = card.data[listKey];
      if (typeof list === 'string' && shown.has(list)) return list;
      return shown.has(card.data.status) ? card.data.status : UNLISTED;
    };
  }
  const lists = new Set((board.data.lists ?? []).map((entry) => entry.id));
  return (card) => {
    const list = card.data[listKey];
    return typeof list === 'string' && lists.has(list) ? list : UNLISTED;
  };
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function compareCards(a: CardRecord, b: CardRecord, boardId?: string): number {
  const orderA = boardId === undefined ? a.data.order : cardOrder(a, boardId);
  const orderB = boardId === undefined ? b.data.order : cardOrder(b, boardId);
  if (orderA !== orderB) return orderA < orderB ? -1 : 1;
  return boardId === undefined ? compareText(a.id, b.id) : compareText(tieKey(a, boardId), tieKey(b, boardId));
}

/**
 * `compareCards` on one board, for sorting many cards: each card's order value and tie key are
 * read once instead of at every comparison.
 */
export function boardOrder(boardId: string): (a: CardRecord, b: CardRecord) => number {
  const orders = new Map<CardRecord, number>();
  const ties = new Map<CardRecord, string>();
  const orderOf = (card: CardRecord) => {
    let order = orders.get(card);
    if (order === undefined) orders.set(card, (order = cardOrder(card, boardId)));
    return order;
  };
  const tieOf = (card: CardRecord) => {
    let tie = ties.get(card);
    if (tie === undefined) ties.set(card, (tie = tieKey(card, boardId)));
    return tie;
  };
  return (a, b) => {
    const x = orderOf(a);
    const y = orderOf(b);
    if (x !== y) return x < y ? -1 : 1;
    return compareText(tieOf(a), tieOf(b));
  };
}

/** Sorts the cards in place into their order on the board, each card's values read once. */
export function sortOnBoard(cards: CardRecord[], boardId: string): CardRecord[] {
  const items = cards.map((card) => ({ card, order: cardOrder(card, boardId), tie: null as string | null }));
  items.sort((a, b) => {
    if (a.order !== b.order) return a.order < b.order ? -1 : 1;
    return compareText((a.tie ??= tieKey(a.card, boardId)), (b.tie ??= tieKey(b.card, boardId)));
  });
  items.forEach((item, k) => (cards[k] = item.card));
  return cards;
}

/** The visible cards of a board's column, in order. */
export function columnCards(
  board: BoardRecord,
  cards: Iterable<CardRecord>,
  mode: ColumnMode,
  key: string,
  leaveOut?: string,
): CardRecord[] {
  const column: CardRecord[] = [];
  const hidden = hiddenOn(board);
  const columnOfCard = columnOn(board, mode);
  // By lists, only a card that names the list sits in its column: one look-up passes over the
  // cards of every other column.
  const named = mode === 'lists' && key !== UNLISTED ? `list:${board.id}` : null;
  for (const card of cards) {
    if (named !== null && card.data[named] !== key) continue;
    if (card.id === leaveOut || !card.data.boards.includes(board.id) || hidden(card)) continue;
    if (columnOfCard(card) === key) column.push(card);
  }
  return sortOnBoard(column, board.id);
}

function hexDigit(key: string, position: number): number {
  if (position >= key.length) return 0;
  const digit = parseInt(key[position]!, 16);
  return Number.isNaN(digit) ? 0 : digit;
}

/** A hexadecimal text that sorts strictly between the two keys (above the lower one without an upper). */
export function tieBetween(lower: string, upper?: string): string {
  let digits = '';
  let bounded = upper !== undefined;
  for (let position = 0; position < TIE_DIGITS; position++) {
    const low = hexDigit(lower, position);
    const high = bounded ? hexDigit(upper!, position) : 16;
    if (high > low + 1) return digits + Math.floor((low + high) / 2).toString(16);
    digits += low.toString(16);
    if (low < high) bounded = false;
  }
  fail('too_large');
}

/** The `order:` (and `tie:`) patch that places a card between two neighbours. */
export function orderBetween(
  boardId: string,
  card: CardRecord | undefined,
  wanted: number,
  previous: CardRecord | undefined,
  next: CardRecord | undefined,
  previousOrder: number | undefined,
  nextOrder: number | undefined,
): Record<string, unknown> {
  const orderKey = `order:${boardId}`;
  const tieKeyName = `tie:${boardId}`;
  const hasTie = card !== undefined && card.data[tieKeyName] !== undefined && card.data[tieKeyName] !== null;
  if (
    Number.isFinite(wanted) &&
    Math.abs(wanted) < ORDER_LIMIT &&
    (!previous || wanted > previousOrder!) &&
    (!next || wanted < nextOrder!)
  ) {
    return hasTie ? { [orderKey]: wanted, [tieKeyName]: null } : { [orderKey]: wanted };
  }
  const order = previous ? previousOrder : next ? nextOrder : undefined;
  if (order === undefined || !Number.isFinite(order) || Math.abs(order) >= ORDER_LIMIT) fail('invalid_field');
  const lowerKey = previous ? tieKey(previous, boardId) : '';
  const upperKey = next && nextOrder === order ? tieKey(next, boardId) : undefined;
  return { [orderKey]: order, [tieKeyName]: tieBetween(lowerKey, upperKey) };
}

export interface PlaceRequest {
  readonly by: ColumnMode;
  readonly key: string;
  /** Whether the user chose the place. */
  readonly manual: boolean;
  readonly target?: string;
  readonly after?: boolean;
  readonly index?: number;
}

export interface Placement {
  readonly patch: Record<string, unknown>;
  readonly neighbors: { card: CardRecord; patch: Record<string, unknown> }[];
}

function validColumn(board: BoardRecord, request: PlaceRequest, card: CardRecord | undefined): boolean {
  switch (request.by) {
    case 'lists':
      return request.key === UNLISTED || openLists(board).some((list) => list.id === request.key);
    case 'status':
      if (statusColumns(board).includes(request.key)) return true;
      return request.key === UNLISTED && card !== undefined && columnOf(card, board, 'status') === UNLISTED;
    case 'priority':
      return PRIORITIES.includes(request.key);
  }
}

/** The patch that drops a card (none for a new one) at a place of a column, and the patches of its neighbours. */
export function placeCard(
  board: BoardRecord,
  cards: Iterable<CardRecord>,
  request: PlaceRequest,
  card?: CardRecord,
  renumber = false,
): Placement {
  const stale = () => new QuillfenError('stale_edit');
  const boardId = board.id;
  const listKey = `list:${boardId}`;
  if (!validColumn(board, request, card)) throw stale();
  if (card && (!card.data.boards.includes(boardId) || isHidden(card, board))) throw stale();

  const patch: Record<string, unknown> = {};
  const moves = !card || columnOf(card, board, request.by) !== request.key;
  if (moves) {
    if (request.by === 'lists') patch[listKey] = request.key === UNLISTED ? null : request.key;
    else if (request.by === 'priority') patch.priority = request.key;
    else if (STATUSES.includes(request.key)) {
      patch.status = request.key;
      const list = card?.data[listKey];
      if (typeof list === 'string' && (board.data.kanbanColumns ?? []).includes(list)) patch[listKey] = null;
    } else if (request.key !== UNLISTED) patch[listKey] = request.key;
  }

  const column = columnCards(board, cards, request.by, request.key, card?.id);
  let place: number;
  if (request.target !== undefined) {
    const at = column.findIndex((entry) => entry.id === request.target);
    if (at < 0) throw stale();
    place = at + (request.after ? 1 : 0);
  } else place = request.index ?? column.length;
  if (!Number.isInteger(place) || place < 0 || place > column.length) throw stale();

  const previous = column[place - 1];
  const next = column[place];
  const neighbors: Placement['neighbors'] = [];
  const sitsThere =
    card !== undefined &&
    !moves &&
    (!previous || compareCards(previous, card, boardId) < 0) &&
    (!next || compareCards(card, next, boardId) < 0);
  if (!request.manual || sitsThere) return { patch, neighbors };

  const previousOrder = previous && cardOrder(previous, boardId);
  const nextOrder = next && cardOrder(next, boardId);
  const wanted =
    previousOrder === undefined && nextOrder === undefined
      ? STEP
      : previousOrder === undefined
        ? nextOrder! - STEP
        : nextOrder === undefined
          ? previousOrder + STEP
          : (previousOrder + nextOrder) / 2;
  const order = orderBetween(boardId, card, wanted, previous, next, previousOrder, nextOrder);
  const tieName = `tie:${boardId}`;
  if (renumber && typeof order[tieName] === 'string') {
    column.forEach((entry, position) => {
      const value = (position + 1) * STEP;
      if (cardOrder(entry, boardId) !== value) neighbors.push({ card: entry, patch: { [`order:${boardId}`]: value } });
    });
    patch[`order:${boardId}`] = (place + 0.5) * STEP;
    const tie = card?.data[tieName];
    if (tie !== undefined && tie !== null) patch[tieName] = null;
  } else Object.assign(patch, order);
  return { patch, neighbors };
}

const LIST_WORDS: Record<InterfaceLanguage, readonly [string, string, string]> = {
  ru: ['Сделать', 'В работе', 'Готово'],
  en: ['To do', 'In progress', 'Done'],
};

export function newBoard(name: string, language: InterfaceLanguage): BoardRecord {
  return {
    id: crypto.randomUUID(),
    version: 0,
    data: {
      name: name.trim(),
      fields: [],
      columns: {},
      lists: LIST_WORDS[language].map((word) => ({ id: crypto.randomUUID(), name: word })),
    },
  };
}

export interface ListEdit {
  readonly kind: string;
  readonly id: string;
  readonly name?: string;
  readonly index?: number;
}

const UNLISTED_NAME = /^(?:без\s+списка|no\s+list)$/iu;
const UUID_VERSIONED = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** The board with one of its lists added, deleted, renamed or moved. */
export function editLists(board: BoardRecord, cards: Iterable<CardRecord>, request: ListEdit): BoardRecord {
  const lists = [...(board.data.lists ?? [])];
  const at = lists.findIndex((list) => list.id === request.id);
  let list: BoardList | undefined;
  if (request.kind === 'add') {
    if (at >= 0 || lists.length >= 100 || !UUID_VERSIONED.test(request.id)) fail('invalid_field');
  } else {
    if (at < 0) fail('stale_edit');
    if (request.kind === 'delete') {
      for (const card of cards) {
        if (card.data.boards.includes(board.id) && card.data[`list:${board.id}`] === request.id) fail('stale_edit');
      }
    }
    list = lists.splice(at, 1)[0];
  }
  if (request.kind !== 'delete') {
    const name = (request.name ?? '').trim();
    const badName =
      name === '' ||
      name.length > 100 ||
      /[\r\n]/.test(name) ||
      lists.some((other) => foldCase(other.name) === foldCase(name)) ||
      ((!list || list.name !== name) && UNLISTED_NAME.test(name));
    if (badName) fail('invalid_name');
    const index = request.index;
    if (index === undefined || !Number.isInteger(index) || index < 0 || index > lists.length) fail('stale_edit');
    lists.splice(index, 0, list ? { ...list, name } : { id: request.id, name });
  }
  return { ...board, data: { ...board.data, lists } };
}

/** Texts the views compare to notice a concurrent change. */
export function placementStamp(card: CardRecord, boardId: string, mode: ColumnMode, withOrder = false): string {
  const pair = (key: string) => [card.data[key] ?? null, card.versions[key] ?? 0];
  const parts: unknown[] = [card.id, card.page, card.block];
  for (const key of ['boards', 'source', `list:${boardId}`, `order:${boardId}`, `tie:${boardId}`, `archived:${boardId}`]) {
    parts.push(pair(key));
  }
  if (withOrder || card.data[`order:${boardId}`] === undefined) parts.push(pair('order'));
  if (mode !== 'lists') parts.push(pair(mode));
  return JSON.stringify(parts);
}

export function listStamp(board: BoardRecord): string {
  return JSON.stringify((board.data.lists ?? []).map((list) => [list.id, list.name, list.closed ?? false, list.color ?? null]));
}

export function columnStamp(board: BoardRecord): string {
  const columns = board.data.columns;
  return JSON.stringify([board.data.kanbanColumns ?? STATUSES, columns.todo ?? null, columns.doing ?? null, columns.done ?? null]);
}

// Fixed numbering: new and copied cards take numbers of their own instead of a placement.

/** The highest order value of the board's cards, 0 when it has none. */
export function highestOrder(boardId: string, cards: Iterable<CardRecord>): number {
  let highest: number | null = null;
  for (const card of cards) {
    if (!card.data.boards.includes(boardId)) continue;
    const order = cardOrder(card, boardId);
    if (Number.isFinite(order) && (highest === null || order > highest)) highest = order;
  }
  return highest ?? 0;
}

/** The default order of a card made after one numbered `previous`: a step on, or the same number at the bound. */
export function nextOrder(previous: number): number {
  return previous + STEP < ORDER_LIMIT ? previous + STEP : previous;
}

/** `order` and `order:<board>` of list copies, (i + 1) × 1024 in the source order, without ties. */
export function listCopyOrders(boardId: string, count: number): Record<string, number>[] {
  return Array.from({ length: count }, (_, i) => ({ order: (i + 1) * STEP, [`order:${boardId}`]: (i + 1) * STEP }));
}

/** The board-bound order keys each card of a copied board gets, in the source board's order. */
export function boardCopyOrders(source: string, target: string, cards: readonly CardRecord[]): Record<string, unknown>[] {
  const sorted = [...cards].sort((a, b) => compareCards(a, b, source));
  const position = new Map(sorted.map((card, i) => [card.id, i]));
  return cards.map((card) => {
    const i = position.get(card.id)!;
    const order = cardOrder(card, source);
    const tied = (i > 0 && cardOrder(sorted[i - 1]!, source) === order) || (i + 1 < sorted.length && cardOrder(sorted[i + 1]!, source) === order);
    const out: Record<string, unknown> = {};
    const own = card.data[`order:${source}`];
    if (typeof own === 'number' && Number.isFinite(own)) out[`order:${target}`] = own;
    const tie = card.data[`tie:${source}`];
    if (tied) out[`tie:${target}`] = i.toString(16).padStart(8, '0');
    else if (typeof tie === 'string') out[`tie:${target}`] = tie;
    return out;
  });
}
