// Opening a folder project: the recovery journal left in the cache, the side files, the cached
// record, page records for page files, and building page documents from the disk and the cache.
// Every wait is followed by checks that the object is open and the page record unchanged.

import { cacheEdit, type CacheChange, type CacheStore } from '../../store/cache';
import { RecoveryJournal, type DraftIdentity } from '../../store/journal';
import { docKey, folderPrefix, RECOVERY } from '../../store/keys';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord, type WorkspaceRecord } from '../../store/records';
import { newId } from '../../shell/command';
import { QuillfenError, errorCode } from '../../shell/errors';
import { checkState } from '../document/blocks';
import { applyPatch, syncChecks } from '../cards/cards';
import type { FileRead, Folder, RecoveryDraft } from '../files/folder';
import { isTextPath } from '../files/media';
import { PageDoc } from '../document/pagedoc';
import { cloudPath, foldCase } from '../files/paths';
import { notePageProperties } from '../links/properties';
import {
  HEADING_NAME_KEY,
  loadMetadata,
  metadataPath,
  parsePageFile,
  projectMarkerPath,
  type MetadataResult,
} from '../files/sidefiles';
import { encodeBase64, isWellFormed } from '../files/text';
import type { Work } from './work';
import { diskStateOf, type CachedDoc, type WorkUser } from './types';

/** Above this many cached pages, page side files are read after opening. */
export const DEFER_PAGES = 256;
export const PRELOAD_MIN = 8;
export const PRELOAD_SLICE = 48;
export const FINGERPRINT_SLICE = 128;
/** Interval of the full scan while the folder store watches the folder, and while it does not. */
export const WATCHED_POLL_MS = 60_000;
export const UNWATCHED_POLL_MS = 5_000;
/** Above this many waiting changed paths, one full scan instead. */
export const SCAN_PATHS_LIMIT = 4_096;
const HEADING_NAME_UNITS = 240;

type Construct = (...args: ConstructorParameters<typeof Work>) => Work;

function fail(code: string): never {
  throw new QuillfenError(code);
}

function parseCachedDoc(text: string | null): CachedDoc | null {
  if (text === null) return null;
  const value = JSON.parse(text) as unknown;
  if (typeof value !== 'object' || value === null || typeof (value as CachedDoc).state !== 'string') fail('storage');
  return value as CachedDoc;
}

/** A restored document, or one opened from the file when the cached state does not decode. */
function docFrom(cached: CachedDoc | null, file: FileRead | null, work: Work, id: string): PageDoc {
  if (cached) {
    try {
      return PageDoc.restore(cached.state);
    } catch (e) {
      if (!file) throw e;
    }
  }
  return PageDoc.open(file!.text, work.metadata.get(id));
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

  work.deferredMetadata = defer;
  work.inspectingFolder = true;
  if (cachedRecovery) {
    work.recovery = cachedRecovery;
    work.cachedRecovery = true;
  }

  for (const [path, hash] of meta.hashes) work.hashes.set(path, hash);
  for (const page of meta.lookup.values()) {
    work.metadata.set(page.id, page);
    if (!record.pages[page.id]) record.pages[page.id] = { id: page.id, path: page.path, shared: false, version: 0 };
  }

  work.files = selection.entries;
  if (!useCached) work.registerFiles();
  await work.restoreNavigation();

  work.initialTree = useCached && work.recovery === null;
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

function sideFile(path: string): boolean {
  return path.startsWith('.quillfen/');
}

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
  work.deferredMetadata = false;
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
// Page documents

export async function load(work: Work, id: string): Promise<PageDoc> {
  if (work.initialTree && !work.docs.has(id)) {
    try {
      await (work.initialScan ?? work.reconcileDisk(true));
    } catch {
      // The scan's failure is the object's error or was reported.
    }
    if (work.closed || work.initialTree) fail(work.error ?? 'closed');
  }
  return loadChecked(work, id);
}

export function loadChecked(work: Work, id: string): Promise<PageDoc> {
  const doc = work.docs.get(id);
  if (doc) return Promise.resolve(doc);
  const pending = work.pendingLoads.get(id);
  if (pending) return pending;
  const loading = read(work, id);
  work.pendingLoads.set(id, loading);
  const settle = () => {
    if (work.pendingLoads.get(id) === loading) work.pendingLoads.delete(id);
  };
  loading.then(settle, settle);
  return loading;
}

export async function read(work: Work, id: string, given?: FileRead | null): Promise<PageDoc> {
  const folder = work.folder;
  for (;;) {
    const page = work.data.pages[id];
    if (!page) fail('missing_page');
    const path = page.path;
    const sidePath = metadataPath('pages', id);
    const needSide = !!folder && work.deferredMetadata && !work.metadata.has(id);
    const [cachedText, file, side] = await Promise.all([
      work.db.get(work.prefix + docKey(id)),
      given !== undefined ? Promise.resolve(given) : folder ? folder.read(path) : Promise.resolve(null),
      needSide ? folder!.read(sidePath) : Promise.resolve(null),
    ]);
    if (work.closed) fail('closed');
    if (work.data.pages[id] !== page) fail('missing_page');
    if (page.path !== path) {
      given = undefined;
      continue;
    }
    const existing = work.docs.get(id);
    if (existing) return existing;

    if (side) {
      work.metadata.set(id, parsePageFile({ path: sidePath, text: side.text }));
      work.hashes.set(sidePath, side.hash);
    }
    const cached = parseCachedDoc(cachedText);
    if (folder && page.shared && !cached) fail('storage');
    if (!cached && !file) fail('not_found');
    const replaced = !!file && page.fileId !== undefined && file.fileId !== page.fileId;
    const doc = docFrom(cached, file, work, id);

    if (folder) {
      if (replaced && !page.shared && !page.detached && cloudPath(page.path, work.data.scopes) !== null) {
        page.detached = true;
        page.review = {};
        work.changed();
      }
      if (file) page.fileId = file.fileId;
      work.disk.set(path, diskStateOf(file));
    }
    attach(work, page, doc);

    if (folder && !work.recovery && !work.conflicts[id]) {
      const base = cached?.base;
      if (base !== undefined && base !== (file?.text ?? null) && !page.missing) {
        if (file) await folder.remember(path, base);
        if (work.closed) fail('closed');
        if (work.data.pages[id] === page && page.path === path && work.docs.get(id) === doc && !work.conflicts[id]) {
          if (page.shared && replaced) work.conflict(page, base, file!.text, 'private_replacement');
          else work.external(page, base, file);
        }
      } else if (file && !cached) {
        for (const task of work.tasksFor(id)) {
          if (task.data.title || doc.block(task.block!)) continue;
          if (!work.conflicts[id]) work.conflict(page, file.text, file.text, 'ambiguous_block');
        }
        if (!work.recovery) {
          const entry = cacheEdit(work.prefix + docKey(id), { state: doc.snapshot(), base: file.text });
          work.serial.run(() => work.db.save([entry])).catch((e: unknown) => work.report(e));
        }
      }
    } else if (folder && work.recovery && cached?.base !== undefined && cached.base !== (file?.text ?? null)) {
      // The document holds the text of its cached base, not of the file; a merge once the
      // recovery is settled must start from that base.
      work.unmergedBase.set(id, cached.base);
    }
    return doc;
  }
}

/** The heading name a page shows: its first block's level-1 heading, else the property's value. */
function headingNameOf(doc: PageDoc): string | undefined {
  const value = doc.meta('page').props?.[HEADING_NAME_KEY];
  if (value === undefined) return undefined;
  const first = doc.blocks.find((row) => row.kind !== 'frontmatter' && row.raw.trim() !== '');
  if (first?.kind === 'h1') {
    let name = first.text.trim().slice(0, HEADING_NAME_UNITS);
    if (!isWellFormed(name)) name = name.slice(0, -1);
    if (name !== '') return name;
  }
  return value;
}

function updateRecord(work: Work, page: PageRecord, doc: PageDoc): void {
  notePageProperties(work, page, doc);
  const icon = doc.meta('page').icon;
  if (icon !== undefined) page.icon = icon;
  else delete page.icon;
  const name = headingNameOf(doc);
  if (name !== page.headingName) {
    if (name === undefined) delete page.headingName;
    else page.headingName = name;
    work.headingNamesVersion++;
  }
}

function cardsFollowChecks(work: Work, page: PageRecord, doc: PageDoc): string[] {
  const noted: string[] = [];
  const recorded = work.checks.get(page.id);
  for (const task of work.tasksFor(page.id)) {
    const row = doc.block(task.block!);
    if (!row) {
      if (!task.data.title && !work.conflicts[page.id]) {
        const text = work.disk.get(page.path)?.text ?? '';
        work.conflict(page, text, text, 'ambiguous_block');
      }
      continue;
    }
    const state = checkState(row);
    if (state === undefined || state === recorded?.get(task.block!) || state === (task.data.status === 'done')) continue;
    work.data.tasks[task.id] = applyPatch(task, { status: state ? 'done' : 'todo' });
    work.mark('tasks', task.id);
    noted.push(task.block!);
  }
  return noted;
}

export function attach(work: Work, page: PageRecord, doc: PageDoc): void {
  const held = work.docs.get(page.id);
  if (held && held !== doc) {
    work.docListeners.get(page.id)?.();
    held.destroy();
  }
  work.docs.set(page.id, doc);
  updateRecord(work, page, doc);
  refreshChecks(work, page.id, true);
  const id = page.id;
  const off = doc.onChange((kind, update) => {
    if (work.closed) return;
    const record = work.data.pages[id];
    if (!record || work.docs.get(id) !== doc) return;
    updateRecord(work, record, doc);
    const own = kind !== 'remote' && !work.applying;
    if (own) {
      const noted = cardsFollowChecks(work, record, doc);
      if (record.shared) {
        work.queue(noted.length > 0 ? { kind: 'page', id, update: encodeBase64(update), checks: noted } : { kind: 'page', id, update: encodeBase64(update) });
      }
    }
    refreshChecks(work, id, false);
    work.mark('pages', id);
    if (own) work.changed();
  });
  work.docListeners.set(id, off);
}

export function refreshChecks(work: Work, id: string, force: boolean): void {
  const page = work.data.pages[id];
  const doc = work.docs.get(id);
  if (!page || !doc) return;
  const cards = work.tasksFor(id);
  if (cards.length > 0 || work.checks.has(id)) {
    const states = new Map<string, boolean | undefined>();
    for (const task of cards) {
      const row = doc.block(task.block!);
      states.set(task.block!, row ? checkState(row) : undefined);
    }
    work.checks.set(id, states);
  }
  const text = cards.length > 0 ? syncChecks(doc, cards) : doc.text;
  if (force || work.indexText.get(page.path) !== text) {
    work.indexText.set(page.path, text);
    work.onIndex?.(page.path, text, page);
  }
}

export function pageText(work: Work, id: string): string {
  const doc = work.docs.get(id);
  if (!doc) fail('missing_page');
  const cards = work.tasksFor(id);
  return cards.length > 0 ? syncChecks(doc, cards) : doc.text;
}

/** Opens the documents of one slice of pages; null when the object stopped meanwhile. */
async function preloadSlice(work: Work, folder: Folder, slice: readonly PageRecord[]): Promise<{ count: number; entries: CacheChange[] } | null> {
  const [reads, cached] = await Promise.all([
    folder.readMany(slice.map((page) => page.path)),
    work.db.getMany(slice.map((page) => work.prefix + docKey(page.id))),
  ]);
  if (work.closed || work.recovery || work.error) return null;
  if (reads.length === 0 || cached.length === 0 || reads.length > slice.length || cached.length > slice.length) fail('io');
  const count = Math.min(reads.length, cached.length);
  const entries: CacheChange[] = [];
  for (let k = 0; k < count; k++) {
    const page = slice[k]!;
    const item = reads[k]!;
    const file = item.file;
    if (!file || item.error || item.path !== page.path) continue;
    if (work.data.pages[page.id] !== page || page.missing || work.pendingLoads.has(page.id) || work.docs.has(page.id)) continue;
    if (work.conflicts[page.id] || page.fileId !== file.fileId) continue;
    const entry = parseCachedDoc(cached[k] ?? null);
    if ((page.shared && !entry) || (entry && entry.base !== file.text)) continue;
    let doc: PageDoc;
    if (entry) {
      try {
        doc = PageDoc.restore(entry.state);
      } catch {
        continue;
      }
    } else {
      doc = PageDoc.open(file.text, work.metadata.get(page.id));
      if (work.tasksFor(page.id).some((task) => !task.data.title && !doc.block(task.block!))) {
        doc.destroy();
        continue;
      }
    }
    page.fileId = file.fileId;
    work.disk.set(page.path, diskStateOf(file));
    attach(work, page, doc);
    if (!entry) entries.push(cacheEdit(work.prefix + docKey(page.id), { state: doc.snapshot(), base: file.text }));
  }
  return { count, entries };
}

export async function preload(work: Work, list: readonly PageRecord[], progress?: (done: number, total: number) => void): Promise<void> {
  const folder = work.folder;
  if (!folder || work.deferredMetadata || work.recovery || list.length < PRELOAD_MIN) return;
  const take = list.filter((page) => !work.docs.has(page.id) && !page.missing && !work.conflicts[page.id]);
  let done = list.length - take.length;
  const writes: Promise<void>[] = [];
  try {
    for (let at = 0; at < take.length; ) {
      const slice = await preloadSlice(work, folder, take.slice(at, at + PRELOAD_SLICE));
      if (!slice) break;
      at += slice.count;
      done += slice.count;
      // The next slice is read while the store writes this one.
      const entries = slice.entries;
      if (entries.length > 0) writes.push(work.serial.run(() => work.db.save(entries)));
      progress?.(done, list.length);
    }
    await Promise.all(writes);
  } finally {
    await Promise.allSettled(writes);
  }
}

// ---------------------------------------------------------------------------
// After the session made the object its workspace

const FIRST_PAGE = /^(?:index|readme)\.md$/i;
const MARKDOWN = /\.(?:md|markdown)$/i;

export async function startup(work: Work): Promise<void> {
  // The page trash keeps no expired entries in a folder project without a cloud link; its
  // expiry belongs to the trash operations.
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
  const folder = work.folder;
  if (!folder) return;
  const unwatch = await folder.watch((paths, scanFlag) => {
    if (work.closed) return;
    work.onDiskEvent?.(paths);
    if (scanFlag === false) return;
    if (!work.scanAll) for (const path of paths) work.scanPaths.add(path);
    if (work.scanPaths.size > SCAN_PATHS_LIMIT) {
      work.scanPaths.clear();
      work.requestDiskScan(true, true);
    } else {
      work.requestDiskScan(paths.length === 0, paths.length === 0);
    }
  });
  if (work.closed) {
    await unwatch();
    return;
  }
  work.unwatch = unwatch;
  const interval = setInterval(() => work.requestDiskScan(true), folder.selection.watching ? WATCHED_POLL_MS : UNWATCHED_POLL_MS);
  const onFocus = () => work.requestDiskScan(true);
  const target = typeof window === 'undefined' ? null : window;
  target?.addEventListener('focus', onFocus);
  work.watchers.push(() => {
    clearInterval(interval);
    target?.removeEventListener('focus', onFocus);
  });
  try {
    await (work.initialScan ?? work.reconcileDisk(true));
  } catch (e) {
    work.report(e);
  }
  work.inspectingFolder = false;
  work.render();
}
