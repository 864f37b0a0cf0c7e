// Opening a folder project: the recovery journal left in the cache, the side files, the cached
// record, page records for page files, the page side files read after opening, and the first
// look at the folder. Every wait is followed by checks that the object is open.

import type { CacheChange, CacheStore } from '../../store/cache';
import { RecoveryJournal, type DraftIdentity, type RecoveryIntent } from '../records/journal';
import { cloudProjectPrefix, docKey, folderPrefix, RECOVERY } from '../../store/cachekeys';
import { requireTabLock, type Release } from '../../store/cache';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord, type WorkspaceRecord } from '../records/records';
import { newId } from '../../shell/host/command';
import { QuillfenError, errorCode, fail } from '../../shell/host/errors';
import type { FileRead, Folder, RecoveryDraft, Write } from '../files/folder';
import { isTextPath, mediaFile } from '../files/media';
import { foldCase } from '../files/paths';
import { linkedPages, loadMetadata, metadataPath, projectMarkerPath, type MetadataResult, type PageMetadata } from '../files/sidefiles';
import { parseCachedDoc, readCachedDoc, restoreCachedDoc, type CachedText } from './cachedoc';
import { contentHash } from '../files/text';
import { loadSideFiles } from './sideseen';
import { sameWrites } from './save';
import type { Navigator } from './nav';
import type { Workspace } from './ports';
import { expireTrash, type TrashHost } from './trash';
import { cloudFiles } from './cloud';
import type { WorkUser } from './types';

/** Above this many cached pages, page side files are read after opening. */
export const DEFER_PAGES = 256;
/**
 * Side files whose hashes one turn of the serial queue checks. A save waits for at most one turn;
 * within it the host hashes the next requests while the last answer is checked, so a check of
 * every side file of a large project is not one round trip per 128 files.
 */
export const FINGERPRINT_SLICE = 1024;
/** Fingerprint requests sent ahead of the one being checked. */
const FINGERPRINTS_AHEAD = 2;

/** The members of the workspace that opening uses; its start expires the trash. */
export type OpenHost = TrashHost &
  Pick<Workspace, 'active' | 'advance' | 'begin' | 'busy' | 'cardShared' | 'deferredMetadata' | 'initialTree' | 'metadata' | 'page' | 'records' | 'render' | 'report' | 'serial' | 'setRecovery' | 'skipped'> & {
    readonly navigator: Navigator;
  };

/** What the workspace object is made of. */
export type WorkArgs = [db: CacheStore, prefix: string, data: WorkspaceRecord, records: WorkspaceRecords, user: WorkUser | null, folder: Folder | null];

// ---------------------------------------------------------------------------
// online

/** The cloud project as the service lists it; the connection takes all of its fields. */
export interface CloudProjectRecord {
  id: string;
  name: string;
  personal?: boolean;
  owner?: string;
  [member: string]: unknown;
}

/** A claim on a replica's prefix taken before opening (a browser tab's own copy). */
export interface ReplicaClaim {
  prefix: string;
  release: Release;
}

/** A cloud replica kept in the device cache, without a folder. */
export async function online<W extends OpenHost & { release: Release | null; files: unknown[] }>(
  construct: (...args: WorkArgs) => W,
  db: CacheStore,
  account: WorkUser,
  project: CloudProjectRecord,
  claim?: ReplicaClaim,
): Promise<W> {
  const prefix = claim?.prefix ?? cloudProjectPrefix(account.id, project.id);
  const release = claim?.release ?? (await requireTabLock(prefix));
  try {
    const records = new WorkspaceRecords(db, prefix, claim !== undefined);
    const record = (await records.load()) ?? newWorkspaceRecord(project.name, project.id);
    const held = record.connection;
    if (held) {
      const ownPersonal = project.personal === true && project.owner === account.id;
      if (held.account !== account.id || held.id !== project.id || (held.personal === true && !ownPersonal)) fail('denied');
    }
    // What this device tracks of the link stays: the service's record never carries it.
    const kept: Record<string, unknown> = {};
    for (const key of ['cursor', 'folderLink', 'lastSync', 'feed'] as const) if (held?.[key] !== undefined) kept[key] = held[key];
    record.connection = { ...held, ...project, ...kept, cursor: typeof held?.cursor === 'number' ? held.cursor : 0, account: account.id };
    record.scopes = [{ folder: '', name: '' }];
    const work = construct(db, prefix, record, records, account, null);
    work.files = cloudFiles(record.assets);
    work.release = release;
    await work.navigator.restore();
    work.begin('open');
    return work;
  } catch (e) {
    release();
    throw e;
  }
}

// ---------------------------------------------------------------------------
// fromFolder

export async function fromFolder<W extends OpenHost>(construct: (...args: WorkArgs) => W, db: CacheStore, folder: Folder, user: WorkUser | null): Promise<W> {
  const selection = folder.selection;
  const prefix = folderPrefix(selection.id, user?.id);
  // A folder project lives only in the desktop program, whose cache restores go through the
  // folder store.
  const journal = new RecoveryJournal(db, prefix, true);
  let identity: DraftIdentity | null = await journal.identity(folder);
  let cachedRecovery: RecoveryDraft | null = null;
  let replayed = false;

  // The folder store holds the journaled change itself when a file changed while it applied
  // it: the journal holds the whole change, so the store's copy goes to page history and the
  // journal is replayed as below.
  const draft = selection.recovery;
  if (identity && draft && draft.reason.startsWith('conflict')) {
    const intent = await journal.load();
    if (intent && sameWrites(intent.writes, draft.writes)) {
      await folder.archive(await RecoveryJournal.journal(folder, draft, identity.project));
      selection.recovery = null;
    }
  }

  if (identity && !selection.recovery) {
    const intent = await journal.load();
    try {
      if (intent) {
        try {
          await journal.restore(folder, identity, intent);
        } catch (e) {
          const rebased = errorCode(e) === 'conflict' ? await rebaseRefused(db, prefix, folder, intent) : null;
          if (!rebased) throw e;
          await journal.restore(folder, identity, rebased);
        }
        replayed = intent.writes.length > 0;
      }
    } catch (e) {
      const code = errorCode(e);
      if (code === 'folder_replaced') throw e;
      await RecoveryJournal.verify(folder, identity);
      const draft = await folder.recover();
      if (draft) selection.recovery = draft;
      else if ((await db.get(prefix + RECOVERY)) !== null) {
        cachedRecovery = { reason: code, writes: intent?.writes ?? [], identity };
      }
    }
  }

  if (selection.recovery) identity = await RecoveryJournal.journal(folder, selection.recovery, identity?.project);
  else if (identity && replayed) identity = { project: identity.project, initial: false };

  const records = new WorkspaceRecords(db, prefix);
  const cached = await records.load();
  const closedNever = () => false;
  let defer = cached !== null && Object.keys(cached.pages).length > DEFER_PAGES && !selection.recovery && !cachedRecovery;
  let stamps: CacheChange[] = [];
  const withPages = async (): Promise<MetadataResult> => {
    const loaded = await loadSideFiles(db, prefix, folder, closedNever, linkedPages(Object.values(cached?.tasks ?? {})));
    stamps = loaded.changes;
    return loaded.result;
  };
  let meta: MetadataResult = defer ? await loadMetadata(folder, false, closedNever) : await withPages();
  if (defer && meta.project !== cached!.id) {
    meta = await withPages();
    defer = false;
  }

  const marker = meta.project;
  if (identity && marker !== null && marker !== identity.project) fail('folder_replaced');
  if (identity && marker === null && (!identity.initial || (cached !== null && cached.id !== identity.project))) fail('folder_replaced');
  if (
    cached?.connection &&
    cached.id !== marker &&
    (marker !== null || Object.values(cached.pages).some((page) => page.shared))
  ) {
    fail('folder_replaced');
  }

  const useCached = cached !== null && (marker === null || marker === cached.id);
  const record: WorkspaceRecord = useCached ? cached! : newWorkspaceRecord(selection.name, marker ?? identity?.project ?? newId());
  record.name = selection.name;

  const work = construct(db, prefix, record, records, user, folder);
  if (stamps.length > 0) unwrittenStamps.set(work, stamps);

  // Cards and boards from the side files; the cloud project's own stay as the cache holds them.
  const cards = [...meta.tasks.values()].filter((task) => {
    const held = record.tasks[task.id];
    if (held && held.data.inboxAt !== undefined && held.data.inboxAt !== null) fail('invalid_metadata');
    return !held || work.cardShared(held) === false;
  });
  const boards = [...meta.boards.values()].filter((board) => !record.sharedBoards.includes(board.id));
  work.model.adoptFiles(boards, cards);

  if (cachedRecovery) work.setRecovery(cachedRecovery, true);

  for (const [path, hash] of meta.hashes) work.hashes.set(path, hash);
  for (const page of meta.lookup.values()) {
    shareRecordStrings(page, record.pages[page.id]);
    work.metadata.set(page.id, page);
    if (!record.pages[page.id]) work.model.addPage('disk', { id: page.id, path: page.path, shared: false, version: 0 }, 'later');
  }

  work.files = selection.entries;
  if (!useCached) registerFiles(work);
  await work.navigator.restore();

  // A tree taken from the cache is shown at once; the first scan replaces it.
  work.begin(defer ? 'deferred' : useCached && work.recovery === null ? 'cached' : 'inspecting');
  if (work.initialTree) {
    const active = work.page;
    if (active && !active.missing) {
      try {
        const file = await folder.read(active.path);
        if (file && file.fileId === active.fileId) await work.documents.read(active.id, file);
        else {
          await work.scanner.reconcile(true);
          if (!work.closed && !work.initialTree) await work.documents.loadChecked(active.id);
        }
      } catch (e) {
        work.report(e);
      }
    }
  }

  if (identity) await RecoveryJournal.verify(folder, { project: identity.project, initial: identity.initial && marker === null });
  return work;
}

/** The side file's own copies of the page's id and path go where the record holds the same. */
function shareRecordStrings(page: PageMetadata, record: PageRecord | undefined): void {
  if (!record || record.id !== page.id || record.path !== page.path) return;
  page.id = record.id;
  page.path = record.path;
}

function writeExpects(write: Write, file: FileRead | null): boolean {
  return (file?.hash ?? null) === (write.expected ?? null) && (!write.expectedId || file?.fileId === write.expectedId);
}

/**
 * A journaled change the folder refused because another program wrote one of its page files
 * since it was read. That page's write is left out of the replay, and its document is stored
 * with the text the change started from as its base, so that loading the page merges the file
 * into it as any outside edit is merged, and only an overlap becomes that page's conflict (the
 * program's text kept as its draft). Writes that landed meanwhile are replayed as no changes.
 * Null when the refusal is of another kind: a side file changed, or no document to rebase.
 */
async function rebaseRefused(db: CacheStore, prefix: string, folder: Folder, intent: RecoveryIntent): Promise<RecoveryIntent | null> {
  const docPrefix = prefix + docKey('');
  const edits = intent.edits.map((edit) => ({ ...edit }));
  const used = new Set<CacheChange>();
  /** The page ids that the change's page side files name for each path. */
  const sides = new Map<string, string>();
  for (const write of intent.writes) {
    if (!write.path.startsWith('.quillfen/pages/') || typeof write.text !== 'string') continue;
    try {
      const side = JSON.parse(write.text) as { id?: unknown; path?: unknown };
      if (typeof side.id === 'string' && typeof side.path === 'string') sides.set(side.path, side.id);
    } catch {
      // A side file the replay itself refuses.
    }
  }
  const docEdit = async (path: string, text: string): Promise<CacheChange | undefined> => {
    const named = sides.get(path);
    let hash: string | undefined;
    const candidates: CacheChange[] = [];
    for (const edit of edits) {
      if (used.has(edit) || !edit.key.startsWith(docPrefix) || typeof edit.value !== 'string') continue;
      let entry;
      try {
        entry = parseCachedDoc(edit.value);
      } catch {
        continue;
      }
      if (entry?.base !== undefined ? entry.base === text : entry?.baseHash !== undefined && entry.baseHash === (hash ??= await contentHash(text))) {
        candidates.push(edit);
      }
    }
    return candidates.find((edit) => edit.key === docPrefix + named) ?? candidates[0];
  };
  /** The text the stored entry's document was saved with, when it has the expected hash. */
  const storedBase = async (value: CachedText, expected: string): Promise<string | null> => {
    let stored;
    try {
      stored = parseCachedDoc(value);
    } catch {
      return null;
    }
    if (stored?.base !== undefined) return (await contentHash(stored.base)) === expected ? stored.base : null;
    if (stored?.baseHash !== expected) return null;
    let text: string;
    try {
      const doc = restoreCachedDoc(stored);
      text = doc.text;
      doc.destroy();
    } catch {
      return null;
    }
    return (await contentHash(text)) === expected ? text : null;
  };

  const writes: Write[] = [];
  let rebased = false;
  for (const write of intent.writes) {
    if (mediaFile(write.path)) {
      writes.push(write);
      continue;
    }
    const file = await folder.read(write.path);
    const text = write.text ?? null;
    if (writeExpects(write, file)) writes.push(write);
    else if (file && file.text === text) writes.push({ ...write, expected: file.hash, expectedId: file.fileId });
    else if (!file && text === null) continue;
    else {
      if (write.path.startsWith('.quillfen/') || !isTextPath(write.path) || text === null) return null;
      const edit = await docEdit(write.path, text);
      if (!edit) return null;
      used.add(edit);
      const { baseHash: _, ...entry } = parseCachedDoc(edit.value!)!;
      // The text the program's document started from; without a known one, nothing is taken
      // for granted and the two texts meet as a conflict. It is neither the file's text nor the
      // document's, so the entry holds it whole.
      const base = (write.expected && (await storedBase(await readCachedDoc(db, prefix, edit.key.slice(docPrefix.length)), write.expected))) || '';
      edit.value = JSON.stringify({ ...entry, base });
      rebased = true;
    }
  }
  return rebased ? { writes, edits } : null;
}

// ---------------------------------------------------------------------------
// Page records for page files

/** Records the listing's folders and a page record for each new page file; the caller redraws. */
export function registerFiles(work: OpenHost, reviewPaths: ReadonlySet<string> = new Set()): PageRecord[] {
  work.model.folders(
    'disk',
    work.files.filter((entry) => entry.dir).map((entry) => entry.path),
    'later',
  );
  const held = new Set<string>();
  for (const page of work.pages) held.add(page.path);
  // Folding every path costs more than the rest of a large folder's scan; only a file no page
  // holds by its exact path needs it.
  let byFold: Map<string, PageRecord> | undefined;
  const added: PageRecord[] = [];
  for (const entry of work.files) {
    if (entry.dir || !isTextPath(entry.path) || held.has(entry.path)) continue;
    if (!byFold) {
      byFold = new Map<string, PageRecord>();
      for (const page of work.pages) byFold.set(foldCase(page.path), page);
    }
    const folded = foldCase(entry.path);
    const holder = byFold.get(folded);
    if (holder) {
      if (holder.path !== entry.path) work.skipped.add(entry.path);
      continue;
    }
    const page: PageRecord = { id: newId(), path: entry.path, shared: false, version: 0 };
    if (entry.fileId) page.fileId = entry.fileId;
    if (reviewPaths.has(entry.path)) {
      page.detached = true;
      page.review = {};
    }
    work.model.addPage('disk', page, 'later');
    byFold.set(folded, page);
    added.push(page);
  }
  return added;
}

// ---------------------------------------------------------------------------
// Side files read after opening

function closedError(): QuillfenError {
  return new QuillfenError('closed');
}

async function fingerprintsOf(work: OpenHost, paths: readonly string[]): Promise<Map<string, string | null>> {
  const out = new Map<string, string | null>();
  for await (const batch of work.folder!.fingerprints(paths, FINGERPRINTS_AHEAD)) {
    if (work.closed) throw closedError();
    for (const item of batch) {
      if (item.error) throw new QuillfenError(item.error);
      out.set(item.path, item.file?.hash ?? null);
    }
  }
  return out;
}

export async function finishMetadata(work: OpenHost): Promise<void> {
  const folder = work.folder;
  if (!work.deferredMetadata || !folder) return;
  const before = new Map(work.hashes);
  const knownIds = new Set(Object.keys(work.data.pages));
  const linked = linkedPages(Object.values(work.data.tasks));
  const { result: loaded, read, changes } = await loadSideFiles(work.db, work.prefix, folder, () => work.closed, linked);
  if (loaded.project !== work.data.id) fail('folder_replaced');
  const paths = new Set<string>([...before.keys(), ...loaded.hashes.keys()]);
  // Side files taken as last read were listed unchanged: only those read now, and those this
  // object holds, are read again to see that nothing changed in between.
  const fresh = await fingerprintsOf(work, [...new Set<string>([...before.keys(), ...read.keys()])]);
  for (const [path, hash] of loaded.hashes) if (!read.has(path) && !before.has(path)) fresh.set(path, hash);
  await work.serial.idle();
  if (work.closed) throw closedError();

  const markerHash = before.get(projectMarkerPath);
  if (markerHash !== fresh.get(projectMarkerPath) || markerHash !== loaded.hashes.get(projectMarkerPath)) fail('folder_replaced');

  const recheck: string[] = [];
  for (const path of new Set<string>([...paths, ...work.hashes.keys()])) {
    const held = work.hashes.get(path);
    const old = before.get(path);
    const now = fresh.get(path) ?? undefined;
    const read = loaded.hashes.get(path);
    if (held !== old) {
      // This object wrote the file meanwhile.
      if (now !== held) recheck.push(path);
      continue;
    }
    if (now !== read) fail('metadata_changed');
    if (held !== read && !(held === undefined && path.startsWith('.quillfen/pages/'))) fail('metadata_changed');
  }
  await checkMetadata(work, recheck);
  if (work.closed) throw closedError();

  let folded: Set<string> | null = null;
  for (const page of loaded.lookup.values()) {
    if (knownIds.has(page.id) || work.data.pages[page.id]) continue;
    folded ??= new Set(work.pages.map((other) => foldCase(other.path)));
    if (folded.has(foldCase(page.path))) fail('metadata_changed');
  }
  for (const page of loaded.lookup.values()) {
    if (work.metadata.has(page.id)) continue;
    if (!work.data.pages[page.id]) {
      if (knownIds.has(page.id)) continue; // removed meanwhile
      work.model.addPage('disk', { id: page.id, path: page.path, shared: false, version: 0 }, 'later');
    }
    const path = metadataPath('pages', page.id);
    shareRecordStrings(page, work.data.pages[page.id]);
    work.metadata.set(page.id, page);
    const hash = loaded.hashes.get(path);
    if (hash !== undefined) work.hashes.set(path, hash);
  }
  if (changes.length > 0) await work.serial.run(() => (work.closed ? undefined : work.db.save(changes)));
  work.advance('cached');
}

export async function checkMetadata(work: OpenHost, given?: readonly string[]): Promise<void> {
  const folder = work.folder;
  if (!folder || work.closed) return;
  const paths =
    given !== undefined
      ? [...given]
      : await work.serial.run(async () => [...new Set<string>([...(await folder.metadataPaths(true)), ...work.hashes.keys()])]);
  for (let at = 0; at < paths.length; at += FINGERPRINT_SLICE) {
    const slice = paths.slice(at, at + FINGERPRINT_SLICE);
    const stop = await work.serial.run(async () => {
      if (work.closed) return true;
      for await (const batch of folder.fingerprints(slice, FINGERPRINTS_AHEAD)) {
        if (work.closed) return true;
        for (const item of batch) {
          if (item.error) throw new QuillfenError(item.error);
          const hash = item.file?.hash;
          if (hash === work.hashes.get(item.path)) continue;
          fail(item.path === projectMarkerPath ? 'folder_replaced' : 'metadata_changed');
        }
      }
      return false;
    });
    if (stop) return;
  }
}

// ---------------------------------------------------------------------------
// After the session made the object its workspace

const FIRST_PAGE = /^(?:index|readme)\.md$/i;
const MARKDOWN = /\.(?:md|markdown)$/i;

export async function startup(work: OpenHost): Promise<void> {
  if (!work.readOnly && expireTrash(work)) {
    try {
      await work.saver.flush();
    } catch (e) {
      work.report(e);
    }
  }
  const tab = work.active;
  if (!tab) {
    const visible = work.pages.filter((page) => !page.missing);
    const first =
      visible.find((page) => FIRST_PAGE.test(page.path)) ?? visible.find((page) => MARKDOWN.test(page.path)) ?? visible[0];
    if (first) {
      try {
        await work.navigator.open({ kind: 'page', id: first.id }, 'switch');
      } catch (e) {
        work.report(e);
      }
    }
  } else if (tab.kind === 'page') {
    const page = work.data.pages[tab.id];
    if (page && !page.missing) {
      try {
        await work.documents.load(page.id);
      } catch (e) {
        work.report(e);
      }
    }
  }
  if (work.folder && !work.recovery && !work.error && !work.busy) {
    await work.serial.run(() => (work.closed ? undefined : work.records.save(work.data)));
  }
  work.render();
}

/**
 * What an opening read of the page side files, recorded for the next opening, by workspace. It
 * tells nothing to this one: it is written once the first reconciliation is done rather than
 * before the tree is shown, where its few megabytes held up every folder command behind them. A
 * program that ends first only reads those side files again next time.
 */
const unwrittenStamps = new WeakMap<OpenHost, CacheChange[]>();

export async function observe(work: OpenHost): Promise<void> {
  if (!work.folder || !(await work.scanner.watch())) return;
  try {
    await work.scanner.initial();
  } catch (e) {
    work.report(e);
  }
  const stamps = unwrittenStamps.get(work);
  unwrittenStamps.delete(work);
  // In the serial queue, which closing waits for.
  if (stamps) work.serial.run(() => work.db.save(stamps)).catch((e: unknown) => work.report(e));
  work.scanner.followedOnce();
  if (!work.initialTree) work.advance('open');
  work.render();
}
