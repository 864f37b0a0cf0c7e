// The project window's navigation column.

import { useEffect, useMemo, useRef, useState } from 'react';
import {
  CalendarDays, ChevronDown, Clock, FilePlus2, FileText, Folder, GripVertical, MoreHorizontal, Inbox, Library, LayoutTemplate, Network, PanelLeft, Search, Settings, Star, Trash2, LayoutGrid, Bot, X,
} from 'lucide-react';
import { dragReorder, moveByStep, orderKeyDown, type OrderHandlers } from '../../shell/order';
import { useRoom, type RoomContextValue } from '../room/context';
import { hasPopup, hasView } from '../room/registry';
import { sameTab, tabTitle, type Tab } from '../room/work';
import type { MenuEntry } from '../room/Menu';
import { itemMenu } from '../tabs/itemMenu';
import { normaliseLayout, pinKey, resetLayout, SECTION_NAME_MAX, type Pin, type SidebarLayout } from './layout';
import { createSection, deleteSection, orderPins, pinShown, removePin, renameSection } from './sections';
import { Confirm, Prompt } from '../../shell/ui/dialog';
import { mergeShown, movedPosition, orderTabs, tabKey, undoFavoriteMove, type FavoriteMove } from './ordering';
import { PageTree } from './PageTree';
import { BoardList, shownBoards } from './BoardList';
import { applySavedView, orderBoards, savedViews } from './boards';
import { treeInputs, treeSource, defaultScope } from './source';
import { orderKey, TreeModel, type TreeForest, type TreeRow, type TreeScope } from './tree';
import { clampWidth, maxWidth, MIN_WIDTH, widthForKey } from './width';
import { Name, shownName } from '../../shell/ui/name';
import { fail, QuillfenError } from '../../shell/host/errors';
import { inboxCount } from '../day/inbox';
import type { Work } from '../../workspace/work/work';
import { PluginEntries, PluginsRow } from '../plugins/SidebarEntries';

const RECENT_SHOWN = 5;

function useLayout(c: RoomContextValue): [SidebarLayout, (patch: Partial<SidebarLayout>) => void] {
  const { w } = c;
  const stored = w.nav.sidebarLayout;
  const layout = useMemo(() => {
    let legacy: string | null = null;
    try {
      legacy = stored === undefined ? localStorage.getItem('qf:tree-sort') : null;
    } catch {
      legacy = null;
    }
    return normaliseLayout(stored, legacy);
  }, [stored]);
  const update = (patch: Partial<SidebarLayout>) => {
    if (w.isClosed || w.state === 'revoked') return;
    w.model.nav('user', (nav) => (nav.sidebarLayout = { ...layout, ...patch }), 'now');
  };
  return [layout, update];
}

export function ProjectSidebar() {
  const c = useRoom();
  const { w, t } = c;
  const [layout, update] = useLayout(c);
  const model = useRef(new TreeModel()).current;
  const forest = model.build(treeInputs(w, layout), () => treeSource(w, layout, c.locale));
  const collapsed = new Set(layout.folded);
  const writable = w.canEdit();
  const cloud = !!w.connection;
  const mac = c.s.env?.platform === 'macos';

  const shortcutShown = (key: string) => {
    if (layout.hidden.includes(key)) return false;
    if (key === 'inbox') return cloud && hasView('inbox');
    if (['trash', 'newPage', 'newBoard', 'pageTemplates'].includes(key) && !writable) return false;
    if (key === 'day') return hasView('day');
    if (key === 'catalog') return hasView('catalog');
    if (key === 'graph') return hasView('graph');
    if (key === 'trash') return hasPopup('trash');
    if (key === 'projects') return true;
    if (key === 'newPage') return !!w.createUntitled;
    if (key === 'newBoard') return hasPopup('newBoard');
    if (key === 'pageTemplates') return hasPopup('pageTemplates');
    return true;
  };
  const runShortcut = (key: string) => {
    const tabs: Record<string, Tab> = { day: { kind: 'day', id: 'day' }, inbox: { kind: 'inbox', id: 'inbox' }, catalog: { kind: 'catalog', id: 'catalog' }, graph: { kind: 'graph', id: 'project' } };
    if (tabs[key]) w.action(() => c.open(tabs[key]!));
    else if (key === 'newPage') c.createPage();
    else if (key === 'newBoard') c.show({ type: 'newBoard', shared: defaultScope(w) === 'shared' });
    else if (key === 'projects' || key === 'trash' || key === 'pageTemplates') c.show({ type: key });
  };
  const shortcutIcon: Record<string, React.ReactNode> = {
    day: <CalendarDays aria-hidden />, inbox: <Inbox aria-hidden />, catalog: <Library aria-hidden />, graph: <Network aria-hidden />, projects: <LayoutGrid aria-hidden />,
    trash: <Trash2 aria-hidden />, newPage: <FilePlus2 aria-hidden />, newBoard: <LayoutGrid aria-hidden />, pageTemplates: <LayoutTemplate aria-hidden />,
  };

  // Every list of the sidebar reorders through one set of handlers, by group.
  const [favoriteMove, setFavoriteMove] = useState<FavoriteMove | null>(null);
  const [announce, setAnnounce] = useState('');
  // Items open in the view of their kind: those whose view is not there yet stay hidden.
  const reachable = (tab: Tab) => w.exists(tab) && hasView(tab.kind);
  const favorites = w.nav.favorites.filter(reachable);
  const shownSections = layout.sections.filter((key) => !layout.hidden.includes(key));
  const shownPins = (id: string) => (layout.customSections?.find((entry) => entry.id === id)?.pins ?? []).filter((pin) => hasView(pin.kind) && pinShown(c, pin));
  // A change of the custom sections that fails (the section went meanwhile) is reported.
  const change = (patch: () => Partial<SidebarLayout>) => {
    try {
      update(patch());
    } catch (e) {
      w.report(e);
    }
  };
  const shownShortcuts = layout.shortcuts.filter(shortcutShown);
  const inboxShown = shownShortcuts.includes('inbox') ? inboxCount(w as unknown as Work) : 0;
  const moveFavorites = (keys: string[], moved: string) => {
    const before = w.nav.favorites.map(tabKey);
    const next = orderTabs(w.nav.favorites, keys);
    const after = next.map(tabKey);
    setFavoriteMove({ key: moved, before, after });
    const { position, count } = movedPosition(after, moved);
    const tab = next.find((held) => tabKey(held) === moved)!;
    setAnnounce(t('movedTo', shownName(tabTitle(w, tab, t)), position, count));
    w.model.nav('user', (nav) => (nav.favorites = next), 'now');
  };
  const undoFavorites = () => {
    if (!favoriteMove) return;
    const back = undoFavoriteMove(w.nav.favorites, favoriteMove);
    setFavoriteMove(null);
    if (!back) {
      w.report(new QuillfenError('stale_edit'));
      return;
    }
    w.model.nav('user', (nav) => (nav.favorites = back), 'now');
  };
  const order: OrderHandlers = {
    keys: (group) => {
      if (group === 'favorites') return favorites.length > 1 ? favorites.map(tabKey) : undefined;
      if (group === 'sections') return shownSections.length > 1 ? shownSections : undefined;
      if (group === 'shortcuts') return shownShortcuts.length > 1 ? shownShortcuts : undefined;
      if (group.startsWith('pins:')) {
        const pins = shownPins(group.slice(5));
        return pins.length > 1 ? pins.map(pinKey) : undefined;
      }
      if (group.startsWith('boards:')) {
        const boards = shownBoards(c, layout, group.slice(7) as TreeScope);
        return boards.length > 1 ? boards.map((row) => row.id) : undefined;
      }
      if (group.startsWith('tree:')) {
        const siblings = treeSiblings(forest, group);
        return siblings && siblings.length > 1 ? siblings.map((row) => row.key) : undefined;
      }
      return undefined;
    },
    inside: (group, key, target) => {
      if (!group.startsWith('tree:') || !target.startsWith('folder:') || !key.startsWith('page:') || !hasPopup('moveTree')) return false;
      const page = w.data.pages[key.slice(5)];
      const folder = target.slice(7);
      return !!page && w.canWritePage(page.id) && !(w.folder && /\.txt$/i.test(page.path)) && page.path.slice(0, Math.max(0, page.path.lastIndexOf('/'))) !== folder;
    },
    enter: (_group, key, target) => c.show({ type: 'moveTree', page: key.slice(5), folder: target.slice(7) }),
    commit: (group, keys, moved) => {
      if (group === 'favorites') moveFavorites(keys, moved);
      else if (group === 'sections') update({ sections: mergeShown(layout.sections, keys) });
      else if (group === 'shortcuts') update({ shortcuts: mergeShown(layout.shortcuts, keys) });
      else if (group.startsWith('pins:')) change(() => orderPins(layout, group.slice(5), keys));
      else if (group.startsWith('boards:')) update(orderBoards(layout, group.slice(7) as TreeScope, keys));
      else if (group.startsWith('tree:')) commitTreeOrder(c, layout, update, forest, group, keys, moved);
    },
  };
  const orderRef = useRef(order);
  orderRef.current = order;
  const orderRoot = useRef<HTMLDivElement>(null);
  const drag = useMemo(() => dragReorder(() => orderRoot.current, () => orderRef.current), []);
  // A list that changes under a drag ends the drag.
  useEffect(() => drag.reset, [drag, w.treeVersion, c.customising]);

  const sectionName = (key: string) => layout.customSections?.find((entry) => entry.id === key)?.name ?? t(key);
  const [sectionDialog, setSectionDialog] = useState<{ kind: 'create' | 'rename' | 'delete'; id?: string } | null>(null);
  const sectionEntries = (key: string): MenuItems =>
    key.startsWith('section:')
      ? [
          { label: t('renameSection'), onSelect: () => setSectionDialog({ kind: 'rename', id: key }) },
          { label: t('deleteSection'), danger: true, onSelect: () => setSectionDialog({ kind: 'delete', id: key }) },
        ]
      : [];

  const fold = (key: string) => update({ folded: collapsed.has(key) ? layout.folded.filter((k) => k !== key) : [...layout.folded, key] });
  const sectionMenu = (key: string, at: { x: number; y: number }) =>
    c.menu({
      label: sectionName(key),
      at,
      items: [
        { label: collapsed.has(key) ? t('expand') : t('collapse'), onSelect: () => fold(key) },
        { label: t('moveUp'), disabled: shownSections.indexOf(key) <= 0, onSelect: () => moveByStep(order, 'sections', key, -1) },
        { label: t('moveDown'), disabled: shownSections.indexOf(key) === shownSections.length - 1, onSelect: () => moveByStep(order, 'sections', key, 1) },
        ...sectionEntries(key),
        { label: t('hideFromSidebar'), onSelect: () => update({ hidden: [...layout.hidden, key] }) },
        { label: t('customizeSidebar'), onSelect: () => c.show({ type: 'sidebarCustomize' }) },
      ],
    });

  const section = (key: string, body: React.ReactNode, tools?: React.ReactNode) => (
    <section key={key} className="nav-section" aria-label={sectionName(key)}>
      <div className="nav-section-head" data-order-group="sections" data-order-key={key}>
        <button
          type="button"
          className="nav-section-title"
          data-order-handle
          aria-expanded={!collapsed.has(key)}
          onClick={() => fold(key)}
          onContextMenu={(event) => {
            event.preventDefault();
            event.stopPropagation();
            sectionMenu(key, { x: event.clientX, y: event.clientY });
          }}
        >
          <ChevronDown aria-hidden style={{ rotate: collapsed.has(key) ? '-90deg' : undefined }} />
          {sectionName(key)}
        </button>
        {tools && <span className="nav-section-tools">{tools}</span>}
      </div>
      {!collapsed.has(key) && body}
    </section>
  );

  const itemRow = (tab: Tab, icon: React.ReactNode, extra: (tab: Tab) => MenuItems = () => [], handle = false, view?: { label: string; apply: () => void }) => (
    <button
      key={`${tab.kind}:${tab.id}`}
      type="button"
      data-order-handle={handle || undefined}
      className={`nav-row${sameTab(w.active, tab) ? ' active' : ''}`}
      aria-current={sameTab(w.active, tab) ? 'page' : undefined}
      onClick={() => {
        view?.apply();
        w.action(() => c.open(tab));
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        c.menu({ label: view?.label ?? shownName(tabTitle(w, tab, t)), at: { x: event.clientX, y: event.clientY }, items: [...extra(tab), ...itemMenu(c, tab)] });
      }}
    >
      {icon}
      {view ? <span className="nav-label">{view.label}</span> : <Name className="nav-label" text={tabTitle(w, tab, t)} />}
    </button>
  );
  const favoriteRow = (tab: Tab, at: number) => {
    const key = tabKey(tab);
    const movable = favorites.length > 1;
    const undoable = favoriteMove?.key === key;
    const menu = (): MenuItems => [
      movable && { label: t('moveUp'), disabled: at === 0, onSelect: () => moveByStep(order, 'favorites', key, -1) },
      movable && { label: t('moveDown'), disabled: at === favorites.length - 1, onSelect: () => moveByStep(order, 'favorites', key, 1) },
      undoable && { label: t('undoMove'), onSelect: undoFavorites },
    ];
    return (
      <div
        key={key}
        className="nav-item favorite-item"
        data-order-group="favorites"
        data-order-key={key}
        onKeyDown={(event) => {
          if (undoable && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && (event.key === 'z' || event.code === 'KeyZ') && !event.nativeEvent.isComposing) {
            event.preventDefault();
            event.stopPropagation();
            undoFavorites();
          }
        }}
      >
        {itemRow(tab, <Star aria-hidden />, menu, true)}
        {movable && (
          <button type="button" className="icon-button size-sm order-grip favorite-grip" data-order-handle tabIndex={-1} aria-label={`${t('drag')} · ${shownName(tabTitle(w, tab, t))}`}>
            <GripVertical aria-hidden />
          </button>
        )}
      </div>
    );
  };
  const recentMenu = (tab: Tab): MenuItems => [{ label: t('removeRecent'), onSelect: () => w.forgetRecent(tab) }];
  const [allRecents, setAllRecents] = useState(false);

  const treeScope: TreeScope = defaultScope(w);
  const sortMenu = (at: { x: number; y: number }) =>
    c.menu({
      label: t('sortPages'),
      at,
      items: (['manual', 'asc', 'desc', 'recentlyOpened'] as const).map((sort) => ({ label: t(sort), checked: layout.sort === sort, onSelect: () => update({ sort }) })),
    });
  const newMenu = (at: { x: number; y: number }) =>
    c.menu({
      label: t('new'),
      at,
      items: [
        { label: t('pageWithName'), onSelect: () => c.show({ type: 'newPage', path: '', name: '' }) },
        hasPopup('pageTemplates') && { label: t('pageTemplates'), onSelect: () => c.show({ type: 'pageTemplates' }) },
        { label: t('newFolder'), onSelect: () => c.show({ type: 'newFolder', path: '', name: '' }) },
        hasPopup('newCanvas') && { label: t('newCanvas'), onSelect: () => c.show({ type: 'newCanvas', path: '' }) },
        w.nav.expanded.length > 0 && { label: t('collapse'), onSelect: () => collapseAll() },
      ],
    });
  const collapseAll = () => {
    w.model.nav('user', (nav) => (nav.expanded = []), 'shown');
  };

  const renderSection = (key: string) => {
    if (key === 'favorites') {
      return section(
        key,
        <div className="rows">
          {favorites.map(favoriteRow)}
          <p className="sr-only" role="status">
            {announce}
          </p>
        </div>,
      );
    }
    if (key === 'recent') {
      const recent = w.recentTabs().filter(reachable);
      const shown = allRecents ? recent : recent.slice(0, RECENT_SHOWN);
      return section(
        key,
        recent.length === 0 ? (
          <p className="nav-empty">{t('recentEmpty')}</p>
        ) : (
          <div className="rows">
            {shown.map((tab) => itemRow(tab, <Clock aria-hidden />, recentMenu))}
            {recent.length > RECENT_SHOWN && (
              <button type="button" className="nav-row nav-more" aria-expanded={allRecents} onClick={() => setAllRecents(!allRecents)}>
                <span className="nav-label">{allRecents ? t('collapse') : t('viewAll')}</span>
              </button>
            )}
          </div>
        ),
      );
    }
    if (key === 'private' || key === 'shared') {
      const scope = key as TreeScope;
      const roots = forest.scopes[scope];
      if (roots.length === 0 && scope !== treeScope && shownBoards(c, layout, scope).length === 0) return null;
      const rows = model.visible(roots, w.nav.expanded);
      const tools =
        scope === treeScope ? (
          <>
            <button type="button" className="icon-button size-sm" aria-label={t('sortPages')} onClick={(event) => sortMenu(below(event))}>
              <ChevronDown aria-hidden />
            </button>
            {writable ? (
              <>
                <button type="button" className="icon-button size-sm" aria-label={t('new')} aria-haspopup="menu" onClick={(event) => newMenu(below(event))}>
                  <Folder aria-hidden />
                </button>
                {(
                  <button type="button" className="icon-button size-sm" aria-label={t('newPage')} onClick={() => c.createPage()}>
                    <FilePlus2 aria-hidden />
                  </button>
                )}
              </>
            ) : (
              w.nav.expanded.length > 0 && (
                <button type="button" className="icon-button size-sm" aria-label={t('collapse')} onClick={collapseAll}>
                  <ChevronDown aria-hidden />
                </button>
              )
            )}
          </>
        ) : undefined;
      return section(
        key,
        <>
          <PageTree scope={scope} rows={rows} order={order} />
          <BoardList scope={scope} layout={layout} order={order} />
        </>,
        tools,
      );
    }
    const custom = layout.customSections?.find((s) => s.id === key);
    if (custom) {
      const pins = shownPins(custom.id);
      const group = `pins:${custom.id}`;
      return section(
        key,
        pins.length === 0 ? (
          <p className="nav-empty">{t('pinsEmpty')}</p>
        ) : (
          <div className="rows">
            {pins.map((pin, at) => {
              const tab = { kind: pin.kind, id: pin.id };
              const menu = (): MenuItems => [
                pins.length > 1 && { label: t('moveUp'), disabled: at === 0, onSelect: () => moveByStep(order, group, pinKey(pin), -1) },
                pins.length > 1 && { label: t('moveDown'), disabled: at === pins.length - 1, onSelect: () => moveByStep(order, group, pinKey(pin), 1) },
                { label: t('removeFromSection'), onSelect: () => change(() => removePin(layout, custom.id, pinKey(pin))) },
                'separator',
              ];
              // A view pin applies its saved view to the board before opening it.
              const saved = pin.view ? savedViews(w.nav, pin.id).find((view) => view.id === pin.view) : undefined;
              const view = saved && { label: saved.name, apply: () => applySavedView(w, pin.id, saved) };
              return (
                <div key={pinKey(pin)} className="nav-item pin-item" data-order-group={group} data-order-key={pinKey(pin)}>
                  {itemRow(tab, pin.kind === 'page' ? <FileText aria-hidden /> : <LayoutGrid aria-hidden />, menu, true, view)}
                </div>
              );
            })}
          </div>
        ),
        <button type="button" className="icon-button size-sm" aria-label={custom.name} onClick={(event) => sectionMenu(key, below(event))}>
          <MoreHorizontal aria-hidden />
        </button>,
      );
    }
    return null;
  };

  const sidebarRef = useRef<HTMLElement>(null);
  return (
    <nav className="sidebar" ref={sidebarRef} aria-label={t('project')} onContextMenu={(event) => emptyMenu(event, c)}>
      <div className="sidebar-top">
        <button type="button" className="project-picker" aria-label={`${t('switchProject')} · ${w.data.name}`} onClick={() => c.show({ type: 'projects' })}>
          <span className="project-name">{w.data.name}</span>
        </button>
        <button type="button" className="icon-button size-sm" aria-label={t('toggleSidebar')} onClick={() => c.side(false)}>
          <PanelLeft aria-hidden />
        </button>
      </div>
      <div
        className="navigation-scroll"
        ref={orderRoot}
        onPointerDown={drag.onPointerDown}
        onClickCapture={drag.onClickCapture}
        onKeyDown={(event) => orderKeyDown(orderRef.current, event.nativeEvent)}
      >
        {hasPopup('search') && (
          <button type="button" className="nav-row" onClick={() => c.show({ type: 'search' })}>
            <Search aria-hidden />
            <span className="nav-label">{t('search')}</span>
            {!c.mobile && <kbd>{mac ? '⌘ K' : 'Ctrl K'}</kbd>}
          </button>
        )}
        {!c.customising && (
          <>
            {hasView('overview') && (
              <button type="button" className="nav-row" onClick={() => w.action(() => c.open({ kind: 'overview', id: 'overview' }))}>
                <LayoutGrid aria-hidden />
                <span className="nav-label">{t('overview')}</span>
              </button>
            )}
            {shownShortcuts.map((key, at) => (
              <div key={key} className="nav-item" data-order-group="shortcuts" data-order-key={key}>
                <button
                  type="button"
                  className="nav-row"
                  data-order-handle
                  onClick={() => runShortcut(key)}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    event.stopPropagation();
                    c.menu({
                      label: t(key),
                      at: { x: event.clientX, y: event.clientY },
                      items: [
                        { label: t('moveUp'), disabled: at === 0, onSelect: () => moveByStep(order, 'shortcuts', key, -1) },
                        { label: t('moveDown'), disabled: at === shownShortcuts.length - 1, onSelect: () => moveByStep(order, 'shortcuts', key, 1) },
                        { label: t('hideFromSidebar'), onSelect: () => update({ hidden: [...layout.hidden, key] }) },
                        { label: t('customizeSidebar'), onSelect: () => c.show({ type: 'sidebarCustomize' }) },
                      ],
                    });
                  }}
                >
                  {shortcutIcon[key]}
                  <span className="nav-label">{t(key)}</span>
                  {key === 'inbox' && inboxShown > 0 && <span className="nav-count">{inboxShown}</span>}
                </button>
              </div>
            ))}
            <PluginEntries />
            {shownSections.map(renderSection)}
            <PluginsRow />
            {layout.connectAgents && hasPopup('agents') && (
              <div className="nav-item nav-agents">
                <button type="button" className="nav-row connect-agents" onClick={() => c.show({ type: 'agents' })}>
                  <Bot aria-hidden />
                  <span className="nav-label">{t('connectAgents')}</span>
                  <span className="agent-badges" aria-hidden="true">
                    MCP
                  </span>
                </button>
                <button type="button" className="icon-button size-sm hide-agents" aria-label={t('hideConnectAgents')} onClick={() => update({ connectAgents: false })}>
                  <X aria-hidden />
                </button>
              </div>
            )}
          </>
        )}
        {c.customising && (
          <Customiser
            layout={layout}
            update={update}
            shortcuts={layout.shortcuts.filter((key) => shortcutShown(key) || layout.hidden.includes(key))}
            available={shortcutShown}
            order={order}
            sectionName={sectionName}
            sectionEntries={sectionEntries}
            createSection={() => setSectionDialog({ kind: 'create' })}
          />
        )}
      </div>
      {!c.customising && (
        <button type="button" className="btn btn-quiet size-sm sidebar-customize-trigger" onClick={() => c.show({ type: 'sidebarCustomize' })}>
          {t('customizeSidebar')}
        </button>
      )}
      <div className="nav-footer">
        {!c.s.user && !c.s.env?.api ? <span className="nav-empty">{t('onDiskFooter')}</span> : null}
        {hasPopup('settings') && (
          <button type="button" className="icon-button size-sm" aria-label={t('settings')} onClick={() => c.show({ type: 'settings' })}>
            <Settings aria-hidden />
          </button>
        )}
      </div>
      {!c.mobile && <WidthHandle />}
      {sectionDialog && <SectionDialog dialog={sectionDialog} layout={layout} update={update} close={() => setSectionDialog(null)} />}
    </nav>
  );
}

function below(event: React.MouseEvent): { x: number; y: number } {
  const box = event.currentTarget.getBoundingClientRect();
  return { x: box.left, y: box.bottom + 4 };
}

type MenuItems = MenuEntry[];

function treeSiblings(forest: TreeForest, group: string): TreeRow[] | undefined {
  const rest = group.slice(5);
  const colon = rest.indexOf(':');
  const scope = rest.slice(0, colon) as TreeScope;
  const parent = rest.slice(colon + 1);
  if (scope !== 'private' && scope !== 'shared') return undefined;
  return parent === '' ? forest.scopes[scope] : forest.rows.get(parent)?.children;
}

/**
 * A new order of one folder's rows: the tree goes to manual order, the folder's order is
 * stored, and the toast offers Undo, which holds only while neither changed since.
 */
function commitTreeOrder(c: RoomContextValue, layout: SidebarLayout, update: (patch: Partial<SidebarLayout>) => void, forest: TreeForest, group: string, keys: string[], moved: string): void {
  const siblings = treeSiblings(forest, group);
  if (!siblings?.length) return;
  const scope = group.slice(5, group.indexOf(':', 5)) as TreeScope;
  const key = orderKey(scope, siblings[0]!.folder);
  const before = { sort: layout.sort, order: layout.fileOrder[key] };
  const others = (before.order ?? []).filter((k) => !keys.includes(k));
  const order = [...keys, ...others];
  update({ sort: 'manual', fileOrder: { ...layout.fileOrder, [key]: order } });
  requestAnimationFrame(() => document.querySelector<HTMLElement>(`.tree [data-key="${CSS.escape(moved)}"] .tree-row`)?.focus());
  c.toast({
    label: c.t('pageOrderChanged'),
    undo: () => {
      const now = normaliseLayout(c.w.nav.sidebarLayout);
      if (now.sort !== 'manual' || JSON.stringify(now.fileOrder[key]) !== JSON.stringify(order)) fail('stale_edit');
      const fileOrder = { ...now.fileOrder };
      if (before.order) fileOrder[key] = before.order;
      else delete fileOrder[key];
      c.w.model.nav('user', (nav) => (nav.sidebarLayout = { ...now, sort: before.sort, fileOrder }), 'later');
      return c.w.persistNav(true).then(() => c.w.render());
    },
  });
}

function emptyMenu(event: React.MouseEvent, c: RoomContextValue): void {
  if ((event.target as Element).closest('button, input, a')) return;
  event.preventDefault();
  event.stopPropagation();
  const { w, t } = c;
  const writable = w.canEdit();
  c.menu({
    label: t('project'),
    at: { x: event.clientX, y: event.clientY },
    items: [
      writable && { label: t('newPage'), onSelect: () => c.createPage() },
      writable && hasPopup('newBoard') && { label: t('newBoard'), onSelect: () => c.show({ type: 'newBoard', shared: false }) },
      writable && { label: t('newFolder'), onSelect: () => c.show({ type: 'newFolder', path: '', name: '' }) },
      { label: t('customizeSidebar'), onSelect: () => c.show({ type: 'sidebarCustomize' }) },
    ],
  });
}

interface CustomiserProps {
  layout: SidebarLayout;
  update: (patch: Partial<SidebarLayout>) => void;
  /** The shortcuts this project offers, shown or hidden. */
  shortcuts: string[];
  available: (key: string) => boolean;
  order: OrderHandlers;
  sectionName: (key: string) => string;
  sectionEntries: (key: string) => MenuItems;
  createSection: () => void;
}

function Customiser({ layout, update, shortcuts, available, order, sectionName, sectionEntries, createSection }: CustomiserProps) {
  const c = useRoom();
  const { t } = c;
  const root = useRef<HTMLDivElement>(null);
  const hide = (key: string, list: 'shortcuts' | 'sections') => {
    const shown = list === 'shortcuts' ? shortcuts.filter(available) : layout.sections.filter((k) => !layout.hidden.includes(k));
    update({ hidden: [...layout.hidden, key] });
    // The last visible entry gone: focus goes to the menu that brings entries back.
    if (shown.length === 1) requestAnimationFrame(() => root.current?.querySelector<HTMLElement>(`.customize-add[data-list="${list}"]`)?.focus());
  };
  const group = (title: string, list: 'shortcuts' | 'sections', keys: string[], hidden: string[], name: (key: string) => string) => (
    <div className="stack customize-group" role="group" aria-label={title}>
      <p className="section-title">{title}</p>
      {keys.map((key, at) => (
        <div key={key} className="nav-item customize-row" data-order-group={list} data-order-key={key}>
          <button
            type="button"
            className="nav-row"
            data-order-handle
            onClick={(event) => openRowMenu(event, key, at)}
            onContextMenu={(event) => {
              event.preventDefault();
              event.stopPropagation();
              openRowMenu(event, key, at);
            }}
          >
            <span className="nav-label">{name(key)}</span>
          </button>
          {keys.length > 1 && (
            <button type="button" className="icon-button size-sm order-grip" data-order-handle tabIndex={-1} aria-label={`${t('drag')} · ${name(key)}`}>
              <GripVertical aria-hidden />
            </button>
          )}
        </div>
      ))}
      {(hidden.length > 0 || list === 'sections') && (
        <button
          type="button"
          className="btn btn-quiet size-sm customize-add"
          data-list={list}
          aria-haspopup="menu"
          onClick={(event) =>
            c.menu({
              label: list === 'shortcuts' ? t('addShortcut') : t('addSection'),
              at: below(event),
              items: [
                ...hidden.map((key) => ({ label: name(key), onSelect: () => update({ hidden: layout.hidden.filter((k) => k !== key) }) })),
                list === 'sections' && 'separator',
                list === 'sections' && { label: t('createSection'), onSelect: createSection },
              ],
            })
          }
        >
          {list === 'shortcuts' ? t('addShortcut') : t('addSection')}
        </button>
      )}
    </div>
  );
  const openRowMenu = (event: React.MouseEvent, key: string, at: number) => {
    const list = event.currentTarget.closest<HTMLElement>('[data-order-group]')!.dataset.orderGroup as 'shortcuts' | 'sections';
    const keys = order.keys(list) ?? [key];
    c.menu({
      label: sectionName(key),
      at: 'clientX' in event && event.clientX ? { x: event.clientX, y: event.clientY } : below(event),
      items: [
        { label: t('moveUp'), disabled: at === 0, onSelect: () => moveByStep(order, list, key, -1) },
        { label: t('moveDown'), disabled: at === keys.length - 1, onSelect: () => moveByStep(order, list, key, 1) },
        ...(list === 'sections' ? sectionEntries(key) : []),
        { label: t('removeFromSidebar'), onSelect: () => hide(key, list) },
      ],
    });
  };
  const sections = layout.sections;
  return (
    <div className="sidebar-customizer" ref={root}>
      {group(t('shortcuts'), 'shortcuts', shortcuts.filter(available), shortcuts.filter((key) => layout.hidden.includes(key)), (key) => t(key))}
      {group(t('sections'), 'sections', sections.filter((key) => !layout.hidden.includes(key)), sections.filter((key) => layout.hidden.includes(key)), sectionName)}
      <label className="field">
        <span className="field-label">{t('fileSorting')}</span>
        <select value={layout.sort} onChange={(event) => update({ sort: event.target.value as SidebarLayout['sort'] })}>
          {(['manual', 'asc', 'desc', 'recentlyOpened'] as const).map((sort) => (
            <option key={sort} value={sort}>
              {t(sort)}
            </option>
          ))}
        </select>
      </label>
      {c.w.folder && (
        <label className="choice">
          <input type="checkbox" checked={layout.localAttachments} onChange={(event) => update({ localAttachments: event.target.checked })} />
          {t('showAttachments')}
        </label>
      )}
      <label className="choice">
        <input type="checkbox" checked={layout.connectAgents} onChange={(event) => update({ connectAgents: event.target.checked })} />
        {t('showAgents')}
      </label>
      <button type="button" className="btn btn-secondary size-sm" onClick={() => update(resetLayout(layout))}>
        {t('resetSidebar')}
      </button>
      <button
        type="button"
        className="btn btn-primary size-sm"
        onClick={() => {
          c.setCustomising(false);
          requestAnimationFrame(() => document.querySelector<HTMLElement>('.sidebar-customize-trigger')?.focus());
        }}
      >
        {t('done')}
      </button>
    </div>
  );
}

function SectionDialog({ dialog, layout, update, close }: { dialog: { kind: 'create' | 'rename' | 'delete'; id?: string }; layout: SidebarLayout; update: (patch: Partial<SidebarLayout>) => void; close: () => void }) {
  const { t } = useRoom();
  const held = layout.customSections?.find((section) => section.id === dialog.id);
  if (dialog.kind === 'delete') {
    return (
      <Confirm
        title={t('deleteSection')}
        message={
          <>
            <p>{t('deleteSectionText', held?.name ?? '')}</p>
            <p>{t('deleteSectionKeeps')}</p>
          </>
        }
        confirmText={t('delete')}
        onSubmit={() => update(deleteSection(layout, dialog.id!))}
        onClose={close}
      />
    );
  }
  return (
    <Prompt
      title={dialog.kind === 'create' ? t('createSection') : t('renameSection')}
      label={t('sectionName')}
      initial={held?.name ?? ''}
      maxLength={SECTION_NAME_MAX}
      confirmText={dialog.kind === 'create' ? t('create') : t('save')}
      onSubmit={(name) => update(dialog.kind === 'create' ? createSection(layout, name) : renameSection(layout, dialog.id!, name))}
      onClose={close}
    />
  );
}

function WidthHandle() {
  const c = useRoom();
  const { w, t } = c;
  const width = clampWidth(typeof w.nav.sidebar === 'number' ? w.nav.sidebar : 248, window.innerWidth);
  const set = (next: number, save: boolean) => {
    // While the handle is dragged the width is drawn, and stored when the drag ends.
    w.model.nav('user', (nav) => (nav.sidebar = next), save ? 'now' : 'later');
    if (!save) w.render();
  };
  const drag = (event: React.PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    const start = event.clientX;
    const from = width;
    const handle = event.currentTarget;
    handle.setPointerCapture(event.pointerId);
    handle.classList.add('dragging');
    const move = (e: PointerEvent) => set(clampWidth(from + e.clientX - start, window.innerWidth), false);
    const end = (e: PointerEvent) => {
      handle.classList.remove('dragging');
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
      if (e.type === 'pointercancel') set(from, false);
      else set(clampWidth(from + e.clientX - start, window.innerWidth), true);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
  };
  return (
    <button
      type="button"
      className="sidebar-resize"
      role="slider"
      aria-label={t('sidebarWidth')}
      aria-valuemin={MIN_WIDTH}
      aria-valuemax={maxWidth(window.innerWidth)}
      aria-valuenow={width}
      aria-orientation="horizontal"
      onPointerDown={drag}
      onKeyDown={(event) => {
        const next = widthForKey(event.key, width, window.innerWidth);
        if (next === null) return;
        event.preventDefault();
        set(next, true);
      }}
    />
  );
}
