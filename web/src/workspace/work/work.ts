// The web client's object for one open project. Views, imports, the sync engine and the agent
// tool executor reach the project only through it. It holds the project's record and page
// documents, knows what the folder last held, saves every change as one journaled commit,
// follows the folder while other programs change it, and turns what it cannot merge into
// conflicts for the user. The work is split by concept over the modules of this folder, each
// owning its state (documents.ts, save.ts, scan.ts, nav.ts, pages.ts) and receiving only the
// members it uses; this file holds the lifecycle, the shared model, the derived values and the
// public members.

import type { CacheChange, CacheStore, Release } from '../../store/cache';
import type { RecoveryJournal, ReviewedRecovery } from '../../store/journal';
import { type NavState, type OutboxChange, type PageRecord, type WorkspaceRecord, WorkspaceRecords } from '../../store/records';
import { QuillfenError, errorCode } from '../../shell/errors';
import type { BoardRecord, TaskRecord } from '../files/sidefiles';
import type { PageMetadata } from '../files/sidefiles';
import type { Folder, FileRead, RecoveryDraft, TreeEntry, Write } from '../files/folder';
import type { PageDoc } from '../document/pagedoc';
import { parentFolder } from '../files/paths';
import { SerialQueue } from './serial';
import * as open from './open';
import { Documents } from './documents';
import { Saver } from './save';
import * as scan from './scan';
import { Scanner } from './scan';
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
import { Navigator } from './nav';
import type {
  DiskState,
  FileConflict,
  ConflictReason,
  RecoveryArchive,
  ResolveChoice,
  Tab,
  WorkState,
  WorkUser,
} from './types';

export { restoreCachedDoc } from './documents';
export type { DiskState, FileConflict, ConflictReason, RecoveryArchive, ResolveChoice, Tab, WorkState, WorkUser } from './types';

/** The review of a recovery before the user decides on it. */
export interface RecoveryReview {
  folder: Folder;
  records: RecoveryJournal;
  cached: ReviewedRecovery | null;
  identity: { project: string; initial: boolean };
  writes: Write[];
  /** Fails when the workspace closed, lost access, or its project or draft changed. */
  check: () => void;
}

export interface PathConflict {
  local: string;
  remote: string;
  path: string;
}

/** How long a notice stays. */
export const NOTICE_MS = 5_000;

/**
 * Where the object is in its life; it only moves forward.
 * - `deferred`: the records and the tree come from the cache; page side files are not read yet.
 * - `cached`: the tree is still the cached one; the first scan has not finished.
 * - `inspecting`: the tree is the folder's; the watch's first reconciliation is under way.
 * - `open`: following the folder (a project without a folder starts here).
 * - `closed`: every change saved, documents dropped, the folder released.
 */
export type Phase = 'deferred' | 'cached' | 'inspecting' | 'open' | 'closed';
const PHASES: readonly Phase[] = ['deferred', 'cached', 'inspecting', 'open', 'closed'];

export class Work {
  // ---- inputs of construction ----
  readonly db: CacheStore;
  readonly prefix: string;
  data: WorkspaceRecord;
  readonly records: WorkspaceRecords;
  readonly user: WorkUser | null;
  readonly folder: Folder | null;

  // ---- the parts, each owning its state (for the work/ modules) ----
  readonly serial = new SerialQueue();
  readonly documents: Documents = new Documents(this);
  readonly saver: Saver = new Saver(this);
  readonly scanner: Scanner = new Scanner(this);
  readonly navigator: Navigator = new Navigator(this);
  readonly pathIndex = new PathIndex();

  // ---- what is known of the disk ----
  readonly disk = new Map<string, DiskState>();
  readonly metadata = new Map<string, PageMetadata>();
  readonly hashes = new Map<string, string>();
  readonly indexText = new Map<string, string>();
  /** Other people's cursors, kept by the sync engine. */
  positions: Record<string, unknown> = {};

  // ---- the folder listing ----
  files: TreeEntry[] = [];
  skipped = new Set<string>();
  unreadable = new Set<string>();

  // ---- counters ----
  revision = 0;
  viewRevision = 0;
  treeVersion = 0;
  headingNamesVersion = 0;

  // ---- navigation state of the views ----
  activeUrl: unknown = null;
  initialCard: string | null = null;
  draftWrite: Promise<void> | null = null;

  // ---- status ----
  #phase: Phase = 'open';
  #closing: Promise<void> | null = null;
  #recovery: RecoveryDraft | null;
  #cachedRecovery = false;
  #error: string | null = null;
  notice: string | null = null;
  #noticeTimer: ReturnType<typeof setTimeout> | null = null;
  state: WorkState;
  accessVersion = 0;
  lifetime = new AbortController();
  /** Set while remote changes are applied, so that they are not sent back. */
  applying = false;
  readonly openedSession: string | null;
  /** The project's plugin registry; the views' registry is installed by them. */
  plugins: unknown = null;
  /** The claim on the project's cache prefix (browser replicas); nothing to release on the desktop. */
  release: Release | null = null;

  // ---- hooks set by others ----
  onSaved: (() => void) | undefined;
  syncNow: (() => void) | undefined;
  pathConflict: PathConflict | null = null;
  onCursor: ((page: string, block: string, offset: number) => void) | undefined;
  beforeClose: (() => void) | undefined;
  onAccessEnd: (() => void) | undefined;
  onIndex: ((path: string, text: string | null, page: PageRecord) => void) | undefined;
  onIndexFiles: ((pages: PageRecord[], filter: (page: PageRecord) => boolean) => void) | undefined;
  pauseIndex: (() => () => void) | undefined;
  onSwitch: (() => void) | undefined;
  onDiskEvent: ((paths: string[]) => void) | undefined;
  onFilesInstalled: ((installed: Map<string, string>, expected: Map<string, string>) => void) | undefined;
  readonly #listeners = new Set<() => void>();

  constructor(db: CacheStore, prefix: string, data: WorkspaceRecord, records: WorkspaceRecords, user: WorkUser | null, folder: Folder | null) {
    if (data.format !== 1) throw new QuillfenError('upgrade_required');
    if (data.connection && data.connection.account !== user?.id) throw new QuillfenError('denied');
    this.db = db;
    this.prefix = prefix;
    this.data = data;
    this.records = records;
    this.user = user;
    this.folder = folder;
    this.openedSession = user?.session ?? null;
    this.state = data.connection ? 'offline' : 'local';
    this.#recovery = folder?.selection.recovery ?? null;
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

  get tasks(): TaskRecord[] {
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
      if (!page.missing || page.shared || this.metadata.has(page.id)) addAncestors(page.path);
    }
    for (const entry of this.files) addAncestors(entry.path);
    return [...out].sort();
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

  /** The cards linked to blocks of the page. */
  tasksFor(id: string): TaskRecord[] {
    const out: TaskRecord[] = [];
    for (const task of Object.values(this.data.tasks)) {
      if (task.page === id && task.block !== null) out.push(task);
    }
    return out;
  }

  /** Whether a card belongs to the cloud project; undefined when that cannot be decided. */
  taskShared(task: TaskRecord): boolean | undefined {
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

  render(scope: 'all' | 'text' = 'all'): void {
    if (this.closed) return;
    this.revision++;
    if (scope === 'all') this.viewRevision++;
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

  finishMetadata(): Promise<void> {
    return open.finishMetadata(this);
  }

  checkMetadata(paths?: readonly string[]): Promise<void> {
    return open.checkMetadata(this, paths);
  }

  registerFiles(reviewPaths: ReadonlySet<string> = new Set()): PageRecord[] {
    return open.registerFiles(this, reviewPaths);
  }

  load(id: string): Promise<PageDoc> {
    return this.documents.load(id);
  }

  loadChecked(id: string): Promise<PageDoc> {
    return this.documents.loadChecked(id);
  }

  read(id: string, file?: FileRead | null): Promise<PageDoc> {
    return this.documents.read(id, file);
  }

  preload(list: readonly PageRecord[], progress?: (done: number, total: number) => void): Promise<Set<string>> {
    return this.documents.preload(list, progress);
  }

  attach(page: PageRecord, doc: PageDoc): void {
    this.documents.attach(page, doc);
  }

  refreshChecks(id: string, force = false): void {
    this.documents.refreshChecks(id, force);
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

  requestDiskScan(all = false, verify = false): void {
    this.scanner.request(all, verify);
  }

  reconcileDisk(full = false): Promise<void> {
    return this.scanner.reconcile(full);
  }

  trackMove(page: PageRecord, path: string): void {
    scan.trackMove(this, page, path);
  }

  external(page: PageRecord, base: string, file: FileRead | null): void {
    scan.external(this, page, base, file);
  }

  conflict(page: PageRecord, base: string, disk: string | null, reason: ConflictReason): FileConflict {
    return scan.conflict(this, page, base, disk, reason);
  }

  resolveFile(id: string, choice: ResolveChoice, manual?: string | null, blocks?: Readonly<Record<string, unknown>>, visibility?: unknown): Promise<void> {
    return scan.resolveFile(this, id, choice, manual, blocks, visibility);
  }

  // ---- saving (see save.ts) ----

  /** Notes a page record changed outside a marked page change, so that the next save stores it. */
  touchPage(id: string): void {
    this.saver.touch(id);
  }

  mark(kind: 'pages' | 'boards' | 'tasks', id: string): void {
    this.saver.mark(kind, id);
  }

  /** Marks gather until `finishCardStage`, which marks them at once (all but `restored` cards and boards). */
  beginCardStage(): void {
    this.saver.beginCardStage();
  }

  finishCardStage(restored?: ReadonlySet<string>): void {
    this.saver.finishCardStage(restored);
  }

  cache(change: CacheChange): void {
    this.saver.cache(change);
  }

  queue(change: OutboxChange): void {
    this.saver.queue(change);
  }

  /** `text`: only a page's text changed, nothing the window shows around it. */
  changed(scope?: 'text'): void {
    this.saver.changed(scope);
  }

  flush(): Promise<void> {
    return this.saver.flush();
  }

  retry(): Promise<void> {
    return this.saver.retry();
  }

  // ---- recovery and closing (see recovery.ts) ----

  get recoveryArchive(): RecoveryArchive {
    return recovery.recoveryArchive(this);
  }

  reviewRecovery(): Promise<RecoveryReview> {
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

  addPage(page: PageRecord, doc: PageDoc): void {
    pages.addPage(this, page, doc);
  }

  createPage(path: string, text?: string, openTab: boolean | { headingPlaceholder: string } = true, local = false): Promise<PageRecord> {
    return pages.createPage(this, path, text, openTab, local);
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

  restoreMissing(id: string): Promise<void> {
    return operations.restoreMissing(this, id);
  }

  removePage(id: string, onFailure?: (entry: trash.TrashItem) => void): Promise<trash.TrashItem> {
    return operations.removePage(this, id, onFailure);
  }

  dropPage(id: string): void {
    operations.dropPage(this, id);
  }

  find(from: string, target: string): PageRecord[] {
    return operations.find(this, from, target);
  }

  references(id: string): { outgoing: Set<string>; incoming: Set<string> } {
    return operations.references(this, id);
  }

  attachFile(path: string, bytes: Uint8Array, upload = false): Promise<void> {
    return operations.attachFile(this, path, bytes, upload);
  }

  file(path: string): Promise<operations.FileContent> {
    return operations.file(this, path);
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

  expireTrash(all = false): boolean {
    return trash.expireTrash(this, all);
  }

  // ---- navigation (see nav.ts) ----

  restoreNavigation(): Promise<void> {
    return this.navigator.restore();
  }

  persistNav(now = false): Promise<void> {
    return this.navigator.persist(now);
  }

  exists(tab: Tab): boolean {
    return nav.exists(this, tab);
  }

  open(tab: Tab, mode: nav.OpenMode = 'switch', block?: string, selection?: nav.Selection): Promise<void> {
    return this.navigator.open(tab, mode, block, selection);
  }

  forgetNavigation(): void {
    this.navigator.forget();
  }

  navigate(): void {
    this.navigator.navigate();
  }

  closeTab(index: number): Promise<void> {
    return this.navigator.closeTab(index);
  }

  switchTab(): Promise<void> {
    return this.navigator.switchTab();
  }

  removeTab(kind: string, id: string): void {
    this.navigator.removeTab(kind, id);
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

  parentPage(id: string, folder?: string): PageRecord | null {
    return nav.parentPage(this, id, folder);
  }

  // ---- boards and cards (see boards.ts, rules.ts, checklists.ts) ----

  linked(page: string, block: string): TaskRecord | undefined {
    return boards.linked(this, page, block);
  }

  taskAvailable(task: TaskRecord): boolean {
    return boards.taskAvailable(this, task);
  }

  canWriteTask(task: TaskRecord): boolean {
    return boards.canWriteTask(this, task);
  }

  taskLabel(task: TaskRecord): string {
    return boards.taskLabel(this, task);
  }

  saveBoard(name: string, shared?: boolean, previous?: BoardRecord): BoardRecord {
    return boards.saveBoard(this, name, shared, previous);
  }

  setBoardClosed(board: BoardRecord, closed: boolean): BoardRecord {
    return boards.setBoardClosed(this, board, closed);
  }

  writeBoard(board: BoardRecord, shared: boolean): BoardRecord {
    return boards.writeBoard(this, board, shared);
  }

  removeBoard(id: string, user = true): void {
    boards.removeBoard(this, id, user);
  }

  createCard(board: string, title: string, patch?: boards.Patch): TaskRecord {
    return boards.createCard(this, board, title, patch);
  }

  createTask(board: string, title: string, patch?: boards.Patch): TaskRecord {
    return boards.createTask(this, board, title, patch);
  }

  bind(page: string, block: string, boardIds: readonly string[], patch?: boards.Patch): TaskRecord {
    return boards.bind(this, page, block, boardIds, patch);
  }

  planTaskChange(card: TaskRecord, patch: boards.Patch, creating = false, rules = true): boards.TaskPlan {
    return boards.planTaskChange(this, card, patch, creating, rules);
  }

  changeTask(card: TaskRecord, patch: boards.Patch, creating = false, rules = true): boards.Patch {
    return boards.changeTask(this, card, patch, creating, rules);
  }

  removeTask(id: string): void {
    boards.removeTask(this, id);
  }

  forgetCard(id: string): void {
    boards.forgetCard(this, id);
  }

  rebind(id: string, page: string, block: string): void {
    boards.rebind(this, id, page, block);
  }

  detachTask(id: string, name?: string): void {
    boards.detachTask(this, id, name);
  }

  changeSource(card: TaskRecord, page: string | null, block: string | null, patch: boards.Patch): void {
    boards.changeSource(this, card, page, block, patch);
  }

  toggle(page: string, block: string): void {
    boards.toggle(this, page, block);
  }

  comment(page: string, block: string, body: string): void {
    boards.comment(this, page, block, body);
  }

  commentTask(task: string, body: string): string {
    return boards.commentTask(this, task, body);
  }

  resolveComment(id: string, resolved: boolean): void {
    boards.resolveComment(this, id, resolved);
  }

  installListTransfer(shared: boolean, source: BoardRecord, target: BoardRecord, moves: readonly boards.CardMove[], check: () => void): void {
    boards.installListTransfer(this, shared, source, target, moves, check);
  }

  requireInboxOwner(): void {
    boards.requireInboxOwner(this);
  }

  saveInboxDraft(text: string): Promise<void> {
    return boards.saveInboxDraft(this, text);
  }

  createInboxCard(title: string, fields?: boards.Patch): TaskRecord {
    return boards.createInboxCard(this, title, fields);
  }

  archiveInbox(cards: readonly TaskRecord[], archived: boolean): () => void {
    return boards.archiveInbox(this, cards, archived);
  }

  installCardBoard(board: BoardRecord, shared: boolean, cards: readonly { title: string; patch?: boards.Patch }[], view: Record<string, unknown> | null, check: () => void): void {
    boards.installCardBoard(this, board, shared, cards, view, check);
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

  checklistProgress(card: TaskRecord): { total: number; done: number } | undefined {
    return checklists.checklistProgress(this, card);
  }

  captureBlockCard(card: TaskRecord): checklists.Capture {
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

  watchedUpdates(): TaskRecord[] {
    return checklists.watchedUpdates(this);
  }

  markSeen(card: TaskRecord): void {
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
