import { describe, expect, test } from 'vitest';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { highlightTree } from '@lezer/highlight';
import { sourceHighlight } from './highlight';
import { LINE_LIMIT, PIECE_LIMIT, sourceMarkdown } from './markdown';

/** The highlighted pieces of a text as `piece:classes`, unstyled text left out. */
function pieces(text: string): string[] {
  const state = EditorState.create({ doc: text, extensions: [sourceMarkdown] });
  const tree = ensureSyntaxTree(state, text.length, 5000)!;
  const out: string[] = [];
  highlightTree(tree, sourceHighlight, (from, to, classes) => {
    out.push(`${text.slice(from, to)}:${[...new Set(classes.split(' '))].sort().join(' ')}`);
  });
  return out;
}

describe('the source grammar', () => {
  test.each([
    ['# Title', ['# :cm-heading cm-muted', 'Title:cm-heading']],
    ['a **b** c', ['**:cm-muted cm-strong', 'b:cm-strong', '**:cm-muted cm-strong']],
    ['- item *x*', ['- :cm-keyword cm-muted', 'item :cm-keyword', '*:cm-em cm-keyword cm-muted', 'x:cm-em cm-keyword', '*:cm-em cm-keyword cm-muted']],
    ['> quote', ['> :cm-muted', 'quote:cm-muted']],
    ['see `a*b*` now', ['`:cm-code cm-muted', 'a*b*:cm-code', '`:cm-code cm-muted']],
    ['[t](x.md "T")', ['[:cm-link cm-muted', 't:cm-link', '](:cm-link cm-muted', 'x.md "T":cm-link', '):cm-link cm-muted']],
    ['[[Page]]', ['[[:cm-link cm-muted', 'Page:cm-link', ']]:cm-link cm-muted']],
    ['<u>a</u>', ['<u>:cm-link', 'a', '</u>:cm-link'].filter((p) => p.includes(':'))],
    ['<div class="x">', ['<div:cm-link', 'class:cm-code', '"x":cm-code']],
    ['<!-- a\nb -->\nc', ['<!-- a:cm-muted', 'b -->:cm-muted']],
    ['```js\n**a**\n```\nb', ['```:cm-muted', '**a**:cm-code', '```:cm-muted']],
    ['---\nt: 1\n---\n# x', ['---:cm-muted', 't: 1:cm-muted', '---:cm-muted', '# :cm-heading cm-muted', 'x:cm-heading']],
    // A line is read without the lines after it: a table's first row shows as text.
    ['a | b\n--- | ---\nc | d', ['--- | ---:cm-muted', '|:cm-muted']],
    ['![a](b.png)', ['![:cm-link cm-muted', 'a:cm-link', '](:cm-link cm-muted', 'b.png:cm-link', '):cm-link cm-muted']],
  ])('%j', (text, want) => {
    expect(pieces(text)).toEqual(want);
  });

  // The page's own rules, not CommonMark's nesting: markers after the first are text.
  test('hostile lines keep the structure the page parser gives them', () => {
    const n = 500;
    expect(pieces('- '.repeat(n) + 'a')).toEqual(['- :cm-keyword cm-muted', `${'- '.repeat(n - 1)}a:cm-keyword`]);
    expect(pieces('>'.repeat(n))).toEqual(['>:cm-muted', `${'>'.repeat(n - 1)}:cm-muted`]);
    expect(pieces('['.repeat(n))).toEqual([]);
    const stars = pieces('*a'.repeat(n));
    expect(stars).toHaveLength((3 * n) / 2);
    expect(stars.slice(0, 3)).toEqual(['*:cm-em cm-muted', 'a:cm-em', '*:cm-em cm-muted']);
  });

  test('a line is styled up to its limits, and the next line as usual', () => {
    const dense = pieces('*a'.repeat(PIECE_LIMIT) + '\n**b**');
    expect(dense.length).toBeLessThanOrEqual(PIECE_LIMIT + 3);
    expect(dense.slice(-3)).toEqual(['**:cm-muted cm-strong', 'b:cm-strong', '**:cm-muted cm-strong']);
    // 50 characters a piece of bold: the first 10,000 characters of the line are styled.
    const long = pieces(`${('**a**' + ' '.repeat(45)).repeat((2 * LINE_LIMIT) / 50)}\n# end`);
    expect(long.filter((p) => p === 'a:cm-strong')).toHaveLength(LINE_LIMIT / 50);
    expect(long.slice(-2)).toEqual(['# :cm-heading cm-muted', 'end:cm-heading']);
  });
});
