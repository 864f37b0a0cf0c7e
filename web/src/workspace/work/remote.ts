// What reaches a workspace from outside it: the hooks the views, the cloud project's sync engine
// and the agent tool executor attach, and the port the sync engine works through. A hook is set
// only by `attach` and cleared only by the detacher it returns, which leaves alone a hook that
// someone attached after it.

import type { PageDoc } from '../document/pagedoc';
import type { CacheStore } from '../../store/cache';
import type { Folder } from '../files/folder';
import type { BoardRecord, CardRecord } from '../files/sidefiles';
import type { OutboxEntry, PageRecord, WorkspaceRecord } from '../records/records';
import type { WorkState } from './types';

/** The cloud project's trash calls, as the REST client makes them. */
export interface TrashApi {
  trash(project: string): Promise<unknown>;
  previewTrash(project: string, page: string, body: Record<string, unknown>): Promise<unknown>;
  restoreTrash(project: string, page: string, body: Record<string, unknown>): Promise<unknown>;
  purgeTrash(project: string, page: string, body: Record<string, unknown>): Promise<unknown>;
}

/** What the cloud project's trash needs while the sync engine runs. */
export interface CloudTrash {
  readonly api: TrashApi;
  /** One full exchange with the service. */
  sync(): Promise<void>;
  /** Whether the page reports itself offline. */
  offline(): boolean;
}

/** The functions others hook into a workspace; each is called only while attached. */
export interface WorkHooks {
  /** Set by the sync engine while it runs: the cloud project's trash. */
  cloudTrash?: CloudTrash;
  /** After a save that left changes for the cloud project: the sync engine starts an exchange. */
  onSaved?: () => void;
  /** As a save takes its moment: the sync engine marks what it is about to send, to be stored with it. */
  beforeSave?: () => void;
  /** A save that commands wait on was set to go soon: the sync engine asks its next changes page now. */
  saveDue?: () => void;
  /** Synchronise with the cloud project at once. */
  syncNow?: () => void;
  /** The user's cursor moved: the sync engine shows it to the other people in the page. */
  onCursor?: (page: string, block: string, offset: number) => void;
  /** The workspace is closing or its recovery was archived: the sync engine stops. */
  beforeClose?: () => void;
  /** The access ended: the agent links of the project end. */
  onAccessEnd?: () => void;
  /** A page's index text changed, or null when its path is gone. */
  onIndex?: (path: string, text: string | null, page: PageRecord) => void;
  /** After a listing: the unloaded visible pages, with a test telling which must be read again. */
  onIndexFiles?: (pages: PageRecord[], filter: (page: PageRecord) => boolean) => void;
  /** Pauses indexing around bulk additions; returns the function that resumes it. */
  pauseIndex?: () => () => void;
  /** Before the active tab changes or closes: the page view keeps its cursor and scroll. */
  onSwitch?: () => void;
  /** The raw paths of every change the folder watcher reports. */
  onDiskEvent?: (paths: string[]) => void;
  /** After a commit: the new file identity of every written page file and the one its write expected. */
  onFilesInstalled?: (installed: Map<string, string>, expected: Map<string, string>) => void;
}

export type HookName = keyof WorkHooks;

/** Anything that carries the hooks: the workspace, or a stand-in for it in a test. */
export type Hooked = { readonly [K in HookName]?: WorkHooks[K] };

/** Attaches the given hooks; the function returned detaches each that is still the one given here. */
export function attach(work: Hooked, hooks: WorkHooks): () => void {
  const target = work as WorkHooks;
  const given = (Object.keys(hooks) as HookName[]).filter((name) => hooks[name] !== undefined);
  for (const name of given) (target as Record<HookName, unknown>)[name] = hooks[name];
  let attached = true;
  return () => {
    if (!attached) return;
    attached = false;
    for (const name of given) {
      if (target[name] === hooks[name]) (target as Record<HookName, unknown>)[name] = undefined;
    }
  };
}

// Several views keep something on a switch at once (the page view its place, an open card
// its drafts), and each comes and goes on its own: they share the one hook through this list.
const switchers = new WeakMap<Hooked, { saves: Set<() => void>; call: () => void }>();

/**
 * Adds a function the workspace calls before the active tab changes or closes, beside any
 * others added this way; the function returned takes it out again.
 */
export function keepOnSwitch(work: Hooked, save: () => void): () => void {
  let list = switchers.get(work);
  if (!list) {
    const saves = new Set<() => void>();
    const call = () => {
      // Each in turn: one that throws must not keep the others from saving.
      let failure: unknown = null;
      for (const each of [...saves]) {
        try {
          each();
        } catch (error) {
          failure ??= error;
        }
      }
      if (failure !== null) throw failure;
    };
    list = { saves, call };
    switchers.set(work, list);
  }
  // Set again each time: the workspace may have cleared its hooks meanwhile.
  (work as WorkHooks).onSwitch = list.call;
  const entry = () => save();
  list.saves.add(entry);
  const { saves } = list;
  return () => {
    saves.delete(entry);
  };
}

/** Clears a hook whoever attached it: the workspace ends what it no longer calls. */
export function detachHook(work: Hooked, name: HookName): void {
  (work as Record<HookName, unknown>)[name] = undefined;
}

/** A page as the service sends it. */
export interface RemotePage {
  id: string;
  path: string;
  version: number;
  createdBy?: string;
  editedAt?: number;
}

/** A cloud page that arrived at the path a local page holds: the two page ids and the path. */
export interface PathConflict {
  local: string;
  remote: string;
  path: string;
}

/**
 * The port of the cloud project's sync engine: it reads the outbox, the uploads, the issue and
 * the cursor of the record, applies what it pulls inside `applyRemote` (so that nothing it
 * applies is queued back), says how the link stands, keeps other people's cursors, and has
 * saves and redraws done. Its hooks (`syncNow`, `beforeClose`, `onCursor`, `onSaved`) go
 * through `attach`.
 */
export interface SyncTarget extends Hooked {
  readonly data: WorkspaceRecord;
  readonly docs: ReadonlyMap<string, PageDoc>;
  readonly closed: boolean;
  state: WorkState;
  pathConflict: PathConflict | null;
  /** Other people's cursors by person. */
  positions: Record<string, unknown>;
  /** The bytes of uploads queued in this session, as the cache holds them. */
  readonly heldUploads: Map<string, Uint8Array>;
  /**
   * Runs `fn` (synchronously) as one write from the cloud project; it redraws once, or with
   * `text` not the window (it is drawn right after anyway). `entries` names the outbox entries
   * `fn` itself changes in place (`[]` for none); without it, any.
   */
  applyRemote<T>(fn: () => T, entries?: readonly OutboxEntry[], redraw?: 'all' | 'text'): T;
  /** `text`: nothing the window draws changed (or it is redrawn right after anyway). */
  changed(scope?: 'text'): void;
  flush(): Promise<void>;
  /** A count of the changes made so far, for `savedThrough`. */
  readonly changeCount: number;
  /** Resolves once the changes up to the count are saved, without waiting for those made since. */
  savedThrough(count: number): Promise<void>;
  render(): void;
  report(error: unknown): void;
  readonly folder: Folder | null;
  readonly db: CacheStore;
  readonly prefix: string;
  readonly readOnly: boolean;
  readonly awaitingDisk: boolean;
  readonly recovery: unknown;
  readonly error: string | null;
  readonly conflicts: Readonly<Record<string, unknown>>;
  accessVersion: number;
  readonly user: { id: string; session?: string | null; expires?: number | null } | null;
  readonly openedSession: string | null;
  load(id: string): Promise<PageDoc>;
  /** The connection's fields from the service; never its device's own (`cursor` is set apart). `text`: the window shows none of them. */
  setConnection(fields: Record<string, unknown>, redraw?: 'all' | 'text'): void;
  addRemotePage(remote: RemotePage, doc: PageDoc): void;
  updateRemotePage(remote: RemotePage, keepPath: boolean): void;
  receivePageState(id: string, doc: PageDoc, state: Uint8Array): void;
  replacePageDoc(id: string, state: Uint8Array): PageDoc | null;
  dropRemotePage(id: string): void;
  /** A board as the service holds it, shared with the project. */
  putRemoteBoard(board: BoardRecord): void;
  /** The service removed the board; nothing is sent back. */
  dropRemoteBoard(id: string): void;
  /** A card as the service holds it (with the queued edits laid over); linked checkboxes follow. */
  putRemoteCard(card: CardRecord): void;
  /** The versions of the card were set in place (a reply of the service): its record is stored again. */
  cardVersionsChanged(id: string): void;
  /** The service removed the card: its comments and this device's notes of it go too. */
  dropRemoteCard(id: string): void;
  /** A comment as the service holds it, or undefined to forget it. */
  putRemoteComment(id: string, comment: Record<string, unknown> | undefined): void;
  /** An asset's record, or undefined to forget it with its cached bytes. */
  putRemoteAsset(id: string, asset: Record<string, unknown> | undefined): void;
  /** The card takes the id the service holds it under. */
  renameRemoteCard(from: string, to: string): void;
  /** A change of the card made as the user's (queued like one). */
  changeCard(card: CardRecord, patch: Record<string, unknown>): unknown;
  /** Whether the user may change the card here. */
  canWriteCard(card: CardRecord): boolean;
  /** Whether the card belongs to the cloud project; undefined when that cannot be decided. */
  cardShared(card: CardRecord): boolean | undefined;
  /** Sends the trash intents still to be sent (restores and purges in the cloud trash). */
  retryTrashIntents(api: TrashApi, pull: () => Promise<void>, stopped: () => boolean): Promise<void>;
  /** A page removal the service accepted: its trash entry gives way to the cloud trash. */
  settleTrashRemoval(entry: OutboxEntry, version: number): void;
  hasTrashIntents(): boolean;
  /** Takes entries out of the queue (sent, or dropped by a resolution). */
  unqueue(start: number, count: number): void;
  /** The access ended (HTTP 403): the cached replica goes; a folder stays as a local project. */
  revoke(): Promise<void>;
  /** Shows a message in the project window. */
  message(code: string): void;
  /** A linked folder keeps a page the cloud removed as a local page. */
  retainLocal(page: PageRecord): Promise<void>;
  /** The unchanged local copy a returning cloud page left becomes that page again; answers whether it did. */
  acceptIdenticalReturn(page: PageRecord, cloudId: string, path: string, version: number, state: Uint8Array | string, extra: Partial<PageRecord>): Promise<boolean>;
}
