import { describe, expect, it } from 'vitest';
import { moveKey, normaliseLayout, pinKey, resetLayout } from './layout';

describe('sidebar layout', () => {
  it('is the defaults when nothing is stored, desc only from the legacy key', () => {
    const fresh = normaliseLayout(undefined);
    expect(fresh.sections).toEqual(['favorites', 'recent', 'private', 'shared']);
    expect(fresh.hidden).toEqual(['projects', 'newPage', 'newBoard', 'pageTemplates']);
    expect(fresh.folded).toEqual(['recent']);
    expect([fresh.sort, normaliseLayout(null, 'desc').sort, normaliseLayout(null, 'asc').sort]).toEqual(['manual', 'desc', 'manual']);
    // A stored layout wins over the legacy key.
    expect(normaliseLayout({ sort: 'asc' }, 'desc').sort).toBe('asc');
  });

  it.each([
    [
      'an older layout gains a new shortcut hidden and a new section folded',
      { sections: ['private', 'favorites'], shortcuts: ['graph', 'day'], hidden: [], folded: [] },
      {
        sections: ['private', 'favorites', 'recent', 'shared'],
        shortcuts: ['graph', 'day', 'inbox', 'catalog', 'projects', 'trash', 'newPage', 'newBoard', 'pageTemplates'],
        hidden: ['inbox', 'catalog', 'projects', 'trash', 'newPage', 'newBoard', 'pageTemplates'],
        folded: ['recent', 'shared'],
      },
    ],
    [
      'unknown keys, duplicates and stray hidden or folded keys are dropped',
      { sections: ['private', 'private', 'bogus', 'favorites', 'recent', 'shared', 7], shortcuts: [...'day inbox catalog graph projects trash newPage newBoard pageTemplates'.split(' '), 'x'], hidden: ['x', 'day'], folded: ['day', 'shared'] },
      {
        sections: ['private', 'favorites', 'recent', 'shared'],
        shortcuts: 'day inbox catalog graph projects trash newPage newBoard pageTemplates'.split(' '),
        hidden: ['day'],
        folded: ['shared'],
      },
    ],
  ])('%s', (_name, stored, expected) => {
    expect(normaliseLayout(stored)).toMatchObject(expected);
  });

  it('keeps custom sections, their pins and their place; appends one missing from the order', () => {
    const layout = normaliseLayout({
      sections: ['section:a', 'private'],
      customSections: [
        { id: 'section:a', name: 'A'.repeat(90), pins: [{ kind: 'page', id: 'p' }, { kind: 'page', id: 'p' }, { kind: 'card', id: 'c' }] },
        { id: 'section:b', name: 'B', pins: [{ kind: 'board', id: 'b', view: 'v' }] },
        { id: 'nope', name: 'C', pins: [] },
      ],
    });
    expect(layout.sections).toEqual(['section:a', 'private', 'favorites', 'recent', 'shared', 'section:b']);
    expect(layout.customSections!.map((s) => [s.name.length, s.pins.map(pinKey)])).toEqual([
      [80, ['page:p']],
      [1, ['view:b:v']],
    ]);
  });

  it('resets to the defaults with the custom sections appended', () => {
    const layout = normaliseLayout({ sort: 'asc', hidden: [], customSections: [{ id: 'section:a', name: 'A', pins: [] }] });
    const reset = resetLayout(layout);
    expect([reset.sort, reset.sections, reset.customSections]).toEqual(['manual', ['favorites', 'recent', 'private', 'shared', 'section:a'], layout.customSections]);
  });

  it('moves a key one place and stops at the ends', () => {
    expect(moveKey(['a', 'b', 'c'], 'b', -1)).toEqual(['b', 'a', 'c']);
    const list = ['a', 'b'];
    expect(moveKey(list, 'a', -1)).toBe(list);
    expect(moveKey(list, 'b', 1)).toBe(list);
  });
});
