// Saved views ("My views"): named copies of a board instance's view options, kept on this device
// in the nav record's `namedViews`, per board id. The one reader of that record: the sidebar's
// pinned rows and the board's own dialog both take the views from here, so both see the same.

import { fail } from '../../../shell/host/errors';
import type { NavState } from '../../../workspace/records/records';
import {
  readAssignee,
  readDay,
  readMonth,
  readQuery,
  readRules,
  readSort,
  readSorts,
  readStage,
  readTable,
  readTimeline,
  VALUE_LIMIT,
} from '../filter/options';

/** A saved view of a board. */
export interface SavedView {
  readonly id: string;
  readonly name: string;
  /** The view options without `presetId`, with `boardId`. */
  readonly options: Readonly<Record<string, unknown>>;
  readonly pinned?: boolean;
}

/** A view's name is 1 to 80 characters (code points), after trimming. */
export const NAME_LIMIT = 80;
/** A copy's name keeps this many characters of the original before " (n)". */
export const COPY_STEM = 68;
const VIEW_KINDS: readonly string[] = ['board', 'table', 'calendar', 'list', 'gallery', 'timeline'];
const GROUPS: readonly string[] = ['status', 'lists', 'priority'];

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const points = (text: string) => [...text].length;
const folded = (name: string) => name.toLowerCase();

/** The trimmed name, or null when it is blank or longer than 80 characters. */
export function viewName(name: string): string | null {
  const trimmed = name.trim();
  return trimmed === '' || points(trimmed) > NAME_LIMIT ? null : trimmed;
}

/**
 * The options a saved view keeps, each key read alone by the same readers as a board
 * instance's: a key of the wrong shape, one this build does not know and `presetId` are left
 * out; `boardId` is the board's.
 */
export function viewOptions(options: Readonly<Record<string, unknown>>, board: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const keep = (key: string, value: unknown) => {
    if (value !== undefined) out[key] = value;
  };
  if (typeof options.view === 'string' && VIEW_KINDS.includes(options.view)) out.view = options.view;
  if (typeof options.group === 'string' && GROUPS.includes(options.group)) out.group = options.group;
  if (options.sort !== undefined) keep('sort', readSort(options.sort));
  keep('sorts', readSorts(options.sorts));
  if (options.query !== undefined) keep('query', readQuery(options.query));
  if (options.stage !== undefined) keep('stage', readStage(options.stage));
  if (options.assignee !== undefined) keep('assignee', readAssignee(options.assignee));
  keep('rules', readRules(options.rules));
  keep('table', readTable(options.table));
  keep('month', readMonth(options.month));
  keep('day', readDay(options.day));
  keep('timeline', readTimeline(options.timeline));
  if (Array.isArray(options.foldedLists)) {
    const folds = options.foldedLists.filter((id): id is string => typeof id === 'string' && id.length <= VALUE_LIMIT);
    if (folds.length > 0) out.foldedLists = [...new Set(folds)];
  }
  if (options.compactLabels === true) out.compactLabels = true;
  out.boardId = board;
  return out;
}

/**
 * The board's saved views as the device cache holds them, in their order. Older builds and hand
 * edits may have left anything there: an entry without a usable id (1 to 1,024 characters, not
 * seen before) or name (1 to 80 characters, not taken case-insensitively by an earlier one) is
 * left out; the options are read key by key.
 */
export function savedViews(nav: Pick<NavState, 'namedViews'>, board: string): SavedView[] {
  const held = record(nav.namedViews)?.[board];
  if (!Array.isArray(held)) return [];
  const ids = new Set<string>();
  const names = new Set<string>();
  const views: SavedView[] = [];
  for (const entry of held) {
    const view = record(entry);
    if (!view || typeof view.id !== 'string' || view.id === '' || view.id.length > VALUE_LIMIT || ids.has(view.id)) continue;
    if (typeof view.name !== 'string' || viewName(view.name) !== view.name || names.has(folded(view.name))) continue;
    const options = record(view.options);
    if (!options) continue;
    ids.add(view.id);
    names.add(folded(view.name));
    views.push({ id: view.id, name: view.name, options: viewOptions(options, board), ...(view.pinned === true ? { pinned: true } : {}) });
  }
  return views;
}

/** The name a duplicate of `name` takes: its first 68 characters and " (n)", n the smallest from 2 not taken. */
export function copyName(name: string, taken: readonly string[]): string {
  const stem = [...name].slice(0, COPY_STEM).join('');
  const used = new Set(taken.map(folded));
  for (let n = 2; ; n++) {
    const candidate = `${stem} (${n})`;
    if (!used.has(folded(candidate))) return candidate;
  }
}

/**
 * The views after saving `options` under `name`: the view `replacing` gets them (and the name),
 * else a new view with the id `id` is added at the end. Refused with `invalid_name` when the name
 * is blank, longer than 80 characters or taken by another view of the board.
 */
export function savedWith(views: readonly SavedView[], board: string, name: string, options: Readonly<Record<string, unknown>>, id: string, replacing?: string): { views: SavedView[]; view: SavedView } {
  const clean = viewName(name);
  if (clean === null) fail('invalid_name');
  const target = replacing !== undefined ? views.find((view) => view.id === replacing) : undefined;
  if (views.some((view) => view !== target && folded(view.name) === folded(clean))) fail('invalid_name');
  const view: SavedView = { ...target, id: target?.id ?? id, name: clean, options: viewOptions(options, board) };
  return { views: target ? views.map((held) => (held === target ? view : held)) : [...views, view], view };
}

/** Whether a name is taken by a view other than `except`, ignoring case. */
export function nameTaken(views: readonly SavedView[], name: string, except?: string): boolean {
  const clean = folded(name.trim());
  return views.some((view) => view.id !== except && folded(view.name) === clean);
}

/** A text of the options for comparison: members sorted at every level, `presetId` left out. */
function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  const held = record(value);
  if (!held) return JSON.stringify(value) ?? 'null';
  const keys = Object.keys(held)
    .filter((key) => key !== 'presetId' && held[key] !== undefined)
    .sort();
  return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical(held[key])}`).join(',')}}`;
}

/** Whether two normalised options differ, member order and `presetId` aside. */
export function optionsDiffer(a: Readonly<Record<string, unknown>>, b: Readonly<Record<string, unknown>>): boolean {
  return canonical(a) !== canonical(b);
}

/** Writes the board's saved views into the nav record (none left: the board's entry goes). */
export function storeViews(nav: NavState, board: string, views: readonly SavedView[]): void {
  const all = { ...(record(nav.namedViews) ?? {}) };
  if (views.length === 0) delete all[board];
  else all[board] = views.map((view) => ({ id: view.id, name: view.name, options: view.options, ...(view.pinned ? { pinned: true } : {}) }));
  nav.namedViews = all;
}

/** The options an instance takes when a saved view is applied: its options, marked as coming from it. */
export function appliedView(board: string, view: SavedView): Record<string, unknown> {
  return { ...viewOptions(view.options, board), boardId: board, presetId: view.id };
}

/** Takes `presetId` off every view option of the board (its own and its embeds') that points at `id`. */
export function clearPreset(nav: NavState, board: string, id: string): void {
  for (const [key, options] of Object.entries(nav.views)) {
    if (key !== board && !key.startsWith(`embed:${board}:`)) continue;
    if (record(options)?.presetId === id) {
      const { presetId: _, ...rest } = options;
      nav.views[key] = rest;
    }
  }
}
