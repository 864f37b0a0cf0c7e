// The revisions the history panel lists: the device's own of the page's path (and, in cloud
// projects, the cloud's), newest first. An answer is read for the path it was asked for only.

import type { HistoryEntry } from '../../workspace/files/folder';

export type RevisionSource = 'local' | 'cloud';

export interface Revision {
  /** Unique in the list: the source and the source's own id. */
  key: string;
  at: number;
  text: string;
  source: RevisionSource;
  author?: string;
}

/** The device's history rows of `path` as revisions; rows of another path or of no shape are left out. */
export function deviceRevisions(entries: readonly HistoryEntry[], path: string): Revision[] {
  const revisions: Revision[] = [];
  for (const entry of entries) {
    if (entry.path !== path || typeof entry.text !== 'string' || !Number.isFinite(entry.at)) continue;
    revisions.push({ key: `local:${entry.id}`, at: entry.at, text: entry.text, source: 'local' });
  }
  return revisions;
}

function timeOf(value: unknown): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value !== 'string') return null;
  const at = Date.parse(value);
  return Number.isNaN(at) ? null : at;
}

/**
 * The service's history of a page as revisions: each entry of kind `page` (of this page) with the
 * text it replaced; the author is named from the project's people, else left out.
 */
export function cloudRevisions(answer: unknown, page: string, names: ReadonlyMap<string, string>): Revision[] {
  const list = Array.isArray(answer) ? answer : [];
  const revisions: Revision[] = [];
  list.forEach((raw: unknown, n) => {
    if (typeof raw !== 'object' || raw === null) return;
    const entry = raw as Record<string, unknown>;
    if (entry.kind !== 'page' || (entry.object !== undefined && entry.object !== page) || typeof entry.previous !== 'string') return;
    const at = timeOf(entry.at);
    if (at === null) return;
    const author = typeof entry.actor === 'string' ? names.get(entry.actor) : undefined;
    revisions.push({ key: `cloud:${n}`, at, text: entry.previous, source: 'cloud', ...(author ? { author } : {}) });
  });
  return revisions;
}

/** All revisions newest first; equal times keep the order the lists gave (each list newest first). */
export function mergeRevisions(...lists: readonly (readonly Revision[])[]): Revision[] {
  return lists.flat().sort((a, b) => b.at - a.at);
}
