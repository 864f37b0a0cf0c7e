// Where Duplicate and Move to… are offered, and what a shared page's copy or move asks of the
// session: the REST client's read of the project's changes.

import type { PageRecord } from '../../workspace/records/records';
import type { ChangesOf } from '../../workspace/trees/cloud';
import type { Work } from '../../workspace/work/work';
import type { RoomSession } from '../room/context';

type Host = Pick<Work, 'connection' | 'user' | 'state' | 'folder'>;

/** The page's tree can be copied or moved here: a shared page in a cloud project, a private one in a folder. */
export function treeOffered(w: Pick<Work, 'connection' | 'folder'>, page: PageRecord): boolean {
  if (/\.txt$/i.test(page.path)) return false;
  return page.shared ? !!w.connection : !!w.folder;
}

/** A shared page is copied or moved only by the project's own account while it is online. */
export function sharedUnavailable(w: Host, page: PageRecord): boolean {
  if (!page.shared) return false;
  const connection = w.connection;
  return !connection || connection.account !== w.user?.id || w.state === 'offline' || w.state === 'paused';
}

export function changesOf(s: RoomSession): ChangesOf | undefined {
  const api = s.api;
  return api ? (project, after) => api.changes(project, after) : undefined;
}
