// A project's whole model as kept in the device cache. Small projects are one `index` value;
// large page sets go into fixed chunks, long outboxes into fixed groups, many cards and large
// update bodies into keys of their own, so that a save writes only the parts that changed. A save is
// first turned into cache changes, so that it can join the folder's journaled commit.

import { fail, QuillfenError } from '../../shell/host/errors';
import type { BoardRecord, CardRecord } from '../files/sidefiles';
import type { Scope } from '../files/paths';
import { newId } from '../../shell/host/command';
import { BATCH_KEYS, getBatched, type CacheChange, type CacheStore } from '../../store/cache';
import { CARD_ENTRIES, INDEX, PENDING, cardKey, outboxKey, pageChunkKey, queueGroupKey } from '../../store/cachekeys';

export interface PageRecord {
  id: string;
  path: string;
  shared: boolean;
  version: number;
  fileId?: string;
  missing?: boolean;
  detached?: boolean;
  review?: { from?: string };
  icon?: string;
  headingName?: string;
  detachedFrom?: string;
  createdBy?: string;
  editedAt?: number;
  /**
   * This device's record of the page file as listed (size, modification time) when the page's
   * document and cached entry last agreed with it; with the same `fileId` listed, the file needs
   * no document to be reconciled.
   */
  seen?: { size: number; modified: number };
  [member: string]: unknown;
}

export interface PageChange {
  kind: 'page';
  id: string;
  /** Base64 of a replicated-document update; never empty in memory. */
  update: string;
  path?: string;
  expected?: number;
  checks?: string[];
}

export interface OtherChange {
  kind: 'task' | 'board' | 'comment' | 'resolve' | 'remove';
  [member: string]: unknown;
}

export type OutboxChange = PageChange | OtherChange;

export interface OutboxEntry {
  id: string;
  visibility: number;
  change: OutboxChange;
  queued: number;
  attempted?: boolean;
  transfer?: { first: string; index: number; size: number };
  [member: string]: unknown;
}

export interface Upload {
  id: string;
  error?: string | null;
  [member: string]: unknown;
}

export interface SyncIssue {
  id: string;
  code: string;
  details?: unknown;
}

export interface Connection {
  id: string;
  account?: string;
  [member: string]: unknown;
}

export interface WorkspaceRecord {
  format: number;
  id: string;
  name: string;
  pages: Record<string, PageRecord>;
  boards: Record<string, BoardRecord>;
  tasks: Record<string, CardRecord>;
  assets: Record<string, unknown>;
  people: unknown[];
  comments: Record<string, unknown>;
  scopes: Scope[];
  sharedBoards: string[];
  queue: OutboxEntry[];
  uploads: Upload[];
  conflicts: Record<string, unknown>;
  folders: string[];
  connection?: Connection | null;
  issue?: SyncIssue | null;
  trash?: unknown;
  trashIntents?: unknown;
  [member: string]: unknown;
}

export function newWorkspaceRecord(name: string, id: string = newId()): WorkspaceRecord {
  return {
    format: 1,
    id,
    name,
    pages: {},
    boards: {},
    tasks: {},
    assets: {},
    people: [],
    comments: {},
    scopes: [],
    sharedBoards: [],
    queue: [],
    uploads: [],
    conflicts: {},
    folders: [],
  };
}

/** A tab, or a favourite, as the navigation keeps it. */
export interface NavTab {
  kind: string;
  id: string;
}

/** A caret in a page: a block, an offset in its text and the text before it. */
export interface NavCaret {
  block: string;
  offset: number;
  relative: string;
  anchor?: NavCaret;
}

/** Where a page was left and how it was shown. */
export interface PagePlace {
  source?: boolean;
  canvas?: boolean;
  scroll?: number;
  block?: string;
  offset?: number;
  relative?: string;
  anchor?: { block: string; offset: number; relative?: string };
  /** Where records of earlier versions kept the caret. */
  bookmark?: NavCaret;
  /** Where records of earlier versions kept the folded headings. */
  headingFolds?: unknown;
}

/** The icons of pages, boards, folders and files, and the emoji last chosen. */
export interface NavDecoration {
  /** The project the icons belong to. */
  project: string;
  icons: Record<string, string>;
  recent: string[];
  hints: Record<string, string>;
}

/**
 * The navigation of a project: its tabs, the sidebar and where each page was left, as kept in
 * the device cache. The members the workspace reads, keeps or prunes are declared here; a
 * member that one view alone reads is declared by that view, beside its code, in this same
 * interface. Values of maps keyed by page, board or card are read defensively: records of
 * earlier versions may hold anything there.
 */
export interface NavState {
  tabs: NavTab[];
  active: number;
  expanded: string[];
  favorites: NavTab[];
  positions: Record<string, PagePlace>;
  /** Per board (and embedded board), its view's options. */
  views: Record<string, Record<string, unknown>>;
  sidebar: number;
  collapsed: boolean;
  recent: string[];
  /** When each page was last opened, in milliseconds. */
  pageVisits?: Record<string, number>;
  decoration?: NavDecoration;
  /** Per page, the ids of its folded headings. */
  headingFolds?: Record<string, unknown>;
  graphs?: Record<string, unknown>;
  canvases?: Record<string, unknown>;
  namedViews?: Record<string, unknown>;
  /** The ids of the boards offered as templates on this device, a list (checked where read). */
  boardTemplates?: unknown;
  /** The personal card templates of this device, a list (checked where they are read). */
  cardTemplates?: unknown;
  cardRules?: Record<string, unknown>;
  cardWatches?: Record<string, unknown>;
  cardSeen?: Record<string, unknown>;
  cardReminders?: Record<string, unknown>;
  cardLog?: unknown[];
  /** The shortcuts of an open card are off. */
  cardKeysOff?: boolean;
  inboxDraft?: unknown;
  inboxBackground?: unknown;
  /** Records views: the chosen view per host, and per host and view the collection settings. */
  pluginViews?: Record<string, unknown>;
  collectionFilters?: Record<string, unknown>;
  collectionLayouts?: Record<string, unknown>;
  collectionSorts?: Record<string, unknown>;
  collectionDays?: Record<string, unknown>;
}

export function newNavState(): NavState {
  return { tabs: [], active: -1, expanded: [], favorites: [], positions: {}, views: {}, sidebar: 248, collapsed: false, recent: [] };
}

/** A board's first entry in the navigation's `views`. */
export function newBoardView(): Record<string, string> {
  return { view: 'board', sort: 'order', group: 'status', query: '', assignee: '', stage: '' };
}

export type RecordStatus = 'failed' | 'queued' | 'synced';

const STATUSES: readonly string[] = ['failed', 'queued', 'synced'];

const CHUNK = 128;
const GROUP = 64;
const CHUNK_ABOVE = 256;
const GROUP_ABOVE = 128;
const INLINE_BODY = 4096;
/** Above this many cards each card has an entry of its own: a drop or a bulk edit rewrites only its cards. */
const CARDS_ABOVE = 128;
const MAX_PAGES = 10_000_000;
const MAX_CARDS = 10_000_000;
const MAX_QUEUE = 10_000_000;

function storage(): QuillfenError {
  return new QuillfenError('storage');
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isEmptyList(value: unknown): boolean {
  return !Array.isArray(value) || value.length === 0;
}

function knownFormat(record: { format?: unknown }): number {
  const format = record.format;
  if (format !== 1 && format !== 2 && format !== 3 && format !== 4 && format !== 5) fail('upgrade_required');
  return format;
}

export function hasUnsentWork(record: Partial<WorkspaceRecord>): boolean {
  const format = knownFormat(record);
  return (
    format === 4 ||
    !isEmptyList(record.queue) ||
    !isEmptyList(record.uploads) ||
    record.issue != null ||
    (isObject(record.conflicts) && Object.keys(record.conflicts).length > 0)
  );
}

export function recordStatus(record: Partial<WorkspaceRecord>): RecordStatus {
  if (
    record.issue != null ||
    (Array.isArray(record.uploads) && record.uploads.some((upload) => upload?.error)) ||
    (isObject(record.conflicts) && Object.keys(record.conflicts).length > 0)
  ) {
    return 'failed';
  }
  return hasUnsentWork(record) ? 'queued' : 'synced';
}

/** The status of a stored project without loading it: its `pending` mark, else its index. */
export async function storedStatus(store: CacheStore, prefix: string): Promise<RecordStatus> {
  const pending = await store.get(prefix + PENDING);
  for (const status of STATUSES) if (pending === JSON.stringify(status)) return status as RecordStatus;
  const index = await store.get(prefix + INDEX);
  return index === null ? 'synced' : recordStatus(JSON.parse(index) as Partial<WorkspaceRecord>);
}

/** JSON equality of one value, where absent and undefined are alike. */
function same(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

const PAGE_MEMBERS = ['id', 'path', 'version', 'shared', 'fileId', 'seen', 'icon', 'missing', 'detached', 'detachedFrom', 'createdBy', 'editedAt'] as const;

/**
 * The parsed copy of a chunk with the string members equal to those of the records it was made
 * from taken from them: parsed again, every id, path and file id would be held twice, a copy
 * per page beside the record's own (some 3 MiB at 10,000 pages).
 */
function sharingStrings(copies: PageRecord[], pages: readonly PageRecord[]): PageRecord[] {
  copies.forEach((copy, k) => {
    const page = pages[k]!;
    for (const name in copy) {
      const value = copy[name];
      if (typeof value === 'string' && value === page[name]) copy[name] = page[name];
    }
  });
  return copies;
}

/** Pages that differ only in derived members (such as `headingName`) need no chunk rewrite. */
function samePage(a: PageRecord, b: PageRecord): boolean {
  return (
    PAGE_MEMBERS.every((name) => same(a[name], b[name])) &&
    (a.review === undefined) === (b.review === undefined) &&
    same(a.review?.from, b.review?.from)
  );
}

const PAGE_CHANGE_MEMBERS = ['id', 'update', 'path', 'expected', 'checks'] as const;

function sameChange(a: OutboxChange, b: OutboxChange): boolean {
  if (a.kind === 'page' && b.kind === 'page') return PAGE_CHANGE_MEMBERS.every((name) => same(a[name], b[name]));
  return JSON.stringify(a) === JSON.stringify(b);
}

function sameEntry(a: OutboxEntry, b: OutboxEntry): boolean {
  const { id, attempted, visibility, queued, transfer, change, ...rest } = a;
  const { id: id2, attempted: attempted2, visibility: visibility2, queued: queued2, transfer: transfer2, change: change2, ...rest2 } = b;
  return (
    same(id, id2) &&
    same(attempted, attempted2) &&
    same(visibility, visibility2) &&
    same(queued, queued2) &&
    same(transfer?.first, transfer2?.first) &&
    same(transfer?.index, transfer2?.index) &&
    same(transfer?.size, transfer2?.size) &&
    sameChange(change, change2) &&
    // Members the sync engine adds later (such as `deletedCard`) are kept nowhere else.
    JSON.stringify(rest) === JSON.stringify(rest2)
  );
}

/** An outbox group as written: its text, read again only when an entry must be compared. */
interface Group {
  start: number;
  ids: readonly string[];
  text: string;
  parsed?: OutboxEntry[];
  /** The live entries as they were written, when this object wrote or compared the group. */
  marks?: EntryMark[];
  /** Where each entry's text begins in `text`, and one past the end of the last one's; set when this object wrote the text. */
  cuts?: number[];
}

function writtenGroup(start: number, items: readonly { id?: unknown }[], text: string): Group {
  return { start, ids: items.map((entry) => entry.id as string), text };
}

/**
 * The group of the queue's entries from `from` on, written from their texts: the text
 * `JSON.stringify({ start, items })` gives, with where each entry's text begins.
 */
function groupOf(start: number, queue: readonly OutboxEntry[], from: number, parts: readonly string[]): Group {
  const head = `{"start":${start},"items":[`;
  const cuts: number[] = [];
  const ids: string[] = [];
  let at = head.length;
  for (let k = 0; k < parts.length; k++) {
    cuts.push(at);
    at += parts[k]!.length + 1;
    ids.push(queue[from + k]!.id);
  }
  cuts.push(at);
  return { start, ids, text: `${head}${parts.join(',')}]}`, cuts };
}

/** The entries of a group as written (a parsed copy). */
function itemsOf(group: Group): OutboxEntry[] {
  group.parsed ??= (JSON.parse(group.text) as { items: OutboxEntry[] }).items;
  return group.parsed;
}

/**
 * The members of an object as they were, in their order. `keys` and `values` run side by side.
 */
interface Members {
  of: object;
  keys: string[];
  values: unknown[];
  /**
   * `attempted: true` follows the members listed: the entry as written once a run marked it,
   * its lists those of the mark it had before, shared rather than copied (a drain marks thousands).
   */
  attempted?: true;
}

/**
 * An outbox entry as last written: its members, and those of the objects within it down to
 * MARK_DEPTH (its change, a patch, the values of a patch). Entries change by having such members
 * replaced, added or deleted, so an entry whose marks all hold is the entry written, and a save
 * need not serialise it again to know.
 */
type EntryMark = Members[];

const MARK_DEPTH = 4;

function membersOf(of: object): Members {
  const keys: string[] = [];
  const values: unknown[] = [];
  for (const key in of) {
    keys.push(key);
    values.push((of as Record<string, unknown>)[key]);
  }
  return { of, keys, values };
}

function markInto(mark: EntryMark, of: object, depth: number): void {
  const members = membersOf(of);
  mark.push(members);
  if (depth === 1) return;
  for (const value of members.values) if (typeof value === 'object' && value !== null) markInto(mark, value, depth - 1);
}

function markOf(entry: OutboxEntry): EntryMark {
  const mark: EntryMark = [];
  markInto(mark, entry, MARK_DEPTH);
  return mark;
}

function holds(mark: EntryMark, entry: OutboxEntry): boolean {
  if (mark[0]!.of !== entry) return false;
  for (const members of mark) if (!membersHold(members)) return false;
  return true;
}

/** The object's members are still those of the mark, in their order (`attempted: true` last where it says so). */
function membersHold(members: Members): boolean {
  const { of, keys, values } = members;
  const count = keys.length;
  let at = 0;
  for (const key in of) {
    const value = (of as Record<string, unknown>)[key];
    if (at < count ? keys[at] !== key || values[at] !== value : at > count || !members.attempted || key !== 'attempted' || value !== true) return false;
    at++;
  }
  return at === (members.attempted ? count + 1 : count);
}

/**
 * The entry's mark when the one change since `mark` is `attempted` set to true as its last
 * member (as marking a run does), so that its text is the one written with that member added;
 * null for any other change.
 */
function markedSince(mark: EntryMark, entry: OutboxEntry): EntryMark | null {
  const top = mark[0]!;
  if (top.of !== entry || top.attempted || entry.attempted !== true) return null;
  const { keys, values } = top;
  let at = 0;
  for (const key in entry) {
    if (at === keys.length ? key !== 'attempted' : keys[at] !== key || values[at] !== entry[key]) return null;
    at++;
  }
  if (at !== keys.length + 1) return null;
  for (let k = 1; k < mark.length; k++) if (!membersHold(mark[k]!)) return null;
  // The mark before stays as it was: it is what is stored until this save is.
  const marked = mark.slice();
  marked[0] = { of: entry, keys, values, attempted: true };
  return marked;
}

/**
 * A card entry as last written: the record it was made from with its members as they were. A
 * record is replaced on change, and what its members hold is never changed in place; only the
 * sync engine sets the versions a reply gives on the record itself. So the members' text is the
 * entry's text: an equal record read again from its file is not written again, without keeping
 * every card's text in memory, and a write needs no digest of the text it stores.
 */
interface WrittenCard {
  card: CardRecord;
  members: Record<string, unknown>;
  /** How many members there were. */
  count: number;
}

/** The record is the one written, its members unchanged. */
function unchanged(written: WrittenCard, card: CardRecord): boolean {
  if (written.card !== card) return false;
  const members = written.members;
  let count = 0;
  for (const name in card) {
    if (!Object.hasOwn(members, name) || members[name] !== (card as unknown as Record<string, unknown>)[name]) return false;
    count++;
  }
  return count === written.count;
}

/** What this object last wrote; the parts are parsed copies of the stored text. */
interface Written {
  persisted: Map<string, string>;
  chunks: PageRecord[][];
  /**
   * The page ids in the order of `chunks`, as the record listed them when this object wrote
   * them: while the record lists the same, a save finds the chunks of the changed pages in this
   * list, not by a walk over every written page (some milliseconds at 10,000 pages).
   */
  order?: readonly string[];
  queue: Map<number, Group>;
  cards: Map<string, WrittenCard>;
  /** The record's map of cards when they were last written one per entry, and how many it held. */
  tasks?: Readonly<Record<string, CardRecord>>;
  taskCount?: number;
  pending: RecordStatus | undefined;
}

function nothingWritten(): Written {
  return { persisted: new Map(), chunks: [], queue: new Map(), cards: new Map(), pending: undefined };
}

/** The card entries a save writes, and how what was written changes once it is stored. */
interface CardEdits {
  edits: CacheChange[];
  /** Per card, what is written of it from then on; null for a card whose entry goes. */
  diff: Map<string, WrittenCard | null>;
}

function writtenCard(card: CardRecord): WrittenCard {
  const members = { ...card };
  return { card, members, count: Object.keys(members).length };
}

/** Reads many keys in runs of batches that go out together: one key per card makes thousands. */
async function readMany(store: CacheStore, keys: readonly string[]): Promise<(string | null)[]> {
  const run = BATCH_KEYS * 8;
  const runs: Promise<(string | null)[]>[] = [];
  for (let i = 0; i < keys.length; i += run) runs.push(getBatched(store, keys.slice(i, i + run)));
  return (await Promise.all(runs)).flat();
}

export interface PreparedSave {
  edits: CacheChange[];
  /** Call once the edits are stored. */
  committed(): void;
  /** Call after a folder commit with the new file identifiers by path; stores them itself. */
  installed(ids: ReadonlyMap<string, string>): Promise<void>;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw storage();
  }
}

function safeCount(value: unknown, min: number, max: number): number {
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < min || value > max) throw storage();
  return value;
}

export class WorkspaceRecords {
  private written: Written = nothingWritten();

  constructor(
    readonly store: CacheStore,
    readonly prefix: string,
    /** A browser replica also keeps its status under `pending`. */
    readonly replica = false,
  ) {}

  /** The stored record in the in-memory format, or null when there is none. */
  async load(): Promise<WorkspaceRecord | null> {
    const text = await this.store.get(this.prefix + INDEX);
    if (text === null) return null;
    const index = parseJson(text);
    if (!isObject(index)) throw storage();
    const format = knownFormat(index);
    const written = nothingWritten();
    written.pending = this.written.pending;
    if (format === 1) {
      this.written = written;
      return index as WorkspaceRecord;
    }
    if (format === 3 || (format >= 4 && 'pageCount' in index)) {
      index.pages = await this.loadChunks(index, written);
    }
    if (!Array.isArray(index.queue)) throw storage();
    if (format === 4 || (format === 5 && ('queueCount' in index || 'queueStart' in index))) index.queue = await this.loadGroups(index, written);
    if (format === 5) index.tasks = await this.loadCards(index, written);
    await this.loadBodies(index.queue as unknown[], written);
    delete index.pageCount;
    delete index.queueStart;
    delete index.queueCount;
    delete index.taskCount;
    index.format = 1;
    this.written = written;
    return index as WorkspaceRecord;
  }

  private async loadChunks(index: Record<string, unknown>, written: Written): Promise<Record<string, PageRecord>> {
    const count = safeCount(index.pageCount, 0, MAX_PAGES);
    if (!isObject(index.pages) || Object.keys(index.pages).length > 0) throw storage();
    const chunkCount = Math.ceil(count / CHUNK);
    const keys = Array.from({ length: chunkCount }, (_, k) => this.prefix + pageChunkKey(k));
    const values = await getBatched(this.store, keys);
    const pages: Record<string, PageRecord> = {};
    const seen = new Set<string>();
    values.forEach((value, k) => {
      if (value === null) throw storage();
      const chunk = parseJson(value);
      const size = k < chunkCount - 1 ? CHUNK : count - CHUNK * (chunkCount - 1);
      if (!Array.isArray(chunk) || chunk.length !== size) throw storage();
      for (const page of chunk) {
        const id = isObject(page) ? page.id : undefined;
        if (typeof id !== 'string' || id === '__proto__' || seen.has(id)) throw storage();
        seen.add(id);
        pages[id] = page as PageRecord;
      }
      written.chunks.push(sharingStrings(JSON.parse(value) as PageRecord[], chunk as PageRecord[]));
    });
    return pages;
  }

  private async loadCards(index: Record<string, unknown>, written: Written): Promise<Record<string, CardRecord>> {
    const count = safeCount(index.taskCount, 0, MAX_CARDS);
    if (!isObject(index.tasks) || Object.keys(index.tasks).length > 0) throw storage();
    const from = this.prefix + CARD_ENTRIES;
    const keys = await this.store.keys(from);
    if (keys.length !== count) throw storage();
    const values = await readMany(this.store, keys);
    const tasks: Record<string, CardRecord> = {};
    values.forEach((value, i) => {
      const id = keys[i]!.slice(from.length);
      if (value === null || id === '__proto__' || id in tasks) throw storage();
      const card = parseJson(value);
      if (!isObject(card) || card.id !== id) throw storage();
      tasks[id] = card as unknown as CardRecord;
      written.cards.set(id, writtenCard(tasks[id]));
    });
    written.tasks = tasks;
    written.taskCount = count;
    return tasks;
  }

  private async loadGroups(index: Record<string, unknown>, written: Written): Promise<OutboxEntry[]> {
    const start = safeCount(index.queueStart, 0, Number.MAX_SAFE_INTEGER);
    const count = safeCount(index.queueCount, 2, MAX_QUEUE);
    if (!Number.isSafeInteger(start + count)) throw storage();
    const inline = index.queue as unknown[];
    if (inline.length !== 1) throw storage();
    const last = start + count - 2;
    const first = Math.floor(start / GROUP);
    const numbers = Array.from({ length: Math.floor(last / GROUP) - first + 1 }, (_, i) => first + i);
    const values = await getBatched(
      this.store,
      numbers.map((number) => this.prefix + queueGroupKey(number)),
    );
    const queue = [inline[0] as OutboxEntry];
    let slot = start;
    values.forEach((value, i) => {
      const number = numbers[i]!;
      if (value === null) throw storage();
      const group = parseJson(value);
      const size = Math.min((number + 1) * GROUP, last + 1) - slot;
      if (!isObject(group) || group.start !== slot || !Array.isArray(group.items) || group.items.length !== size) throw storage();
      for (const entry of group.items) queue.push(entry as OutboxEntry);
      written.queue.set(number, writtenGroup(slot, group.items as { id?: unknown }[], value));
      slot += size;
    });
    const ids = new Set<unknown>();
    for (const entry of queue) {
      if (!isObject(entry)) throw storage();
      ids.add(entry.id);
    }
    if (queue.length !== count || ids.size !== count) throw storage();
    return queue;
  }

  private async loadBodies(queue: unknown[], written: Written): Promise<void> {
    const outside: PageChange[] = [];
    const ids: string[] = [];
    for (const entry of queue) {
      if (!isObject(entry) || !isObject(entry.change)) continue;
      const change = entry.change as unknown as PageChange;
      if (change.kind !== 'page' || change.update !== '') continue;
      if (typeof entry.id !== 'string') throw storage();
      outside.push(change);
      ids.push(entry.id);
    }
    const unique = [...new Set(ids)];
    const bodies = await getBatched(
      this.store,
      unique.map((id) => this.prefix + outboxKey(id)),
    );
    unique.forEach((id, i) => {
      const body = bodies[i];
      if (typeof body !== 'string') throw storage();
      written.persisted.set(id, body);
    });
    outside.forEach((change, i) => {
      change.update = written.persisted.get(ids[i]!)!;
    });
  }

  /**
   * The cache changes that store the record, without storing them. `touched` names every page
   * record changed since the last save, when the caller knows them, and `cards` every card
   * record put, removed or changed in place; then the others are not compared. Cards are named
   * only while the record's map of them is the one last written. `entries` names the outbox
   * entries changed in place: the others are compared by identity alone.
   */
  prepare(record: WorkspaceRecord, touched?: ReadonlySet<string>, cards?: ReadonlySet<string>, entries?: ReadonlySet<OutboxEntry>): PreparedSave {
    const prefix = this.prefix;
    const before = this.written;
    const next: Written = { persisted: new Map(), chunks: [], queue: new Map(), cards: before.cards, pending: before.pending };
    const edits: CacheChange[] = [];

    // Update bodies: large ones, and any once kept outside, live under keys of their own.
    const queue = record.queue;
    const outside = new Map<number, OutboxEntry>();
    for (let k = 0; k < queue.length; k++) {
      const entry = queue[k]!;
      const change = entry.change;
      if (change.kind !== 'page') continue;
      if (typeof change.update !== 'string' || change.update === '') throw storage();
      if (change.update.length <= INLINE_BODY && !before.persisted.has(entry.id)) continue;
      next.persisted.set(entry.id, change.update);
      if (before.persisted.get(entry.id) !== change.update) edits.push({ key: prefix + outboxKey(entry.id), value: change.update });
      outside.set(k, { ...entry, change: { ...change, update: '' } });
    }
    const storedAt = (k: number) => outside.get(k) ?? queue[k]!;
    const stored = (from: number, to: number) => {
      const out: OutboxEntry[] = [];
      for (let k = from; k < to; k++) out.push(storedAt(k));
      return out;
    };
    for (const id of before.persisted.keys()) {
      if (!next.persisted.has(id)) edits.push({ key: prefix + outboxKey(id), value: null });
    }

    // Outbox groups: slot numbers stay with their entries, so losing the head rewrites only
    // the first group.
    const grouped = queue.length > GROUP_ABOVE;
    let queueStart = 0;
    if (grouped) {
      // The groups hold the queue from its second entry on.
      const rest = queue.length - 1;
      queueStart = slotOf(before.queue, queue[1]!.id) ?? 0;
      const namedAt = entries && entries.size <= FEW_NAMED ? placesOf(queue, entries) : null;
      let slot = queueStart;
      for (let i = 0; i < rest; ) {
        const number = Math.floor(slot / GROUP);
        const size = Math.min((number + 1) * GROUP - slot, rest - i);
        const old = before.queue.get(number);
        const live = (k: number) => queue[i + 1 + k]!;
        const same = old && old.start === slot && old.ids.length === size;
        if (same && old.marks && groupHolds(old.marks, queue, i + 1, entries, namedAt)) {
          next.queue.set(number, old);
        } else if (old?.marks && old.cuts) {
          // The entries this object wrote and that still hold keep their text and marks: a
          // drain shortens the first group at every save, and marks a run of entries inside it.
          const parts: string[] = [];
          const marks: EntryMark[] = [];
          for (let k = 0; k < size; k++) {
            const entry = live(k);
            const at = slot + k - old.start;
            const mark = at >= 0 && at < old.marks.length && !outside.has(i + 1 + k) ? old.marks[at]! : null;
            if (mark && (entries && !entries.has(entry) ? mark[0]!.of === entry : holds(mark, entry))) {
              parts.push(old.text.slice(old.cuts[at]!, old.cuts[at + 1]! - 1));
              marks.push(mark);
              continue;
            }
            // An entry a run marked since: its text gains the member, without the whole entry
            // serialised again (a drain marks thousands).
            const attempted = mark ? markedSince(mark, entry) : null;
            if (attempted) {
              const text = old.text.slice(old.cuts[at]!, old.cuts[at + 1]! - 2);
              parts.push(`${text}${text.length > 1 ? ',' : ''}"attempted":true}`);
              marks.push(attempted);
              continue;
            }
            parts.push(JSON.stringify(storedAt(i + 1 + k)));
            marks.push(markOf(entry));
          }
          const made = groupOf(slot, queue, i + 1, parts);
          if (same && made.text === old.text) {
            next.queue.set(number, { ...old, marks });
          } else {
            edits.push({ key: prefix + queueGroupKey(number), value: made.text });
            next.queue.set(number, { ...made, marks });
          }
        } else {
          const items = stored(i + 1, i + 1 + size);
          const marks = items.map((_, k) => markOf(live(k)));
          if (same && items.every((entry, k) => sameEntry(entry, itemsOf(old)[k]!))) {
            next.queue.set(number, { ...old, marks });
          } else {
            const made = groupOf(slot, queue, i + 1, items.map((entry) => JSON.stringify(entry)));
            edits.push({ key: prefix + queueGroupKey(number), value: made.text });
            next.queue.set(number, { ...made, marks });
          }
        }
        slot += size;
        i += size;
      }
    }
    for (const number of before.queue.keys()) {
      if (!next.queue.has(number)) edits.push({ key: prefix + queueGroupKey(number), value: null });
    }

    // Page chunks. With the changed pages named and the pages in the order last written, only
    // the chunks holding a named page are compared; any other change of the order compares all.
    const ids = Object.keys(record.pages);
    const chunked = ids.length > CHUNK_ABOVE;
    if (chunked) {
      const only = touched ? touchedChunks(ids, before, touched) : null;
      for (let k = 0; k * CHUNK < ids.length; k++) {
        const old = before.chunks[k];
        if (only && old && !only.has(k)) {
          next.chunks.push(old);
          continue;
        }
        const run = ids.slice(k * CHUNK, (k + 1) * CHUNK).map((id) => record.pages[id]!);
        if (old && old.length === run.length && run.every((page, i) => samePage(page, old[i]!))) {
          next.chunks.push(old);
        } else {
          const text = JSON.stringify(run);
          edits.push({ key: prefix + pageChunkKey(k), value: text });
          next.chunks.push(sharingStrings(JSON.parse(text) as PageRecord[], run));
        }
      }
    }
    for (let k = next.chunks.length; k < before.chunks.length; k++) {
      edits.push({ key: prefix + pageChunkKey(k), value: null });
    }
    // Every chunk now holds the pages of its place in `ids`, kept or written anew.
    if (chunked) next.order = ids;

    const cardCount = countCards(record.tasks, before, cards);
    const split = cardCount > CARDS_ABOVE;
    const cardEdits = this.cardEdits(split ? record.tasks : {}, before, split ? cards : undefined);
    for (const edit of cardEdits.edits) edits.push(edit);
    if (split) {
      next.tasks = record.tasks;
      next.taskCount = cardCount;
    }

    let index: Record<string, unknown>;
    if (grouped) {
      index = { ...record, format: 4, queueStart, queueCount: queue.length, queue: stored(0, 1) };
      if (chunked) Object.assign(index, { pages: {}, pageCount: ids.length });
    } else if (chunked) {
      index = { ...record, format: 3, pages: {}, pageCount: ids.length, queue: stored(0, queue.length) };
    } else if (next.persisted.size > 0) {
      index = { ...record, format: 2, queue: stored(0, queue.length) };
    } else {
      index = record;
    }
    if (split) index = { ...index, format: 5, tasks: {}, taskCount: cardCount };
    const indexText = JSON.stringify(index);
    edits.push({ key: prefix + INDEX, value: indexText });

    if (this.replica) {
      const status = recordStatus(record);
      if (status !== before.pending) edits.push({ key: prefix + PENDING, value: JSON.stringify(status) });
      next.pending = status;
    }

    return {
      edits,
      committed: () => {
        // Most saves change few cards: what was written is changed in place, not copied.
        const written = this.written === before ? before.cards : new Map(before.cards);
        for (const [id, made] of cardEdits.diff) {
          if (made) written.set(id, made);
          else written.delete(id);
        }
        next.cards = written;
        this.written = next;
      },
      installed: async (ids) => {
        if (ids.size === 0) return;
        for (const page of Object.values(record.pages)) {
          const fileId = ids.get(page.path);
          if (fileId !== undefined) page.fileId = fileId;
        }
        const changes: CacheChange[] = [];
        if (chunked) {
          next.chunks.forEach((chunk, k) => {
            if (!chunk.some((page) => ids.has(page.path))) return;
            const rewritten = chunk.map((page) => (ids.has(page.path) ? { ...page, fileId: ids.get(page.path)! } : page));
            next.chunks[k] = rewritten;
            changes.push({ key: prefix + pageChunkKey(k), value: JSON.stringify(rewritten) });
          });
        } else {
          const prepared = JSON.parse(indexText) as WorkspaceRecord;
          let touched = false;
          for (const page of Object.values(prepared.pages)) {
            const fileId = ids.get(page.path);
            if (fileId === undefined) continue;
            page.fileId = fileId;
            touched = true;
          }
          if (touched) changes.push({ key: prefix + INDEX, value: JSON.stringify(prepared) });
        }
        if (changes.length > 0) await this.store.save(changes);
      },
    };
  }

  /**
   * The entries of the cards given (all of them when there are many, else none): only a card
   * whose record changed since it was written is written again; entries of other cards go.
   * With the changed cards named, and the same map of cards as last time, only those are looked at.
   */
  private cardEdits(cards: Readonly<Record<string, CardRecord>>, before: Written, named: ReadonlySet<string> | undefined): CardEdits {
    const edits: CacheChange[] = [];
    const diff = new Map<string, WrittenCard | null>();
    const put = (id: string, card: CardRecord, old: WrittenCard | undefined) => {
      if (old && unchanged(old, card)) return;
      const text = JSON.stringify(card);
      // A record changed in place differs from its entry; another record may be the same again.
      if (!old || old.card === card || JSON.stringify(old.members) !== text) edits.push({ key: this.prefix + cardKey(id), value: text });
      diff.set(id, writtenCard(card));
    };
    const drop = (id: string) => {
      edits.push({ key: this.prefix + cardKey(id), value: null });
      diff.set(id, null);
    };
    if (named && before.tasks === cards) {
      for (const id of named) {
        const old = before.cards.get(id);
        if (Object.hasOwn(cards, id)) put(id, cards[id]!, old);
        else if (old) drop(id);
      }
      return { edits, diff };
    }
    let kept = 0;
    for (const id in cards) {
      const old = before.cards.get(id);
      if (old) kept++;
      put(id, cards[id]!, old);
    }
    if (kept < before.cards.size) {
      for (const id of before.cards.keys()) if (!Object.hasOwn(cards, id)) drop(id);
    }
    return { edits, diff };
  }

  /** Prepares the record and stores it in one save. */
  async save(record: WorkspaceRecord): Promise<void> {
    const prepared = this.prepare(record);
    await this.store.save(prepared.edits);
    prepared.committed();
  }
}

/** How many cards there are: counted again unless the changed ones are named in the same map. */
function countCards(tasks: Readonly<Record<string, CardRecord>>, before: Written, named: ReadonlySet<string> | undefined): number {
  if (!named || before.tasks !== tasks || before.taskCount === undefined) return Object.keys(tasks).length;
  let count = before.taskCount;
  for (const id of named) count += (Object.hasOwn(tasks, id) ? 1 : 0) - (before.cards.has(id) ? 1 : 0);
  return count;
}

/**
 * The chunks that hold a touched page, when the pages are in the order the chunks were written
 * in (same ids, same places); null otherwise.
 */
function touchedChunks(ids: readonly string[], written: Written, touched: ReadonlySet<string>): Set<number> | null {
  const out = new Set<number>();
  const order = written.order;
  if (order) {
    if (order.length !== ids.length) return null;
    for (let at = 0; at < ids.length; at++) {
      const id = ids[at]!;
      if (id !== order[at]) return null;
      if (touched.has(id)) out.add(Math.floor(at / CHUNK));
    }
    return out;
  }
  const chunks = written.chunks;
  let at = 0;
  for (let k = 0; k < chunks.length; k++) {
    for (const page of chunks[k]!) {
      const id = ids[at++];
      if (id !== page.id) return null;
      if (touched.has(id)) out.add(k);
    }
  }
  return at === ids.length ? out : null;
}

/** Named entries looked up by place rather than each entry of the queue looked up by name. */
const FEW_NAMED = 64;

/** The places in the queue of the entries named. */
function placesOf(queue: readonly OutboxEntry[], entries: ReadonlySet<OutboxEntry>): number[] {
  const places: number[] = [];
  for (const entry of entries) {
    const at = queue.indexOf(entry);
    if (at >= 0) places.push(at);
  }
  return places;
}

/**
 * Whether the group's marks still hold the queue from `from` on: every entry the same object and,
 * unless the changed entries are named, the same members; named ones are compared member by member.
 */
function groupHolds(marks: readonly EntryMark[], queue: readonly OutboxEntry[], from: number, entries: ReadonlySet<OutboxEntry> | undefined, namedAt: readonly number[] | null): boolean {
  const size = marks.length;
  if (!entries) {
    for (let k = 0; k < size; k++) if (!holds(marks[k]!, queue[from + k]!)) return false;
    return true;
  }
  if (namedAt) {
    for (let k = 0; k < size; k++) if (marks[k]![0]!.of !== queue[from + k]) return false;
    for (const at of namedAt) if (at >= from && at < from + size && !holds(marks[at - from]!, queue[at]!)) return false;
    return true;
  }
  for (let k = 0; k < size; k++) {
    const entry = queue[from + k]!;
    if (entries.has(entry) ? !holds(marks[k]!, entry) : marks[k]![0]!.of !== entry) return false;
  }
  return true;
}

/** The slot an entry held in the groups last written. */
function slotOf(groups: ReadonlyMap<number, Group>, id: string): number | null {
  const numbers = [...groups.keys()].sort((a, b) => a - b);
  for (const number of numbers) {
    const group = groups.get(number)!;
    const at = group.ids.indexOf(id);
    if (at >= 0) return group.start + at;
  }
  return null;
}
