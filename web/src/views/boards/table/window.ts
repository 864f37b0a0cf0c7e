// The table's window of built rows. Every change of the window costs the web view a repaint of
// the whole visible table, however few rows it adds or removes, so the window moves in batches:
// it stays put while the view scrolls inside it, then moves a batch of rows at once. It holds as
// many rows as the shared window (a screen and 42 more), most of them below the view.

import { isVirtual, keptWithin, type Span } from '../../../shell/ui/virtual';

/** Rows the window moves by: two wheel steps of 18 rows stay inside one window. */
export const BATCH = 36;
/** Rows built above the batch the first visible row falls in. */
const ABOVE = 6;
/** Rows built beyond a screen, as in the shared window (12 above and 30 below the view). */
const BEYOND = 42;

/**
 * The rows to build for a scroll position: from 6 rows above the batch of the first visible row,
 * a screen and 42 rows more. It holds the visible rows wherever they fall in their batch.
 */
export function batchWindow(count: number, scrollTop: number, viewport: number, rowHeight: number): Span {
  if (!isVirtual(count)) return { start: 0, end: count };
  const first = Math.max(0, Math.floor(scrollTop / rowHeight));
  const start = Math.min(count, Math.max(0, first - (first % BATCH) - ABOVE));
  return { start, end: Math.min(count, start + Math.ceil(viewport / rowHeight) + 1 + BEYOND) };
}

/**
 * The rows to build when `built` are built: those of `batchWindow` already built and the
 * visible ones, the rest following a few a frame (`keptWithin`).
 */
export function batchSpan(count: number, built: Span, scrollTop: number, viewport: number, rowHeight: number): { span: Span; target: Span } {
  return keptWithin(count, built, batchWindow(count, scrollTop, viewport, rowHeight), scrollTop, viewport, rowHeight);
}
