// The whole interface of one open project: sidebar, head, alert and status bars, the view of
// the active tab, side panel, toast and at most one popup, and the shortcuts that work
// everywhere in the project.

import { Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { popupKey } from '../popups/identity';
import { PopupHost } from '../popups/PopupHost';
import { ProjectSidebar } from '../sidebar/ProjectSidebar';
import { TabStrip } from '../tabs/TabStrip';
import { WorkspaceToolbar } from '../tabs/WorkspaceToolbar';
import { alertInput, firstAlertCause } from '../room/alert';
import { RoomContext, useRoom as useRoom2, type EditorHandle, type RoomContextValue, type RoomSession, type Toast } from '../room/context';
import { shortcutOf } from '../room/shortcuts';
import { followLink, findReferencedBlock } from './follow';
import { roomText, type Text } from '../room/messages';
import { hasPopup, hasView, onRegistryChange, panelFor, viewFor, type Panel, type PopupRecord } from '../room/registry';
import { StartView } from './StartView';
import { panelShowsToast, ToastView } from '../room/Toast';
import { opensAsDialog } from '../boards/card/shape';
import { ReminderHost } from '../boards/card/schedule/ReminderHost';
import { Menu, type MenuEntry } from '../room/Menu';
import { useMedia, useWork } from '../room/useWork';
import { tabTitle, type RoomWork, type Tab } from '../room/work';
import { blockTitle, resolveTarget } from '../../workspace/document/inline';
import { mediaFile } from '../../workspace/files/media';
import { UNSHOWABLE, type Work } from '../../workspace/work/work';
import { errorCode, fail } from '../../shell/host/errors';
import { usePageIndexer } from './useIndexer';
import { useRestorable } from './useRestorable';
import { useAgents } from './useAgents';
import { pluginStore } from '../plugins/store';
import { isDefinitionText } from '../collections/definition';
import { attachRoom } from './testhandle';
import { textBarFocus } from './mobile';
import { MobileTools } from './MobileTools';
import { usePhoneViewport } from './viewport';
import { shownName } from '../../shell/ui/name';
import { Loading } from '../../shell/ui/controls';
import { openExternal } from '../../shell/host/command';
import { LinkWatcher, type WatchApi } from '../../cloud/share/watcher';
import { FramePart, useFrameContext } from './frame';

export interface RoomWindowProps {
  session: RoomSession;
  work: RoomWork;
  /** The interface language. */
  locale?: string;
  /** The shell's translator, for shared texts and error codes. */
  t?: Text;
}

const TOAST_MS = 8_500;

export function RoomWindow({ session, work: w, locale = document.documentElement.lang || 'ru', t: shellT }: RoomWindowProps) {
  useWork(w);
  const [registry, registryTick] = useState(0);
  useEffect(() => onRegistryChange(() => registryTick((n) => n + 1)), []);
  const t = useMemo(() => roomText(locale, shellT), [locale, shellT]);
  const mobile = useMedia('(max-width: 760px)');
  const narrow = useMedia('(max-width: 1060px)');
  const [drawer, setDrawer] = useState(false);
  const [panel, setPanel] = useState<Panel | null>(null);
  const [modal, setModal] = useState<PopupRecord | null>(null);
  const [toast, setToast] = useState<Toast | null>(null);
  const [customising, setCustomising] = useState(false);
  const [menu, setMenu] = useState<{ label: string; items: readonly MenuEntry[]; at: { x: number; y: number } } | null>(null);
  const [focusRequest, setFocusRequest] = useState<{ page: string; block?: string } | null>(null);
  const editor = useRef<EditorHandle | null>(null);
  const creating = useRef(false);
  const drawerReturn = useRef<HTMLElement | null>(null);
  const drawerMove = useRef<'in' | 'back' | null>(null);
  const active = w.active;
  const index = usePageIndexer(w);
  // The project's plugins on this device, read once the window is up.
  const plugins = useMemo(() => pluginStore(w as unknown as Work), [w]);
  useEffect(() => {
    if (plugins.state === 'loading') void plugins.load();
  }, [plugins]);

  // Marks for the window's benchmark: when the window first had its workspace.
  useEffect(() => {
    performance.mark('quillfen:room-work');
  }, []);
  const mac = session.env?.platform === 'macos';
  const composing = () => !!editor.current?.composing?.();
  const mcp = useAgents(session, w, index, composing);

  // A page tab whose document is not loaded yet gets loaded.
  const activePage = active?.kind === 'page' ? w.data.pages[active.id] : undefined;
  const activeDoc = activePage ? w.docs.get(activePage.id) : undefined;
  useEffect(() => {
    if (!activePage || activePage.missing || activeDoc) return;
    // A file no page can show takes the tab's place as a file tab that says why.
    const unshown = (e: unknown) => (UNSHOWABLE.has(errorCode(e)) && w.active?.kind === 'page' && w.active.id === activePage.id ? w.open({ kind: 'file', id: activePage.path }, 'replace') : Promise.reject(e));
    w.action(() => w.load(activePage.id).then(() => w.render(), unshown));
  }, [w, activePage, activeDoc]);

  // The title follows the active tab and is reset when the window goes.
  // Checked on every commit rather than on a change of the text: a commit whose title effect
  // was passed over (seen after a tab chosen in the phone's tab list) must not leave it behind.
  const title = active ? tabTitle(w, active, t) : null;
  useEffect(() => {
    const text = title ? `${shownName(title)} · Quillfen` : 'Quillfen';
    if (document.title !== text) document.title = text;
  });
  useEffect(() => () => void (document.title = 'Quillfen'), []);

  // A toast hides after a while and whenever the active tab changes.
  const activeKey = active ? `${active.kind}:${active.id}` : '';
  useEffect(() => setToast(null), [activeKey]);
  // A tab opened from the drawer is what the user went there for: the drawer makes way for it.
  useEffect(() => setDrawer(false), [activeKey]);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  // Focus goes into the drawer it opens and back where it was when the drawer is closed; only
  // once committed, as focus cannot land in an inert part.
  useEffect(() => {
    const move = drawerMove.current;
    drawerMove.current = null;
    if (move === 'in' && drawer) document.querySelector<HTMLElement>('.sidebar .project-picker')?.focus();
    if (move === 'back' && !drawer && drawerReturn.current?.isConnected) drawerReturn.current.focus();
    if (!drawer) drawerReturn.current = null;
  }, [drawer]);

  // The phone layout ends with the drawer closed.
  useEffect(() => {
    if (!mobile) setDrawer(false);
  }, [mobile]);

  const frame = useRef<HTMLDivElement>(null);
  usePhoneViewport(frame, mobile);

  // On the phone the text bar replaces the navigation bar while focus is in a page's text.
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!mobile) {
      setEditing(false);
      return;
    }
    // Settled once a move of focus is over: a focusout is followed by its focusin.
    let frame = 0;
    const check = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setEditing(textBarFocus(document.activeElement)));
    };
    check();
    document.addEventListener('focusin', check);
    document.addEventListener('focusout', check);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('focusin', check);
      document.removeEventListener('focusout', check);
    };
  }, [mobile]);

  const show = useCallback((popup?: PopupRecord) => {
    if (popup?.type === 'sidebarCustomize') {
      setCustomising(true);
      if (!mobile && w.nav.collapsed) {
        w.model.nav('user', (nav) => (nav.collapsed = false), 'now');
      } else if (mobile) setDrawer(true);
      return;
    }
    setCustomising(false);
    setDrawer(false);
    setModal(popup ?? null);
  }, [mobile, w]);

  // The owner's published links, for the views that mark what guests can see. The watch starts
  // again when the session, the audience or the access changes, and stops while the project
  // cannot be used.
  const [publications, setPublications] = useState<ReadonlyMap<string, unknown> | undefined>(undefined);
  const connection = w.connection;
  const owner = !!connection && !!session.user && connection.owner === session.user.id;
  const usable = !w.isClosed && !w.awaitingDisk && !w.recovery && !w.error && w.state !== 'revoked' && w.state !== 'expired';
  const watchKey = owner && usable && session.api ? `${session.user!.id}:${session.user!.session}:${connection!.id}:${String(connection!.visibility)}:${w.accessVersion}` : null;
  useEffect(() => {
    setPublications(undefined);
    if (!watchKey || !session.api || !w.connection) return;
    const watcher = new LinkWatcher(session.api as unknown as WatchApi, w.connection.id, (map) => setPublications(map));
    watcher.start();
    return () => watcher.stop();
  }, [watchKey, session, w]);

  // A dialog the session asked for (the start screen's "Sync with cloud", a request made while
  // signed out) opens once the window is there; it is forgotten once it opened signed in.
  useEffect(() => {
    const asked = session.resume;
    if (!asked || !hasPopup(asked)) return;
    show({ type: asked });
    if (session.user) session.resume = null;
  }, [session, show]);

  const inspect = useCallback((next?: Panel) => {
    setCustomising(false);
    setDrawer(false);
    setPanel(next ?? null);
    if (!next && !mobile) setFocusRequest((held) => held ?? (w.page ? { page: w.page.id } : null));
  }, [mobile, w]);

  // The card the project was opened for gets its panel once the replica holds it, at the board
  // shown when that is one of the card's.
  const initialCard = w.initialCard;
  const initialHeld = initialCard !== null && !!w.data.tasks[initialCard];
  useEffect(() => {
    if (initialCard === null || !initialHeld) return;
    w.initialCard = null;
    const boards = w.data.tasks[initialCard]!.data.boards;
    const shown = w.active?.kind === 'board' && Array.isArray(boards) && boards.includes(w.active.id) ? w.active.id : null;
    inspect({ kind: 'task', id: initialCard, board: shown });
  }, [w, initialCard, initialHeld, inspect]);

  const side = useCallback((open: boolean) => {
    if (mobile) {
      const held = document.activeElement as HTMLElement | null;
      if (open) {
        drawerReturn.current = held;
        // The page behind goes inert, yet WebKit leaves the focus in it for a while: keys pressed
        // meanwhile (Escape among them) would still go to the editor there.
        if (held?.closest('.work-area')) held.blur();
      }
      drawerMove.current = open ? 'in' : 'back';
      setDrawer(open);
      return;
    }
    const sidebar = document.querySelector('.sidebar');
    const focusInSidebar = !!sidebar && sidebar.contains(document.activeElement);
    const head = document.querySelector('.workspace-head');
    const focusInHead = !!head && head.contains(document.activeElement);
    w.model.nav('user', (nav) => (nav.collapsed = !open), 'now');
    requestAnimationFrame(() => {
      if (!open && focusInSidebar) document.querySelector<HTMLElement>('.tab-strip button')?.focus();
      if (open && focusInHead) document.querySelector<HTMLElement>('.project-picker')?.focus();
    });
  }, [mobile, w]);

  const focus = useCallback((block?: string) => {
    if (w.page) setFocusRequest({ page: w.page.id, block });
  }, [w]);

  // A focus request waits until nothing covers the editor.
  useEffect(() => {
    if (!focusRequest || modal || drawer || (panel && narrow && !mobile)) return;
    if (document.querySelector('dialog[open]')) return;
    if (w.page?.id !== focusRequest.page) {
      setFocusRequest(null);
      return;
    }
    editor.current?.focus?.(focusRequest.block);
    setFocusRequest(null);
  });

  const createPage = useCallback((options: { folder?: string } = {}) => {
    if (creating.current || w.isClosed || composing()) return;
    creating.current = true;
    setModal(null);
    setPanel(null);
    const create = w.createUntitled;
    w.action(async () => {
      try {
        await create.call(w, t('emptyTitle'), options.folder !== undefined ? { folder: options.folder } : undefined);
      } finally {
        creating.current = false;
      }
    });
  }, [w, t]);

  const open = useCallback(async (tab: Tab, block?: string, anchor?: { offset: number; text: string }) => {
    setModal(null);
    setPanel(null);
    let found = block;
    if (tab.kind === 'page' && block) {
      const doc = await w.load(tab.id);
      const hit = findReferencedBlock(doc.blocks.map((b) => ({ id: b.id, raw: b.raw, label: blockTitle(b) })), block);
      if (!hit) fail('missing_block');
      found = hit.id;
    }
    await (w.open as (tab: Tab, way?: string, block?: string, anchor?: unknown) => Promise<void>)(tab, 'switch', found, anchor);
  }, [w]);

  const travel = useCallback((direction: 'back' | 'forward') => {
    const target = w.adjacent(direction);
    if (!target || composing()) return;
    setModal(null);
    setPanel(null);
    w.action(() => w.open(target, direction));
  }, [w]);

  const link = useCallback(async (target: string, page?: string, guard?: () => boolean) => {
    const from = page ? w.data.pages[page] : w.page;
    if (guard && !guard()) return;
    if (!from) {
      if (/^https?:/i.test(target.trim())) return openExternal(target.trim());
      fail('missing_page');
    }
    const outcome = followLink(target, from.path, {
      find: (at, path) => (w.find ? w.find(at, path).map((p) => p.id) : []),
      resolve: (at, path) => resolveTarget(at, path),
      isFile: (path) => w.files.some((file) => file.path === path && !file.dir),
      isMedia: mediaFile,
      canCreate: () => w.canEdit(from.shared),
      self: () => from.id,
    });
    if (guard && !guard()) return;
    switch (outcome.kind) {
      case 'web':
        // The system browser, through the host: the web view itself never leaves the program.
        return openExternal(outcome.url);
      case 'page':
        return open({ kind: 'page', id: outcome.page }, outcome.block ?? undefined);
      case 'choose':
        setModal({ type: 'selectTarget', pages: outcome.pages, block: outcome.block });
        return;
      case 'file':
        return open({ kind: 'file', id: outcome.path });
      case 'create':
        setModal({ type: 'newPage', path: outcome.folder, name: outcome.name });
        return;
      case 'fail':
        fail(outcome.code);
    }
  }, [w, open]);

  const source = useCallback((mode?: 'canvas' | boolean, block?: string) => {
    const page = w.page;
    if (!page || /\.txt$/i.test(page.path) || composing()) return;
    w.onSwitch?.();
    setModal(null);
    w.doc?.boundary?.();
    const entry = { ...(w.nav.positions[page.id] ?? {}) };
    entry.canvas = mode === 'canvas';
    entry.source = mode === 'canvas' ? false : typeof mode === 'boolean' ? mode : !entry.source;
    if (block) {
      const found = w.doc?.block(block);
      entry.block = block;
      entry.offset = found?.prefix.length ?? 0;
      delete entry.anchor;
      delete entry.relative;
    }
    w.model.nav('user', (nav) => (nav.positions[page.id] = entry), 'later');
    w.action(() => (w.navigate ? w.navigate() : w.persistNav(true).then(() => w.render())));
  }, [w]);

  const openPage = useCallback((page: string, mode: 'full' | 'center' | 'side' = 'full') => {
    const record = w.data.pages[page];
    if (!record) return;
    if (mode === 'full' || record.missing || w.opensOnCanvas?.(page) || !panelFor('pagePeek')) {
      w.action(() => open({ kind: 'page', id: page }));
      return;
    }
    if (w.page?.id !== page) setPanel({ kind: 'pagePeek', page, mode });
  }, [w, open]);

  const changeCard = useCallback(async (card: string, change: Record<string, unknown>) => {
    if (!w.data.tasks[card]) fail('deleted');
    const apply = (w as unknown as { changeCard?: (card: unknown, patch: unknown) => Promise<unknown> }).changeCard;
    if (!apply) fail('unsupported');
    await apply.call(w, w.data.tasks[card], change);
  }, [w]);

  const context: RoomContextValue = {
    s: session,
    w,
    t,
    locale,
    plugins,
    mcp,
    index,
    editor,
    mobile,
    drawer,
    panel,
    modal,
    toast: setToast,
    toasted: toast,
    side,
    show,
    focus,
    inspect,
    createPage,
    open,
    openPage,
    travel,
    source,
    link,
    changeCard,
    publications,
    menu: setMenu,
    customising,
    setCustomising,
  };
  // The sidebar and the head show no card: a write of local cards alone leaves them as drawn.
  const framed = useFrameContext(context, [w.frameRevision, session.snapshot(), registry]);
  const ref = useRef(context);
  ref.current = context;
  useEffect(() => attachRoom(ref), []);

  // Window shortcuts: one bubbling listener and the source switch in the capture phase. A key
  // that is no shortcut is not looked at further: finding an open dialog walks the whole window,
  // a long page's rows included, and every typed letter comes here twice.
  useEffect(() => {
    const dialogOpen = () => !!document.querySelector('dialog[open]:not(.card-dialog)');
    const shortcutHere = (event: KeyboardEvent) => {
      const shortcut = shortcutOf(event, { mac, dialog: false });
      return shortcut && !dialogOpen() ? shortcut : null;
    };
    const inField = (target: EventTarget | null) =>
      target instanceof Element && !!target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"], [popover]');
    const onKey = (event: KeyboardEvent) => {
      const c = ref.current;
      const shortcut = shortcutHere(event);
      if (!shortcut || shortcut === 'source') return;
      const handled = run(shortcut, c, event);
      if (handled) event.preventDefault();
    };
    const run = (shortcut: string, c: RoomContextValue, event: KeyboardEvent): boolean => {
      const work = c.w;
      switch (shortcut) {
        case 'escape':
          if (c.customising) {
            c.setCustomising(false);
            requestAnimationFrame(() => document.querySelector<HTMLElement>('.sidebar-customize-trigger')?.focus());
            return true;
          }
          if (c.panel) {
            c.inspect();
            return true;
          }
          if (c.drawer) {
            c.side(false);
            return true;
          }
          return false;
        case 'boardOptions': {
          if (work.active?.kind !== 'board' || c.panel || c.drawer || inField(event.target)) return false;
          const button = document.querySelector<HTMLElement>('.collection.standalone .board-options-trigger');
          if (!button) return false;
          button.focus();
          button.click();
          return true;
        }
        case 'search':
        case 'commands':
          c.show({ type: 'search', query: shortcut === 'commands' ? '> ' : undefined });
          return true;
        case 'reopen': {
          const last = work.lastClosed?.();
          if (!session.desktop && session.web) return false;
          if (!last) return false;
          work.action(() => c.open(last));
          return true;
        }
        case 'tabs':
          c.show({ type: 'tabs' });
          return true;
        case 'back':
        case 'forward':
          c.travel(shortcut);
          return true;
        case 'save':
          work.action(async () => {
            await work.flush();
            const live = session.live as { sync?: () => void } | null;
            if (work.connection && live?.sync) live.sync();
            else work.message('saved');
          });
          return true;
        case 'newPage':
          if (!work.canEdit()) return false;
          c.createPage({ folder: work.page ? work.page.path.slice(0, Math.max(0, work.page.path.lastIndexOf('/'))) : undefined });
          return true;
        case 'sidebar':
          c.side(c.mobile ? !c.drawer : work.nav.collapsed);
          return true;
        case 'settings':
          c.show({ type: 'settings' });
          return true;
        case 'closeTab':
          if (c.mobile || work.nav.active < 0 || !work.closeTab) return false;
          work.action(() => work.closeTab!(work.nav.active));
          return true;
      }
      return false;
    };
    const onCapture = (event: KeyboardEvent) => {
      const c = ref.current;
      if (event.repeat || shortcutHere(event) !== 'source') return;
      const page = c.w.page;
      if (!page || /\.txt$/i.test(page.path) || (event.target instanceof Element && event.target.closest('.page-peek'))) return;
      event.preventDefault();
      c.source();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keydown', onCapture, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keydown', onCapture, true);
    };
  }, [mac, session]);

  if (w.state === 'revoked') {
    return (
      <div className="workspace">
        <div className="empty start-view">
          <h2>{t('noAccess')}</h2>
          <p>{t(w.notice ?? 'revoked')}</p>
          <button type="button" className="btn btn-primary" onClick={() => void session.close?.().then(() => session.refresh?.())}>
            {t('projects')}
          </button>
        </div>
      </div>
    );
  }

  const cause = firstAlertCause(alertInput(w));
  const resolution: PopupRecord | null = cause
    ? cause.page
      ? { type: 'conflict', page: cause.page }
      : cause.code === 'restore_collision' && hasPopup('keepBoth')
        ? { type: 'keepBoth' }
        : { type: 'status' }
    : null;
  // A titled card's detail is a modal dialog of its own: no side panel, scrim or cover for it.
  const dialogPanel = panel?.kind === 'task' && opensAsDialog(panel.id, w.data.tasks[panel.id]);
  const covered = drawer || (!!panel && !dialogPanel && narrow && !mobile);
  const sidebarShown = mobile ? drawer : !w.nav.collapsed;
  const sidebarWidth = typeof w.nav.sidebar === 'number' ? w.nav.sidebar : 248;
  const PanelView = panel ? panelFor(panel.kind) : undefined;

  // The frame's parts read the held value; the rest of the window the value of this draw.
  return (
    <RoomContext.Provider value={framed}>
      <div
        ref={frame}
        className={`workspace${mobile ? ' phone' : ''}${drawer ? ' with-drawer' : ''}`}
        style={{ '--sidebar-size': `${sidebarWidth}px` } as React.CSSProperties}
        onContextMenu={(event) => projectMenu(event, context)}
      >
        <RoomContext.Provider value={context}>
          <ReminderHost />
        </RoomContext.Provider>
        {sidebarShown && <FramePart part={ProjectSidebar} />}
        {mobile && drawer && <button type="button" className="scrim drawer-scrim" aria-label={t('close')} onClick={() => side(false)} />}
        <div className="work-area" inert={covered}>
          <FramePart part={mobile ? WorkspaceToolbar : WindowHead} />
          {cause && (
            <div className="workspace-alert" role="alert">
              <span className="alert-text">{t(cause.code === 'fileConflict' ? 'fileConflict' : cause.code)}</span>
              {resolution && hasPopup(resolution.type) && (
                <button type="button" className="btn btn-secondary size-sm" onClick={() => show(resolution)}>
                  {t('resolve')}
                </button>
              )}
              {cause.code === w.error && (
                // Saving stopped: it starts again from what the folder holds now.
                <button type="button" className="btn btn-secondary size-sm alert-retry" onClick={() => w.action(() => w.retry())}>
                  {t('tryAgain')}
                </button>
              )}
            </div>
          )}
          {mcp && mcp.reviews.size > 0 && hasPopup('mcp') && (
            <div className="workspace-alert mcp-suggested" role="status">
              <span className="alert-text">{t('mcpSuggested', mcp.reviews.size)}</span>
              <button type="button" className="btn btn-secondary size-sm" onClick={() => show({ type: 'mcp', request: mcp.firstReview?.id })}>
                {t('mcpReviewButton')}
              </button>
            </div>
          )}
          <RoomContext.Provider value={context}>
            <main className="workspace-view" id="workspace-view">
              <ActiveView />
            </main>
            {mobile && (editing && w.page && w.canWritePage(w.page.id) ? <MobileTools /> : <MobileNav />)}
          </RoomContext.Provider>
        </div>
        <RoomContext.Provider value={context}>
          {panel && !dialogPanel && narrow && !mobile && <button type="button" className="scrim panel-scrim" aria-label={t('closePanel')} onClick={() => inspect()} />}
          {panel && PanelView && dialogPanel && (
            <Suspense fallback={null}>
              <PanelView panel={panel} close={() => inspect()} />
            </Suspense>
          )}
          {panel && PanelView && !dialogPanel && (
            <aside className="side-panel">
              <Suspense fallback={<Loading />}>
                <PanelView panel={panel} close={() => inspect()} />
              </Suspense>
            </aside>
          )}
          {menu && <Menu label={menu.label} items={menu.items} at={menu.at} onClose={() => setMenu(null)} />}
          {(toast || w.notice || session.notice) && !panelShowsToast(panel) ? <ToastView toast={toast} close={() => setToast(null)} /> : null}
          {modal && <PopupHost key={popupKey(modal)} popup={modal} close={() => setModal(null)} />}
        </RoomContext.Provider>
      </div>
    </RoomContext.Provider>
  );
}

function WindowHead() {
  return (
    <div className="workspace-head">
      <TabStrip mode="strip" />
      <WorkspaceToolbar />
    </div>
  );
}

function projectMenu(event: React.MouseEvent, c: RoomContextValue): void {
  // A view that opened a menu of its own took the right-click.
  if (event.defaultPrevented) return;
  const target = event.target as Element;
  if (target.closest('input, textarea, select, [contenteditable], a, dialog, [popover], .popover')) return;
  if (window.getSelection()?.toString()) return;
  event.preventDefault();
  const { t, show } = c;
  c.menu({
    label: t('project'),
    at: { x: event.clientX, y: event.clientY },
    items: [
      c.w.canEdit() && { label: t('new'), onSelect: () => show({ type: 'new' }) },
      hasPopup('search') && { label: t('search'), onSelect: () => show({ type: 'search' }) },
      { label: t('switchProject'), onSelect: () => show({ type: 'projects' }) },
      { label: t('customizeSidebar'), onSelect: () => show({ type: 'sidebarCustomize' }) },
      hasPopup('settings') && { label: t('settings'), onSelect: () => show({ type: 'settings' }) },
    ],
  });
}

function ActiveView() {
  const c = useRoom2();
  const { w, t } = c;
  const tab = w.active;
  if (!tab) {
    const empty = w.pages.length === 0 && w.boards.length === 0;
    const overview = viewFor('overview');
    if (empty && w.state !== 'syncing' && overview) {
      const View = overview;
      return (
        <Suspense fallback={<Loading />}>
          <View tab={{ kind: 'overview', id: 'start' }} />
        </Suspense>
      );
    }
    return <StartView />;
  }
  if (tab.kind === 'page') {
    const page = w.data.pages[tab.id];
    if (!page || page.missing) return <MissingPage id={tab.id} />;
    if (!w.docs.get(page.id)) return <Loading />;
    const canvas = !/\.txt$/i.test(page.path) && !!w.opensOnCanvas?.(page.id);
    // A collection's page shows its records unless the user asked for its Markdown.
    const collection = !canvas && !w.nav.positions[page.id]?.source && isDefinitionText(w.docs.get(page.id)!.text);
    const slot = (canvas && viewFor('canvas')) || (collection && viewFor('collection')) || viewFor('page');
    return <Slot tab={tab} slot={slot} slotKey={page.id} />;
  }
  return <Slot tab={tab} slot={viewFor(tab.kind)} slotKey={`${tab.kind}:${tab.id}`} />;
}

function MissingPage({ id }: { id: string }) {
  const c = useRoom2();
  const { w, t } = c;
  const restorable = useRestorable(w, id);
  return (
    <div className="empty" aria-busy={restorable === null}>
      <h2>{t('pageUnavailable')}</h2>
      {restorable && !w.readOnly && (
        <button type="button" className="btn btn-secondary" onClick={() => w.action(() => w.restoreMissing(id))}>
          {t('restoreCopy')}
        </button>
      )}
      {hasPopup('status') && (
        <button type="button" className="btn btn-quiet" onClick={() => c.show({ type: 'status' })}>
          {t('projectStatus')}
        </button>
      )}
    </div>
  );
}

function Slot({ tab, slot, slotKey }: { tab: Tab; slot: ReturnType<typeof viewFor>; slotKey: string }) {
  const { t } = useRoom2();
  if (!slot) {
    return (
      <div className="empty" data-slot={tab.kind}>
        <p>{t('viewUnavailable')}</p>
      </div>
    );
  }
  const View = slot;
  return (
    <Suspense fallback={<Loading />}>
      <View key={slotKey} tab={tab} />
    </Suspense>
  );
}

function MobileNav() {
  const c = useRoom2();
  const slot = c.drawer ? 0 : c.modal?.type === 'search' ? 1 : c.modal?.type === 'new' ? 2 : c.w.active?.kind === 'day' ? 3 : -1;
  return (
    <nav className="mobile-nav" aria-label={c.t('goTo')} data-slot={slot}>
      <button type="button" onClick={() => c.side(true)}>
        {c.t('projects')}
      </button>
      <button type="button" onClick={() => c.show({ type: 'search' })}>
        {c.t('search')}
      </button>
      <button type="button" onClick={() => c.show({ type: 'new' })}>
        {c.t('new')}
      </button>
      {hasView('day') && (
        <button type="button" onClick={() => c.w.action(() => c.open({ kind: 'day', id: 'day' }))}>
          {c.t('myDay')}
        </button>
      )}
    </nav>
  );
}

