// Test hooks of the native cloud commands (testing programs only): each makes the call as the
// web client's own code does, so a test sees what the page would see.
import { UploadBody } from '../cloud/api/transport';
import { invokeCommand } from './host/command';
import type { Credentials, Session } from './session';

export interface UpdateArgs {
  install: boolean;
  expected?: string;
  locale?: string;
}

/** What the session shows of the account. */
export interface AccountState {
  user: { id: string; name?: string; email?: string } | null;
  offline: boolean;
  unverified: boolean;
  notice: string | null;
  projects: { id: string; name: string }[];
}

/** How the open project stands with its cloud project. */
export interface SyncState {
  state: string;
  queue: { id: string; attempted: boolean; kind: string }[];
  issue: { id: string; code: string } | null;
  cursor: number | null;
  lastSync: number | null;
  project: string | null;
  /** The people whose cursors the project shows. */
  presence: string[];
}

/** The boards, cards and comments of the open project, as the record holds them. */
export interface CloudObjects {
  boards: { id: string; name: string; shared: boolean; version: number }[];
  cards: { id: string; title: string | null; boards: string[]; version: number }[];
  comments: { id: string; body: string; author: string | null; task: string | null; page: string | null; resolved: boolean }[];
}

export interface CloudHooks {
  /** A board of the open project, shared with its cloud project when it has one; its id. */
  createBoard(name: string): Promise<string>;
  /** A card on a board of the open project (`Work.createCard`); its id. */
  createCard(board: string, title: string): Promise<string>;
  /** A comment on a card of the open project (`Work.commentCard`); its id. */
  commentCard(card: string, body: string): Promise<string>;
  objects(): Promise<CloudObjects | null>;
  /** Creates a cloud project and opens it (`Session.createCloud`). */
  createCloud(name: string): Promise<SyncState>;
  /** Opens a cloud project of the account's list by id. */
  openCloud(id: string): Promise<SyncState>;
  /** Adds a page to the open project and opens it in a tab. */
  createPage(path: string, text: string): Promise<string>;
  syncState(): Promise<SyncState | null>;
  /** One exchange with the service at once; resolves when it is over. */
  syncNow(): Promise<SyncState | null>;
  /** Reads the account's project list again. */
  refresh(): Promise<void>;
  /** Signs in as the sign-in form does (`Session.login`). */
  login(credentials: Credentials): Promise<AccountState>;
  /** Signs out as the account view does (`Session.logout`). */
  logout(): Promise<AccountState>;
  account(): Promise<AccountState>;
  /** The `api` command with a `Request` in either of its forms; resolves with the `ApiReply`. */
  cloudApi(request: unknown): Promise<unknown>;
  /**
   * Puts `size` bytes as an asset of a cloud project through the session's client, as the sync
   * engine's upload step does; answers the call's time in ms (the bytes are made before it).
   */
  cloudUpload(project: string, asset: string, path: string, visibility: number, size: number): Promise<number>;
  canResume(profile: unknown): Promise<boolean>;
  /** The `update` command; after an install it never answers, as the program restarts. */
  update(args: UpdateArgs): Promise<unknown>;
}

function accountState(session: Session): AccountState {
  const user = session.user;
  return {
    user: user ? { id: user.id, name: user.name, email: user.email } : null,
    offline: session.offline,
    unverified: user !== null && session.unverified === user,
    notice: session.notice,
    projects: session.projects.map(({ id, name }) => ({ id, name })),
  };
}

function syncState(session: Session): SyncState | null {
  const work = session.work;
  if (!work || work.isClosed) return null;
  const connection = work.connection;
  return {
    state: work.state,
    queue: work.data.queue.map((entry) => ({ id: entry.id, attempted: !!entry.attempted, kind: entry.change.kind })),
    issue: work.data.issue ? { id: work.data.issue.id, code: work.data.issue.code } : null,
    cursor: typeof connection?.cursor === 'number' ? connection.cursor : null,
    lastSync: typeof connection?.lastSync === 'number' ? connection.lastSync : null,
    project: connection?.id ?? null,
    presence: Object.keys(work.positions),
  };
}

export function cloudHooks(session: () => Promise<Session>): CloudHooks {
  return {
    createCloud: async (name) => {
      const s = await session();
      await s.createCloud(name);
      return syncState(s)!;
    },
    openCloud: async (id) => {
      const s = await session();
      const project = s.projects.find((p) => p.id === id);
      if (!project) throw new Error('not_found');
      await s.openCloud(project);
      return syncState(s)!;
    },
    createPage: async (path, text) => {
      const work = (await session()).work;
      if (!work || work.isClosed) throw new Error('no_project');
      return (await work.createPage(path, text, true)).id;
    },
    createBoard: async (name) => {
      const work = (await session()).work;
      if (!work || work.isClosed) throw new Error('no_project');
      return work.saveBoard(name).id;
    },
    createCard: async (board, title) => {
      const work = (await session()).work;
      if (!work || work.isClosed) throw new Error('no_project');
      return work.createCard(board, title).id;
    },
    commentCard: async (card, body) => {
      const work = (await session()).work;
      if (!work || work.isClosed) throw new Error('no_project');
      return work.commentCard(card, body);
    },
    objects: async () => {
      const work = (await session()).work;
      if (!work || work.isClosed) return null;
      return {
        boards: work.boards.map((b) => ({ id: b.id, name: b.data.name, shared: work.data.sharedBoards.includes(b.id), version: b.version })),
        cards: work.tasks.map((c) => ({ id: c.id, title: c.data.title ?? null, boards: [...c.data.boards], version: c.version })),
        comments: Object.values(work.data.comments).map((value) => {
          const c = value as Record<string, unknown>;
          const text = (v: unknown) => (typeof v === 'string' ? v : null);
          return { id: String(c.id), body: String(c.body ?? ''), author: text(c.author), task: text(c.task), page: text(c.page), resolved: c.resolved === true };
        }),
      };
    },
    syncState: async () => syncState(await session()),
    syncNow: async () => {
      const s = await session();
      await s.live?.sync();
      return syncState(s);
    },
    refresh: async () => {
      await (await session()).refresh();
    },
    login: async (credentials) => {
      const s = await session();
      await s.login(credentials);
      return accountState(s);
    },
    logout: async () => {
      const s = await session();
      await s.logout();
      return accountState(s);
    },
    account: async () => accountState(await session()),
    cloudApi: (request) => invokeCommand('api', { request }),
    cloudUpload: async (project, asset, path, visibility, size) => {
      const api = (await session()).api;
      if (!api) throw new Error('cloud_unconfigured');
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i++) bytes[i] = (i * 7) & 255;
      const started = performance.now();
      await api.upload(project, asset, new UploadBody(bytes, path, visibility));
      return performance.now() - started;
    },
    canResume: (profile) => invokeCommand<boolean>('can_resume', { profile }),
    update: (args) => invokeCommand('update', { ...args }),
  };
}
