// What the window calls on the workspace. The window renders on every change of `Work`, so it
// reads through this narrow view and nothing else.

import type { Work } from '../../workspace/work/work';
import type { Tab } from '../../workspace/work/types';
import { titleFor } from './registry';

export type { Tab };

export type RoomWork = Pick<
  Work,
  | 'data'
  | 'initialCard'
  | 'positions'
  | 'model'
  | 'pages'
  | 'boards'
  | 'files'
  | 'folders'
  | 'nav'
  | 'active'
  | 'page'
  | 'doc'
  | 'docs'
  | 'open'
  | 'createPage'
  | 'persistNav'
  | 'persistGraphCamera'
  | 'subscribe'
  | 'render'
  | 'flush'
  | 'retry'
  | 'action'
  | 'report'
  | 'message'
  | 'readOnly'
  | 'canEdit'
  | 'canWritePage'
  | 'inUse'
  | 'availableName'
  | 'load'
  | 'exists'
  | 'isClosed'
  | 'awaitingDisk'
  | 'state'
  | 'error'
  | 'recovery'
  | 'conflicts'
  | 'busy'
  | 'queueSize'
  | 'pathConflict'
  | 'reviews'
  | 'treeVersion'
  | 'headingNamesVersion'
  | 'version'
  | 'connection'
  | 'notice'
  | 'folder'
  | 'skipped'
  | 'onSwitch'
  | 'snapshot'
  | 'frameRevision'
  | 'closeTab'
  | 'adjacent'
  | 'lastClosed'
  | 'recentTabs'
  | 'forgetRecent'
  | 'favorite'
  | 'tabName'
  | 'navigate'
  | 'createUntitled'
  | 'createChild'
  | 'mkdir'
  | 'renamePlan'
  | 'rename'
  | 'removePage'
  | 'undoRemoval'
  | 'find'
  | 'restorable'
  | 'restoreMissing'
  | 'pageStateVersion'
  | 'accessVersion'
  | 'accessSignal'
  | 'text'
  | 'cardsFor'
  | 'linked'
  | 'saveBoard'
  | 'removeBoard'
  | 'removalReview'
  | 'resolveFile'
  | 'metadata'
  | 'opensOnCanvas'
> &
  Partial<PendingWork>;

export type RenamePlan = Awaited<ReturnType<Work['renamePlan']>>;

/**
 * Operations the window uses as the workspace names them, for those still being built. The
 * window hides what leads to one that is absent, so nothing it shows is dead.
 */
export type PendingWork = Record<never, never>;

export function sameTab(a: Tab | null | undefined, b: Tab | null | undefined): boolean {
  return !!a && !!b && a.kind === b.kind && a.id === b.id;
}

const TEXT_EXT = /\.(md|markdown|txt)$/i;

/** The title of a tab: the workspace's own when it has the operation, else from the record. */
export function tabTitle(work: RoomWork, tab: Tab, fallback: (key: string) => string): string {
  if (tab.kind === 'graph') return tab.id === 'project' ? fallback('tab.graph') : `${fallback('tab.localGraph')} · ${work.tabName({ kind: 'page', id: tab.id })}`;
  // The workspace names only what it holds; the window's own views are named in the user's language.
  if (FIXED_VIEWS.has(tab.kind)) return fallback(`tab.${tab.kind}`);
  // A plugin section is named by its plugin, which the workspace does not read.
  if (tab.kind === 'plugin') return titleFor('plugin')?.(work, tab.id) || fallback('tab.plugin');
  return work.tabName(tab);
}

const FIXED_VIEWS = new Set<Tab['kind']>(['day', 'inbox', 'catalog', 'overview']);

export function recordTitle(work: RoomWork, tab: Tab, fallback: (key: string) => string): string {
  if (tab.kind === 'page') {
    const page = work.data.pages[tab.id];
    if (!page) return fallback('pageUnavailableShort');
    return page.headingName || page.path.slice(page.path.lastIndexOf('/') + 1).replace(TEXT_EXT, '');
  }
  if (tab.kind === 'file') return tab.id.slice(tab.id.lastIndexOf('/') + 1);
  if (tab.kind === 'board') return String(work.data.boards[tab.id]?.data.name ?? fallback('tab.board'));
  return fallback(`tab.${tab.kind}`);
}

export function tabPath(work: RoomWork, tab: Tab): string | undefined {
  if (tab.kind === 'page') return work.data.pages[tab.id]?.path;
  if (tab.kind === 'file') return tab.id;
  return undefined;
}
