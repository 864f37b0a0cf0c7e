// The page documents in memory: building them from the cache and the disk, keeping page records,
// card states and the index text in step with their edits, and every load of a page going
// through one place. Every wait is followed by checks that the object is open and the page
// record unchanged.

import * as Y from 'yjs';
import type { CacheChange } from '../../store/cache';
import { docKey, docStateKey } from '../../store/cachekeys';
import type { PageRecord } from '../records/records';
import { QuillfenError, fail } from '../../shell/host/errors';
import { checkState, parseBlocks, type Block } from '../document/blocks';
import { applyPatch, syncChecks } from '../cards/cards';
import type { FileBytes, FileRead, Folder, ReadManyItem, TreeEntry } from '../files/folder';
import { PageDoc, type Row } from '../document/pagedoc';
import { cloudPath } from '../files/paths';
import { notePageProperties } from '../links/properties';
import { formatJsonFile, HEADING_NAME_KEY, isPageSummary, metadataPath, pageSummary, parsePageFile, type BlockLayout, type CardRecord, type PageMetadata } from '../files/sidefiles';
import { contentHash, decodeBase64, encodeBase64, isStorableText, isWellFormed } from '../files/text';
import type { ItemKind, Model, Source } from './model';
import type { DiskFollower, Workspace } from './ports';
import { pageFilesOf } from './sidefile';
import { diskStateOf, type CachedDoc } from './types';
import { entryText, parseCachedDoc, readCachedDocs, stateText } from './cachedoc';
import { TextSides } from './textsides';
import { ownCopy } from '../search/texts';
import type { SideCheck } from '../export/sides';

export const PRELOAD_MIN = 8;
export const PRELOAD_SLICE = 48;
const HEADING_NAME_UNITS = 240;

/**
 * How many documents, and how much of their text, stay in memory beyond those in use (open tabs,
 * held pages, unsaved or conflicted ones): the least recently used go first.
 */
export interface DocumentBudget {
  readonly documents: number;
  /** UTF-16 units of text. */
  readonly units: number;
}

export const DOCUMENT_BUDGET: DocumentBudget = { documents: 64, units: 16 << 20 };

/**
 * Above this many units of text, a page's cache entry is its last whole state plus the changes
 * since, so that a save does not encode the whole state; the whole state is taken again once the
 * page has been left alone for `COMPACT_MS`.
 */
const INCREMENTAL_UNITS = 64 << 10;
const COMPACT_MS = 2_000;
/**
 * Above this many units, taking the whole state holds the window for longer than a slice of a
 * save may (some 25 ms a mebibyte, in one call that cannot be cut): such a page is not compacted
 * while left alone, only once its changes reach a quarter of its state, which only an edit about
 * as large does.
 */
const COMPACT_UNITS = 1 << 18;
/**
 * The same for the state itself, in base64 units (about 768 KiB): a page of a few hundred
 * kilobytes of text can hold megabytes of layout (a canvas of thousands of cards and connections),
 * and its whole state then costs what a page of megabytes costs.
 */
const COMPACT_STATE_UNITS = 1 << 20;

/** The last whole state taken of a page and the updates since. */
interface StoredState {
  /** Names the state: the entry gives it, so that an entry and a state not written together never join. */
  tag: string;
  /** The state until a save has written it under the state key. */
  pending: string | null;
  /** The state's length in base64 units. */
  length: number;
  updates: Uint8Array[];
  bytes: number;
}

/** The cache edits of a page's document: its state while not yet written, and its entry. */
export interface CacheEdits {
  state: CacheChange | null;
  /** The entry's text, given the hash of the text the document was reconciled with. */
  entry: (baseHash: string | undefined) => string;
  /** After the edits were stored: the state need not be written again. */
  stored: () => void;
}

let tags = 0;
/** A tag no other state of this page had: a new one per session and state. */
function newTag(): string {
  return `${Date.now().toString(36)}.${(tags++).toString(36)}.${Math.random().toString(36).slice(2, 8)}`;
}

/** A whole state taken now (no tag yet) or read under the state key with its tag. */
function wholeState(state: string, written: string | null): StoredState {
  return { tag: written ?? newTag(), pending: written === null ? state : null, length: state.length, updates: [], bytes: 0 };
}

/** Gives the event loop a turn, so that input and rendering are not held up by long work. */
export function yieldTurn(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** How often a wait for a frame looks whether the window was hidden meanwhile: a hidden one draws none. */
const FRAME_LOOK_MS = 250;
/** Longest wait for a frame in a window that stays visible: one busy making a long page draws late, not never. */
const FRAME_WAIT_MS = 2000;

const drawing = (): boolean => typeof document !== 'undefined' && typeof requestAnimationFrame === 'function' && document.visibilityState === 'visible';

/**
 * Settles in a task after the next frame is drawn and the frame after it, by which the first is
 * on screen, so that work put there holds up neither; at once (in a task of its own) where
 * nothing is drawn, or once the window is hidden. A visible window's frame is waited for while
 * the thread is busy making what it will show: a wait of a quarter second handed the thread to
 * that work before a long page's first frame (a mebibyte's whole state, taken for its first
 * cache entry, held that frame 100-240 ms).
 */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (!drawing()) {
      setTimeout(resolve, 0);
      return;
    }
    const until = performance.now() + FRAME_WAIT_MS;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = () => {
      if (drawing() && performance.now() < until) {
        timer = setTimeout(look, FRAME_LOOK_MS);
        return;
      }
      if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
      resolve();
    };
    timer = setTimeout(look, FRAME_LOOK_MS);
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        clearTimeout(timer);
        setTimeout(resolve, 0);
      });
    });
  });
}

/** What documents ask of saving, which is made after them: whether a change of an item waits. */
export interface SaveWaits {
  waiting(kind: ItemKind, id: string): boolean;
}

/** The members of the workspace that loading and following documents use. */
export type DocumentsHost = Pick<
  Workspace,
  | 'db'
  | 'prefix'
  | 'data'
  | 'folder'
  | 'disk'
  | 'metadata'
  | 'hashes'
  | 'indexText'
  | 'conflicts'
  | 'recovery'
  | 'error'
  | 'closed'
  | 'initialTree'
  | 'deferredMetadata'
  | 'serial'
  | 'onIndex'
  | 'cardsFor'
  | 'report'
  | 'headingNamesVersion'
  | 'busy'
  | 'isClosed'
  | 'state'
  | 'accessSignal'
  | 'awaitingDisk'
  | 'docs'
  | 'nav'
  | 'files'
>;

/** Whether a cache entry's document was last reconciled with the file as it is now. */
export function reconciledWith(entry: CachedDoc, file: FileRead): boolean {
  return entry.base !== undefined ? entry.base === file.text : entry.baseHash !== undefined && entry.baseHash === file.hash;
}

/**
 * The file text a cache entry's document was reconciled with, where it needs no hashing: the text
 * an older entry holds, or the file's while it still has the entry's hash. Undefined when the
 * entry names none; null when the file changed since and the text is to be found by its hash.
 */
function knownBase(entry: CachedDoc | null, file: FileRead | null): string | undefined | null {
  if (!entry) return undefined;
  if (entry.base !== undefined) return entry.base;
  if (entry.baseHash === undefined) return undefined;
  return file && file.hash === entry.baseHash ? file.text : null;
}

/** The page's first block that is neither front matter nor blank. */
type FirstBlock = () => Block | undefined;

/** A read of a page's file the caller made, or one it has under way. */
type Given = FileRead | null | Promise<FileRead | null>;

const firstOf = (rows: readonly Block[]): Block | undefined => rows.find((row) => row.kind !== 'frontmatter' && row.raw.trim() !== '');

/** Row by row from the start: a keystroke must not read every row of a large page. */
function firstRow(doc: PageDoc): Block | undefined {
  for (let k = 0; k < doc.rowCount; k++) {
    const row = doc.rowAt(k)!;
    if (row.kind !== 'frontmatter' && row.raw.trim() !== '') return row;
  }
  return undefined;
}

/** The heading name a page shows: its first block's level-1 heading, else the property's value. */
function headingNameOf(layout: BlockLayout, firstBlock: FirstBlock): string | undefined {
  const value = layout.props?.[HEADING_NAME_KEY];
  if (value === undefined) return undefined;
  const first = firstBlock();
  if (first?.kind === 'h1') {
    let name = first.text.trim().slice(0, HEADING_NAME_UNITS);
    if (!isWellFormed(name)) name = name.slice(0, -1);
    // The page record keeps it: cut from the page text, it would keep that whole text alive.
    if (name !== '') return ownCopy(name);
  }
  return value;
}

/** A file as a passing read took it: its text, or its bytes as they are on disk. */
type Taken = string | Uint8Array;

// The host hands only UTF-8 without NUL; a mark at the start stays in the text, as a text read keeps it.
const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const textOf = (taken: Taken): string => (typeof taken === 'string' ? taken : strict.decode(taken));
const takenOf = (file: FileRead | FileBytes): Taken => ('bytes' in file ? file.bytes : file.text);

/** What a page made in passing knows besides its side file's content. */
interface MadeFrom {
  /** The page's text, when the page was read as bytes and decoded. */
  readonly text?: string;
  /** The side file on disk, and its text when it was read as bytes. */
  readonly onDisk?: Taken;
  readonly onDiskText?: string;
  /** Told should the side file come out as the one on disk, byte for byte. */
  readonly same?: () => void;
}

/**
 * A page read in passing: its text and its side file as its document would give them, the side
 * file both as content (`metadata`) and as the text written of it (`file`), each made from the
 * other when first asked for. A side file taken as it is on disk is never parsed unless its
 * content is asked for. Files read as bytes are decoded only when their text is asked for, and
 * go out as they were read (`pageFile`, `sideFile`).
 */
export class PassingPage {
  private content: PageMetadata | undefined;
  private written: string | undefined;
  private decoded: string | undefined;
  /** Whether the side file on disk is the one the page gives. */
  private asOnDisk = false;

  private constructor(
    private readonly page: Taken,
    private readonly sidePath: string,
    private readonly from: MadeFrom = {},
  ) {
    this.decoded = from.text;
  }

  /** A page whose side file on disk is known to be the one its text gives. */
  static asWritten(page: Taken, sidePath: string, file: Taken): PassingPage {
    const out = new PassingPage(page, sidePath, { onDisk: file });
    out.asOnDisk = true;
    return out;
  }

  /** A page whose side file was made from its text. */
  static made(page: Taken, sidePath: string, content: PageMetadata, from: MadeFrom = {}): PassingPage {
    const out = new PassingPage(page, sidePath, from);
    out.content = content;
    return out;
  }

  get text(): string {
    return (this.decoded ??= textOf(this.page));
  }

  /** The page's file as it was read: its bytes when read as bytes, else its text. */
  get pageFile(): Taken {
    return this.page;
  }

  get metadata(): PageMetadata {
    return (this.content ??= parsePageFile({ path: this.sidePath, text: this.file }));
  }

  get file(): string {
    if (this.written === undefined) {
      const { onDisk, onDiskText, same } = this.from;
      if (this.asOnDisk) this.written = textOf(onDisk!);
      else {
        this.written = formatJsonFile(this.content);
        if (onDisk !== undefined && this.written === (onDiskText ?? textOf(onDisk))) {
          this.asOnDisk = true;
          same?.();
        }
      }
    }
    return this.written;
  }

  /** The side file as it goes out: as it was read when it is the one on disk, else its text. */
  get sideFile(): Taken {
    const file = this.asOnDisk ? undefined : this.file;
    return this.asOnDisk ? this.from.onDisk! : file!;
  }
}

export class Documents {
  private readonly work: DocumentsHost;
  private readonly model: Model;
  private readonly held = new Map<string, PageDoc>();
  private readonly pending = new Map<string, Promise<PageDoc>>();
  /** Removes each document's change listener. */
  private readonly listeners = new Map<string, () => void>();
  /** The check states of card-linked blocks, as last seen, by page. */
  private readonly checks = new Map<string, Map<string, boolean | undefined>>();
  /** Pages read while a recovery blocked merging: the text their document was based on. */
  private readonly unmerged = new Map<string, string>();
  /** Text units of each document, and their sum. */
  private readonly units = new Map<string, number>();
  private totalUnits = 0;
  /** Pages an operation or a view holds in memory, with the number of holds. */
  private readonly holds = new Map<string, number>();
  /** Pages whose first cache entry is still being written. */
  private readonly unstored = new Set<string>();
  /** Pages a view shows but has not drawn yet (its code still loading), with the holds and their end. */
  private readonly undrawn = new Map<string, { count: number; drawn: Promise<void>; end: () => void }>();
  private readonly stored = new Map<string, StoredState>();
  private readonly compactTimers = new Map<string, ReturnType<typeof setTimeout>>();
  /** Pages whose side file on disk was found, when read in passing, to be byte for byte the one their text gives. */
  private readonly textSides: TextSides;
  /** Where each file of the listing is in it, by path, for the listing it was built from. */
  private listed: { files: readonly TreeEntry[]; at: Map<string, number> } | null = null;
  budget: DocumentBudget = DOCUMENT_BUDGET;

  private readonly follower: DiskFollower;
  private readonly saves: SaveWaits;

  constructor(work: DocumentsHost, model: Model, follower: DiskFollower, saves: SaveWaits) {
    this.work = work;
    this.model = model;
    this.follower = follower;
    this.saves = saves;
    this.textSides = new TextSides(work.db, work.prefix);
  }

  /** Keeps the page's document in memory until the returned function is called. */
  hold(id: string): () => void {
    this.holds.set(id, (this.holds.get(id) ?? 0) + 1);
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      const count = (this.holds.get(id) ?? 1) - 1;
      if (count > 0) this.holds.set(id, count);
      else this.holds.delete(id);
    };
  }

  get docs(): ReadonlyMap<string, PageDoc> {
    return this.held;
  }

  /** The base texts of the pages read while a recovery blocked merging; empties the list. */
  takeUnmergedBases(): Map<string, string> {
    const out = new Map(this.unmerged);
    this.unmerged.clear();
    return out;
  }

  /**
   * The page's document, waiting for the first scan while the tree is the cached one. `given` is
   * a read of the page's file the caller made (or has under way, read alongside the cache), used
   * when the document is made now. A `look` only reads the page: a document it makes from the
   * file gets no first cache entry (its first save writes one; unsaved, the page's next opening
   * reads its file, as for a page never opened).
   */
  async load(id: string, given?: Given, look = false): Promise<PageDoc> {
    const work = this.work;
    if (work.initialTree && !this.held.has(id)) {
      try {
        await this.follower.initial();
      } catch {
        // The scan's failure is the object's error or was reported.
      }
      if (work.closed || work.initialTree) throw new QuillfenError(work.error ?? 'closed');
    }
    return this.loadChecked(id, given, look);
  }

  loadChecked(id: string, given?: Given, look = false): Promise<PageDoc> {
    const doc = this.held.get(id);
    if (doc) {
      // Most recently used last: the budget releases from the front.
      this.held.delete(id);
      this.held.set(id, doc);
      return Promise.resolve(doc);
    }
    const pending = this.pending.get(id);
    if (pending) return pending;
    const loading = this.read(id, given, look);
    this.pending.set(id, loading);
    const settle = () => {
      if (this.pending.get(id) === loading) this.pending.delete(id);
    };
    // A look writes nothing, so no save follows to keep the budget: it keeps it itself, never
    // releasing the page it just made.
    loading.then(
      (doc) => {
        settle();
        if (look && this.held.get(id) === doc) this.trim(id);
      },
      settle,
    );
    return loading;
  }

  isLoading(id: string): boolean {
    return this.pending.has(id);
  }

  /** The restored document; null when there is no cached state or it does not decode and the file can stand in. */
  private restored(cached: CachedDoc | null, file: FileRead | null, id: string): PageDoc | null {
    if (!cached) return null;
    try {
      return this.restore(id, cached);
    } catch (e) {
      if (!file) throw e;
      return null;
    }
  }

  /**
   * The document of a cache entry; its state is the base of the next entries. An entry of an
   * earlier version, which holds its state itself, has it written under the state key next time.
   */
  private restore(id: string, cached: CachedDoc): PageDoc {
    if (cached.state === undefined) fail('storage');
    const doc = PageDoc.restore(cached.state);
    try {
      const updates = cached.updates === undefined ? [] : [decodeBase64(cached.updates)];
      for (const update of updates) doc.receive(update);
      const stored = wholeState(cached.state, cached.stateTag ?? null);
      stored.updates = updates;
      stored.bytes = updates.reduce((sum, update) => sum + update.length, 0);
      this.stored.set(id, stored);
    } catch (e) {
      doc.destroy();
      throw e;
    }
    return doc;
  }

  /** Writes a first cache entry outside a save; the document stays until it is stored. */
  private storeFirst(entries: readonly { id: string; edits: CacheEdits; baseHash: string }[]): Promise<void> {
    const work = this.work;
    for (const { id } of entries) this.unstored.add(id);
    const done = () => {
      for (const { id } of entries) this.unstored.delete(id);
    };
    const run = work.serial.run(() => this.writeFirst(entries));
    run.then(done, done);
    return run;
  }

  private async writeFirst(entries: readonly { id: string; edits: CacheEdits; baseHash: string }[]): Promise<void> {
    const changes: CacheChange[] = [];
    for (const { id, edits, baseHash } of entries) {
      if (edits.state) changes.push(edits.state);
      changes.push({ key: this.work.prefix + docKey(id), value: edits.entry(baseHash) });
    }
    await this.work.db.save(changes);
    for (const { edits } of entries) edits.stored();
  }

  /**
   * The first cache entry of a page opened from its file, taken after the next frame: the whole
   * state of a long page takes tens of milliseconds, which the page's first drawing would wait
   * for. It keeps its place in the queue of writes, so a save of the page always comes after it,
   * and the document stays until then. Nothing is written when the page changed or was saved
   * meanwhile (the save writes the entry, with the base it wrote), when the document was replaced
   * or the object stopped: the next opening finds no entry and reads the file again.
   */
  private storeFirstLater(id: string, doc: PageDoc, baseHash: string): Promise<void> {
    const work = this.work;
    const revision = doc.revision;
    const layout = doc.layoutRevision;
    this.unstored.add(id);
    const run = work.serial.run(async () => {
      await afterNextPaint();
      // The frames waited for were a placeholder's: the view's own first one comes later.
      const waiting = this.undrawn.get(id);
      if (waiting) {
        let timer: ReturnType<typeof setTimeout> | undefined;
        await Promise.race([waiting.drawn, new Promise<void>((resolve) => (timer = setTimeout(resolve, FRAME_WAIT_MS)))]);
        clearTimeout(timer);
        await afterNextPaint();
      }
      if (work.closed || work.recovery || this.held.get(id) !== doc || this.stored.has(id)) return;
      if (doc.revision !== revision || doc.layoutRevision !== layout) return;
      await this.writeFirst([{ id, edits: this.cacheEntry(id), baseHash }]);
    });
    const done = () => void this.unstored.delete(id);
    run.then(done, done);
    return run;
  }

  /**
   * Marks a page as shown by a view that is not drawn yet (it waits for its code): the page's first
   * cache entry, put after the first frame, waits for the view's own, which the whole state of a
   * long page would otherwise hold up. Returns the release, called once the view is drawn or gone.
   */
  undrawnView(id: string): () => void {
    let waiting = this.undrawn.get(id);
    if (!waiting) {
      let end = () => {};
      const drawn = new Promise<void>((resolve) => (end = resolve));
      waiting = { count: 0, drawn, end };
      this.undrawn.set(id, waiting);
    }
    const held = waiting;
    held.count++;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      if (--held.count > 0) return;
      if (this.undrawn.get(id) === held) this.undrawn.delete(id);
      held.end();
    };
  }

  /**
   * The cache edits that store the page's document as it is now. A large page's entry is its last
   * whole state's tag with the changes since, so that saving while typing costs what changed; the
   * whole state goes with the first save after it was taken. The base's hash is given later (a
   * save hashes the text it writes while nothing else waits on it).
   */
  cacheEntry(id: string): CacheEdits {
    const doc = this.held.get(id)!;
    let stored = this.stored.get(id);
    if (!stored || doc.text.length < INCREMENTAL_UNITS || stored.bytes * 4 > stored.length) {
      stored = wholeState(doc.snapshot(), null);
      this.stored.set(id, stored);
    }
    if (stored.updates.length > 1) stored.updates = [Y.mergeUpdates(stored.updates)];
    const taken = stored;
    const pending = taken.pending;
    const updates = taken.updates.length > 0 ? encodeBase64(taken.updates[0]!) : undefined;
    return {
      state: pending === null ? null : { key: this.work.prefix + docStateKey(id), value: stateText(taken.tag, JSON.stringify(pending)) },
      entry: (baseHash) => entryText(taken.tag, updates, baseHash),
      stored: () => {
        if (taken.pending === pending) taken.pending = null;
      },
    };
  }

  /**
   * The text of the hash among those the page's document can have been saved with (its own, and
   * with its cards' checks); '' when neither has it, so that nothing is taken for granted.
   */
  private async baseByHash(id: string, doc: PageDoc, hash: string): Promise<string> {
    for (const text of new Set([doc.text, this.text(id)])) if ((await contentHash(text)) === hash) return text;
    return '';
  }

  /** Counts a change into the page's next cache entry. */
  private noteUpdate(id: string, doc: PageDoc, update: Uint8Array): void {
    const stored = this.stored.get(id);
    if (!stored) return;
    stored.updates.push(update);
    stored.bytes += update.length;
    if (doc.text.length < INCREMENTAL_UNITS || doc.text.length > COMPACT_UNITS || stored.length > COMPACT_STATE_UNITS) return;
    // Once the page is left alone, its whole state is taken again and saved.
    const timer = this.compactTimers.get(id);
    if (timer) clearTimeout(timer);
    this.compactTimers.set(
      id,
      setTimeout(() => {
        this.compactTimers.delete(id);
        const work = this.work;
        // A project that cannot save takes no new state: its close would wait for it.
        if (work.closed || work.error || work.recovery || this.held.get(id) !== doc || this.stored.get(id) !== stored || stored.updates.length === 0) return;
        this.stored.set(id, wholeState(doc.snapshot(), null));
        this.model.pageChanged('user', id);
      }, COMPACT_MS),
    );
  }

  async read(id: string, given?: Given, look = false): Promise<PageDoc> {
    const work = this.work;
    const folder = work.folder;
    for (;;) {
      const page = this.model.data.pages[id];
      if (!page) fail('missing_page');
      const path = page.path;
      const sidePath = metadataPath('pages', id);
      // A page not in use holds only the summary of its side file; its anchors are read below
      // when the document is made from the file, a cached document holding its own.
      const needSide = !!folder && work.deferredMetadata && !work.metadata.has(id);
      const [[cachedText = null], file, side] = await Promise.all([
        // Both keys of the entry in one request: every request is a round trip to the host.
        readCachedDocs(work.db, work.prefix, [id]),
        given !== undefined ? Promise.resolve(given) : folder ? folder.read(path) : Promise.resolve(null),
        needSide ? folder!.read(sidePath) : Promise.resolve(null),
      ]);
      if (work.closed) fail('closed');
      if (this.model.data.pages[id] !== page) fail('missing_page');
      if (page.path !== path) {
        given = undefined;
        continue;
      }
      const existing = this.held.get(id);
      if (existing) return existing;

      if (side) {
        work.metadata.set(id, parsePageFile({ path: sidePath, text: side.text }));
        work.hashes.set(sidePath, side.hash);
      }
      let cached = parseCachedDoc(cachedText);
      if (folder && page.shared && !cached) fail('storage');
      if (!cached && !file) fail('not_found');
      const replaced = !!file && page.fileId !== undefined && file.fileId !== page.fileId;
      let doc = this.restored(cached, file, id);
      // An entry that cannot be restored is replaced: the document is the file's.
      if (!doc) cached = null;
      if (!doc) {
        if (folder && isPageSummary(work.metadata.get(id))) {
          const whole = await folder.read(sidePath);
          if (work.closed) fail('closed');
          if (this.model.data.pages[id] !== page) fail('missing_page');
          if (page.path !== path) {
            given = undefined;
            continue;
          }
          const existing = this.held.get(id);
          if (existing) return existing;
          // A file changed since it was seen keeps the hash seen, so the next check finds it changed.
          if (whole && isPageSummary(work.metadata.get(id))) work.metadata.set(id, parsePageFile({ path: sidePath, text: whole.text }));
        }
        doc = PageDoc.open(file!.text, work.metadata.get(id));
      }

      if (folder) {
        if (replaced && !page.shared && !page.detached && cloudPath(page.path, this.model.data.scopes) !== null) {
          this.model.page('disk', page, { detached: true, review: {} });
        }
        if (file) this.model.page('disk', page, { fileId: file.fileId }, 'later');
        work.disk.set(path, diskStateOf(file));
      }
      this.attach(page, doc);

      let base = folder ? knownBase(cached, file) : undefined;
      if (base === null) {
        // The file changed since the entry was written: its base is the document's saved text.
        base = await this.baseByHash(id, doc, cached!.baseHash!);
        if (work.closed) fail('closed');
      }
      if (folder && !work.recovery && !work.conflicts[id]) {
        if (base !== undefined && base !== (file?.text ?? null) && !page.missing) {
          if (file) await folder.remember(path, base);
          if (work.closed) fail('closed');
          if (this.model.data.pages[id] === page && page.path === path && this.held.get(id) === doc && !work.conflicts[id]) {
            if (page.shared && replaced) this.follower.conflict(page, base, file!.text, 'private_replacement');
            else this.follower.external(page, base, file);
          }
        } else if (file && !cached) {
          for (const task of work.cardsFor(id)) {
            if (task.data.title || doc.block(task.block!)) continue;
            if (!work.conflicts[id]) this.follower.conflict(page, file.text, file.text, 'ambiguous_block');
          }
          if (!work.recovery && !look) this.storeFirstLater(id, doc, file.hash).catch((e: unknown) => work.report(e));
        }
      } else if (folder && work.recovery && base !== undefined && base !== (file?.text ?? null)) {
        // The document holds the text of its cached base, not of the file; a merge once the
        // recovery is settled must start from that base.
        this.unmerged.set(id, base);
      }
      return doc;
    }
  }

  private updateRecord(page: PageRecord, doc: PageDoc): void {
    notePageProperties(this.work, page, doc);
    this.describe(page, doc.meta('page'), () => firstRow(doc));
  }

  /** The page record's icon and heading name from the page's layout entry and its blocks. */
  private describe(page: PageRecord, layout: BlockLayout, firstBlock: FirstBlock): void {
    this.model.page('disk', page, { icon: layout.icon, headingName: headingNameOf(layout, firstBlock) }, 'later');
  }

  private cardsFollowChecks(page: PageRecord, doc: PageDoc): string[] {
    const work = this.work;
    const noted: string[] = [];
    const recorded = this.checks.get(page.id);
    for (const task of work.cardsFor(page.id)) {
      const row = doc.block(task.block!);
      if (!row) {
        if (!task.data.title && !work.conflicts[page.id]) {
          const text = work.disk.get(page.path)?.text ?? '';
          this.follower.conflict(page, text, text, 'ambiguous_block');
        }
        continue;
      }
      const state = checkState(row);
      if (state === undefined || state === recorded?.get(task.block!) || state === (task.data.status === 'done')) continue;
      this.model.card('user', applyPatch(task, { status: state ? 'done' : 'todo' }), 'later');
      noted.push(task.block!);
    }
    return noted;
  }

  attach(page: PageRecord, doc: PageDoc): void {
    const work = this.work;
    // A file read as the document's text is held once: the disk state takes the document's string.
    const disk = work.disk.get(page.path);
    if (disk && disk.text === doc.text) disk.text = doc.text;
    const held = this.held.get(page.id);
    if (held && held !== doc) {
      this.listeners.get(page.id)?.();
      held.destroy();
    }
    this.held.set(page.id, doc);
    this.count(page.id, doc);
    this.updateRecord(page, doc);
    this.refreshChecks(page.id, true);
    const id = page.id;
    let layoutSeen = doc.layoutRevision;
    const off = doc.onChange((kind, update) => {
      if (work.closed) return;
      const record = this.model.data.pages[id];
      if (!record || this.held.get(id) !== doc) return;
      // A change made inside a write of the model is part of it: that write sets the cards
      // and redraws. A change received from the cloud project is not queued back to it.
      const within = this.model.source !== null;
      const source: Source = this.model.source ?? (kind === 'remote' ? 'remote' : kind === 'disk' ? 'disk' : 'user');
      const own = !within && kind !== 'remote';
      const names = work.headingNamesVersion;
      const icon = record.icon;
      let noted: string[] = [];
      this.model.write(
        source,
        () => {
          this.count(id, doc);
          this.noteUpdate(id, doc, update);
          this.updateRecord(record, doc);
          if (own) noted = this.cardsFollowChecks(record, doc);
          if (record.shared && kind !== 'remote') {
            this.model.queue(source, noted.length > 0 ? { kind: 'page', id, update: encodeBase64(update), checks: noted } : { kind: 'page', id, update: encodeBase64(update) });
          }
          this.refreshChecks(id, false);
        },
        'later',
      );
      // Only the text changed when no name, icon, layout, card or outbox entry followed it.
      // The status button follows the saves itself ("Saving" from the first change on).
      const textOnly = !record.shared && noted.length === 0 && names === work.headingNamesVersion && icon === record.icon && layoutSeen === doc.layoutRevision;
      layoutSeen = doc.layoutRevision;
      this.model.pageChanged(source, id, own ? (textOnly ? 'text' : 'all') : 'later');
    });
    this.listeners.set(id, off);
  }

  /**
   * A whole state of the page's document that the caller took when the document had these
   * revisions: the page's next save writes it instead of taking it again. Kept only while the
   * document is the page's and unchanged since.
   */
  keepState(id: string, doc: PageDoc, taken: { state: string; revision: number; layoutRevision: number }): void {
    if (this.held.get(id) !== doc || this.stored.has(id) || doc.revision !== taken.revision || doc.layoutRevision !== taken.layoutRevision) return;
    this.stored.set(id, wholeState(taken.state, null));
  }

  /** Forgets a removed page's document. */
  drop(id: string): void {
    this.listeners.get(id)?.();
    this.listeners.delete(id);
    this.held.get(id)?.destroy();
    this.held.delete(id);
    this.stored.delete(id);
    this.checks.delete(id);
    this.unmerged.delete(id);
  }

  refreshChecks(id: string, force = false): void {
    const work = this.work;
    const page = this.model.data.pages[id];
    const doc = this.held.get(id);
    if (!page || !doc) return;
    const cards = work.cardsFor(id);
    if (cards.length > 0 || this.checks.has(id)) {
      const states = new Map<string, boolean | undefined>();
      for (const task of cards) {
        const row = doc.block(task.block!);
        states.set(task.block!, row ? checkState(row) : undefined);
      }
      this.checks.set(id, states);
    }
    const text = cards.length > 0 ? syncChecks(doc, cards) : doc.text;
    if (force || !work.indexText.holds(page.path, text)) {
      work.indexText.set(page.path, text);
      work.onIndex?.(page.path, text, page);
    }
  }

  /** The page's text with the checkbox of every card-linked block showing the card's status. */
  text(id: string): string {
    const doc = this.held.get(id);
    if (!doc) fail('missing_page');
    const cards = this.work.cardsFor(id);
    return cards.length > 0 ? syncChecks(doc, cards) : doc.text;
  }

  /** Opens the documents of one slice of pages; null when the object stopped meanwhile. */
  private async preloadSlice(
    folder: Folder,
    slice: readonly PageRecord[],
  ): Promise<{ count: number; entries: { id: string; edits: CacheEdits; baseHash: string }[]; settled: string[] } | null> {
    const work = this.work;
    const [reads, cached] = await Promise.all([folder.readMany(slice.map((page) => page.path)), readCachedDocs(work.db, work.prefix, slice.map((page) => page.id))]);
    // Pages that hold a summary of their side file and have no cached document read the file now.
    const sidePaths: string[] = [];
    slice.forEach((page, k) => {
      if (isPageSummary(work.metadata.get(page.id)) && (cached[k]?.entry ?? null) === null) sidePaths.push(metadataPath('pages', page.id));
    });
    const sides = new Map((sidePaths.length > 0 && !work.closed ? await folder.readMany(sidePaths) : []).map((item) => [item.path, item]));
    if (work.closed || work.recovery || work.error) return null;
    if (reads.length === 0 || cached.length === 0 || reads.length > slice.length || cached.length > slice.length) fail('io');
    const count = Math.min(reads.length, cached.length);
    const entries: { id: string; edits: CacheEdits; baseHash: string }[] = [];
    const settled: string[] = [];
    for (let k = 0; k < count; k++) {
      const page = slice[k]!;
      const item = reads[k]!;
      const file = item.file;
      if (!file || item.error || item.path !== page.path) continue;
      if (this.model.data.pages[page.id] !== page || page.missing || this.pending.has(page.id) || this.held.has(page.id)) continue;
      if (work.conflicts[page.id] || page.fileId !== file.fileId) continue;
      const entry = parseCachedDoc(cached[k]!);
      if ((page.shared && !entry) || (entry && !reconciledWith(entry, file))) continue;
      if (!entry && isPageSummary(work.metadata.get(page.id)) && !this.takeSide(page.id, sides.get(metadataPath('pages', page.id)))) continue;
      let doc: PageDoc;
      if (entry) {
        try {
          doc = this.restore(page.id, entry);
        } catch {
          continue;
        }
      } else {
        doc = PageDoc.open(file.text, work.metadata.get(page.id));
        if (work.cardsFor(page.id).some((task) => !task.data.title && !doc.block(task.block!))) {
          doc.destroy();
          continue;
        }
      }
      this.model.page('disk', page, { fileId: file.fileId }, 'later');
      work.disk.set(page.path, diskStateOf(file));
      this.attach(page, doc);
      settled.push(page.id);
      if (!entry) entries.push({ id: page.id, edits: this.cacheEntry(page.id), baseHash: file.hash });
    }
    return { count, entries, settled };
  }

  /**
   * The text and side file of each page of the slice as its document would give them, for a
   * reader passing once over many pages (the project export): no document is made, nothing is
   * cached, counted or held. A side file on disk already found to be the one its page's text gives
   * is taken as it is, without parsing the page. Null for a page this cannot stand for: its
   * document is open or loading, it is shared, has linked cards, a conflict or no side file, or
   * its files are not the ones last seen; such a page is loaded as usual. With `bytes` the files
   * come as bytes where the host holds them for the page (`Folder.readHeld`); `sides` then tells,
   * away from this thread, which of the side files not yet found are the ones their texts give:
   * those are taken as written, the others made here.
   */
  async passingRead(
    slice: readonly PageRecord[],
    options: { bytes?: boolean; sides?: (pages: SideCheck[]) => Promise<boolean[] | null> } = {},
  ): Promise<(PassingPage | null)[]> {
    const work = this.work;
    const folder = work.folder;
    const out: (PassingPage | null)[] = slice.map(() => null);
    if (!folder || work.deferredMetadata || work.recovery) return out;
    const taken = slice.flatMap((page, k) =>
      this.held.has(page.id) || this.pending.has(page.id) || page.missing || page.shared || work.conflicts[page.id] || work.cardsFor(page.id).length > 0 ? [] : [k],
    );
    if (taken.length === 0) return out;
    // The pages and the side files their summaries stand for, in one request.
    const summaries = taken.filter((k) => isPageSummary(work.metadata.get(slice[k]!.id)));
    const asked = [...taken.map((k) => slice[k]!.path), ...summaries.map((k) => metadataPath('pages', slice[k]!.id))];
    const read = async (): Promise<ReadManyItem<FileRead | FileBytes>[]> => (options.bytes ? await folder.readHeld(asked) : null) ?? (await folder.readMany(asked));
    const [answered] = await Promise.all([read(), this.textSides.read()]);
    const reads = answered.slice(0, taken.length);
    // An answer may stop short of the request: a page whose side file was left out is loaded.
    const sides = new Map(answered.slice(taken.length).map((item) => [item.path, item]));
    if (work.closed) return out;
    // Pages whose side file is still to be compared with the one their text gives.
    const open: { k: number; page: PageRecord; pageFile: Taken; path: string; onDisk: Taken; text: string; side: string }[] = [];
    taken.forEach((k, n) => {
      const page = slice[k]!;
      const file = reads[n]?.file;
      if (!file || reads[n]!.error || reads[n]!.path !== page.path || this.held.has(page.id) || this.pending.has(page.id)) return;
      if (this.model.data.pages[page.id] !== page || page.fileId !== file.fileId) return;
      const known = work.disk.get(page.path);
      if (known && known.hash !== file.hash) return;
      // Without a side file its rows would take new ids at each opening: such a page is loaded,
      // so that its document (and the ids the archive names) stay the same from one export to
      // the next.
      const path = metadataPath('pages', page.id);
      const metadata = work.metadata.get(page.id);
      if (!metadata || !work.hashes.has(path)) return;
      const pageFile = takenOf(file);
      if (!isPageSummary(metadata)) {
        // What the page's document would give, without making one for a page read once.
        const text = textOf(pageFile);
        out[k] = PassingPage.made(pageFile, path, PageDoc.sideFileOf(text, metadata, page.id, page.path), { text });
        return;
      }
      const side = sides.get(path);
      if (!side?.file || side.error || side.file.hash !== work.hashes.get(path)) return;
      // The side file is a function of the text, the file and the path: with all three as when
      // it was last found to come out as it is, it does again.
      const sideHash = side.file.hash;
      const onDisk = takenOf(side.file);
      if (this.textSides.has(page.id, file.hash, sideHash, page.path)) {
        out[k] = PassingPage.asWritten(pageFile, path, onDisk);
        return;
      }
      open.push({ k, page, pageFile, path, onDisk, text: file.hash, side: sideHash });
    });
    const sideChecks = options.sides && open.length > 0 && open.every((item) => typeof item.pageFile !== 'string' && typeof item.onDisk !== 'string') ? options.sides : null;
    const found = sideChecks
      ? await sideChecks(open.map((item) => ({ page: item.pageFile as Uint8Array, side: item.onDisk as Uint8Array, id: item.page.id, path: item.page.path }))).catch(() => null)
      : null;
    if (sideChecks && work.closed) return out;
    for (const [n, { k, page, pageFile, path, onDisk, text: textHash, side: sideHash }] of open.entries()) {
      // Told elsewhere meanwhile, the page may have been opened or changed: it is loaded then.
      if (sideChecks && (this.held.has(page.id) || this.pending.has(page.id) || this.model.data.pages[page.id] !== page)) continue;
      if (found?.[n]) {
        this.textSides.add(page.id, textHash, sideHash, page.path);
        out[k] = PassingPage.asWritten(pageFile, path, onDisk);
        continue;
      }
      const onDiskText = textOf(onDisk);
      let metadata: PageMetadata;
      try {
        metadata = parsePageFile({ path, text: onDiskText });
      } catch {
        continue;
      }
      const text = textOf(pageFile);
      const made = PageDoc.sideFileOf(text, metadata, page.id, page.path);
      out[k] = PassingPage.made(pageFile, path, made, { text, onDisk, onDiskText, same: () => this.textSides.add(page.id, textHash, sideHash, page.path) });
    }
    return out;
  }

  /**
   * The text of a page not in memory for a reader that only looks at it, from the read of its
   * file under way: the file's text when a document made now would hold exactly that with
   * nothing to merge, so that none need be made. That is so for a page without a cached document,
   * or whose file is listed as when its document and cache entry last agreed with it (then the
   * cache is not read), read as listed; with no linked cards (their states change the text), no
   * conflict, not shared and no recovery under way. The text is null for any other page: its
   * document tells.
   */
  async lookText(id: string, reading: Promise<FileRead | null>): Promise<{ file: FileRead | null; text: string | null }> {
    const work = this.work;
    const passes = () => {
      const page = this.model.data.pages[id];
      if (!page || !work.folder || work.closed || work.initialTree || work.recovery || work.error) return null;
      if (this.held.has(id) || this.pending.has(id) || page.missing || page.shared || work.conflicts[id] || work.cardsFor(id).length > 0) return null;
      return page;
    };
    const before = passes();
    const seen = !!before && this.unchanged(before);
    const [file, entry] = await Promise.all([
      reading,
      // No entry (null), or an entry whose document must tell (undefined).
      seen || !before ? Promise.resolve(undefined) : readCachedDocs(work.db, work.prefix, [id]).then(([cached]) => ((cached?.entry ?? null) === null ? null : undefined), () => undefined),
    ]);
    const page = passes();
    if (!file || !page || page !== before || file.fileId !== page.fileId) return { file, text: null };
    const listed = this.listedEntry(page.path);
    const asListed = seen && this.unchanged(page) && listed?.modified === file.modified;
    if (!asListed && entry !== null) return { file, text: null };
    const known = work.disk.get(page.path);
    if (known && known.hash !== file.hash) return { file, text: null };
    return { file, text: isStorableText(file.text) ? file.text : null };
  }

  /** Keeps what reads in passing found of the pages' side files for the next session's; pages gone are left out. */
  keepTextSides(): Promise<void> {
    const work = this.work;
    if (work.closed) return Promise.resolve();
    return this.textSides.keep(
      (id) => work.data.pages[id] !== undefined,
      (write) => work.serial.run(write),
    );
  }

  /** Takes the side file read for a page that holds its summary; false when it is not the file seen (its own load reads it). */
  private takeSide(id: string, item: ReadManyItem | undefined): boolean {
    const path = metadataPath('pages', id);
    if (!item?.file || item.error || item.file.hash !== this.work.hashes.get(path)) return false;
    try {
      this.work.metadata.set(id, parsePageFile({ path, text: item.file.text }));
      return true;
    } catch {
      return false;
    }
  }

  /**
   * Opens the documents of the pages in slices, yielding between slices and keeping to the
   * budget as it goes. Returns the pages it settled (opened, or opened and released again); the
   * others need a load of their own.
   */
  async preload(list: readonly PageRecord[], progress?: (done: number, total: number) => void): Promise<Set<string>> {
    const work = this.work;
    const folder = work.folder;
    const settled = new Set<string>();
    if (!folder || work.deferredMetadata || work.recovery || list.length < PRELOAD_MIN) return settled;
    const take = list.filter((page) => !this.held.has(page.id) && !page.missing && !work.conflicts[page.id]);
    let done = list.length - take.length;
    const writes: Promise<void>[] = [];
    try {
      for (let at = 0; at < take.length; ) {
        const slice = await this.preloadSlice(folder, take.slice(at, at + PRELOAD_SLICE));
        if (!slice) break;
        at += slice.count;
        done += slice.count;
        for (const id of slice.settled) settled.add(id);
        // The next slice is read while the store writes this one.
        if (slice.entries.length > 0) writes.push(this.storeFirst(slice.entries));
        this.trim();
        progress?.(done, list.length);
        await yieldTurn();
      }
      await Promise.all(writes);
    } finally {
      await Promise.allSettled(writes);
    }
    this.trim();
    return settled;
  }

  // ---- the budget ----

  private count(id: string, doc: PageDoc): void {
    const units = doc.text.length;
    this.totalUnits += units - (this.units.get(id) ?? 0);
    this.units.set(id, units);
  }

  /** Whether the page's document may leave memory now without losing anything. */
  private releasable(id: string, tabs: ReadonlySet<string>): boolean {
    const work = this.work;
    return (
      !this.holds.has(id) &&
      !tabs.has(id) &&
      !this.pending.has(id) &&
      !this.unstored.has(id) &&
      !this.unmerged.has(id) &&
      !this.saves.waiting('pages', id) &&
      !work.conflicts[id]
    );
  }

  /** More documents, or more text, in memory than the budget allows. */
  get overBudget(): boolean {
    return this.held.size > this.budget.documents || this.totalUnits > this.budget.units;
  }

  /**
   * Releases the least recently used documents beyond the budget, but `keep`'s. Only documents
   * whose every change is saved go; a released page loads again from the cache on its next use.
   */
  trim(keep?: string): void {
    const work = this.work;
    const budget = this.budget;
    if (!this.overBudget) return;
    // A project that cannot save keeps what it has.
    if (work.closed || work.recovery || work.error) return;
    const tabs = new Set<string>();
    for (const tab of work.nav.tabs as { kind?: unknown; id?: unknown }[]) {
      if (tab.kind === 'page' && typeof tab.id === 'string') tabs.add(tab.id);
    }
    for (const id of [...this.held.keys()]) {
      if (this.held.size <= budget.documents && this.totalUnits <= budget.units) return;
      if (id !== keep && this.releasable(id, tabs)) this.release(id);
    }
  }

  private release(id: string): void {
    const work = this.work;
    const doc = this.held.get(id)!;
    const page = this.model.data.pages[id];
    if (page) {
      this.noteSeen(page);
      // What the disk held is read again with the document.
      work.disk.delete(page.path);
    }
    this.listeners.get(id)?.();
    this.listeners.delete(id);
    this.held.delete(id);
    // The side file's anchors are read again with the document, but for a page whose lines cards
    // are linked to; what was built to patch the file goes.
    const side = work.metadata.get(id);
    if (side && work.cardsFor(id).length === 0) work.metadata.set(id, pageSummary(side));
    pageFilesOf(work.metadata).forget(id);
    this.totalUnits -= this.units.get(id) ?? 0;
    this.units.delete(id);
    this.stored.delete(id);
    this.checks.delete(id);
    const timer = this.compactTimers.get(id);
    if (timer) clearTimeout(timer);
    this.compactTimers.delete(id);
    doc.destroy();
  }

  // ---- reconciling without documents ----

  /** The listing's entry of a file path. */
  listedEntry(path: string): TreeEntry | undefined {
    const at = this.listedAt(path);
    return at === undefined ? undefined : this.work.files[at];
  }

  /** Where the listing holds the file of a path. */
  listedAt(path: string): number | undefined {
    const files = this.work.files;
    if (this.listed?.files !== files) {
      const at = new Map<string, number>();
      for (let k = 0; k < files.length; k++) if (!files[k]!.dir) at.set(files[k]!.path, k);
      this.listed = { files, at };
    }
    return this.listed.at.get(path);
  }

  /**
   * The listing `before` became `after` by taking other entries of the same files at the same
   * places: where each file is carries over without going over the whole listing again.
   */
  relisted(before: readonly TreeEntry[], after: readonly TreeEntry[]): void {
    if (this.listed?.files === before) this.listed = { files: after, at: this.listed.at };
  }

  /** Whether the page's file is listed as it was when its document last agreed with it. */
  unchanged(page: PageRecord): boolean {
    const seen = page.seen;
    const entry = this.listedEntry(page.path);
    return !!seen && !!entry && entry.fileId === page.fileId && entry.size === seen.size && entry.modified === seen.modified;
  }

  /**
   * Records the listed file of a loaded page whose document is saved and holds the file's text,
   * so that the next reconciliation needs no document for it while the file stays as listed.
   */
  noteSeen(page: PageRecord): void {
    const work = this.work;
    const disk = work.disk.get(page.path);
    const entry = this.listedEntry(page.path);
    const agrees =
      !!disk &&
      disk.text !== null &&
      !!entry &&
      entry.fileId === page.fileId &&
      entry.fileId === disk.fileId &&
      entry.modified === disk.modified &&
      this.held.has(page.id) &&
      !this.saves.waiting('pages', page.id) &&
      !work.conflicts[page.id] &&
      this.text(page.id) === disk.text;
    if (agrees) this.see(page, entry);
  }

  /**
   * A stamp stays true until the file changes, which the listing shows: a save that changes the
   * text writes the file, and one that does not keeps the entry's base equal to the file.
   */
  private see(page: PageRecord, entry: TreeEntry): void {
    const seen = page.seen;
    if (seen && seen.size === entry.size && seen.modified === entry.modified) return;
    this.model.page('disk', page, { seen: { size: entry.size, modified: entry.modified } }, 'later');
  }

  /** The pages that have a cached document. */
  async storedPages(): Promise<Set<string>> {
    const prefix = this.work.prefix + docKey('');
    const keys = await this.work.db.keys(prefix);
    return new Set(keys.map((key) => key.slice(prefix.length)));
  }

  /**
   * Reconciles pages without a document and without a cache entry (nothing of the program's to
   * merge): the page records take their icon and heading name from the side file (and the text,
   * read in slices, where the heading name needs it), and the listed file is recorded as seen.
   * A page with cards linked to its lines (`linked`, the cards by page) is read: it is reconciled
   * so only when its file holds the line of each card without a title and each linked checkbox
   * shows its card's status, which is all its document would find; the pages that are not are
   * returned, to be loaded.
   */
  async describeFiles(given: readonly PageRecord[], linked?: ReadonlyMap<string, readonly CardRecord[]>): Promise<PageRecord[]> {
    const work = this.work;
    const folder = work.folder!;
    const toLoad: PageRecord[] = [];
    // Only a heading name or linked cards need the text: the other pages take their record from
    // the side file, and the listed file is what a later document would be read from.
    const list: PageRecord[] = [];
    for (const page of given) {
      const layout = work.metadata.get(page.id)?.layout.page ?? {};
      if (layout.props?.[HEADING_NAME_KEY] !== undefined || linked?.has(page.id)) {
        list.push(page);
        continue;
      }
      this.describe(page, layout, () => undefined);
      const entry = this.listedEntry(page.path);
      if (entry && entry.fileId === page.fileId) this.see(page, entry);
    }
    for (let at = 0; at < list.length; ) {
      const slice = list.slice(at, at + PRELOAD_SLICE);
      const reads = await folder.readMany(slice.map((page) => page.path));
      if (work.closed || work.recovery || work.error) return toLoad;
      if (reads.length === 0 || reads.length > slice.length) fail('io');
      at += reads.length;
      reads.forEach((item, k) => {
        const page = slice[k]!;
        const cards = linked?.get(page.id);
        const file = item.file;
        if (!file || item.error || item.path !== page.path || this.model.data.pages[page.id] !== page || this.held.has(page.id)) {
          if (cards) toLoad.push(page);
          return;
        }
        const entry = this.listedEntry(page.path);
        const listed = !!entry && entry.fileId === file.fileId && entry.modified === file.modified && page.fileId === file.fileId;
        const layout = work.metadata.get(page.id)?.layout.page ?? {};
        if (cards) {
          const rows = listed ? this.rowsAgreeing(page, file.text, cards) : null;
          if (!rows) {
            toLoad.push(page);
            return;
          }
          this.describe(page, layout, () => firstOf(rows));
        } else {
          this.describe(page, layout, () => firstOf(parseBlocks(file.text)));
        }
        if (listed) this.see(page, entry);
      });
      await yieldTurn();
    }
    return toLoad;
  }

  /**
   * The rows of a page's file with the block ids its document would give them, when the file
   * agrees with the page's linked cards: every card without a title finds its line, and the text
   * with each linked checkbox showing its card's status is the file's. Null otherwise.
   */
  private rowsAgreeing(page: PageRecord, text: string, cards: readonly CardRecord[]): Row[] | null {
    const work = this.work;
    // A side file cut to its summary has no anchors to find the lines by.
    const metadata = work.metadata.get(page.id);
    if (!metadata || isPageSummary(metadata) || work.conflicts[page.id] || !isStorableText(text)) return null;
    const rows = PageDoc.rowsOf(text, metadata);
    const ids = new Set(rows.map((row) => row.id));
    if (cards.some((task) => !task.data.title && !ids.has(task.block!))) return null;
    return syncChecks({ text, blocks: rows }, cards) === text ? rows : null;
  }

  /** Drops every document; the object is closing. */
  destroyAll(): void {
    for (const timer of this.compactTimers.values()) clearTimeout(timer);
    this.compactTimers.clear();
    for (const off of this.listeners.values()) off();
    this.listeners.clear();
    for (const doc of this.held.values()) doc.destroy();
    this.held.clear();
    this.units.clear();
    this.totalUnits = 0;
    this.stored.clear();
  }
}
