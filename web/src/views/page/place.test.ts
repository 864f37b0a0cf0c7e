import { describe, expect, it } from 'vitest';
import type { NavState } from '../../workspace/records/records';
import { foldsOf, keepBookmark, keepFolds, placeBookmark, type Place } from './place';

describe('the caret in a page\u2019s cursor record', () => {
  it.each<[string, Place | undefined, ReturnType<typeof placeBookmark>]>([
    ['none', undefined, null],
    ['scroll and mode only', { scroll: 40, source: true }, null],
    ['a target the workspace set (a block, its text start)', { block: 'b', offset: 2 }, { block: 'b', offset: 2, relative: '' }],
    ['a selection the workspace set', { block: 'b', offset: 9, anchor: { block: 'b', offset: 4 } }, { block: 'b', offset: 9, relative: '', anchor: { block: 'b', offset: 4, relative: '' } }],
    ['a bad offset reads as the block start', { block: 'b', offset: -3 }, { block: 'b', offset: 0, relative: '' }],
    ['a record of an earlier version', { bookmark: { block: 'old', offset: 1, relative: 'r' } }, { block: 'old', offset: 1, relative: 'r' }],
    ['a target set over an earlier record wins', { block: 'new', offset: 0, bookmark: { block: 'old', offset: 1, relative: 'r' } }, { block: 'new', offset: 0, relative: '' }],
  ])('%s', (_name, place, expected) => {
    expect(placeBookmark(place)).toEqual(expected);
  });

  it('keeps a bookmark flat beside the rest and reads it back; a collapsed caret drops the old anchor', () => {
    const place: Place = { scroll: 12, source: true, bookmark: { block: 'old', offset: 0, relative: '' }, anchor: { block: 'x', offset: 1 } };
    const selected = { block: 'b', offset: 5, relative: 'r5', anchor: { block: 'a', offset: 1, relative: 'r1' } };
    keepBookmark(place, selected);
    expect(place).toEqual({ scroll: 12, source: true, block: 'b', offset: 5, relative: 'r5', anchor: { block: 'a', offset: 1, relative: 'r1' } });
    expect(placeBookmark(place)).toEqual(selected);
    keepBookmark(place, { block: 'c', offset: 0, relative: '' });
    expect(placeBookmark(place)).toEqual({ block: 'c', offset: 0, relative: '' });
    expect(place.anchor).toBeUndefined();
  });
});

describe('folded headings in the nav record', () => {
  it('live under the nav key, outlive a cursor record replaced whole, and go when nothing is folded', () => {
    const nav: Pick<NavState, 'positions' | 'headingFolds'> = { positions: { p: { block: 'b', offset: 0, headingFolds: ['old'] } } };
    expect(foldsOf(nav, 'p')).toEqual(['old']);
    keepFolds(nav, 'p', ['h1', 'h2']);
    expect(nav.headingFolds).toEqual({ p: ['h1', 'h2'] });
    expect(nav.positions.p).toEqual({ block: 'b', offset: 0 });
    // Opening the page at a block replaces its cursor record; the folds stay.
    nav.positions.p = { block: 'c', offset: 3 };
    expect(foldsOf(nav, 'p')).toEqual(['h1', 'h2']);
    keepFolds(nav, 'p', []);
    expect(nav.headingFolds).toEqual({});
    expect(foldsOf(nav, 'q')).toEqual([]);
    expect(foldsOf({ positions: {}, headingFolds: { p: [1, 'x'] } }, 'p')).toEqual(['x']);
  });
});
