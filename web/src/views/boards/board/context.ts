// What every part of one board view shares: the workspace, the board and its options, the
// model drawn, and the ways to write options, run an operation and say what came of it.

import { createContext, useContext, useEffect, useReducer } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { BoardRecord } from '../../../workspace/cards/cards';
import type { ColumnMode } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import type { RoomContextValue } from '../../room/context';
import { captureBoard, type BoardIntent, type BulkUndo } from '../model';
import type { BoardText } from './messages';
import type { CardSnapshot, PickedView } from './selection/selection';
import type { BoardModel } from './model';
import { isManual, mergedOptions, optionsKey, type BoardOptions } from './options';

/** The picked cards of the view, in picking order, with the view they were picked in. */
export interface SelectionState {
  readonly picked: ReadonlyMap<string, CardSnapshot>;
  readonly view: PickedView | null;
  /** The last card picked, where a Shift range starts. */
  readonly anchor: string | null;
  set(picked: ReadonlyMap<string, CardSnapshot>, anchor: string | null, view: PickedView | null): void;
  clear(): void;
  /** Opens "Edit cards". */
  edit(): void;
}

export interface BoardScope {
  readonly c: RoomContextValue;
  readonly w: Work;
  readonly t: BoardText;
  readonly board: BoardRecord;
  readonly options: BoardOptions;
  readonly model: BoardModel;
  readonly embedded: boolean;
  readonly instance?: string;
  /** The user may change the board and its cards. */
  readonly editable: boolean;
  readonly manual: boolean;
  readonly shared: boolean;
  readonly selection: SelectionState;
  /** Cards can be picked: the view is editable, grouped by lists and in manual order. */
  readonly picking: boolean;
  /** Names a card the view changes with no toast of its own: when the change hides it, the view says so. */
  readonly watch: (id: string) => void;
}

export const BoardContext = createContext<BoardScope | null>(null);

export function useBoard(): BoardScope {
  const scope = useContext(BoardContext);
  if (!scope) throw new Error('useBoard outside a board view');
  return scope;
}

export function boardScope(c: RoomContextValue, w: Work, t: BoardText, board: BoardRecord, options: BoardOptions, model: BoardModel, embedded: boolean, instance: string | undefined, selection: SelectionState, watch: (id: string) => void): BoardScope {
  const shared = w.data.sharedBoards.includes(board.id);
  const editable = !w.readOnly && w.canEdit(shared) && !board.data.closed;
  const manual = isManual(options);
  return { c, w, t, board, options, model, embedded, instance, shared, editable, manual, selection, picking: editable && manual && options.view === 'board' && model.by === 'lists', watch };
}

/**
 * The board views drawing each instance's options, by workspace and options key. Outside its
 * views the window shows only the saved view an instance comes from (the sidebar marks it), so
 * a period, a search key or a fold draws those views again, not the whole window.
 */
const drawing = new WeakMap<Work, Map<string, Set<() => void>>>();

/** Draws the calling view again when the options of its instance are written. */
export function useOptionsDrawing(w: Work, board: string, instance?: string): void {
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const key = optionsKey(board, instance);
  useEffect(() => {
    let keys = drawing.get(w);
    if (!keys) drawing.set(w, (keys = new Map()));
    let views = keys.get(key);
    if (!views) keys.set(key, (views = new Set()));
    views.add(redraw);
    return () => {
      views.delete(redraw);
      if (views.size === 0 && keys.get(key) === views) keys.delete(key);
    };
  }, [w, key]);
}

function presetOf(stored: unknown): unknown {
  return typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>).presetId : undefined;
}

/** Stores the merged options of the instance and keeps them on this device. */
export function writeOptions(scope: Pick<BoardScope, 'w' | 'board' | 'instance'>, patch: Readonly<Record<string, unknown>>): void {
  const { w, board, instance } = scope;
  const key = optionsKey(board.id, instance);
  const preset = presetOf(w.nav.views[key]);
  w.model.nav(
    'user',
    (nav) => {
      const views = nav.views;
      views[key] = mergedOptions(views, board, instance, patch);
    },
    'soon',
  );
  const views = drawing.get(w)?.get(key);
  // With no view of the instance drawn, or its saved view changed, the window draws it all.
  if (!views || presetOf(w.nav.views[key]) !== preset) w.render();
  else for (const redraw of views) redraw();
}

/** The board as the view shows it now, for the grouping of the action. */
export function intentOf(scope: Pick<BoardScope, 'w' | 'board' | 'options'>, by: ColumnMode = scope.options.group): BoardIntent {
  return captureBoard(scope.w, scope.board, by);
}

export function say(scope: Pick<BoardScope, 'c'>, label: string, undo?: () => unknown, open?: () => unknown): void {
  scope.c.toast({ label, undo, open });
}

/** The text of an operation's failure. */
export function failure(scope: Pick<BoardScope, 't'>, caught: unknown): string {
  return scope.t(errorCode(caught));
}

/** Runs an operation; a failure shows as a toast and leaves everything as it was. */
export function attempt<T>(scope: Pick<BoardScope, 'c' | 't'>, run: () => T): T | undefined {
  try {
    const result = run();
    if (result instanceof Promise) result.catch((caught: unknown) => say(scope, failure(scope, caught)));
    return result;
  } catch (caught) {
    say(scope, failure(scope, caught));
    return undefined;
  }
}

/** An undo for a toast: its failure shows as a toast too, and cards left alone are named. */
export function undoing(scope: Pick<BoardScope, 'c' | 't' | 'w'>, undo: (() => void) | (() => BulkUndo) | undefined): (() => void) | undefined {
  if (!undo) return undefined;
  return () => {
    const result = attempt(scope, undo as () => BulkUndo | void);
    if (result && result.skipped.length > 0) {
      say(scope, scope.t('undoSkipped', result.skipped.map((id) => (scope.w.data.tasks[id] ? scope.w.cardLabel(scope.w.data.tasks[id]!) : '') || id).join(', ')));
    }
  };
}
