// A long list's window of built rows (the page tree, the board's table and timeline). Short
// lists build every row; longer ones build the rows around what is visible and stand in for
// the rest with their height.

export const VIRTUAL_ABOVE = 160;
export const ROW_GUESS = 36;
const BEFORE = 12;
const AFTER = 30;
const JUMP_BEFORE = 12;
const JUMP_AFTER = 18;

/** Rows `start` (inclusive) to `end` (exclusive) are built. */
export interface Span {
  start: number;
  end: number;
}

export function isVirtual(count: number): boolean {
  return count > VIRTUAL_ABOVE;
}

/** The rows to build for a scroll position: 12 above the first visible row, 30 past the last. */
export function windowAt(count: number, scrollTop: number, viewport: number, rowHeight: number): Span {
  if (!isVirtual(count)) return { start: 0, end: count };
  const first = Math.max(0, Math.floor(scrollTop / rowHeight));
  const last = Math.max(first, Math.ceil((scrollTop + viewport) / rowHeight) - 1);
  return { start: Math.max(0, first - BEFORE), end: Math.min(count, last + 1 + AFTER) };
}

/**
 * The rows to build when `built` are built: `windowAt`'s window (the target) less the rows not
 * yet built in it, except the visible ones, which are built at once. Rows that left the target
 * go. A long list scrolled grows the rest with `growSpan`, a few rows a frame, instead of
 * building the whole overscan in the frame of the scroll.
 */
export function keptSpan(count: number, built: Span, scrollTop: number, viewport: number, rowHeight: number): { span: Span; target: Span } {
  return keptWithin(count, built, windowAt(count, scrollTop, viewport, rowHeight), scrollTop, viewport, rowHeight);
}

/** As `keptSpan`, toward another window of the list's own (`target`). */
export function keptWithin(count: number, built: Span, target: Span, scrollTop: number, viewport: number, rowHeight: number): { span: Span; target: Span } {
  if (!isVirtual(count)) return { span: target, target };
  const first = Math.min(count, Math.max(0, Math.floor(scrollTop / rowHeight)));
  const visible = { start: first, end: Math.min(count, Math.max(first + 1, Math.ceil((scrollTop + viewport) / rowHeight))) };
  let start = Math.max(built.start, target.start);
  let end = Math.min(built.end, target.end);
  // Kept rows that neither meet nor touch the visible ones would leave a gap: none are kept.
  if (start >= end || start > visible.end || end < visible.start) return { span: visible, target };
  start = Math.min(start, visible.start);
  end = Math.max(end, visible.end);
  return { span: { start, end }, target };
}

/** `span` grown toward `target` (which holds it) by at most `step` rows: below first, then above. */
export function growSpan(span: Span, target: Span, step: number): Span {
  const end = Math.min(target.end, span.end + step);
  const start = Math.max(target.start, span.start - (step - (end - span.end)));
  return { start, end };
}

/** Rows per screen, at least one. */
export function screenRows(viewport: number, rowHeight: number): number {
  return Math.max(1, Math.floor(viewport / rowHeight));
}

/**
 * A keyboard jump to a row: the scroll position that centres it and, when it lies outside the
 * built rows, the rows to build (one screen and 12 above it, one screen and 18 below).
 */
export function jumpTo(count: number, target: number, built: Span, viewport: number, rowHeight: number): { scrollTop: number; span: Span } {
  const total = count * rowHeight;
  const scrollTop = Math.max(0, Math.min(total - viewport, target * rowHeight - (viewport - rowHeight) / 2));
  if (!isVirtual(count) || (target >= built.start && target < built.end)) return { scrollTop: Math.max(0, scrollTop), span: built };
  const screen = screenRows(viewport, rowHeight);
  return {
    scrollTop: Math.max(0, scrollTop),
    span: { start: Math.max(0, target - screen - JUMP_BEFORE), end: Math.min(count, target + screen + JUMP_AFTER + 1) },
  };
}

/** Where a navigation key moves focus from row `at` among `count`; null for other keys. */
export function keyTarget(key: string, at: number, count: number, viewport: number, rowHeight: number): number | null {
  if (count === 0) return null;
  const page = Math.max(1, screenRows(viewport, rowHeight) - 1);
  const clamp = (index: number) => Math.max(0, Math.min(count - 1, index));
  switch (key) {
    case 'ArrowUp':
      return clamp(at - 1);
    case 'ArrowDown':
      return clamp(at + 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'PageUp':
      return clamp(at - page);
    case 'PageDown':
      return clamp(at + page);
    default:
      return null;
  }
}
