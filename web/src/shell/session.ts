// The web client's one application state object: the environment, the account, the open
// project and the lists the start screen shows. Views subscribe to it and read it; they never
// keep their own copy. A program without a cloud origin keeps the account and cloud members'
// guards and answers as a program without a service does.
import { createApi, type ApiClient } from '../cloud/api/client';
import type { EngineOptions, SyncEngine } from '../cloud/sync/engine';
import { BrowserCacheStore } from '../store/browser';
import { cacheEdit, clearPrefix, getJson, type CacheStore } from '../store/cache';
import { ACTIVE_KEY, INDEX, accountPrefix, cloudProjectPrefix, folderPrefix, folderUnlinkKey, languageKey, lastKey, projectListKey } from '../store/cachekeys';
import { storedStatus } from '../workspace/records/records';
import { LocalCacheStore } from '../store/local';
import { Folder, hostDriver, type FolderDriver, type RecentFolder } from '../workspace/files/folder';
import { isValidName } from '../workspace/files/paths';
import { SerialQueue } from '../workspace/work/serial';
import type { Work, WorkUser } from '../workspace/work/work';
import { invokeCommand, isDesktop, newId, readEnvironment, type Environment } from './host/command';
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

/** Sign-in credentials: an address and a password, or the answer to a second-factor challenge. */
export type Credentials = { email: string; password: string } | { challenge: string; code: string };

/** The service's answer to the identity check, as a value. */
export type Identity = { profile: Account } | { error: unknown };

/** A restored account waiting for the service to confirm it. */
export interface Confirmation {
  user: Account;
  reply: Promise<Identity>;
  started: boolean;
}

function newConfirmation(user: Account, reply: Promise<Identity>): Confirmation {
  return { user, reply, started: false };
}

function isAccount(value: unknown): value is Account {
  const account = value as Account | null;
  return typeof account === 'object' && account !== null && typeof account.id === 'string' && typeof account.session === 'string' && typeof account.expires === 'string';
}

function isProject(value: unknown): value is CloudProject {
  const project = value as CloudProject | null;
  return typeof project === 'object' && project !== null && typeof project.id === 'string' && typeof project.name === 'string';
}

/** How long a linked folder's status stands before it is reported. */
const FOLDER_REPORT_MS = 160;

/** How an open project stands with its cloud project. */
function workStatus(work: Work): FolderLink['status'] {
  const data = work.data;
  if (work.error || work.recovery || work.pathConflict || work.state === 'paused' || work.state === 'expired' || data.issue || data.uploads.some((upload) => (upload as { error?: unknown }).error) || Object.keys(work.conflicts).length > 0) return 'failed';
  if (data.queue.length > 0 || data.uploads.length > 0 || work.connection?.lastSync === undefined) return 'queued';
  return 'synced';
}

/** The service cannot be reached: the account stays, marked offline. */
function unreachable(error: unknown): boolean {
  return errorCode(error) === 'network' || (error instanceof QuillfenError && error.status >= 500);
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** What the session needs of the page's host; tests give their own. */
export interface SessionHost {
  folders: FolderDriver;
  db: CacheStore;
  environment(build?: string): Promise<Environment>;
  /** Handles the window's close request; resolves with the function that stops it. */
  onCloseRequested?(handler: (event: { preventDefault(): void }) => Promise<void>): Promise<() => void>;
  destroyWindow?(): Promise<void>;
  /** The cloud client; by default the session makes one (`createApi`). */
  api?: ApiClient | null;
  /** Whether the host can resume the stored session (its token matches the profile). */
  canResume?(profile: { id: string; session: string; expires: string }): Promise<boolean>;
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
/** How long the start waits for the service before it shows a restored account unconfirmed. */
const RESUME_RACE_MS = 100;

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

let engineModule: Promise<typeof SyncEngine> | undefined;

// The sync engine works on page documents: it comes with the workspace's chunk, not the start's.
function loadEngine(): Promise<typeof SyncEngine> {
  engineModule ??= import('../cloud/sync/engine').then(
    (module) => module.SyncEngine,
    (e: unknown) => {
      engineModule = undefined;
      throw e;
    },
  );
  return engineModule;
}

function defaultHost(): SessionHost {
  return {
    folders: hostDriver,
    // The desktop program's store, else the browser's own, with user scoping.
    db: isDesktop() ? new LocalCacheStore() : new BrowserCacheStore('quillfen', true),
    environment: readEnvironment,
    canResume: (profile) => invokeCommand<boolean>('can_resume', { profile }),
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
  readonly api: ApiClient | null;

  env: Environment | null = null;
  user: Account | null = null;
  work: Work | null = null;
  /** The open project's sync engine. */
  live: SyncEngine | null = null;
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
  confirmation: Confirmation | null = null;
  inboxWork: Work | null = null;
  /** The sync engine of `inboxWork`. */
  inboxLive: SyncEngine | null = null;
  disposed = false;
  listening = false;
  refreshVersion = 0;
  readonly profileWrites = new SerialQueue();
  readonly identityChecks = new SerialQueue();
  readonly folderReports = new SerialQueue();
  readonly inboxAccess = new SerialQueue();

  /** Timers and events of the sync engines; tests give short ones. */
  engineOptions: EngineOptions = {};

  /** Told when an opening reaches each step; the test hooks time openings with it. */
  openSteps: ((step: 'open' | 'startup' | 'observe') => void) | undefined;

  private readonly listeners = new Set<() => void>();
  private readonly cleanups: (() => void)[] = [];
  private accessTimer: ReturnType<typeof setInterval> | null = null;
  /** Ends the open folder's link-status reports. */
  private stopFolderWatch: (() => void) | null = null;
  private stopWindowClose: (() => void) | null = null;
  private closingWindow = false;
  private checkingAccess = false;

  constructor(
    readonly publicView = false,
    readonly webBuild?: string,
    host?: Partial<SessionHost>,
  ) {
    this.host = { ...defaultHost(), ...host };
    this.db = this.host.db;
    this.api = this.host.api !== undefined ? this.host.api : createApi(() => this.user?.id, this.verifyRequest);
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
      if (this.user && !this.confirmation) this.flushLanguageLater();
      if (this.publicView) return;
      if (this.user) this.projects = await getJson<CloudProject[]>(this.db, projectListKey(this.user.id), []);
      const last = await getJson<{ folder?: string; cloud?: string } | null>(this.db, lastKey(this.user?.id), null);
      if (this.needsAuthentication || this.intent.invite || this.intent.grant) return;
      const wanted = this.intent.project;
      if (wanted && this.user) {
        if (!this.projects.some((p) => p.id === wanted)) await this.refresh();
        const project = this.projects.find((p) => p.id === wanted);
        if (!project) fail('denied');
        await this.openCloud(project, this.deepTab());
      } else if (this.desktop && last?.folder && this.recent.some(([id]) => id === last.folder)) {
        await this.openFolder({ id: last.folder });
      } else if (last?.cloud && this.user) {
        const project = this.projects.find((p) => p.id === last.cloud);
        if (project) await this.openCloud(project);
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
        if (this.confirmation) this.resumeWhenReady();
        else if (this.user && !this.offline) this.forceRefresh();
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

  // ---- account (without a cloud origin these are guards: nobody can sign in) ----

  /** The account as a project sees it. */
  workUser(): WorkUser | null {
    const user = this.user;
    if (!user) return null;
    const expires = Date.parse(user.expires);
    return { id: user.id, session: user.session, expires: Number.isNaN(expires) ? null : expires };
  }

  private get client(): ApiClient {
    if (!this.api) fail('cloud_unconfigured');
    return this.api;
  }

  /** The service's account for the session the host holds, as a value. */
  identity(): Promise<Identity> {
    return this.client.me().then(
      (profile) => (isAccount(profile) ? { profile } : { error: new QuillfenError('invalid_response') }),
      (error: unknown) => ({ error }),
    );
  }

  private async restoreAccount(stored: Account): Promise<void> {
    const unexpired = Date.parse(stored.expires) > Date.now();
    let resumable = false;
    if (this.desktop && unexpired && this.host.canResume) {
      resumable = await this.host.canResume({ id: stored.id, session: stored.session, expires: stored.expires }).catch(() => false);
    }
    const reply = this.identity();
    if (resumable && !this.publicView && Object.keys(this.intent).length === 0) {
      const first = await Promise.race([reply, delay(RESUME_RACE_MS).then(() => null)]);
      if (first === null) {
        // A slow service must not hold the start: the account shows at once, and every call
        // that names it waits until the service has confirmed it.
        this.user = this.unverified = stored;
        this.confirmation = newConfirmation(stored, reply);
        this.offline = true;
        return;
      }
    }
    const answer = await reply;
    if ('profile' in answer) {
      this.user = answer.profile;
      await this.cacheUser(answer.profile);
      return;
    }
    const { error } = answer;
    if (unreachable(error)) {
      this.offline = true;
      if (unexpired && resumable) this.user = this.unverified = stored;
    } else if (error instanceof QuillfenError && error.status === 401) {
      this.notice = 'expired';
      await this.clearUser();
    } else {
      this.notice = errorCode(error);
    }
  }

  /** The pending confirmation's answer: its profile, when it still names the current account. */
  private async confirm(confirmation: Confirmation): Promise<Account> {
    const answer = await confirmation.reply;
    if ('error' in answer) throw answer.error;
    const { profile } = answer;
    if (profile.id !== confirmation.user.id || profile.session !== confirmation.user.session || this.user !== confirmation.user) {
      throw new QuillfenError('unauthenticated', 401);
    }
    return profile;
  }

  /** Asks the service who is signed in and follows its answer; one check at a time. */
  checkAccount(confirmation?: Confirmation): Promise<void> {
    return this.identityChecks.run(async () => {
      if (this.disposed || (confirmation && confirmation !== this.confirmation)) return;
      const old = this.user;
      try {
        const answer = confirmation ? await this.confirm(confirmation) : await this.fetchAccount();
        if (this.disposed || this.user !== old) return;
        const other = old !== null && (answer.id !== old.id || answer.session !== old.session);
        if (old !== null && old === this.unverified && other) throw new QuillfenError('unauthenticated', 401);
        this.unverified = null;
        if (other) await this.end(false);
        if (old === null || other) {
          this.user = answer;
          this.notice = null;
          this.projects = await getJson<CloudProject[]>(this.db, projectListKey(answer.id), []);
          await this.cacheUser(answer);
        } else {
          Object.assign(old, answer);
          await this.cacheUser(old);
        }
        const wasOffline = this.offline;
        this.offline = false;
        this.flushLanguageLater();
        if (wasOffline || confirmation || old === null || other) await this.refresh();
      } catch (e) {
        if (this.disposed || this.user !== old) return;
        if (e instanceof QuillfenError && e.status === 401) {
          if (old !== null) {
            await this.end(false);
            this.notice = 'expired';
          }
        } else {
          this.offline = true;
        }
      } finally {
        if (confirmation && this.confirmation === confirmation) this.confirmation = null;
        this.notify();
      }
    });
  }

  private async fetchAccount(): Promise<Account> {
    const profile = await this.client.me();
    if (!isAccount(profile)) throw new QuillfenError('invalid_response');
    return profile;
  }

  /** Awaited before every call that names the account: a restored account is confirmed first. */
  verifyRequest = async (): Promise<void> => {
    if (!this.confirmation && this.user !== null && this.user === this.unverified) {
      this.confirmation = newConfirmation(this.user, this.identity());
    }
    this.resumeWhenReady();
    // The confirmation's own answer decides; its check (which itself makes account calls)
    // is not waited for.
    if (this.confirmation) await this.confirm(this.confirmation);
  };

  resumeWhenReady(): void {
    const pending = this.confirmation;
    if (!pending || pending.started) return;
    pending.started = true;
    void this.checkAccount(pending);
  }

  async cacheUser(account: Account): Promise<void> {
    await this.db.save([cacheEdit(ACTIVE_KEY, account)]);
  }

  async clearUser(): Promise<void> {
    await this.db.save([cacheEdit(ACTIVE_KEY)]);
  }

  async refresh(): Promise<void> {
    if (this.publicView) return this.notify();
    const version = ++this.refreshVersion;
    const user = this.user;
    if (this.desktop) {
      const recent = await Folder.recent(this.host.folders);
      if (version !== this.refreshVersion || this.disposed) return;
      this.recent = recent;
    }
    await this.readFolderLinks();
    if (version !== this.refreshVersion || this.disposed) return;
    if (!user || !this.api) return this.notify();
    const [projects, inbox] = await Promise.all([this.api.projects(), this.api.inbox()]);
    if (this.user !== user || this.disposed || version !== this.refreshVersion) return;
    const listed = Array.isArray(projects) ? projects.filter(isProject) : [];
    const old = this.projects;
    this.projects = listed;
    this.inbox = Array.isArray(inbox) ? (inbox as InboxEntry[]) : [];
    this.offline = false;
    await this.db.save([cacheEdit(projectListKey(user.id), listed)]);
    await this.flushFolderUnlinks(user).catch(() => {});
    const kept = new Set(listed.map((project) => project.id));
    for (const lost of old.filter((project) => !kept.has(project.id))) {
      const open = this.work?.connection?.id === lost.id;
      if (open) {
        // Its engine finds out that the access ended and settles the replica.
        this.work?.syncNow?.();
        continue;
      }
      if (this.inboxWork?.connection?.id === lost.id) await this.closeInbox();
      await clearPrefix(this.db, cloudProjectPrefix(user.id, lost.id));
    }
    this.notify();
  }

  checkAccess = (): void => {
    if (this.disposed || this.checkingAccess || !this.user || this.publicView) return;
    if (typeof document !== 'undefined' && document.hidden) return;
    if (typeof navigator !== 'undefined' && navigator.onLine === false) return;
    this.checkingAccess = true;
    this.refresh()
      .catch((e: unknown) => {
        if (e instanceof QuillfenError && e.status === 401) return this.checkAccount();
      })
      .catch(() => {})
      .finally(() => {
        this.checkingAccess = false;
      });
  };

  forceRefresh(): void {
    if (this.user) this.run(() => this.refresh());
  }

  /** Signs in with {email, password} or a second factor's {challenge, code}. */
  async login(credentials: Credentials): Promise<void> {
    if (!this.env) fail('unexpected');
    const api = this.client;
    if (!this.cloud) fail('cloud_unconfigured');
    const work = this.work;
    const folder = work?.folder?.selection.id ?? null;
    // A cloud project left open when its session ended opens again under the same account, so
    // what it queued meanwhile is sent.
    const cloudProject = work && !work.isClosed && !work.folder ? (work.connection ?? null) : null;
    if (work && !work.isClosed) await work.flush();
    const body = 'email' in credentials ? { ...credentials, device: `Quillfen · ${this.desktop ? this.env.platform : 'Web'}` } : credentials;
    await api.login(body);
    const account = await this.fetchAccount();
    await this.close(false);
    this.confirmation = null;
    this.unverified = null;
    this.user = account;
    this.offline = false;
    this.notice = null;
    this.projects = await getJson<CloudProject[]>(this.db, projectListKey(account.id), []);
    await this.cacheUser(account);
    this.flushLanguageLater();
    await this.refresh().catch((e: unknown) => {
      if (!unreachable(e)) throw e;
      this.offline = true;
    });
    // The folder has a replica per account: it opens again under the new one.
    if (folder && this.user === account) await this.openFolder({ id: folder, quiet: true });
    const again = cloudProject?.account === account.id ? this.projects.find((project) => project.id === cloudProject.id) : undefined;
    if (again && this.user === account && !this.work) {
      // Signed in all the same: a project that does not open says so as the notice.
      await this.openCloud(again).catch((e: unknown) => (this.notice = errorCode(e)));
    }
    this.notify();
  }

  /** Signs out; refuses while anything of the account is still unsent. */
  async logout(): Promise<void> {
    await this.ensureSubmitted();
    await this.client.logout();
    await this.end(true);
  }

  /** Ends the session here: with `full` (sign-out) every cached key of the account goes too. */
  async end(full: boolean): Promise<void> {
    const user = this.user;
    this.confirmation = null;
    this.unverified = null;
    this.live?.stop();
    this.live = null;
    await this.close(false);
    this.user = null;
    this.projects = [];
    this.inbox = [];
    this.intent = {};
    this.folderLinks.clear();
    await this.clearUser();
    if (full && user) {
      const vault = (await this.db.keys('vault:')).filter((key) => key.includes(`:${user.id}:`));
      await clearPrefix(this.db, accountPrefix(user.id));
      await this.db.save([...vault.map((key) => cacheEdit(key)), cacheEdit(lastKey(user.id))]);
    }
    this.notify();
  }

  /** Nothing may be lost by signing out. */
  async ensureSubmitted(): Promise<void> {
    const user = this.user;
    if (!user) throw new QuillfenError('unauthenticated', 401);
    for (const work of this.openWorks()) {
      await work.flush();
      if (work.data.queue.length > 0 || work.data.uploads.length > 0) fail('unsubmitted');
    }
    const keys = [
      ...(await this.db.keys(`${accountPrefix(user.id)}p:`)),
      ...(this.desktop ? (await this.db.keys('vault:')).filter((key) => key.includes(`:${user.id}:`)) : []),
    ];
    for (const key of keys) {
      if (key.endsWith(':recovery')) fail('unsubmitted');
      if (key.endsWith(':index') && (await storedStatus(this.db, key.slice(0, -'index'.length))) !== 'synced') fail('unsubmitted');
    }
    if (this.user !== user) throw new QuillfenError('unauthenticated', 401);
  }

  /** With an account the choice goes to the service too; without one it is local only. */
  chooseLanguage = (locale: Locale, preference: LanguagePreference): void => {
    const user = this.user;
    if (!user) return;
    const automatic = preference === 'auto';
    user.locale = locale;
    user.preferences = { ...user.preferences, automaticLanguage: automatic };
    this.notify();
    this.run(async () => {
      await this.db.save([cacheEdit(languageKey(user.id), { id: newId(), locale, automatic }), cacheEdit(ACTIVE_KEY, user)]);
      await this.flushLanguage();
    });
  };

  private flushLanguageLater(): void {
    this.flushLanguage().catch(() => {});
  }

  /** Sends a language change not yet sent; a network failure leaves it for the next time. */
  flushLanguage(): Promise<void> {
    return this.profileWrites.run(async () => {
      const user = this.user;
      if (!user || !this.api) return;
      const pending = await getJson<{ id: string; locale: string; automatic: boolean } | null>(this.db, languageKey(user.id), null);
      if (!pending || this.user !== user) return;
      user.locale = pending.locale;
      user.preferences = { ...user.preferences, automaticLanguage: pending.automatic };
      this.notify();
      if (typeof navigator !== 'undefined' && navigator.onLine === false) return;
      try {
        await this.api.profile({ locale: pending.locale, preferences: { automaticLanguage: pending.automatic } });
      } catch (e) {
        if (errorCode(e) === 'network') return;
        throw e;
      }
      const now = await getJson<{ id: string } | null>(this.db, languageKey(user.id), null);
      if (this.user !== user || now?.id !== pending.id) return;
      await this.db.save([cacheEdit(languageKey(user.id)), cacheEdit(ACTIVE_KEY, user)]);
    });
  }

  async updateProfile(fields: Record<string, unknown>): Promise<void> {
    await this.changeProfile(() => this.client.profile(fields));
  }

  async setProfileImage(kind: 'avatar' | 'cover', image: unknown): Promise<void> {
    await this.changeProfile(() => this.client.setProfileImage(kind, { image }));
  }

  async changeProfile(change: () => Promise<unknown>): Promise<void> {
    const user = this.user;
    if (!user) fail('denied');
    await change();
    const answer = await this.fetchAccount();
    if (this.user !== user || answer.id !== user.id || answer.session !== user.session) fail('denied');
    Object.assign(user, answer);
    await this.cacheUser(user);
    this.notify();
  }

  async accept(): Promise<void> {
    const token = this.intent.invite;
    if (!token || !this.user) fail('invalid_request');
    const answer = (await this.client.accept({ token })) as { grant?: unknown; project?: unknown };
    this.intent = typeof answer?.grant === 'string' ? { grant: answer.grant } : {};
    await this.refresh();
    const project = this.projects.find((p) => p.id === answer?.project);
    if (project) await this.openCloud(project);
    this.notify();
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
      if (this.user) void this.checkAccount();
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
    const { id, name, download, resume = false, quiet = false } = options;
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
      await this.install(folder, { resume, quiet, download });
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

  private async install(folder: Folder, { resume, quiet, download }: { resume: boolean; quiet: boolean; download?: CloudProject }): Promise<void> {
    let work: Work;
    try {
      work = await (await loadWork()).fromFolder(this.db, folder, this.workUser());
    } catch (e) {
      await folder.close().catch(() => {});
      throw e;
    }
    if (download) {
      try {
        if (!this.user || !this.cloud) fail('denied');
        await work.download(download as never);
      } catch (e) {
        await work.close().catch(() => {});
        throw e;
      }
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
      if (current() && work.connection && !work.recovery) await this.startLive(work);
    } catch (e) {
      if (current()) throw e;
    }
  }

  /** The open linked project's sync engine, started anew. */
  async startLive(work: Work): Promise<SyncEngine | null> {
    if (!this.cloud || !this.api || this.work !== work || !work.connection) return null;
    const Engine = await loadEngine();
    if (this.work !== work || work.isClosed) return null;
    this.live?.stop();
    const engine = new Engine(work, this.api, this.env?.api ?? null, this.engineOptions);
    this.live = engine;
    if (work.folder) this.watchFolder(work);
    engine.start();
    this.notify();
    return engine;
  }

  /**
   * Tells the service how the open linked folder stands (160 ms after its status changes), so
   * the project's other devices can show it; a 404 ends the reports of this watch.
   */
  watchFolder(work: Work): void {
    this.clearFolderWatch();
    const user = this.user;
    const api = this.api;
    const folder = work.folder;
    if (!folder || !work.connection || !user || !api) return;
    if (typeof work.connection.folderLink !== 'string') work.model.connection('user', { folderLink: newId() });
    const held = work.connection;
    const link = held.folderLink as string;
    const folderId = folder.selection.id;
    let sent: FolderLink['status'] | null = null;
    let off = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = () => {
      unsubscribe();
      if (timer) clearTimeout(timer);
      timer = null;
      if (this.stopFolderWatch === stop) this.stopFolderWatch = null;
    };
    const check = () => {
      if (work.connection !== held || work.isClosed) {
        this.folderLinks.delete(folderId);
        stop();
        return;
      }
      const status = workStatus(work);
      this.folderLinks.set(folderId, { project: held.id, status });
      if (status === sent || off || (typeof navigator !== 'undefined' && navigator.onLine === false)) return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        const same = () => this.user === user && !work.isClosed && !work.accessSignal.aborted && work.connection === held && work.state !== 'expired' && workStatus(work) === status;
        void this.folderReports
          .run(async () => {
            if (!same()) return;
            await work.flush();
            if (!same()) return;
            try {
              await api.setFolderLink(held.id, link, { status });
              sent = status;
            } catch (e) {
              // Best effort: the next change of status tries again; a link the service forgot ends them.
              if (e instanceof QuillfenError && e.status === 404) off = true;
            }
          })
          .catch(() => {});
      }, FOLDER_REPORT_MS);
    };
    const unsubscribe = work.subscribe(check);
    this.stopFolderWatch = stop;
    check();
  }

  clearFolderWatch(): void {
    this.stopFolderWatch?.();
  }

  /** Closes the open project; with `forget` the next start shows the start screen. */
  async close(forget = true): Promise<void> {
    const work = this.work;
    if (work) {
      work.onSwitch?.();
      // A failed close (the save did not go through) keeps the project open.
      await work.close();
      if (this.work === work) this.work = null;
      this.clearFolderWatch();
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

  /**
   * Opens a cloud project's replica, synchronising first when it has nothing to show yet, at
   * `tab` (a page at `block`) with the card panel of `card`; the card and block default to the
   * address's when it names this project.
   */
  async openCloud(project: CloudProject, tab?: { kind: 'page' | 'board' | 'day' | 'inbox'; id: string }, card?: string, block?: string): Promise<void> {
    const user = this.user;
    const account = this.workUser();
    if (!user || !account || !this.cloud || !this.api) fail('denied');
    if (this.opening) return;
    this.opening = true;
    this.notify();
    try {
      await this.close(false);
      const [Loaded, Engine] = await Promise.all([loadWork(), loadEngine()]);
      const work = await Loaded.online(this.db, account, project);
      if (this.user !== user || this.disposed) {
        await work.close().catch(() => {});
        fail('denied');
      }
      const named = this.intent.project === project.id;
      work.initialCard = card ?? (named ? this.intent.card : undefined) ?? null;
      this.work = work;
      await this.db.save([cacheEdit(lastKey(user.id), { cloud: project.id })]);
      const engine = new Engine(work, this.api, this.env?.api ?? null, this.engineOptions);
      this.live = engine;
      const empty = work.pages.length === 0 && work.boards.length === 0;
      const exists = (wanted: { kind: string; id: string }) => (wanted.kind === 'page' ? !!work.data.pages[wanted.id] : wanted.kind === 'board' ? !!work.data.boards[wanted.id] : true);
      const missing = tab !== undefined && (!exists(tab) || (card !== undefined && !work.data.tasks[card]));
      if (empty || missing) {
        try {
          await engine.sync();
        } catch (e) {
          // An unreachable service still leaves the cached replica to work in.
          if (errorCode(e) !== 'network') work.report(e);
        }
      }
      if (this.work !== work || work.isClosed) return;
      if (tab && exists(tab)) await work.open(tab, 'switch', block ?? (named ? this.intent.block : undefined));
      else await work.startup();
      engine.start();
      this.intent = {};
      this.notify();
    } finally {
      this.opening = false;
      this.notify();
    }
  }

  /**
   * Opens the personal project at its inbox tab with `card` in the card panel: how an inbox card
   * seen from another project (the dock, a copy's notice) is opened.
   */
  async openInboxCard(card: string): Promise<void> {
    const personal = this.personalProject();
    if (!personal) fail('denied');
    await this.openCloud(personal, { kind: 'inbox', id: 'inbox' }, card);
  }

  /** Creates a cloud project and opens it. */
  async createCloud(name: string): Promise<void> {
    if (!this.user || !this.cloud) fail('denied');
    const created = await this.client.create({ id: newId(), name });
    if (!isProject(created)) throw new QuillfenError('invalid_response');
    await this.refresh();
    await this.openCloud(this.projects.find((p) => p.id === created.id) ?? created);
  }

  /** Ends the open folder's link on this device: the cloud project and the files stay. */
  async disconnectFolder(work: Work): Promise<void> {
    const user = this.user;
    const connection = work.connection;
    if (this.work !== work || !work.folder || !connection || !user) fail('denied');
    await work.flush();
    if (work.data.queue.length > 0 || work.data.uploads.length > 0) fail('unsubmitted');
    this.clearFolderWatch();
    const live = this.live;
    live?.stop();
    this.live = null;
    try {
      await work.disconnect();
    } catch (e) {
      if (this.work === work && work.connection && !work.isClosed) await this.startLive(work);
      throw e;
    }
    this.folderLinks.delete(work.folder.selection.id);
    const link = connection.folderLink;
    // Kept until the service heard of it: a failed call is tried again on the next refresh.
    if (typeof link === 'string') await this.db.save([{ key: folderUnlinkKey(user.id, connection.id as string, link), value: 'true' }]);
    this.notify();
    await this.flushFolderUnlinks(user).catch(() => {});
    await this.refresh().catch(() => {});
  }

  /**
   * Tells the service of the folders this device unlinked, one key at a time while the account
   * stays and the device is online; a key goes once the service removed the link or answered
   * that it has none (or no longer lets this account see it), else it stays for the next time.
   */
  flushFolderUnlinks(account: Account): Promise<void> {
    return this.folderReports.run(async () => {
      const prefix = `${accountPrefix(account.id)}folder-unlinks:`;
      const keys = await this.db.keys(prefix);
      for (const key of keys) {
        const api = this.api;
        if (this.user !== account || !api || this.disposed || (typeof navigator !== 'undefined' && navigator.onLine === false)) return;
        const [project, link] = key.slice(prefix.length).split(':');
        if (!project || !link) continue;
        try {
          await api.removeFolderLink(project, link);
        } catch (e) {
          const status = e instanceof QuillfenError ? e.status : 0;
          if (status !== 403 && status !== 404) return;
        }
        await this.db.save([{ key, value: null }]);
      }
    });
  }

  /**
   * Deletes a cloud project (its owner) or leaves it (a member), once the user typed its name;
   * an open replica of it ends as a revoked one does.
   */
  async endCloudProject(project: CloudProject, typed: string): Promise<void> {
    const user = this.user;
    if (!user || !this.api || project.personal) fail('denied');
    if (typed !== project.name) fail('invalid_name');
    if ((project as { role?: unknown }).role === 4) await this.client.deleteProject(project.id, { name: typed });
    else await this.client.removeMember(project.id, user.id);
    if (this.user !== user) return;
    const work = this.work;
    if (work && work.connection?.id === project.id) {
      this.live?.stop();
      await work.revoke();
      await this.close(true);
    }
    await this.refresh();
  }

  /** Which recent folders this account has linked to its cloud projects, read from their records. */
  async readFolderLinks(): Promise<void> {
    const user = this.user;
    const recent = this.recent;
    if (!this.desktop || !user) {
      this.folderLinks.clear();
      return;
    }
    const links = new Map<string, FolderLink>();
    for (const [id] of recent) {
      const prefix = folderPrefix(id, user.id);
      try {
        const record = await getJson<{ connection?: { id?: unknown; account?: unknown; lastSync?: unknown } | null } | null>(this.db, prefix + INDEX, null);
        const connection = record?.connection;
        if (!connection || typeof connection.id !== 'string' || connection.account !== user.id) continue;
        const status = await storedStatus(this.db, prefix);
        links.set(id, { project: connection.id, status: status === 'synced' && connection.lastSync === undefined ? 'queued' : status });
      } catch {
        // A record this program cannot read is not shown as linked.
      }
    }
    if (this.user === user && this.recent === recent) this.folderLinks = links;
  }

  /** The open folder's link as it stands now; any other folder's as last read. */
  folderLink(id: string): FolderLink | undefined {
    const work = this.work;
    if (work?.folder?.selection.id === id) {
      const connection = work.connection;
      if (!connection) return undefined;
      return { project: connection.id, status: workStatus(work) };
    }
    return this.folderLinks.get(id);
  }

  async closeInbox(): Promise<void> {
    const inbox = this.inboxWork;
    const engine = this.inboxLive;
    this.inboxWork = null;
    this.inboxLive = null;
    engine?.stop();
    await inbox?.close().catch(() => {});
    if (inbox) this.notify();
  }

  /** The signed-in user's own personal cloud project, as listed. */
  personalProject(): CloudProject | undefined {
    const id = this.user?.id;
    return id === undefined ? undefined : this.projects.find((project) => project.personal === true && project.owner === id);
  }

  /**
   * Whether `inbox` is the user's own personal project opened in this session (the open
   * project itself or the replica loaded beside `work`), with the user as its account.
   */
  hasInbox(work: Work | null, inbox: Work | null): boolean {
    const user = this.user;
    const personal = this.personalProject();
    if (!user || !personal || !inbox || inbox.isClosed || (inbox !== work && inbox !== this.inboxWork) || work !== this.work) return false;
    const c = inbox.connection;
    return !!c && c.id === personal.id && c.personal === true && c.owner === user.id && c.account === user.id && (user.session ?? null) === inbox.openedSession;
  }

  /**
   * The workspace of the personal project for the inbox beside `work`: `work` itself when it is
   * that project, else a replica of its own with its own sync engine, opened once and closed
   * with `work`. Calls run one at a time; any change of user, session or open project meanwhile
   * is `denied`.
   */
  personalInbox(work: Work): Promise<Work> {
    return this.inboxAccess.run(async () => {
      const user = this.user;
      const account = this.workUser();
      const personal = this.personalProject();
      const current = () => !this.disposed && this.user === user && this.work === work && !work.isClosed;
      if (!user || !account || !personal || !this.cloud || !this.api || !current()) fail('denied');
      if (work.connection?.id === personal.id) return work;
      const held = this.inboxWork;
      if (held && !held.isClosed && held.connection?.id === personal.id && held.openedSession === (user.session ?? null)) return held;
      await this.closeInbox();
      const [Loaded, Engine] = await Promise.all([loadWork(), loadEngine()]);
      if (!current()) fail('denied');
      const inbox = await Loaded.online(this.db, account, personal);
      if (!current()) {
        await inbox.close().catch(() => {});
        fail('denied');
      }
      const engine = new Engine(inbox, this.api, this.env?.api ?? null, this.engineOptions);
      this.inboxWork = inbox;
      this.inboxLive = engine;
      try {
        await engine.sync();
      } catch (e) {
        // The cached replica still shows while the service cannot be reached.
        if (errorCode(e) !== 'network') inbox.report(e);
      }
      if (!current() || this.inboxWork !== inbox) fail('denied');
      engine.start();
      this.notify();
      return inbox;
    });
  }

  /** Asks the loaded personal inbox to synchronise now, when it belongs to this session. */
  refreshOpenInbox(work: Work): void {
    if (this.hasInbox(work, this.inboxWork)) this.inboxWork?.syncNow?.();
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
