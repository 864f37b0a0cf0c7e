import { describe, expect, test } from 'vitest';
import { keptBodies, moreBodies } from './bodies';
import type { Card } from './page';

/** A note card of 100 × 100 at column `k` of one row. */
const card = (k: number): Card => ({ key: `c${k}`, node: { id: `c${k}`, type: 'text', text: '', x: k * 200, y: 0, width: 100, height: 100 }, blocks: [`c${k}`], text: '', layout: null, fallback: false });
const row = (n: number) => Array.from({ length: n }, (_, k) => card(k));
const keys = (set: ReadonlySet<string>) => [...set].sort();

describe('bodies added as cards come into view', () => {
  test.each([
    ['fewer waiting than the budget: all of them', 3, { x: 0, y: 0 }, 6, ['c0', 'c1', 'c2']],
    ['more waiting: the budget, nearest the centre first', 10, { x: 1450, y: 50 }, 3, ['c6', 'c7', 'c8']],
    ['the centre at the left end', 10, { x: 0, y: 50 }, 2, ['c0', 'c1']],
  ])('%s', (_, count, centre, budget, wanted) => {
    expect(keys(moreBodies(new Set(), row(count), centre, budget))).toEqual(wanted);
  });

  test('cards that have their bodies keep them and do not count against the budget', () => {
    const next = moreBodies(new Set(['c0', 'c1']), row(6), { x: 0, y: 50 }, 2);
    expect(keys(next)).toEqual(['c0', 'c1', 'c2', 'c3']);
  });

  test('nothing waiting gives the same set, so the drawn cards need not be drawn again', () => {
    const all = new Set(['c0', 'c1']);
    expect(moreBodies(all, row(2), { x: 0, y: 0 }, 6)).toBe(all);
  });
});

describe('bodies kept for the cards still shown', () => {
  test('a card that left the view loses its body, to be staged again when it comes back', () => {
    const prior = new Set(['c0', 'c1', 'c2']);
    expect(keys(keptBodies(prior, [card(1), card(2), card(5)]))).toEqual(['c1', 'c2']);
    expect(keptBodies(prior, []).size).toBe(0);
  });

  test('the same cards give the same set', () => {
    const prior = new Set(['c0', 'c1']);
    expect(keptBodies(prior, [card(0), card(1), card(2)])).toBe(prior);
  });
});
