// The trash of pages removed on this device: an entry per page in the workspace record and the
// page document's state in the device cache, written in the same commit that deletes the file.
// Entries live for 30 days. The listed items carry the context they were listed in, and every
// step that waits is followed by the item check and, in a folder project, the marker check.

import { cacheEdit } from '../../store/cache';
import { RecoveryJournal } from '../records/journal';
import { trashKey } from '../../store/cachekeys';
import type { PageRecord } from '../records/records';
import { newId } from '../../shell/host/command';
import { fail } from '../../shell/host/errors';
import { PageDoc } from '../document/pagedoc';
import { isTextPath } from '../files/media';
import { cloudPath, isValidPath } from '../files/paths';
import { projectMarkerPath } from '../files/sidefiles';
import { linkGuard } from '../links/integrity';
import { addPage, hasBidi, inUse, type PagesHost } from './pages';
import type { Workspace } from './ports';
import type { Scanner } from './scan';

export const TRASH_MS = 2_592_000_000;

/** The members of the workspace that the trash uses; a restore's link guard reads it too. */
export type TrashHost = PagesHost &
  Pick<
    Workspace,
    | 'accessSignal'
    | 'accessVersion'
    | 'awaitingDisk'
    | 'cardsFor'
    | 'closed'
    | 'conflicts'
    | 'connection'
    | 'db'
    | 'disk'
    | 'docs'
    | 'error'
    | 'hashes'
    | 'indexText'
    | 'isClosed'
    | 'prefix'
    | 'readOnly'
    | 'recovery'
    | 'state'
    | 'syncNow'
    | 'user'
  > & {
    readonly scanner: Scanner;
    /** The page's document, loaded when it is not in memory (the link guard's). */
    load(id: string): Promise<PageDoc>;
  };

export interface TrashEntry {
  page: PageRecord;
  project: string;
  token: string;
  deleted: number;
  actor: string | null;
  visibility?: number;
}

interface TrashBody {
  id: string;
  project: string;
  token: string;
  state: string;
}

export interface TrashItem {
  id: string;
  path: string;
  version: number;
  deletedAt: string;
  expiresAt: string;
  actor: string | null;
  shared: boolean;
  canPurge: boolean;
  visibility?: number;
  token?: string;
  context?: string;
}

export interface TrashList {
  pages: TrashItem[];
  offline: boolean;
  unsupported: boolean;
}

function entries(work: Pick<Workspace, 'data'>): Record<string, TrashEntry> {
  return (work.data.trash as Record<string, TrashEntry> | undefined) ?? {};
}

function bodyKey(work: Pick<Workspace, 'prefix'>, entry: Pick<TrashEntry, 'project' | 'token'>): string {
  return work.prefix + trashKey(entry.project, entry.token);
}

/** One trash operation at a time per workspace. */
const busy = new WeakSet<object>();

async function exclusive<T>(work: TrashHost, run: () => Promise<T>): Promise<T> {
  if (busy.has(work)) fail('unsubmitted');
  busy.add(work);
  try {
    return await run();
  } finally {
    busy.delete(work);
  }
}

function itemOf(entry: TrashEntry, context: string): TrashItem {
  const item: TrashItem = {
    id: entry.page.id,
    path: entry.page.path,
    version: entry.deleted,
    deletedAt: new Date(entry.deleted).toISOString(),
    expiresAt: new Date(entry.deleted + TRASH_MS).toISOString(),
    actor: entry.actor,
    shared: entry.page.shared,
    canPurge: !entry.page.shared,
    token: entry.token,
    context,
  };
  if (entry.visibility !== undefined) item.visibility = entry.visibility;
  return item;
}

/** The context a list was made in: an item is valid only while it stays the same. */
function contextOf(work: TrashHost): string {
  const connection = work.connection;
  return JSON.stringify([
    work.prefix,
    work.data.id,
    work.user?.id ?? null,
    work.user?.session ?? null,
    work.accessVersion,
    connection?.id ?? null,
    connection?.role ?? null,
    connection?.visibility ?? null,
    work.data.scopes,
  ]);
}

function checkContext(work: TrashHost, context?: string): void {
  if (work.closed || work.accessSignal.aborted || work.readOnly || work.state === 'expired') fail('read_only');
  if (work.connection && work.connection.account !== work.user?.id) fail('read_only');
  if (context !== undefined && context !== contextOf(work)) fail('audience_changed');
}

function entryOf(work: TrashHost, item: TrashItem): TrashEntry {
  const entry = entries(work)[item.id];
  if (!entry || entry.project !== work.data.id || entry.token !== item.token || entry.page.shared !== item.shared || entry.page.path !== item.path || entry.deleted !== item.version) {
    fail('trash_changed');
  }
  if (Date.now() - entry.deleted >= TRASH_MS) fail('trash_expired');
  if (entry.page.shared) {
    const removal = work.data.queue.find((queued) => queued.id === entry.token);
    const change = removal?.change as { kind?: string; id?: string } | undefined;
    if (!removal || removal.attempted || change?.kind !== 'remove' || change.id !== item.id || removal.visibility !== entry.visibility || entry.actor !== (work.user?.id ?? null)) {
      fail('trash_changed');
    }
  }
  return entry;
}

function checkItem(work: TrashHost, item: TrashItem): TrashEntry | null {
  checkContext(work, item.context);
  const expires = Date.parse(item.expiresAt);
  if (!Number.isFinite(expires) || expires <= Date.now()) fail('trash_expired');
  if (item.shared && item.visibility !== work.connection?.visibility) fail('audience_changed');
  if (item.token !== undefined) return entryOf(work, item);
  if (!item.shared) fail('trash_changed');
  return null;
}

async function checkMarker(work: TrashHost): Promise<void> {
  if (!work.folder) return;
  await RecoveryJournal.verify(work.folder, { project: work.data.id, initial: !work.hashes.has(projectMarkerPath) });
}

/** Drops an entry when it is still the current one, deleting its body in the next save; the caller redraws. */
function dropEntry(work: TrashHost, entry: TrashEntry): void {
  const { [entry.page.id]: held, ...rest } = entries(work);
  if (held !== entry) return;
  work.saver.cache(cacheEdit(bodyKey(work, entry)));
  work.model.trash('user', 'trash', Object.keys(rest).length === 0 ? undefined : rest, 'later');
}

/** Keeps a removed page: its record and its document's state, written with the file's deletion. */
export function trashPage(work: TrashHost, page: PageRecord, doc: PageDoc, removal?: string): TrashItem {
  if (page.shared && !removal) fail('unsubmitted');
  const held = entries(work)[page.id];
  if (held) dropEntry(work, held);
  const entry: TrashEntry = { page: structuredClone(page), project: work.data.id, token: removal ?? newId(), deleted: Date.now(), actor: work.user?.id ?? null };
  if (page.shared) entry.visibility = work.connection?.visibility as number;
  work.model.trash('user', 'trash', { ...entries(work), [page.id]: entry }, 'later');
  const body: TrashBody = { id: page.id, project: entry.project, token: entry.token, state: doc.snapshot() };
  work.saver.cache(cacheEdit(bodyKey(work, entry), body));
  return itemOf(entry, contextOf(work));
}

/** Drops entries 30 days old or more (and with `all`, every shared one). True when any went. */
export function expireTrash(work: TrashHost, all = false): boolean {
  const now = Date.now();
  let dropped = false;
  work.model.write('user', () => {
    for (const entry of Object.values(entries(work))) {
      const gone = entry.page.shared && (all || !work.data.queue.some((queued) => queued.id === entry.token));
      if (now - entry.deleted >= TRASH_MS || gone) {
        dropEntry(work, entry);
        dropped = true;
      }
    }
    if (all) work.model.trash('user', 'trashIntents', undefined);
  });
  return dropped;
}

export async function listTrash(work: TrashHost): Promise<TrashList> {
  checkContext(work);
  await checkMarker(work);
  if (expireTrash(work)) await work.saver.flush();
  checkContext(work);
  // The cloud project's own trash belongs to the cloud link of the project.
  await checkMarker(work);
  checkContext(work);
  const context = contextOf(work);
  const now = Date.now();
  const pages: TrashItem[] = [];
  for (const entry of Object.values(entries(work))) {
    if (entry.project !== work.data.id || now - entry.deleted >= TRASH_MS) continue;
    if (entry.page.shared) continue;
    pages.push(itemOf(entry, context));
  }
  pages.sort((a, b) => b.deletedAt.localeCompare(a.deletedAt) || b.version - a.version);
  return { pages, offline: false, unsupported: false };
}

async function readBody(work: TrashHost, item: TrashItem): Promise<{ entry: TrashEntry; body: TrashBody }> {
  checkItem(work, item);
  await work.saver.flush();
  await checkMarker(work);
  let entry = checkItem(work, item)!;
  const body = (await work.db.get(bodyKey(work, entry))) as string | null;
  await checkMarker(work);
  entry = checkItem(work, item)!;
  let parsed: TrashBody | null = null;
  try {
    parsed = body === null ? null : (JSON.parse(body) as TrashBody);
  } catch {
    parsed = null;
  }
  if (!parsed || parsed.project !== entry.project || parsed.token !== entry.token || parsed.id !== entry.page.id || typeof parsed.state !== 'string') fail('storage');
  return { entry, body: parsed };
}

export async function previewTrashed(work: TrashHost, item: TrashItem): Promise<string> {
  if (item.token === undefined) fail('trash_changed');
  const { body } = await readBody(work, item);
  const doc = PageDoc.restore(body.state);
  try {
    return doc.text;
  } finally {
    doc.destroy();
  }
}

/** The checks before a page comes back at a path; returned so that they can be run again. */
function restoreGuard(work: TrashHost, item: TrashItem, path: string): () => Promise<void> {
  checkItem(work, item);
  if (!isValidPath(path) || !isTextPath(path) || hasBidi(path)) fail('bad_path');
  const target = cloudPath(path, work.data.scopes);
  if (item.shared && target === null) fail('scope_boundary');
  const entry = item.token !== undefined ? entries(work)[item.id] : undefined;
  if (!item.shared && target !== null && !(entry?.page.detached && entry.page.path === path)) fail('scope_boundary');
  if (item.shared && item.token !== undefined && path !== item.path) fail('unsubmitted');
  const links = linkGuard(work, [path], item.shared, () => fail('link_conflict'));
  return async () => {
    checkItem(work, item);
    if (work.data.pages[item.id] || inUse(work, path)) fail('path_taken');
    if (work.conflicts[item.id] || work.cardsFor(item.id).length > 0 || work.awaitingDisk) fail('stale_edit');
    (await links.complete()).check();
    if (work.folder && !(await work.folder.canCreate(path))) fail('path_taken');
    await checkMarker(work);
    checkItem(work, item);
    if (work.data.pages[item.id] || inUse(work, path)) fail('path_taken');
  };
}

export function restoreFromTrash(work: TrashHost, item: TrashItem, path: string): Promise<void> {
  if (!isValidPath(path)) fail('bad_path');
  if (item.token === undefined) fail('network');
  return exclusive(work, async () => {
    checkItem(work, item);
    await work.saver.flush();
    await work.scanner.exclusive(async () => {
      const { entry, body } = await readBody(work, item);
      const guard = restoreGuard(work, item, path);
      await guard();
      entryOf(work, item);
      const removal = entry.page.shared ? work.data.queue.findIndex((queued) => queued.id === entry.token) : -1;
      if (removal >= 0 && work.state === 'syncing') fail('unsubmitted');
      const page: PageRecord = { ...structuredClone(entry.page), path };
      delete page.fileId;
      delete page.missing;
      const doc = PageDoc.restore(body.state);
      work.disk.delete(path);
      work.model.write('user', () => {
        if (removal >= 0) {
          // The removal was never sent: taking it back brings the page back at its version.
          const [queued] = work.model.unqueue('user', removal, 1);
          page.version = ((queued!.change as { expected?: number }).expected ?? page.version) as number;
          work.model.connection('user', { cursor: 0 });
        }
        addPage(work, 'user', page, doc);
        dropEntry(work, entry);
        work.model.pageChanged('user', page.id);
      });
    });
    await work.saver.flush();
    if (item.shared) work.syncNow?.();
  });
}

export function purgeFromTrash(work: TrashHost, item: TrashItem): Promise<void> {
  return exclusive(work, async () => {
    const entry = checkItem(work, item);
    if (!item.canPurge) fail('denied');
    if (!entry) fail('network');
    if (entry.page.shared) fail('denied');
    await checkMarker(work);
    const held = checkItem(work, item)!;
    work.model.write('user', () => dropEntry(work, held));
    await work.saver.flush();
  });
}

export async function undoRemoval(work: TrashHost, item: TrashItem): Promise<void> {
  checkContext(work, item.context);
  if (item.token === undefined) fail('trash_changed');
  await restoreFromTrash(work, item, item.path);
}

/** Saves a removal whose save failed: a retry after the failure, else a save. */
export async function retryDeletion(work: TrashHost, item: TrashItem): Promise<TrashItem> {
  if (work.closed || work.state === 'revoked' || work.state === 'expired') fail('read_only');
  const entry = entries(work)[item.id];
  if (!entry || entry.project !== work.data.id || entry.token !== item.token || entry.deleted !== item.version || entry.page.path !== item.path || entry.page.shared !== item.shared || work.data.pages[item.id]) {
    fail('trash_changed');
  }
  if (entry.page.shared) {
    const role = work.connection?.role;
    if (typeof role !== 'number' || role < 3 || work.connection?.account !== work.user?.id || entry.actor !== work.user?.id) fail('read_only');
    const removal = work.data.queue.find((queued) => queued.id === entry.token);
    if (work.connection?.visibility !== entry.visibility || removal?.visibility !== entry.visibility) fail('audience_changed');
    if (!removal || removal.attempted || (removal.change as { id?: string }).id !== item.id) fail('trash_changed');
  }
  if (work.recovery) fail('recovery');
  if (work.error) await work.saver.retry();
  else await work.saver.flush();
  return item;
}

/** No trash operation runs and an intent still has attempts left; intents come with the cloud link. */
export function hasTrashIntents(work: TrashHost): boolean {
  if (busy.has(work)) return false;
  const intents = work.data.trashIntents as Record<string, { attempts?: number }> | undefined;
  return !!intents && Object.values(intents).some((intent) => (intent.attempts ?? 0) < 3);
}
