import { describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { formatSourceRange, sourceFormats } from './structure';

/** `[` and `]` in the text mark the range; returned with the new text and selection marked. */
function run(marked: string, format: string): string | null {
  const from = marked.indexOf('[');
  const to = marked.indexOf(']') - 1;
  const page = PageDoc.open(marked.replace('[', '').replace(']', ''));
  const sel = formatSourceRange(page, from, to, format);
  if (!sel) return null;
  const a = Math.min(sel.anchor, sel.head);
  const z = Math.max(sel.anchor, sel.head);
  return page.text.slice(0, a) + '[' + page.text.slice(a, z) + ']' + page.text.slice(z);
}

describe('formatSourceRange', () => {
  test.each([
    ['bold on a word', 'x [a] **b** c', 'bold', 'x **[a]** **b** c'],
    ['bold taken off keeps the text', 'x **[word]** y', 'bold', 'x [word] y'],
    ['italic in a heading', '# T [itle]', 'italic', '# T *[itle]*'],
    ['an empty range of a plain format: both delimiters, the caret between', 'ab[]c', 'bold', 'ab**[]**c'],
    ['inline code at an empty range', 'ab[]c', 'inlineCode', 'ab`[]`c'],
    ['CR LF around the block stays', 'one\r\nt[w]o\r\nthree', 'strike', 'one\r\nt~~[w]~~o\r\nthree'],
  ])('%s', (_name, text, format, result) => {
    expect(run(text, format)).toBe(result);
  });

  test('an empty range of a format without plain delimiters changes nothing', () => {
    expect(run('ab[]c', 'underline')).toBeNull();
  });

  test('the format is one undo step', () => {
    const page = PageDoc.open('one two');
    formatSourceRange(page, 4, 7, 'bold');
    expect(page.text).toBe('one **two**');
    page.undo();
    expect(page.text).toBe('one two');
  });

  test.each([
    ['across a line end', 'a[b\nc]d'],
    ['inside a code block', '```\nc[od]e\n```'],
    ['over the prefix', '[# T]itle'],
  ])('refused %s', (_name, text) => {
    expect(() => run(text, 'bold')).toThrow('structure_changed');
  });
});

describe('sourceFormats', () => {
  const formats = (marked: string) => {
    const from = marked.indexOf('[');
    const to = marked.indexOf(']') - 1;
    return sourceFormats(PageDoc.open(marked.replace('[', '').replace(']', '')), from, to);
  };
  test.each([
    ['a bold word', 'x **[bold]** y', ['bold']],
    ['only what the whole range has', 'x **[bo** *it]* y', []],
    ['bold and italic', '***[both]***', ['bold', 'italic']],
    ['plain text', 'x [plain] y', []],
    ['across a line end', 'a[b\nc]d', []],
    ['inside a code block', '```\nc[od]e\n```', []],
  ])('%s', (_name, text, expected) => {
    expect([...formats(text)].sort()).toEqual([...expected].sort());
  });
});
