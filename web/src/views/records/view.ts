// What a records view shows: values as text, search, the view's and the user's filters, the
// order, and the totals. No React here; the components call these with the listed records.

import type { RecordValue } from './format';
import { labelText, parseDecimal, type Condition, type FieldDef, type MetricDef, type SectionDef, type ViewDef } from './section';

/** A record as the views see it: its own values plus relation and rollup columns. */
export interface Row {
  page: string;
  title: string;
  archived: boolean;
  values: ReadonlyMap<string, RecordValue>;
}

export const PAGE_ROWS = 48;

const numberFormats = new Map<string, Intl.NumberFormat>();

/** Numbers keep up to two fraction digits in the user's locale. */
export function formatNumber(value: number, locale: string): string {
  // Made once per locale: a search formats every value of thousands of records per key.
  let format = numberFormats.get(locale);
  if (!format) numberFormats.set(locale, (format = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 })));
  return format.format(value);
}

export function formatValue(field: FieldDef | undefined, value: RecordValue | undefined, locale: string, yesNo: [string, string]): string {
  if (value === undefined) return '';
  if (typeof value === 'boolean') return value ? yesNo[0] : yesNo[1];
  if (typeof value === 'number') return formatNumber(value, locale);
  if (field?.type === 'select') {
    const option = field.options.find((o) => o.id === value);
    return option ? labelText(option.label, locale) : value;
  }
  return value;
}

function lower(text: string, locale: string): string {
  return text.normalize('NFC').toLocaleLowerCase(locale);
}

export function matchesSearch(row: Row, section: SectionDef, query: string, locale: string, yesNo: [string, string]): boolean {
  return searcher(section, query, locale, yesNo)(row);
}

// A row's searched text, lowered, kept while its title and values are the same objects: typing
// into the search then costs a substring search, not a formatting of every value.
const haystacks = new WeakMap<ReadonlyMap<string, RecordValue>, { section: SectionDef; key: string; title: string; text: string }>();

function searchKey(locale: string, yesNo: [string, string]): string {
  return `${locale}\u0000${yesNo.join('\u0000')}`;
}

function haystack(row: Row, section: SectionDef, fields: ReadonlyMap<string, FieldDef>, key: string, locale: string, yesNo: [string, string]): string {
  let held = haystacks.get(row.values);
  if (!held || held.section !== section || held.key !== key || held.title !== row.title) {
    const parts = [lower(row.title, locale)];
    for (const [id, value] of row.values) parts.push(lower(formatValue(fields.get(id), value, locale, yesNo), locale), lower(String(value), locale));
    held = { section, key, title: row.title, text: parts.join('\u0000') };
    haystacks.set(row.values, held);
  }
  return held.text;
}

/** The search test of one query, its field lookup and lowered query made once for every row. */
function searcher(section: SectionDef, query: string, locale: string, yesNo: [string, string]): (row: Row) => boolean {
  const q = lower(query.trim(), locale);
  if (q === '') return () => true;
  const fields = new Map(section.fields.map((f) => [f.id, f]));
  const key = searchKey(locale, yesNo);
  return (row) => haystack(row, section, fields, key, locale, yesNo).includes(q);
}

/**
 * A list's searched texts in list order, joined into one string: a query is then found by the
 * engine's own substring search over the list, not by a test per row in script.
 */
interface ListText {
  section: SectionDef;
  key: string;
  text: string;
  /** Where each row's text starts; row k's ends one before `starts[k + 1]`, at a separator. */
  starts: number[];
}

const listTexts = new WeakMap<readonly Row[], ListText>();

function listText(rows: readonly Row[], section: SectionDef, locale: string, yesNo: [string, string]): ListText {
  const key = searchKey(locale, yesNo);
  const held = listTexts.get(rows);
  if (held && held.section === section && held.key === key) return held;
  const fields = new Map(section.fields.map((f) => [f.id, f]));
  const texts: string[] = [];
  const starts: number[] = [];
  let at = 0;
  for (const row of rows) {
    const text = haystack(row, section, fields, key, locale, yesNo);
    texts.push(text);
    starts.push(at);
    at += text.length + 1;
  }
  starts.push(at);
  const made = { section, key, text: texts.join('\u0001'), starts };
  listTexts.set(rows, made);
  return made;
}

/** The rows whose own text holds `q` (lowered, not empty), in list order. */
function searchList(rows: readonly Row[], section: SectionDef, q: string, locale: string, yesNo: [string, string]): Row[] {
  const { text, starts } = listText(rows, section, locale, yesNo);
  const found: Row[] = [];
  let row = 0;
  let at = text.indexOf(q);
  while (at >= 0) {
    while (starts[row + 1]! <= at) row++;
    // A hit running past the row's end into the next row's text is no match of either.
    if (at + q.length < starts[row + 1]!) {
      found.push(rows[row]!);
      at = text.indexOf(q, starts[row + 1]!);
    } else {
      at = text.indexOf(q, at + 1);
    }
  }
  return found;
}

function valueOf(row: Row, field: string): RecordValue | undefined {
  return field === 'title' ? row.title : row.values.get(field);
}

export function holds(row: Row, condition: Condition): boolean {
  return valueOf(row, condition.field) === condition.equals;
}

/** A user's filter rule of a collection view. */
export interface Rule {
  field: string;
  op: 'contains' | 'equal' | 'different' | 'less' | 'more' | 'empty' | 'filled';
  value?: RecordValue;
}

export interface RuleSet {
  mode: 'all' | 'any';
  rules: Rule[];
}

export const RULE_LIMIT = 8;

export type FieldKind = FieldDef['type'] | 'relation' | 'rollup';

export function operatorsFor(kind: FieldKind): Rule['op'][] {
  if (kind === 'text' || kind === 'url' || kind === 'relation') return ['contains', 'equal', 'different', 'empty', 'filled'];
  if (kind === 'number' || kind === 'date' || kind === 'rollup') return ['equal', 'different', 'less', 'more', 'empty', 'filled'];
  return ['equal', 'different', 'empty', 'filled'];
}

/** The stored rules that still fit the fields: unknown fields, operators and values are dropped. */
export function readRules(stored: unknown, kinds: ReadonlyMap<string, { kind: FieldKind; field?: FieldDef }>): RuleSet {
  const out: RuleSet = { mode: 'all', rules: [] };
  if (typeof stored !== 'object' || stored === null) return out;
  const s = stored as { mode?: unknown; rules?: unknown };
  if (s.mode === 'any') out.mode = 'any';
  if (!Array.isArray(s.rules)) return out;
  for (const item of s.rules.slice(0, RULE_LIMIT)) {
    if (typeof item !== 'object' || item === null) continue;
    const { field, op, value } = item as Record<string, unknown>;
    if (typeof field !== 'string' || field.length > 48 || typeof op !== 'string') continue;
    const kind = kinds.get(field);
    if (!kind || !operatorsFor(kind.kind).includes(op as Rule['op'])) continue;
    if (op === 'empty' || op === 'filled') {
      out.rules.push({ field, op });
      continue;
    }
    if (!ruleValueOk(kind.kind, kind.field, value)) continue;
    out.rules.push({ field, op: op as Rule['op'], value: value as RecordValue });
  }
  return out;
}

function ruleValueOk(kind: FieldKind, field: FieldDef | undefined, value: unknown): boolean {
  if (kind === 'number' || kind === 'rollup') return typeof value === 'number' && Number.isFinite(value);
  if (kind === 'check') return typeof value === 'boolean';
  if (kind === 'select') return typeof value === 'string' && !!field && field.type === 'select' && field.options.some((o) => o.id === value);
  return typeof value === 'string' && value !== '' && value.length <= 512;
}

/** A rule's value typed in the filter dialog, or null when it is not valid for the field. */
export function ruleValue(kind: FieldKind, text: string): RecordValue | null {
  if (text.trim() === '') return null;
  if (kind === 'number' || kind === 'rollup') return parseDecimal(text.trim());
  if (kind === 'check') return text === 'true' ? true : text === 'false' ? false : null;
  return text.length <= 512 ? text : null;
}

function ruleHolds(row: Row, rule: Rule, locale: string): boolean {
  const value = valueOf(row, rule.field);
  const empty = value === undefined || value === '';
  switch (rule.op) {
    case 'empty':
      return empty;
    case 'filled':
      return !empty;
    case 'contains':
      return !empty && lower(String(value), locale).includes(lower(String(rule.value), locale));
    case 'equal':
      return !empty && (typeof value === 'string' && typeof rule.value === 'string' ? lower(value, locale) === lower(rule.value, locale) : value === rule.value);
    case 'different':
      return empty || (typeof value === 'string' && typeof rule.value === 'string' ? lower(value, locale) !== lower(rule.value, locale) : value !== rule.value);
    case 'less':
    case 'more': {
      if (empty || typeof value === 'boolean' || typeof rule.value === 'boolean' || rule.value === undefined) return false;
      const a = typeof value === 'number' ? value : String(value);
      const b = typeof rule.value === 'number' ? rule.value : String(rule.value);
      if (typeof a !== typeof b) return false;
      return rule.op === 'less' ? a < b : a > b;
    }
  }
}

export function rulesHold(row: Row, set: RuleSet, locale: string): boolean {
  if (set.rules.length === 0) return true;
  return set.mode === 'all' ? set.rules.every((r) => ruleHolds(row, r, locale)) : set.rules.some((r) => ruleHolds(row, r, locale));
}

export interface Sort {
  field: string;
  direction: 'asc' | 'desc';
}

/** Orders rows by a field: empty values last, numbers by value, text by a numeric accent-blind collation. */
export function sortRows(rows: readonly Row[], sort: Sort | undefined, locale: string): Row[] {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const byTitle = (a: Row, b: Row) => collator.compare(a.title, b.title) || (a.page < b.page ? -1 : a.page > b.page ? 1 : 0);
  if (!sort) return [...rows].sort(byTitle);
  const sign = sort.direction === 'desc' ? -1 : 1;
  return [...rows].sort((a, b) => {
    const x = valueOf(a, sort.field);
    const y = valueOf(b, sort.field);
    const xe = x === undefined || x === '';
    const ye = y === undefined || y === '';
    if (xe || ye) return xe && ye ? byTitle(a, b) : xe ? 1 : -1;
    let order: number;
    if (typeof x === 'number' && typeof y === 'number') order = x - y;
    else order = collator.compare(String(x), String(y));
    return order !== 0 ? sign * order : byTitle(a, b);
  });
}

/** The rows a view shows: its own filters (not in the archive), the user's rules and the search. */
export function viewRows(rows: readonly Row[], section: SectionDef, view: ViewDef, options: { archive: boolean; rules?: RuleSet; query: string; sort?: Sort; locale: string; yesNo: [string, string] }): Row[] {
  // Sorted before filtering: the whole list's order and searched text are kept between keys.
  const sorted = sortedRows(rows, options.sort ?? view.sort, options.locale);
  const q = lower(options.query.trim(), options.locale);
  const searched = q === '' ? sorted : searchList(sorted, section, q, options.locale, options.yesNo);
  return searched.filter(
    (row) =>
      row.archived === options.archive &&
      (options.archive || (view.filters ?? []).every((c) => holds(row, c))) &&
      (!options.rules || rulesHold(row, options.rules, options.locale)),
  );
}

interface HeldOrder {
  rows: { page: string; title: string; values: ReadonlyMap<string, RecordValue> }[];
  order: number[];
}

const ORDERS_KEPT = 8;
const orders = new Map<string, HeldOrder>();

/**
 * `sortRows`, with the order of the last lists of each sort kept: a list of the same rows (same
 * page, title and values objects) takes the kept order instead of a collation of thousands.
 */
function sortedRows(rows: readonly Row[], sort: Sort | undefined, locale: string): readonly Row[] {
  const key = `${locale}\u0000${sort?.field ?? ''}\u0000${sort?.direction ?? ''}\u0000${rows.length}`;
  // The same list (a view keeps it between keys) takes the same sorted list, unchecked.
  const same = sortedLists.get(rows)?.get(key);
  if (same) return same;
  const sorted = orderRows(rows, sort, locale, key);
  let byKey = sortedLists.get(rows);
  if (!byKey) sortedLists.set(rows, (byKey = new Map()));
  byKey.set(key, sorted);
  return sorted;
}

const sortedLists = new WeakMap<readonly Row[], Map<string, readonly Row[]>>();

function orderRows(rows: readonly Row[], sort: Sort | undefined, locale: string, key: string): Row[] {
  const held = orders.get(key);
  if (held && held.rows.every((r, k) => r.values === rows[k]!.values && r.title === rows[k]!.title && r.page === rows[k]!.page)) return held.order.map((k) => rows[k]!);
  const indexed = rows.map((row, k) => ({ ...row, index: k }));
  const sorted = sortRows(indexed, sort, locale) as (Row & { index: number })[];
  orders.delete(key);
  orders.set(key, { rows: rows.map((r) => ({ page: r.page, title: r.title, values: r.values })), order: sorted.map((r) => r.index) });
  if (orders.size > ORDERS_KEPT) orders.delete(orders.keys().next().value!);
  return sorted.map((r) => rows[r.index]!);
}

/** A number in hundredths, rounded: 0.29 × 100 is 28.999… in doubles. */
export function hundredths(value: number): number {
  return Math.round(value * 100);
}

/** A total over the records that are not archived, match its filters and have its field. */
export function metricValue(rows: readonly Row[], metric: MetricDef): number {
  const counted = rows.filter((row) => !row.archived && (metric.filters ?? []).every((c) => holds(row, c)) && (metric.type === 'count' || typeof row.values.get(metric.field!) === 'number'));
  if (metric.type === 'count') return counted.length;
  let total = 0;
  for (const row of counted) {
    const amount = hundredths(row.values.get(metric.field!) as number);
    total += metric.type === 'balance' && metric.subtract && holds(row, metric.subtract) ? -amount : amount;
  }
  return total / 100;
}

/** The fields a view shows: the device's layout choice, else the view's own, else all. */
export function shownFields(section: SectionDef, view: ViewDef, layout: readonly string[] | undefined, extra: readonly string[] = []): string[] {
  const all = [...section.fields.map((f) => f.id), ...extra];
  const pick = layout ?? view.fields;
  return pick ? pick.filter((id) => all.includes(id)) : all;
}

// The table's columns have set widths, shared by kind: a search key that brings in other records
// then lays out the new texts in place instead of measuring every cell again to size the columns.
const COLUMN_WEIGHTS: Record<FieldKind | 'title', number> = { title: 3, text: 2, url: 2, relation: 2, select: 1.5, date: 1.5, number: 1.25, rollup: 1.25, check: 1 };

/** Each column's share of the table's width in percent, and the table's least width in rem. */
export function columnWidths(kinds: readonly (FieldKind | 'title')[]): { shares: number[]; least: number } {
  const weights = kinds.map((kind) => COLUMN_WEIGHTS[kind] ?? 2);
  const total = weights.reduce((sum, w) => sum + w, 0);
  return { shares: weights.map((w) => (w / total) * 100), least: total * 2.5 };
}
