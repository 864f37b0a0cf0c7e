// The web client's object for one open project. Views, imports, the sync engine and the agent
// tool executor reach the project only through it. It holds the project's record and page
// documents, knows what the folder last held, saves every change as one journaled commit,
// follows the folder while other programs change it, and turns what it cannot merge into
// conflicts for the user. The work is split by concept over the modules of this folder, each
// owning its state (documents.ts, save.ts, scan.ts, nav.ts, pages.ts). A part sees this object
// only as the members of `Workspace` (ports.ts) it declares and gets the other parts it calls in
// its constructor or as named members of its host; no part imports this file. Every change of
// the record goes through the model (model.ts), which marks it for saving and redraws; what
// comes from outside arrives through remote.ts. This file composes the parts and holds the
// lifecycle, the derived values and the members the views, the session and the tests use.

import type { CacheStore, Release } from '../../store/cache';
import { type NavState, type OutboxEntry, type PageRecord, type Upload, type WorkspaceRecord, WorkspaceRecords } from '../records/records';
import { QuillfenError, errorCode } from '../../shell/host/errors';
import type { BoardRecord, CardRecord } from '../files/sidefiles';
import { CANVAS_DEFAULT_KEY, type PageMetadata } from '../files/sidefiles';
import type { FileRead, Folder, RecoveryDraft, TreeEntry } from '../files/folder';
import type { PageDoc } from '../document/pagedoc';
import { parentFolder } from '../files/paths';
import { SerialQueue } from './serial';
import { Model, type Source } from './model';
import type { PathConflict, RemotePage, SyncTarget, TrashApi, WorkHooks } from './remote';
import * as open from './open';
import { Documents, type PassingPage } from './documents';
import { Saver } from './save';
import { Scanner } from './scan';
import type { DiskFollower, Phase, Workspace } from './ports';
import * as recovery from './recovery';
import * as pages from './pages';
import { PathIndex } from './pages';
import * as nav from './nav';
import * as icons from './icons';
import * as boards from './boards';
import * as rules from './rules';
import * as checklists from './checklists';
import * as operations from './operations';
import * as trash from './trash';
import * as cloud from './cloud';
import * as link from './link';
import * as copies from '../trees/copy';
import * as moves from '../trees/move';
import { Navigator } from './nav';
import { CountedMap } from './countedmap';
import { PageTexts } from '../search/texts';
import type {
  ConflictReason,
  DiskState,
  FileConflict,
  RecoveryArchive,
  ResolveChoice,
  Tab,
  WorkState,
  WorkUser,
} from './types';

export { readCachedDoc, readCachedDocs, restoreCachedDoc, type CachedText } from './cachedoc';
export { UNSHOWABLE } from './nav';
export type { PathConflict, SyncTarget, WorkHooks } from './remote';
export type { Phase } from './ports';
export type { RecoveryReview } from './recovery';
export { attach, keepOnSwitch } from './remote';
export type { DiskState, FileConflict, ConflictReason, RecoveryArchive, ResolveChoice, Tab, WorkState, WorkUser } from './types';

/** How long a notice stays. */
export const NOTICE_MS = 5_000;

const PHASES: readonly Phase[] = ['deferred', 'cached', 'inspecting', 'open', 'closed'];

export class Work implements Workspace, SyncTarget {
  // ---- inputs of construction ----
  readonly db: CacheStore;
  readonly prefix: string;
  /** The workspace record and its one write path. */
  readonly model: Model;
  readonly records: WorkspaceRecords;
  readonly user: WorkUser | null;
  readonly folder: Folder | null;

  // ---- the parts, each owning its state (for the work/ modules) ----
  readonly serial = new SerialQueue();
  readonly documents: Documents;
  readonly saver: Saver;
  readonly scanner: Scanner;
  readonly navigator: Navigator;
  readonly pathIndex = new PathIndex();

  // ---- what is known of the disk ----
  readonly disk = new Map<string, DiskState>();
  readonly metadata = new CountedMap<string, PageMetadata>();
  readonly hashes = new Map<string, string>();
  readonly indexText = new PageTexts();
  /** Other people's cursors, kept by the sync engine. */
  positions: Record<string, unknown> = {};
  readonly heldUploads = new Map<string, Uint8Array>();

  // ---- the folder listing ----
  files: TreeEntry[] = [];
  skipped = new Set<string>();
  unreadable = new Set<string>();

  // ---- counters ----
  revision = 0;
  viewRevision = 0;
  /** Moves with every redraw but one of cards alone: what the window's frame (sidebar, head) draws from. */
  frameRevision = 0;

  // ---- navigation state of the views ----
  activeUrl: unknown = null;
  initialCard: string | null = null;
  draftWrite: Promise<void> | null = null;

  // ---- status ----
  #phase: Phase = 'open';
  #closing: Promise<void> | null = null;
  #recovery: RecoveryDraft | null;
  #cachedRecovery = false;
  #linkedCards: { tasks: Record<string, CardRecord>; revision: number; byPage: Map<string, CardRecord[]> } | null = null;
  #error: string | null = null;
  notice: string | null = null;
  #noticeTimer: ReturnType<typeof setTimeout> | null = null;
  state: WorkState;
  accessVersion = 0;
  lifetime = new AbortController();
  readonly openedSession: string | null;
  /** The project's plugin registry; the views' registry is installed by them. */
  plugins: unknown = null;
  /** The claim on the project's cache prefix (browser replicas); nothing to release on the desktop. */
  release: Release | null = null;

  /** Set by the sync engine while a cloud page waits at a local page's path. */
  pathConflict: PathConflict | null = null;

  // ---- hooks, set and cleared only through `attach` and `keepOnSwitch` (remote.ts) ----
  readonly onSaved: WorkHooks['onSaved'];
  readonly beforeSave: WorkHooks['beforeSave'];
  readonly saveDue: WorkHooks['saveDue'];
  readonly syncNow: WorkHooks['syncNow'];
  readonly onCursor: WorkHooks['onCursor'];
  readonly beforeClose: WorkHooks['beforeClose'];
  readonly onAccessEnd: WorkHooks['onAccessEnd'];
  readonly onIndex: WorkHooks['onIndex'];
  readonly onIndexFiles: WorkHooks['onIndexFiles'];
  readonly pauseIndex: WorkHooks['pauseIndex'];
  readonly onSwitch: WorkHooks['onSwitch'];
  readonly onDiskEvent: WorkHooks['onDiskEvent'];
  readonly onFilesInstalled: WorkHooks['onFilesInstalled'];
  readonly cloudTrash: WorkHooks['cloudTrash'];
  readonly #listeners = new Set<() => void>();

  constructor(db: CacheStore, prefix: string, data: WorkspaceRecord, records: WorkspaceRecords, user: WorkUser | null, folder: Folder | null) {
    if (data.format !== 1) throw new QuillfenError('upgrade_required');
    if (data.connection && data.connection.account !== user?.id) throw new QuillfenError('denied');
    this.db = db;
    this.prefix = prefix;
    this.model = new Model(data, {
      mark: (kind, id) => this.saver.mark(kind, id),
      touch: (id) => this.saver.touch(id),
      touchCard: (id) => this.saver.touchCard(id),
      entries: (changed) => this.saver.touchEntries(changed),
      changed: (scope) => this.saver.changed(scope),
      queue: (change) => this.saver.queue(change),
      nav: () => this.navigator.state,
      persistNav: (now) => this.navigator.persist(now).catch((e: unknown) => this.report(e)),
      render: () => this.render(),
    });
    // Loading and saving call the scan back, which is made after them with both in hand.
    const follower: DiskFollower = {
      initial: () => this.scanner.initial(),
      reconcile: (full) => this.scanner.reconcile(full),
      external: (page, base, file) => this.scanner.external(page, base, file),
      conflict: (page, base, disk, reason) => this.scanner.conflict(page, base, disk, reason),
    };
    this.documents = new Documents(this, this.model, follower, { waiting: (kind, id) => this.saver.waiting(kind, id) });
    this.saver = new Saver(this, this.model, this.documents, follower);
    this.scanner = new Scanner(this, this.model, this.documents, this.saver, {
      finishMetadata: () => open.finishMetadata(this),
      checkMetadata: (paths) => open.checkMetadata(this, paths),
      registerFiles: (reviewPaths) => open.registerFiles(this, reviewPaths),
      availableName: (path) => pages.availableName(this, path),
      createPage: (path, text, openTab, local) => pages.createPage(this, path, text, openTab, local),
      persistNav: () => this.navigator.persist(false),
    });
    this.navigator = new Navigator(this, this.model, this.documents, this.saver);
    this.records = records;
    this.user = user;
    this.folder = folder;
    this.openedSession = user?.session ?? null;
    this.state = data.connection ? 'offline' : 'local';
    this.#recovery = folder?.selection.recovery ?? null;
  }

  /** A cloud project's replica in the device cache. */
  static online(db: CacheStore, account: WorkUser, project: open.CloudProjectRecord, claim?: open.ReplicaClaim): Promise<Work> {
    return open.online((...args) => new Work(...args), db, account, project, claim);
  }

  /** A workspace for an opened folder. */
  static fromFolder(db: CacheStore, folder: Folder, user: WorkUser | null): Promise<Work> {
    return open.fromFolder((...args) => new Work(...args), db, folder, user);
  }

  // ---- the lifecycle ----

  get phase(): Phase {
    return this.#phase;
  }

  /** Sets the phase an opening starts from. */
  begin(phase: Phase): void {
    this.#phase = phase;
  }

  /** Moves the lifecycle forward; a phase already passed is kept. */
  advance(to: Phase): void {
    if (PHASES.indexOf(to) > PHASES.indexOf(this.#phase)) this.#phase = to;
  }

  get closed(): boolean {
    return this.#phase === 'closed';
  }

  get isClosed(): boolean {
    return this.closed;
  }

  /** The tree shown is the cached one; the first scan has not replaced it. */
  get initialTree(): boolean {
    return this.#phase === 'deferred' || this.#phase === 'cached';
  }

  /** The page side files are still to be read. */
  get deferredMetadata(): boolean {
    return this.#phase === 'deferred';
  }

  /** The first look at the folder after opening is under way. */
  get inspectingFolder(): boolean {
    return PHASES.indexOf(this.#phase) < PHASES.indexOf('open') && this.#error === null;
  }

  // ---- status ----

  get error(): string | null {
    return this.#error;
  }

  /** The project becomes read-only with this code until a retry. */
  fail(code: string): void {
    this.#error = code;
  }

  clearError(): void {
    this.#error = null;
  }

  get recovery(): RecoveryDraft | null {
    return this.#recovery;
  }

  /** Whether the recovery is the cache's journal only (the folder store holds no draft). */
  get cachedRecovery(): boolean {
    return this.#cachedRecovery;
  }

  setRecovery(draft: RecoveryDraft | null, cached: boolean): void {
    this.#recovery = draft;
    this.#cachedRecovery = draft !== null && cached;
  }

  /** After a close that could not save: the access stays, unless it ended meanwhile. */
  renewAccess(controller: AbortController): void {
    if (!this.closed && this.state !== 'revoked' && this.lifetime === controller) this.lifetime = new AbortController();
  }

  /** Stops notices and listeners; the object is closing. */
  quiet(): void {
    if (this.#noticeTimer) clearTimeout(this.#noticeTimer);
    this.#noticeTimer = null;
    this.#listeners.clear();
  }

  // ---- derived values ----

  get data(): WorkspaceRecord {
    return this.model.data;
  }

  get treeVersion(): number {
    return this.model.treeVersion;
  }

  get headingNamesVersion(): number {
    return this.model.headingNamesVersion;
  }

  get pageStateVersion(): number {
    return this.model.pageStateVersion;
  }

  get version(): number {
    return this.revision;
  }

  get awaitingDisk(): boolean {
    return this.initialTree || this.deferredMetadata;
  }

  get busy(): boolean {
    return this.saver.busy;
  }

  get docs(): ReadonlyMap<string, PageDoc> {
    return this.documents.docs;
  }

  get nav(): NavState {
    return this.navigator.state;
  }

  get earlier(): Tab[] {
    return this.navigator.earlier;
  }

  get later(): Tab[] {
    return this.navigator.later;
  }

  get closedTabs(): Tab[] {
    return this.navigator.closedTabs;
  }

  get savingInboxDraft(): boolean {
    return this.draftWrite !== null;
  }

  get connection(): WorkspaceRecord['connection'] {
    return this.data.connection;
  }

  get pages(): PageRecord[] {
    return Object.values(this.data.pages);
  }

  get boards(): BoardRecord[] {
    return Object.values(this.data.boards);
  }

  get tasks(): CardRecord[] {
    return Object.values(this.data.tasks);
  }

  get conflicts(): Record<string, FileConflict> {
    return this.data.conflicts as Record<string, FileConflict>;
  }

  get accessSignal(): AbortSignal {
    return this.lifetime.signal;
  }

  get active(): Tab | null {
    const tab = this.nav.tabs[this.nav.active] as Tab | undefined;
    return tab ?? null;
  }

  get page(): PageRecord | null {
    const tab = this.active;
    return tab?.kind === 'page' ? (this.data.pages[tab.id] ?? null) : null;
  }

  get doc(): PageDoc | null {
    const page = this.page;
    return page ? (this.docs.get(page.id) ?? null) : null;
  }

  get queueSize(): number {
    return this.data.queue.length + this.data.uploads.length;
  }

  get reviews(): PageRecord[] {
    if (!this.folder || !this.data.connection) return [];
    return this.pages.filter((page) => page.review !== undefined);
  }

  get folders(): string[] {
    const out = new Set<string>(this.data.folders);
    const addAncestors = (path: string) => {
      for (let folder = parentFolder(path); folder !== ''; folder = parentFolder(folder)) {
        if (out.has(folder)) break;
        out.add(folder);
      }
    };
    for (const page of this.pages) {
      if (this.keepsFolders(page)) addAncestors(page.path);
    }
    for (const entry of this.files) addAncestors(entry.path);
    return [...out].sort();
  }

  /** Whether `folders` holds the folder, found without listing them all. */
  hasFolder(folder: string): boolean {
    if (this.data.folders.includes(folder)) return true;
    const inside = folder + '/';
    for (const page of this.pages) if (page.path.startsWith(inside) && this.keepsFolders(page)) return true;
    return this.files.some((entry) => entry.path.startsWith(inside));
  }

  /** A missing page keeps its folders in the tree only while shared or with side-file data. */
  private keepsFolders(page: PageRecord): boolean {
    return !page.missing || page.shared || this.metadata.has(page.id);
  }

  get readOnly(): boolean {
    return this.recovery !== null || this.state === 'revoked' || this.error !== null;
  }

  canEdit(shared = true): boolean {
    if (this.readOnly) return false;
    if (!shared || !this.data.connection) return true;
    const role = this.data.connection.role;
    return typeof role === 'number' && role >= 3;
  }

  canWritePage(id: string): boolean {
    const page = this.data.pages[id];
    return !!page && this.canEdit(page.shared) && !this.conflicts[id] && !page.missing;
  }

  assertEdit(shared = true): void {
    if (!this.canEdit(shared)) throw new QuillfenError('read_only');
  }

  /** The cards linked to blocks of the page, in the order of the project's cards. */
  cardsFor(id: string): CardRecord[] {
    return [...(this.cardsByPage().get(id) ?? [])];
  }

  /**
   * The linked cards by page, made again when the cards change: asked once a page by the scans,
   * the preloads and every agent read, a walk of all cards each time was quadratic.
   */
  private cardsByPage(): ReadonlyMap<string, readonly CardRecord[]> {
    const tasks = this.data.tasks;
    const revision = this.model.cardRevision;
    const held = this.#linkedCards;
    if (held && held.tasks === tasks && held.revision === revision) return held.byPage;
    const byPage = new Map<string, CardRecord[]>();
    for (const task of Object.values(tasks)) {
      if (task.page === null || task.block === null) continue;
      const list = byPage.get(task.page);
      if (list) list.push(task);
      else byPage.set(task.page, [task]);
    }
    this.#linkedCards = { tasks, revision, byPage };
    return byPage;
  }

  /** Whether a card belongs to the cloud project; undefined when that cannot be decided. */
  cardShared(task: CardRecord): boolean | undefined {
    if ((task.page === null) !== (task.block === null)) return undefined;
    if (task.data.inboxAt !== undefined && task.data.inboxAt !== null) {
      // Only the account's own inbox card of its personal project: titled, free, unassigned.
      const connection = this.data.connection as { personal?: boolean; owner?: string; account?: string } | null | undefined;
      const own = !!connection?.personal && connection.owner === this.user?.id && connection.account === this.user?.id;
      const members = task.data.members as unknown[] | undefined;
      const proper = own && !!task.data.title && task.page === null && task.data.boards.length === 0 && !task.data.assignee && !(members && members.length > 0);
      return proper ? true : undefined;
    }
    const sharings: boolean[] = [];
    if (task.page !== null) {
      const page = this.data.pages[task.page];
      if (page) sharings.push(page.shared);
      else if (!task.data.title) return undefined;
    }
    for (const id of task.data.boards) {
      if (!this.data.boards[id]) return undefined;
      sharings.push(this.data.sharedBoards.includes(id));
    }
    if (sharings.length === 0) {
      return !!this.data.connection && (task.version > 0 || this.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.id === task.id));
    }
    return sharings.every((shared) => shared === sharings[0]) ? sharings[0] : undefined;
  }

  // ---- rendering ----

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  /**
   * What the window draws from: bumped by every change except one that touched only a page's
   * text (the editors, outline and find follow their document themselves), so a keystroke does
   * not redraw the sidebar, tabs and toolbar. `revision` still counts every change.
   */
  snapshot = (): number => this.viewRevision;

  render(scope: 'all' | 'cards' | 'text' = 'all'): void {
    if (this.closed) return;
    this.revision++;
    if (scope !== 'text') this.viewRevision++;
    if (scope === 'all') this.frameRevision++;
    for (const listener of [...this.#listeners]) listener();
  }

  message(code: string): void {
    this.notice = code;
    this.render();
    if (this.#noticeTimer) clearTimeout(this.#noticeTimer);
    this.#noticeTimer = setTimeout(() => {
      this.#noticeTimer = null;
      this.notice = null;
      this.render();
    }, NOTICE_MS);
  }

  report(error: unknown): void {
    const code = errorCode(error);
    if (this.closed || code === this.error) return;
    this.message(code);
  }

  action(fn: () => unknown): void {
    try {
      const result = fn();
      if (result instanceof Promise) result.catch((e: unknown) => this.report(e));
    } catch (e) {
      this.report(e);
    }
  }

  /** Ends the current access: waiting operations give up and agent links close. */
  endAccess(): void {
    this.lifetime.abort();
    this.lifetime = new AbortController();
    this.onAccessEnd?.();
  }

  // ---- opening and documents (see open.ts, documents.ts) ----

  /**
   * The page's document; `given`, a read of its file just made (or under way), spares reading it
   * again. A `look` only reads the page: a document it makes from the file gets no cache entry.
   */
  load(id: string, given?: FileRead | null | Promise<FileRead | null>, look = false): Promise<PageDoc> {
    return this.documents.load(id, given, look);
  }

  /** Whether the page's document is being made. */
  isLoading(id: string): boolean {
    return this.documents.isLoading(id);
  }

  preload(list: readonly PageRecord[], progress?: (done: number, total: number) => void): Promise<Set<string>> {
    return this.documents.preload(list, progress);
  }

  /** The pages' texts and side files for one pass over them, keeping no documents (see `Documents.passingRead`). */
  passingRead(list: readonly PageRecord[], options?: Parameters<Documents['passingRead']>[1]): Promise<(PassingPage | null)[]> {
    return this.documents.passingRead(list, options);
  }

  /** The text of a page not in memory from the read of its file, where a look needs no document (see `Documents.lookText`). */
  lookText(id: string, reading: Promise<FileRead | null>): Promise<{ file: FileRead | null; text: string | null }> {
    return this.documents.lookText(id, reading);
  }

  /** Keeps what reads in passing found of the pages' side files, for the next session's (see `Documents.keepTextSides`). */
  keepTextSides(): Promise<void> {
    return this.documents.keepTextSides();
  }

  /** The page's text with the checkbox of every card-linked block showing the card's status. */
  text(id: string): string {
    return this.documents.text(id);
  }

  startup(): Promise<void> {
    return open.startup(this);
  }

  observe(): Promise<void> {
    return open.observe(this);
  }

  // ---- reconciling with the disk (see scan.ts) ----

  reconcileDisk(full = false): Promise<void> {
    return this.scanner.reconcile(full);
  }

  resolveFile(id: string, choice: ResolveChoice, manual?: string | null, blocks?: Readonly<Record<string, unknown>>, visibility?: unknown): Promise<void> {
    return this.scanner.resolve(id, choice, manual, blocks, visibility);
  }

  // ---- what comes from the cloud project (see remote.ts) ----

  /**
   * Runs `fn` (synchronously) as one write from the cloud project: nothing it changes is queued
   * back. `entries` names the outbox entries `fn` changes in place (see `Model.write`); with
   * `text` the window is left as drawn, for a caller that draws it right after.
   */
  applyRemote<T>(fn: () => T, entries?: readonly OutboxEntry[], redraw: 'all' | 'text' = 'all'): T {
    return this.model.write('remote', fn, redraw, entries);
  }

  // ---- the cloud project's changes (see cloud.ts) ----

  setConnection(fields: Record<string, unknown>, redraw: 'all' | 'text' = 'all'): void {
    this.model.connection('remote', fields, redraw);
  }

  addRemotePage(remote: RemotePage, doc: PageDoc): void {
    cloud.addRemotePage(this, remote, doc);
  }

  updateRemotePage(remote: RemotePage, keepPath: boolean): void {
    const page = this.data.pages[remote.id];
    // In a folder the file moves with the page: the old one is deleted on the next save.
    if (this.folder && page && !keepPath && page.path !== remote.path) link.moveFromServer(this, remote.id, remote.path);
    cloud.updateRemotePage(this, remote, keepPath || !!this.folder);
  }

  receivePageState(id: string, doc: PageDoc, state: Uint8Array): void {
    cloud.receivePageState(this, id, doc, state);
    if (doc.conflicts.length > 0) link.failFile(this, id, 'ambiguous_block');
  }

  replacePageDoc(id: string, state: Uint8Array): PageDoc | null {
    return cloud.replacePageDoc(this, id, state);
  }

  dropRemotePage(id: string): void {
    cloud.dropRemotePage(this, id);
  }

  putRemoteBoard(board: BoardRecord): void {
    cloud.putRemoteBoard(this, board);
  }

  dropRemoteBoard(id: string): void {
    cloud.dropRemoteBoard(this, id);
  }

  cardVersionsChanged(id: string): void {
    this.model.cardRecordChanged('remote', id);
  }

  putRemoteCard(card: CardRecord): void {
    cloud.putRemoteCard(this, card);
  }

  dropRemoteCard(id: string): void {
    cloud.dropRemoteCard(this, id);
  }

  renameRemoteCard(from: string, to: string): void {
    cloud.renameRemoteCard(this, from, to);
  }

  putRemoteComment(id: string, comment: Record<string, unknown> | undefined): void {
    cloud.putRemoteComment(this, id, comment);
  }

  putRemoteAsset(id: string, asset: Record<string, unknown> | undefined): void {
    cloud.putRemoteAsset(this, id, asset);
  }

  retryTrashIntents(api: TrashApi, pull: () => Promise<void>, stopped: () => boolean): Promise<void> {
    return trash.retryTrashIntents(this, api, pull, stopped);
  }

  settleTrashRemoval(entry: OutboxEntry, version: number): void {
    trash.settleTrashRemoval(this, entry, version);
  }

  unqueue(start: number, count: number): void {
    this.model.unqueue('remote', start, count);
  }

  /** The access ended: a replica empties; a folder project stays on disk as a local project. */
  async revoke(): Promise<void> {
    if (!this.folder) {
      if (this.state === 'revoked') return;
      // What the service never had goes with the replica: the revoked window says so, and keeps saying it.
      const unsent = this.data.queue.length > 0 || this.data.uploads.length > 0;
      await cloud.revoke(this);
      if (this.#noticeTimer) clearTimeout(this.#noticeTimer);
      this.#noticeTimer = null;
      this.notice = unsent ? 'revoked_drafts' : 'revoked';
      this.render();
      return;
    }
    if (this.state === 'revoked' || !this.data.connection) return;
    const unsent = await link.revokeFolder(this, (all) => trash.expireTrash(this, all));
    this.message(unsent ? 'revoked_drafts' : 'revoked');
  }

  // ---- the link of a folder project to the cloud (see link.ts) ----

  previewFolders(folders: readonly string[], progress?: link.Progress): Promise<link.PublishPreview> {
    return link.previewFolders(this, folders, progress);
  }

  previewSelection(folders: readonly string[], progress?: link.Progress): Promise<link.PublishPreview> {
    return link.previewSelection(this, folders, progress);
  }

  reviewAttachment(entry: TreeEntry): Promise<{ path: string; digest: string }> {
    return link.reviewAttachment(this, entry);
  }

  publish(
    create: link.CreateProject,
    scopes: link.PublishPreview['scopes'],
    files: readonly link.PublishFile[],
    boards: readonly string[],
    versions: link.PublishPreview['versions'],
    progress?: link.Progress,
  ): Promise<void> {
    return link.publish(this, create, { scopes, files, boards, versions }, progress);
  }

  download(project: NonNullable<WorkspaceRecord['connection']>): Promise<void> {
    return link.download(this, project);
  }

  moveFromServer(id: string, path: string): void {
    link.moveFromServer(this, id, path);
  }

  retainLocal(page: PageRecord): Promise<void> {
    return link.retainLocal(this, page);
  }

  acceptIdenticalReturn(page: PageRecord, cloudId: string, path: string, version: number, state: Uint8Array | string, extra: Partial<PageRecord>): Promise<boolean> {
    return link.acceptIdenticalReturn(this, page, cloudId, path, version, state, extra);
  }

  failFile(id: string, reason: ConflictReason): void {
    link.failFile(this, id, reason);
  }

  reviewTransfer(id: string, accept: boolean, expected: link.TransferReview): Promise<void> {
    return link.reviewTransfer(this as never, id, accept, expected);
  }

  keepBoth(path: string, conflict: PathConflict): Promise<void> {
    return link.keepBoth(this as never, path, conflict);
  }

  /** Ends the folder's link on this device; refused while cloud work is unsent. */
  async disconnect(): Promise<void> {
    if (!this.folder || !this.data.connection) throw new QuillfenError('denied');
    await this.flush();
    if (this.data.queue.length > 0 || this.data.uploads.length > 0) throw new QuillfenError('unsubmitted');
    await link.revokeFolder(this, (all) => trash.expireTrash(this, all));
    this.message('unlinked');
  }

  // ---- saving (see save.ts) ----

  /** Marks gather until `finishCardStage`, which marks them at once (all but `restored` cards and boards). */
  beginCardStage(): void {
    this.saver.beginCardStage();
  }

  finishCardStage(restored?: ReadonlySet<string>): void {
    this.saver.finishCardStage(restored);
  }

  /** `text`: only a page's text changed, nothing the window shows around it; `cards`: only local cards changed. */
  changed(scope?: 'text' | 'cards'): void {
    this.saver.changed(scope);
  }

  flush(): Promise<void> {
    return this.saver.flush();
  }

  get changeCount(): number {
    return this.saver.changes;
  }

  savedThrough(count: number): Promise<void> {
    return this.saver.savedThrough(count);
  }

  /** Saves what waits at once; changes made meanwhile do not hold it up (see `Saver.saveNow`). */
  saveNow(): Promise<void> {
    return this.saver.saveNow();
  }

  /** Whether a change of the page waits to be saved or is being saved. */
  pageUnsaved(id: string): boolean {
    return this.saver.waiting('pages', id);
  }

  retry(): Promise<void> {
    return this.saver.retry();
  }

  // ---- recovery and closing (see recovery.ts) ----

  get recoveryArchive(): RecoveryArchive {
    return recovery.recoveryArchive(this);
  }

  reviewRecovery(): Promise<recovery.RecoveryReview> {
    return recovery.reviewRecovery(this);
  }

  recoveryBackup(): Promise<Blob> {
    return recovery.recoveryBackup(this);
  }

  recoveryText(path: string): Promise<string> {
    return recovery.recoveryText(this, path);
  }

  archiveRecovery(file?: Blob | null): Promise<void> {
    return recovery.archiveRecovery(this, file);
  }

  close(): Promise<void> {
    if (this.#closing) return this.#closing;
    if (this.closed) return Promise.resolve();
    const closing = recovery.close(this);
    this.#closing = closing;
    const forget = () => {
      if (this.#closing === closing) this.#closing = null;
    };
    closing.then(forget, forget);
    return closing;
  }

  // ---- pages (the part of the page operations that conflicts need, see pages.ts) ----

  inUse(path: string, holder?: string): boolean {
    return pages.inUse(this, path, holder);
  }

  availableName(path: string, taken?: (path: string) => boolean): string {
    return pages.availableName(this, path, taken);
  }

  addPage(page: PageRecord, doc: PageDoc, source: Source = 'user'): void {
    pages.addPage(this, source, page, doc);
  }

  createPage(path: string, text?: string, openTab: boolean | { headingPlaceholder: string } = true, local = false, doc?: PageDoc): Promise<PageRecord> {
    return pages.createPage(this, path, text, openTab, local, doc);
  }

  // ---- page operations (see operations.ts, trash.ts) ----

  createUntitled(name: string, place?: operations.Place): Promise<PageRecord> {
    return operations.createUntitled(this, name, place);
  }

  createChild(parent: string, name: string, anchor?: operations.Anchor, placeholder?: string): Promise<PageRecord> {
    return operations.createChild(this, parent, name, anchor, placeholder);
  }

  mkdir(path: string): Promise<void> {
    return operations.mkdir(this, path);
  }

  installDirectory(
    folder: string,
    pages: readonly operations.InstallPage[],
    files: readonly operations.InstallFile[],
    check: () => void,
    options?: operations.InstallOptions,
  ): Promise<void> {
    return operations.installDirectory(this, folder, pages, files, check, options);
  }

  renamePlan(id: string, next: string): Promise<operations.RenamePlan> {
    return operations.renamePlan(this, id, next);
  }

  rename(plan: operations.RenamePlan, links: boolean, choice?: operations.RenameChoice): Promise<void> {
    return operations.rename(this, plan, links, choice);
  }

  // ---- copies of page trees (see trees/) ----

  prepareCopy(request: copies.CopyRequest): Promise<copies.PreparedCopy> {
    return copies.prepareCopy(this, request);
  }

  /** Installs a prepared copy in the scan queue, so no scan of the folder runs meanwhile. */
  duplicateTree(preview: copies.PreparedCopy): Promise<string> {
    return this.scanner.exclusive(() => copies.installCopy(this, preview));
  }

  prepareMove(request: moves.MoveRequest): Promise<moves.PreparedMove> {
    return moves.prepareMove(this, request);
  }

  /** Installs a prepared move in the scan queue: one commit of new files, deletions and rewritten pages. */
  moveTree(preview: moves.PreparedMove): Promise<string> {
    return this.scanner.exclusive(() => moves.installMove(this, preview));
  }

  /** Whether `restoreMissing` has a copy of the missing page to write back. */
  restorable(id: string): Promise<boolean> {
    return operations.restorable(this, id);
  }

  restoreMissing(id: string): Promise<void> {
    return operations.restoreMissing(this, id);
  }

  removePage(id: string, onFailure?: (entry: trash.TrashItem) => void): Promise<trash.TrashItem> {
    return operations.removePage(this, id, onFailure);
  }

  /** Whether the page opens as a canvas: the choice made on this device, else the page's own default. */
  opensOnCanvas(id: string): boolean {
    const chosen = (this.nav.positions[id] as { canvas?: unknown } | undefined)?.canvas;
    if (typeof chosen === 'boolean') return chosen;
    const layout = this.docs.get(id)?.meta('page') ?? this.metadata.get(id)?.layout.page;
    return layout?.props?.[CANVAS_DEFAULT_KEY] === '1';
  }

  dropPage(id: string): void {
    operations.dropPage(this, id);
  }

  find(from: string, target: string): PageRecord[] {
    return operations.find(this, from, target);
  }

  attachFile(path: string, bytes: Uint8Array, upload = false, extra?: operations.AttachUpload): Promise<string | null> {
    return operations.attachFile(this, path, bytes, upload, extra);
  }

  cancelCardUpload(upload: Upload): void {
    operations.cancelCardUpload(this, upload);
  }

  retryUpload(upload: Upload): void {
    operations.retryUpload(this, upload);
  }

  file(path: string, api?: operations.AssetReader, cache?: boolean): Promise<operations.FileContent> {
    return operations.file(this, path, api, cache);
  }

  listTrash(): Promise<trash.TrashList> {
    return trash.listTrash(this);
  }

  previewTrashed(item: trash.TrashItem): Promise<string> {
    return trash.previewTrashed(this, item);
  }

  restoreFromTrash(item: trash.TrashItem, path: string): Promise<void> {
    return trash.restoreFromTrash(this, item, path);
  }

  purgeFromTrash(item: trash.TrashItem): Promise<void> {
    return trash.purgeFromTrash(this, item);
  }

  undoRemoval(item: trash.TrashItem): Promise<void> {
    return trash.undoRemoval(this, item);
  }

  retryDeletion(item: trash.TrashItem): Promise<trash.TrashItem> {
    return trash.retryDeletion(this, item);
  }

  /** No trash operation runs and an intent still has attempts left. */
  hasTrashIntents(): boolean {
    return trash.hasTrashIntents(this);
  }

  // ---- navigation (see nav.ts) ----

  persistNav(now = false): Promise<void> {
    return this.navigator.persist(now);
  }

  /**
   * Saves a graph's camera with the navigation (on every build: reopening keeps it). A graph
   * entry with a `cameraKey` (the web build) first copies camera and rotation to local storage,
   * so that a tab closed before the record is written keeps them; once the record is written the
   * copy goes, unless a newer one replaced it meanwhile.
   */
  async persistGraphCamera(id: string, now = false): Promise<void> {
    if (this.isClosed || this.state === 'revoked') return;
    const graphs = this.nav.graphs;
    const entry = graphs && typeof graphs === 'object' ? (graphs[id] as Record<string, unknown> | undefined) : undefined;
    const key = entry && typeof entry.cameraKey === 'string' ? `qf:graph-camera:${entry.cameraKey}` : null;
    if (!key) return this.persistNav(now);
    const copy = JSON.stringify({ camera: entry!.camera, rotation: entry!.rotation });
    try {
      localStorage.setItem(key, copy);
    } catch {
      // A full or refused local storage leaves the record as the only copy.
    }
    if (!now) return this.persistNav(false);
    await this.persistNav(true);
    try {
      if (localStorage.getItem(key) === copy) localStorage.removeItem(key);
    } catch {
      // Nothing to remove.
    }
  }

  exists(tab: Tab): boolean {
    return nav.exists(this, tab);
  }

  open(tab: Tab, mode: nav.OpenMode = 'switch', block?: string, selection?: nav.Selection): Promise<void> {
    return this.navigator.open(tab, mode, block, selection);
  }

  navigate(): void {
    this.navigator.navigate();
  }

  closeTab(index: number): Promise<void> {
    return this.navigator.closeTab(index);
  }

  favorite(tab: Tab): void {
    this.navigator.favorite(tab);
  }

  adjacent(direction: 'back' | 'forward'): Tab | null {
    return this.navigator.adjacent(direction);
  }

  lastClosed(): Tab | null {
    return this.navigator.lastClosed();
  }

  recentTabs(): Tab[] {
    return this.navigator.recentTabs();
  }

  forgetRecent(tab: Tab): void {
    this.navigator.forgetRecent(tab);
  }

  tabName(tab: Tab): string {
    return nav.tabName(this, tab);
  }

  // ---- boards and cards (see boards.ts, rules.ts, checklists.ts) ----

  linked(page: string, block: string): CardRecord | undefined {
    return boards.linked(this, page, block);
  }

  cardAvailable(task: CardRecord): boolean {
    return boards.cardAvailable(this, task);
  }

  canWriteCard(task: CardRecord): boolean {
    return boards.canWriteCard(this, task);
  }

  cardLabel(task: CardRecord): string {
    return boards.cardLabel(this, task);
  }

  saveBoard(name: string, shared?: boolean, previous?: BoardRecord): BoardRecord {
    return boards.saveBoard(this, name, shared, previous);
  }

  setBoardClosed(board: BoardRecord, closed: boolean): BoardRecord {
    return boards.setBoardClosed(this, board, closed);
  }

  removeBoard(id: string, user = true): void {
    boards.removeBoard(this, id, user);
  }

  createCard(board: string, title: string, patch?: boards.Patch): CardRecord {
    return boards.createCard(this, board, title, patch);
  }

  bind(page: string, block: string, boardIds: readonly string[], patch?: boards.Patch): CardRecord {
    return boards.bind(this, page, block, boardIds, patch);
  }

  changeCard(card: CardRecord, patch: boards.Patch, creating = false, rules = true, log = true): boards.Patch {
    return boards.changeCard(this, card, patch, creating, rules, log);
  }

  removeCard(id: string): void {
    boards.removeCard(this, id);
  }

  rebind(id: string, page: string, block: string): void {
    boards.rebind(this, id, page, block);
  }

  detachCard(id: string, name?: string): void {
    boards.detachCard(this, id, name);
  }

  changeSource(card: CardRecord, page: string | null, block: string | null, patch: boards.Patch): void {
    boards.changeSource(this, card, page, block, patch);
  }

  toggle(page: string, block: string): void {
    boards.toggle(this, page, block);
  }

  /** A comment on a block of a shared page. */
  comment(page: string, block: string, body: string): void {
    boards.comment(this, page, block, body);
  }

  /** A comment on a shared card; its id. */
  commentCard(card: string, body: string): string {
    return boards.commentCard(this, card, body);
  }

  resolveComment(id: string, resolved: boolean): void {
    boards.resolveComment(this, id, resolved);
  }

  requireInboxOwner(): void {
    boards.requireInboxOwner(this);
  }

  createInboxCard(title: string, fields?: boards.Patch): CardRecord {
    return boards.createInboxCard(this, title, fields);
  }

  archiveInbox(cards: readonly CardRecord[], archived: boolean): () => void {
    return boards.archiveInbox(this, cards, archived);
  }

  installCards(board: string, cards: readonly boards.NewCard[], check: () => void): CardRecord[] {
    return boards.installCards(this, board, cards, check);
  }

  installCardBoard(board: BoardRecord, shared: boolean, cards: readonly (boards.PlannedCard | boards.TitledCard)[], view: Record<string, unknown> | null, check: () => void, ids?: readonly string[]): void {
    boards.installCardBoard(this, board, shared, cards, view, check, ids);
  }

  /** The boards, cards and card views as they are, to put back when a write of several parts fails. */
  holdCards(): boards.Restore {
    return boards.remember(this);
  }

  restoreCards(held: boards.Restore): void {
    boards.restore(this, held);
  }

  installCardChanges(changes: readonly boards.CardChange[], check: () => void, undo = false): CardRecord[] {
    return boards.installCardChanges(this, changes, check, undo);
  }

  boardRules(id: string): rules.Rule[] | null {
    return rules.boardRules(this, id);
  }

  rulesActive(board: BoardRecord): boolean {
    return rules.rulesActive(this, board);
  }

  saveRule(board: BoardRecord, old: rules.Rule | null, next: rules.Rule | null): Promise<void> {
    return rules.saveRule(this, board, old, next);
  }

  checklistProgress(card: CardRecord): { total: number; done: number } | undefined {
    return checklists.checklistProgress(this, card);
  }

  captureBlockCard(card: CardRecord): checklists.Capture {
    return checklists.captureBlockCard(this, card);
  }

  canEditChecklist(page: string): boolean {
    return checklists.canEditChecklist(this, page);
  }

  editChecklist(capture: checklists.Capture, edit: checklists.ChecklistEdit): { id: string; undo: () => void } {
    return checklists.editChecklist(this, capture, edit);
  }

  watched(kind: 'card' | 'board', id: string): { after: number; project: string } | undefined {
    return checklists.watched(this, kind, id);
  }

  setWatch(kind: 'card' | 'board', id: string, on: boolean): void {
    checklists.setWatch(this, kind, id, on);
  }

  watchedUpdates(): CardRecord[] {
    return checklists.watchedUpdates(this);
  }

  markSeen(card: CardRecord): void {
    checklists.markSeen(this, card);
  }

  resetSeen(): void {
    checklists.resetSeen(this);
  }

  removalReview(id: string): { review: () => checklists.RemovalReview; remove: () => void } | undefined {
    return checklists.removalReview(this, id);
  }

  // ---- icons (see icons.ts) ----

  icon(target: icons.IconTarget): string | undefined {
    return icons.icon(this, target);
  }

  emoji(target: icons.IconTarget): string | undefined {
    return icons.emoji(this, target);
  }

  rememberEmoji(value: string): void {
    icons.rememberEmoji(this, value);
  }

  setEmoji(target: icons.IconTarget, value: string | null, expected?: icons.IconExpectation): Promise<void> {
    return icons.setEmoji(this, target, value, expected);
  }
}
