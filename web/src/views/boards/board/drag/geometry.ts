// The arithmetic of a card drag: which row of a column the pointer is over, found by bisection
// over the rows' bottom edges, and how fast the view scrolls near an edge.

const ZONE = 56;
const BASE_SPEED = 80;
const EXTRA_SPEED = 560;
const MIN_FRAME_MS = 10;
const MAX_FRAME_MS = 40;

/** The auto-scroll speed (pixels per second) at `distance` from an edge of a `size`-long area. */
export function edgeSpeed(distance: number, size: number): number {
  const zone = Math.min(ZONE, size / 4);
  if (zone <= 0 || distance >= zone) return 0;
  const d = Math.max(0, distance);
  return BASE_SPEED + EXTRA_SPEED * (1 - d / zone) ** 2;
}

/** The signed speed along one axis for a pointer at `at` over the span `start`..`end`. */
export function axisSpeed(at: number, start: number, end: number): number {
  const size = end - start;
  const back = edgeSpeed(at - start, size);
  if (back > 0) return -back;
  return edgeSpeed(end - at, size);
}

/**
 * The pixels to scroll in a frame `elapsed` ms after the last one: none for frames closer
 * than 10 ms (the step waits for the next), and a step counts at most 40 ms.
 */
export function frameStep(speed: number, elapsed: number): number | null {
  if (elapsed < MIN_FRAME_MS) return null;
  return (speed * Math.min(elapsed, MAX_FRAME_MS)) / 1000;
}

export interface RowTarget {
  /** The row under the pointer, or -1 past the last row (the end of the column). */
  readonly index: number;
  /** The drop goes after that row: the pointer is below its vertical middle. */
  readonly after: boolean;
}

/**
 * The row for a pointer at `y`, given each row's top and bottom (ascending): the first row
 * whose bottom lies below the pointer, found by bisection; before or after it by its middle.
 */
export function rowAt(tops: ArrayLike<number>, bottoms: ArrayLike<number>, y: number): RowTarget {
  let low = 0;
  let high = bottoms.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (bottoms[mid]! <= y) low = mid + 1;
    else high = mid;
  }
  if (low >= bottoms.length) return { index: -1, after: false };
  return { index: low, after: y > (tops[low]! + bottoms[low]!) / 2 };
}

/** The column whose span holds `x`; over a gap or outside, the nearest by horizontal distance. */
export function columnAt(spans: readonly { left: number; right: number }[], x: number): number {
  let best = -1;
  let distance = Infinity;
  spans.forEach((span, k) => {
    const d = x < span.left ? span.left - x : x > span.right ? x - span.right : 0;
    if (d < distance) {
      distance = d;
      best = k;
    }
  });
  return best;
}

/** A ghost's place: 36 px above the finger (below it when there is no room), 8 px inside the window. */
export function ghostPlace(x: number, y: number, width: number, height: number, view: { width: number; height: number }): { left: number; top: number } {
  const margin = 8;
  const above = y - 36 - height;
  const top = above >= margin ? above : Math.min(view.height - margin - height, y + 36);
  const left = Math.min(Math.max(margin, x - width / 2), view.width - margin - width);
  return { left: Math.max(margin, left), top: Math.max(margin, top) };
}
