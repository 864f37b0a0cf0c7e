import { describe, expect, it } from 'vitest';
import { parseBlocks } from '../../workspace/document/blocks';
import { invertPlan, movableLine, pageGuard, sourcePlan, targetPlan, type PagePlan } from './move';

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

describe('move guards: the project and the page', () => {
  const folder = {};
  const base = () => ({
    folder,
    connection: null,
    data: { scopes: [] as unknown[], queue: [] as unknown[], pages: { p: { id: 'p', path: 'a.md' } as Record<string, unknown> } },
    state: 'local',
    accessVersion: 3,
    isClosed: false,
    awaitingDisk: false,
    inspectingFolder: false,
    readOnly: false,
    reviews: [] as { id: string }[],
    canWritePage: () => true,
    skipped: new Set<string>(),
    pages: [{ id: 'p' }] as unknown[],
  });
  type Fake = ReturnType<typeof base>;
  it.each<[string, (w: Fake) => void, string | null]>([
    ['a local project and page', () => {}, null],
    ['another folder', (w) => void (w.folder = {}), 'scope_boundary'],
    ['a cloud connection', (w) => void ((w as { connection: unknown }).connection = { id: 'c' }), 'scope_boundary'],
    ['shared scopes', (w) => void w.data.scopes.push({}), 'scope_boundary'],
    ['a waiting outbox', (w) => void w.data.queue.push({}), 'scope_boundary'],
    ['a replica that is not local', (w) => void (w.state = 'synced'), 'scope_boundary'],
    ['a renewed access', (w) => void (w.accessVersion = 4), 'scope_boundary'],
    ['a closed project', (w) => void (w.isClosed = true), 'read_only'],
    ['a read-only window', (w) => void (w.readOnly = true), 'read_only'],
    ['a shared page', (w) => void (w.data.pages.p = { id: 'p', path: 'a.md', shared: true }), 'read_only'],
    ['a page under review', (w) => void w.reviews.push({ id: 'p' }), 'read_only'],
    ['a text file', (w) => void (w.data.pages.p = { id: 'p', path: 'a.txt' }), 'read_only'],
    ['a page moved since', (w) => void (w.data.pages.p = { id: 'p', path: 'b.md' }), 'stale_edit'],
    ['skipped files', (w) => void w.skipped.add('x.md'), 'move_index'],
    ['more than 256 pages', (w) => void (w.pages = Array.from({ length: 257 }, (_, k) => ({ id: String(k) }))), 'move_index'],
  ])('%s', (_name, change, expected) => {
    const work = base();
    change(work);
    expect(pageGuard(work as never, 'p', 'a.md', { folder, version: 3 })).toBe(expected);
  });
});
