// The boards under a scope's tree: the open boards in the user's order, each with the saved
// views pinned to the sidebar, and the saved views a click applies before the board opens.

import { appliedView, savedViews, type SavedView } from '../boards/named/views';
import type { RoomWork } from '../room/work';
import type { SidebarLayout } from './layout';
import { scopeOf } from './source';
import type { TreeScope } from './tree';

// The board's saved views are read in one place, where the board's "My views" keeps them.
export { savedViews, type SavedView };

export interface BoardRow {
  id: string;
  name: string;
  /** The saved views pinned to the sidebar, in the board's order of them. */
  views: SavedView[];
}

export function boardScope(w: RoomWork, id: string, published: (id: string) => boolean): TreeScope {
  return scopeOf(w, w.data.sharedBoards.includes(id), published(id));
}

/** The scope's open boards: the stored order first, the rest after it by name. */
export function scopeBoards(w: RoomWork, layout: SidebarLayout, scope: TreeScope, published: (id: string) => boolean, locale: string): BoardRow[] {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const open = w.boards.filter((board) => !board.data.closed && boardScope(w, board.id, published) === scope);
  const byId = new Map(open.map((board) => [board.id, board]));
  const stored = (layout.boardOrder[scope] ?? []).filter((id) => byId.has(id));
  const taken = new Set(stored);
  const rest = open.filter((board) => !taken.has(board.id)).sort((a, b) => collator.compare(a.data.name, b.data.name) || (a.id < b.id ? -1 : 1));
  return [...stored.map((id) => byId.get(id)!), ...rest].map((board) => ({
    id: board.id,
    name: board.data.name,
    views: savedViews(w.nav, board.id).filter((view) => view.pinned === true),
  }));
}

/** A new order of the scope's boards; ids of boards not shown (closed, gone) keep their places after them. */
export function orderBoards(layout: SidebarLayout, scope: TreeScope, keys: readonly string[]): Partial<SidebarLayout> {
  const kept = (layout.boardOrder[scope] ?? []).filter((id) => !keys.includes(id));
  return { boardOrder: { ...layout.boardOrder, [scope]: [...keys, ...kept] } };
}

/** Whether some board of the project is closed (the sidebar then offers "Closed boards"). */
export function anyClosed(w: RoomWork): boolean {
  return w.boards.some((board) => !!board.data.closed);
}

/** The saved view the board tab shows now, when its options came from one. */
export function activePreset(w: RoomWork, board: string): string | undefined {
  const options = w.nav.views[board];
  return typeof options?.presetId === 'string' ? options.presetId : undefined;
}

/** Applies a saved view to the board's own tab: its options, marked as coming from it. */
export function applySavedView(w: RoomWork, board: string, view: SavedView): void {
  w.model.nav('user', (nav) => (nav.views[board] = appliedView(board, view)), 'later');
}
