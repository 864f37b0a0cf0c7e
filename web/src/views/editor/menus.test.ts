import { describe, expect, test } from 'vitest';
import { paletteMatch } from './menus';

describe('paletteMatch', () => {
  // The patterns see only the end of a long row: the same answers as over the whole text.
  test.each([
    ['/he', { kind: 'slash', start: 0, query: 'he' }],
    ['x'.repeat(300) + ' /he', { kind: 'slash', start: 301, query: 'he' }],
    ['x'.repeat(300) + '/he', null],
    ['x'.repeat(1000) + '/' + 'a'.repeat(40), null],
    ['a'.repeat(200) + 'b[[' + 'c'.repeat(120), { kind: 'page', start: 201, query: 'c'.repeat(120) }],
    ['a'.repeat(200) + '[[' + 'c'.repeat(121), null],
    ['['.repeat(100_000), null],
    ['x'.repeat(500) + ' @ann', { kind: 'mention', start: 501, query: 'ann' }],
    ['@' + 'b'.repeat(48), { kind: 'mention', start: 0, query: 'b'.repeat(48) }],
  ])('%#', (before, want) => {
    expect(paletteMatch(before)).toEqual(want);
  });
});
