// The tree's inputs read from the workspace, and the scope rules of the sidebar.

import { mediaFile } from '../../workspace/files/media';
import type { RoomWork } from '../room/work';
import type { SidebarLayout } from './layout';
import type { TreeScope, TreeSource } from './tree';

export function defaultScope(w: RoomWork): TreeScope {
  const connection = w.connection as { personal?: boolean } | null | undefined;
  return connection && !w.folder && !connection.personal ? 'shared' : 'private';
}

/** Shared items go to the shared tree when published or when the project shares by default. */
export function scopeOf(w: RoomWork, shared: boolean, published = false): TreeScope {
  return shared && (published || defaultScope(w) === 'shared') ? 'shared' : 'private';
}

const TEXT = /\.(md|markdown|txt)$/i;

export function treeSource(w: RoomWork, layout: SidebarLayout, locale: string): TreeSource {
  const scope = defaultScope(w);
  const cloudOnly = !!w.connection && !w.folder;
  const scopes = w.data.scopes ?? [];
  const inShared = (path: string) => scopes.some((s) => s.folder === '' || path === s.folder || path.startsWith(s.folder + '/'));
  return {
    pages: w.pages.map((page) => ({
      id: page.id,
      path: page.path,
      title: page.headingName || page.path.slice(page.path.lastIndexOf('/') + 1).replace(TEXT, ''),
      scope: scopeOf(w, page.shared),
      missing: !!page.missing,
      keep: page.shared,
      branchable: !page.review && (!page.shared || (!page.detached && inShared(page.path))),
    })),
    // A project without a folder lists only the cloud's files: they belong to its shared tree.
    files: w.files.map((file) => (cloudOnly ? { path: file.path, dir: file.dir, empty: file.empty, scope, asset: true } : { path: file.path, dir: file.dir, empty: file.empty, scope: 'private' as const })),
    folders: w.folders,
    newPageScope: () => scope,
    sort: layout.sort,
    fileOrder: layout.fileOrder,
    visits: w.nav.pageVisits ?? {},
    localAttachments: layout.localAttachments,
    isMedia: mediaFile,
    locale,
  };
}

/** The inputs whose change rebuilds the tree; everything else the window renders for leaves it. */
export function treeInputs(w: RoomWork, layout: SidebarLayout): unknown[] {
  return [w.treeVersion, w.headingNamesVersion, layout.sort, layout.fileOrder, layout.localAttachments, layout.sort === 'recentlyOpened' ? w.nav.pageVisits : null, w.connection];
}
