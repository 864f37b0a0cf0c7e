// Which page side files on disk are, byte for byte, the ones their pages' texts give. A reader
// passing over every page (the project export) notes such a file the moment the side file it
// makes of a text comes out as the one on disk, under the content hashes of both and the page's
// path: the side file is a function of those three, so a later pass finding the same takes the
// file as it is, without parsing the page. What was found is kept in the device cache, so that
// the first export of a later session finds it too; a page whose text, side file or path
// changed meanwhile simply misses.

import { chunkChanges, readChunks, type CacheStore } from '../../store/cache';
import { TEXT_SIDES, textSidesChunkKey } from '../../store/cachekeys';

/** Pages per cache entry, so that no entry grows with the project. */
export const TEXT_SIDES_CHUNK = 1024;

/** A page id, the hashes of its text and of its side file, and its path, as found together. */
type Found = readonly [page: string, text: string, side: string, path: string];

const isFound = (value: unknown): value is Found => Array.isArray(value) && value.length === 4 && value.every((part) => typeof part === 'string');

export class TextSides {
  private readonly found = new Map<string, Found>();
  /** What the cache holds, as last read or written; null until read. */
  private kept: Map<string, Found> | null = null;
  private chunks = 0;
  private reading: Promise<void> | null = null;

  constructor(
    private readonly db: CacheStore,
    private readonly prefix: string,
  ) {}

  /** Whether the page's side file of hash `side` was found to be the one its text of hash `text` gives at `path`. */
  has(page: string, text: string, side: string, path: string): boolean {
    const found = this.found.get(page);
    return found !== undefined && found[1] === text && found[2] === side && found[3] === path;
  }

  add(page: string, text: string, side: string, path: string): void {
    if (!this.has(page, text, side, path)) this.found.set(page, [page, text, side, path]);
  }

  /** Takes in what the cache holds, once; a record that cannot be read is no record. */
  read(): Promise<void> {
    this.reading ??= (async () => {
      const kept = new Map<string, Found>();
      try {
        const { lists, chunks } = await readChunks(this.db, this.head, this.chunkKey);
        this.chunks = chunks;
        for (const item of (lists ?? []).flat()) {
          if (!isFound(item)) {
            kept.clear();
            break;
          }
          kept.set(item[0], item);
        }
      } catch {
        // The store failing costs the pass a parse of every page, nothing more.
        kept.clear();
      }
      this.kept = kept;
      for (const [page, found] of kept) if (!this.found.has(page)) this.found.set(page, found);
    })();
    return this.reading;
  }

  /** Stores what was found of the pages that `live` keeps, when that changed, through `run` (the write queue). */
  async keep(live: (page: string) => boolean, run: (write: () => Promise<void>) => Promise<void>): Promise<void> {
    await this.read();
    const kept = this.kept!;
    const items = [...this.found.values()].filter((found) => live(found[0]));
    if (items.length === kept.size && items.every((found) => kept.get(found[0]) === found)) return;
    const before = this.chunks;
    await run(() => this.db.save(chunkChanges(this.head, this.chunkKey, items, TEXT_SIDES_CHUNK, before)));
    this.kept = new Map(items.map((found) => [found[0], found]));
    this.chunks = Math.ceil(items.length / TEXT_SIDES_CHUNK);
  }

  private get head(): string {
    return this.prefix + TEXT_SIDES;
  }

  private readonly chunkKey = (chunk: number): string => this.prefix + textSidesChunkKey(chunk);
}
