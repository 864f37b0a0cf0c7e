import { describe, expect, test } from 'vitest';
import { writeCsv } from '../export/csv';
import { CsvBoardError, csvBoardErrorText } from './errors';
import { parseCsvTable, readCsvFile } from './table';
import { parseCheck, parseChecklist, parseDate, parseNumber, passesTextRule } from './values';

function outcome(run: () => unknown): unknown {
  try {
    return run();
  } catch (e) {
    if (!(e instanceof CsvBoardError)) throw e;
    return [e.reason, e.row, e.column].filter((x) => x !== undefined).join(':');
  }
}

const row = (n: number, cell = 'x') => Array.from({ length: n }, () => cell).join(',');

describe('parseCsvTable', () => {
  test.each<[string, string, unknown]>([
    ['a final line break ends the last record', 'A,B\n1,2\n', { headers: ['A', 'B'], rows: [['1', '2']] }],
    ['no final line break', 'A,B\r\n1,2', { headers: ['A', 'B'], rows: [['1', '2']] }],
    ['CR alone ends a record', 'A\r1\r2', { headers: ['A'], rows: [['1'], ['2']] }],
    ['the byte order mark is skipped', '\ufeffA\n1', { headers: ['A'], rows: [['1']] }],
    ['quotes, doubled quotes, commas and line breaks inside', 'A,B\n"x, ""y""","one\r\ntwo"\n', { headers: ['A', 'B'], rows: [['x, "y"', 'one\r\ntwo']] }],
    ['empty cells', 'A,B,C\n,,\n', { headers: ['A', 'B', 'C'], rows: [['', '', '']] }],
    ['a guarded formula loses its apostrophe', "A,B\n'-10% off,'=SUM(A1)\n", { headers: ['A', 'B'], rows: [['-10% off', '=SUM(A1)']] }],
    ['an apostrophe before other text stays', "A\n'quoted'\n", { headers: ['A'], rows: [["'quoted'"]] }],
    ['only one apostrophe goes', "A\n''=x\n", { headers: ['A'], rows: [["''=x"]] }],
    ['78 columns pass', `${row(78)}\n${row(78)}`, { headers: Array(78).fill('x'), rows: [Array(78).fill('x')] }],
    ['a 79th cell is refused', `${row(79)}\n${row(79)}`, 'limit:1:79'],
    ['500 data rows pass', `A\n${'1\n'.repeat(500)}`, expect.objectContaining({ headers: ['A'] })],
    ['the 502nd record is refused', `A\n${'1\n'.repeat(501)}`, 'limit:502'],
    ['a missing closing quote', 'A,B\n1,"2\n', 'format:2:2'],
    ['a quote inside an unquoted cell', 'A\nx"y\n', 'format:2:1'],
    ['text after a closing quote', 'A\n"x"y\n', 'format:2:1'],
    ['a short record', 'A,B\n1\n', 'format:2'],
    ['a long record', 'A\n1,2\n', 'format:2'],
    ['header only', 'A,B\n', 'empty'],
    ['nothing', '', 'empty'],
    ['a header cell over 4,096 bytes', `${'h'.repeat(4097)}\n1`, 'text:1:1'],
    ['a data cell of 48,001 bytes', `Title\n${'d'.repeat(48_001)}`, 'cell:2:1'],
    ['a data cell of 48,000 bytes passes', `Title\n${'d'.repeat(48_000)}`, expect.objectContaining({ headers: ['Title'] })],
    ['NUL', 'A\n\0', 'file'],
    ['a lone surrogate', 'A\n\ud800', 'file'],
    ['over 2 MiB', `A\n${'x'.repeat(2_097_152)}`, 'limit'],
    ['over 2 MiB of UTF-8 bytes', `A\n${'я'.repeat(1_048_577)}`, 'limit'],
  ])('%s', (_, text, result) => expect(outcome(() => parseCsvTable(text))).toEqual(result));

  test('our own board export comes back whole', async () => {
    const cells = ['-10% off', '=1+1', '+7', '@home', 'plain', 'with "quotes", and\nlines'];
    const text = new TextDecoder().decode(await writeCsv([['Title', 'B', 'C', 'D', 'E', 'F'], cells]).arrayBuffer());
    expect(parseCsvTable(text).rows).toEqual([cells]);
  });

  test.each<[string, BlobPart, unknown]>([
    ['a.txt', 'A\n1', 'file'],
    ['a.csv', Uint8Array.of(0x41, 0x0a, 0xff), 'file'],
    ['a.CSV', '\ufeffA\n1', { headers: ['A'], rows: [['1']] }],
    ['big.csv', new Uint8Array(2_097_153), 'limit'],
  ])('reading the file %s', async (name, body, result) => {
    let got: unknown;
    try {
      got = await readCsvFile(new File([body], name));
    } catch (e) {
      got = (e as CsvBoardError).reason;
    }
    expect(got).toEqual(result);
  });
});

describe('cell values', () => {
  test.each<[string, number | null]>([
    ['1,50', 1.5],
    ['1.10', 1.1],
    ['-3', -3],
    ['0', 0],
    ['0.5', 0.5],
    ['007', null],
    ['1.000.000', null],
    ['1 000', null],
    ['12345678901234567890', null],
    ['0.1000000000000000055511', null],
    ['1e3', null],
    ['+1', null],
    ['.5', null],
  ])('number %s', (text, value) => expect(parseNumber(text)).toBe(value));

  test.each<[string, boolean | null]>([
    ['ДА', true],
    ['Yes', true],
    ['1', true],
    ['нет', false],
    ['FALSE', false],
    ['0', false],
    ['y', null],
    ['2', null],
  ])('check %s', (text, value) => expect(parseCheck(text)).toBe(value));

  test.each<[string, string | null]>([
    ['2024-02-29', '2024-02-29'],
    ['2023-02-29', null],
    ['1900-02-29', null],
    ['2000-02-29', '2000-02-29'],
    ['0000-01-01', null],
    ['2024-13-01', null],
    ['2024-04-31', null],
    ['24-01-01', null],
    ['2024-1-01', null],
  ])('date %s', (text, value) => expect(parseDate(text)).toBe(value));

  test.each<[string, unknown]>([
    ['one\n\n- [x] two\n- [ ] three\n- four\n[x] five', [
      { text: 'one', checked: false },
      { text: 'two', checked: true },
      { text: 'three', checked: false },
      { text: 'four', checked: false },
      { text: '[x] five', checked: false },
    ]],
    ['- [X]', 'item'],
    ['- [x]tight', [{ text: '[x]tight', checked: false }]],
    [`${'x'.repeat(1025)}`, 'item'],
    [Array.from({ length: 301 }, (_, i) => `i${i}`).join('\n'), 'checklists'],
  ])('checklist %j', (text, value) => expect(parseChecklist(text)).toEqual(value));

  test.each<[string, boolean]>([
    ['Title', true],
    [' Title', false],
    ['', false],
    ['a\nb', false],
    ['a\u202eb', false],
    ['\u00ad', false],
    ['x'.repeat(500), true],
    ['x'.repeat(501), false],
  ])('text rule %j', (text, passes) => expect(passesTextRule(text, 500)).toBe(passes));
});

test.each<[CsvBoardError, string, string]>([
  [new CsvBoardError('cell', 3, 2), 'en', 'Record 3, Column 2. CSV cell exceeds 48,000 UTF-8 bytes.'],
  [new CsvBoardError('mapping', undefined, 4), 'ru', 'Столбец 4. Сопоставь каждое значение, включая пустые, или выбери «Текст».'],
  [new CsvBoardError('empty'), 'en', 'Include a header and at least one data row.'],
])('error text %s', (error, locale, text) => expect(csvBoardErrorText(error, locale)).toBe(text));
