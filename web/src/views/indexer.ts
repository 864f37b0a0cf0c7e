// Keeps the search index of the open project filled. Open pages feed it through their
// documents as they change; every other page is read in the background, 32 at a time, after
// each folder listing. It also builds the project's link network from what it holds.
//
// The index lives in memory only and is rebuilt on each opening: kept on disk it would copy
// every page into the device database and go stale while the project is closed. Nothing in
// the workspace waits for it.

import type { PageRecord } from '../workspace/records/records';
import { linkTargets } from '../workspace/document/inline';
import { syncChecks } from '../workspace/cards/cards';
import { sourceNetwork, type LinkSource, type Network } from '../workspace/links/network';
import { SearchIndex, DEFAULT_LIMIT, finish, type SearchResult, type Steps } from '../workspace/search/index';
import { FOLD_SLICE, FoldedText, ownCopy } from '../workspace/search/texts';
import { parseQuery, type Query } from '../workspace/search/query';
import { attach, readCachedDocs, restoreCachedDoc, type Work } from '../workspace/work/work';

export const INDEX_BATCH = 32;
/** How often a waiting indexer looks whether the first look at the folder is done. */
const INSPECTION_POLL_MS = 50;

/** How long typing in an open page must pause before its text is indexed again. */
export const TYPING_IDLE_MS = 300;

type OnIndex = NonNullable<Work['onIndex']>;
type OnIndexFiles = NonNullable<Work['onIndexFiles']>;
type PauseIndex = NonNullable<Work['pauseIndex']>;

/** What one batch read: path → text (null: no file); a path left out was not read. */
type BatchRead = Map<string, string | null>;

interface Pending {
  batch: PageRecord[];
  before: Map<string, FoldedText | string | undefined>;
  read: Promise<BatchRead>;
}

const NOTHING: SearchResult = { hits: [], more: false, approximate: false };

/** The started indexer of each workspace: one fills a workspace at a time. */
const startedOn = new WeakMap<Work, PageIndexer>();

export class PageIndexer {
  readonly #entries = new SearchIndex();
  /** Texts of open pages typed since the last pause, by path: indexed once typing pauses. */
  private readonly typed = new Map<string, { page: PageRecord; path: string; text: string }>();
  private typedTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly byPath = new Map<string, PageRecord>();
  private readonly queue = new Map<string, PageRecord>();
  private readonly failed = new Set<string>();
  private readonly parsed = new Map<string, { source: FoldedText; links: string[] }>();
  /** Long texts being folded in slices before they are indexed, by path: the last one given. */
  private readonly folding = new Map<string, string>();
  private generation = 0;
  private paused = 0;
  private running = false;
  private started = false;
  private cancelled = false;
  private counter = 0;
  private inspectionTimer: ReturnType<typeof setTimeout> | null = null;
  private linked: { version: number; tree: number; states: number; data: LinkSource } | null = null;
  /** Pages whose entry was put or removed since the link source was last made or checked. */
  private readonly relinked = new Set<string>();
  private network: { source: LinkSource; data: Network } | null = null;
  private readonly listeners = new Set<() => void>();

  private readonly onIndex: OnIndex = (path, text, page) => this.indexed(path, text, page);
  private readonly onIndexFiles: OnIndexFiles = (pages, test) => this.enqueue(pages, test);
  private readonly pauseIndex: PauseIndex = () => this.pause();
  private detach: (() => void) | null = null;

  constructor(private readonly work: Work) {}

  /** The index, holding every text typed so far: whoever reads it does not wait for the pause. */
  get entries(): SearchIndex {
    this.settleTyped();
    return this.#entries;
  }

  /** The indexer started on the workspace, if any. */
  static of(work: Work): PageIndexer | undefined {
    return startedOn.get(work);
  }

  get available(): boolean {
    return this.started && !this.cancelled && !this.work.isClosed && this.work.state !== 'revoked';
  }

  get settled(): boolean {
    return this.started && !this.cancelled && !this.running && this.queue.size === 0;
  }

  get indexing(): boolean {
    return this.available && (this.running || this.queue.size > 0);
  }

  /** Registers the hooks, indexes the texts the workspace holds and reads the rest. */
  start(): void {
    if (this.started && !this.cancelled) return;
    const work = this.work;
    // One fills a workspace at a time: another left running would read every page again and
    // hold a second index beside this one.
    const running = startedOn.get(work);
    if (running && running !== this) running.stop();
    this.started = true;
    this.cancelled = false;
    this.detach = attach(work, { onIndex: this.onIndex, onIndexFiles: this.onIndexFiles, pauseIndex: this.pauseIndex });
    startedOn.set(work, this);
    for (const page of work.pages) {
      const held = work.indexText.holding(page.path);
      if (typeof held === 'string' && held.length > FOLD_SLICE) {
        this.#entries.put(page.id, page.path, '');
        this.foldLater(page, page.path, held);
      } else {
        this.#entries.put(page.id, page.path, work.indexText.folded(page.path) ?? '');
      }
      this.relink(page.id);
      this.byPath.set(page.path, page);
    }
    for (const page of work.pages) {
      if (page.missing || work.indexText.has(page.path) || (page.shared && work.inspectingFolder)) continue;
      this.queue.set(page.path, page);
    }
    this.notify();
    this.drainWhenInspected();
  }

  stop(): void {
    this.cancelled = true;
    this.generation++;
    this.running = false;
    const work = this.work;
    this.detach?.();
    this.detach = null;
    if (startedOn.get(work) === this) startedOn.delete(work);
    this.typed.clear();
    if (this.typedTimer !== null) clearTimeout(this.typedTimer);
    this.typedTimer = null;
    this.#entries.clear();
    this.relinked.clear();
    this.byPath.clear();
    this.queue.clear();
    this.failed.clear();
    this.parsed.clear();
    this.folding.clear();
    this.linked = null;
    this.network = null;
    this.paused = 0;
    if (this.inspectionTimer !== null) clearTimeout(this.inspectionTimer);
    this.inspectionTimer = null;
  }

  /** Holds back reading until the returned release is called (once). */
  pause(): () => void {
    this.paused++;
    const generation = this.generation;
    let released = false;
    return () => {
      if (released || generation !== this.generation) return;
      released = true;
      this.paused--;
      if (this.paused === 0 && this.queue.size > 0) this.drainWhenInspected();
    };
  }

  /** Pages that still exist at their indexed path, are not missing and pass `accept`. */
  search(query: Query, limit = DEFAULT_LIMIT, accept?: (page: PageRecord) => boolean): SearchResult {
    return finish(this.searching(query, limit, accept));
  }

  /** The search in steps (see `SearchIndex.searching`); an indexer stopped meanwhile finds nothing. */
  *searching(query: Query, limit = DEFAULT_LIMIT, accept?: (page: PageRecord) => boolean): Steps<SearchResult> {
    if (!this.available) return NOTHING;
    const generation = this.generation;
    const pages = () => this.work.data.pages;
    const result = yield* this.entries.searching(
      query,
      (id, path) => {
        const page = pages()[id];
        return !!page && page.path === path && !page.missing && (!accept || accept(page));
      },
      limit,
    );
    return generation === this.generation && this.available ? result : NOTHING;
  }

  /** Parses the typed text (throws `invalid_search`) and searches. */
  query(text: string, limit = DEFAULT_LIMIT): SearchResult {
    return this.search(parseQuery(text), limit);
  }

  /** The link network of the indexed texts, rebuilt only when their links or the page tree changed. */
  graph(): Network {
    const source = this.linkSource();
    if (this.network?.source === source) return this.network.data;
    const data = sourceNetwork(source);
    this.network = { source, data };
    return data;
  }

  /**
   * What the link network is made of: the pages and the links each indexed page writes (parsed
   * when the text was indexed). The same object while no page's id, path, state or links changed,
   * so that its readers (the link graph of 20,000 pages) see nothing new after an edit elsewhere.
   */
  linkSource(): LinkSource {
    this.settleTyped();
    const tree = this.work.treeVersion;
    const states = this.work.pageStateVersion;
    const last = this.linked;
    if (last && last.version === this.counter && last.tree === tree) return last.data;
    // Checked in place first: every indexed edit asks again, and the answer is mostly "the same".
    // With the same pages in the same states, only those whose entries changed can write other
    // links: an edit in a project of 20,000 pages looks at its own page, not at every page.
    const kept = last && (last.tree === tree && last.states === states ? this.holdsRelinked(last.data) : this.holdsLinks(last.data));
    this.relinked.clear();
    if (last && kept) {
      this.linked = { ...last, version: this.counter, tree, states };
      return last.data;
    }
    const pages: { id: string; path: string; missing: boolean; shared: boolean }[] = [];
    const links = new Map<string, string[]>();
    for (const page of this.work.pages) {
      pages.push({ id: page.id, path: page.path, missing: !!page.missing, shared: !!page.shared });
      const written = this.writtenLinks(page);
      if (written) links.set(page.path, written);
    }
    this.linked = { version: this.counter, tree, states, data: { pages, links } };
    return this.linked.data;
  }

  /** The page's parsed links, if it is indexed at its path and has any. */
  private writtenLinks(page: PageRecord): string[] | undefined {
    const entry = this.#entries.get(page.id);
    if (!entry || entry.path !== page.path) return undefined;
    const held = this.parseLinks(page.id)!;
    return held.links.length > 0 ? held.links : undefined;
  }

  /**
   * Notes a page whose entry was put or removed. Until a link source is made there is none to
   * check, and the first is made whole: a first fill would note every page of the project.
   */
  private relink(id: string): void {
    if (this.linked !== null) this.relinked.add(id);
  }

  /** Whether the pages whose entries changed still write the links `data` holds for them. */
  private holdsRelinked(data: LinkSource): boolean {
    for (const id of this.relinked) {
      const page = this.work.data.pages[id];
      // A page gone or moved changes the tree, so this one is only an entry of a page still here.
      if (!page) return false;
      if (data.links.get(page.path) !== this.writtenLinks(page)) return false;
    }
    return true;
  }

  /** Whether the pages and their links are still those `data` was made of. */
  private holdsLinks(data: LinkSource): boolean {
    let k = 0;
    let linked = 0;
    for (const page of this.work.pages) {
      const held = data.pages[k++];
      if (!held || held.id !== page.id || held.path !== page.path || held.missing !== !!page.missing || held.shared !== !!page.shared) return false;
      const written = this.writtenLinks(page);
      // A path two pages hold counts its links twice below, and the source is simply made again.
      if (data.links.get(page.path) !== written) return false;
      if (written) linked++;
    }
    return k === data.pages.length && linked === data.links.size;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  snapshot = (): number => this.counter;

  private notify(): void {
    this.counter++;
    for (const listener of [...this.listeners]) listener();
  }

  private indexed(path: string, text: string | null, given: PageRecord | undefined): void {
    const held = this.byPath.get(path);
    const page = given ?? held ?? this.work.pages.find((candidate) => candidate.path === path);
    // A page already indexed at this path changes with every key typed into it: taking its whole
    // text each time would cost a key what the page costs. It is taken once typing pauses.
    if (text !== null && page && page === held && this.#entries.get(page.id)?.path === path) {
      this.typed.set(path, { page, path, text });
      this.queue.delete(path);
      this.failed.delete(path);
      if (this.typedTimer !== null) clearTimeout(this.typedTimer);
      this.typedTimer = setTimeout(() => {
        this.typedTimer = null;
        this.settleTyped();
      }, TYPING_IDLE_MS);
      return;
    }
    this.typed.delete(path);
    if (text === null) {
      if (held) this.forget(held, path);
      if (page && page !== held && this.#entries.get(page.id)?.path === path) this.forget(page, path);
      this.byPath.delete(path);
      this.queue.delete(path);
    } else if (page) {
      this.byPath.set(path, page);
      this.put(page, path, text);
      this.queue.delete(path);
    }
    this.failed.delete(path);
    this.notify();
  }

  /** Indexes the typed texts still waiting for a pause. */
  private settleTyped(): void {
    if (this.typed.size === 0) return;
    if (this.typedTimer !== null) clearTimeout(this.typedTimer);
    this.typedTimer = null;
    const typed = [...this.typed.values()];
    this.typed.clear();
    let changed = false;
    for (const { page, path, text } of typed) {
      // Moved or removed meanwhile: that change indexed the page already.
      if (page.path !== path || this.byPath.get(path) !== page || this.#entries.get(page.id)?.path !== path) continue;
      if (this.put(page, path, text)) changed = true;
    }
    if (changed) this.notify();
  }

  /**
   * Indexes the page's text; false when it is left to `foldLater`: a long text not folded yet is
   * folded in slices first, as folding it at once would hold the window.
   */
  private put(page: PageRecord, path: string, text: string): boolean {
    const texts = this.work.indexText;
    const held = texts.holds(path, text) ? texts.holding(path) : undefined;
    if (held !== undefined && typeof held !== 'string') {
      this.folding.delete(path);
      this.#entries.put(page.id, path, held);
      this.relink(page.id);
    } else if (text.length <= FOLD_SLICE) {
      this.folding.delete(path);
      this.#entries.put(page.id, path, held !== undefined ? texts.folded(path)! : text);
      this.relink(page.id);
    } else {
      this.foldLater(page, path, text);
      return false;
    }
    this.parseLinks(page.id, text);
    return true;
  }

  /**
   * Reads the links of a page as it is indexed, a batch at a time: the first link graph of a
   * large project would otherwise parse every page in one go. `written` is the entry's text as
   * written when the caller holds it: the entry keeps it folded, and rebuilding it would copy
   * every page once more while a project is indexed.
   */
  private parseLinks(id: string, written?: string): { source: FoldedText; links: string[] } | undefined {
    const entry = this.#entries.get(id);
    if (!entry) return undefined;
    const held = this.parsed.get(id);
    if (held && held.source === entry.source) return held;
    // A text without "[" has no link; folding keeps that character.
    const found = entry.haystack.includes('[') ? linkTargets(written ?? entry.body) : [];
    // Equal links keep their list, so that the network sees nothing new. New ones are copied:
    // targets cut from the text would keep the whole text as read alive beside the entry's.
    const same = held !== undefined && held.links.length === found.length && held.links.every((target, k) => target === found[k]);
    const next = { source: entry.source, links: same ? held!.links : found.map(ownCopy) };
    this.parsed.set(id, next);
    return next;
  }

  /** Folds a long text a slice a turn, then indexes it unless a newer text or a move came first. */
  private foldLater(page: PageRecord, path: string, text: string): void {
    if (this.folding.get(path) === text) return;
    this.folding.set(path, text);
    const generation = this.generation;
    const entries = this.#entries;
    const self = this;
    // Folded, then its bits counted, a slice a turn; every put of the page drops these steps.
    const steps = (function* () {
      const folded = yield* FoldedText.folding(text);
      if (!self.available || page.path !== path || self.byPath.get(path) !== page) return false;
      const texts = self.work.indexText;
      if (texts.holding(path) === text) texts.set(path, folded);
      yield;
      self.relink(page.id);
      yield* entries.putting(page.id, path, folded);
      self.relink(page.id);
      self.parseLinks(page.id, text);
      return true;
    })();
    const step = () => {
      if (generation !== this.generation || this.folding.get(path) !== text) return;
      const next = steps.next();
      if (!next.done) {
        setTimeout(step, 0);
        return;
      }
      this.folding.delete(path);
      if (next.value) this.notify();
    };
    setTimeout(step, 0);
  }

  private forget(page: PageRecord, path: string): void {
    if (this.#entries.get(page.id)?.path !== path) return;
    this.#entries.delete(page.id);
    this.relink(page.id);
    this.parsed.delete(page.id);
  }

  private enqueue(pages: readonly PageRecord[], test: (page: PageRecord) => boolean): void {
    for (const page of pages) {
      if (!test(page) && !this.failed.has(page.path)) continue;
      this.byPath.set(page.path, page);
      if (!this.#entries.has(page.id)) {
        this.#entries.put(page.id, page.path, '');
        this.relink(page.id);
      }
      this.queue.set(page.path, page);
    }
    this.notify();
    if (!this.running && this.paused === 0) this.drainWhenInspected();
  }

  /**
   * Starts reading once the first look at the folder is done: both ask the host for files, and
   * that look is what the window waits for.
   */
  private drainWhenInspected(): void {
    if (this.inspectionTimer !== null || !this.available) return;
    if (!this.work.inspectingFolder) {
      void this.drain();
      return;
    }
    this.inspectionTimer = setTimeout(() => {
      this.inspectionTimer = null;
      if (this.paused === 0) this.drainWhenInspected();
    }, INSPECTION_POLL_MS);
  }

  /** A page of the batch may still take what was read for it. */
  private current(page: PageRecord, path: string): boolean {
    const work = this.work;
    return (
      !this.queue.has(path) &&
      !page.missing &&
      page.path === path &&
      work.data.pages[page.id] === page &&
      this.byPath.get(path) === page &&
      // A page with a document feeds the index itself; a read from before its edit is older.
      !work.docs.has(page.id)
    );
  }

  private nextBatch(): PageRecord[] {
    const batch: PageRecord[] = [];
    for (const [path, page] of this.queue) {
      if (batch.length === INDEX_BATCH) break;
      this.queue.delete(path);
      if (page.missing || page.path !== path || this.work.docs.has(page.id)) continue;
      batch.push(page);
    }
    return batch;
  }

  /** Takes the next batch off the queue and starts reading it; null when nothing is left to read. */
  private begin(): Pending | null {
    while (this.queue.size > 0) {
      const batch = this.nextBatch();
      if (batch.length === 0) continue;
      // The index text each page had when its read began: a change meanwhile is newer.
      const before = new Map(batch.map((page) => [page.path, this.work.indexText.holding(page.path)]));
      const read = this.read(batch);
      // Awaited later; a drain that ends first must not leave the failure unhandled.
      read.catch(() => {});
      return { batch, before, read };
    }
    return null;
  }

  /**
   * Reads the queue batch by batch. The next batch is read while the last is put into the
   * index, so the host and the page work side by side.
   */
  private async drain(): Promise<void> {
    if (this.running || !this.available) return;
    this.running = true;
    const generation = this.generation;
    const live = () => generation === this.generation && this.available;
    const more = () => live() && this.paused === 0 && this.queue.size > 0;
    const work = this.work;
    let first: unknown = null;
    try {
      let pending = more() ? this.begin() : null;
      while (pending) {
        const { batch, before } = pending;
        let read: BatchRead | null = null;
        try {
          read = await pending.read;
        } catch (e) {
          first ??= e;
        }
        if (!live()) return;
        // Cloud reads come from the device cache without a wait on the host: yield between them.
        if (!work.folder) await new Promise((resolve) => setTimeout(resolve, 0));
        pending = more() ? this.begin() : null;
        if (!read) {
          for (const page of batch) if (this.current(page, page.path)) this.failed.add(page.path);
        } else {
          this.store(batch, before, read);
        }
        if (!pending && more()) pending = this.begin();
      }
    } finally {
      if (generation === this.generation) {
        this.running = false;
        if (first !== null) work.report(first);
        // The filled index keeps no room its small posting lists grew into; a later drain
        // regrows only the lists it adds to.
        if (this.queue.size === 0) this.#entries.trim();
        this.notify();
      }
    }
  }

  private store(batch: readonly PageRecord[], before: ReadonlyMap<string, FoldedText | string | undefined>, read: BatchRead): void {
    const work = this.work;
    for (const page of batch) {
      const path = page.path;
      if (!this.current(page, path) || work.indexText.holding(path) !== before.get(path)) continue;
      if (!read.has(path)) {
        this.failed.add(path);
        continue;
      }
      this.failed.delete(path);
      const text = read.get(path)!;
      if (text === null) {
        work.indexText.delete(path);
        this.folding.delete(path);
        this.#entries.put(page.id, path, '');
        this.relink(page.id);
        continue;
      }
      if (!work.indexText.holds(path, text)) work.indexText.set(path, text);
      this.put(page, path, text);
    }
  }

  private async read(batch: readonly PageRecord[]): Promise<BatchRead> {
    const work = this.work;
    const out: BatchRead = new Map();
    if (work.folder) {
      const items = await work.folder.readMany(batch.map((page) => page.path));
      for (const item of items) if (item.error === undefined) out.set(item.path, item.file?.text ?? null);
      return out;
    }
    // A cloud project: the cached document states.
    const values = await readCachedDocs(work.db, work.prefix, batch.map((page) => page.id));
    batch.forEach((page, k) => {
      const value = values[k]!;
      if (value.entry === null) {
        out.set(page.path, null);
        return;
      }
      const doc = restoreCachedDoc(value);
      try {
        out.set(page.path, syncChecks(doc, work.cardsFor(page.id)));
      } finally {
        doc.destroy();
      }
    });
    return out;
  }
}
