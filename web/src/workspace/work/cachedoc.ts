// A page's cached document lives under two keys: its entry (`docKey`: the changes since the last
// whole state, and the base the document was reconciled with) and that whole state
// (`docStateKey`), written once per whole state. A save while typing then carries what changed,
// not the document. The entry names its state by a tag, so an entry and a state that were not
// written together are never joined. Entries of earlier versions hold their state themselves.

import { getBatched, type CacheChange, type CacheStore } from '../../store/cache';
import { docKey, docStateKey } from '../../store/cachekeys';
import { fail } from '../../shell/host/errors';
import { PageDoc } from '../document/pagedoc';
import type { CachedDoc } from './types';

/** The two stored texts of a page's cached document. */
export interface CachedText {
  entry: string | null;
  state: string | null;
}

/**
 * The entry with its state joined in; null without an entry. `state` stays absent when the state
 * key does not hold the state the entry names (a new entry without its state, or the reverse):
 * such an entry cannot be restored.
 */
export function parseCachedDoc(text: string | null | CachedText): CachedDoc | null {
  const { entry, state } = typeof text === 'object' && text !== null ? text : { entry: text, state: null };
  if (entry === null) return null;
  const value = JSON.parse(entry) as unknown;
  if (typeof value !== 'object' || value === null) fail('storage');
  const doc = value as CachedDoc;
  if (typeof doc.state === 'string') return doc;
  if (doc.state !== undefined || typeof doc.stateTag !== 'string') fail('storage');
  const whole = parseState(state);
  if (whole && whole.tag === doc.stateTag) doc.state = whole.state;
  return doc;
}

function parseState(text: string | null): { tag: string; state: string } | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as { tag?: unknown; state?: unknown } | null;
    return value && typeof value.tag === 'string' && typeof value.state === 'string' ? { tag: value.tag, state: value.state } : null;
  } catch {
    return null;
  }
}

/** The stored text of a whole state, given as its JSON string. */
export function stateText(tag: string, stateJson: string): string {
  return '{"tag":' + JSON.stringify(tag) + ',"state":' + stateJson + '}';
}

/** The text of an entry on the whole state of that tag. */
export function entryText(tag: string, updates: string | undefined, baseHash: string | undefined): string {
  let text = '{"stateTag":' + JSON.stringify(tag);
  if (updates !== undefined) text += ',"updates":' + JSON.stringify(updates);
  if (baseHash !== undefined) text += ',"baseHash":' + JSON.stringify(baseHash);
  return text + '}';
}

export async function readCachedDoc(db: Pick<CacheStore, 'get'>, prefix: string, id: string): Promise<CachedText> {
  const [entry, state] = await Promise.all([db.get(prefix + docKey(id)), db.get(prefix + docStateKey(id))]);
  return { entry, state };
}

/** The stored texts of the pages' cached documents, in the order of the ids. */
export async function readCachedDocs(db: CacheStore, prefix: string, ids: readonly string[]): Promise<CachedText[]> {
  const values = await getBatched(
    db,
    ids.flatMap((id) => [prefix + docKey(id), prefix + docStateKey(id)]),
  );
  return ids.map((_, k) => ({ entry: values[2 * k] ?? null, state: values[2 * k + 1] ?? null }));
}

/** Deletes both keys of a page's cached document. */
export function dropCachedDoc(prefix: string, id: string): CacheChange[] {
  return [
    { key: prefix + docKey(id), value: null },
    { key: prefix + docStateKey(id), value: null },
  ];
}

/** The document a cache entry holds (its state with the changes since); the caller destroys it. */
export function restoreCachedDoc(text: CachedText | CachedDoc): PageDoc {
  const entry = 'entry' in text ? parseCachedDoc(text) : text;
  if (!entry || entry.state === undefined) fail('storage');
  const doc = PageDoc.restore(entry.state);
  try {
    if (entry.updates !== undefined) doc.receive(entry.updates);
  } catch (e) {
    doc.destroy();
    throw e;
  }
  return doc;
}
