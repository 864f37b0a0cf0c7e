// What the cloud project's sync engine does to the workspace: pages and their documents as the
// service holds them, the connection's fields, and the end of the access. Everything here runs
// inside `applyRemote`, so nothing it changes is queued back to the service.
import { clearPrefix } from '../../store/cache';
import { PageDoc } from '../document/pagedoc';
import type { PageRecord } from '../records/records';
import type { OperationsHost } from './operations';
import { dropPage } from './operations';
import { addPage, type PagesHost } from './pages';
import type { Workspace } from './ports';
import type { RemotePage } from './remote';

export type CloudHost = OperationsHost &
  PagesHost &
  Pick<Workspace, 'db' | 'prefix' | 'endAccess' | 'render' | 'state'> & {
    applyRemote<T>(fn: () => T): T;
  };


/** Adds a page the service has and this replica has not, with its document as given. */
export function addRemotePage(work: CloudHost, remote: RemotePage, doc: PageDoc): void {
  const page: PageRecord = { id: remote.id, path: remote.path, shared: true, version: remote.version };
  if (remote.createdBy !== undefined) page.createdBy = remote.createdBy;
  if (remote.editedAt !== undefined) page.editedAt = remote.editedAt;
  work.applyRemote(() => {
    addPage(work, 'remote', page, doc);
    work.model.pageChanged('remote', page.id, 'later');
  });
}

/** Takes the service's fields of a page this replica holds: path (unless `keepPath`), version, authorship. */
export function updateRemotePage(work: CloudHost, remote: RemotePage, keepPath: boolean): void {
  const page = work.data.pages[remote.id];
  if (!page) return;
  work.applyRemote(() => {
    const fields: Record<string, unknown> = { version: remote.version };
    if (!keepPath && page.path !== remote.path) fields.path = remote.path;
    if (remote.createdBy !== undefined) fields.createdBy = remote.createdBy;
    if (remote.editedAt !== undefined) fields.editedAt = remote.editedAt;
    work.model.page('remote', page, fields, 'later');
    if (fields.path !== undefined) work.pathIndex.invalidate();
  });
}

/** Applies the service's state to a page's document. */
export function receivePageState(work: CloudHost, id: string, doc: PageDoc, state: Uint8Array): void {
  work.applyRemote(() => {
    doc.receive(state);
    work.model.pageChanged('remote', id, 'later');
  });
}

/**
 * Puts the service's state in place of the page's document. A dropped local edit cannot be
 * merged away: later updates of the same document would wait for it on other devices forever,
 * so the document starts again from what the service holds.
 */
export function replacePageDoc(work: CloudHost, id: string, state: Uint8Array): PageDoc | null {
  const page = work.data.pages[id];
  if (!page) return null;
  const doc = PageDoc.restore(state);
  work.applyRemote(() => {
    work.documents.attach(page, doc);
    work.model.pageChanged('remote', id, 'later');
  });
  return doc;
}

/** Forgets a page the service removed. */
export function dropRemotePage(work: CloudHost, id: string): void {
  work.applyRemote(() => dropPage(work, id));
}

/** The access ended: the cached replica goes, and nothing more is saved. */
export async function revoke(work: CloudHost & { state: Workspace['state']; closed: boolean }): Promise<void> {
  if (work.state === 'revoked') return;
  work.state = 'revoked';
  work.endAccess();
  await clearPrefix(work.db, work.prefix);
  work.render();
}
