// The view options a board instance keeps in the device cache, read one key at a time. Older
// builds and hand edits may have left anything there: a key of the wrong shape reads as absent
// and takes nothing else with it.

import { dayValue } from '../../../workspace/cards/schedule';

export const OPERATORS = ['eq', 'neq', 'contains', 'lt', 'lte', 'gt', 'gte', 'empty', 'filled'] as const;
export type Operator = (typeof OPERATORS)[number];

export interface Condition {
  readonly field: string;
  readonly op: Operator;
  readonly value?: string;
}

export interface ConditionGroup {
  readonly join: 'and' | 'or';
  readonly items: readonly (Condition | ConditionGroup)[];
}

export interface SortKey {
  readonly field: string;
  readonly direction: 'asc' | 'desc';
}

export const TOTALS = ['filled', 'empty', 'sum', 'average', 'earliest', 'latest', 'checked'] as const;
export type TotalKind = (typeof TOTALS)[number];

export interface TableOptions {
  readonly hidden?: readonly string[];
  readonly totals?: Readonly<Record<string, TotalKind>>;
}

export type TimelineScale = 'days' | 'weeks';

export interface TimelineOptions {
  readonly scale?: TimelineScale;
  readonly anchor?: string;
}

/** The options the filters read; a board instance's options hold more. */
export interface ViewOptions {
  readonly boardId?: string;
  readonly query?: string;
  readonly stage?: string;
  readonly assignee?: string;
  readonly sort?: string;
  readonly sorts?: readonly SortKey[];
  readonly rules?: ConditionGroup;
  readonly [option: string]: unknown;
}

/** The longest text a stored option or condition value may be. */
export const VALUE_LIMIT = 1024;
/** Groups nest at most this deep, the outermost counting as 1. */
export const RULE_DEPTH = 3;
export const SIMPLE_SORTS: readonly string[] = ['order', 'priority', 'due', 'title'];
const STATUSES: readonly string[] = ['todo', 'doing', 'done'];
const FIXED_FIELDS: readonly string[] = ['status', 'due', 'priority', 'title', 'assignee', 'labels'];
const FIELD_KEY = /^field:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const MONTH = /^\d{4}-\d{2}$/;

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value.length <= VALUE_LIMIT ? value : undefined;
}

/** A field a condition or sort key may name: a fixed one or a custom field's key. */
export function isFieldName(value: unknown): value is string {
  return typeof value === 'string' && (FIXED_FIELDS.includes(value) || FIELD_KEY.test(value));
}

export function isGroup(item: Condition | ConditionGroup): item is ConditionGroup {
  return 'join' in item;
}

export function readQuery(value: unknown): string {
  return text(value) ?? '';
}

/** One status, or none. */
export function readStage(value: unknown): string {
  return typeof value === 'string' && STATUSES.includes(value) ? value : '';
}

/** A person id, `@me` or `-`, or none. */
export function readAssignee(value: unknown): string {
  return text(value) ?? '';
}

export function readSort(value: unknown): string {
  return typeof value === 'string' && SIMPLE_SORTS.includes(value) ? value : 'order';
}

/** A list of sort keys, each field at most once; none when any key is malformed. */
export function readSorts(value: unknown): SortKey[] | undefined {
  if (!Array.isArray(value) || value.length === 0) return undefined;
  const seen = new Set<string>();
  const keys: SortKey[] = [];
  for (const held of value) {
    const key = record(held);
    if (!key || !isFieldName(key.field) || key.field === 'labels' || seen.has(key.field) || (key.direction !== 'asc' && key.direction !== 'desc')) return undefined;
    seen.add(key.field);
    keys.push({ field: key.field, direction: key.direction });
  }
  return keys;
}

function readCondition(value: Record<string, unknown>): Condition | null {
  const { field, op } = value;
  if (!isFieldName(field) || !(OPERATORS as readonly unknown[]).includes(op)) return null;
  if (value.value === undefined) return { field, op: op as Operator };
  const given = text(value.value);
  return given === undefined ? null : { field, op: op as Operator, value: given };
}

function readGroup(value: unknown, depth: number): ConditionGroup | null {
  const group = record(value);
  if (!group || depth > RULE_DEPTH || (group.join !== 'and' && group.join !== 'or') || !Array.isArray(group.items)) return null;
  const items: (Condition | ConditionGroup)[] = [];
  for (const held of group.items) {
    const item = record(held);
    const read = !item ? null : 'join' in item ? readGroup(item, depth + 1) : readCondition(item);
    if (!read) return null;
    items.push(read);
  }
  return { join: group.join, items };
}

/** A condition group at most three deep with values of at most 1,024 characters; none when any part is malformed. */
export function readRules(value: unknown): ConditionGroup | undefined {
  return readGroup(value, 1) ?? undefined;
}

/** The table's hidden columns and totals; each part kept only when well formed and non-empty. */
export function readTable(value: unknown): TableOptions | undefined {
  const table = record(value);
  if (!table) return undefined;
  const out: { hidden?: string[]; totals?: Record<string, TotalKind> } = {};
  if (Array.isArray(table.hidden)) {
    const hidden = table.hidden.filter((key): key is string => text(key) !== undefined && key !== 'title');
    if (hidden.length === table.hidden.length && hidden.length > 0) out.hidden = [...new Set(hidden)];
  }
  const totals = record(table.totals);
  if (totals) {
    const kept: Record<string, TotalKind> = {};
    let valid = true;
    for (const [key, kind] of Object.entries(totals)) {
      if (key.length > VALUE_LIMIT || !(TOTALS as readonly unknown[]).includes(kind)) valid = false;
      else Object.defineProperty(kept, key, { value: kind, enumerable: true, writable: true, configurable: true });
    }
    if (valid && Object.keys(kept).length > 0) out.totals = kept;
  }
  return out.hidden || out.totals ? out : undefined;
}

export function readPresetId(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? text(value) : undefined;
}

export function readBoardId(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? text(value) : undefined;
}

/** A calendar month `YYYY-MM` of the years 0001 to 9999. */
export function readMonth(value: unknown): string | undefined {
  return typeof value === 'string' && MONTH.test(value) && !Number.isNaN(dayValue(`${value}-01`)) ? value : undefined;
}

/** A calendar date `YYYY-MM-DD` of the years 0001 to 9999. */
export function readDay(value: unknown): string | undefined {
  return typeof value === 'string' && !Number.isNaN(dayValue(value)) ? value : undefined;
}

/** The timeline's scale and anchor, each read alone. */
export function readTimeline(value: unknown): TimelineOptions | undefined {
  const held = record(value);
  if (!held) return undefined;
  const scale = held.scale === 'days' || held.scale === 'weeks' ? held.scale : undefined;
  const anchor = readDay(held.anchor);
  if (!scale && !anchor) return undefined;
  return { ...(scale ? { scale } : {}), ...(anchor ? { anchor } : {}) };
}

/** The number of leaf conditions of a rule group. */
export function ruleCount(group: ConditionGroup | undefined): number {
  if (!group) return 0;
  return group.items.reduce((sum, item) => sum + (isGroup(item) ? ruleCount(item) : 1), 0);
}

/** Whether the rules compare dates with today, yesterday or tomorrow. */
export function hasDateRules(group: ConditionGroup | undefined): boolean {
  if (!group) return false;
  return group.items.some((item) => (isGroup(item) ? hasDateRules(item) : item.value === 'today' || item.value === 'yesterday' || item.value === 'tomorrow'));
}
