// Linked cards show text from their pages. The pages of the tiles drawn are loaded eight at a
// time, the view redrawn after each batch; the first failure of a batch is reported. Only what
// is drawn asks: the workspace keeps a bounded number of documents, and loading every linked
// page of a large board would push each other (and the user's pages) out of memory.

import type { Work } from '../../../workspace/work/work';

const BATCH = 8;

export class PageLoads {
  readonly #work: Work;
  /** The pages each column draws now. */
  readonly #drawn = new Map<string, ReadonlySet<string>>();
  /**
   * Pages asked for since they came into view. One that is released again while still drawn
   * waits until it has left the view and come back, so a view of more linked pages than memory
   * holds loads each once instead of in circles.
   */
  readonly #asked = new Set<string>();
  readonly #queue: string[] = [];
  #running = false;

  readonly #redraw: () => void;

  /** `redraw` draws the view again after each batch; by default the whole window. */
  constructor(work: Work, redraw: () => void = () => work.render()) {
    this.#work = work;
    this.#redraw = redraw;
  }

  /** The pages of the linked tiles a column draws now; null when the column is gone. */
  drawn(key: string, pages: ReadonlySet<string> | null): void {
    if (pages && pages.size > 0) this.#drawn.set(key, pages);
    else if (!this.#drawn.delete(key)) return;
    const work = this.#work;
    const drawn = this.#all();
    for (const id of this.#asked) if (!drawn.has(id)) this.#asked.delete(id);
    for (const id of drawn) {
      const page = work.data.pages[id];
      if (this.#asked.has(id) || work.docs.has(id) || !page || page.missing) continue;
      this.#asked.add(id);
      this.#queue.push(id);
    }
    if (!this.#running && this.#queue.length > 0) void this.#run();
  }

  /** The pages the column draws now, as it last told them. */
  pages(key: string): ReadonlySet<string> | undefined {
    return this.#drawn.get(key);
  }

  /** The pages a view that draws one set of tiles draws now. */
  want(pages: Iterable<string>): void {
    this.drawn('', new Set(pages));
  }

  #all(): Set<string> {
    const all = new Set<string>();
    for (const pages of this.#drawn.values()) for (const id of pages) all.add(id);
    return all;
  }

  async #run(): Promise<void> {
    this.#running = true;
    const work = this.#work;
    try {
      while (this.#queue.length > 0 && !work.closed) {
        // A page scrolled out of view before its turn is not loaded.
        const drawn = this.#all();
        const batch = this.#queue.splice(0, BATCH).filter((id) => drawn.has(id) && !work.docs.has(id));
        if (batch.length === 0) continue;
        const results = await Promise.allSettled(batch.map((id) => work.load(id)));
        const failed = results.find((result): result is PromiseRejectedResult => result.status === 'rejected');
        if (failed) work.report(failed.reason);
        this.#redraw();
      }
    } finally {
      this.#running = false;
    }
  }
}
