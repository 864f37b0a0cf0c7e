import { describe, expect, test } from 'vitest';
import { initials, pageCursors, shownPeople } from './presence';

const mark = (page: string, block: string, at: number, offset = 0) => ({ page, block, offset, at });

function work(positions: Record<string, unknown>) {
  return { data: { people: [{ id: 'ann', name: 'Ann Lee' }, { id: 'bob', name: '  ' }] }, positions } as never;
}

describe('presence', () => {
  test('the toolbar shows four people at most, the latest first; someone unlisted has no name', () => {
    const w = work({ ann: mark('p', 'b1', 5), bob: mark('p', 'b2', 9), cy: mark('q', 'c', 1), dee: mark('q', 'd', 7), eve: mark('q', 'e', 3), bad: { page: 1 } });
    expect(shownPeople(w).map((p) => [p.user, p.name])).toEqual([
      ['bob', null],
      ['dee', null],
      ['ann', 'Ann Lee'],
      ['eve', null],
    ]);
  });

  test('a page shows the latest cursor of each of its blocks', () => {
    const w = work({ ann: mark('p', 'b1', 5, 3), bob: mark('p', 'b1', 9, 7), cy: mark('q', 'b1', 10) });
    expect([...pageCursors(w, 'p')].map(([block, p]) => [block, p.user, p.offset])).toEqual([['b1', 'bob', 7]]);
  });

  test.each([
    ['Ann Lee', 'AL'],
    ['ann', 'AN'],
    ['Анна Ли Смит', 'АС'],
    ['  Zoë  ', 'ZO'],
    ['😀 Smile', '😀S'],
  ])('initials of %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});
