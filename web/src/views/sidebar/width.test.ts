import { describe, expect, it } from 'vitest';
import { clampWidth, maxWidth, widthForKey } from './width';

describe('sidebar width', () => {
  it.each([
    [100, 1000, 196],
    [300, 1000, 300],
    [400, 1000, 350],
    [500, 2000, 460],
    [300, 400, 196],
    [Number.NaN, 1000, 248],
  ])('%d px in a %d px window is %d px', (width, window, expected) => {
    expect(clampWidth(width, window)).toBe(expected);
  });

  it('never exceeds 35% of the window, rounded down, nor 460 px', () => {
    expect([maxWidth(1000), maxWidth(1001), maxWidth(1279), maxWidth(5000)]).toEqual([350, 350, 447, 460]);
  });

  it.each([
    ['Home', 300, 196],
    ['End', 300, 350],
    ['ArrowLeft', 300, 288],
    ['ArrowDown', 200, 196],
    ['ArrowRight', 300, 312],
    ['ArrowUp', 345, 350],
    ['Enter', 300, null],
  ])('%s from %d gives %s', (key, width, expected) => {
    expect(widthForKey(key, width, 1000)).toBe(expected);
  });
});
