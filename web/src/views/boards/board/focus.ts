// Where a key moves the focus among the tiles of the columns, on the row model: the cards of
// each column in order, drawn or not.

export interface TilePlace {
  readonly column: number;
  readonly row: number;
}

export type FocusKey = 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight' | 'Home' | 'End' | 'next' | 'previous';

/** The place a key moves to from `at`; null when it stays (an edge, or nothing there). */
export function focusTarget(counts: readonly number[], at: TilePlace, key: FocusKey): TilePlace | null {
  const here = counts[at.column] ?? 0;
  const place = (column: number, row: number): TilePlace | null => (column === at.column && row === at.row ? null : { column, row });
  switch (key) {
    case 'ArrowUp':
      return at.row > 0 ? place(at.column, at.row - 1) : null;
    case 'ArrowDown':
      return at.row + 1 < here ? place(at.column, at.row + 1) : null;
    case 'Home':
      return here > 0 ? place(at.column, 0) : null;
    case 'End':
      return here > 0 ? place(at.column, here - 1) : null;
    case 'ArrowLeft':
    case 'ArrowRight': {
      // The nearest column with cards that way, at the same row where it is long enough.
      const step = key === 'ArrowLeft' ? -1 : 1;
      for (let column = at.column + step; column >= 0 && column < counts.length; column += step) {
        const count = counts[column]!;
        if (count > 0) return place(column, Math.min(at.row, count - 1));
      }
      return null;
    }
    case 'next':
    case 'previous': {
      const step = key === 'next' ? 1 : -1;
      const row = at.row + step;
      if (row >= 0 && row < here) return place(at.column, row);
      for (let column = at.column + step; column >= 0 && column < counts.length; column += step) {
        const count = counts[column]!;
        if (count > 0) return place(column, step > 0 ? 0 : count - 1);
      }
      return null;
    }
  }
}
