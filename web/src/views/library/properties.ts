// The library's properties view without React: its stored view state, checked on load; the
// rows' matching, sorting and paging; the known keys and folders; the gallery's first line.

import { stripInline } from '../../workspace/document/inline';
import { isUserPropertyKey } from '../../workspace/files/sidefiles';
import type { PageProperties } from '../../workspace/links/properties';
import { OPEN_IN, type OpenIn } from './model';

export const PAGE_SIZE = 40;
export const MAX_COLUMNS = 24;
export const DEFAULT_COLUMNS = 6;
export const MAX_FILTERS = 8;
export const QUERY_LIMIT = 240;
export const FOLDER_LIMIT = 1_600;
export const VALUE_LIMIT = 1_000;
const OFFSET_LIMIT = 10_000_000;

export type FilterOp = 'contains' | 'equals' | 'filled' | 'empty';
export const FILTER_OPS: readonly FilterOp[] = ['contains', 'equals', 'filled', 'empty'];

export interface Filter {
  readonly key: string;
  readonly op: FilterOp;
  readonly value: string;
}

export interface ViewState {
  readonly mode: 'table' | 'gallery';
  readonly query: string;
  readonly folder: string;
  /** `name`, `path`, or `:` and a property key. */
  readonly sort: string;
  readonly desc: boolean;
  /** Absent: the first six known keys. */
  readonly columns?: readonly string[];
  readonly filters: readonly Filter[];
  readonly offset: number;
  readonly openIn: Readonly<Partial<Record<'table' | 'gallery', OpenIn>>>;
}

export const DEFAULT_VIEW: ViewState = { mode: 'table', query: '', folder: '', sort: 'name', desc: false, filters: [], offset: 0, openIn: {} };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const text = (value: unknown, limit: number): value is string => typeof value === 'string' && value.length <= limit;

function validSort(value: unknown): value is string {
  return value === 'name' || value === 'path' || (typeof value === 'string' && value.startsWith(':') && isUserPropertyKey(value.slice(1)));
}

function validFilter(value: unknown): value is Filter {
  return isObject(value) && typeof value.key === 'string' && isUserPropertyKey(value.key) && (FILTER_OPS as readonly unknown[]).includes(value.op) && text(value.value, VALUE_LIMIT);
}

/** The stored view state, or the defaults when any field breaks its rule. */
export function readViewState(value: unknown): ViewState {
  if (!isObject(value)) return DEFAULT_VIEW;
  const { mode, query, folder, sort, desc, columns, filters, offset, openIn } = value;
  if (mode !== 'table' && mode !== 'gallery') return DEFAULT_VIEW;
  if (!text(query, QUERY_LIMIT) || !text(folder, FOLDER_LIMIT) || !validSort(sort) || typeof desc !== 'boolean') return DEFAULT_VIEW;
  if (columns !== undefined && !(Array.isArray(columns) && columns.length <= MAX_COLUMNS && columns.every((key) => typeof key === 'string' && isUserPropertyKey(key)))) return DEFAULT_VIEW;
  if (!Array.isArray(filters) || filters.length > MAX_FILTERS || !filters.every(validFilter)) return DEFAULT_VIEW;
  if (!Number.isSafeInteger(offset) || (offset as number) < 0 || (offset as number) > OFFSET_LIMIT) return DEFAULT_VIEW;
  const modes: Partial<Record<'table' | 'gallery', OpenIn>> = {};
  if (openIn !== undefined) {
    if (!isObject(openIn)) return DEFAULT_VIEW;
    for (const [key, held] of Object.entries(openIn)) {
      if ((key !== 'table' && key !== 'gallery') || !(OPEN_IN as readonly unknown[]).includes(held)) return DEFAULT_VIEW;
      modes[key] = held as OpenIn;
    }
  }
  return {
    mode,
    query: query as string,
    folder: folder as string,
    sort: sort as string,
    desc,
    ...(columns !== undefined ? { columns: [...(columns as string[])] } : {}),
    filters: (filters as Filter[]).map((filter) => ({ key: filter.key, op: filter.op, value: filter.value })),
    offset: offset as number,
    openIn: modes,
  };
}

/** Values and queries as compared: NFC, trimmed, runs of white space as one blank, lower case, ё as е. */
export function normalise(value: string): string {
  return value.normalize('NFC').trim().replace(/\s+/gu, ' ').toLowerCase().replace(/ё/g, 'е');
}

export interface PropertyRow {
  readonly id: string;
  readonly path: string;
  /** The heading name, else the file name. */
  readonly name: string;
  readonly folder: string;
  /** Unknown until loaded. */
  readonly properties: PageProperties | undefined;
}

export function inFolder(path: string, folder: string): boolean {
  return folder === '' || path.startsWith(folder + '/');
}

function holds(properties: PageProperties, filter: Filter): boolean {
  const value = properties.get(filter.key);
  const shown = value === undefined ? '' : normalise(value);
  switch (filter.op) {
    case 'filled':
      return shown !== '';
    case 'empty':
      return shown === '';
    case 'equals':
      return shown === normalise(filter.value);
    case 'contains':
      return shown.includes(normalise(filter.value));
  }
}

function matchesQuery(row: PropertyRow, properties: PageProperties, query: string): boolean {
  if (query === '') return true;
  if (normalise(row.path).includes(query) || normalise(row.name).includes(query)) return true;
  for (const [key, value] of properties) if (normalise(key).includes(query) || normalise(value).includes(query)) return true;
  return false;
}

export interface Matched {
  readonly results: readonly PropertyRow[];
  /** Rows inside the folder. */
  readonly total: number;
  /** Of those, the rows whose properties are not loaded yet. */
  readonly missing: number;
}

/** The rows that match the state, sorted; rows with unknown properties are left out and counted. */
export function matchRows(rows: readonly PropertyRow[], state: ViewState, collator: Intl.Collator): Matched {
  const query = normalise(state.query);
  let total = 0;
  let missing = 0;
  const results: PropertyRow[] = [];
  for (const row of rows) {
    if (!inFolder(row.path, state.folder)) continue;
    total++;
    if (row.properties === undefined) {
      missing++;
      continue;
    }
    if (!matchesQuery(row, row.properties, query)) continue;
    if (!state.filters.every((filter) => holds(row.properties!, filter))) continue;
    results.push(row);
  }
  results.sort(comparator(state, collator));
  return { results, total, missing };
}

function comparator(state: ViewState, collator: Intl.Collator): (a: PropertyRow, b: PropertyRow) => number {
  const sign = state.desc ? -1 : 1;
  const key = state.sort.startsWith(':') ? state.sort.slice(1) : null;
  const value = (row: PropertyRow): string | null => {
    if (key === null) return state.sort === 'path' ? row.path : row.name;
    const held = row.properties?.get(key)?.trim();
    return held === undefined || held === '' ? null : held;
  };
  return (a, b) => {
    const va = value(a);
    const vb = value(b);
    // Rows without a value come last in either direction.
    if (va === null || vb === null) {
      if (va !== vb) return va === null ? 1 : -1;
    } else {
      const order = collator.compare(va, vb);
      if (order !== 0) return sign * order;
    }
    if (a.path !== b.path) return a.path < b.path ? -1 : 1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  };
}

/** The page of results at the offset, clamped to the last page. */
export function pageAt(count: number, offset: number): { offset: number; first: number; last: number } {
  const lastPage = count === 0 ? 0 : Math.floor((count - 1) / PAGE_SIZE) * PAGE_SIZE;
  const at = Math.min(Math.max(0, Math.floor(offset / PAGE_SIZE) * PAGE_SIZE), lastPage);
  return { offset: at, first: count === 0 ? 0 : at + 1, last: Math.min(count, at + PAGE_SIZE) };
}

/** The known property keys and the folders of all rows, sorted by the collator. */
export function keysAndFolders(rows: readonly PropertyRow[], collator: Intl.Collator): { keys: string[]; folders: string[] } {
  const keys = new Set<string>();
  const folders = new Set<string>();
  for (const row of rows) {
    if (row.folder !== '') folders.add(row.folder);
    if (row.properties) for (const key of row.properties.keys()) keys.add(key);
  }
  const sort = (set: Set<string>) => [...set].sort((a, b) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0));
  return { keys: sort(keys), folders: sort(folders) };
}

/** The columns shown: the stored ones still known, or the first six known keys. */
export function shownColumns(state: ViewState, known: readonly string[]): string[] {
  if (state.columns === undefined) return known.slice(0, DEFAULT_COLUMNS);
  return state.columns.slice(0, MAX_COLUMNS);
}

const LINE_LIMIT = 220;
const READ_LIMIT = 800;

/**
 * The gallery's first text line: of the first 800 characters, past front matter, the first
 * non-blank line that is no level-one heading, fence, image or link line, HTML line or rule;
 * heading marks of levels 2 to 6 removed, inline syntax stripped, at most 220 characters.
 */
export function firstTextLine(text: string): string {
  let head = text.slice(0, READ_LIMIT);
  if (head.startsWith('\ufeff')) head = head.slice(1);
  const lines = head.split(/\r\n|\r|\n/);
  let at = 0;
  if (lines[0] === '---') {
    const end = lines.indexOf('---', 1);
    at = end < 0 ? lines.length : end + 1;
  }
  for (; at < lines.length; at++) {
    const line = lines[at]!.trim();
    if (line === '' || /^#\s/.test(line) || line === '#' || /^(```|~~~)/.test(line) || /^!?\[[^\]]*\]\([^)]*\)$/.test(line) || /^!\[\[.*\]\]$/.test(line) || /^</.test(line) || /^([-*_])( ?\1){2,}$/.test(line)) continue;
    const plain = stripInline(line.replace(/^#{2,6}\s+/, '')).trim();
    if (plain === '') continue;
    return [...plain].slice(0, LINE_LIMIT).join('');
  }
  return '';
}
