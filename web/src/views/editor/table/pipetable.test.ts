import { describe, expect, test } from 'vitest';
import { editTable, parseTable, type TableOp } from './pipetable';

const grid = '| a | b |\n|---|---|\n| 1 | 2 |';

describe('parseTable', () => {
  test('cells, offsets, escapes and implied boundaries', () => {
    const raw = 'a | b\n--|--\n| x \\| y |  |';
    const rows = parseTable(raw);
    expect(rows.map((r) => r.cells.map((c) => c.value))).toEqual([['a', 'b'], ['--', '--'], ['x | y', '']]);
    const x = rows[2]!.cells[0]!;
    expect(raw.slice(x.start, x.end)).toBe('x \\| y');
    // An empty cell's value sits in the middle of its padding.
    expect(rows[2]!.cells[1]!.start).toBe(raw.length - 2);
    expect(rows[0]!.prefix).toBe('');
  });
});

describe('editTable', () => {
  test.each<[string, string, TableOp, string, number]>([
    ['a cell edit keeps a header without outer pipes', 'a | b\n--|--\n1 | 2', { type: 'write', at: { row: 0, col: 0 }, values: [['A']] }, 'A | b\n--|--\n1 | 2', 1],
    ['a blank first cell gains a leading pipe', 'a | b\n--|--\n1 | 2', { type: 'write', at: { row: 2, col: 0 }, values: [['']] }, 'a | b\n--|--\n| | 2', 1],
    ['a pipe is stored escaped', grid, { type: 'write', at: { row: 2, col: 1 }, values: [['x|y']] }, '| a | b |\n|---|---|\n| 1 | x\\|y |', 1],
    ['padding is kept', '|  a  | b |\n|---|---|', { type: 'write', at: { row: 0, col: 0 }, values: [['zz']] }, '|  zz  | b |\n|---|---|', 1],
    ['aligning right', grid, { type: 'align', col: 1, align: 'right' }, '| a | b |\n|---|---:|\n| 1 | 2 |', 0],
    ['aligning centre', grid, { type: 'align', col: 0, align: 'center' }, '| a | b |\n|:---:|---|\n| 1 | 2 |', 0],
    ['inserting a row at the end', grid, { type: 'insertRow', row: 3 }, grid + '\n|   |   |', 0],
    ['deleting a row counts its filled cells', grid + '\n| 3 |  |', { type: 'deleteRow', row: 2 }, '| a | b |\n|---|---|\n| 3 |  |', 2],
    ['inserting a column', grid, { type: 'insertColumn', col: 1 }, '| a |   | b |\n|---| --- |---|\n| 1 |   | 2 |', 0],
    ['moving a column', grid, { type: 'moveColumn', col: 0, to: 1 }, '| b | a |\n|---|---|\n| 2 | 1 |', 0],
  ])('%s', (_name, raw, op, expected, affected) => {
    expect(editTable(raw, op, '\n')).toEqual({ raw: expected, affected });
  });

  test('a 3 × 2 paste at the last row appends rows and counts what it overwrites', () => {
    const out = editTable(grid, { type: 'write', at: { row: 2, col: 0 }, values: [['p', 'q'], ['r', 's'], ['t', 'u']] }, '\r\n');
    expect(out.affected).toBe(2);
    expect(parseTable(out.raw).map((r) => r.cells.map((c) => c.value))).toEqual([
      ['a', 'b'],
      ['---', '---'],
      ['p', 'q'],
      ['r', 's'],
      ['t', 'u'],
    ]);
  });

  test('a paste wider than the table widens the header and delimiter rows', () => {
    const out = editTable(grid, { type: 'write', at: { row: 2, col: 1 }, values: [['x', 'y']] }, '\n');
    expect(out.raw).toBe('| a | b |   |\n|---|---| --- |\n| 1 | x | y |');
  });

  test.each<TableOp>([
    { type: 'deleteColumn', col: 0 },
    { type: 'write', at: { row: 1, col: 0 }, values: [['x']] },
    { type: 'write', at: { row: 0, col: 0 }, values: [['a\nb']] },
    { type: 'deleteRow', row: 1 },
    { type: 'moveRow', row: 2, to: 5 },
    { type: 'nope' } as never,
  ])('refused: %j', (op) => {
    expect(() => editTable(grid, op, '\n')).toThrow('invalid_table');
  });
});
