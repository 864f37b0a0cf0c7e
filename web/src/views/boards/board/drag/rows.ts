// The row model of a column: each card's height as last measured (a guess until then), the
// rows' offsets from them, and the span of rows to draw for a scroll position. Drops, J/K and
// Home/End work on this model, so they reach cards that are not drawn.

export const ROW_GUESS = 72;
export const ROW_GAP = 8;
/** Drawn beyond the visible part, above and below, in pixels. */
export const OVERSCAN = 480;
/** Columns with at most this many cards draw every card. */
export const WINDOW_ABOVE = 40;

export class RowHeights {
  readonly #heights = new Map<string, number>();
  readonly #guess: number;
  #version = 0;

  /** `guess` stands for a row not measured yet. */
  constructor(guess = ROW_GUESS) {
    this.#guess = guess;
  }

  get version(): number {
    return this.#version;
  }

  height(id: string): number {
    return this.#heights.get(id) ?? this.#guess;
  }

  /** Records a measured height; true when it differs from what the model held. */
  measure(id: string, height: number): boolean {
    if (this.#heights.get(id) === height) return false;
    this.#heights.set(id, height);
    this.#version++;
    return true;
  }
}

export interface RowLayout {
  readonly tops: Float64Array;
  readonly bottoms: Float64Array;
  /** The height of every row with the gaps between them. */
  readonly total: number;
}

export function layoutRows(ids: readonly string[], heights: RowHeights, gap = ROW_GAP): RowLayout {
  const tops = new Float64Array(ids.length);
  const bottoms = new Float64Array(ids.length);
  let y = 0;
  ids.forEach((id, k) => {
    if (k > 0) y += gap;
    tops[k] = y;
    y += heights.height(id);
    bottoms[k] = y;
  });
  return { tops, bottoms, total: y };
}

/** The rows to draw, `start` inclusive to `end` exclusive, for the scroll position. */
export function drawnRows(layout: RowLayout, scrollTop: number, viewport: number): { start: number; end: number } {
  const count = layout.tops.length;
  if (count <= WINDOW_ABOVE) return { start: 0, end: count };
  const from = scrollTop - OVERSCAN;
  const to = scrollTop + viewport + OVERSCAN;
  let start = 0;
  let high = count;
  while (start < high) {
    const mid = (start + high) >> 1;
    if (layout.bottoms[mid]! < from) start = mid + 1;
    else high = mid;
  }
  let end = start;
  while (end < count && layout.tops[end]! <= to) end++;
  return { start, end: Math.max(end, Math.min(count, start + 1)) };
}
