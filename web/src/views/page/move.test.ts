import { describe, expect, it } from 'vitest';
import { parseBlocks } from '../../workspace/document/blocks';
import { invertPlan, movableLine, sourcePlan, targetPlan, type PagePlan } from './move';

const rows = (text: string) => parseBlocks(text).map((b, k) => ({ ...b, id: `id-${k}` }));

describe('move guards: which paragraphs may move', () => {
  it.each([
    ['Plain words, and punctuation!', true],
    ['', false],
    ['   ', false],
    [' leading space', false],
    ...['[x]', 'a <b>', 'x ^y', 'a | b', 'me@host', '#tag', '100%', 'a\\b', '`code`', 'see https://x.org'].map((raw) => [raw, false] as [string, boolean]),
  ])('%j → %s', (raw, ok) => expect(movableLine(raw)).toBe(ok));
});

describe('move plans', () => {
  it.each([
    ['a run in the middle ends at the next block', 'A\n\nB\n\nC\n', 2, 2, 'A\n\n\nC\n'],
    ['the first block', 'A\n\nB\n', 0, 0, '\nB\n'],
    ['a run that ends the page takes the line end before it', 'A\nB\nC', 1, 2, 'A'],
    ['the whole page', 'A\r\nB', 0, 1, ''],
  ])('source: %s', (_name, text, first, last, after) => {
    const plan = sourcePlan(text, rows(text), first, last);
    expect(plan.text).toBe(after);
    expect(text.slice(0, plan.span.from) + plan.span.insert + text.slice(plan.span.to)).toBe(after);
  });

  it('a page emptied keeps one new empty paragraph', () => {
    const plan = sourcePlan('A', rows('A'), 0, 0);
    expect(plan.rows).toHaveLength(1);
    expect(plan.rows[0]).toMatchObject({ kind: 'paragraph', raw: '' });
  });

  const moved = [
    { id: 'm1', kind: 'paragraph' as const, raw: 'one' },
    { id: 'm2', kind: 'paragraph' as const, raw: 'two' },
  ];
  it.each([
    ['after a line end', '# T\r\nlast', '\r\n', '# T\r\nlast\r\none\r\ntwo', ['id-0', 'id-1', 'm1', 'm2']],
    ['before a trailing empty block', '# T\n\nlast\n', '\n', '# T\n\nlast\none\ntwo\n', ['id-0', 'id-1', 'id-2', 'm1', 'm2', 'id-3']],
  ])('target: %s', (_name, text, eol, after, ids) => {
    const plan = targetPlan(text, rows(text), eol, moved);
    expect(plan.text).toBe(after);
    expect(plan.rows.map((r) => r.id)).toEqual(ids);
    expect(parseBlocks(plan.text).map((b) => b.raw)).toEqual(plan.rows.map((r) => r.raw));
  });

  it('the inverse swaps the states and maps the span back', () => {
    const before = 'A\n\nB\n\nC\n';
    const cut = sourcePlan(before, rows(before), 2, 2);
    const plan = { before: { text: before, rows: [] }, after: { text: cut.text, rows: [] }, span: cut.span } as unknown as PagePlan;
    const back = invertPlan(plan);
    expect(back.before.text).toBe(cut.text);
    expect(cut.text.slice(0, back.span.from) + back.span.insert + cut.text.slice(back.span.to)).toBe(before);
  });
});
