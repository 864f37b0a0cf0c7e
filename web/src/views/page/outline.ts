// The floating outline's arithmetic: which heading the reader is in, and which ticks are drawn.

export const TICKS = 24;

/**
 * The last visible heading whose top lies at or above the line a quarter down the area; the last
 * one when the area is scrolled to its very end; the first one with fewer than two.
 * `tops` are the visible headings' tops in the area's coordinates, in document order: a list, or
 * their count and a reader, so that only the tops the search looks at are measured.
 */
export function activeItem(
  tops: readonly number[] | { length: number; top: (k: number) => number },
  area: { top: number; height: number; scrollTop: number; scrollHeight: number },
): number {
  const topOf = Array.isArray(tops) ? (k: number) => tops[k]! : (tops as { top: (k: number) => number }).top;
  if (tops.length === 0) return -1;
  if (tops.length < 2) return 0;
  const atEnd = area.scrollTop > 0 && area.scrollTop + area.height >= area.scrollHeight - 1;
  if (atEnd) return tops.length - 1;
  const line = area.top + area.height * 0.25;
  let lo = 0;
  let hi = tops.length - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (topOf(mid) <= line) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** The first item drawn as a tick: a window of 24 around the active one. */
export function tickStart(active: number, count: number): number {
  return Math.max(0, Math.min(active - TICKS / 2, count - TICKS));
}
