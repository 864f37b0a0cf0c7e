// The device cache of the web build: one IndexedDB object store with the desktop cache's keys
// and values. With scoping on, a tab whose user changed in another tab cannot write into the
// keys of an account that is not the active one.

import { fail, QuillfenError } from '../shell/host/errors';
import type { CacheChange, CacheStore } from './cache';
import { ACTIVE_KEY, INDEX, NAV, SIGNED_OUT, keyOwner } from './cachekeys';

const VERSION = 1;
const RECORDS = 'records';
/** A batched read stops once its values reach this many characters. */
const READ_LIMIT = 4_194_304;
/** The end of a prefix range: no key holds this character. */
const RANGE_END = '\uffff';

export interface BrowserStoreOptions {
  indexedDB?: IDBFactory;
  keyRange?: typeof IDBKeyRange;
}

function failure(e: unknown): QuillfenError {
  if (e instanceof QuillfenError) return e;
  if (typeof DOMException !== 'undefined' && e instanceof DOMException && e.name === 'QuotaExceededError') {
    return new QuillfenError('storage_full');
  }
  return new QuillfenError('storage', 0, String(e));
}

function parsed(value: unknown): unknown {
  if (typeof value !== 'string') return undefined;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return undefined;
  }
}

function member(value: unknown, name: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[name] : undefined;
}

/**
 * The user the stored account record names; the signed-out user when there is none, and null
 * (nobody) when the record is unreadable.
 */
function activeUser(stored: unknown): string | null {
  if (stored === undefined) return SIGNED_OUT;
  const id = member(parsed(stored), 'id');
  return typeof id === 'string' ? id : null;
}

function isEmpty(value: unknown): boolean {
  if (Array.isArray(value)) return value.length === 0;
  return typeof value === 'object' && value !== null && Object.keys(value).length === 0;
}

/** A cloud replica that holds nothing unsent and nothing in dispute. */
function isCleanReplica(index: unknown): boolean {
  const format = member(index, 'format');
  const connection = member(index, 'connection');
  return (
    (format === 1 || format === 3 || (format === 5 && member(index, 'queueCount') === undefined)) &&
    typeof connection === 'object' &&
    connection !== null &&
    isEmpty(member(index, 'queue')) &&
    isEmpty(member(index, 'uploads')) &&
    member(index, 'issue') == null &&
    isEmpty(member(index, 'conflicts'))
  );
}

export class BrowserCacheStore implements CacheStore {
  private readonly factory: IDBFactory | undefined;
  private readonly keyRange: typeof IDBKeyRange | undefined;
  private database: IDBDatabase | null = null;
  private opening: Promise<IDBDatabase> | null = null;

  constructor(
    readonly name = 'quillfen',
    readonly scoped = true,
    options: BrowserStoreOptions = {},
  ) {
    this.factory = options.indexedDB ?? globalThis.indexedDB;
    this.keyRange = options.keyRange ?? globalThis.IDBKeyRange;
  }

  /** Closes the connection; the next use opens a new one. */
  close(): void {
    this.database?.close();
    this.database = null;
    this.opening = null;
  }

  private forget(database: IDBDatabase): void {
    if (this.database === database) {
      this.database = null;
      this.opening = null;
    }
  }

  private open(): Promise<IDBDatabase> {
    if (this.database) return Promise.resolve(this.database);
    this.opening ??= new Promise<IDBDatabase>((resolve, reject) => {
      if (!this.factory) fail('storage');
      const request = this.factory.open(this.name, VERSION);
      request.onupgradeneeded = () => {
        request.result.createObjectStore(RECORDS);
      };
      request.onsuccess = () => {
        const database = request.result;
        // Another tab upgrading the database needs this connection gone.
        database.onversionchange = () => {
          database.close();
          this.forget(database);
        };
        database.onclose = () => this.forget(database);
        this.database = database;
        resolve(database);
      };
      request.onerror = () => reject(failure(request.error));
    }).catch((e: unknown) => {
      this.opening = null;
      throw failure(e);
    });
    return this.opening;
  }

  private range(prefix: string): IDBKeyRange {
    if (!this.keyRange) fail('storage');
    return this.keyRange.bound(prefix, prefix + RANGE_END);
  }

  /**
   * Runs one transaction. `body` issues its requests with callbacks wrapped in `step` (a
   * promise continuation may run after the transaction has ended) and gives the function that
   * reads the result once the transaction is complete. A step that throws aborts the
   * transaction with its error.
   */
  private async transact<T>(
    mode: IDBTransactionMode,
    body: (records: IDBObjectStore, step: (callback: () => void) => () => void) => () => T,
  ): Promise<T> {
    const database = await this.open();
    return new Promise<T>((resolve, reject) => {
      let thrown: { error: unknown } | null = null;
      let transaction: IDBTransaction;
      const step =
        (callback: () => void) =>
        (): void => {
          try {
            callback();
          } catch (e) {
            thrown ??= { error: e };
            transaction.abort();
          }
        };
      let result: () => T;
      try {
        transaction =
          mode === 'readwrite' ? database.transaction(RECORDS, mode, { durability: 'strict' }) : database.transaction(RECORDS, mode);
        transaction.oncomplete = () => {
          try {
            resolve(result());
          } catch (e) {
            reject(failure(e));
          }
        };
        transaction.onabort = () => reject(failure(thrown ? thrown.error : transaction.error));
        result = body(transaction.objectStore(RECORDS), step);
      } catch (e) {
        thrown ??= { error: e };
        try {
          transaction!.abort();
        } catch {
          reject(failure(e));
        }
      }
    });
  }

  async get(key: string): Promise<string | null> {
    return this.transact('readonly', (records) => {
      const request = records.get(key);
      return () => text(request.result);
    });
  }

  async getMany(keys: readonly string[]): Promise<(string | null)[]> {
    if (keys.length === 0) return [];
    return this.transact('readonly', (records, step) => {
      const values: (string | null)[] = [];
      let total = 0;
      // One key after the other, so the read can stop at the limit.
      const next = (): void => {
        const request = records.get(keys[values.length]!);
        request.onsuccess = step(() => {
          const value = text(request.result);
          values.push(value);
          total += value?.length ?? 0;
          if (total < READ_LIMIT && values.length < keys.length) next();
        });
      };
      next();
      return () => values;
    });
  }

  async keys(prefix: string): Promise<string[]> {
    const range = this.range(prefix);
    return this.transact('readonly', (records) => {
      const request = records.getAllKeys(range);
      return () => request.result.map((key) => text(key) ?? '');
    });
  }

  async save(changes: readonly CacheChange[]): Promise<void> {
    if (changes.length === 0) return;
    const list = changes.map(({ key, value }) => ({ key, value }));
    const owners = this.scoped
      ? list.filter((change) => change.value !== null).map((change) => keyOwner(change.key)).filter((owner) => owner !== null)
      : [];
    await this.transact('readwrite', (records, step) => {
      const apply = (): void => {
        for (const { key, value } of list) {
          if (value === null) records.delete(key);
          else records.put(value, key);
        }
      };
      if (owners.length === 0) apply();
      else {
        const active = records.get(ACTIVE_KEY);
        active.onsuccess = step(() => {
          const user = activeUser(active.result);
          // A write for another account drops the whole list, silently.
          if (owners.every((owner) => owner === user)) apply();
        });
      }
      return () => undefined;
    });
  }

  /**
   * Writes or removes the account record, but only while the stored one still belongs to
   * the given session; true when it did.
   */
  async updateActive(session: string, record?: unknown): Promise<boolean> {
    return this.transact('readwrite', (records, step) => {
      let done = false;
      const active = records.get(ACTIVE_KEY);
      active.onsuccess = step(() => {
        if (member(parsed(active.result), 'session') !== session) return;
        if (record === undefined) records.delete(ACTIVE_KEY);
        else records.put(JSON.stringify(record), ACTIVE_KEY);
        done = true;
      });
      return () => done;
    });
  }

  /**
   * Copies a cloud replica that holds no unsent work to a new prefix (its index, navigation,
   * page chunks, page entries with their states and card entries), in one transaction; true
   * when it did.
   */
  async forkCleanProject(source: string, target: string): Promise<boolean> {
    const pages = this.range(`${source}pages:`);
    const docs = this.range(`${source}d:`);
    const states = this.range(`${source}ds:`);
    const cards = this.range(`${source}card:`);
    return this.transact('readwrite', (records, step) => {
      let done = false;
      const copy = (): void => {
        const index = records.get(source + INDEX);
        index.onsuccess = step(() => {
          const stored: unknown = index.result;
          if (typeof stored !== 'string' || !isCleanReplica(parsed(stored))) return;
          const nav = records.get(source + NAV);
          nav.onsuccess = step(() => {
            records.put(stored, target + INDEX);
            if (typeof nav.result === 'string') records.put(nav.result, target + NAV);
            for (const range of [pages, docs, states, cards]) {
              const keys = records.getAllKeys(range);
              const values = records.getAll(range);
              values.onsuccess = step(() => {
                keys.result.forEach((key, i) => {
                  records.put(values.result[i], target + text(key)!.slice(source.length));
                });
              });
            }
            done = true;
          });
        });
      };
      if (!this.scoped) copy();
      else {
        const active = records.get(ACTIVE_KEY);
        active.onsuccess = step(() => {
          const user = activeUser(active.result);
          // The copy writes the target's keys too, so both must belong to the active user.
          if (user !== null && keyOwner(source) === user && keyOwner(target) === user) copy();
        });
      }
      return () => done;
    });
  }
}

function text(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string') return value;
  fail('storage');
}
