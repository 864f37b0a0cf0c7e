import { describe, expect, test } from 'vitest';
import type { SectionDef } from './section';
import { formatValue, matchesSearch, metricValue, readRules, rulesHold, sortRows, viewRows, type FieldKind, type Row } from './view';

const section: SectionDef = {
  name: 'Money',
  fields: [
    { id: 'amount', label: 'Amount', type: 'number' },
    { id: 'kind', label: 'Kind', type: 'select', options: [{ id: 'in', label: { ru: 'Доход', en: 'Income' } }, { id: 'out', label: 'Expense' }] },
    { id: 'note', label: 'Note', type: 'text' },
    { id: 'paid', label: 'Paid', type: 'check' },
  ],
  views: [{ id: 'all', name: 'All', type: 'table', filters: [{ field: 'kind', equals: 'out' }] }],
};
const row = (page: string, title: string, values: [string, string | number | boolean][], archived = false): Row => ({ page, title, archived, values: new Map(values) });
const rows = [
  row('a', 'Rent', [['amount', 0.29], ['kind', 'out'], ['note', 'Café']]),
  row('b', 'item 10', [['amount', 10], ['kind', 'out']]),
  row('c', 'item 9', [['kind', 'out'], ['paid', true]]),
  row('d', 'Salary', [['amount', 100.1], ['kind', 'in']]),
  row('e', 'Old', [['amount', 5], ['kind', 'out']], true),
];
const yesNo: [string, string] = ['Yes', 'No'];

describe('records views', () => {
  test('values as text: option labels, locale numbers with two digits, Yes/No', () => {
    expect(formatValue(section.fields[1], 'in', 'ru', yesNo)).toBe('Доход');
    expect(formatValue(section.fields[0], 1234.567, 'en', yesNo)).toBe('1,234.57');
    expect(formatValue(section.fields[3], false, 'en', yesNo)).toBe('No');
  });

  test('the view filters, the archive, the search by title or shown value', () => {
    const shown = (o: Partial<Parameters<typeof viewRows>[3]>) => viewRows(rows, section, section.views[0]!, { archive: false, query: '', locale: 'en', yesNo, ...o }).map((r) => r.page);
    expect(shown({})).toEqual(['c', 'b', 'a']);
    expect(shown({ archive: true })).toEqual(['e']);
    expect(shown({ query: 'cafe' })).toEqual([]);
    expect(shown({ query: 'CAFÉ' })).toEqual(['a']);
    expect(shown({ query: 'yes' })).toEqual(['c']);
  });

  test('a search over the same rows again: a changed record or schema is seen, not the kept order or text', () => {
    const view = { id: 'all', name: 'All', type: 'table' as const, sort: { field: 'amount', direction: 'asc' as const } };
    const list = [row('a', 'A', [['amount', 3], ['kind', 'in']]), row('b', 'B', [['amount', 1], ['kind', 'out']])];
    const shown = (items: Row[], query = '', def: SectionDef = section) => viewRows(items, def, view, { archive: false, query, locale: 'en', yesNo }).map((r) => r.page);
    expect(shown(list)).toEqual(['b', 'a']);
    expect(shown(list, 'income')).toEqual(['a']);
    // A's page was saved with a smaller amount: a new values object, a new order.
    const saved = [row('a', 'A', [['amount', 0], ['kind', 'in']]), list[1]!];
    expect(shown(saved)).toEqual(['a', 'b']);
    // The option renamed in the schema: the search finds the new label on the same records.
    const renamed: SectionDef = { ...section, fields: section.fields.map((f) => (f.id === 'kind' && f.type === 'select' ? { ...f, options: [{ id: 'in', label: 'Earnings' }, { id: 'out', label: 'Expense' }] } : f)) };
    expect(shown(saved, 'earnings', renamed)).toEqual(['a']);
    expect(shown(saved, 'income', renamed)).toEqual([]);
  });

  test('typing into the search of one kept list finds what a fresh list finds, key by key', () => {
    const view = { id: 'all', name: 'All', type: 'table' as const };
    const kept = [...rows, row('f', 'Rental car', [['amount', 7], ['kind', 'in'], ['note', 'Cafe']]), row('g', 'rest', [['kind', 'out']])];
    const steps: Partial<Parameters<typeof viewRows>[3]>[] = [
      { query: '' }, { query: 'r' }, { query: 're' }, { query: 'ren' }, { query: 'rent' }, { query: 're' }, { query: 'e' },
      { query: 'e', rules: { mode: 'all', rules: [{ field: 'kind', op: 'equal', value: 'in' }] } }, { query: 'en', rules: { mode: 'all', rules: [{ field: 'kind', op: 'equal', value: 'in' }] } },
      { query: 'en' }, { query: 'en', archive: true }, { query: 'e', archive: true }, { query: 'caf' }, { query: ' CAFE ' }, { query: 'cafe1' }, { query: 'in' }, { query: 'income' },
    ];
    for (const step of steps) {
      const options = { archive: false, query: '', locale: 'en', yesNo, ...step };
      const fresh = viewRows([...kept], section, view, options).map((r) => r.page);
      expect(viewRows(kept, section, view, options).map((r) => r.page), JSON.stringify(step)).toEqual(fresh);
    }
    // The view's own filter counts too when the same list is shown by another view.
    expect(viewRows(kept, section, section.views[0]!, { archive: false, query: 'e', locale: 'en', yesNo }).map((r) => r.page)).toEqual(viewRows([...kept], section, section.views[0]!, { archive: false, query: 'e', locale: 'en', yesNo }).map((r) => r.page));
  });

  // The list is searched as one text, record after record: a hit counts only inside one record.
  const near = [row('1', 'ab', []), row('2', 'cd aa', [['note', 'x']]), row('3', 'p\u0001q', []), row('4', 'xyz', [])];
  test.each([
    ['a record at the start', 'ab', ['1']],
    ['the last record, at the end of the list', 'yz', ['4']],
    ['a letter one record holds twice, listed once', 'a', ['1', '2']],
    ['a title and a value', 'x', ['2', '4']],
    ['the end of one record and the start of the next', 'bc', []],
    ['a query that runs from one record into the next', 'b\u0001c', []],
    ['a query that ends on the boundary of two records', 'b\u0001', []],
    ['a record whose own text holds the boundary character', 'p\u0001q', ['3']],
  ])('the search finds %s', (_, query, pages) => {
    const view = { id: 'all', name: 'All', type: 'table' as const };
    const found = viewRows(near, section, view, { archive: false, query, locale: 'en', yesNo }).map((r) => r.page);
    expect(found).toEqual(pages);
    expect(found).toEqual(near.filter((r) => matchesSearch(r, section, query, 'en', yesNo)).map((r) => r.page));
  });

  test('sorting: empty values last, numbers by value, text numeric and accent-blind; ties by title', () => {
    expect(sortRows(rows, { field: 'amount', direction: 'asc' }, 'en').map((r) => r.page)).toEqual(['a', 'e', 'b', 'd', 'c']);
    expect(sortRows(rows, { field: 'amount', direction: 'desc' }, 'en').map((r) => r.page)).toEqual(['d', 'b', 'e', 'a', 'c']);
    expect(sortRows(rows, undefined, 'en').map((r) => r.title)).toEqual(['item 9', 'item 10', 'Old', 'Rent', 'Salary']);
  });

  test('totals in hundredths over records not archived that match and have the field', () => {
    expect(metricValue(rows, { id: 'n', label: 'N', type: 'count' })).toBe(4);
    expect(metricValue(rows, { id: 's', label: 'S', type: 'sum', field: 'amount', filters: [{ field: 'kind', equals: 'out' }] })).toBe(10.29);
    expect(metricValue(rows, { id: 'b', label: 'B', type: 'balance', field: 'amount', subtract: { field: 'kind', equals: 'out' } })).toBe(89.81);
    // 0.29 × 100 is 28.999… in doubles: summed by rounding, three of them are 0.87.
    expect(metricValue([rows[0]!, rows[0]!, rows[0]!], { id: 's', label: 'S', type: 'sum', field: 'amount' })).toBe(0.87);
  });

  const kinds = new Map<string, { kind: FieldKind; field?: (typeof section.fields)[number] }>([['title', { kind: 'text' }], ...section.fields.map((f) => [f.id, { kind: f.type, field: f }] as [string, { kind: FieldKind; field: typeof f }])]);
  test('stored rules that no longer fit are dropped on reading', () => {
    const stored = {
      mode: 'any',
      rules: [
        { field: 'deleted', op: 'equal', value: 'x' },
        { field: 'amount', op: 'contains', value: 1 },
        { field: 'kind', op: 'equal', value: 'gone' },
        { field: 'amount', op: 'more', value: 9 },
        { field: 'note', op: 'empty' },
      ],
    };
    expect(readRules(stored, kinds)).toEqual({ mode: 'any', rules: [{ field: 'amount', op: 'more', value: 9 }, { field: 'note', op: 'empty' }] });
    expect(readRules({ rules: [{ field: 'deleted', op: 'equal', value: 'x' }] }, kinds).rules).toEqual([]);
  });

  test.each([
    [{ mode: 'all', rules: [{ field: 'amount', op: 'more', value: 9 }, { field: 'kind', op: 'equal', value: 'OUT' }] }, ['b']],
    [{ mode: 'any', rules: [{ field: 'amount', op: 'less', value: 1 }, { field: 'paid', op: 'equal', value: true }] }, ['a', 'c']],
    [{ mode: 'all', rules: [{ field: 'paid', op: 'less', value: true }] }, []],
    [{ mode: 'all', rules: [{ field: 'note', op: 'contains', value: 'CAF' }] }, ['a']],
    [{ mode: 'all', rules: [{ field: 'amount', op: 'empty' }] }, ['c']],
  ] as const)('rules %j', (set, pages) => {
    expect(rows.filter((r) => !r.archived && rulesHold(r, set as unknown as Parameters<typeof rulesHold>[1], 'en')).map((r) => r.page)).toEqual(pages);
  });
});
