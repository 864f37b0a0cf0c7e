// Test hooks of search for a testing program: the page indexer of the open workspace, queried
// as the command search will query it, and the timings the search benchmark reads. The
// indexer and the search engine load lazily, as they will for the project window.

import type { Work } from '../workspace/work/work';
import type { PageIndexer } from './indexer';

export interface SearchHit {
  path: string;
  offset?: number;
  match?: string;
  excerpt?: string;
}

export interface SearchAnswer {
  hits: SearchHit[];
  approximate: boolean;
  /** Milliseconds of script time: parsing, searching, the transliterated retry. */
  ms: number;
}

export interface IndexStatus {
  settled: boolean;
  entries: number;
  postings: number;
  overflow: number;
}

export interface IndexTimings {
  pages: number;
  /** Reading every page through the folder in batches of 32, as the indexer does. */
  read: number;
  /** A fresh indexer filling itself: the whole time and its own script time. */
  total: number;
  script: number;
  status: IndexStatus;
}

export interface SearchHooks {
  /** Searches as the command search does: 40 hits, the transliterated form when nothing is found. */
  search(text: string): Promise<SearchAnswer>;
  indexStatus(): Promise<IndexStatus>;
  /** Times reading every page and a fresh indexer's filling of itself. */
  timeIndexing(): Promise<IndexTimings>;
  /** Milliseconds per text of handing the page's new texts to the indexer one by one, as document edits do. */
  timeReindex(path: string, texts: string[]): Promise<number>;
  /** Where the page opens: its block's text, the cursor offset in it and the selection's anchor. */
  searchPosition(path: string): Promise<{ block: string; offset: number; anchor: number | null } | null>;
}

export function searchHooks(current: () => Work): SearchHooks {
  let indexer: PageIndexer | null = null;
  let owner: Work | null = null;

  /** The project window's indexer when it has one; otherwise one of the hooks' own. */
  async function indexerOf(work: Work): Promise<PageIndexer> {
    const { PageIndexer } = await import('./indexer');
    const running = PageIndexer.of(work);
    if (running) return running;
    if (indexer && owner === work) return indexer;
    indexer?.stop();
    indexer = new PageIndexer(work);
    owner = work;
    indexer.start();
    return indexer;
  }

  const statusOf = (of: PageIndexer): IndexStatus => ({ settled: of.settled, ...of.entries.stats });

  return {
    async search(text) {
      const of = await indexerOf(current());
      const { parseQuery, transliterateQuery } = await import('../workspace/search/query');
      const at = performance.now();
      const query = { ...parseQuery(text), offset: 0 };
      let result = of.search(query, 40);
      if (result.hits.length === 0) {
        const other = transliterateQuery(query);
        if (other) result = { ...of.search(other, 40), approximate: true };
      }
      const ms = performance.now() - at;
      return { hits: result.hits.map(({ path, offset, match, excerpt }) => ({ path, offset, match, excerpt })), approximate: result.approximate, ms };
    },

    async indexStatus() {
      return statusOf(await indexerOf(current()));
    },

    async timeIndexing() {
      const work = current();
      const { PageIndexer, INDEX_BATCH } = await import('./indexer');
      const folder = work.folder!;
      const paths = work.pages.filter((page) => !page.missing).map((page) => page.path);
      let at = performance.now();
      for (let k = 0; k < paths.length; k += INDEX_BATCH) await folder.readMany(paths.slice(k, k + INDEX_BATCH));
      const read = performance.now() - at;

      // One indexer fills a workspace at a time: the running one (the window's too) gives way.
      PageIndexer.of(work)?.stop();
      indexer?.stop();
      owner = null;
      // A fresh indexer reads every page again: the texts held so far are forgotten.
      for (const page of work.pages) if (!work.docs.has(page.id)) work.indexText.delete(page.path);
      const fresh = new PageIndexer(work);
      // The indexer's own script time: its start and, per batch, taking it off the queue and
      // storing what was read. Reads overlap the storing, so the wall time says little of it.
      // The clock is 1 ms coarse; summed over hundreds of batches the error averages out.
      let script = 0;
      const timed = fresh as unknown as Record<'begin' | 'store', (...args: unknown[]) => unknown>;
      for (const name of ['begin', 'store'] as const) {
        const inner = timed[name].bind(fresh);
        timed[name] = (...args) => {
          const started = performance.now();
          try {
            return inner(...args);
          } finally {
            script += performance.now() - started;
          }
        };
      }
      at = performance.now();
      await new Promise<void>((done) => {
        const off = fresh.subscribe(() => {
          if (!fresh.settled) return;
          off();
          done();
        });
        const started = performance.now();
        fresh.start();
        script += performance.now() - started;
        if (fresh.settled) done();
      });
      const total = performance.now() - at;
      indexer = fresh;
      owner = work;
      return { pages: paths.length, read, total, script, status: statusOf(fresh) };
    },

    async timeReindex(path, texts) {
      const work = current();
      await indexerOf(work);
      const page = work.pages.find((candidate) => candidate.path === path);
      if (!page || !work.onIndex) throw new Error('missing_page');
      const at = performance.now();
      for (const text of texts) work.onIndex(path, text, page);
      return (performance.now() - at) / texts.length;
    },

    async searchPosition(path) {
      const work = current();
      const page = work.pages.find((candidate) => candidate.path === path);
      const position = page ? work.nav.positions[page.id] : undefined;
      if (!page || !position?.block) return null;
      const doc = await work.load(page.id);
      return { block: doc.block(position.block)?.raw ?? '', offset: position.offset ?? 0, anchor: position.anchor?.offset ?? null };
    },
  };
}
