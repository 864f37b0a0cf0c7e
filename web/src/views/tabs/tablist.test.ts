import { describe, expect, it } from 'vitest';
import { filterTabs, focusAfterClose, showsSearch, tabKeyTarget } from './tablist';

const tabs = [
  { title: 'Plan', path: 'Work/Plan.md' },
  { title: 'Ideas', path: 'Work/Ideas.md' },
  { title: 'Roadmap' },
  { title: 'Ёлка', path: 'Home/Ёлка.md' },
  { title: 'Café', path: 'cafe\u0301.md' },
];

describe('the tab list', () => {
  it.each([
    ['', ['Plan', 'Ideas', 'Roadmap', 'Ёлка', 'Café']],
    ['  work/ ', ['Plan', 'Ideas']],
    ['road', ['Roadmap']],
    ['ЁЛ', ['Ёлка']],
    ['café', ['Café']],
    ['nothing', []],
  ])('%j finds %j', (text, titles) => {
    expect(filterTabs(tabs, text).map((tab) => tab.title)).toEqual(titles);
  });

  it('shows its search field with text or more than five tabs', () => {
    expect([showsSearch('', 5), showsSearch('', 6), showsSearch('x', 0)]).toEqual([false, true, true]);
  });

  it.each([
    [2, 4, { tab: 2 }],
    [4, 4, { tab: 3 }],
    [0, 0, 'search', { search: true, newTab: true }],
    [0, 0, 'newTab', { search: false, newTab: true }],
    [0, 0, 'tabs', { search: false, newTab: false }],
  ] as const)('closing tab %i with %i left focuses %o', (index, remaining, expected, has = { search: true, newTab: true }) => {
    expect(focusAfterClose(index, remaining, has)).toEqual(expected);
  });

  it.each([
    ['ArrowRight', 3, false, 0],
    ['ArrowLeft', 0, false, 3],
    ['ArrowDown', 1, true, 2],
    ['ArrowRight', 1, true, null],
    ['Home', 2, false, 0],
    ['End', 0, true, 3],
  ])('%s from %i (list %s) goes to %s', (key, at, list, to) => {
    expect(tabKeyTarget(key, at, 4, list)).toBe(to);
  });
});
