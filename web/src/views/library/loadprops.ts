// "Load properties": for rows whose properties are not known, the cached document states are
// read from the device cache eight at a time, decoded outside the workspace's documents, their
// properties recorded and the documents destroyed. A state that cannot be read leaves its row
// missing and the rest still load; the caller reports `storage` once.

import { readCachedDoc, type CachedText } from '../../workspace/work/work';
import { notePageProperties, type PropertyDoc, type PropertyPage, type PropertyWork } from '../../workspace/links/properties';

export const LOAD_ROWS = 40;
const LOAD_GROUP = 8;

export interface LoadWork extends PropertyWork {
  readonly prefix: string;
  readonly db: { get(key: string): Promise<string | null> };
  readonly data: { readonly pages: Readonly<Record<string, PropertyPage>> };
}

export interface LoadResult {
  readonly loaded: string[];
  /** Rows whose cached state could not be read. */
  readonly unreadable: string[];
  /** The load stopped because the project, access or view changed. */
  readonly stopped: boolean;
}

export async function loadProperties(
  work: LoadWork,
  ids: readonly string[],
  restore: (text: CachedText) => PropertyDoc & { destroy(): void },
  current: () => boolean,
  groupDone: () => void = () => {},
): Promise<LoadResult> {
  const loaded: string[] = [];
  const unreadable: string[] = [];
  const wanted = ids.slice(0, LOAD_ROWS);
  for (let at = 0; at < wanted.length; at += LOAD_GROUP) {
    const group = wanted.slice(at, at + LOAD_GROUP);
    const texts = await Promise.all(group.map((id) => readCachedDoc(work.db, work.prefix, id).catch(() => null)));
    if (!current()) return { loaded, unreadable, stopped: true };
    group.forEach((id, index) => {
      const page = work.data.pages[id];
      if (!page || work.docs.has(id)) return;
      const text = texts[index];
      let doc: (PropertyDoc & { destroy(): void }) | undefined;
      try {
        if (!text || text.entry === null) throw new Error('no state');
        doc = restore(text);
      } catch {
        unreadable.push(id);
        return;
      }
      try {
        notePageProperties(work, page, doc);
        loaded.push(id);
      } finally {
        doc.destroy();
      }
    });
    groupDone();
    // Yield between groups so the window keeps drawing.
    await new Promise((done) => setTimeout(done, 0));
  }
  return { loaded, unreadable, stopped: false };
}
