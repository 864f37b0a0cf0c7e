// Keeping the model in step with the folder while other programs change it: the scan scheduler,
// the scan, moves, outside edits merged into open documents, and conflicts the user settles.
// Every wait is followed by checks of the object, the page record, its path and the disk state
// seen before the wait; a result that no longer matches is dropped and a later scan sees it.

import { QuillfenError, errorCode, fail } from '../../shell/host/errors';
import type { PageRecord } from '../records/records';
import type { CardRecord } from '../files/sidefiles';
import type { FileRead, TreeEntry } from '../files/folder';
import { threeWayMerge } from '../document/merge';
import { PageDoc } from '../document/pagedoc';
import { cloudPath, detectMoves, hasAncestorIn, parentFolder } from '../files/paths';
import { PATCH_UNITS } from '../files/patch';
import { newId } from '../../shell/host/command';
import { followIcons } from './icons';
import { expandedTo } from './nav';
import { yieldTurn, type Documents } from './documents';
import type { Model } from './model';
import type { Saver } from './save';
import type { DiskFollower, Workspace } from './ports';
import type { PathIndex } from './pages';
import { SerialQueue } from './serial';
import { steadyFiles } from './steady';
import { diskStateOf, type ConflictReason, type DiskState, type FileConflict, type ResolveChoice } from './types';

export const SCAN_MS = 180;
export const READ_SLICE = 64;

/** Scan failures that make the project read-only. */
const FATAL = new Set(['io', 'folder_replaced', 'storage_full', 'read_only', 'metadata_changed', 'invalid_metadata']);

/** True when two listings give the same entries in the same order, so nothing the window draws changed. */
function sameEntries(before: readonly TreeEntry[], after: readonly TreeEntry[]): boolean {
  if (before.length !== after.length) return false;
  for (let i = 0; i < after.length; i++) {
    const a = before[i]!;
    const b = after[i]!;
    if (a.path !== b.path || a.dir !== b.dir || a.size !== b.size || a.modified !== b.modified || a.fileId !== b.fileId) return false;
  }
  return true;
}

function sameSet(before: ReadonlySet<string>, after: readonly string[]): boolean {
  return before.size === after.length && after.every((path) => before.has(path));
}

function sideFile(path: string): boolean {
  return path.startsWith('.quillfen/');
}

/** True when the path is one of the changed paths or lies below one. */
function coveredBy(changed: ReadonlySet<string>, path: string): boolean {
  if (changed.has(path)) return true;
  for (let folder = parentFolder(path); folder !== ''; folder = parentFolder(folder)) {
    if (changed.has(folder)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The scheduler

/** Above this many waiting changed paths, one full scan instead. */
export const SCAN_PATHS_LIMIT = 4_096;
/** Interval of the full scan while the folder store watches the folder, and while it does not. */
export const WATCHED_POLL_MS = 60_000;
export const UNWATCHED_POLL_MS = 5_000;

/** The members of the workspace that scanning uses. */
export type ScanHost = Pick<
  Workspace,
  | 'folder'
  | 'data'
  | 'docs'
  | 'disk'
  | 'metadata'
  | 'indexText'
  | 'conflicts'
  | 'files'
  | 'skipped'
  | 'unreadable'
  | 'nav'
  | 'active'
  | 'busy'
  | 'closed'
  | 'error'
  | 'recovery'
  | 'initialTree'
  | 'hashes'
  | 'serial'
  | 'deferredMetadata'
  | 'awaitingDisk'
  | 'onIndex'
  | 'onIndexFiles'
  | 'onDiskEvent'
  | 'advance'
  | 'phase'
  | 'render'
  | 'report'
  | 'fail'
  | 'cardsFor'
  | 'canEdit'
> & { readonly pathIndex: PathIndex };

/**
 * What a scan asks of the parts made after it: the opening's page side files and pages of new
 * files, a page for the copy a conflict keeps, and the navigation stored.
 */
export interface ScanCalls {
  /** Reads the side files the deferred opening left. */
  finishMetadata(): Promise<void>;
  /** Reads the side files again, all of them or those of `paths`. */
  checkMetadata(paths?: readonly string[]): Promise<void>;
  /** Records the text files of the listing that have no page yet; returns the new pages. */
  registerFiles(reviewPaths: ReadonlySet<string>): PageRecord[];
  /** The first free name at the path or next to it. */
  availableName(path: string): string;
  createPage(path: string, text: string, open: boolean, local: boolean): Promise<PageRecord>;
  /** Stores the navigation state shortly. */
  persistNav(): Promise<void>;
}

/**
 * When the folder is looked at again: the paths the watcher reported, whether everything must
 * be looked at, one scan at a time, and the watch itself.
 */
export class Scanner implements DiskFollower {
  readonly work: ScanHost;
  readonly model: Model;
  readonly documents: Documents;
  readonly saver: Saver;
  readonly calls: ScanCalls;
  private readonly scans = new SerialQueue();
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** A scan the scheduler started is running. */
  private running = false;
  private all = false;
  private verify = false;
  private readonly paths = new Set<string>();
  private first: Promise<void> | null = null;
  private unwatch: (() => Promise<void> | void) | null = null;
  private readonly cleanups: (() => void)[] = [];
  /** The first reconciliation after the watch began has finished. */
  private followed = false;
  /** The page records by path (a second and later one at the same path in `more`), for the page tree they were taken from. */
  private paged: { tree: number; byPath: Map<string, PageRecord>; more: Map<string, PageRecord[]> } | null = null;

  constructor(work: ScanHost, model: Model, documents: Documents, saver: Saver, calls: ScanCalls) {
    this.work = work;
    this.model = model;
    this.documents = documents;
    this.saver = saver;
    this.calls = calls;
  }

  /** What the watcher asked for and no scan has taken yet. */
  get waiting(): { readonly all: boolean; readonly verify: boolean; readonly paths: ReadonlySet<string> } {
    return { all: this.all, verify: this.verify, paths: this.paths };
  }

  /** No scan is waiting for its timer or running for the scheduler. */
  get idle(): boolean {
    return this.timer === null && !this.running;
  }

  /** Whether the watch is on and its first reconciliation has finished. */
  get following(): boolean {
    return this.followed;
  }

  request(all: boolean, verify: boolean): void {
    const work = this.work;
    if (work.closed || work.error || work.recovery) return;
    if (all) this.all = true;
    if (verify) this.verify = true;
    if (this.timer || this.running || (!this.all && this.paths.size === 0)) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (work.closed || work.error || work.recovery || (!this.all && this.paths.size === 0)) return;
      this.running = true;
      this.reconcile(false)
        .catch((e: unknown) => work.report(e))
        .finally(() => {
          this.running = false;
          this.request(false, false);
        });
    }, SCAN_MS);
  }

  reconcile(full: boolean): Promise<void> {
    const work = this.work;
    const run = this.scans
      .run(async () => {
        do {
          await scanDisk(this, full || work.initialTree);
        } while (work.initialTree && !work.closed && !work.error && !work.recovery);
      })
      .catch((e: unknown) => {
        const code = errorCode(e);
        if (!work.closed && !work.error && (work.awaitingDisk || FATAL.has(code))) {
          work.fail(code);
          work.render();
        }
        throw e;
      });
    if (work.initialTree && !this.first) {
      this.first = run;
      const settle = () => {
        if (this.first === run) this.first = null;
      };
      run.then(settle, settle);
    }
    return run;
  }

  /** Runs an operation that no scan may interleave with. */
  exclusive<T>(run: () => Promise<T>): Promise<T> {
    return this.scans.run(run);
  }

  /**
   * The page records at the path, in the order of the records: mostly one, more where a missing
   * page shares its path. Made again only when the page tree changed, so that a scan of a few
   * paths does not go over every page of the project.
   */
  pagesAt(path: string): PageRecord[] {
    const tree = this.model.treeVersion;
    const pages = this.work.data.pages;
    if (this.paged?.tree !== tree) {
      const byPath = new Map<string, PageRecord>();
      const more = new Map<string, PageRecord[]>();
      for (const page of Object.values(pages)) {
        const first = byPath.get(page.path);
        if (!first) byPath.set(page.path, page);
        else if (more.has(page.path)) more.get(page.path)!.push(page);
        else more.set(page.path, [first, page]);
      }
      this.paged = { tree, byPath, more };
    }
    const { byPath, more } = this.paged;
    const found = more.get(path) ?? (byPath.has(path) ? [byPath.get(path)!] : []);
    // Paths and records change only with the tree; checked all the same, as that costs only
    // what was found.
    return found.filter((page) => pages[page.id] === page && page.path === path);
  }

  /** The first scan of a tree taken from the cache, started when none runs. */
  initial(): Promise<void> {
    return this.first ?? this.reconcile(true);
  }

  /** Takes what the watcher asked for; the scan that takes it covers it. */
  take(): { paths: string[]; all: boolean; verify: boolean } {
    const taken = { paths: [...this.paths], all: this.all, verify: this.verify };
    this.paths.clear();
    this.all = false;
    this.verify = false;
    return taken;
  }

  /** Marks waiting paths as covered. */
  drop(paths: readonly string[]): void {
    for (const path of paths) this.paths.delete(path);
  }

  /** Starts following the folder; false when the object closed meanwhile. */
  async watch(): Promise<boolean> {
    const work = this.work;
    const folder = work.folder!;
    const unwatch = await folder.watch((paths, scanFlag) => {
      if (work.closed) return;
      work.onDiskEvent?.(paths);
      if (scanFlag === false) return;
      if (!this.all) for (const path of paths) this.paths.add(path);
      if (this.paths.size > SCAN_PATHS_LIMIT) {
        this.paths.clear();
        this.request(true, true);
      } else {
        this.request(paths.length === 0, paths.length === 0);
      }
    });
    if (work.closed) {
      await unwatch();
      return false;
    }
    this.unwatch = unwatch;
    const interval = setInterval(() => this.request(true, false), folder.selection.watching ? WATCHED_POLL_MS : UNWATCHED_POLL_MS);
    const onFocus = () => this.request(true, false);
    const target = typeof window === 'undefined' ? null : window;
    target?.addEventListener('focus', onFocus);
    this.cleanups.push(() => {
      clearInterval(interval);
      target?.removeEventListener('focus', onFocus);
    });
    return true;
  }

  /** The watch has seen its first reconciliation through. */
  followedOnce(): void {
    this.followed = true;
  }

  /** The file of a loaded page changed on disk: the edit is merged into its document, or it is a conflict. */
  external(page: PageRecord, base: string, file: FileRead | null): void {
    external(this, page, base, file);
  }

  /** Holds the page's draft against the disk's text until the user settles it. */
  conflict(page: PageRecord, base: string, disk: string | null, reason: ConflictReason): FileConflict {
    return conflict(this, page, base, disk, reason);
  }

  /** Settles a page's conflict with the user's choice. */
  resolve(id: string, choice: ResolveChoice, manual?: string | null, blocks?: Readonly<Record<string, unknown>>, visibility?: unknown): Promise<void> {
    return resolveFile(this, id, choice, manual, blocks, visibility);
  }

  /** Ends the timers and the watch; the object is closing. */
  async stop(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const unwatch = this.unwatch;
    this.unwatch = null;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    try {
      await unwatch?.();
    } catch {
      // The subscription ends with the folder anyway.
    }
  }
}

// ---------------------------------------------------------------------------
// One scan

/** The page's conflict now (read through a call, so no earlier test narrows it). */
function conflictOf(scan: Scanner, id: string): FileConflict | undefined {
  const work = scan.work;
  return work.conflicts[id];
}

function lastText(scan: Scanner, page: PageRecord): string {
  const work = scan.work;
  return work.disk.get(page.path)?.text ?? work.indexText.get(page.path) ?? '';
}

async function loadQuietly(scan: Scanner, id: string): Promise<boolean> {
  const { documents } = scan;
  try {
    await documents.loadChecked(id);
    return true;
  } catch {
    return false;
  }
}

async function scanDisk(scan: Scanner, full: boolean): Promise<void> {
  const { work, model, documents, saver } = scan;
  const folder = work.folder;
  if (!folder || work.closed || work.recovery || work.error) return;
  const wasDeferred = work.deferredMetadata;
  // A full scan lists the folder while the side files are loaded and checked (the host lists
  // without holding up its other commands); a commit meanwhile makes the listing stale.
  const early = full && !work.busy ? { commits: saver.commits, listing: folder.tree() } : null;
  early?.listing.catch(() => {});
  await scan.calls.finishMetadata();
  if (work.closed || work.recovery || work.error) return;

  const phase = work.phase;
  const taken = scan.take();
  const paths = taken.paths;
  const reindexAll = full || taken.verify;
  const coverAll = full || taken.all || paths.length === 0;
  // The watcher's report of this program's own writes (each save's, while the user types): the
  // files are as written, and nothing is saved, read back or drawn for them. A linked project's
  // scans list the folder for the cloud every time, and stay as they are.
  if (!coverAll && !taken.verify && phase === 'open' && scan.following && !work.data.connection) {
    if ((await asWritten(scan, paths)) || work.closed) return;
  }

  await saver.flush();
  await scan.calls.checkMetadata(coverAll && !wasDeferred ? undefined : paths.filter(sideFile));
  if (work.closed || work.recovery) return;

  const changed = new Set(paths);
  let modelChanged = false;
  let newPages: PageRecord[] = [];
  const moved = new Set<string>();
  // Set by a listing that differs from the one before, a scope change or anything else the
  // window draws; a quiet folder's listing leaves the window as it is.
  let redraw = false;
  let commits = saver.commits;
  const touched = coverAll || work.data.connection ? null : await listInPlace(scan, paths);
  if (work.closed || work.recovery) return;
  const listed =
    coverAll ||
    paths.some((path) => !sideFile(path) && !work.disk.has(path) && !touched?.has(path)) ||
    !!work.data.connection ||
    paths.some((path) => hasAncestorIn(work.unreadable, path));
  const relisted = !listed && !!touched && touched.size > 0 && takeInPlace(scan, touched);

  if (listed) {
    let listing;
    const ahead = early !== null && early.commits === saver.commits && !work.busy;
    commits = ahead ? early.commits : saver.commits;
    try {
      listing = await (ahead ? early.listing : folder.tree());
    } catch (e) {
      throw errorCode(e) === 'not_found' ? new QuillfenError('io') : e;
    }
    if (work.closed) return;
    // The listing's reply was read in a task of its own: the work on it takes the next ones.
    await yieldTurn();
    if (work.closed) return;
    // A listing taken while a commit changed the folder may show files as they were before it:
    // a renamed or removed page would come back at its old path.
    if (work.busy || saver.commits !== commits) {
      if (!work.initialTree) scan.request(true, reindexAll || paths.length > 0);
      return;
    }

    const shown = work.files;
    const old = new Map<string, TreeEntry>(shown.map((entry) => [entry.path, entry]));
    // An unchanged listing keeps the entries and path index the window already has. The skipped
    // paths start again from the listing's; registering the files adds back a second file whose
    // name differs from a page's only in case, so those are compared once that has run.
    if (!sameEntries(work.files, listing.entries) || !sameSet(work.unreadable, listing.skipped)) {
      work.files = listing.entries;
      work.pathIndex.invalidate();
      work.unreadable = new Set(listing.skipped);
      redraw = true;
    }
    const skippedBefore = work.skipped;
    work.skipped = new Set(listing.skipped);
    await yieldTurn();
    if (work.closed) return;
    const scopes = work.data.scopes;

    const report = detectMoves(Object.values(work.data.pages), work.files, scopes, work.unreadable);
    if (report.moves.length > 0 || report.exits.size > 0 || report.replaced.size > 0) redraw = true;
    for (const { page, path } of report.moves) {
      if (page.shared && !work.canEdit(true)) {
        report.exits.set(page.id, path);
        report.review.add(path);
        continue;
      }
      trackMove(scan, page, path);
      moved.add(page.id);
      changed.add(path);
      modelChanged = true;
    }

    for (const [id, path] of report.exits) {
      const page = work.data.pages[id];
      if (!page) continue;
      const last = lastText(scan, page);
      await loadQuietly(scan, id);
      if (work.closed) return;
      const doc = work.docs.get(id);
      conflict(scan, page, last || doc?.text || '', null, 'left_scope', path);
      work.disk.set(page.path, diskStateOf(null));
      model.page('disk', page, { fileId: undefined }, 'later');
      modelChanged = true;
    }

    for (const id of report.replaced) {
      const page = work.data.pages[id];
      if (!page || work.conflicts[id]) continue;
      const file = await folder.read(page.path);
      if (work.closed) return;
      if (!file || work.data.pages[id] !== page || work.conflicts[id]) continue;
      const last = lastText(scan, page);
      const c = conflict(scan, page, last, file.text, 'private_replacement');
      await loadQuietly(scan, id);
      if (work.closed) return;
      const doc = work.docs.get(id);
      const current = conflictOf(scan, id);
      if (doc && current === c) {
        // The draft is the document's text once it is loaded.
        model.conflict('disk', id, { ...c, draft: documents.text(id), base: last === '' ? doc.text : c.base });
      }
      work.disk.set(page.path, diskStateOf(file));
    }

    await yieldTurn();
    if (work.closed) return;
    // Entries kept from before are indexed already.
    const listedFiles = work.files === shown ? old : new Map<string, TreeEntry>(work.files.map((entry) => [entry.path, entry]));
    for (const page of Object.values(work.data.pages)) {
      const found = listedFiles.get(page.path);
      const entry = found && !found.dir ? found : undefined;
      if (entry) {
        // The listing's own copies of the page's path and file id go: the record's serve both.
        entry.path = page.path;
        if (entry.fileId === page.fileId) entry.fileId = page.fileId;
        const before = old.get(page.path);
        if (!before || before.dir || before.size !== entry.size || before.modified !== entry.modified || before.fileId !== entry.fileId) {
          changed.add(page.path);
        }
        if (page.missing) {
          if (page.shared && !work.conflicts[page.id]) {
            const loaded = await loadQuietly(scan, page.id);
            const file = await folder.read(page.path);
            if (work.closed) return;
            if (loaded && file && work.docs.has(page.id) && file.text !== documents.text(page.id)) {
              conflict(scan, page, documents.text(page.id), file.text, 'private_replacement');
            }
            work.disk.set(page.path, diskStateOf(file));
          }
          model.page('disk', page, { missing: undefined }, 'later');
          changed.add(page.path);
          modelChanged = true;
        }
        if (entry.fileId && entry.fileId !== page.fileId) {
          model.page('disk', page, { fileId: entry.fileId }, 'later');
          changed.add(page.path);
          modelChanged = true;
        }
      } else if (report.unavailable.has(page.id)) {
        const linked = Object.values(work.data.tasks).some((task) => task.page === page.id);
        if (!page.shared && !work.docs.has(page.id) && !work.metadata.has(page.id) && !linked) {
          model.page('disk', page, { missing: true }, 'later');
          work.indexText.delete(page.path);
          work.onIndex?.(page.path, null, page);
          modelChanged = true;
        } else {
          changed.add(page.path);
        }
      }
    }

    await yieldTurn();
    if (work.closed) return;
    if (followIcons(work, model, work.files)) {
      scan.calls.persistNav().catch((e: unknown) => work.report(e));
      redraw = true;
    }
    newPages = scan.calls.registerFiles(report.review);
    if (newPages.length > 0) modelChanged = true;
    if (!sameSet(skippedBefore, [...work.skipped])) redraw = true;
    await yieldTurn();
    if (work.closed) return;
  }

  // The pages to look at.
  const added = new Set(newPages);
  const visible = (page: PageRecord) => !page.missing && !hasAncestorIn(work.unreadable, page.path);
  const covered = (page: PageRecord) => coverAll || coveredBy(changed, page.path);
  const scopes = work.data.scopes;
  const rereads: PageRecord[] = [];
  const candidates: PageRecord[] = [];
  const unloaded: PageRecord[] = [];
  // Without a listing every path the scan covers is a file (a loaded page's, one listed in
  // place, a side file), so no page lies below one: the pages at those paths are all it covers.
  const looked = listed ? Object.values(work.data.pages) : [...changed].flatMap((path) => scan.pagesAt(path));
  for (const page of looked) {
    if (!visible(page)) continue;
    const loaded = work.docs.has(page.id);
    if (loaded && covered(page) && !work.conflicts[page.id] && (taken.verify || !listed || !readAsListed(scan, page))) rereads.push(page);
    if (work.data.connection && !page.shared && !page.detached && page.version === 0 && cloudPath(page.path, scopes) !== null && (coverAll || added.has(page))) {
      candidates.push(page);
    } else if (!loaded && (page.shared || work.metadata.has(page.id)) && covered(page)) {
      unloaded.push(page);
    }
  }

  // Moved pages keep their documents until their moves are recorded below.
  const holds = [...moved].map((id) => documents.hold(id));
  try {
    await loadCovered(scan, candidates, unloaded, moved);
    if (work.closed) return;
    // Publishing the candidates belongs to the cloud link of the project.
    recordMoves(scan, moved);
  } finally {
    for (const release of holds) release();
  }

  await rereadPages(scan, rereads.filter((page) => work.docs.has(page.id)));
  if (work.closed) return;

  if (listed && work.onIndexFiles) {
    await yieldTurn();
    if (work.closed) return;
    for (const page of newPages) changed.add(page.path);
    const idle = Object.values(work.data.pages).filter((page) => visible(page) && !work.docs.has(page.id));
    work.onIndexFiles(idle, (page) => reindexAll || coveredBy(changed, page.path) || !work.indexText.has(page.path));
  } else if (touched && touched.size > 0 && work.onIndexFiles) {
    const idle = [...touched.values()].map(({ page }) => page).filter((page) => work.data.pages[page.id] === page && visible(page) && !work.docs.has(page.id));
    work.onIndexFiles(idle, (page) => reindexAll || changed.has(page.path) || !work.indexText.has(page.path));
  }

  const later = scan.waiting;
  if (work.initialTree && (later.all || later.paths.size > 0)) {
    const waiting = [...later.paths];
    if (later.all || waiting.some((path) => !sideFile(path))) {
      if (modelChanged || newPages.length > 0) saver.changed();
      return;
    }
    scan.drop(waiting);
    await scan.calls.checkMetadata(waiting);
    if (work.closed) return;
  }
  for (const id of work.docs.keys()) {
    const page = work.data.pages[id];
    if (page) documents.noteSeen(page);
  }
  documents.trim();
  work.advance(scan.following ? 'open' : 'inspecting');
  if (newPages.length > 0 || candidates.length > 0 || modelChanged) saver.changed();
  // The echo of a save (the page and its side file as written) changes nothing the window draws.
  else work.render(redraw || relisted || work.phase !== phase ? 'all' : 'text');
  // The listing's work gave other tasks turns: a commit among them may have changed the folder
  // after it was taken, so another full scan looks again.
  if (listed && saver.commits !== commits && !work.initialTree) scan.request(true, false);
}

/** The pages in memory by path. */
function loadedPages(work: ScanHost): Map<string, PageRecord> {
  const loaded = new Map<string, PageRecord>();
  for (const id of work.docs.keys()) {
    const page = work.data.pages[id];
    if (page) loaded.set(page.path, page);
  }
  return loaded;
}

/**
 * Whether the paths are all files this program wrote or read last and still finds so: a loaded
 * page's file with that text's hash and its file identity, or a side file with the hash held for
 * it. The watcher reports a save's own writes as it reports anyone's, and a whole scan of them
 * would save what waits first (outside the save's timer, between a key and its frame) and read
 * the page back. What the files should be is taken between saves, so that a commit on its way
 * has been answered, and the saves are not held while the host hashes them: a later save's
 * writes, or anyone else's, then differ, and a path of anything else, or a file that differs, is
 * left to the whole scan.
 */
async function asWritten(scan: Scanner, paths: readonly string[]): Promise<boolean> {
  const { work } = scan;
  const folder = work.folder!;
  const expected = (): Map<string, { hash: string; fileId?: string }> | null => {
    const loaded = loadedPages(work);
    const held = new Map<string, { hash: string; fileId?: string }>();
    for (const path of paths) {
      if (sideFile(path)) {
        const hash = work.hashes.get(path);
        if (hash === undefined) return null;
        held.set(path, { hash });
        continue;
      }
      const page = loaded.get(path);
      const disk = work.disk.get(path);
      if (!page || page.missing || work.conflicts[page.id] || !disk?.hash || !disk.fileId || disk.fileId !== page.fileId) return null;
      held.set(path, { hash: disk.hash, fileId: disk.fileId });
    }
    return held;
  };
  if (!expected()) return false;
  const held = await work.serial.run(async () => (work.closed ? null : expected()));
  if (!held) return false;
  for await (const batch of folder.fingerprints(paths)) {
    if (work.closed) return false;
    for (const { path, file, error } of batch) {
      const want = held.get(path)!;
      if (error || !file || file.hash !== want.hash || (want.fileId !== undefined && file.fileId !== want.fileId)) return false;
    }
  }
  return !work.closed;
}

/**
 * The pages another program edited in place, when they are all the scan was asked about besides
 * side files and loaded pages: their files as their folders list them now, so that the scan
 * needs no listing of the whole folder. Null when anything asks for that listing: a path that is
 * not a present page's, a file gone or replaced (a move or a new file), a folder that cannot be
 * listed, or a commit of this program meanwhile.
 */
async function listInPlace(scan: Scanner, paths: readonly string[]): Promise<Map<string, { page: PageRecord; entry: TreeEntry }> | null> {
  const { work, saver } = scan;
  const folder = work.folder!;
  const wanted = paths.filter((path) => !sideFile(path) && !work.disk.has(path));
  if (wanted.length === 0 || work.busy || wanted.some((path) => scan.documents.listedEntry(path)?.dir !== false)) return null;
  const pages = new Map<string, PageRecord>();
  const want = new Set(wanted);
  for (const path of wanted) {
    const at = scan.pagesAt(path);
    if (at.length > 0) pages.set(path, at[at.length - 1]!);
  }
  const folders = new Set<string>();
  for (const path of wanted) {
    const page = pages.get(path);
    if (!page || page.missing || hasAncestorIn(work.unreadable, path)) return null;
    folders.add(parentFolder(path));
  }
  const commits = saver.commits;
  const found = new Map<string, TreeEntry>();
  try {
    for (const dir of folders) for (const entry of await folder.list(dir)) if (want.has(entry.path)) found.set(entry.path, entry);
  } catch {
    return null;
  }
  if (work.busy || saver.commits !== commits) return null;
  const touched = new Map<string, { page: PageRecord; entry: TreeEntry }>();
  for (const path of wanted) {
    const page = pages.get(path)!;
    const entry = found.get(path);
    if (!entry || entry.dir || work.data.pages[page.id] !== page || page.path !== path || (entry.fileId ?? null) !== (page.fileId ?? null)) return null;
    touched.set(path, { page, entry });
  }
  return touched;
}

/** Puts the files listed in place into the folder's listing; true when one differs from it. */
function takeInPlace(scan: Scanner, touched: ReadonlyMap<string, { entry: TreeEntry }>): boolean {
  const { work, documents } = scan;
  // Each file is looked up where the listing holds it: a rewritten file costs itself, not a
  // pass over every entry of a large project.
  let files: TreeEntry[] | null = null;
  for (const [path, { entry: now }] of touched) {
    const at = documents.listedAt(path);
    if (at === undefined) continue;
    const old = work.files[at]!;
    if (now.size === old.size && now.modified === old.modified && now.fileId === old.fileId) continue;
    files ??= work.files.slice();
    files[at] = now;
  }
  if (!files) return false;
  documents.relisted(work.files, files);
  work.files = files;
  return true;
}

/**
 * Brings the unloaded pages the scan covers up to date. A page whose file is listed as it was
 * when its document last agreed with it needs nothing. A page without a cached document has
 * nothing of the program's to merge: only its record is brought up to date from the file, unless
 * the file disagrees with the cards linked to its lines. The others are loaded, which merges what
 * changed, within the budget.
 */
async function loadCovered(scan: Scanner, candidates: readonly PageRecord[], unloaded: readonly PageRecord[], moved: ReadonlySet<string>): Promise<void> {
  const { work, documents, saver } = scan;
  const toLoad = [...candidates];
  const described: PageRecord[] = [];
  let stored: ReadonlySet<string> | null = null;
  for (const page of unloaded) {
    if (page.shared || moved.has(page.id)) {
      toLoad.push(page);
      continue;
    }
    // A file listed as it was when its document last agreed with it, card checkboxes and all,
    // has nothing to merge: a card linked to a block changes only with its page's document loaded.
    if (documents.unchanged(page)) continue;
    stored ??= await documents.storedPages();
    if (work.closed) return;
    (stored.has(page.id) ? toLoad : described).push(page);
  }
  if (described.length > 0) toLoad.push(...(await documents.describeFiles(described, linkedCards(scan))));
  const settled = await documents.preload(toLoad);
  for (const page of toLoad) {
    if (work.closed) return;
    if (settled.has(page.id)) continue;
    try {
      await documents.loadChecked(page.id);
    } catch (e) {
      if (page.shared) throw e;
      work.skipped.add(page.path);
      work.report(e);
    }
    // Merged pages stay until they are saved: past the budget, they are saved now.
    documents.trim();
    if (documents.overBudget && work.busy) {
      await saver.flush();
      documents.trim();
    }
  }
}

/** The cards linked to a page's lines, by page. */
function linkedCards(scan: Scanner): Map<string, CardRecord[]> {
  const linked = new Map<string, CardRecord[]>();
  for (const task of Object.values(scan.work.data.tasks)) {
    if (task.page === null || task.block === null) continue;
    const cards = linked.get(task.page);
    if (cards) cards.push(task);
    else linked.set(task.page, [task]);
  }
  return linked;
}

/** Each moved page with a document: the cloud learns its new path, its side file records it. */
function recordMoves(scan: Scanner, moved: ReadonlySet<string>): void {
  const { work, model } = scan;
  const scopes = work.data.scopes;
  for (const id of moved) {
    const page = work.data.pages[id];
    const doc = page ? work.docs.get(id) : undefined;
    if (!page || !doc) continue;
    if (page.shared) {
      const path = cloudPath(page.path, scopes);
      if (path === null) fail('scope_boundary');
      model.queue('disk', { kind: 'page', id, path, expected: page.version, update: doc.snapshot(doc.vector) });
    }
    if (page.shared || work.metadata.has(id)) model.pageChanged('disk', id, 'later');
  }
}

/** Whether a loaded page's file is listed as it was read and last agreed with its document. */
function readAsListed(scan: Scanner, page: PageRecord): boolean {
  const { work, documents } = scan;
  const disk = work.disk.get(page.path);
  const entry = documents.listedEntry(page.path);
  return !!disk && !!entry && documents.unchanged(page) && disk.modified === entry.modified && disk.fileId === entry.fileId;
}

/** Re-reads loaded pages; an outside edit is merged into the document or becomes a conflict. */
async function rereadPages(scan: Scanner, pages: readonly PageRecord[]): Promise<void> {
  const { work, model } = scan;
  const folder = work.folder!;
  const before = new Map<string, { page: PageRecord; state: DiskState | undefined; conflicted: boolean }>();
  for (const page of pages) before.set(page.path, { page, state: work.disk.get(page.path), conflicted: !!work.conflicts[page.id] });
  // A long page's file is first asked for its hash: the scan that follows each save of it (its
  // own writes, which the watcher reports) would read the whole text back, and find it again.
  const long = [...before].filter(([, { state }]) => state?.text != null && state.text.length >= PATCH_UNITS).map(([path]) => path);
  for await (const batch of folder.fingerprints(long)) {
    if (work.closed) return;
    for (const item of batch) {
      const { page, state } = before.get(item.path)!;
      if (!item.error && item.file && item.file.hash === state!.hash && item.file.fileId === state!.fileId && item.file.fileId === page.fileId) before.delete(item.path);
    }
  }
  for await (const batch of folder.batches([...before.keys()], READ_SLICE)) {
    if (work.closed) return;
    const changed = new Map<string, FileRead | null>();
    for (const item of batch) {
      const state = before.get(item.path)!.state;
      if (!item.error && state && (item.file?.hash ?? null) !== state.hash) changed.set(item.path, item.file);
    }
    await steadyFiles(folder, changed, () => work.closed);
    if (work.closed) return;
    for (const item of batch) {
      if (item.error) throw new QuillfenError(item.error);
      const seen = before.get(item.path)!;
      const { page, state } = seen;
      const still = () =>
        !work.closed &&
        state !== undefined &&
        work.disk.get(item.path) === state &&
        work.data.pages[page.id] === page &&
        page.path === item.path &&
        !!work.conflicts[page.id] === seen.conflicted;
      if (!still()) continue;
      const file = changed.has(item.path) ? changed.get(item.path)! : item.file;
      if (file && file.fileId !== page.fileId) model.page('disk', page, { fileId: file.fileId }, 'later');
      if ((file?.hash ?? null) === state!.hash) {
        if (file && (file.fileId !== state!.fileId || file.modified !== state!.modified)) work.disk.set(item.path, diskStateOf(file));
        continue;
      }
      const old = state!.text;
      if (old !== null && old !== (file?.text ?? null)) await folder.remember(item.path, old);
      if (!still()) continue;
      const replaced = !!file && state!.fileId !== null && file.fileId !== state!.fileId;
      if (page.shared && replaced) {
        work.disk.set(item.path, diskStateOf(file));
        conflict(scan, page, old ?? '', file!.text, 'private_replacement');
      } else {
        external(scan, page, old ?? '', file);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Moves, outside edits and conflicts

/** Follows a page whose file another program moved; the scan redraws. */
function trackMove(scan: Scanner, page: PageRecord, path: string): void {
  const { work, model } = scan;
  const from = page.path;
  const state = work.disk.get(from);
  work.disk.delete(from);
  if (state) work.disk.set(path, state);
  const indexed = work.indexText.folded(from);
  work.indexText.delete(from);
  work.onIndex?.(from, null, page);
  model.page('disk', page, { path, missing: undefined }, 'later');
  if (indexed !== undefined) {
    work.indexText.set(path, indexed);
    work.onIndex?.(path, indexed.text, page);
  }
  const held = work.conflicts[page.id];
  if (held && held.reason === 'file_removed' && held.disk === null) {
    model.conflict('disk', page.id, undefined, 'later');
    work.disk.set(path, { hash: null, text: held.base, fileId: null, modified: null });
  }
  if (work.active?.kind === 'page' && work.active.id === page.id) {
    model.nav('disk', (nav) => (nav.expanded = expandedTo(nav.expanded, parentFolder(path))), 'later');
  }
  if (!page.shared) {
    const scoped = cloudPath(path, work.data.scopes) !== null;
    model.page('disk', page, scoped ? { detached: true, review: { from } } : { review: undefined }, 'later');
  }
}

function external(scan: Scanner, page: PageRecord, base: string, file: FileRead | null): void {
  const { work, model, documents } = scan;
  work.disk.set(page.path, diskStateOf(file));
  if (file?.fileId) model.page('disk', page, { fileId: file.fileId }, 'later');
  const doc = work.docs.get(page.id);
  if (!doc) return;
  const current = documents.text(page.id);
  if (file && file.text === current) return;
  if (!file) {
    conflict(scan, page, base, null, 'file_removed');
    return;
  }
  if (!work.canEdit(page.shared)) {
    conflict(scan, page, base, file.text, 'read_only');
    return;
  }
  const merged = threeWayMerge(base, current, file.text);
  if (merged === null) {
    conflict(scan, page, base, file.text, 'conflict');
    return;
  }
  let lost = false;
  let scratch: PageDoc | null = null;
  try {
    scratch = PageDoc.open(merged, work.metadata.get(page.id));
    const blocks = scratch;
    lost = work.cardsFor(page.id).some((task) => !task.data.title && !blocks.block(task.block!));
  } catch {
    lost = true;
  } finally {
    scratch?.destroy();
  }
  if (lost) {
    conflict(scan, page, base, file.text, 'ambiguous_block');
    return;
  }
  try {
    doc.edit(merged, { external: true });
  } catch {
    // The document refused the text: keeping its own text would overwrite the file's.
    conflict(scan, page, base, file.text, 'conflict');
    return;
  }
  model.pageChanged('disk', page.id);
}

/** `movedTo`: for `left_scope`, where the file went. */
function conflict(scan: Scanner, page: PageRecord, base: string, disk: string | null, reason: ConflictReason, movedTo?: string): FileConflict {
  const { work, model, documents } = scan;
  const draft = work.docs.has(page.id) ? documents.text(page.id) : base;
  const entry: FileConflict = { page: page.id, base, draft, disk, reason };
  if (movedTo !== undefined) entry.movedTo = movedTo;
  model.conflict('disk', page.id, entry);
  return entry;
}

// ---------------------------------------------------------------------------
// Settling a conflict

async function resolveFile(
  scan: Scanner,
  id: string,
  choice: ResolveChoice,
  manual: string | null | undefined,
  blocks: Readonly<Record<string, unknown>> | undefined,
  visibility: unknown,
): Promise<void> {
  const { work, model, documents, saver } = scan;
  const folder = work.folder;
  const page = work.data.pages[id];
  const held = work.conflicts[id];
  if (!page || !held) fail('not_found');
  await documents.loadChecked(id);
  const path = page.path;
  if (folder) {
    const file = await folder.read(path);
    if (work.closed || work.conflicts[id] !== held) fail('stale_edit');
    const now = documents.text(id);
    const diskNow = file?.text ?? null;
    if (diskNow !== held.disk || now !== held.draft) {
      if (diskNow !== held.disk && held.disk !== null) await folder.remember(path, held.disk);
      if (now !== held.draft) await folder.remember(path, held.draft);
      if (work.closed || work.conflicts[id] !== held) fail('stale_edit');
      work.disk.set(path, diskStateOf(file));
      model.conflict('user', id, { ...held, disk: diskNow, draft: now });
      await saver.flush().catch((e: unknown) => work.report(e));
      fail('stale_edit');
    }
    work.disk.set(path, diskStateOf(file));
    if (file) model.page('disk', page, { fileId: file.fileId }, 'later');
  }

  let kept: string | null | undefined;
  if (choice === 'manual') kept = manual ?? undefined;
  else if (choice === 'draft') kept = held.draft;
  else if (choice === 'both') kept = held.reason === 'private_replacement' ? held.draft : held.disk;
  else kept = held.disk;
  if (typeof kept === 'string' && !work.canEdit(page.shared)) fail('read_only');

  if (kept === null) {
    if (folder) await folder.remember(path, held.draft);
    if (work.closed || work.conflicts[id] !== held) fail('stale_edit');
    model.write('user', () => {
      model.page('user', page, { missing: true });
      model.conflict('user', id, undefined);
    });
    return;
  }
  if (kept === undefined) fail('invalid_request');

  const scratch = PageDoc.open(kept, work.metadata.get(id));
  const ids = scratch.blocks.map((row) => row.id);
  scratch.destroy();
  const cards = work.cardsFor(id);
  for (const task of cards) {
    if (!blocks || !Object.hasOwn(blocks, task.id)) continue;
    const index = blocks[task.id];
    if (typeof index !== 'number' || !Number.isInteger(index) || index < 0 || index >= ids.length) fail('missing_block');
    const previous = ids.indexOf(task.block!);
    if (previous >= 0 && previous !== index) ids[previous] = newId();
    ids[index] = task.block!;
  }
  if (cards.some((task) => !ids.includes(task.block!))) fail('ambiguous_block');

  if (folder && kept !== held.draft) await folder.remember(path, held.draft);
  if (work.closed || work.conflicts[id] !== held || documents.text(id) !== held.draft) fail('stale_edit');
  if (held.reason === 'private_replacement' && kept !== held.draft) {
    const connection = work.data.connection;
    if (!connection || connection.visibility !== visibility) fail('audience_changed');
  }

  // A replica has no file: both sides are its own text, and a second page of it would only repeat it.
  if (choice === 'both' && folder) {
    const other = held.reason === 'private_replacement' ? held.disk : held.draft;
    if (other !== null) await scan.calls.createPage(scan.calls.availableName(path), other, false, !!folder);
  }

  const doc = work.docs.get(id)!;
  model.write(
    'user',
    () => {
      model.page('user', page, { missing: undefined });
      model.conflict('user', id, undefined);
    },
    'later',
  );
  // The document's change marks it and follows its checkboxes into the linked cards.
  doc.edit(kept, { ids });
  model.pageChanged('user', id);
  await saver.flush();
}
