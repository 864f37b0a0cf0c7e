import { describe, expect, test } from 'vitest';
import { focusTarget, type FocusKey } from './focus';

describe('focus moves between tiles', () => {
  // Columns of 3, 0, 1 and 4 cards.
  const counts = [3, 0, 1, 4];
  test.each<[string, { column: number; row: number }, FocusKey, { column: number; row: number } | null]>([
    ['down within a column', { column: 0, row: 0 }, 'ArrowDown', { column: 0, row: 1 }],
    ['down at the last tile stays', { column: 0, row: 2 }, 'ArrowDown', null],
    ['up at the first tile stays', { column: 0, row: 0 }, 'ArrowUp', null],
    ['Home and End go to the column’s ends', { column: 3, row: 2 }, 'Home', { column: 3, row: 0 }],
    ['End', { column: 3, row: 0 }, 'End', { column: 3, row: 3 }],
    ['right skips the empty column; the short one takes its last tile', { column: 0, row: 2 }, 'ArrowRight', { column: 2, row: 0 }],
    ['left from the last column keeps the row', { column: 3, row: 1 }, 'ArrowLeft', { column: 2, row: 0 }],
    ['left from the first column stays', { column: 0, row: 1 }, 'ArrowLeft', null],
    ['next walks on into the next column with cards', { column: 0, row: 2 }, 'next', { column: 2, row: 0 }],
    ['previous walks back to the end of the column before', { column: 3, row: 0 }, 'previous', { column: 2, row: 0 }],
    ['next past the very last card stays', { column: 3, row: 3 }, 'next', null],
  ])('%s', (_name, at, key, target) => {
    expect(focusTarget(counts, at, key)).toEqual(target);
  });

  test('right keeps the row index when the target is long enough', () => {
    expect(focusTarget([3, 4], { column: 0, row: 2 }, 'ArrowRight')).toEqual({ column: 1, row: 2 });
  });
});
