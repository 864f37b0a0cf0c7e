// The view options of one board instance: the board's own tab, or an embed of it in a page,
// which keeps options of its own. They live in the nav record on this device only.

import type { BoardRecord } from '../../../workspace/cards/cards';
import type { ColumnMode } from '../../../workspace/cards/order';
import {
  readAssignee,
  readDay,
  readMonth,
  readPresetId,
  readQuery,
  readRules,
  readSort,
  readSorts,
  readStage,
  readTable,
  readTimeline,
  type ConditionGroup,
  type SortKey,
  type TableOptions,
  type TimelineOptions,
  type ViewOptions,
} from '../filter/options';

export const VIEWS = ['board', 'table', 'calendar', 'list', 'gallery', 'timeline'] as const;
export type BoardViewKind = (typeof VIEWS)[number];
const GROUPS: readonly string[] = ['status', 'lists', 'priority'];

export interface BoardOptions extends ViewOptions {
  readonly view: BoardViewKind;
  readonly group: ColumnMode;
  readonly sort: string;
  readonly sorts?: readonly SortKey[];
  readonly query: string;
  readonly stage: string;
  readonly assignee: string;
  readonly rules?: ConditionGroup;
  readonly foldedLists: readonly string[];
  readonly compactLabels: boolean;
  readonly table?: TableOptions;
  readonly month?: string;
  readonly day?: string;
  readonly timeline?: TimelineOptions;
  readonly presetId?: string;
}

/** The nav key of a board instance: the board id, or `embed:<board>:<instance>` for an embed. */
export function optionsKey(board: string, instance?: string): string {
  return instance === undefined ? board : `embed:${board}:${instance}`;
}

/** `lists` when the board has a list that is not one of its kanban columns, else `status`. */
export function defaultGroup(board: BoardRecord): ColumnMode {
  const columns = new Set(board.data.kanbanColumns ?? []);
  return (board.data.lists ?? []).some((list) => !list.closed && !columns.has(list.id)) ? 'lists' : 'status';
}

/** The stored options over the defaults, each key read alone: one of the wrong shape reads as its default. */
export function readOptions(views: Readonly<Record<string, unknown>>, board: BoardRecord, instance?: string): BoardOptions {
  const held = views[optionsKey(board.id, instance)];
  const stored = typeof held === 'object' && held !== null ? (held as Record<string, unknown>) : {};
  const optional = {
    sorts: readSorts(stored.sorts),
    rules: readRules(stored.rules),
    table: readTable(stored.table),
    month: readMonth(stored.month),
    day: readDay(stored.day),
    timeline: readTimeline(stored.timeline),
    presetId: readPresetId(stored.presetId),
  };
  const options: Record<string, unknown> = {
    view: (VIEWS as readonly string[]).includes(stored.view as string) ? (stored.view as BoardViewKind) : 'board',
    group: GROUPS.includes(stored.group as string) ? (stored.group as ColumnMode) : defaultGroup(board),
    sort: readSort(stored.sort),
    query: readQuery(stored.query),
    stage: readStage(stored.stage),
    assignee: readAssignee(stored.assignee),
    foldedLists: Array.isArray(stored.foldedLists) ? stored.foldedLists.filter((id): id is string => typeof id === 'string') : [],
    compactLabels: stored.compactLabels === true,
    // The instance is of this board, whatever a stored member says.
    boardId: board.id,
  };
  for (const [key, value] of Object.entries(optional)) if (value !== undefined) options[key] = value;
  return options as unknown as BoardOptions;
}

/** Only with manual order may a card be dropped between others. */
export function isManual(options: Pick<BoardOptions, 'sort' | 'sorts'>): boolean {
  return options.sort === 'order' && (options.sorts?.length ?? 0) === 0;
}

/** The stored options of the instance with the patch merged in; undefined members are removed. */
export function mergedOptions(views: Readonly<Record<string, unknown>>, board: BoardRecord, instance: string | undefined, patch: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const held = views[optionsKey(board.id, instance)];
  const stored = typeof held === 'object' && held !== null ? { ...(held as Record<string, unknown>) } : {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete stored[key];
    else stored[key] = value;
  }
  return stored;
}

/** What "Clear filters" resets: search, status, assignee, rules, sort, and a priority grouping. */
export function clearedFilters(options: BoardOptions): Record<string, unknown> {
  return {
    query: '',
    stage: '',
    assignee: '',
    rules: undefined,
    sort: 'order',
    sorts: undefined,
    presetId: options.presetId,
    ...(options.group === 'priority' ? { group: 'status' } : {}),
  };
}
