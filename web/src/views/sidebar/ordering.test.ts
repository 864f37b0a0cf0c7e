import { describe, expect, test } from 'vitest';
import { mergeShown, movedPosition, orderTabs, undoFavoriteMove } from './ordering';

const tab = (id: string) => ({ kind: 'page', id });

describe('sidebar ordering', () => {
  test.each([
    // stored, shown in the new order, result
    [['a', 'b', 'c'], ['c', 'a', 'b'], ['c', 'a', 'b']],
    [['a', 'h', 'b', 'c'], ['b', 'a', 'c'], ['b', 'h', 'a', 'c']],
    [['h1', 'a', 'b', 'h2'], ['b', 'a'], ['h1', 'b', 'a', 'h2']],
    [['a'], ['a'], ['a']],
  ])('%j with the shown keys as %j is %j', (stored, shown, want) => {
    expect(mergeShown(stored, shown)).toEqual(want);
  });

  test('tabs follow the keys; tabs without one stay after them', () => {
    expect(orderTabs([tab('a'), tab('b'), tab('c')], ['page:c', 'page:a']).map((t) => t.id)).toEqual(['c', 'a', 'b']);
  });

  test.each([
    ['unchanged since the move', ['b', 'a', 'c'], ['a', 'b', 'c']],
    ['another move since', ['b', 'c', 'a'], null],
    ['a favourite added since', ['b', 'a', 'c', 'd'], null],
    ['a favourite removed since', ['b', 'a'], null],
  ])('undo of a move, %s', (_name, now, want) => {
    const move = { key: 'page:a', before: ['page:a', 'page:b', 'page:c'], after: ['page:b', 'page:a', 'page:c'] };
    const back = undoFavoriteMove(now.map(tab), move);
    expect(back && back.map((t) => t.id)).toEqual(want);
  });

  test('the moved row’s place is counted from one', () => {
    expect(movedPosition(['x', 'y', 'z'], 'z')).toEqual({ position: 3, count: 3 });
  });
});
