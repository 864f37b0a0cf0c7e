// The web client's one road to an opened project folder: every operation becomes one command
// of the host's `local` command. The adapter adds the folder's identifier to folder-bound
// commands, reads many files in checked batches and keeps only this folder's disk events.
// It holds no cache, no timer and no lock: callers decide what runs when.

import { fetchHeld, invokeCommand, postExport } from '../../shell/host/command';
import { QuillfenError, errorCode, fail, textOf } from '../../shell/host/errors';
import type { CacheChange } from '../../store/cache';
import { patchedPart, type Patch } from './patch';

// ---- records of the `local` command ----

export interface Write {
  path: string;
  /** Content hash the file must have now; absent or null: the file must not exist yet. */
  expected?: string | null;
  /** File identifier the file must have now; absent or null: not checked. */
  expectedId?: string | null;
  /** New content; absent or null deletes the file. */
  text?: string | null;
}

export interface DraftIdentity {
  project: string;
  initial: boolean;
}

export interface TreeEntry {
  path: string;
  dir: boolean;
  size: number;
  modified: number;
  /** Only for folders whose own listing was read: whether they hold nothing. */
  empty?: boolean;
  /** Only for text files that have one. */
  fileId?: string;
}

export interface TreeListing {
  entries: TreeEntry[];
  skipped: string[];
}

export interface FileRead {
  text: string;
  hash: string;
  fileId: string;
  modified: number;
}

/** A file read as bytes (`readHeld`): its bytes where `FileRead` has its text. */
export interface FileBytes {
  bytes: Uint8Array;
  hash: string;
  fileId: string;
  modified: number;
}

/** The file part of a fingerprint read: no text travels. */
export interface Fingerprint {
  hash: string;
  fileId: string;
}

export interface ReadManyItem<F = FileRead> {
  path: string;
  /** Null when the read failed (`error` says why) or there was nothing to return. */
  file: F | null;
  error?: string;
}

export interface CommitResult {
  hashes: (string | null)[];
  ids: (string | null)[];
  modified: (number | null)[];
}

export interface HistoryEntry {
  id: number;
  path: string;
  at: number;
  text: string;
}

export interface RecoveryDraft {
  writes: Write[];
  reason: string;
  identity?: DraftIdentity;
}

export interface OpenedFolder {
  /** The folder's grant identifier, sent as `id` with every folder command. */
  id: string;
  name: string;
  entries: TreeEntry[];
  recovery: RecoveryDraft | null;
  watching: boolean;
}

export interface MediaDigest {
  size: number;
  digest: string;
}

/** Grant identifier, then the folder's full path. */
export type RecentFolder = [id: string, path: string];

export interface DiskChanged {
  id: string;
  paths: string[];
  scan: boolean;
}

/** One operation of the `local` command, tagged by `kind`. */
export type Command =
  | { kind: 'recent' }
  | { kind: 'pick'; name?: string | null }
  | { kind: 'open'; id: string }
  | { kind: 'close' }
  | { kind: 'forget'; id: string }
  | { kind: 'saveCopy'; name: string; data: string; token?: string | null }
  | { kind: 'pickExport'; name: string }
  | { kind: 'cancelExport'; token: string }
  | { kind: 'cache'; key: string }
  | { kind: 'cacheMany'; keys: string[] }
  | { kind: 'cacheKeys'; prefix: string }
  | { kind: 'store'; changes: CacheChange[] }
  | { kind: 'list'; id: string; path: string }
  | { kind: 'tree'; id: string }
  | { kind: 'metadataPaths'; id: string; pages: boolean }
  | { kind: 'read'; id: string; path: string }
  | { kind: 'canCreate'; id: string; path: string }
  | { kind: 'readCanvas'; id: string; path: string }
  | { kind: 'readMany'; id: string; paths: string[]; fingerprints?: boolean }
  | { kind: 'commit'; id: string; commit: { writes: (Write & { patch?: Patch })[]; cache?: CacheChange[] } }
  | { kind: 'directory'; id: string; path: string }
  | { kind: 'history'; id: string; path: string }
  | { kind: 'remember'; id: string; path: string; text: string }
  | { kind: 'recover'; id: string }
  | { kind: 'archive'; id: string; identity?: DraftIdentity | null; clear?: CacheChange[]; cached?: Write[] | null }
  | { kind: 'restoreCache'; id: string; identity: DraftIdentity; changes: CacheChange[] }
  | { kind: 'media'; id: string; path: string }
  | { kind: 'mediaDigest'; id: string; path: string }
  | { kind: 'addMedia'; id: string; path: string; data: string }
  | { kind: 'show'; id: string; path: string; open: boolean }
  | { kind: 'appendExport'; token: string; name: string; data: string }
  | { kind: 'finishExport'; token: string; name: string }
  | { kind: 'changedFiles'; id: string; paths: string[]; hashes: (string | null)[]; fileIds?: (string | null)[]; byIdentity?: string; byHash?: string }
  | { kind: 'readHeld'; id: string; paths: string[] };

export type CommandKind = Command['kind'];

type FolderCommand = Extract<Command, { id: string }>;
type FolderKind = FolderCommand['kind'];
type FieldsOf<K extends FolderKind> = Omit<Extract<FolderCommand, { kind: K }>, 'kind' | 'id'>;

// ---- the host underneath ----

/** Calls one host command and resolves with its answer. */
export type Invoke = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export type Listen = <T>(event: string, handler: (event: { payload: T }) => void) => Promise<() => Promise<void>>;

export interface FolderDriver {
  readonly invoke: Invoke;
  readonly listen: Listen;
  /** The bytes a `readHeld` answer held under its ticket, fetched once; absent where the host holds none. */
  readonly fetchHeld?: (ticket: string) => Promise<Uint8Array>;
  /** Hands the host one piece of a streamed export as a request body; absent where pieces go as messages. */
  readonly postExport?: (token: string, at: number, bytes: Uint8Array) => Promise<void>;
}

let events: Promise<typeof import('../../desktop/event')> | undefined;

// The event facility is loaded on first use; a failed load is not kept.
const listenToHost: Listen = async (event, handler) => {
  events ??= import('../../desktop/event').catch((e: unknown) => {
    events = undefined;
    throw e;
  });
  return (await events).listen(event, handler);
};

export const hostDriver: FolderDriver = Object.freeze({ invoke: invokeCommand, listen: listenToHost, fetchHeld, postExport });

/**
 * Sends one command of the `local` command and gives its answer. A rejection carries the
 * leading code of the host's error text.
 */
export async function runLocal<T = unknown>(command: Command, invoke: Invoke = hostDriver.invoke): Promise<T> {
  try {
    return await invoke<T>('local', { command });
  } catch (e) {
    if (e instanceof QuillfenError) throw e;
    throw new QuillfenError(errorCode(e), 0, textOf(e));
  }
}

// ---- batched reads ----

/** An entry the host checks by its identity alone, whose path and identity fit on one line. */
const byIdentityAlone = ([path, hash, id]: readonly [string, string | null, string?]): boolean =>
  hash === null && id !== undefined && !/[\t\n]/.test(path) && !/[\t\n]/.test(id);
/** An entry the host checks by its hash alone, whose path and hash fit on one line. */
const byHashAlone = ([path, hash, id]: readonly [string, string | null, string?]): boolean =>
  hash !== null && hash !== '' && id === undefined && !/[\t\n]/.test(path) && !/[\t\n]/.test(hash);

export const READ_BATCH = 64;
export const FINGERPRINT_BATCH = 128;
/** Paths per `changedFiles` request: the host hashes them all and answers only the differing. */
export const CHANGED_BATCH = 16_384;

function batchFault(): QuillfenError {
  return new QuillfenError('io');
}

/** An answer must cover a non-empty prefix of the request, item by item. */
function checkBatch<T>(answer: unknown, request: readonly string[]): T[] {
  if (!Array.isArray(answer) || answer.length === 0 || answer.length > request.length) throw batchFault();
  answer.forEach((item: unknown, k) => {
    if (typeof item !== 'object' || item === null || (item as { path?: unknown }).path !== request[k]) throw batchFault();
  });
  return answer as T[];
}

/**
 * Reads the paths in requests of at most `size`, one request per batch the consumer asks
 * for, and up to `ahead` more sent before it asks, so that the host reads while the consumer
 * works. A shorter answer covers a prefix: the rest is asked again before the requests already
 * sent, so batches come in the order of the paths.
 */
async function* chunks<T>(
  paths: readonly string[],
  size: number,
  send: (batch: string[]) => Promise<unknown>,
  ahead = 0,
): AsyncGenerator<T[], void, undefined> {
  const list = [...paths];
  let position = 0;
  /** Requests in path order: the next batch first; those not sent yet have no answer. */
  const queue: { request: string[]; answer?: Promise<unknown> }[] = [];
  for (;;) {
    // The consumer asks for a batch: its request and those sent ahead go out now.
    while (queue.length < 1 + ahead && position < list.length) {
      const request = list.slice(position, position + size);
      position += request.length;
      queue.push({ request });
    }
    if (queue.length === 0) return;
    for (const entry of queue.slice(0, 1 + ahead)) {
      if (entry.answer) continue;
      entry.answer = send(entry.request);
      // A request sent ahead may be left unread when the consumer stops.
      entry.answer.catch(() => {});
    }
    const head = queue.shift()!;
    const items = checkBatch<T>(await head.answer, head.request);
    if (items.length < head.request.length) {
      // With nothing sent after it, the rest starts the next request; else it goes before those.
      if (queue.length === 0) position -= head.request.length - items.length;
      else queue.unshift({ request: head.request.slice(items.length) });
    }
    yield items;
  }
}

// ---- the adapter ----

export class Folder {
  constructor(
    /** What `pick` or `open` answered. The adapter never changes it. */
    readonly selection: OpenedFolder,
    private readonly driver: FolderDriver = hostDriver,
  ) {}

  /** Lets the user choose a folder (or name a new one); null when the dialog was cancelled. */
  static async pick(name?: string, driver: FolderDriver = hostDriver): Promise<Folder | null> {
    const command: Command = name === undefined ? { kind: 'pick' } : { kind: 'pick', name };
    const opened = await runLocal<OpenedFolder | null>(command, driver.invoke);
    return opened === null ? null : new Folder(opened, driver);
  }

  static async reopen(id: string, driver: FolderDriver = hostDriver): Promise<Folder> {
    return new Folder(await runLocal<OpenedFolder>({ kind: 'open', id }, driver.invoke), driver);
  }

  static recent(driver: FolderDriver = hostDriver): Promise<RecentFolder[]> {
    return runLocal<RecentFolder[]>({ kind: 'recent' }, driver.invoke);
  }

  static async forget(id: string, driver: FolderDriver = hostDriver): Promise<null> {
    await runLocal({ kind: 'forget', id }, driver.invoke);
    return null;
  }

  /** Sends a folder-bound command; `kind` and this folder's `id` always win over the fields. */
  command<T = unknown, K extends FolderKind = FolderKind>(kind: K, fields?: FieldsOf<K>): Promise<T> {
    const command = { ...fields, kind, id: this.selection.id } as unknown as Command;
    return runLocal<T>(command, this.driver.invoke);
  }

  async close(): Promise<null> {
    await runLocal({ kind: 'close' }, this.driver.invoke);
    return null;
  }

  tree(): Promise<TreeListing> {
    return this.command('tree', {});
  }

  metadataPaths(pages = true): Promise<string[]> {
    return this.command('metadataPaths', { pages });
  }

  list(path: string): Promise<TreeEntry[]> {
    return this.command('list', { path });
  }

  read(path: string): Promise<FileRead | null> {
    return this.command('read', { path });
  }

  canCreate(path: string): Promise<boolean> {
    return this.command('canCreate', { path });
  }

  readCanvas(path: string): Promise<FileRead | null> {
    return this.command('readCanvas', { path });
  }

  readMany(paths: string[]): Promise<ReadManyItem[]> {
    return this.command('readMany', { paths });
  }

  /**
   * The files as `readMany` reads them, each with its bytes in place of its text: the host holds
   * the answer's bytes for one fetch, so they come as one buffer instead of a JSON text and the
   * strings read from it. Null where the host holds no bytes; the caller reads texts.
   */
  async readHeld(paths: string[]): Promise<ReadManyItem<FileBytes>[] | null> {
    const fetchHeld = this.driver.fetchHeld;
    if (!fetchHeld) return null;
    const answer = await this.command<{ items?: unknown; ticket?: unknown } | null>('readHeld', { paths });
    if (typeof answer?.ticket !== 'string') throw batchFault();
    const items = checkBatch<ReadManyItem<Omit<FileBytes, 'bytes'> & { size: number }>>(answer.items, paths);
    const bytes = await fetchHeld(answer.ticket);
    // Each file's bytes follow the one before's, in the order of the items.
    let at = 0;
    const out = items.map(({ file, ...item }): ReadManyItem<FileBytes> => {
      if (!file) return { ...item, file: null };
      const { size, ...rest } = file;
      if (!Number.isSafeInteger(size) || size < 0 || size > bytes.length - at) throw batchFault();
      return { ...item, file: { ...rest, bytes: bytes.subarray(at, (at += size)) } };
    });
    if (at !== bytes.length) throw batchFault();
    return out;
  }

  /** Whole files, `size` paths per request; lazy but for `ahead` requests sent early, checked batch by batch. */
  batches(paths: readonly string[], size = READ_BATCH, ahead = 0): AsyncGenerator<ReadManyItem[], void, undefined> {
    return chunks<ReadManyItem>(paths, size, (batch) => this.command('readMany', { paths: batch }), ahead);
  }

  /** Content hashes and file identifiers only, 128 paths per request; `ahead` as for `batches`. */
  fingerprints(paths: readonly string[], ahead = 0): AsyncGenerator<ReadManyItem<Fingerprint>[], void, undefined> {
    return chunks<ReadManyItem<Fingerprint>>(
      paths,
      FINGERPRINT_BATCH,
      (batch) => this.command('readMany', { paths: batch, fingerprints: true }),
      ahead,
    );
  }

  /**
   * The files that are not as expected — another hash, absent where a hash is expected
   * (`null` expects none), or unreadable (the item's `error`) — in the order given. Where a file
   * identity is given, the file must be there with that identity instead, whatever its hash. The
   * host reads and hashes every file; only the differing items come back.
   */
  async changedFiles(expected: readonly (readonly [path: string, hash: string | null, fileId?: string])[], size = CHANGED_BATCH): Promise<ReadManyItem<Fingerprint>[]> {
    const requests: Promise<ReadManyItem<Fingerprint>[]>[] = [];
    for (let at = 0; at < expected.length; at += size) {
      const part = expected.slice(at, at + size);
      const paths = part.map(([path]) => path);
      // The entries before the first one that needs the lists, and those after the last one,
      // go as lines of one text each: a host reads one long text much sooner than thousands of
      // short ones, and the host takes the first lines before the lists and the others after.
      let first = 0;
      while (first < part.length && byHashAlone(part[first]!)) first++;
      let lists = part.length;
      while (lists > first && byIdentityAlone(part[lists - 1]!)) lists--;
      const listed = part.slice(first, lists);
      const fields: { paths: string[]; hashes: (string | null)[]; fileIds?: (string | null)[]; byIdentity?: string; byHash?: string } = {
        paths: paths.slice(first, lists),
        hashes: listed.map(([, hash]) => hash),
      };
      if (listed.some(([, , id]) => id !== undefined)) fields.fileIds = listed.map(([, , id]) => id ?? null);
      if (first > 0) fields.byHash = part.slice(0, first).map(([path, hash]) => `${path}\t${hash}\n`).join('');
      if (lists < part.length) fields.byIdentity = part.slice(lists).map(([path, , id]) => `${path}\t${id}\n`).join('');
      requests.push(
        this.command<unknown>('changedFiles', fields).then((answer) => {
          if (!Array.isArray(answer) || answer.length > paths.length) throw batchFault();
          // The items name paths of the request, in its order.
          let k = 0;
          for (const item of answer as unknown[]) {
            const path = typeof item === 'object' && item !== null ? (item as { path?: unknown }).path : undefined;
            while (k < paths.length && paths[k] !== path) k++;
            if (k++ >= paths.length) throw batchFault();
          }
          return answer as ReadManyItem<Fingerprint>[];
        }),
      );
    }
    return (await Promise.all(requests)).flat();
  }

  history(path: string): Promise<HistoryEntry[]> {
    return this.command('history', { path });
  }

  async remember(path: string, text: string): Promise<null> {
    await this.command('remember', { path, text });
    return null;
  }

  /**
   * One journaled commit. A write with a patch sends only its changed part; should the store
   * refuse a patch (the file it expects is not the text the patch was made from), the commit is
   * sent again whole, which the store checks as it checks any commit.
   */
  async commit(writes: Write[], cache: CacheChange[], patches?: ReadonlyMap<Write, Patch>): Promise<CommitResult> {
    if (patches && patches.size > 0) {
      const sent = writes.map((write) => {
        const patch = patches.get(write);
        return patch && typeof write.text === 'string' ? { ...write, text: patchedPart(write.text, patch), patch } : write;
      });
      try {
        return await this.command<CommitResult>('commit', { commit: { writes: sent, cache } });
      } catch (e) {
        if (!(e instanceof QuillfenError) || e.code !== 'unsupported' || !String(e.details).startsWith('unsupported:patch')) throw e;
      }
    }
    return this.command('commit', { commit: { writes, cache } });
  }

  async mkdir(path: string): Promise<null> {
    await this.command('directory', { path });
    return null;
  }

  recover(): Promise<RecoveryDraft | null> {
    return this.command('recover', {});
  }

  /** Ends a recovery draft: `clear` deletes its cached record, `cached` texts go to page history. */
  async archive(identity: DraftIdentity | null, clear: CacheChange[] = [], cached?: Write[]): Promise<null> {
    await this.command('archive', cached === undefined ? { identity, clear } : { identity, clear, cached });
    return null;
  }

  async restoreCache(identity: DraftIdentity, changes: CacheChange[]): Promise<null> {
    await this.command('restoreCache', { identity, changes });
    return null;
  }

  /** The file's bytes as base64. */
  media(path: string): Promise<string> {
    return this.command('media', { path });
  }

  mediaDigest(path: string): Promise<MediaDigest> {
    return this.command('mediaDigest', { path });
  }

  async addMedia(path: string, data: string): Promise<null> {
    await this.command('addMedia', { path, data });
    return null;
  }

  /** Reveals the path in the file manager, or opens it with its application. */
  async show(path: string, open = false): Promise<null> {
    await this.command('show', { path, open });
    return null;
  }

  /**
   * Calls back with the changed paths of this folder's disk events; other folders' events
   * are dropped. Resolves once listening, with the function that stops it.
   */
  watch(callback: (paths: string[], scan: boolean) => void): Promise<() => Promise<void>> {
    const id = this.selection.id;
    return this.driver.listen<DiskChanged>('disk-changed', ({ payload }) => {
      if (typeof payload === 'object' && payload !== null && payload.id === id) callback(payload.paths, payload.scan);
    });
  }
}
