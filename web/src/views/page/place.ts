// A page's cursor record in the nav record: the caret's bookmark kept flat beside `scroll` and
// `source`, the form the workspace also writes when it opens a page at a block or switches its
// mode at one, so a target it sets is the caret the next editor starts from.

import type { NavState, PagePlace } from '../../workspace/records/records';
import type { Bookmark } from '../editor/BlockEditor';

export type Place = PagePlace;

function point(value: { block?: unknown; offset?: unknown; relative?: unknown } | undefined): Bookmark | undefined {
  if (!value || typeof value.block !== 'string') return undefined;
  const offset = typeof value.offset === 'number' && Number.isInteger(value.offset) && value.offset >= 0 ? value.offset : 0;
  return { block: value.block, offset, relative: typeof value.relative === 'string' ? value.relative : '' };
}

/** The caret the record holds, or null. */
export function placeBookmark(place: Place | undefined): Bookmark | null {
  const head = point(place);
  if (!head) return place?.bookmark ?? null;
  const anchor = point(place?.anchor);
  return anchor ? { ...head, anchor } : head;
}

/** Puts the bookmark into the record in place, replacing any caret it held. */
export function keepBookmark(place: Place, bookmark: Bookmark): Place {
  delete place.bookmark;
  delete place.anchor;
  place.block = bookmark.block;
  place.offset = bookmark.offset;
  place.relative = bookmark.relative;
  if (bookmark.anchor) place.anchor = { block: bookmark.anchor.block, offset: bookmark.anchor.offset, relative: bookmark.anchor.relative };
  return place;
}

type Nav = Pick<NavState, 'positions' | 'headingFolds'>;

/**
 * The page's folded headings: its entry in the nav key `headingFolds`, apart from the cursor
 * record, which opening the page at a block replaces whole. Records of earlier versions kept
 * them in the cursor record.
 */
export function foldsOf(nav: Nav, page: string): string[] {
  const all = nav.headingFolds;
  const own = typeof all === 'object' && all !== null ? (all as Record<string, unknown>)[page] : undefined;
  const legacy = nav.positions[page]?.headingFolds;
  const ids = Array.isArray(own) ? own : Array.isArray(legacy) ? legacy : [];
  return ids.filter((id): id is string => typeof id === 'string');
}

/** Sets the page's entry (none when nothing is folded) and drops an earlier version's copy. */
export function keepFolds(nav: Nav, page: string, ids: readonly string[]): void {
  const all = typeof nav.headingFolds === 'object' && nav.headingFolds !== null ? { ...nav.headingFolds } : {};
  if (ids.length) all[page] = [...ids];
  else delete all[page];
  nav.headingFolds = all;
  const place = nav.positions[page];
  if (place && 'headingFolds' in place) {
    const { headingFolds: _old, ...rest } = place;
    nav.positions[page] = rest;
  }
}
