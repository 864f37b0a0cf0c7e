// The item menu that tabs, the toolbar, the sidebar and the tree share.

import type { RoomContextValue } from '../room/context';
import type { MenuEntry } from '../room/Menu';
import { hasPopup, panelFor } from '../room/registry';
import { sameTab, type Tab } from '../room/work';
import { wikiLink } from '../popups/pagelink';
import { normaliseLayout } from '../sidebar/layout';
import { fail } from '../../shell/host/errors';
import { parentFolder } from '../../workspace/files/paths';
import { treeOffered } from '../trees/access';

const DEFAULT_APP = /\.(md|markdown|txt|docx|xlsx|pptx|psd|canvas|odt|ods|png|jpe?g|gif|webp|avif|mp3|mp4|webm|wav|ogg|m4a|pdf)$/i;

/** The copied link of an item, or null when it has none here. */
export function itemLink(c: RoomContextValue, tab: Tab): string | null {
  const { w, s } = c;
  if (s.publicView || w.isClosed || w.state === 'revoked') return null;
  if (tab.kind === 'page') {
    const page = w.data.pages[tab.id];
    if (!page || page.missing) return null;
    if (!page.shared) return wikiLink(page.path);
  }
  // Cloud addresses of shared items belong to the sharing views.
  return null;
}

export async function copyLink(c: RoomContextValue, tab: Tab): Promise<void> {
  const text = itemLink(c, tab);
  if (!text) fail('denied');
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    fail('clipboard_write');
  }
  c.toast({ label: c.t('linkCopied') });
}

export function itemMenu(c: RoomContextValue, tab: Tab, options: { link?: boolean } = {}): MenuEntry[] {
  const { w, t } = c;
  const page = tab.kind === 'page' ? w.data.pages[tab.id] : undefined;
  const openTab = w.nav.tabs.some((held) => sameTab(held, tab));
  const favorite = w.nav.favorites.some((held) => sameTab(held, tab));
  const writable = !!page && w.canWritePage(page.id);
  const path = page?.path ?? (tab.kind === 'file' ? tab.id : undefined);
  return [
    !sameTab(w.active, tab) && { label: openTab ? t('open') : t('openInNewTab'), onSelect: () => w.action(() => w.open(tab, 'new')) },
    ...peekEntries(c, tab),
    { label: favorite ? t('removeFavorite') : t('addFavorite'), onSelect: () => w.action(() => w.favorite(tab)) },
    canPin(c, tab) && { label: t('addToSection'), onSelect: () => c.show({ type: 'sidebarPin', pin: { kind: tab.kind === 'board' ? 'board' : 'page', id: tab.id } }) },
    options.link !== false && itemLink(c, tab) !== null && { label: t('copyLink'), onSelect: () => w.action(() => copyLink(c, tab)) },
    writable && { label: t('renameOrMove'), onSelect: () => c.show({ type: 'rename', page: page!.id }) },
    writable && hasPopup('moveTree') && treeOffered(w, page!) && { label: t('moveTo'), onSelect: () => c.show({ type: 'moveTree', page: page!.id, folder: parentFolder(page!.path) }) },
    writable && hasPopup('duplicateTree') && treeOffered(w, page!) && { label: t('duplicate'), onSelect: () => c.show({ type: 'duplicateTree', page: page!.id }) },
    writable && { label: t('nestedPage'), onSelect: () => c.show({ type: 'nested', page: page!.id }) },
    !!w.folder && !!path && { label: t('showInFolder'), onSelect: () => w.action(() => w.folder!.show(path, false)) },
    !!w.folder && !!path && DEFAULT_APP.test(path) && { label: t('openDefault'), onSelect: () => w.action(() => w.folder!.show(path, true)) },
    writable && { label: t('delete'), danger: true, onSelect: () => c.show({ type: 'deletePage', page: page!.id }) },
    ...boardEntries(c, tab),
  ];
}

/** A page that is not missing, not current and not a canvas may be peeked at beside or over the current one. */
function peekEntries(c: RoomContextValue, tab: Tab): MenuEntry[] {
  const { w, t } = c;
  const page = tab.kind === 'page' ? w.data.pages[tab.id] : undefined;
  if (!page || page.missing || w.page?.id === page.id || w.opensOnCanvas?.(page.id) || !panelFor('pagePeek')) return [];
  return [
    { label: t('sidePeek'), onSelect: () => c.openPage(page.id, 'side') },
    { label: t('centerPeek'), onSelect: () => c.openPage(page.id, 'center') },
  ];
}

/** A board's own entries, for users who may edit it. */
function boardEntries(c: RoomContextValue, tab: Tab): MenuEntry[] {
  const { w, t } = c;
  const board = tab.kind === 'board' ? w.data.boards[tab.id] : undefined;
  if (!board || !w.canEdit(w.data.sharedBoards.includes(board.id))) return [];
  const closed = !!board.data.closed;
  return [
    !closed && { label: t('rename'), onSelect: () => c.show({ type: 'renameBoard', board: board.id }) },
    hasPopup('boardState') && { label: closed ? t('reopenBoard') : t('closeBoard'), onSelect: () => c.show({ type: 'boardState', board: board.id }) },
    closed && { label: t('delete'), danger: true, onSelect: () => c.show({ type: 'deleteBoard', board: board.id }) },
  ];
}

/** Pages that are not missing and open boards may be pinned, once the sidebar has a section of the user's. */
function canPin(c: RoomContextValue, tab: Tab): boolean {
  const { w } = c;
  if (!normaliseLayout(w.nav.sidebarLayout).customSections?.length) return false;
  if (tab.kind === 'page') return !!w.data.pages[tab.id] && !w.data.pages[tab.id]!.missing;
  return tab.kind === 'board' && !!w.data.boards[tab.id] && !w.data.boards[tab.id]!.data.closed;
}
