// Drop targets, auto-scroll speed and the drawn window of a column, as numbers.

import { describe, expect, test } from 'vitest';
import { axisSpeed, columnAt, edgeSpeed, frameStep, ghostPlace, rowAt } from './geometry';
import { slotAt } from './heading';
import { drawnRows, layoutRows, RowHeights, ROW_GAP, ROW_GUESS } from './rows';

describe('auto-scroll', () => {
  test.each([
    ['at the very edge of a wide area', 0, 400, 640],
    ['at 56 pixels it stops', 56, 400, 0],
    ['half way into the zone', 28, 400, 80 + 560 * 0.25],
    ['a narrow area has a quarter of its size as zone', 0, 100, 640],
    ['inside a narrow area past its zone', 25, 100, 0],
    ['past the edge counts as at it', -10, 400, 640],
  ])('%s', (_name, distance, size, speed) => {
    expect(edgeSpeed(distance, size)).toBeCloseTo(speed, 6);
  });

  test('towards the edge the pointer is near, zero in the middle', () => {
    expect(axisSpeed(1000, 0, 1000)).toBe(640);
    expect(axisSpeed(0, 0, 1000)).toBe(-640);
    expect(axisSpeed(500, 0, 1000)).toBe(0);
  });

  test('frames closer than 10 ms wait; a long frame counts 40 ms', () => {
    expect(frameStep(640, 8)).toBeNull();
    expect(frameStep(640, 16)).toBeCloseTo(10.24, 6);
    expect(frameStep(640, 200)).toBeCloseTo(25.6, 6);
  });
});

describe('drop targets', () => {
  // Three rows: 0–50, 60–100, 110–200.
  const tops = [0, 60, 110];
  const bottoms = [50, 100, 200];
  test.each([
    ['above the middle of the first row', 10, { index: 0, after: false }],
    ['below its middle', 40, { index: 0, after: true }],
    ['in the gap after a row: the next row, before it', 55, { index: 1, after: false }],
    ['on a bottom edge: the next row', 100, { index: 2, after: false }],
    ['low in the last row', 190, { index: 2, after: true }],
    ['past the last row: the end', 250, { index: -1, after: false }],
  ])('%s', (_name, y, target) => {
    expect(rowAt(tops, bottoms, y)).toEqual(target);
  });

  test('an empty column is its end', () => {
    expect(rowAt([], [], 10)).toEqual({ index: -1, after: false });
  });

  test('the column under the pointer, or the nearest one over a gap', () => {
    const spans = [
      { left: 0, right: 100 },
      { left: 120, right: 220 },
    ];
    expect([50, 105, 115, 300, -20].map((x) => columnAt(spans, x))).toEqual([0, 0, 1, 1, 0]);
  });

  test('the ghost sits above the finger, below it near the top, and inside the window', () => {
    const view = { width: 400, height: 600 };
    expect(ghostPlace(200, 300, 100, 40, view)).toEqual({ left: 150, top: 224 });
    expect(ghostPlace(200, 50, 100, 40, view)).toEqual({ left: 150, top: 86 });
    expect(ghostPlace(395, 300, 100, 40, view)).toEqual({ left: 292, top: 224 });
  });
});

describe('the drawn window of a column', () => {
  const ids = Array.from({ length: 1000 }, (_, k) => `c${k}`);

  test('rows take their measured heights and the guess until measured', () => {
    const heights = new RowHeights();
    expect(heights.measure('c1', 100)).toBe(true);
    expect(heights.measure('c1', 100)).toBe(false);
    const layout = layoutRows(ids.slice(0, 3), heights);
    expect([...layout.tops]).toEqual([0, ROW_GUESS + ROW_GAP, ROW_GUESS + ROW_GAP + 100 + ROW_GAP]);
    expect(layout.total).toBe(ROW_GUESS * 2 + 100 + ROW_GAP * 2);
  });

  test('a short column draws every row; a long one the screen and the overscan', () => {
    const heights = new RowHeights();
    expect(drawnRows(layoutRows(ids.slice(0, 40), heights), 0, 600)).toEqual({ start: 0, end: 40 });
    const layout = layoutRows(ids, heights);
    const step = ROW_GUESS + ROW_GAP;
    const span = drawnRows(layout, 40_000, 600);
    expect(span.start).toBe(Math.floor((40_000 - 480) / step));
    expect(layout.tops[span.end - 1]).toBeLessThanOrEqual(40_000 + 600 + 480);
    expect(layout.tops[span.end]).toBeGreaterThan(40_000 + 600 + 480);
    expect(span.end - span.start).toBeLessThan(25);
  });
});

describe('a column dragged by its heading', () => {
  // Middles of four columns at 100, 300, 500, 700.
  const middles = [100, 300, 500, 700];
  test.each([
    ['not moved far keeps its slot', 1, 320, 1],
    ['past the next middle takes its slot', 1, 520, 2],
    ['past every middle is last', 0, 900, 3],
    ['before the first middle is first', 2, 50, 0],
  ])('%s', (_name, from, x, slot) => {
    expect(slotAt(middles, from, x)).toBe(slot);
  });
});
