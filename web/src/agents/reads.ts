// The reading tools: status, list, search and read, and the version record a read hands out.
import { parseQuery } from '../workspace/search/query';
import type { Query } from '../workspace/search/query';
import type { SearchResult } from '../workspace/search/index';
import type { PageRecord } from '../workspace/records/records';
import type { Work } from '../workspace/work/work';
import type { FileRead } from '../workspace/files/folder';
import { insidePair, newUuid } from '../workspace/files/text';
import { projectMarkerPath } from '../workspace/files/sidefiles';
import { QuillfenError } from '../shell/host/errors';
import { agentFail } from './errors';
import { conflictedDocs, entriesValidByRecords, entryValid, fileCheck, markerHolds } from './plan';
import type { McpCall, McpLink, McpPage, McpPlan, McpVersion } from './types';

/** What the window's page indexer offers the search tool. */
export interface McpIndex {
  readonly indexing: boolean;
  /** A counter that moves with every change of the index. */
  snapshot(): number;
  search(query: Query, limit: number, accept: (page: PageRecord) => boolean): SearchResult;
}

/** What the tools use of their executor. */
export interface ToolHost {
  readonly w: Work;
  readonly index: McpIndex | null;
  composing(): boolean;
  ensure(plan?: McpPlan, call?: McpCall): void;
  authorize(plan: McpPlan, call?: McpCall): Promise<void>;
  /** Starts one reconciliation with the disk unless one is already asked for. */
  rescan(): void;
}

/**
 * Saves what waits when the call comes. Most calls find nothing waiting: they go on at once
 * instead of queueing behind the audit log's saves. Changes made meanwhile do not hold the call:
 * while the user types, saving every key takes until the typing stops.
 */
export async function saved(w: Work): Promise<void> {
  if (w.busy) await w.saveNow();
}

export function status(link: McpLink) {
  return {
    ready: true,
    mode: link.plan.mode,
    expires: new Date(link.expires).toISOString(),
    scope: link.plan.rules.map((rule) => (rule.creates ? { path: rule.path, kind: rule.kind, write: rule.write, creates: rule.creates } : { path: rule.path, kind: rule.kind, write: rule.write })),
  };
}

const byPath = (a: McpPage, b: McpPage) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

/** The plan's entries sorted by path, kept while neither the tree nor the plan changed. */
function sorted(host: ToolHost, link: McpLink): NonNullable<McpLink['listed']> {
  const tree = host.w.treeVersion;
  const size = link.plan.pages.size;
  if (!link.listed || link.listed.tree !== tree || link.listed.size !== size) {
    link.listed = { tree, size, entries: [...link.plan.pages.values()].sort(byPath) };
  }
  return link.listed;
}

/**
 * The sorted entries the records call valid, kept while no page record, conflict or the cloud
 * link changed: a list then costs its slice instead of a walk of every entry up to its offset.
 */
function validByRecords(host: ToolHost, link: McpLink): McpPage[] {
  const { w } = host;
  const listed = sorted(host, link);
  const held = listed.valid;
  if (held && held.pageStates === w.pageStateVersion && held.pages === w.data.pages) return held.entries;
  const holds = entriesValidByRecords(w);
  const entries = listed.entries.filter(holds);
  listed.valid = { pageStates: w.pageStateVersion, pages: w.data.pages, entries };
  return entries;
}

export async function list(host: ToolHost, call: McpCall, offset: number, limit: number) {
  const { w } = host;
  const plan = call.link.plan;
  const known = validByRecords(host, call.link);
  // Open documents' own conflicts follow their texts, so they are asked on every call; there
  // are few open documents, and seldom any conflict among them.
  const conflicted = conflictedDocs(w);
  let valid = known;
  if (conflicted.size > 0) {
    // Only as far as the slice and one entry after it, which tells whether more follow.
    valid = [];
    for (const entry of known) {
      if (conflicted.has(entry.id)) continue;
      valid.push(entry);
      if (valid.length > offset + limit) break;
    }
  }
  const slice = valid.slice(offset, offset + limit);
  try {
    // The project marker is checked in the same request as the slice's files.
    await fileCheck(w, slice, true);
  } catch {
    agentFail('unavailable');
  }
  if (w.folder) await host.authorize(plan, call);
  host.ensure(plan, call);
  if (slice.some((entry) => !entryValid(w, entry))) agentFail('unavailable');
  return { files: slice.map((entry) => ({ path: entry.path, shared: entry.shared, write: entry.write })), more: valid.length > offset + limit };
}

export async function search(host: ToolHost, call: McpCall, text: string, offset: number, limit: number) {
  const { w, index } = host;
  const plan = call.link.plan;
  if (!index || index.indexing) agentFail('indexing');
  const snapshot = index.snapshot();
  const query = parseQuery(text);
  query.offset = offset;
  const current = (page: PageRecord) => {
    const entry = plan.pages.get(page.path);
    return !!entry && entry.page === page && entryValid(w, entry);
  };
  const result = index.search(query, limit, current);
  if (w.folder) {
    // The project marker comes with the hits' files, in one request.
    for await (const batch of w.folder.batches([projectMarkerPath, ...result.hits.map((hit) => hit.path)])) {
      host.ensure(plan, call);
      for (const item of batch) {
        if (item.path === projectMarkerPath) {
          if (item.error || !markerHolds(w, item.file)) agentFail('unavailable');
          continue;
        }
        const entry = plan.pages.get(item.path);
        if (item.error || !item.file || !entry || item.file.fileId !== entry.fileId || !w.indexText.holds(item.path, item.file.text)) agentFail('indexing');
      }
    }
    if (result.hits.length > 0) await host.authorize(plan, call);
  }
  if (index.snapshot() !== snapshot || result.hits.some((hit) => !current(w.data.pages[hit.id]!))) agentFail('indexing');
  return {
    hits: result.hits.map((hit) => ({ path: hit.path, excerpt: hit.excerpt ?? '', match: hit.match ?? '', offset: hit.offset ?? 0 })),
    more: result.more,
    approximate: result.approximate,
  };
}

/** The current version record of a plan page, made anew whenever its text or identity moved. */
export function pageVersion(w: Work, link: McpLink, entry: McpPage): McpVersion {
  const doc = w.docs.get(entry.id);
  if (!doc || !entryValid(w, entry)) agentFail('unavailable');
  const body = w.text(entry.id);
  const held = link.versions.get(entry.id);
  if (held && held.doc === doc && held.revision === doc.revision && held.body === body && held.fileId === entry.fileId) return held;
  // A record made without the document names the same text: the agent's token holds.
  if (held && held.doc === null && held.body === body && held.fileId === entry.fileId) {
    held.doc = doc;
    held.revision = doc.revision;
    return held;
  }
  return keep(w, link, entry.id, { doc, revision: doc.revision, fileId: entry.fileId, body, version: newUuid() });
}

/** The version record of a page read without its document: it holds only its text. */
function passingVersion(w: Work, link: McpLink, entry: McpPage, body: string): McpVersion {
  const held = link.versions.get(entry.id);
  if (held && held.doc === null && held.body === body && held.fileId === entry.fileId) return held;
  return keep(w, link, entry.id, { doc: null, revision: 0, fileId: entry.fileId, body, version: newUuid() });
}

/**
 * Stores a new version record as the page's newest. A record whose document has left memory is
 * never handed out again: dropped, it no longer keeps that document and its text alive while the
 * link reads page after page. Of those without a document, the newest are kept within the
 * document budget, in count and in text.
 */
function keep(w: Work, link: McpLink, id: string, fresh: McpVersion): McpVersion {
  const versions = link.versions;
  versions.delete(id);
  versions.set(id, fresh);
  const budget = w.documents.budget;
  let count = 0;
  let units = 0;
  // Walked in place (no entry pairs made): this runs on every read of a page.
  versions.forEach((record, key) => {
    if (record.doc === null) {
      count++;
      units += record.body.length;
    } else if (w.docs.get(key) !== record.doc) versions.delete(key);
  });
  // The oldest go first, until the newest fit the budget; the fresh record stays whatever its size.
  versions.forEach((record, key) => {
    if ((count <= budget.documents && units <= budget.units) || record.doc !== null || record === fresh) return;
    versions.delete(key);
    count--;
    units -= record.body.length;
  });
  return fresh;
}

/**
 * Loads a plan page for reading or changing, checked against the disk. A `look` (a read) of a
 * page not in memory whose file holds its text needs no document.
 */
export async function document(host: ToolHost, call: McpCall, path: string, look = false): Promise<McpVersion> {
  const { w } = host;
  const plan = call.link.plan;
  const entry = plan.pages.get(path);
  if (!entry || !entryValid(w, entry)) agentFail('unavailable');
  if (w.page?.id === entry.id && host.composing()) agentFail('busy');
  // A page not in memory, whose file no save waiting or under way may write (the user's typing
  // elsewhere keeps saves coming), is read once with the project marker: that read is the
  // check against the disk and, for a look, usually the page's text; else it makes
  // the page's document, unless it no longer matches. A write's load reads the cache
  // meanwhile; should the marker fail, it reads the file itself. An agent's look at a page
  // leaves no cache entry (a write's save makes one).
  let first: FileRead | null | undefined;
  const folder = w.folder;
  if (folder && !w.docs.has(entry.id) && !w.isLoading(entry.id) && !w.saver.mayWrite(entry.id, path)) {
    const reading = readWithMarker(w, path);
    if (look) {
      const looked = await w.lookText(entry.id, reading);
      first = looked.file;
      host.ensure(plan, call);
      if (looked.text !== null && first?.fileId === entry.fileId && entryValid(w, entry)) return passingVersion(w, call.link, entry, looked.text);
      await w.load(entry.id, first, true);
    } else [first] = await Promise.all([reading, w.load(entry.id, reading.catch(() => folder.read(path)), true)]);
  } else await w.load(entry.id, undefined, true);
  await saved(w);
  // The page's own typing is saved until its file holds its text, which the check below compares.
  while (w.busy && w.pageUnsaved(entry.id)) {
    host.ensure(plan, call);
    await saved(w);
  }
  host.ensure(plan, call);
  if (w.folder) {
    const holds = (file: FileRead | null | undefined): file is FileRead => !!file && file.fileId === entry.fileId && file.text === w.text(entry.id) && file.hash === w.disk.get(path)?.hash;
    const file = holds(first) ? first : await readWithMarker(w, path);
    host.ensure(plan, call);
    if (!file || file.fileId !== entry.fileId || !entryValid(w, entry)) agentFail('unavailable');
    if (file.text !== w.text(entry.id) || file.hash !== w.disk.get(path)?.hash) {
      host.rescan();
      agentFail('stale_version');
    }
  }
  return pageVersion(w, call.link, entry);
}

/** The page's file, read in one request with the project marker, which must be the one last seen. */
async function readWithMarker(w: Work, path: string): Promise<FileRead | null> {
  let file: FileRead | null = null;
  for await (const batch of w.folder!.batches([projectMarkerPath, path])) {
    for (const item of batch) {
      if (item.path === projectMarkerPath) {
        if (item.error || !markerHolds(w, item.file)) agentFail('unavailable');
      } else if (item.error) throw new QuillfenError(item.error);
      else file = item.file;
    }
  }
  return file;
}

export function readSlice(path: string, record: McpVersion, version: string | undefined, offset: number, limit: number) {
  const text = record.body;
  if (version !== undefined && version !== record.version) agentFail('stale_version');
  if (offset > text.length || insidePair(text, offset)) agentFail('invalid_arguments');
  let end = Math.min(offset + limit, text.length);
  if (end < text.length && insidePair(text, end)) end--;
  if (end === offset && offset < text.length) agentFail('invalid_arguments');
  const answer: Record<string, unknown> = { path, offset, length: text.length, text: text.slice(offset, end), version: record.version };
  if (end < text.length) answer.nextOffset = end;
  return answer;
}

export async function read(host: ToolHost, call: McpCall, request: { path: string; version?: string; offset: number; limit: number }) {
  const record = await document(host, call, request.path, true);
  const entry = call.link.plan.pages.get(request.path)!;
  if (entry.shared) await host.authorize(call.link.plan, call);
  // A record without a document is the file's text as just read; nothing waited since.
  if (record.doc !== null && pageVersion(host.w, call.link, entry) !== record) agentFail('stale_version');
  return readSlice(request.path, record, request.version, request.offset, request.limit);
}
