import { describe, expect, test } from 'vitest';
import { collatorOf } from './model';
import { DEFAULT_VIEW, firstTextLine, keysAndFolders, matchRows, normalise, pageAt, readViewState, shownColumns, type PropertyRow, type ViewState } from './properties';

const row = (id: string, path: string, props?: Record<string, string>): PropertyRow => ({
  id,
  path,
  name: path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/, ''),
  folder: path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '',
  properties: props === undefined ? undefined : new Map(Object.entries(props)),
});

const rows = [
  row('1', 'work/Report.md', { status: 'Done', owner: 'Ёлка' }),
  row('2', 'work/Plan.md', { status: 'draft' }),
  row('3', 'home/Shopping.md', {}),
  row('4', 'home/Ideas.md', { status: '  ', tags: 'Big   idea' }),
  row('5', 'Unknown.md'),
];
const collator = collatorOf('en');
const view = (patch: Partial<ViewState>): ViewState => ({ ...DEFAULT_VIEW, ...patch });
const ids = (patch: Partial<ViewState>) => matchRows(rows, view(patch), collator).results.map((r) => r.id);

describe('properties: matching', () => {
  test.each([
    ['everything known', {}, ['4', '2', '1', '3']],
    ['a query on a value, normalised (ё as е, case)', { query: 'елка' }, ['1']],
    ['a query on runs of blanks', { query: 'big idea' }, ['4']],
    ['a query on a key', { query: 'tags' }, ['4']],
    ['a query on the path', { query: 'HOME/' }, ['4', '3']],
    ['a folder', { folder: 'work' }, ['2', '1']],
    ['equals, normalised', { filters: [{ key: 'status', op: 'equals', value: ' DONE ' }] }, ['1']],
    ['contains', { filters: [{ key: 'status', op: 'contains', value: 'ra' }] }, ['2']],
    ['filled: blanks are empty', { filters: [{ key: 'status', op: 'filled', value: '' }] }, ['2', '1']],
    ['empty', { filters: [{ key: 'status', op: 'empty', value: '' }] }, ['4', '3']],
    ['every filter holds', { filters: [{ key: 'status', op: 'filled', value: '' }, { key: 'owner', op: 'filled', value: '' }] }, ['1']],
  ] as const)('%s', (_name, patch, expected) => {
    expect(ids(patch as Partial<ViewState>)).toEqual(expected);
  });

  test('rows with unknown properties count toward the total and as missing, never as results', () => {
    const matched = matchRows(rows, view({}), collator);
    expect(matched.total).toBe(5);
    expect(matched.missing).toBe(1);
    expect(matchRows(rows, view({ folder: 'work' }), collator)).toMatchObject({ total: 2, missing: 0 });
  });
});

describe('properties: sorting', () => {
  test('by a property, rows without a value come last in both directions; ties by path', () => {
    const sorted = [row('a', 'b.md', { n: '10' }), row('b', 'a.md', { n: '9' }), row('c', 'c.md', {}), row('d', 'd.md', { n: ' ' }), row('e', 'e.md', { n: '9' })];
    const by = (desc: boolean) => matchRows(sorted, view({ sort: ':n', desc }), collator).results.map((r) => r.id);
    expect(by(false)).toEqual(['b', 'e', 'a', 'c', 'd']);
    expect(by(true)).toEqual(['a', 'b', 'e', 'c', 'd']);
  });

  test('by name and by path', () => {
    expect(ids({ sort: 'path' })).toEqual(['4', '3', '2', '1']);
    expect(ids({ sort: 'name', desc: true })).toEqual(['3', '1', '2', '4']);
  });
});

describe('properties: view state', () => {
  const good: ViewState = { mode: 'gallery', query: 'q', folder: 'work', sort: ':status', desc: true, columns: ['status'], filters: [{ key: 'status', op: 'equals', value: 'x' }], offset: 80, openIn: { table: 'side' } };
  test('a valid state is kept', () => {
    expect(readViewState(good)).toEqual(good);
  });

  test.each([
    ['mode', { mode: 'board' }],
    ['query length', { query: 'x'.repeat(241) }],
    ['folder length', { folder: 'x'.repeat(1_601) }],
    ['sort', { sort: 'size' }],
    ['sort by a reserved key', { sort: ':__proto__' }],
    ['desc', { desc: 'yes' }],
    ['columns', { columns: Array.from({ length: 25 }, (_, i) => `k${i}`) }],
    ['a column key', { columns: ['quillfen.page.heading-name'] }],
    ['filters', { filters: Array.from({ length: 9 }, () => ({ key: 'a', op: 'filled', value: '' })) }],
    ['a filter op', { filters: [{ key: 'a', op: 'like', value: '' }] }],
    ['a filter value', { filters: [{ key: 'a', op: 'equals', value: 'x'.repeat(1_001) }] }],
    ['offset', { offset: -1 }],
    ['offset size', { offset: 10_000_001 }],
    ['open mode', { openIn: { table: 'window' } }],
  ])('a bad %s falls back to the defaults', (_name, patch) => {
    expect(readViewState({ ...good, ...patch })).toEqual(DEFAULT_VIEW);
  });

  test('columns: the stored ones, else the first six known keys', () => {
    const known = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    expect(shownColumns(DEFAULT_VIEW, known)).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(shownColumns(view({ columns: ['g'] }), known)).toEqual(['g']);
  });

  test('the offset is clamped to the last page of 40', () => {
    expect(pageAt(95, 200)).toEqual({ offset: 80, first: 81, last: 95 });
    expect(pageAt(95, 41)).toEqual({ offset: 40, first: 41, last: 80 });
    expect(pageAt(0, 40)).toEqual({ offset: 0, first: 0, last: 0 });
  });

  test('keys and folders are listed sorted by the collator', () => {
    expect(keysAndFolders(rows, collator)).toEqual({ keys: ['owner', 'status', 'tags'], folders: ['home', 'work'] });
  });

  test('normalising', () => {
    expect(normalise('  Ёж\u00a0 и\tЁЛКА ')).toBe('еж и елка');
    expect(normalise('e\u0301')).toBe('\u00e9');
  });
});

describe('the gallery line', () => {
  test.each([
    ['# Title\n\nFirst **bold** line\n', 'First bold line'],
    ['\ufeff---\ntitle: x\n---\n# T\n## Section\n', 'Section'],
    ['```\ncode\n```\n', 'code'],
    ['![img](a.png)\n[link](b)\n<div>\n---\nText\n', 'Text'],
    [`${'x'.repeat(300)}\n`, 'x'.repeat(220)],
    [`${'\n'.repeat(801)}late`, ''],
  ])('%j → %j', (text, expected) => {
    expect(firstTextLine(text)).toBe(expected);
  });
});
