// What the board's views draw from, computed once per change of the board's cards, the board,
// the options that pick and order its cards or the day (for date rules): the visible cards and
// their columns. A change of a few cards patches the model before it: those cards are filtered
// and put in their places, the columns they left or joined are rebuilt, and every other column
// stays as it was.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { columnOn, compareCards, hiddenOn, UNLISTED, type ColumnMode } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { cardsWithQuery, filterCards, searchQuery } from '../filter/filter';
import { columnKeys, columnKind, groupColumns, type BoardCards, type Column } from './columns';
import type { BoardOptions } from './options';

export interface BoardModel {
  readonly board: BoardRecord;
  readonly by: ColumnMode;
  /** Every card on the board, hidden ones included. */
  readonly cards: readonly CardRecord[];
  /** The cards the filters show, in display order. */
  readonly visible: readonly CardRecord[];
  readonly columns: readonly Column[];
  /** Visible cards by id. */
  readonly shown: ReadonlySet<string>;
}

/** A model whose set of visible ids is made when first asked for: few renders ask, and a patch would copy 10,000 ids. */
class Model implements BoardModel {
  #shown: Set<string> | null = null;
  constructor(
    readonly board: BoardRecord,
    readonly by: ColumnMode,
    readonly cards: readonly CardRecord[],
    readonly visible: readonly CardRecord[],
    readonly columns: readonly Column[],
  ) {}

  get shown(): ReadonlySet<string> {
    return (this.#shown ??= new Set(this.visible.map((card) => card.id)));
  }
}

/** The options the model is made from: the filters, the sorts and the grouping. */
export type ModelOptions = Pick<BoardOptions, 'boardId' | 'group' | 'sort' | 'sorts' | 'query' | 'stage' | 'assignee' | 'rules'>;

/**
 * Only these of an instance's options: the others (the view, its month, day or timeline window,
 * the table's columns, folded lists, the saved view applied) change how the model is drawn, and
 * moving the timeline a period must not filter and sort every card again.
 */
export function modelOptions(options: ModelOptions): ModelOptions {
  const { boardId, group, sort, sorts, query, stage, assignee, rules } = options;
  return { boardId, group, sort, sorts, query, stage, assignee, rules };
}

/** The model before, and the options, day and people it was made with. */
export interface PriorModel {
  readonly model: BoardModel;
  readonly options: ModelOptions;
  readonly key: string;
}

/** How many models of other searches an instance keeps while its cards stay the same. */
const RECENT = 8;

type Held = PriorModel & {
  work: Work;
  version: number;
  people: unknown;
  rest: string;
  /** The cards every filter but the search leaves, in display order, once a search needed them. */
  base: readonly CardRecord[] | null;
};

/**
 * The model of one board instance across its renders: the one before while the cards, the
 * board, the model's options, the day and the people are the same; else the next one. Typing in
 * the search, a query grown from the one before picks among the cards that one showed, in their
 * order; any other query picks among the cards the other filters leave, found once while the
 * cards stay the same; and a search taken back to one made since the cards last changed gets its
 * model again.
 */
export class HeldModel {
  #held: Held | null = null;
  #recent: Held[] = [];

  /** `day` is the local day when the rules read it, else empty. */
  model(work: Work, board: BoardRecord, read: BoardCards, options: ModelOptions, day: string, people: unknown, now: number): PriorModel {
    const picked = modelOptions(options);
    const key = `${JSON.stringify(picked)}\n${day}`;
    const rest = `${JSON.stringify({ ...picked, query: null })}\n${day}`;
    const held = this.#held;
    const same = (entry: Held) => entry.work === work && entry.model.board === board && entry.version === read.version && entry.people === people;
    if (held && same(held) && held.key === key) return held;
    this.#recent = this.#recent.filter(same);
    const again = this.#recent.find((entry) => entry.key === key);
    if (again) return (this.#held = again);
    let model: BoardModel;
    let base: readonly CardRecord[] | null;
    if (held && same(held) && held.rest === rest && held.model.cards === read.cards) {
      // Only the search changed. A query taken back or changed in the middle would filter and sort
      // every card of the board again at each key: the cards the other filters leave are found
      // once, and each such query searches among them. Both keep the display order.
      const grown = searchQuery(picked).includes(searchQuery(held.options));
      base = held.base ?? (grown ? null : filterCards(work, read.cards, { ...picked, query: '' }, board.id, now));
      const visible = cardsWithQuery(work, grown ? held.model.visible : base!, picked, board.id, now);
      const by = held.model.by;
      // The same board, grouping and cards: the same columns.
      model = new Model(board, by, read.cards, visible, groupColumns(board, by, held.model.columns.map((column) => column.key), visible));
    } else {
      const prior = held && held.work === work && held.people === people ? held : null;
      model = nextModel(work, board, read, picked, key, now, prior);
      base = searchQuery(picked) === '' ? model.visible : null;
    }
    this.#held = { model, options: picked, key, rest, work, version: read.version, people, base };
    this.#recent = [this.#held, ...this.#recent].slice(0, RECENT);
    return this.#held;
  }
}

export function boardModel(work: Work, board: BoardRecord, cards: readonly CardRecord[], options: ModelOptions, now: number): BoardModel {
  const visible = filterCards(work, cards, options, board.id, now);
  const by = options.group;
  return new Model(board, by, cards, visible, groupColumns(board, by, columnKeys(board, by, cards), visible));
}

/** A sort by value orders by more than the board order: a changed card cannot be placed by it. */
function sortsByValue(options: ModelOptions): boolean {
  return (options.sorts?.length ?? 0) > 0 || (!!options.sort && options.sort !== 'order');
}

/**
 * The model of the board's cards now: the prior model patched when only the cards `read` names
 * changed since it, with the same board record, options, day and people (`key`); else made anew.
 */
export function nextModel(work: Work, board: BoardRecord, read: BoardCards, options: ModelOptions, key: string, now: number, prior: PriorModel | null): BoardModel {
  const before = prior?.model;
  if (!before || !read.changed || before.cards !== read.since || before.board !== board || prior.key !== key || prior.options.group !== options.group || sortsByValue(options)) {
    return boardModel(work, board, read.cards, options, now);
  }
  return patchModel(work, before, read, read.changed, options, now);
}

/** The place in `cards` (in board order, from `from` on) of the first card `card` goes before. */
function insertionPoint(cards: readonly CardRecord[], card: CardRecord, boardId: string, from: number): number {
  let low = from;
  let high = cards.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareCards(cards[middle]!, card, boardId) < 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * `cards` and `added`, both in board order, as one list in board order; a card of `added` goes
 * before the cards it compares equal to. Each added card's place is found by bisection: a
 * comparison per card of a long column would be most of a drop's work.
 */
function merged(cards: readonly CardRecord[], added: readonly CardRecord[], boardId: string): CardRecord[] {
  if (added.length === 0) return cards as CardRecord[];
  const out: CardRecord[] = [];
  let from = 0;
  for (const card of added) {
    const at = insertionPoint(cards, card, boardId, from);
    for (let i = from; i < at; i++) out.push(cards[i]!);
    out.push(card);
    from = at;
  }
  for (let i = from; i < cards.length; i++) out.push(cards[i]!);
  return out;
}

function patchModel(work: Work, before: BoardModel, read: BoardCards, changed: ReadonlySet<string>, options: ModelOptions, now: number): BoardModel {
  const board = before.board;
  const by = before.by;
  const cards = read.cards;
  if (changed.size === 0) return new Model(board, by, cards, before.visible, before.columns);
  // Each changed card is filtered alone: the filters judge one card at a time. Without a sort
  // by value they come back in board order.
  const passing = read.current.size === 0 ? [] : filterCards(work, read.current.values(), options, board.id, now);
  const columnOf = columnOn(board, by);
  const joining = new Map<string, CardRecord[]>();
  for (const card of passing) {
    const key = columnOf(card);
    const list = joining.get(key);
    if (list) list.push(card);
    else joining.set(key, [card]);
  }
  // A changed card the model showed sits in the column its record before names.
  const touched = new Set<string>(joining.keys());
  for (const card of read.prior.values()) touched.add(columnOf(card));
  const old = new Map(before.columns.map((column) => [column.key, column]));

  const visible = merged(
    before.visible.filter((card) => !changed.has(card.id)),
    passing,
    board.id,
  );

  const keys = patchedKeys(before, read);
  const columns = keys.map((key): Column => {
    const held = old.get(key);
    if (held && !touched.has(key)) return held;
    const kept = (held?.cards ?? []).filter((card) => !changed.has(card.id));
    return { key, kind: columnKind(by, key), cards: merged(kept, joining.get(key) ?? [], board.id) };
  });
  // A card of a column the keys no longer hold (or a new one) needs the whole grouping.
  if (keys.some((key) => !old.has(key)) || [...joining.keys()].some((key) => !keys.includes(key))) {
    return new Model(board, by, cards, visible, groupColumns(board, by, keys, visible));
  }
  return new Model(board, by, cards, visible, columns);
}

/**
 * The column keys after the change: only "No list" can come or go with the cards, and it does
 * only through a changed card unless one of them sat there before.
 */
function patchedKeys(before: BoardModel, read: BoardCards): string[] {
  const board = before.board;
  const held = before.columns.map((column) => column.key);
  if (before.by === 'priority') return held;
  const hidden = hiddenOn(board);
  const columnOf = columnOn(board, before.by);
  const unlisted = held[0] === UNLISTED;
  const only = unlisted ? held.slice(1) : held;
  if (only.length === 0) return held;
  if ([...read.current.values()].some((card) => !hidden(card) && columnOf(card) === UNLISTED)) return [UNLISTED, ...only];
  if (!unlisted) return held;
  // "No list" stood: it stays while a card that did not change still sits there.
  const left = [...read.prior.values()].some((card) => !hidden(card) && columnOf(card) === UNLISTED);
  return left ? columnKeys(board, before.by, read.cards) : held;
}
