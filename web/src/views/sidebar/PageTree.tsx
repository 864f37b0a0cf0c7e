// One scope's page tree: a single tab stop, arrow keys through the visible rows, and only a
// window of rows built when the tree is long.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ChevronRight, File, FileText, Folder, FolderOpen, LayoutDashboard, MoreHorizontal, Plus, Star } from 'lucide-react';
import { useRoom, type RoomContextValue } from '../room/context';
import { useMedia } from '../room/useWork';
import { itemMenu } from '../tabs/itemMenu';
import { moveByStep, type OrderHandlers } from '../../shell/order';
import { Name, shownName } from '../../shell/ui/name';
import type { MenuEntry } from '../room/Menu';
import { treeGroup } from './ordering';
import type { TreeRow, TreeScope } from './tree';
import { isVirtual, jumpTo, keyTarget, ROW_GUESS, windowAt, type Span } from '../../shell/ui/virtual';

export interface PageTreeProps {
  scope: TreeScope;
  rows: readonly TreeRow[];
  /** The sidebar's ordering: rows carry their folder's group, Alt+Up/Down and drags go there. */
  order: OrderHandlers;
}

export function toggleFolder(c: RoomContextValue, folder: string, open?: boolean): void {
  const w = c.w;
  const held = new Set(w.nav.expanded);
  const next = open ?? !held.has(folder);
  if (next === held.has(folder)) return;
  if (next) held.add(folder);
  else held.delete(folder);
  w.model.nav('user', (nav) => (nav.expanded = [...held]), 'shown');
}

export function PageTree({ scope, rows, order }: PageTreeProps) {
  const c = useRoom();
  const { w, t } = c;
  const ref = useRef<HTMLDivElement>(null);
  const [rowHeight, setRowHeight] = useState(ROW_GUESS);
  const [span, setSpan] = useState<Span>(() => windowAt(rows.length, 0, 800, ROW_GUESS));
  const [current, setCurrent] = useState(0);
  const pendingFocus = useRef<number | null>(null);
  const slots = useRef(0);
  const drawn = useRef<Drawn[]>([]);
  const focusedRow = useRef<string | null>(null);
  const focusedElement = useRef<HTMLElement | null>(null);
  // Rebuilt only when the list is replaced (every change of it makes a new one), not per frame.
  const expanded = useMemo(() => new Set(w.nav.expanded), [w.nav.expanded]);
  const activeKey = w.active?.kind === 'page' || w.active?.kind === 'file' ? `${w.active.kind === 'page' ? 'page' : 'file'}:${w.active.id}` : null;
  const virtual = isVirtual(rows.length);
  const lazyActions = useMedia('(hover: hover) and (pointer: fine) and (min-width: 761px)');

  const scroller = () => ref.current?.closest<HTMLElement>('.navigation-scroll') ?? null;
  const offset = () => {
    const box = ref.current?.getBoundingClientRect();
    const outer = scroller()?.getBoundingClientRect();
    return box && outer ? box.top - outer.top + (scroller()?.scrollTop ?? 0) : 0;
  };

  // The built window follows the scroll position.
  const follow = useCallback(() => {
    const outer = scroller();
    if (!outer) return;
    setSpan((held) => {
      const next = windowAt(rows.length, Math.max(0, outer.scrollTop - offset()), outer.clientHeight, rowHeight);
      return held.start === next.start && held.end === next.end ? held : next;
    });
  }, [rows.length, rowHeight]);
  useEffect(() => {
    const outer = scroller();
    if (!outer) return;
    follow();
    let frame = 0;
    const onScroll = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(follow);
    };
    outer.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    return () => {
      cancelAnimationFrame(frame);
      outer.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
    };
  }, [follow]);

  // Marks for the window's benchmark: the first frame that shows tree rows.
  const painted = useRef(false);
  useEffect(() => {
    if (painted.current || rows.length === 0) return;
    painted.current = true;
    requestAnimationFrame(() => performance.mark('quillfen:tree-painted'));
  }, [rows.length]);

  // The first built row tells the real row height; measured once, not on every render.
  const measured = useRef(false);
  useLayoutEffect(() => {
    if (measured.current) return;
    const first = ref.current?.querySelector<HTMLElement>('.tree-item');
    if (!first || first.offsetHeight === 0) return;
    measured.current = true;
    if (first.offsetHeight !== rowHeight) setRowHeight(first.offsetHeight);
  });

  // The focus stays with its row when the element drawing it changes (rows drawn by place, or
  // the tree growing past the length it builds in full); a row scrolled out of the built ones
  // lets it go, so it never moves to a row the user did not go to.
  useLayoutEffect(() => {
    const key = focusedRow.current;
    const element = focusedElement.current;
    const tree = ref.current;
    if (key === null || !element || !tree) return;
    if (element.isConnected && element.closest<HTMLElement>('.tree-item')?.dataset.key === key) return;
    const focused = document.activeElement;
    const item = [...tree.querySelectorAll<HTMLElement>('.tree-item')].find((candidate) => candidate.dataset.key === key);
    const holder = item?.querySelector<HTMLElement>('.tree-row');
    if (holder && (focused === element || focused === null || focused === document.body)) {
      holder.focus({ preventScroll: true });
      return;
    }
    focusedRow.current = null;
    focusedElement.current = null;
    if (focused === element) element.blur();
  });

  // Focus follows a keyboard jump once its row exists.
  useEffect(() => {
    if (pendingFocus.current === null) return;
    const row = ref.current?.querySelector<HTMLElement>(`[data-index="${pendingFocus.current}"] .tree-row`);
    if (row) {
      row.focus({ preventScroll: !virtual });
      if (!virtual) row.scrollIntoView({ block: 'nearest' });
      pendingFocus.current = null;
    }
  });

  // The active page's row comes into view unless it shows or the user is in the tree: once per
  // change of the active page. Rows rebuilt meanwhile (heading names found by the indexer, an
  // outside change) must not pull a tree the user scrolled away back to it.
  const revealed = useRef<string | null>(null);
  useEffect(() => {
    if (!activeKey) return;
    const index = rows.findIndex((row) => row.key === activeKey);
    if (index < 0) return;
    setCurrent(index);
    if (revealed.current === activeKey) return;
    revealed.current = activeKey;
    if (ref.current?.contains(document.activeElement)) return;
    const outer = scroller();
    if (!outer) return;
    const top = offset() + index * rowHeight;
    if (top >= outer.scrollTop && top + rowHeight <= outer.scrollTop + outer.clientHeight) return;
    const jump = jumpTo(rows.length, index, span, outer.clientHeight, rowHeight);
    outer.scrollTop = offset() + jump.scrollTop;
    setSpan(jump.span);
    // The tree's rows are what the effect watches; a render of the same rows changes nothing.
  }, [activeKey, rows]);

  const moveFocus = (index: number) => {
    setCurrent(index);
    pendingFocus.current = index;
    const outer = scroller();
    if (outer && virtual) {
      const top = offset() + index * rowHeight;
      const visible = top >= outer.scrollTop && top + rowHeight <= outer.scrollTop + outer.clientHeight;
      if (!visible || index < span.start || index >= span.end) {
        const jump = jumpTo(rows.length, index, span, outer.clientHeight, rowHeight);
        outer.scrollTop = offset() + jump.scrollTop;
        setSpan(jump.span);
      }
    }
    // Rows already built take focus at once.
    const row = ref.current?.querySelector<HTMLElement>(`[data-index="${index}"] .tree-row`);
    if (row) {
      row.focus();
      if (!virtual) row.scrollIntoView({ block: 'nearest' });
      pendingFocus.current = null;
    }
  };

  const onKey = (event: React.KeyboardEvent, row: TreeRow, index: number) => {
    if (event.nativeEvent.isComposing || event.ctrlKey || event.metaKey) return;
    const outer = scroller();
    // Alt+Up/Down reach the sidebar's ordering, which moves the row within its folder.
    if (event.altKey) return;
    const opened = row.opens !== null && expanded.has(row.opens);
    switch (event.key) {
      case 'ArrowRight':
        event.preventDefault();
        if (row.opens !== null && row.children.length && !opened) toggleFolder(c, row.opens, true);
        else if (row.kind === 'page' && row.children.length && opened) moveFocus(index + 1);
        else if (rows[index + 1] && rows[index + 1]!.level > row.level) moveFocus(index + 1);
        return;
      case 'ArrowLeft': {
        event.preventDefault();
        if (event.shiftKey) {
          if (row.parentPage) moveFocus(rows.findIndex((r) => r.key === `page:${row.parentPage}`));
          return;
        }
        if (row.opens !== null && opened) {
          toggleFolder(c, row.opens, false);
          return;
        }
        const parent = row.parent ? rows.findIndex((r) => r.key === row.parent) : -1;
        if (parent >= 0) moveFocus(parent);
        return;
      }
      case 'F2':
        if (row.kind === 'page' && w.canWritePage(row.id)) {
          event.preventDefault();
          c.show({ type: 'rename', page: row.id });
        }
        return;
      case '+':
        if (row.kind === 'page' && row.opens !== null && w.canWritePage(row.id) && w.createUntitled) {
          event.preventDefault();
          const create = w.createUntitled;
          w.action(() => create.call(w, t('emptyTitle'), { page: row.id }));
        }
        return;
    }
    const target = keyTarget(event.key, index, rows.length, outer?.clientHeight ?? 600, rowHeight);
    if (target !== null) {
      event.preventDefault();
      moveFocus(target);
    }
  };

  const live = useRef({ c, onKey, order });
  live.current = { c, onKey, order };
  const act = useMemo<TreeActions>(
    () => ({
      activate: (row) => {
        const { c } = live.current;
        if (row.kind === 'folder') toggleFolder(c, row.path);
        else c.w.action(() => c.open({ kind: row.kind === 'page' ? 'page' : 'file', id: row.id }));
      },
      menu: (row, at) => {
        const { c } = live.current;
        const tab = { kind: row.kind === 'page' ? 'page' : 'file', id: row.id };
        const group = treeGroup(row.scope, row.parent);
        const siblings = live.current.order.keys(group);
        const place = siblings?.indexOf(row.key) ?? -1;
        const moves: MenuEntry[] = siblings
          ? [
              { label: c.t('moveUp'), disabled: place <= 0, onSelect: () => moveByStep(live.current.order, group, row.key, -1) },
              { label: c.t('moveDown'), disabled: place === siblings.length - 1, onSelect: () => moveByStep(live.current.order, group, row.key, 1) },
              'separator',
            ]
          : [];
        c.menu({ label: c.t('moreNamed', shownName(row.title)), at, items: [...moves, ...(row.kind === 'folder' ? folderMenu(c, row) : itemMenu(c, tab))] });
      },
      toggle: (folder) => toggleFolder(live.current.c, folder),
      create: (folder) => {
        const { w, t } = live.current.c;
        if (w.createUntitled) w.action(() => w.createUntitled.call(w, t('emptyTitle'), { folder }));
      },
      favorite: (row) => {
        const { w } = live.current.c;
        if (w.favorite) w.action(() => w.favorite({ kind: row.kind === 'page' ? 'page' : 'file', id: row.id }));
      },
      key: (event, row, index) => live.current.onKey(event, row, index),
      focused: (index, key, element) => {
        focusedRow.current = key;
        focusedElement.current = element;
        setCurrent(index);
      },
      blurred: (from, to) => {
        const forget = () => {
          if (focusedElement.current !== from) return;
          focusedRow.current = null;
          focusedElement.current = null;
        };
        if (to instanceof Node) {
          if (!ref.current?.contains(to)) forget();
          return;
        }
        // Focus given up to nothing: the user's, unless the element left or now draws another
        // row (the layout effect above then moves the focus to the row's element).
        const key = focusedRow.current;
        queueMicrotask(() => {
          if (from.isConnected && from.closest<HTMLElement>('.tree-item')?.dataset.key === key && document.activeElement !== from) forget();
        });
      },
    }),
    [],
  );
  const favorites = new Set(w.nav.favorites.map((tab) => `${tab.kind}:${tab.id}`));
  const start = virtual ? span.start : 0;
  const end = virtual ? Math.min(span.end, rows.length) : rows.length;
  const tabStop = Math.min(current, rows.length - 1);
  // A long tree's built rows are kept by place, not by row: the element of a row scrolled out
  // at one end draws the row coming in at the other. Scrolling then makes no new elements; the
  // engine frees removed ones (icons above all) only at its next full collection, and a tree
  // scrolled end to end removed them by the ten thousand.
  if (virtual) slots.current = Math.max(slots.current, end - start);
  // A scrolled frame changes only the rows that enter and leave the window: a place whose row
  // and inputs stayed hands back the element it had, so React passes over it without building
  // or comparing props. Rebuilding all of them made ~65 elements of garbage a frame, and the
  // engine let it pile up between its collections.
  const held = drawn.current;
  const canFavor = !!w.favorite;
  const built: React.ReactNode[] = [];
  for (let index = start; index < end; index++) {
    const row = rows[index]!;
    const place = virtual ? index % slots.current : index;
    const key = virtual ? place : row.key;
    const active = row.key === activeKey;
    const open = row.opens !== null && expanded.has(row.opens);
    const tabbable = index === tabStop;
    const favorite = row.kind === 'folder' || !canFavor ? null : favorites.has(row.key);
    const canCreate = row.kind === 'folder' && !!w.canEdit(row.scope === 'shared');
    let entry = held[place];
    if (
      !entry ||
      entry.key !== key ||
      entry.row !== row ||
      entry.index !== index ||
      entry.active !== active ||
      entry.open !== open ||
      entry.tabbable !== tabbable ||
      entry.favorite !== favorite ||
      entry.canCreate !== canCreate ||
      entry.lazyActions !== lazyActions ||
      entry.t !== t
    ) {
      const element = (
        <TreeItem
          key={key}
          row={row}
          index={index}
          active={active}
          expanded={open}
          tabbable={tabbable}
          favorite={favorite}
          canCreate={canCreate}
          lazyActions={lazyActions}
          act={act}
          t={t}
        />
      );
      entry = held[place] = { key, row, index, active, open, tabbable, favorite, canCreate, lazyActions, t, element };
    }
    built.push(entry.element);
  }
  if (!virtual && held.length > end) held.length = end;
  return (
    <div ref={ref} className="tree" role="tree" aria-label={t(scope)}>
      {virtual && start > 0 && <div className="tree-spacer" style={{ height: start * rowHeight }} aria-hidden />}
      {built}
      {virtual && end < rows.length && <div className="tree-spacer" style={{ height: (rows.length - end) * rowHeight }} aria-hidden />}
    </div>
  );
}

/** What a place of the window last drew, and the element it drew it with. */
interface Drawn {
  key: string | number;
  row: TreeRow;
  index: number;
  active: boolean;
  open: boolean;
  tabbable: boolean;
  favorite: boolean | null;
  canCreate: boolean;
  lazyActions: boolean;
  t: RoomContextValue['t'];
  element: React.ReactElement;
}

interface TreeActions {
  activate(row: TreeRow): void;
  menu(row: TreeRow, at: { x: number; y: number }): void;
  toggle(folder: string): void;
  create(folder: string): void;
  favorite(row: TreeRow): void;
  key(event: React.KeyboardEvent, row: TreeRow, index: number): void;
  focused(index: number, key: string, element: HTMLElement): void;
  blurred(from: HTMLElement, to: EventTarget | null): void;
}

interface TreeItemProps {
  row: TreeRow;
  index: number;
  active: boolean;
  expanded: boolean;
  tabbable: boolean;
  favorite: boolean | null;
  canCreate: boolean;
  /** The row's buttons show only on hover or focus (a fine pointer on a wide window). */
  lazyActions: boolean;
  act: TreeActions;
  t: RoomContextValue['t'];
}

// The icons are made once: a row drawn again hands React the very element, so the icon's own
// render (its attributes merged anew on every call) is skipped.
const ICONS = {
  folder: <Folder aria-hidden />,
  folderOpen: <FolderOpen aria-hidden />,
  canvas: <LayoutDashboard aria-hidden />,
  file: <File aria-hidden />,
  page: <FileText aria-hidden />,
  chevron: <ChevronRight aria-hidden />,
  plus: <Plus aria-hidden />,
  star: <Star aria-hidden />,
  more: <MoreHorizontal aria-hidden />,
};

// Rows are kept by key and drawn again only when what they show changes: they take plain
// values and one stable set of actions, not the window's context.
const TreeItem = memo(function TreeItem({ row, index, active, expanded, tabbable, favorite, canCreate, lazyActions, act, t }: TreeItemProps) {
  // Where the row's buttons show only under the pointer or focus, they are built only then:
  // rows come and go on every scrolled frame, and their buttons are most of what they cost.
  // The element may draw another row after a scroll: the state is the row's, by its key.
  const [hotKey, setHotKey] = useState<string | null>(null);
  const hot = hotKey === row.key;
  const setHot = (on: boolean) => setHotKey(on ? row.key : null);
  const actions = !lazyActions || hot || active;
  const hasChildren = row.opens !== null && row.children.length > 0;
  const branch = row.kind === 'page' && row.opens !== null;
  const icon = row.kind === 'folder' ? (expanded ? ICONS.folderOpen : ICONS.folder) : row.kind === 'file' ? (/\.canvas$/i.test(row.path) ? ICONS.canvas : ICONS.file) : ICONS.page;
  return (
    <div
      className={`tree-item${active ? ' active' : ''}`}
      data-index={index}
      data-key={row.key}
      data-order-group={treeGroup(row.scope, row.parent)}
      data-order-key={row.key}
      // The depth is an attribute, not an inline custom property: the engine kept ~14 KB for each
      // row element given such a property that went back into the document (the built rows move
      // on every scrolled frame), a few hundred MiB per pass over a long tree, never given back.
      data-depth={row.depth}
      onPointerEnter={lazyActions ? (event) => pointerMoved(event) && setHot(true) : undefined}
      onPointerMove={lazyActions && !hot ? (event) => pointerMoved(event) && setHot(true) : undefined}
      onPointerLeave={lazyActions ? (event) => setHot(event.currentTarget.contains(document.activeElement)) : undefined}
      onFocus={lazyActions ? () => setHot(true) : undefined}
      onBlur={lazyActions ? (event) => setHot(event.currentTarget.contains(event.relatedTarget as Node | null) || event.currentTarget.matches(':hover')) : undefined}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        act.menu(row, { x: event.clientX, y: event.clientY });
      }}
    >
      <button
        type="button"
        role="treeitem"
        data-order-handle
        className={`tree-row${active ? ' active' : ''}${row.missing ? ' missing' : ''}`}
        aria-level={row.level}
        aria-setsize={row.setsize}
        aria-posinset={row.posinset}
        aria-expanded={hasChildren || row.kind === 'folder' ? expanded : undefined}
        aria-current={active ? 'page' : undefined}
        tabIndex={tabbable ? 0 : -1}
        title={shownName(row.path)}
        onClick={() => act.activate(row)}
        onFocus={(event) => act.focused(index, row.key, event.currentTarget)}
        onBlur={(event) => act.blurred(event.currentTarget, event.relatedTarget)}
        onKeyDown={(event) => act.key(event, row, index)}
      >
        {icon}
        <Name className="tree-title" text={row.title} />
      </button>
      {actions && (
        <span className="tree-actions">
          {branch && hasChildren && (
            <button
              type="button"
              className="icon-button size-sm branch-toggle"
              tabIndex={-1}
              aria-expanded={expanded}
              aria-label={expanded ? t('collapseSubpages') : t('expandSubpages')}
              onClick={() => act.toggle(row.opens!)}
            >
              {ICONS.chevron}
            </button>
          )}
          {canCreate ? (
            <button type="button" className="icon-button size-sm" tabIndex={-1} aria-label={t('createInFolder', shownName(row.path))} onClick={() => act.create(row.path)}>
              {ICONS.plus}
            </button>
          ) : favorite !== null ? (
            <button
              type="button"
              className="icon-button size-sm favorite-star"
              tabIndex={-1}
              aria-pressed={favorite}
              aria-label={`${favorite ? t('removeFavorite') : t('addFavorite')} · ${shownName(row.title)}`}
              onClick={() => act.favorite(row)}
            >
              {ICONS.star}
            </button>
          ) : null}
          <button type="button" className="icon-button size-sm" tabIndex={-1} aria-label={t('moreNamed', shownName(row.title))} onClick={(event) => act.menu(row, menuAt(event))}>
            {ICONS.more}
          </button>
        </span>
      )}
    </div>
  );
});

// Rows scrolled under a resting pointer get pointer events too, at the same screen point: only a
// pointer that moved builds a row's buttons, so scrolling does not build them row after row.
let lastPointer = { x: Number.NaN, y: Number.NaN };
function pointerMoved(event: React.PointerEvent): boolean {
  const moved = event.screenX !== lastPointer.x || event.screenY !== lastPointer.y;
  lastPointer = { x: event.screenX, y: event.screenY };
  return moved;
}

function menuAt(event: React.MouseEvent): { x: number; y: number } {
  const box = event.currentTarget.getBoundingClientRect();
  return { x: box.left, y: box.bottom + 4 };
}

function folderMenu(c: RoomContextValue, row: TreeRow) {
  const { w, t } = c;
  const writable = w.canEdit(row.scope === 'shared');
  return [
    writable && { label: t('newPage'), onSelect: () => w.action(() => w.createUntitled.call(w, t('emptyTitle'), { folder: row.path })) },
    writable && { label: t('pageWithName'), onSelect: () => c.show({ type: 'newPage', path: row.path, name: '' }) },
    writable && { label: t('newFolder'), onSelect: () => c.show({ type: 'newFolder', path: row.path, name: '' }) },
    w.folder && { label: t('showInFolder'), onSelect: () => w.action(() => w.folder!.show(row.path, false)) },
  ];
}
