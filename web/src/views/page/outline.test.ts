import { describe, expect, it } from 'vitest';
import { activeItem, tickStart } from './outline';

const area = (scrollTop: number, scrollHeight = 4000) => ({ top: 100, height: 400, scrollTop, scrollHeight });

describe('outline active item', () => {
  it.each([
    ['none', [], area(0), -1],
    ['one item is active however far away', [900], area(0), 0],
    ['before the first heading the first', [300, 900], area(0), 0],
    ['the quarter line at 200 takes a top at exactly 200', [120, 200, 201], area(10), 1],
    ['the last at or above the line', [50, 150, 199, 800], area(500), 2],
    ['scrolled to the end: the last, even below the line', [50, 150, 900], area(3600), 2],
    ['within 1 px of the end counts', [50, 150, 900], area(3599), 2],
    ['at the top of a short area: not the end', [150, 300], { top: 100, height: 400, scrollTop: 0, scrollHeight: 400 }, 0],
  ])('%s', (_name, tops, where, expected) => expect(activeItem(tops, where)).toBe(expected));
});

describe('outline ticks', () => {
  it.each([
    [0, 10, 0],
    [5, 30, 0],
    [20, 30, 6],
    [29, 100, 17],
    [99, 100, 76],
  ])('active %i of %i draws from %i', (active, count, start) => expect(tickStart(active, count)).toBe(start));
});
