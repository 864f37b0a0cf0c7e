// The column view: one section per column with its heading (rename, fold, actions, drag), its
// cards and the composer, then "Add another list" in the lists grouping. Cards move by pointer
// drags and by keys; the board's single-key shortcuts act on the focused or hovered tile.

import { lazy, memo, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ChevronRight, ChevronsLeftRight, Ellipsis, GripVertical, Plus } from 'lucide-react';
import { errorCode } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import { columnOn, UNLISTED, type ColumnMode } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { menuPoint } from '../../room/Menu';
import { hasPopup, panelFor } from '../../room/registry';
import { filterCards } from '../filter/filter';
import { takesInbox, useInboxDrop, type InboxDropArea } from '../inbox/drop';
import { addColumn, applyCardPatch, archiveOnBoard, editColumn, placeCard, toggleCardLabel, type BoardIntent, type PlaceCardRequest } from '../model';
import { CardTile } from './CardTile';
import { ColumnCards } from './ColumnCards';
import { ColumnDialog, columnIndex, columnMenu, shiftColumn, type ColumnDialogState } from './ColumnMenu';
import { columnName, isNarrow, type Column } from './columns';
import { columnParts, pagesStamp, writeStamp } from './sections';
import { CardComposer } from './composer/CardComposer';
import { attempt, failure, intentOf, say, undoing, useBoard, writeOptions, type BoardScope } from './context';
import { ColumnDrag } from './drag/heading';
import { CardDrag, type DragHost, type DropTarget } from './drag/pointer';
import { layoutRows, RowHeights } from './drag/rows';
import { focusTarget, type FocusKey } from './focus';
import { hotkeyOf, isEditable, type Hotkey } from './hotkeys';
import type { PageLoads } from './loads';
import type { BoardText } from './messages';
import { pick } from './selection/picking';
import { DRAG_LIMIT, pickedView, planGroupMove, snapshotCard, type CardSnapshot, type GroupDrop } from './selection/selection';
import { keptScope, tileFace, tileScope, type TileScope } from './tile';

// The card's own menu, "Card actions", comes with the card detail's chunk.
const TileActions = lazy(() => import('../card/index').then((module) => ({ default: module.TileActions })));

const LISTS = 100;
const ARRIVAL_MS = 600;

export interface ComposerAt {
  key: string;
  after?: string;
}

/** What the column sections call back into: the same functions for the view's life, calling the latest render's code. */
interface ColumnsApi {
  heights: RowHeights;
  revealed: () => void;
  setComposer: (at: ComposerAt | null) => void;
  setRenaming: (key: string | null) => void;
  arrived: (ids: readonly string[]) => void;
  openDialog: (state: ColumnDialogState) => void;
  fold: (key: string, folded: boolean) => void;
  columnMenu: (column: Column, event: React.MouseEvent) => void;
  cardMenu: (id: string, at: { x: number; y: number }) => void;
  toggle: (id: string) => void;
  tileDown: (id: string, event: React.PointerEvent<HTMLElement>) => void;
  tileClick: (id: string, event: React.MouseEvent<HTMLElement>) => void;
  headDown: (key: string, event: React.PointerEvent<HTMLElement>) => void;
  listRef: (key: string, element: HTMLDivElement | null) => void;
  drawn: (key: string, pages: ReadonlySet<string> | null) => void;
}

/** What every column section draws alike; a new one only when one of its members changes. */
interface SectionView {
  readonly w: Work;
  readonly t: BoardText;
  readonly board: BoardScope['board'];
  readonly by: ColumnMode;
  readonly editable: boolean;
  readonly manual: boolean;
  /** More than one column can be moved by its heading. */
  readonly movable: boolean;
  readonly compact: boolean;
  readonly tiles: TileScope;
  /** What a card's writability reads besides the card: a change draws every tile again. */
  readonly writes: string;
}

/** A status grouping's "No list" takes no drops and no new cards. */
function accepts(by: string, key: string): boolean {
  return !(by === 'status' && key === UNLISTED);
}

/**
 * The column sections by key, from one pass over the columns area's children: a drag asks for
 * them at every step, and a lookup per column would walk the whole board each time.
 */
function sectionsOf(area: HTMLElement | null): Map<string, HTMLElement> {
  const out = new Map<string, HTMLElement>();
  for (const child of area?.children ?? []) {
    const key = (child as HTMLElement).dataset.group;
    if (key !== undefined) out.set(key, child as HTMLElement);
  }
  return out;
}

function nameOf(scope: BoardScope, id: string): string {
  const card = scope.w.data.tasks[id];
  return (card && scope.w.cardLabel(card)) || scope.t('sourceUnavailable');
}

export function BoardColumns({ loads, now }: { loads: PageLoads; now: number }) {
  const scope = useBoard();
  const { c, w, t, board, model, options, editable } = scope;
  const [composer, setComposer] = useState<ComposerAt | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [dialog, setDialog] = useState<ColumnDialogState | null>(null);
  const [arriving, setArriving] = useState<ReadonlySet<string>>(new Set());
  const [lifted, setLifted] = useState<string | null>(null);
  const [reveal, setReveal] = useState<string | null>(null);
  const [actions, setActions] = useState<{ id: string; at: { x: number; y: number }; below: ComposerAt | null } | null>(null);
  const [live, setLive] = useState('');
  const [narrow, setNarrow] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const lists = useRef(new Map<string, HTMLDivElement>());
  const heights = useRef(new RowHeights()).current;
  const drag = useRef<CardDrag | null>(null);
  const dragIntent = useRef<BoardIntent | null>(null);
  const hovered = useRef<string | null>(null);
  const latest = useRef(scope);
  latest.current = scope;
  const lastTiles = useRef<TileScope | null>(null);
  const tiles = keptScope(lastTiles.current, tileScope(w, board, now, c.locale, t('today')));
  lastTiles.current = tiles;
  const byLists = model.by === 'lists';

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      drag.current?.end();
    },
    [],
  );

  const arrived = useCallback((ids: readonly string[]) => {
    setArriving(new Set(ids));
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setArriving(new Set()), ARRIVAL_MS);
  }, []);

  const fold = (key: string, folded: boolean) => {
    const held = options.foldedLists.filter((id) => id !== key);
    writeOptions(scope, { foldedLists: folded ? [...held, key] : held });
  };

  /** Where a card sits in the drawn model: its column and row. */
  const placeOf = (id: string) => {
    for (let column = 0; column < model.columns.length; column++) {
      const row = model.columns[column]!.cards.findIndex((card) => card.id === id);
      if (row >= 0) return { column, row };
    }
    return null;
  };

  /** Moves a card with the board's placement; says where it went, with undo. */
  const move = (id: string, request: PlaceCardRequest, intent: BoardIntent, announce: boolean): boolean => {
    const current = latest.current;
    const undo = attempt(current, () => placeCard(w, intent, request, id));
    if (!undo) return false;
    const card = w.data.tasks[id];
    const next = w.data.boards[board.id]!;
    const hidden = !card || filterCards(w, [card], options, board.id).length === 0;
    const column = columnName(next, request.key, model.by, t);
    const label = hidden ? t('hiddenByFilter') : t('moved', nameOf(current, id), column);
    say(current, label, undoing(current, undo));
    if (options.foldedLists.includes(request.key)) fold(request.key, false);
    arrived([id]);
    if (announce) setLive(label);
    return true;
  };

  // ---- pointer drags ----

  const host: DragHost = {
    area: () => area.current,
    columns: () => {
      const sections = sectionsOf(area.current);
      return latest.current.model.columns.flatMap((column) => {
        const element = sections.get(column.key);
        return element ? [{ key: column.key, element, list: lists.current.get(column.key) ?? null, manual: latest.current.manual, accepts: accepts(latest.current.model.by, column.key) }] : [];
      });
    },
    rows: (key) => {
      const column = latest.current.model.columns.find((held) => held.key === key);
      if (!column) return undefined;
      const ids = column.cards.map((card) => card.id);
      return { ids, layout: layoutRows(ids, heights) };
    },
    jumps: () => [...(area.current?.parentElement?.querySelectorAll<HTMLElement>('.column-jumps [data-jump]') ?? [])].map((element) => ({ key: element.dataset.jump!, element })),
    label: (id) => nameOf(latest.current, id),
    lifted: (id) => {
      setLifted(id);
      if (id !== null) dragIntent.current = intentOf(latest.current);
    },
    drop: (id, target: DropTarget) => {
      const intent = dragIntent.current ?? intentOf(latest.current);
      dragIntent.current = null;
      if (target.anchor === id) return;
      const selection = latest.current.selection;
      if (selection.picked.has(id) && selection.picked.size >= 2) {
        // Dropping a picked card onto another picked one does nothing.
        if (target.anchor && selection.picked.has(target.anchor)) return;
        if (selection.picked.size > DRAG_LIMIT) return say(latest.current, t('dragLimit'));
        groupMove(target.column, { intent, target: target.anchor, after: target.after });
        return;
      }
      const manual = latest.current.manual;
      const request: PlaceCardRequest = manual && target.anchor ? { key: target.column, manual: true, target: target.anchor, after: target.after } : { key: target.column, manual };
      move(id, request, intent, false);
    },
  };

  // The dock beside a cloud board drags inbox cards onto its list columns and "No list".
  const inboxSlot = useInboxDrop();
  useEffect(() => {
    if (!inboxSlot) return;
    const lent: InboxDropArea = {
      board: board.id,
      area: host.area,
      columns: () => {
        const current = latest.current;
        if (!current.editable || !current.w.connection) return [];
        const sections = sectionsOf(area.current);
        return current.model.columns.flatMap((column) => {
          const element = sections.get(column.key);
          return element ? [{ key: column.key, element, list: lists.current.get(column.key) ?? null, manual: current.manual, accepts: takesInbox(current.model.by, column.kind, column.key) }] : [];
        });
      },
      rows: host.rows,
      jumps: host.jumps,
    };
    inboxSlot.current = lent;
    return () => {
      if (inboxSlot.current === lent) inboxSlot.current = null;
    };
    // The lent functions read the latest scope and the refs; the board is what they belong to.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inboxSlot, board.id]);

  const tileDown = (id: string, event: React.PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !editable || drag.current?.active) return;
    const card = w.data.tasks[id];
    if (!card || !w.canWriteCard(card)) return;
    // Shift or Ctrl with a click picks; it must not start a text selection either.
    if (event.shiftKey) event.preventDefault();
    const grip = !!(event.target as Element).closest('.tile-grip');
    drag.current = new CardDrag(host, id, event.nativeEvent, grip);
  };

  const tileClick = (id: string, event: React.MouseEvent<HTMLElement>) => {
    if (drag.current?.moved) {
      event.preventDefault();
      drag.current = null;
      return;
    }
    const current = latest.current;
    const selection = current.selection;
    if (!(event.ctrlKey || event.metaKey || event.shiftKey)) {
      // A plain click ends a selection, or else opens the card.
      if (current.picking && selection.picked.size > 0) selection.clear();
      else if (panelFor('task')) current.c.inspect({ kind: 'task', id, board: current.board.id });
      return;
    }
    if (!current.picking) return;
    event.preventDefault();
    const view = selection.view ?? pickedView(board.id, current.options);
    const columns = current.model.columns.map((column) => column.cards.map((card) => card.id));
    const snapshot = (card: string) => {
      const held = w.data.tasks[card];
      return held ? snapshotCard(w, held, board.id) : null;
    };
    const outcome = pick(selection.picked, selection.anchor, columns, id, event.shiftKey, snapshot);
    if (outcome.refused) say(current, outcome.refused === 'limit' ? t('dragLimit') : t('read_only'));
    selection.set(outcome.picked, id, view);
  };

  /** Moves the picked cards to a list, at a drop's place or (without one) at its end. */
  const groupMove = (list: string, drop: GroupDrop | undefined): void => {
    const current = latest.current;
    const selection = current.selection;
    const snapshots = [...selection.picked.values()];
    const name = (key: string) => columnName(w.data.boards[board.id]!, key, 'lists', t);
    const plan = attempt(current, () => planGroupMove(w, intentOf(current, 'lists'), snapshots, selection.view ?? pickedView(board.id, current.options), { options: current.options, folded: current.options.foldedLists, manualLists: current.picking }, list, drop, name));
    if (!plan || plan.ids.length === 0) return;
    const result = attempt(current, () => plan.apply());
    if (!result || result.moved.length === 0) return;
    const label = result.error ? t('movedLocally', result.moved.length, result.count) : t('movedCards', result.moved.length, name(list));
    say(current, label, undoing(current, result.undo));
    if (current.options.foldedLists.includes(list)) fold(list, false);
    arrived(result.moved);
    // The moved cards stay picked, as they now stand.
    const next = new Map<string, CardSnapshot>();
    for (const id of selection.picked.keys()) {
      const held = w.data.tasks[id];
      const snap = held ? snapshotCard(w, held, board.id) : null;
      if (snap) next.set(id, snap);
    }
    selection.set(next, selection.anchor, pickedView(board.id, current.options));
  };

  // ---- the heading drag ----

  const movableColumns = () => {
    const sections = sectionsOf(area.current);
    return latest.current.model.columns.filter((column) => column.kind === 'list' || column.kind === 'status').flatMap((column) => {
      const element = sections.get(column.key);
      return element ? [{ key: column.key, element }] : [];
    });
  };

  const headDown = (key: string, event: React.PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !editable || (event.target as Element).closest('button, input')) return;
    if (movableColumns().length < 2) return;
    new ColumnDrag(
      {
        area: () => area.current,
        columns: movableColumns,
        move: (moved, slot) => {
          const current = latest.current;
          const target = movableColumns()[slot];
          if (!target) return;
          const intent = { ...intentOf(current, current.model.by), column: moved, index: columnIndex(current, moved) };
          const undo = attempt(current, () => editColumn(w, intent, { index: columnIndex(current, target.key) }));
          if (!undo) return;
          const shown = current.model.columns.filter((column) => column.kind === 'list' || column.kind === 'status');
          say(current, t('movedColumn', columnName(w.data.boards[board.id]!, moved, current.model.by, t), slot + 1, shown.length), undoing(current, undo));
        },
      },
      key,
      event.nativeEvent,
    );
  };

  // ---- keys ----

  const focusAt = (column: number, row: number) => {
    const card = latest.current.model.columns[column]?.cards[row];
    if (card) setReveal(card.id);
  };

  /** Where the focus goes when a tile leaves: its neighbour, else the add button, else the filter button. */
  const focusAfter = (column: number, row: number) => {
    const cards = latest.current.model.columns[column]?.cards ?? [];
    const next = cards[row + 1] ?? cards[row - 1];
    if (next) return setReveal(next.id);
    requestAnimationFrame(() => {
      const section = area.current?.querySelectorAll<HTMLElement>(':scope > [data-group]')[column];
      const add = section?.querySelector<HTMLElement>('.column-add');
      if (add) add.focus();
      else area.current?.closest('.board-view')?.querySelector<HTMLElement>('.board-filter-trigger')?.focus();
    });
  };

  const tileKey = (event: React.KeyboardEvent<HTMLElement>) => {
    const tile = (event.target as Element).closest<HTMLElement>('.board-tile');
    if (!tile || event.target !== tile || event.nativeEvent.isComposing) return;
    const id = tile.dataset.card!;
    const at = placeOf(id);
    if (!at) return;
    const plain = !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
    const focusKeys: Record<string, FocusKey> = { ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight', Home: 'Home', End: 'End' };
    if (plain && focusKeys[event.key]) {
      event.preventDefault();
      const target = focusTarget(model.columns.map((column) => column.cards.length), at, focusKeys[event.key]!);
      if (target) focusAt(target.column, target.row);
      return;
    }
    if (!(event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey) || !editable) return;
    const column = model.columns[at.column]!;
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      const step = event.key === 'ArrowLeft' ? -1 : 1;
      let k = at.column + step;
      while (k >= 0 && k < model.columns.length && !accepts(model.by, model.columns[k]!.key)) k += step;
      const target = model.columns[k];
      if (!target) return;
      const request: PlaceCardRequest = scope.manual ? { key: target.key, manual: true, index: Math.min(at.row, target.cards.filter((card) => card.id !== id).length) } : { key: target.key, manual: false };
      if (move(id, request, intentOf(scope), true)) setReveal(id);
      return;
    }
    if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && scope.manual && scope.picking && scope.selection.picked.has(id) && scope.selection.picked.size >= 2) {
      event.preventDefault();
      const down = event.key === 'ArrowDown';
      const picked = scope.selection.picked;
      const rows = column.cards.map((card, row) => (picked.has(card.id) ? row : -1)).filter((row) => row >= 0);
      const edge = down ? rows[rows.length - 1]! : rows[0]!;
      const others = down ? column.cards.slice(edge + 1) : column.cards.slice(0, edge).reverse();
      const neighbour = others.find((card) => !picked.has(card.id));
      if (!neighbour) return;
      groupMove(column.key, { intent: intentOf(scope, 'lists'), target: neighbour.id, after: down });
      setReveal(id);
      setLive(t('movedCards', picked.size, columnName(board, column.key, model.by, t)));
      return;
    }
    if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && scope.manual) {
      event.preventDefault();
      const down = event.key === 'ArrowDown';
      const neighbour = column.cards[at.row + (down ? 1 : -1)];
      if (!neighbour) return;
      if (move(id, { key: column.key, manual: true, target: neighbour.id, after: down }, intentOf(scope), false)) {
        setReveal(id);
        const position = at.row + (down ? 2 : 0);
        setLive(t('movedPlace', nameOf(scope, id), columnName(board, column.key, model.by, t), position, column.cards.length));
      }
    }
  };

  const headKey = (key: string, event: React.KeyboardEvent<HTMLElement>) => {
    if (!(event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey) || !editable) return;
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    shiftColumn(scope, key, event.key === 'ArrowLeft' ? -1 : 1);
  };

  // The board's single-key shortcuts, on the focused tile or, with the page focused, the hovered one.
  useEffect(() => {
    const mac = c.s.env?.platform === 'macos';
    const onKey = (event: KeyboardEvent) => {
      const current = latest.current;
      const view = area.current?.closest('.board-view');
      if (!view) return;
      const focused = document.activeElement?.closest<HTMLElement>('.board-tile');
      const id = focused && view.contains(focused) ? focused.dataset.card! : document.hasFocus() && (document.activeElement === document.body || view.contains(document.activeElement)) ? hovered.current : null;
      const covered = !!current.c.modal || !!current.c.panel || current.c.drawer || !!document.querySelector('dialog[open], .popover, [role="menu"]');
      const hotkey = hotkeyOf(event, {
        mac,
        covered,
        editing: isEditable(event.target),
        dragging: !!drag.current?.active,
        closed: !!current.board.data.closed,
        keysOff: current.w.nav.cardKeysOff === true,
        labels: (current.board.data.labels ?? []).length,
      });
      if (!hotkey) return;
      if (acting.current(current, hotkey, id)) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
    // The handler reads the latest scope through its ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /** Carries out a shortcut; true when it did something. */
  const act = (current: BoardScope, hotkey: Hotkey, id: string | null): boolean => {
    const { c: room, w: work, board: held, options: shown } = current;
    const card = id ? work.data.tasks[id] : undefined;
    const at = id ? placeOf(id) : null;
    switch (hotkey.kind) {
      case 'help':
        if (!hasPopup('help')) return false;
        room.show({ type: 'help' });
        return true;
      case 'search':
        if (!hasPopup('search')) return false;
        room.show({ type: 'search' });
        return true;
      case 'filter':
        area.current?.closest('.board-view')?.querySelector<HTMLElement>('.board-filter-trigger')?.click();
        return true;
      case 'clear':
        writeOptions(current, { query: '', stage: '', assignee: '', rules: undefined });
        return true;
      case 'compact':
        writeOptions(current, { compactLabels: !shown.compactLabels });
        return true;
      case 'me':
        if (!current.shared) return false;
        writeOptions(current, { assignee: shown.assignee === '@me' ? '' : '@me' });
        return true;
      case 'next':
      case 'previous': {
        if (!at) {
          const first = model.columns.findIndex((column) => column.cards.length > 0);
          if (first >= 0) focusAt(first, 0);
          return first >= 0;
        }
        const target = focusTarget(model.columns.map((column) => column.cards.length), at, hotkey.kind);
        if (target) focusAt(target.column, target.row);
        return true;
      }
    }
    if (!card || !at || !current.editable) return false;
    switch (hotkey.kind) {
      case 'complete':
        toggleDone(current, card);
        return true;
      case 'label': {
        const label = (held.data.labels ?? [])[hotkey.index];
        if (!label) return false;
        const labels = card.data[`labels:${held.id}`];
        const on = !(Array.isArray(labels) && labels.includes(label.id));
        current.watch(card.id);
        attempt(current, () => applyCardPatch(work, intentOf(current), { card, patch: toggleCardLabel(held, card, label.id, on) }));
        return true;
      }
      case 'archive': {
        const undo = attempt(current, () => archiveOnBoard(work, intentOf(current), card, true));
        if (!undo) return true;
        say(current, t('archivedOnBoardOne'), undoing(current, undo));
        focusAfter(at.column, at.row);
        return true;
      }
      case 'addBelow': {
        const column = model.columns[at.column]!;
        if (!accepts(model.by, column.key)) return false;
        setComposer(current.manual ? { key: column.key, after: card.id } : { key: column.key });
        return true;
      }
      case 'open': {
        if (!panelFor('task')) return false;
        room.inspect({ kind: 'task', id: card.id, board: held.id, focus: hotkey.part });
        return true;
      }
      case 'join':
        // Joining is for cloud cards; on a tile Space opens nothing and scrolls nothing, while a
        // focused control keeps its own Space.
        return document.activeElement === document.body || !!document.activeElement?.closest('.board-tile');
      case 'watch':
        // Watches belong to cloud cards.
        return false;
    }
    return false;
  };
  const acting = useRef(act);
  acting.current = act;

  // ---- the narrow layout ----

  useLayoutEffect(() => {
    const element = area.current;
    if (!element || typeof ResizeObserver !== 'function') return;
    const check = () => {
      const columns = [...element.querySelectorAll<HTMLElement>(':scope > [data-group]')];
      const first = columns[0]?.getBoundingClientRect().width ?? 0;
      const next = isNarrow({ columns: columns.length, first, content: element.scrollWidth, view: element.clientWidth });
      setNarrow(next);
    };
    const observer = new ResizeObserver(check);
    observer.observe(element);
    check();
    return () => observer.disconnect();
  }, [model.columns.length]);

  // The columns near the view draw their tiles: those in view and one either side. The others
  // keep their place and height and draw none, so a wide board holds about a screen of tiles.
  const [near, setNear] = useState<{ from: number; to: number }>({ from: 0, to: 2 });
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    let frame = 0;
    const check = () => {
      frame = 0;
      const box = element.getBoundingClientRect();
      let first = -1;
      let last = -1;
      element.querySelectorAll<HTMLElement>(':scope > [data-group]').forEach((section, k) => {
        const r = section.getBoundingClientRect();
        if (r.right > box.left && r.left < box.right) {
          if (first < 0) first = k;
          last = k;
        }
      });
      const next = first < 0 ? { from: 0, to: 2 } : { from: Math.max(0, first - 1), to: last + 1 };
      setNear((held) => (held.from === next.from && held.to === next.to ? held : next));
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(check);
    };
    check();
    element.addEventListener('scroll', later, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(later) : null;
    observer?.observe(element);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      element.removeEventListener('scroll', later);
      observer?.disconnect();
    };
  }, [model.columns.length, options.foldedLists.length]);

  // In the narrow status grouping, a status filter scrolls to its column.
  useEffect(() => {
    if (!narrow || model.by !== 'status' || !options.stage) return;
    area.current?.querySelector<HTMLElement>(`:scope > [data-group="${CSS.escape(options.stage)}"]`)?.scrollIntoView({ inline: 'start', block: 'nearest' });
  }, [narrow, model.by, options.stage]);

  const toggle = useCallback((id: string) => {
    const card = latest.current.model.cards.find((held) => held.id === id);
    if (card) toggleDone(latest.current, card);
  }, []);

  const cardMenu = (id: string, at: { x: number; y: number }) => {
    const card = model.cards.find((held) => held.id === id);
    if (!card) return;
    const column = model.columns.find((held) => held.cards.some((entry) => entry.id === id));
    const below = scope.manual && column && accepts(model.by, column.key) ? { key: column.key, after: id } : null;
    setActions({ id, at, below });
  };

  const columnMenuAt = (column: Column, event: React.MouseEvent) => {
    const current = latest.current;
    const name = columnName(current.board, column.key, current.model.by, t);
    current.c.menu({
      label: column.kind === 'list' ? t('listActions', name) : t('columnActions', name),
      at: menuPoint(event),
      items: columnMenu(current, column, { compose: () => setComposer({ key: column.key }), rename: () => setRenaming(column.key), dialog: setDialog }),
    });
  };

  // The sections' and tiles' handlers keep their identity across renders, so a column whose
  // cards and state did not change is not drawn again, nor a tile whose face did not; they call
  // the latest render's code.
  const handlers = useRef({ cardMenu, tileDown, tileClick, fold, headDown, columnMenuAt, loads });
  handlers.current = { cardMenu, tileDown, tileClick, fold, headDown, columnMenuAt, loads };
  const api: ColumnsApi = useMemo(
    () => ({
      heights,
      revealed: () => setReveal(null),
      setComposer,
      setRenaming,
      arrived,
      openDialog: setDialog,
      fold: (key, folded) => handlers.current.fold(key, folded),
      columnMenu: (column, event) => handlers.current.columnMenuAt(column, event),
      cardMenu: (id, at) => handlers.current.cardMenu(id, at),
      toggle,
      tileDown: (id, event) => handlers.current.tileDown(id, event),
      tileClick: (id, event) => handlers.current.tileClick(id, event),
      headDown: (key, event) => handlers.current.headDown(key, event),
      drawn: (key, pages) => handlers.current.loads.drawn(key, pages),
      listRef: (key, element) => {
        if (element) lists.current.set(key, element);
        else lists.current.delete(key);
      },
    }),
    [heights, arrived, toggle],
  );

  const manual = scope.manual;
  const movable = editable && model.columns.filter((other) => other.kind === 'list' || other.kind === 'status').length > 1;
  const writes = writeStamp(w);
  const view: SectionView = useMemo(
    () => ({ w, t, board, by: model.by, editable, manual, movable, compact: options.compactLabels, tiles, writes }),
    [w, t, board, model.by, editable, manual, movable, options.compactLabels, tiles, writes],
  );
  const parts = columnParts(columnOn(board, model.by), (id) => w.data.tasks[id], { lifted, reveal, arriving, picked: scope.selection.picked });

  return (
    <>
      {narrow && (
        <ColumnJumps
          area={area}
          compose={(key) => setComposer({ key })}
          menu={(key, event) => {
            const column = model.columns.find((held) => held.key === key);
            if (!column) return;
            const name = columnName(board, key, model.by, t);
            c.menu({
              label: column.kind === 'list' ? t('listActions', name) : t('columnActions', name),
              at: menuPoint(event),
              items: columnMenu(scope, column, { compose: () => setComposer({ key }), rename: () => setRenaming(key), dialog: setDialog }),
            });
          }}
        />
      )}
      <div
        ref={area}
        className={byLists ? 'board-lists' : 'board-columns'}
        style={byLists ? undefined : ({ '--status-columns': model.columns.length } as React.CSSProperties)}
        data-columns
        onKeyDown={(event) => {
          const head = (event.target as Element).closest<HTMLElement>('.column-heading');
          if (head) headKey(head.dataset.heading!, event);
          else tileKey(event);
        }}
        onPointerOver={(event) => {
          if (event.pointerType === 'mouse') hovered.current = (event.target as Element).closest<HTMLElement>('.board-tile')?.dataset.card ?? null;
        }}
        onPointerLeave={() => (hovered.current = null)}
      >
        {model.columns.map((column, k) => (
          <ColumnSection
            key={column.key}
            column={column}
            api={api}
            view={view}
            near={k >= near.from && k <= near.to}
            folded={model.by === 'lists' && column.kind === 'list' && options.foldedLists.includes(column.key)}
            composer={composer?.key === column.key ? composer : null}
            renaming={renaming === column.key}
            {...parts(column.key)}
            pages={pagesStamp(w, loads.pages(column.key))}
          />
        ))}
        {byLists && editable && (board.data.lists ?? []).length < LISTS && <AddList />}
      </div>
      <div className="sr-only" role="status" aria-live="polite">
        {live}
      </div>
      {dialog && <ColumnDialog state={dialog} close={() => setDialog(null)} />}
      {actions && (
        <Suspense fallback={null}>
          <TileActions card={actions.id} board={board.id} at={actions.at} addBelow={actions.below ? () => setComposer(actions.below) : undefined} close={() => setActions(null)} />
        </Suspense>
      )}
    </>
  );
}

/** Completes or reopens a card; a linked card's page stays loaded until its checkbox is saved with it. */
function toggleDone(scope: BoardScope, card: CardRecord): void {
  const { w } = scope;
  const page = card.page;
  const release = page !== null ? w.documents.hold(page) : () => {};
  const write = () => {
    scope.watch(card.id);
    applyCardPatch(w, intentOf(scope), { card, patch: { status: card.data.status === 'done' ? 'todo' : 'done' } });
    return w.flush();
  };
  const run = page !== null && !w.docs.has(page) ? w.load(page).then(write) : write();
  run.catch((caught: unknown) => say(scope, failure(scope, caught))).finally(release);
}

/** The narrow layout's row of column buttons: arrows, Home and End move between them; cards drop on them. */
function ColumnJumps({ area, compose, menu }: { area: React.RefObject<HTMLDivElement | null>; compose: (key: string) => void; menu: (key: string, event: React.MouseEvent) => void }) {
  const scope = useBoard();
  const { t, board, model, editable } = scope;
  const [current, setCurrent] = useState<string | null>(model.columns[0]?.key ?? null);
  // The current column is the one the columns area is scrolled to.
  useEffect(() => {
    const element = area.current;
    if (!element) return;
    const update = () => {
      const left = element.getBoundingClientRect().left;
      let best: string | null = null;
      let distance = Infinity;
      for (const section of element.querySelectorAll<HTMLElement>(':scope > [data-group]')) {
        const d = Math.abs(section.getBoundingClientRect().left - left);
        if (d < distance) {
          distance = d;
          best = section.dataset.group!;
        }
      }
      setCurrent(best);
    };
    update();
    element.addEventListener('scroll', update, { passive: true });
    return () => element.removeEventListener('scroll', update);
  }, [area, model.columns.length]);
  const go = (key: string) => area.current?.querySelector<HTMLElement>(`:scope > [data-group="${CSS.escape(key)}"]`)?.scrollIntoView({ inline: 'start', block: 'nearest' });
  const keys = (event: React.KeyboardEvent<HTMLElement>) => {
    const buttons = [...event.currentTarget.querySelectorAll<HTMLElement>('[data-jump]')];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    const next = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? at + 1 : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? at - 1 : event.key === 'Home' ? 0 : event.key === 'End' ? buttons.length - 1 : null;
    if (next === null || at < 0) return;
    event.preventDefault();
    const button = buttons[Math.max(0, Math.min(buttons.length - 1, next))]!;
    button.focus();
    go(button.dataset.jump!);
  };
  const shown = model.columns.find((column) => column.key === current);
  return (
    <div className="column-jumps-row">
      <div className="column-jumps" role="group" aria-label={t('jumpToColumn')} onKeyDown={keys}>
        {model.columns.map((column) => (
          <button key={column.key} type="button" className={`btn btn-secondary size-sm${column.key === current ? ' active' : ''}`} aria-current={column.key === current || undefined} data-jump={column.key} onClick={() => go(column.key)}>
            <span>{columnName(board, column.key, model.by, t)}</span>
            <span className="column-count">{column.cards.length}</span>
          </button>
        ))}
      </div>
      {shown && editable && accepts(model.by, shown.key) && (
        <button type="button" className="icon-button size-sm" aria-label={t('addCard')} onClick={() => compose(shown.key)}>
          <Plus aria-hidden />
        </button>
      )}
      {shown && (
        <button type="button" className="icon-button size-sm" aria-label={shown.kind === 'list' ? t('listActions', columnName(board, shown.key, model.by, t)) : t('columnActions', columnName(board, shown.key, model.by, t))} aria-haspopup="menu" onClick={(event) => menu(shown.key, event)}>
          <Ellipsis aria-hidden />
        </button>
      )}
    </div>
  );
}

interface SectionProps {
  column: Column;
  api: ColumnsApi;
  view: SectionView;
  /** The column is in view or next to it; a column further away draws no tiles. */
  near: boolean;
  folded: boolean;
  composer: ComposerAt | null;
  renaming: boolean;
  /** Of the view's state, only what concerns this column's cards: another column's change leaves it as it was. */
  lifted: string | null;
  reveal: string | null;
  arriving: ReadonlySet<string>;
  picked: ReadonlyMap<string, CardSnapshot>;
  /** The state of the linked pages the column draws: their text is not in the cards' records. */
  pages: string;
}

// A drop changes two columns: the others are not drawn again.
const ColumnSection = memo(function ColumnSection({ column, api, view, near, folded, composer, renaming, lifted, reveal, arriving, picked }: SectionProps) {
  const { w, t, board, by, editable } = view;
  const name = columnName(board, column.key, by, t);
  const list = column.kind === 'list' ? (board.data.lists ?? []).find((entry) => entry.id === column.key) : undefined;
  const movable = view.movable && (column.kind === 'list' || column.kind === 'status');
  const renamable = editable && (column.kind === 'list' || column.kind === 'status');
  const canAdd = editable && accepts(by, column.key);
  const showCompletion = board.data.showCompletion !== false;
  const menu = (event: React.MouseEvent) => api.columnMenu(column, event);

  if (folded) {
    return (
      <section className="board-column column-list folded" data-group={column.key} data-list={column.key} data-tint={list?.color ?? undefined} aria-label={name}>
        <button type="button" className="column-unfold" aria-label={t('expandList')} title={t('expandList')} onClick={() => api.fold(column.key, false)}>
          <ChevronRight aria-hidden />
          <span className="column-name">{name}</span>
          <span className="column-count">{column.cards.length}</span>
        </button>
      </section>
    );
  }

  const follow = (id: string | undefined) => api.setComposer(id === undefined ? { key: column.key } : { key: column.key, after: id });
  const inColumn = composer?.after !== undefined && column.cards.some((card) => card.id === composer.after);
  const tile = (card: CardRecord) => {
    const writable = editable && w.canWriteCard(card);
    return (
      <TileWithComposer key={card.id} below={inColumn && composer?.after === card.id} composer={<CardComposer column={column.key} after={card.id} close={() => api.setComposer(null)} follow={follow} arrived={api.arrived} />}>
        <CardTile
          id={card.id}
          face={tileFace(view.tiles, card)}
          t={t}
          compact={view.compact}
          showCompletion={showCompletion}
          picked={picked.has(card.id)}
          dragging={lifted === card.id}
          arriving={arriving.has(card.id)}
          writable={writable}
          grip={writable}
          onToggle={api.toggle}
          onMenu={editable || card.page !== null ? api.cardMenu : undefined}
          onPointerDown={api.tileDown}
          onClick={api.tileClick}
        />
      </TileWithComposer>
    );
  };

  return (
    <section
      className={`board-column column-list${column.key === UNLISTED ? ' unlisted' : ''}`}
      data-group={column.key}
      data-list={list ? list.id : undefined}
      data-manual={view.manual || undefined}
      data-tint={list?.color ?? undefined}
      aria-label={name}
    >
      <header className={`column-heading${movable ? ' movable' : ''}`} data-heading={column.key} onPointerDown={movable ? (event) => api.headDown(column.key, event) : undefined}>
        {movable && <GripVertical className="column-grip" aria-hidden />}
        {renaming ? (
          <RenameField column={column} name={name} close={() => api.setRenaming(null)} />
        ) : renamable ? (
          <button type="button" className="column-name" title={movable ? t('dragColumn') : undefined} onClick={() => api.setRenaming(column.key)}>
            {name}
          </button>
        ) : (
          <h2 className="column-name">{name}</h2>
        )}
        <span className="column-count">{column.cards.length}</span>
        {by === 'lists' && column.kind === 'list' && (
          <button type="button" className="icon-button size-sm column-fold" aria-label={t('collapseList')} title={t('collapseList')} onClick={() => api.fold(column.key, true)}>
            <ChevronsLeftRight aria-hidden />
          </button>
        )}
        <button type="button" className="icon-button size-sm column-menu" aria-label={column.kind === 'list' ? t('listActions', name) : t('columnActions', name)} aria-haspopup="menu" onClick={menu}>
          <Ellipsis aria-hidden />
        </button>
      </header>
      <ColumnCards cards={column.cards} near={near} heights={api.heights} reveal={reveal} revealed={api.revealed} tile={tile} listRef={(element) => api.listRef(column.key, element)} drawn={(pages) => api.drawn(column.key, pages)}>
        {composer && !inColumn && <CardComposer column={column.key} after={composer.after} close={() => api.setComposer(null)} follow={follow} arrived={api.arrived} />}
      </ColumnCards>
      {canAdd && !composer && (
        <button type="button" className="btn btn-quiet size-sm column-add" onClick={() => api.setComposer({ key: column.key })}>
          <Plus aria-hidden />
          <span>{t('addCard')}</span>
        </button>
      )}
    </section>
  );
});

function TileWithComposer({ children, below, composer }: { children: React.ReactNode; below: boolean; composer: React.ReactNode }) {
  return (
    <>
      {children}
      {below && composer}
    </>
  );
}

function RenameField({ column, name, close }: { column: Column; name: string; close: () => void }) {
  const scope = useBoard();
  const { w, t, board, model } = scope;
  const [value, setValue] = useState(name);
  const done = useRef(false);
  const save = () => {
    if (done.current) return;
    done.current = true;
    const intent = { ...intentOf(scope, model.by), column: column.key, index: columnIndex(scope, column.key) };
    try {
      const undo = editColumn(w, intent, { name: value });
      if (undo) say(scope, t('saved', columnName(w.data.boards[board.id]!, column.key, model.by, t)), undoing(scope, undo));
    } catch (caught) {
      say(scope, errorCode(caught) === 'stale_edit' ? t('staleColumn') : failure(scope, caught));
    }
    close();
  };
  return (
    <input
      className="column-rename"
      autoFocus
      value={value}
      maxLength={100}
      aria-label={column.kind === 'list' ? t('listName') : t('columnName')}
      onChange={(event) => setValue(event.target.value)}
      onFocus={(event) => event.target.select()}
      onBlur={save}
      onKeyDown={(event) => {
        if (event.nativeEvent.isComposing) return;
        if (event.key === 'Enter') {
          event.preventDefault();
          save();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          done.current = true;
          close();
        }
      }}
    />
  );
}

function AddList() {
  const scope = useBoard();
  const { w, t } = scope;
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const field = useMemo(() => ({ current: null as HTMLInputElement | null }), []);
  if (!open) {
    return (
      <button type="button" className="btn btn-quiet board-add-list" onClick={() => setOpen(true)}>
        <Plus aria-hidden />
        <span>{t('addAnotherList')}</span>
      </button>
    );
  }
  const add = () => {
    try {
      addColumn(w, intentOf(scope, 'lists'), { name });
      setName('');
      setError(null);
      field.current?.focus();
    } catch (caught) {
      setError(failure(scope, caught));
    }
  };
  return (
    <form
      className="board-column board-add-list-form"
      onSubmit={(event) => {
        event.preventDefault();
        add();
      }}
    >
      <input
        ref={(element) => void (field.current = element)}
        autoFocus
        value={name}
        maxLength={100}
        aria-label={t('listName')}
        placeholder={t('listName')}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            setOpen(false);
          }
        }}
      />
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="composer-actions">
        <button type="submit" className="btn btn-primary size-sm" disabled={name.trim() === ''}>
          {t('addList')}
        </button>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setOpen(false)}>
          {t('cancel')}
        </button>
      </div>
    </form>
  );
}
