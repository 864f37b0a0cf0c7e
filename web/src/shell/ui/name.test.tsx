import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { Name, shownName } from './name';

describe('names as drawn', () => {
  test.each([
    ['a plain name stays as it is', 'Notes 2024', 'Notes 2024'],
    ['an override shows as its code point', 'invoice\u202Efdp.md', 'invoice⟨U+202E⟩fdp.md'],
    ['marks, embeddings and isolates too', 'a\u200Fb\u202Ac\u2067d\u061Ce', 'a⟨U+200F⟩b⟨U+202A⟩c⟨U+2067⟩d⟨U+061C⟩e'],
    ['right-to-left letters are letters, not controls', 'שלום.md', 'שלום.md'],
  ])('%s', (_, name, shown) => {
    expect(shownName(name)).toBe(shown);
  });

  test('a drawn name is isolated and its controls are marked apart', () => {
    expect(renderToStaticMarkup(<Name text={'a\u202Eb'} className="tree-title" />)).toBe('<bdi class="name tree-title">a<span class="name-control">⟨U+202E⟩</span>b</bdi>');
  });

  test('a search mark keeps to the name’s own offsets when a control is shown', () => {
    // "fdp" sits at 8 to 11 of the name itself; the shown control must not move the mark.
    expect(renderToStaticMarkup(<Name text={'invoice\u202Efdp'} mark={[8, 11]} />)).toBe('<bdi class="name">invoice<span class="name-control">⟨U+202E⟩</span><mark>fdp</mark></bdi>');
  });
});
