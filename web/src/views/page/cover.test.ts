import { describe, expect, it } from 'vitest';
import { coverDistance, coverKey, dragCover } from './cover';

describe('cover reposition', () => {
  it.each([
    ['ArrowUp', false, 50, 49],
    ['ArrowLeft', true, 50, 40],
    ['ArrowDown', false, 50, 51],
    ['ArrowRight', true, 95, 100],
    ['PageUp', false, 5, 0],
    ['PageDown', false, 50, 60],
    ['Home', false, 50, 0],
    ['End', false, 50, 100],
  ])('%s (shift %s) from %i gives %i', (key, shift, from, to) => expect(coverKey(from, key, shift)).toBe(to));

  it('other keys are not taken', () => expect(coverKey(50, 'a', false)).toBeNull());

  it('the distance is the hidden height, at least 15% of the frame', () => {
    expect(coverDistance({ width: 800, height: 200 }, { width: 1000, height: 1000 })).toBe(600);
    expect(coverDistance({ width: 800, height: 200 }, { width: 1000, height: 260 })).toBe(30);
  });

  it('dragging up past the top edge stops at 100; rounding and the floor hold', () => {
    expect(dragCover(30, 500, 100, 300)).toBe(100);
    expect(dragCover(30, 500, 510, 300)).toBe(27);
    expect(dragCover(30, 100, 900, 300)).toBe(0);
  });
});
