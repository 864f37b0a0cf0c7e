// A page's cursor record in the nav record: the caret's bookmark kept flat beside `scroll` and
// `source`, the form the workspace also writes when it opens a page at a block or switches its
// mode at one, so a target it sets is the caret the next editor starts from.

import type { Bookmark } from '../editor/BlockEditor';

export interface Place {
  source?: boolean;
  scroll?: number;
  block?: string;
  offset?: number;
  relative?: string;
  anchor?: { block: string; offset: number; relative?: string };
  /** Where records of earlier versions kept the caret. */
  bookmark?: Bookmark;
  [member: string]: unknown;
}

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
