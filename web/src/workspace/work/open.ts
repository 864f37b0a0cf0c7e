// Opening a folder project: the recovery journal left in the cache, the side files, the cached
// record, page records for page files, the page side files read after opening, and the first
// look at the folder. Every wait is followed by checks that the object is open.

import type { CacheStore } from '../../store/cache';
import { RecoveryJournal, type DraftIdentity } from '../../store/journal';
import { folderPrefix, RECOVERY } from '../../store/keys';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord, type WorkspaceRecord } from '../../store/records';
import { newId } from '../../shell/command';
import { QuillfenError, errorCode } from '../../shell/errors';
import type { Folder, RecoveryDraft } from '../files/folder';
import { isTextPath } from '../files/media';
import { foldCase } from '../files/paths';
import { loadMetadata, metadataPath, projectMarkerPath, type MetadataResult } from '../files/sidefiles';
import type { Work } from './work';
import type { WorkUser } from './types';

/** Above this many cached pages, page side files are read after opening. */
export const DEFER_PAGES = 256;
export const FINGERPRINT_SLICE = 128;

type Construct = (...args: ConstructorParameters<typeof Work>) => Work;

function fail(code: string): never {
  throw new QuillfenError(code);
}

// ---------------------------------------------------------------------------
// fromFolder

export async function fromFolder(construct: Construct, db: CacheStore, folder: Folder, user: WorkUser | null): Promise<Work> {
  const selection = folder.selection;
  const prefix = folderPrefix(selection.id, user?.id);
  // A folder project lives only in the desktop program, whose cache restores go through the
  // folder store.
  const journal = new RecoveryJournal(db, prefix, true);
  let identity: DraftIdentity | null = await journal.identity(folder);
  let cachedRecovery: RecoveryDraft | null = null;
  let replayed = false;

  if (identity && !selection.recovery) {
    const intent = await journal.load();
    try {
      if (intent) {
        await journal.restore(folder, identity, intent);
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
  let meta: MetadataResult = await loadMetadata(folder, !defer, closedNever);
  if (defer && meta.project !== cached!.id) {
    meta = await loadMetadata(folder, true, closedNever);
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

  // Cards and boards from the side files.
  for (const task of meta.tasks.values()) {
    const held = record.tasks[task.id];
    if (held && held.data.inboxAt !== undefined && held.data.inboxAt !== null) fail('invalid_metadata');
    if (held && work.taskShared(held) !== false) continue;
    record.tasks[task.id] = task;
  }
  for (const board of meta.boards.values()) {
    if (record.sharedBoards.includes(board.id)) continue;
    record.boards[board.id] = board;
  }

  if (cachedRecovery) work.setRecovery(cachedRecovery, true);

  for (const [path, hash] of meta.hashes) work.hashes.set(path, hash);
  for (const page of meta.lookup.values()) {
    work.metadata.set(page.id, page);
    if (!record.pages[page.id]) record.pages[page.id] = { id: page.id, path: page.path, shared: false, version: 0 };
  }

  work.files = selection.entries;
  if (!useCached) work.registerFiles();
  await work.restoreNavigation();

  // A tree taken from the cache is shown at once; the first scan replaces it.
  work.begin(defer ? 'deferred' : useCached && work.recovery === null ? 'cached' : 'inspecting');
  if (work.initialTree) {
    const active = work.page;
    if (active && !active.missing) {
      try {
        const file = await folder.read(active.path);
        if (file && file.fileId === active.fileId) await work.read(active.id, file);
        else {
          await work.reconcileDisk(true);
          if (!work.closed && !work.initialTree) await work.loadChecked(active.id);
        }
      } catch (e) {
        work.report(e);
      }
    }
  }

  if (identity) await RecoveryJournal.verify(folder, { project: identity.project, initial: identity.initial && marker === null });
  return work;
}

// ---------------------------------------------------------------------------
// Page records for page files

export function registerFiles(work: Work, reviewPaths: ReadonlySet<string>): PageRecord[] {
  work.treeVersion++;
  work.data.folders = work.files.filter((entry) => entry.dir).map((entry) => entry.path);
  const byFold = new Map<string, PageRecord>();
  for (const page of work.pages) byFold.set(foldCase(page.path), page);
  const added: PageRecord[] = [];
  for (const entry of work.files) {
    if (entry.dir || !isTextPath(entry.path)) continue;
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
    work.data.pages[page.id] = page;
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

async function fingerprintsOf(work: Work, paths: readonly string[]): Promise<Map<string, string | null>> {
  const out = new Map<string, string | null>();
  for await (const batch of work.folder!.fingerprints(paths)) {
    if (work.closed) throw closedError();
    for (const item of batch) {
      if (item.error) fail(item.error);
      out.set(item.path, item.file?.hash ?? null);
    }
  }
  return out;
}

export async function finishMetadata(work: Work): Promise<void> {
  const folder = work.folder;
  if (!work.deferredMetadata || !folder) return;
  const before = new Map(work.hashes);
  const knownIds = new Set(Object.keys(work.data.pages));
  const loaded = await loadMetadata(folder, true, () => work.closed);
  if (loaded.project !== work.data.id) fail('folder_replaced');
  const paths = new Set<string>([...before.keys(), ...loaded.hashes.keys()]);
  const fresh = await fingerprintsOf(work, [...paths]);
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
      work.data.pages[page.id] = { id: page.id, path: page.path, shared: false, version: 0 };
      work.treeVersion++;
    }
    const path = metadataPath('pages', page.id);
    work.metadata.set(page.id, page);
    const hash = loaded.hashes.get(path);
    if (hash !== undefined) work.hashes.set(path, hash);
  }
  work.advance('cached');
}

export async function checkMetadata(work: Work, given?: readonly string[]): Promise<void> {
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
      for await (const batch of folder.fingerprints(slice)) {
        if (work.closed) return true;
        for (const item of batch) {
          if (item.error) fail(item.error);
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

export async function startup(work: Work): Promise<void> {
  if (!work.readOnly && work.expireTrash()) {
    try {
      await work.flush();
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
        await work.open({ kind: 'page', id: first.id });
      } catch (e) {
        work.report(e);
      }
    }
  } else if (tab.kind === 'page') {
    const page = work.data.pages[tab.id];
    if (page && !page.missing) {
      try {
        await work.load(page.id);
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

export async function observe(work: Work): Promise<void> {
  if (!work.folder || !(await work.scanner.watch())) return;
  try {
    await work.scanner.initial();
  } catch (e) {
    work.report(e);
  }
  work.scanner.followedOnce();
  if (!work.initialTree) work.advance('open');
  work.render();
}
