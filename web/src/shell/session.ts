// The web client's one application state object: the environment, the account, the open
// project and the lists the start screen shows. Views subscribe to it and read it; they never
// keep their own copy. This build has no cloud origin by default: the account and cloud
// members keep their guards and answer as a program without a service does.
import { BrowserCacheStore } from '../store/browser';
import { cacheEdit, getJson, type CacheStore } from '../store/cache';
import { ACTIVE_KEY, lastKey } from '../store/cachekeys';
import { LocalCacheStore } from '../store/local';
import { Folder, hostDriver, type FolderDriver, type RecentFolder } from '../workspace/files/folder';
import { isValidName } from '../workspace/files/paths';
import { SerialQueue } from '../workspace/work/serial';
import type { Work } from '../workspace/work/work';
import { isDesktop, readEnvironment, type Environment } from './host/command';
import { errorCode, fail, QuillfenError } from './host/errors';
import type { LanguagePreference, Locale } from './i18n/translator';

/** The signed-in account as the service describes it. */
export interface Account {
  id: string;
  session: string;
  expires: string;
  locale?: string;
  preferences?: { automaticLanguage?: boolean };
  name?: string;
  username?: string;
  email?: string;
  [member: string]: unknown;
}

/** The cloud service's project record, as far as the shell reads it. */
export interface CloudProject {
  id: string;
  name: string;
  personal?: boolean;
  role?: number;
  folderStatus?: string;
  [member: string]: unknown;
}

export interface InboxEntry {
  id: string;
  kind: 'page' | 'board';
  expires?: string | null;
}

export interface FolderLink {
  project: string;
  status: 'failed' | 'queued' | 'synced';
}

export interface Intent {
  verify?: string;
  invite?: string;
  reset?: string;
  project?: string;
  page?: string;
  block?: string;
  board?: string;
  card?: string;
  grant?: string;
}

/** The cloud REST client, given by the cloud client when the program has a cloud origin. */
export interface CloudApi {
  [call: string]: ((...args: never[]) => Promise<unknown>) | undefined;
}

/** What the session needs of the page's host; tests give their own. */
export interface SessionHost {
  folders: FolderDriver;
  db: CacheStore;
  environment(build?: string): Promise<Environment>;
  /** Handles the window's close request; resolves with the function that stops it. */
  onCloseRequested?(handler: (event: { preventDefault(): void }) => Promise<void>): Promise<() => void>;
  destroyWindow?(): Promise<void>;
  api?: CloudApi | null;
}

export interface OpenFolderOptions {
  id?: string;
  name?: string;
  download?: CloudProject;
  resume?: boolean;
  quiet?: boolean;
}

const TOKEN = /^[A-Za-z0-9_-]{43}$/;
const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const TOKEN_KEYS = ['verify', 'invite', 'reset'] as const;
const ID_KEYS = ['project', 'page', 'block', 'board', 'card', 'grant'] as const;
/** The fragment the desktop host loads the page with after its web process died. */
const RESTARTED = 'restarted=crash';
const ACCESS_CHECK_MS = 15_000;

let workModule: Promise<typeof Work> | undefined;

// The workspace and its document model are a chunk of their own: the start screen does not
// wait for them. A failed load is not kept.
function loadWork(): Promise<typeof Work> {
  workModule ??= import('../workspace/work/work').then(
    (module) => module.Work,
    (e: unknown) => {
      workModule = undefined;
      throw e;
    },
  );
  return workModule;
}

function defaultHost(): SessionHost {
  return {
    folders: hostDriver,
    // The desktop program's store, else the browser's own, with user scoping.
    db: isDesktop() ? new LocalCacheStore() : new BrowserCacheStore('quillfen', true),
    environment: readEnvironment,
    async onCloseRequested(handler) {
      const { onCloseRequested } = await import('../desktop/window');
      return onCloseRequested(handler);
    },
    async destroyWindow() {
      const { destroyWindow } = await import('../desktop/window');
      await destroyWindow();
    },
  };
}

export class Session {
  readonly host: SessionHost;
  readonly db: CacheStore;
  readonly api: CloudApi | null;

  env: Environment | null = null;
  user: Account | null = null;
  work: Work | null = null;
  live: { stop(): void } | null = null;
  projects: CloudProject[] = [];
  recent: RecentFolder[] = [];
  folderLinks = new Map<string, FolderLink>();
  inbox: InboxEntry[] = [];
  ready = false;
  opening = false;
  offline = false;
  notice: string | null = null;
  intent: Intent = {};
  resume: 'sync' | 'share' | null = null;
  /** The page was loaded again because the one before it crashed. */
  restarted = false;
  version = 0;
  started: Promise<void> | null = null;
  unverified: Account | null = null;
  inboxWork: Work | null = null;
  disposed = false;
  listening = false;
  refreshVersion = 0;
  readonly profileWrites = new SerialQueue();
  readonly identityChecks = new SerialQueue();
  readonly folderReports = new SerialQueue();
  readonly inboxAccess = new SerialQueue();

  /** Told when an opening reaches each step; the test hooks time openings with it. */
  openSteps: ((step: 'open' | 'startup' | 'observe') => void) | undefined;

  private readonly listeners = new Set<() => void>();
  private readonly cleanups: (() => void)[] = [];
  private accessTimer: ReturnType<typeof setInterval> | null = null;
  private stopWindowClose: (() => void) | null = null;
  private closingWindow = false;

  constructor(
    readonly publicView = false,
    readonly webBuild?: string,
    host?: Partial<SessionHost>,
  ) {
    this.host = { ...defaultHost(), ...host };
    this.db = this.host.db;
    this.api = this.host.api ?? null;
  }

  // ---- derived values ----

  get desktop(): boolean {
    const platform = this.env?.platform;
    return platform === 'windows' || platform === 'macos' || platform === 'linux';
  }

  get web(): boolean {
    return this.env?.platform === 'web';
  }

  get authenticated(): boolean {
    return this.user !== null;
  }

  get needsAuthentication(): boolean {
    const { verify, reset, invite } = this.intent;
    return verify !== undefined || reset !== undefined || (invite !== undefined && !this.user);
  }

  /** Whether the program has a cloud origin and a client for it. */
  get cloud(): boolean {
    return !!this.env?.api && this.api !== null;
  }

  // ---- rendering contract ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): number => this.version;

  notify(): void {
    if (this.disposed) return;
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }

  report = (error: unknown): void => {
    this.notice = errorCode(error);
    this.notify();
  };

  run = (fn: () => unknown): void => {
    try {
      const result = fn();
      if (result instanceof Promise) result.catch(this.report);
    } catch (e) {
      this.report(e);
    }
  };

  // ---- start ----

  start(): Promise<void> {
    this.started ??= this.boot();
    return this.started;
  }

  private async boot(): Promise<void> {
    try {
      this.env = await this.host.environment(this.webBuild);
      this.intent = this.consumeUrl();
      const stored = await getJson<Account | null>(this.db, ACTIVE_KEY, null);
      if (this.desktop) this.recent = await Folder.recent(this.host.folders);
      // Without a cloud origin no account is ever restored.
      if (this.cloud && stored && this.desktop) await this.restoreAccount(stored);
      if (this.publicView) return;
      const last = await getJson<{ folder?: string; cloud?: string } | null>(this.db, lastKey(this.user?.id), null);
      if (this.needsAuthentication || this.intent.invite || this.intent.grant) return;
      if (this.desktop && last?.folder && this.recent.some(([id]) => id === last.folder)) {
        await this.openFolder({ id: last.folder });
      }
    } catch (e) {
      this.notice = errorCode(e);
    } finally {
      // The last project is open again (or the start screen shows why not): say why the
      // window started over, unless a failure has more to say.
      if (this.restarted && this.notice === null) this.notice = 'restarted';
      if (!this.disposed) {
        this.ready = true;
        this.notify();
        this.listen();
      }
    }
  }

  /** The URL fragment's valid parameters; the fragment is removed once read. */
  consumeUrl(): Intent {
    if (this.publicView || typeof location === 'undefined') return {};
    const fragment = location.hash.replace(/^#/, '');
    this.restarted = fragment === RESTARTED;
    const params = new URLSearchParams(fragment);
    const intent: Intent = {};
    for (const key of TOKEN_KEYS) {
      const value = params.get(key);
      if (value !== null && TOKEN.test(value)) intent[key] = value;
    }
    for (const key of ID_KEYS) {
      const value = params.get(key);
      if (value !== null && UUID.test(value)) intent[key] = value;
    }
    if (Object.keys(intent).length > 0 || this.restarted) {
      try {
        history.replaceState(history.state, '', location.pathname + location.search);
      } catch {
        // the address stays; the intent is read all the same
      }
    }
    return intent;
  }

  deepTab(): { kind: 'page' | 'board'; id: string } | undefined {
    if (this.intent.page) return { kind: 'page', id: this.intent.page };
    if (this.intent.board) return { kind: 'board', id: this.intent.board };
    return undefined;
  }

  // ---- account (completed by the cloud client; without a cloud origin these are guards) ----

  private async restoreAccount(_stored: Account): Promise<void> {
    // Resuming needs the cloud client's identity call, which a program without a cloud
    // origin does not have.
  }

  verifyRequest = async (): Promise<void> => {};

  resumeWhenReady(): void {}

  async refresh(): Promise<void> {
    if (this.publicView) return this.notify();
    const version = ++this.refreshVersion;
    if (this.desktop) {
      const recent = await Folder.recent(this.host.folders);
      if (version !== this.refreshVersion || this.disposed) return;
      this.recent = recent;
    }
    this.notify();
  }

  checkAccess = (): void => {
    if (this.disposed || !this.user || this.publicView || document.hidden) return;
    this.run(() => this.refresh());
  };

  forceRefresh(): void {
    if (this.user) this.run(() => this.refresh());
  }

  async login(_credentials: unknown): Promise<void> {
    if (!this.env) fail('unexpected');
    if (!this.cloud) fail('cloud_unconfigured');
    fail('cloud_unconfigured');
  }

  async logout(): Promise<void> {
    await this.ensureSubmitted();
  }

  async ensureSubmitted(): Promise<void> {
    if (!this.user) throw new QuillfenError('unauthenticated', 401);
  }

  /** Without an account the language choice is local and nothing more happens here. */
  chooseLanguage = (_locale: Locale, _preference: LanguagePreference): void => {
    if (!this.user) return;
  };

  async updateProfile(_fields: Record<string, unknown>): Promise<void> {
    fail('denied');
  }

  async accept(): Promise<void> {
    if (!this.intent.invite || !this.user) fail('invalid_request');
  }

  // ---- window events ----

  listen(): void {
    if (this.listening || this.disposed) return;
    this.listening = true;
    if (this.desktop && this.host.onCloseRequested) void this.watchWindowClose();
    if (typeof window === 'undefined') return;
    const on = <K extends keyof WindowEventMap>(name: K, handler: (event: WindowEventMap[K]) => void) => {
      window.addEventListener(name, handler);
      this.cleanups.push(() => window.removeEventListener(name, handler));
    };
    on('online', () => {
      if (this.user) this.forceRefresh();
    });
    if (!this.publicView) {
      on('focus', this.checkAccess);
      this.accessTimer = setInterval(this.checkAccess, ACCESS_CHECK_MS);
    }
    on('pagehide', () => this.save());
    on('beforeunload', () => this.warn());
    const visibility = () => {
      if (document.hidden) this.save();
      else if (this.user) this.checkAccess();
    };
    document.addEventListener('visibilitychange', visibility);
    this.cleanups.push(() => document.removeEventListener('visibilitychange', visibility));
  }

  private async watchWindowClose(): Promise<void> {
    try {
      const stop = await this.host.onCloseRequested!((event) => this.windowClose(event));
      if (this.disposed) stop();
      else this.stopWindowClose = stop;
    } catch (e) {
      this.report(e);
    }
  }

  /** The window closes only once the open project is saved and closed. */
  private async windowClose(event: { preventDefault(): void }): Promise<void> {
    event.preventDefault();
    if (this.closingWindow) return;
    this.closingWindow = true;
    try {
      await this.close(false);
      await this.host.destroyWindow?.();
    } catch (e) {
      // The start screen's notice is hidden while a project is open: tell the project.
      if (this.work && !this.work.isClosed) this.work.report(e);
      else this.report(e);
    } finally {
      this.closingWindow = false;
    }
  }

  /** Saves the open projects and their navigation at once. */
  save(): void {
    for (const work of this.openWorks()) {
      if (work === this.work) work.onSwitch?.();
      work.action(async () => {
        await work.flush();
        await work.persistNav(true);
      });
    }
  }

  warn(): void {
    if (this.openWorks().some((work) => work.busy || work.savingInboxDraft)) this.save();
  }

  private openWorks(): Work[] {
    return [this.inboxWork, this.work].filter((w): w is Work => w !== null && !w.isClosed);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopWindowClose?.();
    this.stopWindowClose = null;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    if (this.accessTimer) clearInterval(this.accessTimer);
    this.accessTimer = null;
    this.live?.stop();
    void this.close(false).catch(() => {});
  }

  // ---- opening and closing ----

  /** Opens a folder project: a remembered one by `id`, else one the user picks (or creates by `name`). */
  async openFolder(options: OpenFolderOptions = {}): Promise<void> {
    if (!this.desktop || this.opening) return;
    const { id, name, resume = false, quiet = false } = options;
    if (name !== undefined && !isValidName(name)) fail('bad_path');
    this.notice = null;
    this.opening = true;
    this.notify();
    const previous = this.work?.folder?.selection.id ?? null;
    try {
      await this.close(false);
      const folder = id !== undefined ? await Folder.reopen(id, this.host.folders) : await Folder.pick(name, this.host.folders);
      if (!folder) {
        // The project was closed before the picker opened: Cancel must leave it open.
        if (previous) await this.reopenQuietly(previous);
        return;
      }
      await this.install(folder, { resume, quiet });
    } finally {
      this.opening = false;
      this.notify();
    }
  }

  private async reopenQuietly(id: string): Promise<void> {
    try {
      await this.install(await Folder.reopen(id, this.host.folders), { resume: false, quiet: true });
    } catch {
      // It was open a moment ago; if it cannot be opened again the start screen shows.
    }
  }

  private async install(folder: Folder, { resume, quiet }: { resume: boolean; quiet: boolean }): Promise<void> {
    let work: Work;
    try {
      work = await (await loadWork()).fromFolder(this.db, folder, null);
    } catch (e) {
      await folder.close().catch(() => {});
      throw e;
    }
    if (this.disposed) {
      await work.close().catch(() => {});
      return;
    }
    if (resume && !work.connection) this.resume = 'sync';
    this.work = work;
    this.openSteps?.('open');
    try {
      await this.db.save([cacheEdit(lastKey(this.user?.id), { folder: folder.selection.id })]);
      this.recent = await Folder.recent(this.host.folders);
      await work.startup();
      this.openSteps?.('startup');
    } catch (e) {
      // A failed opening leaves no project open.
      if (this.work === work) this.work = null;
      await work.close().catch(() => {});
      throw e;
    }
    if (!this.ready && !this.disposed && work.active) {
      this.ready = true;
      this.listen();
      this.resumeWhenReady();
    }
    const finish = this.finishFolderOpen(work);
    if (work.active && !quiet) finish.catch(this.report);
    else await finish;
  }

  private async finishFolderOpen(work: Work): Promise<void> {
    const current = () => !this.disposed && !work.isClosed && this.work === work;
    if (!current()) return;
    try {
      await work.observe();
      this.openSteps?.('observe');
      if (current() && !work.active) await work.startup();
    } catch (e) {
      if (current()) throw e;
    }
  }

  /** Closes the open project; with `forget` the next start shows the start screen. */
  async close(forget = true): Promise<void> {
    const work = this.work;
    if (work) {
      work.onSwitch?.();
      // A failed close (the save did not go through) keeps the project open.
      await work.close();
      if (this.work === work) this.work = null;
      this.live?.stop();
      this.live = null;
      await this.closeInbox();
    }
    if (forget) await this.db.save([cacheEdit(lastKey(this.user?.id))]);
    if (work || forget) this.notify();
  }

  /** Forgets a recent folder: closes it first when it is open. */
  async forgetFolder(id: string): Promise<void> {
    if (this.work?.folder?.selection.id === id) await this.close(true);
    await Folder.forget(id, this.host.folders);
    await this.refresh();
  }

  async openCloud(_project: CloudProject): Promise<void> {
    if (!this.user || !this.cloud) fail('denied');
  }

  async createCloud(_name: string): Promise<void> {
    fail('denied');
  }

  folderLink(id: string): FolderLink | undefined {
    return this.folderLinks.get(id);
  }

  async closeInbox(): Promise<void> {
    const inbox = this.inboxWork;
    this.inboxWork = null;
    await inbox?.close().catch(() => {});
  }

  /** Saves everything before an update is installed; refuses while anything is still busy. */
  async prepareForUpdate(): Promise<void> {
    const work = this.work;
    const inbox = this.inboxWork;
    work?.onSwitch?.();
    for (const w of new Set([work, inbox])) {
      if (!w || w.isClosed) continue;
      await w.flush();
      await w.persistNav(true);
    }
    const busy = [work, inbox].some((w) => w && !w.isClosed && (w.busy || w.savingInboxDraft));
    if (this.disposed || this.opening || this.work !== work || this.inboxWork !== inbox || busy) {
      fail('update_save_pending');
    }
  }
}
