import { describe, expect, test } from 'vitest';
import { parseBlocks } from '../../workspace/document/blocks';
import { boardLine, planLine, type LineDoc } from './insertline';

function doc(text: string, views: Record<number, string> = {}): LineDoc {
  const blocks = parseBlocks(text).map((row, i) => ({ ...row, id: `b${i}` }));
  return { text, blocks, eol: text.includes('\r\n') ? '\r\n' : '\n', meta: (id) => ({ view: views[Number(id.slice(1))] }) };
}

describe('a line written after a block', () => {
  test.each([
    // page, block index, expected page; `L` is the line
    ['after a paragraph in the middle', 'a\nb\n', 0, 'a\nL\nb\n'],
    ['after the last block without a line end', 'a\nb', 1, 'a\nb\nL'],
    ['CR LF pages keep their line end', 'a\r\nb\r\n', 0, 'a\r\nL\r\nb\r\n'],
    ['in place of an empty paragraph', 'a\n\nb', 1, 'a\nL\nb'],
    ['after a heading', '# T\n', 0, '# T\nL\n'],
  ])('%s', (_name, text, at, want) => {
    const page = doc(text);
    const plan = planLine(page, `b${at}`, 'L', { hasCard: false });
    expect(plan.text).toBe(want);
    expect(page.text.slice(0, plan.span.from) + plan.span.insert + page.text.slice(plan.span.to)).toBe(want);
    expect(plan.ids.length).toBe(parseBlocks(want).length);
  });

  test.each([
    ['an empty paragraph holding a card', 'a\n\nb', 1, true, {}, 'a\n\nL\nb'],
    ['an empty paragraph with a view', 'a\n\nb', 1, false, { 1: 'board' }, 'a\n\nL\nb'],
  ])('is written after %s, never over it', (_name, text, at, hasCard, views, want) => {
    expect(planLine(doc(text, views), `b${at}`, 'L', { hasCard }).text).toBe(want);
  });

  test.each([
    ['a last line gets an empty row below', 'a', 0, 'a\n**B**\n'],
    ['a line in the middle does not', 'a\nb', 0, 'a\n**B**\nb'],
  ])('a board: %s', (_name, text, at, want) => {
    const plan = planLine(doc(text), `b${at}`, '**B**', { hasCard: false, roomBelow: true });
    expect(plan.text).toBe(want);
    expect(plan.focus === plan.id).toBe(want.endsWith('b'));
  });

  test.each([
    ['a line break', 'x\ny', 'invalid_line'],
    ['a NUL', 'x\u0000', 'invalid_line'],
    ['a lone surrogate', 'x\ud800', 'invalid_line'],
    ['a line that reads as a heading', '# x', 'structure_changed'],
    ['a line that opens a code fence', '```', 'structure_changed'],
  ])('refuses %s', (_name, line, code) => {
    expect(() => planLine(doc('a\nb'), 'b0', line, { hasCard: false })).toThrow(code);
  });

  test('a lone link line reads as an attachment row: written only where that kind is asked for', () => {
    const line = '[Books](./Books.md#quillfen-view=table)';
    expect(() => planLine(doc('a'), 'b0', line, { hasCard: false })).toThrow('structure_changed');
    const plan = planLine(doc('a'), 'b0', line, { hasCard: false, roomBelow: true, kind: 'attachment' });
    expect(plan.text).toBe(`a\n${line}\n`);
    expect(parseBlocks(plan.text).map((b) => b.kind)).toEqual(['paragraph', 'attachment', 'paragraph']);
  });

  test('a block gone since the dialog opened is a stale edit', () => {
    expect(() => planLine(doc('a'), 'b9', 'L', { hasCard: false })).toThrow('stale_edit');
  });
});

test('a board name is written in bold with what Markdown would read escaped', () => {
  expect(boardLine('A*b_c|d[e]&<f>=`~\\')).toBe('**A&#42;b&#95;c&#124;d&#91;e&#93;&#38;&#60;f&#62;&#61;&#96;&#126;&#92;**');
  expect(parseBlocks(boardLine('x | y')).length).toBe(1);
});
