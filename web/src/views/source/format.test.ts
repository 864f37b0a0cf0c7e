import { describe, expect, it } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { formatSourceRange } from './format';

const run = (text: string, from: number, to: number, format: string) => {
  const doc = PageDoc.open(text);
  const range = formatSourceRange(doc, from, to, format);
  return { text: doc.text, range: doc.text.slice(range.from, range.to), doc };
};

describe('format keys in the source', () => {
  it.each([
    ['wraps', 'say hello there', 4, 9, 'bold', 'say **hello** there', 'hello'],
    ['unwraps around', 'say **hello** there', 6, 11, 'bold', 'say hello there', 'hello'],
    ['unwraps inside', 'say **hello** there', 4, 13, 'bold', 'say hello there', 'hello'],
    ['an empty selection', 'ab', 1, 1, 'italic', 'a**b', ''],
    ['tags', '- item', 2, 6, 'underline', '- <u>item</u>', 'item'],
    ['keeps CR LF', '# T\r\nsay it\r\n', 9, 11, 'strike', '# T\r\nsay ~~it~~\r\n', 'it'],
  ])('%s', (_name, text, from, to, format, after, covered) => {
    const out = run(text, from, to, format);
    expect(out.text).toBe(after);
    expect(out.range).toBe(covered);
  });

  it('is one undo step', () => {
    const { doc } = run('say hello', 4, 9, 'bold');
    doc.undo();
    expect(doc.text).toBe('say hello');
  });

  it.each([
    ['a table line', '| a | b |\n|---|---|\n| 1 | 2 |', 2, 3],
    ['across two blocks', 'one\ntwo', 1, 6],
    ['a code block', '```\ncode\n```', 4, 8],
  ])('refuses %s with structure_changed', (_name, text, from, to) => {
    const doc = PageDoc.open(text);
    expect(() => formatSourceRange(doc, from, to, 'bold')).toThrow('structure_changed');
    expect(doc.text).toBe(text);
  });
});
