// The columns of the column view: which keys a grouping shows, their names, and the visible
// cards of each. Grouping runs once per change of the board's cards or options, not per render.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { columnOn, hiddenOn, openLists, statusColumns, UNLISTED, type ColumnMode } from '../../../workspace/cards/order';
import { statuses } from '../../../workspace/files/sidefiles';

const STATUSES: readonly string[] = statuses;
const PRIORITIES = ['high', 'normal', 'low'] as const;

export type ColumnKind = 'list' | 'status' | 'priority' | 'unlisted';

export interface Column {
  readonly key: string;
  readonly kind: ColumnKind;
  /** The visible cards of the column in display order. */
  readonly cards: readonly CardRecord[];
}

/** The kind of a column key in a grouping. */
export function columnKind(by: ColumnMode, key: string): ColumnKind {
  if (key === UNLISTED) return 'unlisted';
  if (by === 'priority') return 'priority';
  return by === 'status' && STATUSES.includes(key) ? 'status' : 'list';
}

/**
 * The column keys of a grouping. "No list" comes first when the grouping has no other column or
 * a card of the board that is not hidden sits there, whether or not the filters show it.
 */
export function columnKeys(board: BoardRecord, by: ColumnMode, boardCards: Iterable<CardRecord>): string[] {
  if (by === 'priority') return [...PRIORITIES];
  const keys = by === 'lists' ? openLists(board).map((list) => list.id) : statusColumns(board);
  let unlisted = keys.length === 0;
  if (!unlisted) {
    const hidden = hiddenOn(board);
    const columnOf = columnOn(board, by);
    for (const card of boardCards) {
      if (!hidden(card) && columnOf(card) === UNLISTED) {
        unlisted = true;
        break;
      }
    }
  }
  return unlisted ? [UNLISTED, ...keys] : keys;
}

/** The visible cards, in their order, put into the columns of the keys. */
export function groupColumns(board: BoardRecord, by: ColumnMode, keys: readonly string[], visible: readonly CardRecord[]): Column[] {
  const buckets = new Map<string, CardRecord[]>(keys.map((key) => [key, []]));
  const columnOf = columnOn(board, by);
  for (const card of visible) buckets.get(columnOf(card))?.push(card);
  return keys.map((key) => ({ key, kind: columnKind(by, key), cards: buckets.get(key)! }));
}

/** A column's name: the list's, the status column's own or default name, or the priority's. */
export function columnName(board: BoardRecord, key: string, by: ColumnMode, text: (key: string) => string): string {
  if (key === UNLISTED) return text('unlisted');
  if (by === 'priority') return text(key);
  if (STATUSES.includes(key)) return board.data.columns[key as 'todo'] || text(key);
  return (board.data.lists ?? []).find((list) => list.id === key)?.name ?? text('unlisted');
}

export interface BoardCards {
  readonly cards: readonly CardRecord[];
  readonly version: number;
  readonly changed: ReadonlySet<string> | null;
  readonly since: readonly CardRecord[];
  /** Of the changed cards, the records `since` held (none for a card that joined the board). */
  readonly prior: ReadonlyMap<string, CardRecord>;
  /** Of the changed cards, the records `cards` holds (none for a card that left the board). */
  readonly current: ReadonlyMap<string, CardRecord>;
}

const NONE: ReadonlyMap<string, CardRecord> = new Map();

/**
 * Changed cards are told one by one up to this many, or half the board's cards when more: past
 * that, building the model anew costs no more than patching it.
 */
const TOLD = 200;

/**
 * Remembers the board's cards between renders: the records are replaced on every change, so
 * the same records in the same number mean nothing changed, and the grouping can be kept. A
 * change of a few cards is told by their ids, so the model can be patched instead of rebuilt.
 */
export class CardsOfBoard {
  #cards: CardRecord[] = [];
  #byId = new Map<string, CardRecord>();
  /** Each card's place in `#cards`. */
  #at = new Map<string, number>();
  #board = '';
  #version = 0;
  #changed: ReadonlySet<string> | null = null;
  #since: readonly CardRecord[] = [];
  #prior: ReadonlyMap<string, CardRecord> = NONE;
  #current: ReadonlyMap<string, CardRecord> = NONE;
  #all: Readonly<Record<string, CardRecord>> | null = null;
  #revision: number | undefined;

  /**
   * The cards on the board, a counter that moves whenever one of them changed, and the ids of
   * the cards added, replaced or gone since `since`, the cards of the read before (null: too
   * many to tell, or another board). With the workspace's card revision, a read at the same
   * revision of the same cards is answered without walking them: the window redraws for much
   * else than cards, and a walk of 10,000 cards is felt on every redraw. With `changedSince`
   * (the workspace's ids of the cards changed since a revision), a few changed cards are put in
   * place without the walk either: a tick in a card's checklist changes one card.
   */
  read(boardId: string, all: Readonly<Record<string, CardRecord>>, revision?: number, changedSince?: (revision: number) => ReadonlySet<string> | null): BoardCards {
    const held = (): BoardCards => ({ cards: this.#cards, version: this.#version, changed: this.#changed, since: this.#since, prior: this.#prior, current: this.#current });
    if (revision !== undefined && revision === this.#revision && all === this.#all && boardId === this.#board) return held();
    if (revision !== undefined && this.#revision !== undefined && changedSince && all === this.#all && boardId === this.#board) {
      const ids = changedSince(this.#revision);
      if (ids && ids.size <= TOLD && this.#patch(boardId, all, ids)) {
        this.#revision = revision;
        return held();
      }
    }
    this.#all = all;
    this.#revision = revision;
    let same = boardId === this.#board;
    const cards: CardRecord[] = [];
    let at = 0;
    for (const id in all) {
      const card = all[id]!;
      if (!card.data.boards.includes(boardId)) continue;
      if (same && this.#cards[at] !== card) same = false;
      cards.push(card);
      at++;
    }
    if (same && at === this.#cards.length) return held();
    const byId = new Map<string, CardRecord>();
    const places = new Map<string, number>();
    const told = Math.max(TOLD, cards.length >> 1);
    let changed: Set<string> | null = boardId === this.#board ? new Set() : null;
    const prior = new Map<string, CardRecord>();
    const current = new Map<string, CardRecord>();
    let kept = 0;
    cards.forEach((card, place) => {
      byId.set(card.id, card);
      places.set(card.id, place);
      if (!changed) return;
      const before = this.#byId.get(card.id);
      if (before !== undefined) kept++;
      if (before !== card) {
        changed.add(card.id);
        current.set(card.id, card);
        if (before !== undefined) prior.set(card.id, before);
      }
      if (changed.size > told) changed = null;
    });
    if (changed && kept < this.#byId.size) {
      for (const [id, before] of this.#byId) {
        if (byId.has(id)) continue;
        changed.add(id);
        prior.set(id, before);
      }
      if (changed.size > told) changed = null;
    }
    this.#board = boardId;
    this.#since = this.#cards;
    this.#cards = cards;
    this.#byId = byId;
    this.#at = places;
    this.#changed = changed;
    this.#prior = changed ? prior : NONE;
    this.#current = changed ? current : NONE;
    this.#version++;
    return held();
  }

  /**
   * Puts the changed cards of the board in place and drops those that left it; false for a card
   * that joined the board, whose place among the others (the workspace's key order) only a walk
   * tells. Nothing moves when no card of the board changed.
   */
  #patch(boardId: string, all: Readonly<Record<string, CardRecord>>, ids: ReadonlySet<string>): boolean {
    const changed = new Set<string>();
    const prior = new Map<string, CardRecord>();
    for (const id of ids) {
      const before = this.#byId.get(id);
      const card = Object.hasOwn(all, id) ? all[id] : undefined;
      const on = card !== undefined && card.data.boards.includes(boardId);
      if (before === undefined) {
        if (on) return false;
        continue;
      }
      if (before !== card) {
        changed.add(id);
        prior.set(id, before);
      }
    }
    if (changed.size === 0) return true;
    const cards = this.#cards.slice();
    const current = new Map<string, CardRecord>();
    let left = false;
    for (const id of changed) {
      const card = Object.hasOwn(all, id) ? all[id]! : undefined;
      const at = this.#at.get(id)!;
      if (card !== undefined && card.data.boards.includes(boardId)) {
        cards[at] = card;
        this.#byId.set(id, card);
        current.set(id, card);
      } else {
        left = true;
        this.#byId.delete(id);
      }
    }
    const kept = left ? cards.filter((card) => this.#byId.get(card.id) === card) : cards;
    if (left) this.#at = new Map(kept.map((card, place) => [card.id, place]));
    this.#since = this.#cards;
    this.#cards = kept;
    this.#changed = changed;
    this.#prior = prior;
    this.#current = current;
    this.#version++;
    return true;
  }
}

const NARROW_COLUMN = 641;

/**
 * The narrow layout, with its row of column buttons: a single column narrower than 641 pixels,
 * or columns wider than the view (`content` past `view`) whose first takes more than half of it.
 */
export function isNarrow({ columns, first, content, view }: { columns: number; first: number; content: number; view: number }): boolean {
  if (columns === 1) return first < NARROW_COLUMN;
  return columns > 1 && content > view + 1 && first > view / 2;
}
