// Opening a page hit at its match. The text may have changed since the search: the match is
// looked for again, and a match that is no longer unique opens the page at its start rather
// than at a guess, so the hit always opens its page.

import { fail } from '../../shell/host/errors';
import type { RoomContextValue } from '../room/context';

export interface PageHit {
  page: string;
  offset?: number;
  match?: string;
  /** A cloud hit: the page version it was found in. */
  cloud?: number;
}

/** How long a cloud hit waits for the sync that brings its page. */
export const CLOUD_OPEN_WAIT = 15_000;

/** Where the match stands now: at its offset, else at its one other place; null otherwise. */
export function matchNow(text: string, offset: number, match: string): number | null {
  if (match === '') return null;
  if (text.startsWith(match, offset)) return offset;
  const first = text.indexOf(match);
  if (first < 0 || text.indexOf(match, first + 1) >= 0) return null;
  return first;
}

export async function openAt(c: Pick<RoomContextValue, 'w' | 'open'>, hit: PageHit): Promise<void> {
  const w = c.w;
  const page = w.data.pages[hit.page];
  if (!page || page.missing) fail('missing_page');
  const tab = { kind: 'page', id: hit.page } as const;
  if (hit.offset === undefined || !hit.match) return c.open(tab);
  const doc = await w.load(hit.page);
  if (!w.data.pages[hit.page] || w.data.pages[hit.page]!.missing) fail('missing_page');
  const at = matchNow(doc.text, hit.offset, hit.match);
  if (at === null) return c.open(tab);
  const row = doc.rowAt(doc.rowIndexAt(at));
  if (!row) return c.open(tab);
  return c.open(tab, row.id, { offset: at, text: hit.match });
}

type CloudWork = Pick<RoomContextValue, 'w' | 'open'>['w'] & { syncNow?: () => void; subscribe?(listener: () => void): () => void };

const sharedNow = (w: CloudWork, hit: PageHit) => {
  const page = w.data.pages[hit.page];
  return !!page && !page.missing && page.shared && page.version >= hit.cloud!;
};

/**
 * A cloud hit opens once this device holds the page at the version it was found in: a page not
 * here yet or older waits for a sync, and one that never arrives shared is `missing_page`.
 */
export async function openCloudAt(c: Pick<RoomContextValue, 'w' | 'open'>, hit: PageHit, wait = CLOUD_OPEN_WAIT): Promise<void> {
  if (hit.cloud === undefined) return openAt(c, hit);
  const w = c.w as CloudWork;
  if (!sharedNow(w, hit)) {
    w.syncNow?.();
    await new Promise<void>((done) => {
      const off = w.subscribe?.(() => {
        if (!sharedNow(w, hit)) return;
        clearTimeout(timer);
        off?.();
        done();
      });
      const timer = setTimeout(() => {
        off?.();
        done();
      }, wait);
    });
    const page = w.data.pages[hit.page];
    if (!page || page.missing || !page.shared) fail('missing_page');
  }
  return openAt(c, hit);
}
