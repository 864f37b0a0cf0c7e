// The filter and sort pipeline every board view shares: a board's cards to the visible ones in
// display order. Dates such as "today" are read once per call; a card's search text is kept
// with its record.

import { boards as boardTexts } from '../../../shell/i18n/messages/boards';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import { boardOrder, compareCards, hiddenOn, sortOnBoard } from '../../../workspace/cards/order';
import { DAY_MS, dayValue, localDayText, peopleOf, utcDayText } from '../../../workspace/cards/schedule';
import type { Work } from '../../../workspace/work/work';
import { activePeople, type Person } from '../model/guards';
import { isGroup, type Condition, type ConditionGroup, type SortKey, type ViewOptions } from './options';

export type { Condition, ConditionGroup, SortKey, ViewOptions } from './options';

// Status and priority names a search finds, in both interface languages.
const NAMES: Record<string, string[]> = {
  todo: [...boardTexts.todo!, 'Сделать'],
  doing: [...boardTexts.doing!, 'In progress'],
  done: [...boardTexts.done!],
  low: [...boardTexts.low!],
  normal: [...boardTexts.normal!],
  high: [...boardTexts.high!],
};
const PRIORITY_RANK: Record<string, number> = { high: 0, normal: 1, low: 2 };
const STATUS_RANK: Record<string, number> = { todo: 0, doing: 1, done: 2 };

interface Scope {
  readonly work: Work;
  readonly board: BoardRecord | undefined;
  readonly people: Map<string, Person>;
  readonly user: string | null;
  readonly days: Record<string, string>;
}

/** People of a card as the filters see them: on cloud cards only those whose access is still on. */
function peopleFor(scope: Scope, card: CardRecord): string[] {
  if (!hasTitle(card) && card.page !== null) return [];
  const people = peopleOf(card);
  return scope.work.cardShared(card) ? people.filter((id) => scope.people.has(id)) : people;
}

function blank(value: unknown): boolean {
  return value === undefined || value === null || (typeof value === 'string' && value.trim() === '') || (Array.isArray(value) && value.length === 0);
}

function fieldKind(scope: Scope, field: string): string | undefined {
  if (field === 'due') return 'date';
  if (!field.startsWith('field:')) return undefined;
  return scope.board?.data.fields.find((entry) => `field:${entry.id}` === field)?.kind;
}

/** A number as a condition or stored value gives it, or NaN. */
function numberOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string' || value.trim() === '') return Number.NaN;
  return Number(value);
}

function compareText(a: unknown, b: unknown): number {
  const x = String(a).trim().toLowerCase();
  const y = String(b).trim().toLowerCase();
  return x < y ? -1 : x > y ? 1 : 0;
}

function compared(op: Condition['op'], order: number): boolean {
  switch (op) {
    case 'eq':
      return order === 0;
    case 'neq':
      return order !== 0;
    case 'lt':
      return order < 0;
    case 'lte':
      return order <= 0;
    case 'gt':
      return order > 0;
    case 'gte':
      return order >= 0;
    default:
      return false;
  }
}

function labelsMatch(scope: Scope, card: CardRecord, condition: Condition): boolean {
  const board = scope.board;
  const { op } = condition;
  const value = condition.value ?? '';
  if (!board || !card.data.boards.includes(board.id)) return false;
  const held = card.data[`labels:${board.id}`];
  const labels = Array.isArray(held) ? (held as string[]) : [];
  if (op === 'empty') return labels.length === 0;
  if (op === 'filled') return labels.length > 0;
  if (!(board.data.labels ?? []).some((label) => label.id === value)) return false;
  if (op === 'eq') return labels.includes(value);
  if (op === 'neq') return !labels.includes(value);
  return false;
}

function peopleMatch(scope: Scope, card: CardRecord, condition: Condition): boolean {
  const { op } = condition;
  const value = condition.value ?? '';
  const people = peopleFor(scope, card);
  if (op === 'empty') return people.length === 0;
  if (op === 'filled') return people.length > 0;
  if (op === 'contains') {
    const text = value.toLowerCase();
    return people.some((id) => id === value || (scope.people.get(id)?.name ?? '').toLowerCase().includes(text));
  }
  const wanted = value === '@me' ? scope.user : value;
  if (op === 'eq' || op === 'neq') {
    if (!wanted || !scope.people.has(wanted)) return false;
    return people.includes(wanted) === (op === 'eq');
  }
  return false;
}

function matches(scope: Scope, card: CardRecord, condition: Condition): boolean {
  const { field, op } = condition;
  if (field === 'labels') return labelsMatch(scope, card, condition);
  const kind = fieldKind(scope, field);
  if (field.startsWith('field:') && kind === undefined) return false;
  if (field === 'assignee' && hasTitle(card)) return peopleMatch(scope, card, condition);
  let held: unknown = field === 'title' ? scope.work.cardLabel(card) : card.data[field];
  if (op === 'empty') return blank(held);
  if (op === 'filled') return !blank(held);
  if (blank(held)) return false;
  let wanted: unknown = field === 'assignee' && condition.value === '@me' ? scope.user : (condition.value ?? '');
  if (kind === 'date' && typeof wanted === 'string' && Object.hasOwn(scope.days, wanted)) wanted = scope.days[wanted];
  if (op === 'contains') return String(held).toLowerCase().includes(String(wanted).toLowerCase());
  // Numbers compare as numbers, or "9" would come after "10"; a condition that is no number matches nothing.
  if (kind === 'number' || typeof held === 'number') {
    const x = numberOf(held);
    const y = numberOf(wanted);
    if (!Number.isFinite(x) || !Number.isFinite(y)) return false;
    return compared(op, x < y ? -1 : x > y ? 1 : 0);
  }
  if (typeof held === 'boolean') held = String(held);
  return compared(op, compareText(held, wanted));
}

function holds(scope: Scope, card: CardRecord, group: ConditionGroup): boolean {
  const test = (item: Condition | ConditionGroup) => (isGroup(item) ? holds(scope, card, item) : matches(scope, card, item));
  return group.join === 'or' ? group.items.some(test) : group.items.every(test);
}

interface SearchEntry {
  readonly board: BoardRecord | undefined;
  readonly people: unknown;
  readonly label: string;
  readonly text: string;
}

// Card records are replaced on every change, so a record's search text stays right while its
// board, the project's people and (for a linked card) its line's text stay the same.
const searchTexts = new WeakMap<CardRecord, SearchEntry>();

/** The texts a search looks through for one card, lower case. */
function searchText(scope: Scope, card: CardRecord): string {
  const label = scope.work.cardLabel(card);
  const held = searchTexts.get(card);
  const people = scope.work.data.people;
  if (held && held.board === scope.board && held.people === people && held.label === label) return held.text;
  const text = searchParts(scope, card, label).join('\n').toLowerCase();
  searchTexts.set(card, { board: scope.board, people, label, text });
  return text;
}

function searchParts(scope: Scope, card: CardRecord, label: string): string[] {
  const board = scope.board;
  const parts: string[] = [label, String(card.data.description ?? ''), String(card.data.due ?? '')];
  const status = card.data.status;
  const custom = board?.data.columns[status as 'todo'];
  if (custom) parts.push(custom);
  parts.push(...(NAMES[status] ?? []), ...(NAMES[card.data.priority] ?? []));
  for (const id of peopleFor(scope, card)) parts.push(scope.people.get(id)?.name ?? '');
  for (const list of (card.data.checklists ?? []) as { name?: string; items?: { text?: string }[] }[]) {
    parts.push(list.name ?? '', ...(list.items ?? []).map((item) => item.text ?? ''));
  }
  if (board) {
    const held = card.data[`labels:${board.id}`];
    const labels = Array.isArray(held) ? (held as string[]) : [];
    for (const label of board.data.labels ?? []) if (labels.includes(label.id)) parts.push(label.name);
    const list = (board.data.lists ?? []).find((entry) => entry.id === card.data[`list:${board.id}`]);
    if (list) parts.push(list.name);
    for (const field of board.data.fields) {
      const value = card.data[`field:${field.id}`];
      if (typeof value === 'boolean') parts.push(value ? 'да yes true' : 'нет no false');
      else if (value !== undefined && value !== null) parts.push(String(value));
    }
  }
  return parts;
}

function sortValue(scope: Scope, card: CardRecord, field: string): unknown {
  if (field === 'priority') return PRIORITY_RANK[card.data.priority];
  if (field === 'status') return STATUS_RANK[card.data.status];
  if (field === 'title') return scope.work.cardLabel(card);
  if (field === 'assignee') {
    const [first, ...rest] = peopleFor(scope, card).map((id) => scope.people.get(id)?.name ?? id);
    return first === undefined ? null : [first, ...rest.sort()].join(', ');
  }
  return card.data[field];
}

function sortKeys(scope: Scope, options: ViewOptions): SortKey[] {
  const keys = options.sorts && options.sorts.length > 0 ? [...options.sorts] : options.sort && options.sort !== 'order' ? [{ field: options.sort, direction: 'asc' as const }] : [];
  return keys.filter((key) => !key.field.startsWith('field:') || (scope.board?.data.fields.some((field) => `field:${field.id}` === key.field) ?? false));
}

/** Today, yesterday and tomorrow as local dates; a day either side by the calendar, not by 24 hours, which a clock change would make the same day or two days off. */
export function dayWords(now: number): Record<'today' | 'yesterday' | 'tomorrow', string> {
  const today = localDayText(now);
  const day = dayValue(today);
  return { today, yesterday: utcDayText(day - DAY_MS), tomorrow: utcDayText(day + DAY_MS) };
}

function boardOf(work: Work, cards: readonly CardRecord[], options: ViewOptions, boardId?: string): BoardRecord | undefined {
  const id = options.boardId ?? boardId ?? (cards[0]?.data.boards.length === 1 ? cards[0].data.boards[0] : undefined);
  return id === undefined ? undefined : work.data.boards[id];
}

let heldCollator: Intl.Collator | null = null;

function sortCollator(): Intl.Collator {
  heldCollator ??= new Intl.Collator();
  return heldCollator;
}

/** The search text of the options as the filter reads it. */
export function searchQuery(options: ViewOptions): string {
  return (options.query ?? '').trim().toLowerCase();
}

/**
 * The cards, in the order given, whose search text holds the options' query: a query grown from
 * the one that picked `cards` finds only cards among them, in their display order.
 */
export function cardsWithQuery(work: Work, cards: readonly CardRecord[], options: ViewOptions, boardId: string, now = Date.now()): CardRecord[] {
  const query = searchQuery(options);
  if (query === '') return [...cards];
  const board = boardOf(work, cards, options, boardId);
  const scope: Scope = { work, board, people: activePeople(work, now), user: work.user?.id ?? null, days: dayWords(now) };
  return cards.filter((card) => searchText(scope, card).includes(query));
}

/** The cards the view options show, in their display order. */
export function filterCards(work: Work, cards: Iterable<CardRecord>, options: ViewOptions, boardId?: string, now = Date.now()): CardRecord[] {
  const all = [...cards];
  const board = boardOf(work, all, options, boardId);
  const days = dayWords(now);
  const scope: Scope = { work, board, people: activePeople(work, now), user: work.user?.id ?? null, days };
  const query = searchQuery(options);
  const hidden = board ? hiddenOn(board) : null;
  const kept = all.filter((card) => {
    if (board && hidden!(card) && card.data.boards.includes(board.id)) return false;
    if (options.stage && card.data.status !== options.stage) return false;
    if (options.assignee) {
      const people = peopleFor(scope, card);
      if (options.assignee === '-' ? people.length > 0 : !people.includes(options.assignee === '@me' ? (scope.user ?? '') : options.assignee)) return false;
    }
    if (options.rules && !holds(scope, card, options.rules)) return false;
    return query === '' || searchText(scope, card).includes(query);
  });
  const keys = sortKeys(scope, options);
  const tie = board ? boardOrder(board.id) : (a: CardRecord, b: CardRecord) => compareCards(a, b);
  if (keys.length === 0) return board ? sortOnBoard(kept, board.id) : kept.sort(tie);
  // A collator is costly to make: only a sort by value needs one, never a check of one card.
  const collator = sortCollator();
  const values = new Map(kept.map((card) => [card.id, keys.map((key) => sortValue(scope, card, key.field))]));
  return kept.sort((a, b) => {
    const x = values.get(a.id)!;
    const y = values.get(b.id)!;
    for (let k = 0; k < keys.length; k++) {
      const p = x[k];
      const q = y[k];
      const emptyP = blank(p);
      const emptyQ = blank(q);
      if (emptyP || emptyQ) {
        if (emptyP !== emptyQ) return emptyP ? 1 : -1;
        continue;
      }
      const order = typeof p === 'number' && typeof q === 'number' ? p - q : collator.compare(String(p), String(q));
      if (order !== 0) return keys[k]!.direction === 'desc' ? -order : order;
    }
    return tie(a, b);
  });
}
