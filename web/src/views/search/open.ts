// Opening a page hit at its match. The text may have changed since the search: the match is
// looked for again, and a match that is no longer unique opens the page at its start rather
// than at a guess, so the hit always opens its page.

import { fail } from '../../shell/host/errors';
import type { RoomContextValue } from '../room/context';

export interface PageHit {
  page: string;
  offset?: number;
  match?: string;
}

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
