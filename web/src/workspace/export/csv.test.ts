// The CSV writer: quoting, the formula guard on text cells only, and the size limit counted in
// UTF-8 bytes with the byte order mark.

import { parse } from 'csv-parse/sync';
import { describe, expect, test } from 'vitest';
import { codeOf } from '../testing/project';
import { csvCell, CsvWriter, MAX_CSV_BYTES, writeCsv } from './csv';

async function text(blob: Blob): Promise<string> {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await blob.arrayBuffer());
}

describe('writeCsv', () => {
  test.each([
    ['a formula', '=SUM(A1)', `"'=SUM(A1)"`],
    ['a formula after a semicolon', 'a;=b', `"a;'=b"`],
    ['a formula after a tab and spaces', 'a\t  +b', `"a\t'  +b"`],
    ['a tab then another tab is not a gap', 'a\t\t=b', `"a\t\t'=b"`],
    ['a leading minus', '-1', `"'-1"`],
    ['a leading at sign', '@x', `"'@x"`],
    ['digits, then a formula after a semicolon', '9;-x', `"9;'-x"`],
    ['a word, then a formula after a tab', 'Zed\t=x', `"Zed\t'=x"`],
    ['a full-width at sign', '＠cmd', `"'＠cmd"`],
    ['spaces and a format character before a plus', ' \u200b+x', `"' \u200b+x"`],
    ['a leading tab', '\tx', `"'\tx"`],
    ['a leading line feed', '\nx', `"'\nx"`],
    ['a formula character inside', 'a=b, c-d', '"a=b, c-d"'],
    ['doubled quotes', 'say "hi"', '"say ""hi"""'],
    ['CR LF inside a cell', 'one\r\ntwo', '"one\r\ntwo"'],
    ['a number', 5, '"5"'],
    ['a negative number', -5, '"-5"'],
    ['a boolean', true, '"true"'],
    ['null', null, '""'],
    ['nothing', undefined, '""'],
  ])('%s', (_name, cell, expected) => {
    expect(csvCell(cell)).toBe(expected);
  });

  test('a file is the mark, then quoted cells joined by commas, each line ended by CR LF', async () => {
    const blob = writeCsv([
      ['Title', 'Count'],
      ['Ünïcode', 2],
      [],
    ]);
    expect(blob.type).toBe('text/csv;charset=utf-8');
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(await text(blob)).toBe('\ufeff"Title","Count"\r\n"Ünïcode","2"\r\n\r\n');
  });

  test('a CSV reader reads back every cell: the mark, doubled quotes, CR LF inside a cell', async () => {
    const rows = [
      ['say "hi"', 'one\r\ntwo', 5, true, null],
      ['=SUM(A1)', 'a;=b', '', 'Ünï', undefined],
    ];
    const read = parse(await text(writeCsv(rows)), { bom: true, record_delimiter: '\r\n' });
    expect(read).toEqual([
      ['say "hi"', 'one\r\ntwo', '5', 'true', ''],
      ["'=SUM(A1)", "a;'=b", '', 'Ünï', ''],
    ]);
  });

  test('the limit counts UTF-8 bytes and the mark; the line that passes it fails', async () => {
    // "€" is three bytes: a line of it is 2 quotes + 3 + CR LF = 7 bytes, 10 with the mark.
    const exact = new CsvWriter(10);
    exact.add(['€']);
    expect(exact.size).toBe(10);
    expect(await codeOf(() => exact.add(['']))).toBe('too_large');
    expect(exact.blob().size).toBe(10);
    const surrogates = new CsvWriter(12);
    surrogates.add(['😀']);
    expect(surrogates.size).toBe(11);
  });

  test('lines counted late, near the limit, still fail at the line that passes it', async () => {
    // Each line is 7 bytes in 5 units: the first rows are taken on the bound of three bytes a unit.
    const writer = new CsvWriter(3 + 5 * 7);
    for (let k = 0; k < 5; k++) writer.add(['€']);
    expect(await codeOf(() => writer.add(['€']))).toBe('too_large');
    expect(writer.size).toBe(38);
    expect((await writer.blob().arrayBuffer()).byteLength).toBe(38);
  });

  test('64 MiB is the real limit', async () => {
    const fill = 'x'.repeat(MAX_CSV_BYTES - 3 - 4);
    expect(writeCsv([[fill]]).size).toBe(MAX_CSV_BYTES);
    expect(await codeOf(() => writeCsv([[`${fill}x`]]))).toBe('too_large');
  });
});
