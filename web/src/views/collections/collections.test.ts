import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { parseSectionRecord } from '../records/format';
import { checkMapping, csvValue, mapColumns, planImport } from './csv';
import { collectionViewLink, isDefinitionText, newCollectionText, parseCollectionViewLink, readCollectionDefinition, replaceDefinition, type DefinitionJson } from './definition';
import { rollupValue } from './relations';
import { definitionFrom, draftsOf, newField } from './schema';
import { isCollectionViewLine, linkedTarget } from './viewlink';

const ID = '8b1f7f1e-7a43-4a8e-9f0e-4a1a2f7f9c11';
const OTHER = '1c2d3e4f-7a43-4a8e-9f0e-4a1a2f7f9c11';
const base: DefinitionJson = {
  format: 1,
  id: ID,
  section: {
    name: 'Books',
    fields: [
      { id: 'pages', label: { ru: 'Страницы', en: 'Pages' }, type: 'number', required: true },
      { id: 'state', label: 'State', type: 'select', options: [{ id: 'read', label: { ru: 'Прочитана', en: 'Read' } }, { id: 'todo', label: 'To read' }] },
      { id: 'when', label: 'When', type: 'date' },
      { id: 'done', label: 'Done', type: 'check' },
    ],
    views: [{ id: 'table', name: 'Table', type: 'table' }],
  },
};
const page = { id: 'p1', path: 'Collections/Books.md' };
const read = (json: unknown, text?: string) => readCollectionDefinition(page, text ?? `---\nquillfen-collection: ${JSON.stringify(json)}\n---\n\n# Books\n`);

describe('definition', () => {
  test('reading adds the board and calendar views with free ids; folder and section id follow the page', () => {
    const def = read({ ...base, section: { ...base.section, views: [{ id: 'board', name: 'Mine', type: 'list' }] } })!;
    expect(def.section.views.map((v) => [v.id, v.type, v.groupBy ?? v.dateBy])).toEqual([
      ['board', 'list', undefined],
      ['board-2', 'board', 'state'],
      ['calendar', 'calendar', 'when'],
    ]);
    expect(def.folder).toBe('Collections/Books/');
    expect(def.sectionId).toBe(`collection.${ID}/records`);
  });

  const column = (c: object) => ({ ...base, columns: [c] });
  const relation = { type: 'relation', id: 'author', label: 'Author', target: OTHER, many: false };
  test.each([
    ['the base', base, true],
    ['CRLF head', null, true],
    ['a relation', column(relation), true],
    ['a rollup over it', { ...base, columns: [relation, { type: 'rollup', id: 'n', label: 'N', relation: 'author', operation: 'count' }] }, true],
    ['a count with a field', { ...base, columns: [relation, { type: 'rollup', id: 'n', label: 'N', relation: 'author', operation: 'count', field: 'x' }] }, false],
    ['a sum without a field', { ...base, columns: [relation, { type: 'rollup', id: 'n', label: 'N', relation: 'author', operation: 'sum' }] }, false],
    ['a rollup over no relation', column({ type: 'rollup', id: 'n', label: 'N', relation: 'pages', operation: 'count' }), false],
    ['a column named like a field', column({ ...relation, id: 'pages' }), false],
    ['a reserved column id', column({ ...relation, id: 'constructor' }), false],
    ['a label of 101 characters', column({ ...relation, label: 'x'.repeat(101) }), false],
    ['17 fields and columns', { ...base, section: { ...base.section, fields: [...base.section.fields, ...Array.from({ length: 12 }, (_, k) => ({ id: `f${k}`, label: 'F', type: 'text' }))] }, columns: [relation] }, false],
    ['a default of the wrong type', { ...base, defaults: { pages: 'many' } }, false],
    ['a default for no field', { ...base, defaults: { nope: 1 } }, false],
    ['a default that fits', { ...base, defaults: { pages: 3, state: 'todo' } }, true],
    ['format 2', { ...base, format: 2 }, false],
    ['an unknown member', { ...base, extra: 1 }, false],
  ])('%s', (_, json, ok) => {
    const text = json ? undefined : `---\r\nquillfen-collection: ${JSON.stringify(base)}\r\n---\r\n`;
    expect(read(json, text) !== null).toBe(ok);
  });

  test('the head must be exactly three lines at the start', () => {
    const line = `quillfen-collection: ${JSON.stringify(base)}`;
    expect(isDefinitionText(`\ufeff---\n${line}\n---\n`)).toBe(true);
    expect(isDefinitionText(`\n---\n${line}\n---\n`)).toBe(false);
    expect(isDefinitionText(`---\ntitle: x\n${line}\n---\n`)).toBe(false);
    expect(read(null, `---\n${line}\n---`)).not.toBeNull();
  });

  test('a new page reads back; replacing the line keeps every other byte', () => {
    const text = newCollectionText(base, 'Books');
    expect(text.endsWith('---\n\n# Books\n')).toBe(true);
    const crlf = `\ufeff---\r\nquillfen-collection: ${JSON.stringify(base)}\r\n---\r\nbody\r\n`;
    const next = replaceDefinition(crlf, { ...base, section: { ...base.section, name: 'Library' } })!;
    expect(next.text).toBe(`\ufeff---\r\nquillfen-collection: ${JSON.stringify({ ...base, section: { ...base.section, name: 'Library' } })}\r\n---\r\nbody\r\n`);
    expect(next.text.slice(0, next.span.from) + next.span.insert + crlf.slice(next.span.to)).toBe(next.text);
  });
});

describe('view links', () => {
  test.each([
    ['Notes/day.md', 'Collections/Books.md', 'Books', '[Books](../Collections/Books.md#quillfen-view=table;source=ID)'],
    ['Collections/index.md', 'Collections/Books.md', 'Books', '[Books](./Books.md#quillfen-view=table;source=ID)'],
    ['a.md', 'Collections/My (best) [books] & more #1.md', 'A *b* <c>', '[A &#42;b&#42; &#60;c&#62;](Collections/My%20%28best%29%20%5Bbooks%5D%20%26%20more%20%231.md#quillfen-view=table;source=ID)'],
  ])('from %s to %s', (from, to, name, link) => {
    const made = collectionViewLink(from, to, name, 'table', ID);
    expect(made).toBe(link.replace('ID', ID));
    expect(parseCollectionViewLink(from, made)).toEqual({ path: to, view: 'table', source: ID });
  });

  test.each([
    ['a view id out of rule', `[x](./a.md#quillfen-view=Table)`],
    ['text around it', `see [x](./a.md#quillfen-view=table)`],
    ['a short source', `[x](./a.md#quillfen-view=table;source=abc)`],
  ])('not a link: %s', (_, line) => {
    expect(parseCollectionViewLink('n.md', line)).toBeNull();
  });

  test('a path above the root or into a hidden folder names no page; the source still counts', () => {
    expect(parseCollectionViewLink('a.md', `[x](../../b.md#quillfen-view=table;source=${ID})`)).toEqual({ path: null, view: 'table', source: ID });
    expect(parseCollectionViewLink('a.md', '[x](.quillfen/b.md#quillfen-view=table)')!.path).toBeNull();
  });
});

describe('the collection a linked view shows', () => {
  const OTHER = '0d6c1f3b-2f7b-4c1d-9a51-5a0c1e9e7e21';
  const books = { path: 'Collections/Books.md', id: ID };
  const moved = { path: 'Archive/Books.md', id: ID };
  test.each([
    ['the page at the path', [books], { path: books.path, source: OTHER }, books],
    ['by id once the page moved', [moved], { path: books.path, source: ID }, moved],
    ['none when two carry the id', [moved, { path: 'B.md', id: ID }], { path: books.path, source: ID }, null],
    ['none without a source', [moved], { path: books.path, source: null }, null],
    ['by id for a path above the root', [books], { path: null, source: ID }, books],
  ])('%s', (_, collections, link, want) => {
    expect(linkedTarget(collections, link)).toBe(want);
  });

  test('only a line that is the link alone is drawn as the view', () => {
    const line = collectionViewLink('a.md', 'Collections/Books.md', 'Books', 'table', ID);
    expect([line, ` ${line} `, `${line} x`, '[Books](Collections/Books.md)', '[x](./a.md#quillfen-view=Table)'].map(isCollectionViewLine)).toEqual([true, true, false, false, false]);
  });
});

describe('CSV', () => {
  const def = read(base)!;
  test('headers map by id or label in either language; repeats stay unmapped; no title takes the first column', () => {
    expect(mapColumns([' Name ', 'СТРАНИЦЫ', 'state', 'Body', 'x'], def.section)).toEqual(['title', 'pages', 'state', 'body', null]);
    expect(mapColumns(['pages', 'Pages', 'when'], def.section)).toEqual(['title', null, 'when']);
  });

  test.each([
    [['title', 'pages'], true],
    [['title', null], false],
    [['title', 'title', 'pages'], false],
    [['pages', 'pages', 'title'], false],
    [[null, 'pages'], false],
  ])('mapping %j', (mapping, ok) => {
    let code = 'passed';
    try {
      checkMapping(mapping, def.section);
    } catch (e) {
      code = (e as QuillfenError).code;
    }
    expect(code).toBe(ok ? 'passed' : 'collection_csv_mapping');
  });

  const field = (id: string) => def.section.fields.find((f) => f.id === id)!;
  test.each([
    ['pages', '12', 12],
    ['pages', '12,5', 12.5],
    ['pages', '1.234', null],
    ['pages', '9007199254740993', null],
    ['pages', '9007199254740991', 9007199254740991],
    ['pages', ' ', undefined],
    ['state', 'Прочитана', 'read'],
    ['state', 'todo', 'todo'],
    ['state', 'maybe', null],
    ['done', 'Да', true],
    ['done', '0', false],
    ['done', 'sure', null],
    ['when', '2024-02-30', null],
    ['when', ' 2024-02-29 ', '2024-02-29'],
  ])('%s %j reads as %j', (id, cell, value) => {
    expect(csvValue(field(id), cell)).toBe(value);
  });

  test('a row whose page text is already there is present; a bad value names its row and column', () => {
    const table = { headers: ['Title', 'Pages', 'Body'], rows: [['Dune', '412', 'Sand'], ['Emma', '300', '']] };
    const first = planImport(table, mapColumns(table.headers, def.section), def.sectionId, def.section, [], { shared: false, locale: 'en' });
    expect(first.add.map((r) => r.title)).toEqual(['Dune', 'Emma']);
    const dune = parseSectionRecord(first.add[0]!.text, def.sectionId)!;
    expect([dune.values.get('pages'), dune.rest, dune.identity !== null]).toEqual([412, '# Dune\n\nSand', true]);
    const again = planImport(table, mapColumns(table.headers, def.section), def.sectionId, def.section, first.add.map((r) => r.text), { shared: false, locale: 'en' });
    expect([again.add.length, again.present]).toEqual([0, 2]);
    const bad = { headers: ['Title', 'Pages'], rows: [['A', '1'], ['B', '9007199254740993']] };
    expect(() => planImport(bad, ['title', 'pages'], def.sectionId, def.section, [], { shared: false, locale: 'en' })).toThrow(expect.objectContaining({ row: 3, column: 'Pages' }));
    const local = { headers: ['Title', 'Pages', 'Notes'], rows: [['A', '1', 'C:\\Users\\me']] };
    const withText = { ...def.section, fields: [...def.section.fields, { id: 'notes', label: 'Notes', type: 'text' as const }] };
    expect(() => planImport(local, ['title', 'pages', 'notes'], def.sectionId, withText, [], { shared: true, locale: 'en' })).toThrow(expect.objectContaining({ localPath: true }));
  });
});

describe('rollups', () => {
  test.each([
    ['count', [1, 'x', undefined], 3],
    ['sum', [0.1, 0.2, 'x'], 0.3],
    ['sum', [], 0],
    ['average', [1, 2], 1.5],
    ['average', [0.01, 0.02], 0.02],
    ['min', [3, -1.5], -1.5],
    ['max', [], undefined],
  ] as const)('%s of %j is %j', (operation, values, result) => {
    expect(rollupValue(operation, values)).toBe(result);
  });
});

describe('the properties form', () => {
  test('a new collection: ids from names, options unique ignoring case', () => {
    const json = definitionFrom('Films', [{ ...newField(), name: 'Year', type: 'number' }, { ...newField(), name: 'Genre', type: 'select', options: 'Drama\nComedy' }], null, () => null);
    expect(json.section.fields.map((f) => f.id)).toEqual(['year', 'genre']);
    expect(json.section.views.map((v) => v.id)).toEqual(['table', 'list', 'gallery']);
    expect(() => definitionFrom('Films', [{ ...newField(), name: 'Genre', type: 'select', options: 'Drama\ndrama' }], null, () => null)).toThrow(new QuillfenError('invalid_field'));
  });

  test('editing keeps ids, types and options, refuses a new required field and keeps every existing one', () => {
    const def = read(base)!;
    const drafts = draftsOf(def, 'en');
    const renamed = drafts.map((d) => (d.id === 'pages' ? { ...d, name: 'Length' } : d));
    const json = definitionFrom('Books', [...renamed, { ...newField(), name: 'Note' }], def, () => null);
    expect(json.section.fields.map((f) => [f.id, f.type])).toEqual([['pages', 'number'], ['state', 'select'], ['when', 'date'], ['done', 'check'], ['note', 'text']]);
    expect(json.id).toBe(ID);
    expect(() => definitionFrom('Books', [...drafts, { ...newField(), name: 'Must', required: true }], def, () => null)).toThrow(new QuillfenError('invalid_field'));
    expect(() => definitionFrom('Books', drafts.slice(1), def, () => null)).toThrow(new QuillfenError('invalid_field'));
    expect(() => definitionFrom('Books', drafts.map((d) => (d.id === 'when' ? { ...d, type: 'text' as const } : d)), def, () => null)).toThrow(new QuillfenError('invalid_field'));
  });
});
