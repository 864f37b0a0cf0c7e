// The trash of pages removed on this device: an entry per page in the workspace record and the
// page document's state in the device cache, written in the same commit that deletes the file.
// Entries live for 30 days. The listed items carry the context they were listed in, and every
// step that waits is followed by the item check and, in a folder project, the marker check.

import { cacheEdit } from '../../store/cache';
import { RecoveryJournal } from '../records/journal';
import { trashKey } from '../../store/cachekeys';
import type { OutboxEntry, PageRecord } from '../records/records';
import { newId } from '../../shell/host/command';
import { errorCode, fail, QuillfenError } from '../../shell/host/errors';
import { PageDoc } from '../document/pagedoc';
import { isTextPath } from '../files/media';
import { cloudPath, isValidPath, localPath } from '../files/paths';
import { isUuid, NIL_UUID } from '../files/sidefiles';
import { projectMarkerPath } from '../files/sidefiles';
import { linkGuard } from '../links/integrity';
import { addPage, hasBidi, inUse, type PagesHost } from './pages';
import type { Workspace } from './ports';
import type { CloudTrash, TrashApi } from './remote';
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
    | 'canEdit'
    | 'cloudTrash'
    | 'pathConflict'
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
  const listed = { offline: false, unsupported: false };
  const pages: TrashItem[] = [];
  const editing = !!work.connection && work.canEdit(true);
  if (editing) {
    const context = contextOf(work);
    const cloud = work.cloudTrash;
    try {
      // Offline, the local entries are still listed; the cloud's wait for the connection.
      if (!cloud || cloud.offline()) fail('network');
      pages.push(...cloudItems(work, await cloud.api.trash(work.connection!.id), context));
    } catch (e) {
      const status = e instanceof QuillfenError ? e.status : 0;
      if (status === 404 || status === 405) listed.unsupported = true;
      else if (errorCode(e) === 'network') listed.offline = true;
      else throw e;
    }
  }
  await checkMarker(work);
  checkContext(work);
  const context = contextOf(work);
  const now = Date.now();
  const fromCloud = new Set(pages.map((item) => item.id));
  for (const entry of Object.values(entries(work))) {
    if (entry.project !== work.data.id || now - entry.deleted >= TRASH_MS || fromCloud.has(entry.page.id)) continue;
    if (entry.page.shared && !(work.connection && work.canEdit(true) && matchesRemoval(work, entry))) continue;
    pages.push(itemOf(entry, context));
  }
  for (const item of pages) item.context = context;
  pages.sort((a, b) => b.deletedAt.localeCompare(a.deletedAt) || b.version - a.version);
  return { pages, ...listed };
}

/** The cloud trash's pages this replica can show, checked. */
function cloudItems(work: TrashHost, answer: unknown, context: string): TrashItem[] {
  const connection = work.connection!;
  const list = answer as { visibility?: unknown; pages?: unknown } | null;
  if (!list || typeof list !== 'object' || !Array.isArray(list.pages)) fail('invalid_response');
  if (list.visibility !== connection.visibility) fail('audience_changed');
  const owner = connection.role === 4 && connection.owner === work.user?.id;
  const now = Date.now();
  const items: TrashItem[] = [];
  for (const value of list.pages as unknown[]) {
    const page = value as Record<string, unknown> | null;
    if (!page || typeof page !== 'object' || typeof page.path !== 'string') fail('invalid_response');
    const path = localPath(page.path, work.data.scopes);
    if (path === null) continue;
    const deleted = Date.parse(String(page.deletedAt));
    const expires = Date.parse(String(page.expiresAt));
    if (!isUuid(page.id) || page.id === NIL_UUID || !isSafeCount(page.version, 1) || !Number.isFinite(deleted) || !Number.isFinite(expires)) fail('invalid_response');
    if (expires <= now) continue;
    items.push({
      id: page.id,
      path,
      version: page.version,
      deletedAt: new Date(deleted).toISOString(),
      expiresAt: new Date(expires).toISOString(),
      actor: typeof page.actor === 'string' ? page.actor : null,
      shared: true,
      canPurge: owner,
      visibility: connection.visibility as number,
      context,
    });
  }
  return items;
}

function isSafeCount(value: unknown, least: number): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= least;
}

/** Whether a shared entry still stands for its queued removal. */
function matchesRemoval(work: TrashHost, entry: TrashEntry): boolean {
  const removal = work.data.queue.find((queued) => queued.id === entry.token);
  const change = removal?.change as { kind?: string; id?: string } | undefined;
  return !!removal && !removal.attempted && change?.kind === 'remove' && change.id === entry.page.id && removal.visibility === entry.visibility && entry.actor === (work.user?.id ?? null);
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
  let state: string;
  if (item.token === undefined) {
    checkItem(work, item);
    const cloud = work.cloudTrash;
    if (!cloud) fail('network');
    const answer = (await cloud.api.previewTrash(work.connection!.id, item.id, { expected: item.version, visibility: item.visibility })) as Record<string, unknown> | null;
    checkItem(work, item);
    if (!answer || answer.id !== item.id || answer.version !== item.version || typeof answer.path !== 'string' || localPath(answer.path, work.data.scopes) !== item.path) fail('trash_changed');
    if (typeof answer.state !== 'string' || answer.state === '') fail('invalid_response');
    state = answer.state;
  } else {
    state = (await readBody(work, item)).body.state;
  }
  let doc: PageDoc;
  try {
    doc = PageDoc.restore(state);
  } catch {
    fail('invalid_response');
  }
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
  const free = targetGuard(work, item.id, path, item.shared);
  return () => free(() => checkItem(work, item));
}

/** That the page can come back at the path: it and the path are free, and no link would turn. */
function targetGuard(work: TrashHost, id: string, path: string, shared: boolean): (check: () => void) => Promise<void> {
  const links = linkGuard(work, [path], shared, () => fail('link_conflict'));
  return async (check) => {
    check();
    if (work.data.pages[id] || inUse(work, path)) fail('path_taken');
    if (work.conflicts[id] || work.cardsFor(id).length > 0 || work.awaitingDisk) fail('stale_edit');
    (await links.complete()).check();
    if (work.folder && !(await work.folder.canCreate(path))) fail('path_taken');
    await checkMarker(work);
    check();
    if (work.data.pages[id] || inUse(work, path)) fail('path_taken');
  };
}

export function restoreFromTrash(work: TrashHost, item: TrashItem, path: string): Promise<void> {
  if (!isValidPath(path)) fail('bad_path');
  if (item.token === undefined) return exclusive(work, () => cloudAction(work, item, 'restore', path));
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
    if (!entry) return cloudAction(work, item, 'purge');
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
  if (item.shared) {
    // A removal on its way is let through first: once the service confirmed it, the page comes
    // back from the cloud trash.
    const removal = work.data.queue.find((queued) => queued.id === item.token);
    if (work.state === 'syncing' || removal?.attempted) await work.cloudTrash?.sync();
    const version = confirmedRemovals(work).find((held) => held.page === item.id)?.version;
    if (version !== undefined) {
      const list = await listTrash(work);
      const found = list.pages.find((listed) => listed.id === item.id && listed.token === undefined && listed.version === version);
      if (!found) fail(list.offline ? 'network' : 'trash_changed');
      await restoreFromTrash(work, found, item.path);
      return;
    }
  }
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

// ---------------------------------------------------------------------------
// Restores and purges in the cloud trash. Each is stored as an intent before it is sent, so a
// crash or a failure leaves it to be sent again by the sync engine, at most three times.

export interface TrashIntent {
  project: string;
  account: string;
  id: string;
  page: string;
  expected: number;
  visibility: number;
  path?: string;
  action?: 'restore' | 'purge';
  attempts?: number;
}

const ATTEMPTS = 3;
const REMEMBERED = 32;
/** Refusals after which an intent is not sent again. */
const FINAL = new Set([403, 404, 405, 409, 410, 413, 422]);

function intents(work: Pick<Workspace, 'data'>): Record<string, TrashIntent> {
  return (work.data.trashIntents as Record<string, TrashIntent> | undefined) ?? {};
}

const removals = new WeakMap<object, { page: string; version: number }[]>();

/** The versions of the page removals the service confirmed lately, newest last. */
function confirmedRemovals(work: object): { page: string; version: number }[] {
  let list = removals.get(work);
  if (!list) removals.set(work, (list = []));
  return list;
}

const properId = (value: unknown): value is string => isUuid(value) && value.toLowerCase() !== NIL_UUID;

function validIntent(work: TrashHost, intent: TrashIntent): boolean {
  const connection = work.connection;
  const user = work.user;
  if (!connection || !user || !intent || typeof intent !== 'object') return false;
  if (![intent.page, intent.id, intent.account, intent.project].every(properId)) return false;
  if (intent.account !== user.id || intent.account !== connection.account || intent.project !== connection.id) return false;
  const role = connection.role;
  if ((role !== 3 && role !== 4) || !work.canEdit(true)) return false;
  if (!isSafeCount(intent.expected, 1) || !isSafeCount(intent.visibility, 0) || intent.visibility !== connection.visibility) return false;
  if (intent.attempts !== undefined && !isSafeCount(intent.attempts, 0)) return false;
  const restoring = intent.path !== undefined;
  if (intent.action !== undefined && (intent.action === 'restore') !== restoring) return false;
  if (!restoring) return role === 4 && connection.owner === user.id;
  if (typeof intent.path !== 'string' || !isValidPath(intent.path)) return false;
  const local = localPath(intent.path, work.data.scopes);
  return local !== null && isValidPath(local) && cloudPath(local, work.data.scopes) === intent.path;
}

function putIntent(work: TrashHost, page: string, intent: TrashIntent | undefined): void {
  const { [page]: _held, ...rest } = intents(work);
  const next = intent === undefined ? rest : { ...rest, [page]: intent };
  work.model.trash('user', 'trashIntents', Object.keys(next).length === 0 ? undefined : next);
}

function dropIntent(work: TrashHost, intent: TrashIntent): void {
  if (intents(work)[intent.page] === intent) putIntent(work, intent.page, undefined);
}

/** Sends a stored intent and waits until the replica has pulled what it did. */
async function sendIntent(work: TrashHost, api: TrashApi, intent: TrashIntent, pull: () => Promise<void>): Promise<void> {
  if (intents(work)[intent.page] !== intent || !validIntent(work, intent)) fail('stale_edit');
  const body: Record<string, unknown> = { id: intent.id, expected: intent.expected, visibility: intent.visibility };
  if (intent.path !== undefined) body.path = intent.path;
  let answer: unknown;
  try {
    answer = intent.path === undefined ? await api.purgeTrash(intent.project, intent.page, body) : await api.restoreTrash(intent.project, intent.page, body);
  } catch (e) {
    checkContext(work);
    if (e instanceof QuillfenError && FINAL.has(e.status)) {
      dropIntent(work, intent);
      await work.saver.flush();
    }
    throw e;
  }
  const reply = answer as Record<string, unknown> | null;
  if (!reply || typeof reply !== 'object' || !isSafeCount(reply.version, intent.expected + 1) || 'id' in reply || 'existing' in reply || 'versions' in reply) {
    fail('invalid_response');
  }
  const version = reply.version as number;
  const cursor = () => (work.connection?.cursor as number | undefined) ?? 0;
  if (cursor() < version) await pull();
  if (cursor() < version) fail('network');
  dropIntent(work, intent);
  await work.saver.flush();
}

/** A pull that goes on while the replica is behind the version it waits for, a few times at most. */
function pullUntil(work: TrashHost, cloud: CloudTrash): () => Promise<void> {
  return async () => {
    const start = (work.connection?.cursor as number | undefined) ?? 0;
    await cloud.sync();
    for (let more = 0; more < 3; more++) {
      const version = (work.connection?.version as number | undefined) ?? 0;
      const cursor = (work.connection?.cursor as number | undefined) ?? 0;
      if (cursor >= version || cursor === start || cloud.offline() || work.pathConflict) return;
      await cloud.sync();
    }
  };
}

/** A restore or purge of a cloud trash item, made an intent, stored, then sent. */
async function cloudAction(work: TrashHost, item: TrashItem, action: 'restore' | 'purge', path?: string): Promise<void> {
  const cloud = work.cloudTrash;
  checkItem(work, item);
  if (!cloud || !work.connection) fail('network');
  const connection = work.connection;
  const owner = connection.role === 4 && connection.owner === work.user?.id;
  if (action === 'purge' && (!item.canPurge || !owner)) fail('denied');
  let target: string | undefined;
  let guard: (() => Promise<void>) | null = null;
  if (action === 'restore') {
    const mapped = cloudPath(path!, work.data.scopes);
    if (mapped === null) fail('scope_boundary');
    target = mapped;
    const held = work.data.pages[item.id];
    if (!(held?.shared && held.path === path)) guard = restoreGuard(work, item, path!);
  }
  const existing = intents(work)[item.id];
  const reused = existing && validIntent(work, existing) && existing.expected === item.version && existing.path === target;
  const intent: TrashIntent = reused
    ? { ...existing }
    : { project: connection.id, account: connection.account as string, id: newId(), page: item.id, expected: item.version, visibility: connection.visibility as number, action };
  if (target !== undefined) intent.path = target;
  delete intent.attempts;
  await checkMarker(work);
  checkItem(work, item);
  await guard?.();
  if (!validIntent(work, intent)) fail('trash_changed');
  putIntent(work, item.id, intent);
  await work.saver.flush();
  await checkMarker(work);
  checkItem(work, item);
  await guard?.();
  await sendIntent(work, cloud.api, intent, pullUntil(work, cloud));
  if (action === 'restore' && !work.data.pages[item.id]?.shared) fail('trash_changed');
}

/** Sends the intents a failure left; the sync engine calls it in every exchange. */
export async function retryTrashIntents(work: TrashHost, api: TrashApi, pull: () => Promise<void>, stopped: () => boolean): Promise<void> {
  if (busy.has(work) || work.readOnly || Object.keys(intents(work)).length === 0) return;
  busy.add(work);
  try {
    for (const intent of Object.values(intents(work))) {
      if (stopped() || work.closed || work.awaitingDisk) return;
      const cursor = (work.connection?.cursor as number | undefined) ?? 0;
      if (!validIntent(work, intent) || intent.expected > cursor) {
        dropIntent(work, intent);
        await work.saver.flush();
        continue;
      }
      if ((intent.attempts ?? 0) >= ATTEMPTS) continue;
      if (intent.path !== undefined) {
        const local = localPath(intent.path, work.data.scopes)!;
        const page = work.data.pages[intent.page];
        if (!page) {
          try {
            await targetGuard(work, intent.page, local, true)(() => checkContext(work));
          } catch (e) {
            const code = errorCode(e);
            if (code !== 'link_conflict' && code !== 'path_taken' && code !== 'stale_edit') throw e;
            dropIntent(work, intent);
            await work.saver.flush();
            continue;
          }
        } else if (!page.shared) {
          dropIntent(work, intent);
          await work.saver.flush();
          continue;
        }
      }
      if (intents(work)[intent.page] !== intent) continue;
      const sent: TrashIntent = { ...intent, attempts: (intent.attempts ?? 0) + 1 };
      putIntent(work, intent.page, sent);
      await work.saver.flush();
      await checkMarker(work);
      try {
        await sendIntent(work, api, sent, pull);
      } catch (e) {
        if (e instanceof QuillfenError && e.status !== 0 && intents(work)[sent.page] !== sent) {
          await pull();
          continue;
        }
        throw e;
      }
    }
  } finally {
    busy.delete(work);
  }
}

/** A removal the service accepted: the page is now found in the cloud trash, not here. */
export function settleTrashRemoval(work: TrashHost, sent: OutboxEntry, version: number): void {
  const change = sent.change as { kind?: string; object?: string; id?: string };
  if (change.kind !== 'remove' || change.object !== 'page' || typeof change.id !== 'string') return;
  const entry = entries(work)[change.id];
  if (!entry?.page.shared || entry.token !== sent.id) return;
  const remembered = confirmedRemovals(work).filter((held) => held.page !== change.id);
  remembered.push({ page: change.id, version });
  removals.set(work, remembered.slice(-REMEMBERED));
  work.model.write('user', () => dropEntry(work, entry));
}
