// The device cache as the web client sees it: a flat store of text keys and text values with
// four operations, and the few functions every user of the cache goes through.

import { isDesktop } from '../shell/host/command';
import { fail } from '../shell/host/errors';

/** One change of the cache: a null value deletes the key. */
export interface CacheChange {
  key: string;
  value: string | null;
}

export interface CacheStore {
  get(key: string): Promise<string | null>;
  /** Values in key order; the answer may stop short of the request under its size limit. */
  getMany(keys: readonly string[]): Promise<(string | null)[]>;
  keys(prefix: string): Promise<string[]>;
  /** Applies every change, all or none. */
  save(changes: readonly CacheChange[]): Promise<void>;
}

/** The most keys one batched read asks for. */
export const BATCH_KEYS = 128;

/** A change that stores the value as JSON text, or deletes the key when no value is given. */
export function cacheEdit(key: string, value?: unknown): CacheChange {
  return { key, value: value === undefined ? null : JSON.stringify(value) };
}

/**
 * Reads any number of keys in requests of at most 128, each starting after the values already
 * received; a store may answer fewer than asked, but never none and never more.
 */
export async function getBatched(store: CacheStore, keys: readonly string[]): Promise<(string | null)[]> {
  const values: (string | null)[] = [];
  while (values.length < keys.length) {
    const request = keys.slice(values.length, values.length + BATCH_KEYS);
    const answer = await store.getMany(request);
    if (answer.length === 0 || answer.length > request.length) fail('storage');
    for (const value of answer) values.push(value);
  }
  return values;
}

/** The parsed value of a key, or the fallback when there is none. */
export async function getJson<T>(store: CacheStore, key: string, fallback: T): Promise<T> {
  const value = await store.get(key);
  return value === null ? fallback : (JSON.parse(value) as T);
}

/**
 * A list kept in chunks, so that no value grows with the project: `head` holds `{"chunks": n}`,
 * `chunkKey(k)` the k-th part of the list as JSON. The lists of the chunks in order, or null
 * when the record is damaged (a head that is not such an object, a chunk that is not a list,
 * text that is no JSON); `chunks` is the count the head names, so that a rewrite deletes them.
 */
export async function readChunks(store: CacheStore, head: string, chunkKey: (chunk: number) => string): Promise<{ lists: unknown[][] | null; chunks: number }> {
  let chunks = 0;
  try {
    const value = JSON.parse((await store.get(head)) ?? 'null') as { chunks?: unknown } | null;
    if (typeof value?.chunks !== 'number' || !Number.isSafeInteger(value.chunks) || value.chunks < 0) return { lists: null, chunks };
    chunks = value.chunks;
    const lists: unknown[][] = [];
    for (const text of await getBatched(store, Array.from({ length: chunks }, (_, k) => chunkKey(k)))) {
      const list = JSON.parse(text ?? 'null') as unknown;
      if (!Array.isArray(list)) return { lists: null, chunks };
      lists.push(list);
    }
    return { lists, chunks };
  } catch (e) {
    // A damaged record is no record; the store failing is the store's.
    if (!(e instanceof SyntaxError)) throw e;
    return { lists: null, chunks };
  }
}

/** The changes that store `items` as a chunked list (see `readChunks`) over one of `before` chunks. */
export function chunkChanges(head: string, chunkKey: (chunk: number) => string, items: readonly unknown[], size: number, before: number): CacheChange[] {
  const changes: CacheChange[] = [];
  const chunks = Math.ceil(items.length / size);
  for (let k = 0; k < chunks; k++) changes.push({ key: chunkKey(k), value: JSON.stringify(items.slice(k * size, (k + 1) * size)) });
  for (let k = chunks; k < before; k++) changes.push({ key: chunkKey(k), value: null });
  changes.push({ key: head, value: JSON.stringify({ chunks }) });
  return changes;
}

/** Deletes every key that begins with the prefix, in one save. */
export async function clearPrefix(store: CacheStore, prefix: string): Promise<void> {
  const keys = await store.keys(prefix);
  await store.save(keys.map((key) => ({ key, value: null })));
}

export type Release = () => void;

const nothingToRelease: Release = () => {};

/**
 * Takes the browser-wide lock `qf:` + name if it is free, and gives the function that lets it
 * go; null when another tab holds it. The desktop program runs once and needs no lock.
 */
export function tabLock(name: string): Promise<Release | null> {
  if (isDesktop()) return Promise.resolve(nothingToRelease);
  const locks = typeof navigator === 'undefined' ? undefined : (navigator as { locks?: LockManager }).locks;
  if (!locks) return Promise.resolve(nothingToRelease);
  return new Promise<Release | null>((resolve, reject) => {
    locks
      .request(`qf:${name}`, { mode: 'exclusive', ifAvailable: true }, (lock) => {
        if (!lock) {
          resolve(null);
          return undefined;
        }
        // The lock is held until the promise returned here settles.
        return new Promise<void>((release) => resolve(() => release()));
      })
      .catch(reject);
  });
}

/** `tabLock`, failing with `other_tab` when another tab holds the lock. */
export async function requireTabLock(name: string): Promise<Release> {
  const release = await tabLock(name);
  if (!release) fail('other_tab');
  return release;
}
