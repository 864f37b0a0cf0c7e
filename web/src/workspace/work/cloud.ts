// What the cloud project's sync engine does to the workspace: pages and their documents as the
// service holds them, the connection's fields, and the end of the access. Everything here runs
// inside `applyRemote`, so nothing it changes is queued back to the service.
import { cacheEdit, clearPrefix } from '../../store/cache';
import { fileKey } from '../../store/cachekeys';
import { PageDoc } from '../document/pagedoc';
import type { TreeEntry } from '../files/folder';
import type { BoardRecord, CardRecord } from '../files/sidefiles';
import type { OutboxEntry, PageRecord } from '../records/records';
import { forgetCard, removeBoard, type BoardsHost } from './boards';
import type { OperationsHost } from './operations';
import { dropPage } from './operations';
import { addPage, type PagesHost } from './pages';
import type { Workspace } from './ports';
import type { RemotePage } from './remote';

/** These writes change no outbox entry in place. */
const NONE: readonly OutboxEntry[] = [];

export type CloudHost = OperationsHost &
  PagesHost &
  Pick<Workspace, 'db' | 'prefix' | 'endAccess' | 'render' | 'state' | 'files'> & {
    applyRemote<T>(fn: () => T, entries?: readonly OutboxEntry[]): T;
  };


/** Adds a page the service has and this replica has not, with its document as given. */
export function addRemotePage(work: CloudHost, remote: RemotePage, doc: PageDoc): void {
  const page: PageRecord = { id: remote.id, path: remote.path, shared: true, version: remote.version };
  if (remote.createdBy !== undefined) page.createdBy = remote.createdBy;
  if (remote.editedAt !== undefined) page.editedAt = remote.editedAt;
  work.applyRemote(() => {
    addPage(work, 'remote', page, doc);
    work.model.pageChanged('remote', page.id, 'later');
  }, NONE);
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
  }, NONE);
}

/**
 * Applies the service's state to a page's document. A state that brings nothing new (this
 * device's own edit, back from the pull after its send) leaves the document's cache entry as
 * stored: the whole state of a long page is not written again for each key.
 */
export function receivePageState(work: CloudHost, id: string, doc: PageDoc, state: Uint8Array): void {
  work.applyRemote(() => {
    if (doc.receive(state)) work.model.pageChanged('remote', id, 'later');
  }, NONE);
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
  }, NONE);
  return doc;
}

/** Forgets a page the service removed. */
export function dropRemotePage(work: CloudHost, id: string): void {
  work.applyRemote(() => dropPage(work, id));
}

// ---- boards, cards, comments and assets ----

type ObjectsHost = CloudHost & BoardsHost;

/** Stores a board as the service holds it: shared with the project, its file written with the next save. */
export function putRemoteBoard(work: ObjectsHost, board: BoardRecord): void {
  work.applyRemote(() => work.model.board('remote', board, true), NONE);
}

/** The service removed the board: it goes here too, and its removal is not sent back. */
export function dropRemoteBoard(work: ObjectsHost, id: string): void {
  work.applyRemote(() => removeBoard(work, id, false));
}

/** Stores a card as the service holds it; the checkboxes of the pages it leaves and joins follow. */
export function putRemoteCard(work: ObjectsHost, card: CardRecord): void {
  const before = work.data.tasks[card.id]?.page ?? null;
  work.applyRemote(() => {
    work.model.card('remote', card, 'later');
    for (const page of new Set([before, card.page])) {
      if (page === null) continue;
      work.documents.refreshChecks(page);
      work.model.pageChanged('remote', page, 'later');
    }
  }, NONE);
}

/** The service already holds this block's card under another id: the card here takes that id, its comments follow. */
export function renameRemoteCard(work: ObjectsHost, from: string, to: string): void {
  const card = work.data.tasks[from];
  if (!card) return;
  const comments = Object.entries(work.data.comments).filter(([, comment]) => (comment as { task?: unknown }).task === from);
  // A pull may have brought the service's card already: that one stays, this one gives way.
  const held = !!work.data.tasks[to];
  work.applyRemote(() => {
    for (const [id, comment] of comments) work.model.comment('remote', id, { ...(comment as Record<string, unknown>), task: to });
    work.model.removeCard('remote', from);
    if (!held) work.model.card('remote', { ...card, id: to }, 'later');
    if (card.page !== null) {
      work.documents.refreshChecks(card.page);
      work.model.pageChanged('remote', card.page, 'later');
    }
  });
}

/** The service removed the card: it goes with its comments and what this device noted of it. */
export function dropRemoteCard(work: ObjectsHost, id: string): void {
  const card = work.data.tasks[id];
  if (!card) return;
  work.applyRemote(() => {
    work.model.removeCard('remote', id);
    forgetCard(work, id);
    if (card.page !== null) {
      work.documents.refreshChecks(card.page);
      work.model.pageChanged('remote', card.page, 'later');
    }
  });
}

/** Puts a comment as the service holds it, or forgets it when `comment` is undefined. */
export function putRemoteComment(work: ObjectsHost, id: string, comment: Record<string, unknown> | undefined): void {
  if (comment === undefined && !(id in work.data.comments)) return;
  work.applyRemote(() => work.model.comment('remote', id, comment), NONE);
}

/** Puts an asset's record, or forgets it with the bytes this device kept of it. */
export function putRemoteAsset(work: ObjectsHost, id: string, asset: Record<string, unknown> | undefined): void {
  work.applyRemote(() => {
    work.model.asset('remote', id, asset);
    if (asset === undefined) work.saver.cache(cacheEdit(work.prefix + fileKey(id)));
  }, NONE);
  // A cloud project without a folder lists its files from the assets.
  if (!work.folder) work.files = cloudFiles(work.data.assets);
}

/** The file list of a cloud project: its assets that are not deleted. */
export function cloudFiles(assets: Readonly<Record<string, unknown>>): TreeEntry[] {
  return Object.values(assets as Record<string, { path?: unknown; size?: unknown; deleted?: unknown } | null>)
    .filter((asset) => !!asset && !asset.deleted && typeof asset.path === 'string')
    .map((asset) => ({ path: asset!.path as string, dir: false, size: typeof asset!.size === 'number' ? asset!.size : 0, modified: 0 }));
}

/** The access ended: the cached replica goes, and nothing more is saved. */
export async function revoke(work: CloudHost & { state: Workspace['state']; closed: boolean }): Promise<void> {
  if (work.state === 'revoked') return;
  work.state = 'revoked';
  work.endAccess();
  await clearPrefix(work.db, work.prefix);
  work.render();
}
