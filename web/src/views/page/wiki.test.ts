import { describe, expect, it } from 'vitest';
import { typedRange, wikiEdit, wikiName, wikiOptions, wikiTarget } from './wiki';

describe('wiki page names', () => {
  it.each([
    ['  Ideas ', 'Ideas'],
    ['Cafe\u0301', 'Café'],
    ['a#b', null],
    ['a[b', null],
    ['co`de', null],
    ['notes.md', null],
    ['Notes.TXT', null],
    ['.hidden', null],
    ['x'.repeat(121), null],
    ['   ', null],
  ])('%j → %j', (query, name) => expect(wikiName(query)).toBe(name));
});

describe('wiki options', () => {
  it('offers alongside and inside for a free name', () => {
    expect(wikiOptions('notes/plan.md', 'Ideas', () => false)).toEqual([
      { path: 'notes/Ideas.md', inside: false },
      { path: 'notes/plan/Ideas.md', inside: true },
    ]);
  });
  it('an existing page alongside leaves only the inside option', () => {
    expect(wikiOptions('notes/plan.md', 'Ideas', (p) => p === 'notes/Ideas.md').map((o) => o.path)).toEqual(['notes/plan/Ideas.md']);
  });
  it('at the project root', () => expect(wikiOptions('plan.md', 'Ideas', () => false).map((o) => o.path)).toEqual(['Ideas.md', 'plan/Ideas.md']));
});

describe('wiki link target', () => {
  it.each([
    ['notes/plan.md', 'notes/Ideas.md', './Ideas.md'],
    ['notes/plan.md', 'notes/plan/Ideas.md', 'plan/Ideas.md'],
    ['a/b/plan.md', 'a/Ideas.md', '../Ideas.md'],
    ['plan.md', '100% & more.md', './100%25 %26 more.md'],
    ['plan.md', 'x/[a] `b`.md', 'x/%5Ba%5D %60b%60.md'],
  ])('%s → %s is %s', (from, to, target) => expect(wikiTarget(from, to)).toBe(target));
});

describe('the typed range and the edit', () => {
  const text = 'See [[Ideas here\nnext';
  it.each([
    [text, 4, 11, 'Ideas', true],
    ['See ![[Ideas', 5, 12, 'Ideas', false],
    ['See \\[[Ideas', 5, 12, 'Ideas', false],
    ['See [[[Ideas', 5, 12, 'Ideas', false],
    ['See [[Ideas]] x', 4, 11, 'Ideas', false],
    [text, 4, 10, 'Ideas', false],
  ])('%j %i-%i', (t, from, to, query, ok) => expect(typedRange(t, from, to, query)).toBe(ok));

  it('turns the range into a link with its label', () => {
    expect(wikiEdit('notes/plan.md', text, 4, 11, { path: 'notes/Ideas.md', inside: false }, 'Ideas')).toEqual({
      text: 'See [[./Ideas.md|Ideas]] here\nnext',
      insert: '[[./Ideas.md|Ideas]]',
    });
  });

  it('refuses a new path equal to the page ignoring case and form', () => {
    expect(() => wikiEdit('notes/Café.md', 'x', 0, 0, { path: 'notes/CAFE\u0301.md', inside: false }, 'x')).toThrow('already_exists');
  });
});
