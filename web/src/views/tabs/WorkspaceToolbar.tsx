// The workspace toolbar: page path, view switch, status, favourite star and the window menu.

import { useCallback, useSyncExternalStore } from 'react';
import { Code, Lock, Menu as MenuIcon, MessageSquare, PanelLeft, Star, ArrowLeft, LayoutDashboard } from 'lucide-react';
import { useRoom, type RoomContextValue } from '../room/context';
import { alertInput, statusOf } from '../room/alert';
import { hasPopup, hasView, panelFor } from '../room/registry';
import { sameTab, tabTitle } from '../room/work';
import { PagePath } from './PagePath';
import { copyLink, itemLink, itemMenu } from './itemMenu';
import { hasDocs, openDocs, savePageMarkdown } from './pageFile';
import { canPrint } from '../print/available';
import { exportablePage, printOpenPage, savePageHtml } from '../print/actions';
import { Name, shownName } from '../../shell/ui/name';
import { initials, shownPeople } from './presence';
import { fail } from '../../shell/host/errors';

export function SaveState() {
  const { w, t, show } = useRoom();
  const page = w.page;
  const status = statusOf({ ...alertInput(w), busy: w.busy, queue: w.queueSize, privatePage: !!w.connection && !!page && !page.shared });
  // It follows the saves itself: a key that starts one redraws this button, not the window.
  const subscribe = useCallback((listener: () => void) => w.subscribe(listener), [w]);
  useSyncExternalStore(subscribe, () => `${w.busy}:${w.queueSize}`);
  const text = status.count !== undefined ? t(status.text, status.count) : t(status.text);
  const className = `save-state${status.attention ? ' warning' : ''}`;
  // Without the status dialog the state is still told, but as text that opens nothing.
  if (!hasPopup('status')) {
    return (
      <span className={className} data-state={status.state} role="status" aria-label={t('statusLabel', text)}>
        {text}
      </span>
    );
  }
  return (
    <button type="button" className={className} data-state={status.state} aria-label={t('statusLabel', text)} onClick={() => show({ type: 'status' })}>
      {text}
    </button>
  );
}

/** The avatars of up to four people whose cursors are in the project. */
function Presence() {
  const { w, t } = useRoom();
  const people = shownPeople(w);
  if (people.length === 0) return null;
  return (
    <span className="presence" role="group" aria-label={t('presence')}>
      {people.map((person) => {
        const name = person.name ?? t('guest');
        return (
          <span key={person.user} className="presence-avatar" data-user={person.user} title={name} aria-label={name}>
            {initials(name)}
          </span>
        );
      })}
    </span>
  );
}

/** Whether agent links are open, so that their dialog is offered. */
function linksOpen(c: RoomContextValue): boolean {
  const mcp = c.mcp as { links?: ReadonlyMap<string, unknown> } | undefined;
  return !!mcp?.links && mcp.links.size > 0 && hasPopup('mcp');
}

export function windowMenu(c: RoomContextValue) {
  const { w, t } = c;
  const tab = w.active;
  const page = w.page;
  const txt = !!page && /\.txt$/i.test(page.path);
  const positions = w.nav.positions;
  const mode = page ? positions[page.id] : undefined;
  const doc = page ? w.docs.get(page.id) : undefined;
  const writable = !!page && w.canWritePage(page.id);
  const canvas = !!page && !txt && hasCanvas() && !!w.opensOnCanvas?.(page.id);
  const exported = exportablePage(c);
  return [
    tab && itemLink(c, tab) !== null && { label: t('copyPageLink'), onSelect: () => w.action(() => copyLink(c, tab)) },
    linksOpen(c) && { label: t('mcp'), onSelect: () => c.show({ type: 'mcp' }) },
    page && !c.mobile && !txt && { label: mode?.source ? t('blocks') : t('source'), onSelect: () => c.source(!mode?.source) },
    page && !c.mobile && !txt && hasCanvas() && { label: canvas ? t('blocks') : t('canvas'), onSelect: () => c.source(canvas ? false : 'canvas') },
    doc && !canvas && { label: t('findInPage'), onSelect: () => window.dispatchEvent(new CustomEvent('quillfen:page-find', { detail: doc })) },
    doc && txt && writable && { label: t('markdownCopy'), onSelect: () => w.action(() => markdownCopy(c)) },
    doc && !txt && writable && !mode?.source && !canvas && c.mobile && { label: t('blockActions'), onSelect: () => c.editor.current?.blockMenu?.() },
    doc && !txt && writable && !mode?.source && !canvas && hasPopup('appearance') && { label: t('pageAppearance'), onSelect: () => c.show({ type: 'appearance' }) },
    page && !page.missing && panelFor('links') && { label: t('links'), onSelect: () => c.inspect({ kind: 'links', page: page.id }) },
    page && !page.missing && page.shared && !!w.connection && panelFor('discussion') && { label: t('discussion'), onSelect: () => c.inspect({ kind: 'discussion', page: page.id }) },
    page && !page.missing && panelFor('history') && (!!w.folder || w.canEdit(page.shared)) && { label: t('history'), onSelect: () => c.inspect({ kind: 'history', page: page.id }) },
    doc && !page?.missing && { label: t('saveMarkdown'), onSelect: () => w.action(() => saveMarkdownCopy(c)) },
    exported !== null && { label: t('saveHtml'), title: t('printHint'), onSelect: () => w.action(() => savePageHtml(c, exported)) },
    exported !== null && canPrint() && { label: t('printPage'), title: t('printHint'), onSelect: () => w.action(() => printOpenPage(c, exported)) },
    'separator' as const,
    ...(tab ? itemMenu(c, tab, { link: false }) : []),
    'separator' as const,
    !!w.connection && !w.folder && hasPopup('offline') && { label: t('downloadOffline'), onSelect: () => c.show({ type: 'offline' }) },
    hasPopup('status') && { label: t('projectStatus'), onSelect: () => c.show({ type: 'status' }) },
    hasPopup('settings') && { label: t('settings'), onSelect: () => c.show({ type: 'settings' }) },
    hasPopup('versionInfo') && { label: t('versionInfo'), onSelect: () => c.show({ type: 'versionInfo' }) },
    hasDocs(!!c.s.web) && { label: t('documentation'), onSelect: () => w.action(() => openDocs(!!c.s.web, c.locale, tab)) },
    hasPopup('help') && { label: t('keyboardShortcuts'), onSelect: () => c.show({ type: 'help' }) },
  ];
}

/** A `.txt` page's text as a Markdown page at the first free name beside it. */
async function markdownCopy(c: RoomContextValue): Promise<void> {
  const { w } = c;
  const page = w.page;
  const doc = page ? w.docs.get(page.id) : undefined;
  if (!page || !doc || !w.canWritePage(page.id)) fail('read_only');
  await w.createPage(w.availableName(page.path.replace(/\.txt$/i, '.md')), doc.text);
}

async function saveMarkdownCopy(c: RoomContextValue): Promise<void> {
  if (await savePageMarkdown(c.s, c.w)) c.toast({ label: c.t('saved') });
}

function hasCanvas(): boolean {
  return hasView('canvas');
}

export function WorkspaceToolbar() {
  const c = useRoom();
  const { w, t } = c;
  const tab = w.active;
  const page = w.page;
  const txt = !!page && /\.txt$/i.test(page.path);
  const readOnly = !!page && page.shared && !w.canWritePage(page.id);
  const positions = w.nav.positions;
  const source = !!page && (txt || !!positions[page.id]?.source);
  const onCanvas = !!page && !txt && hasCanvas() && !!w.opensOnCanvas?.(page.id);
  const favorite = !!tab && w.nav.favorites.some((held) => sameTab(held, tab));
  const mac = c.s.env?.platform === 'macos';
  const back = w.adjacent('back');
  return (
    <header
      className="workspace-toolbar"
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        c.menu({ label: t('menu'), at: { x: event.clientX, y: event.clientY }, items: windowMenu(c) });
      }}
    >
      {c.mobile && (
        <>
          {back ? (
            <button type="button" className="icon-button" aria-label={t('back')} onClick={() => c.travel('back')}>
              <ArrowLeft aria-hidden />
            </button>
          ) : (
            <button type="button" className="icon-button" aria-label={t('toggleSidebar')} onClick={() => c.side(true)}>
              <PanelLeft aria-hidden />
            </button>
          )}
          {tab && (
            <button type="button" className="breadcrumbs btn btn-quiet" aria-label={`${t('tabs')} · ${shownName(tabTitle(w, tab, t))}`} onClick={() => c.show({ type: 'tabs' })}>
              <Name text={tabTitle(w, tab, t)} />
              {readOnly && <Lock aria-hidden size={14} />}
            </button>
          )}
        </>
      )}
      {!c.mobile && <PagePath />}
      {!c.mobile && readOnly && (
        <span title={t('view')}>
          <Lock aria-hidden size={16} />
        </span>
      )}
      <span className="toolbar-spacer" />
      {page && !txt && c.mobile && (
        <button
          type="button"
          className="icon-button"
          aria-label={t('switchView')}
          aria-haspopup="menu"
          onClick={(event) => {
            const box = event.currentTarget.getBoundingClientRect();
            c.menu({
              label: t('switchView'),
              at: { x: box.left, y: box.bottom + 4 },
              items: [
                { label: t('blocks'), checked: !source, onSelect: () => c.source(false) },
                { label: t('source'), checked: source, onSelect: () => c.source(true) },
                hasCanvas() && { label: t('canvas'), onSelect: () => c.source('canvas') },
              ],
            });
          }}
        >
          <Code aria-hidden />
        </button>
      )}
      {page && !txt && !c.mobile && (
        <span className="mode-tools" role="group" aria-label={t('switchView')}>
          <button
            type="button"
            className="icon-button size-sm"
            aria-pressed={source}
            title={`${source ? t('blocks') : t('source')} · ${mac ? '⌘' : 'Ctrl'}+Shift+M`}
            aria-label={source ? t('blocks') : t('source')}
            onClick={() => c.source(!source)}
          >
            <Code aria-hidden />
          </button>
          {hasCanvas() && (
            <button type="button" className="icon-button size-sm" aria-pressed={onCanvas} aria-label={onCanvas ? t('blocks') : t('canvas')} onClick={() => c.source(onCanvas ? false : 'canvas')}>
              <LayoutDashboard aria-hidden />
            </button>
          )}
        </span>
      )}
      <SaveState />
      {linksOpen(c) && (
        <button type="button" className="btn btn-quiet size-sm mcp-indicator" onClick={() => c.show({ type: 'mcp' })}>
          {t('mcp')}
        </button>
      )}
      {!c.mobile && <Presence />}
      {!c.mobile && page && page.shared && !!w.connection && panelFor('discussion') && (
        <button type="button" className="icon-button size-sm page-discussion" aria-label={t('discussion')} title={t('discussion')} onClick={() => c.inspect({ kind: 'discussion', page: page.id })}>
          <MessageSquare aria-hidden />
        </button>
      )}
      {!c.mobile && tab && (tab.kind === 'page' || tab.kind === 'file') && !(page?.missing) && (
        <button
          type="button"
          className="icon-button size-sm page-star"
          aria-pressed={favorite}
          aria-label={`${favorite ? t('removeFavorite') : t('addFavorite')} · ${shownName(tabTitle(w, tab, t))}`}
          onClick={() => w.action(() => w.favorite(tab))}
        >
          <Star aria-hidden />
        </button>
      )}
      {/* Before a project is linked, Share offers syncing it, which needs the sync dialog. */}
      {hasPopup('share') && (w.connection || (hasPopup('sync') && c.s.cloud && !!w.folder)) && (
        <button type="button" className="btn btn-secondary size-sm share" onClick={() => c.show({ type: 'share' })}>
          {t('share')}
        </button>
      )}
      <button
        type="button"
        className="icon-button size-sm window-menu-trigger"
        aria-label={t('menu')}
        aria-haspopup="menu"
        onClick={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          c.menu({ label: t('menu'), at: { x: box.right - 220, y: box.bottom + 4 }, items: windowMenu(c) });
        }}
      >
        <MenuIcon aria-hidden />
      </button>
    </header>
  );
}
