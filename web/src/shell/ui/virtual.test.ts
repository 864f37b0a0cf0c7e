import { describe, expect, it } from 'vitest';
import { jumpTo, keyTarget, windowAt } from './virtual';

describe('the tree window', () => {
  it.each([
    // count, scrollTop, viewport, row height → span
    [160, 0, 360, 36, [0, 160]],
    [161, 0, 360, 36, [0, 40]],
    [161, 36 * 100, 360, 36, [88, 140]],
    [161, 36 * 150, 360, 36, [138, 161]],
    [1000, 36 * 500 + 18, 360, 36, [488, 541]],
    [1000, 0, 0, 36, [0, 31]],
  ])('%i rows scrolled to %i in %i px of %i px rows', (count, top, viewport, height, span) => {
    const { start, end } = windowAt(count, top, viewport, height);
    expect([start, end]).toEqual(span);
  });

  it('centres a jump and builds around a row outside the built span', () => {
    // 10 rows a screen: from one screen and 12 above to one screen and 18 below.
    expect(jumpTo(1000, 600, { start: 0, end: 40 }, 360, 36)).toEqual({ scrollTop: 600 * 36 - 162, span: { start: 578, end: 629 } });
    expect(jumpTo(1000, 999, { start: 0, end: 40 }, 360, 36)).toEqual({ scrollTop: 1000 * 36 - 360, span: { start: 977, end: 1000 } });
    expect(jumpTo(1000, 20, { start: 0, end: 40 }, 360, 36).span).toEqual({ start: 0, end: 40 });
    expect(jumpTo(100, 0, { start: 0, end: 100 }, 360, 36).scrollTop).toBe(0);
  });

  it.each([
    ['ArrowDown', 5, 6],
    ['ArrowUp', 0, 0],
    ['ArrowDown', 199, 199],
    ['Home', 50, 0],
    ['End', 3, 199],
    ['PageDown', 5, 14],
    ['PageUp', 5, 0],
    ['PageUp', 100, 91],
    ['Enter', 5, null],
  ])('%s from row %i goes to %s', (key, at, to) => {
    expect(keyTarget(key, at, 200, 360, 36)).toBe(to);
  });
});
