// Reading a CSV file into a header and rows: commas, double quotes, any line end; strictly
// bounded before and while parsing.

import { utf8Length } from '../files/paths';
import { isWellFormed } from '../files/text';
import { csvFail } from './errors';

export const CSV_LIMITS = Object.freeze({
  bytes: 2_097_152,
  rows: 500,
  columns: 78,
  fields: 64,
  cell: 4096,
  description: 16_000,
  checklist: 48_000,
  title: 500,
});

export interface CsvTable {
  headers: string[];
  rows: string[][];
}

// A spreadsheet-safe export puts an apostrophe before a cell that a spreadsheet would run as a
// formula; spreadsheets drop it again on reading, and so does this reader, once.
const GUARDED = /^'(?=[\t\r\n]|[\s\p{Cf}\p{Cc}]*[=+@\-＝＋＠－])/u;

function unguard(cell: string): string {
  return GUARDED.test(cell) ? cell.slice(1) : cell;
}

export function parseCsvTable(input: string): CsvTable {
  if (input.length > CSV_LIMITS.bytes || utf8Length(input) > CSV_LIMITS.bytes) csvFail('limit');
  if (!isWellFormed(input) || input.includes('\0')) csvFail('file');
  const text = input.startsWith('\ufeff') ? input.slice(1) : input;
  const records: string[][] = [];
  let at = 0;
  const end = text.length;
  // An empty text holds no record; a final line break ends the last record, it starts none.
  while (at < end) {
    const row = records.length + 1;
    if (row > CSV_LIMITS.rows + 1) csvFail('limit', row);
    const cells: string[] = [];
    for (;;) {
      if (cells.length === CSV_LIMITS.columns) csvFail('limit', row, cells.length + 1);
      let cell: string;
      const column = cells.length + 1;
      if (text[at] === '"') {
        let out = '';
        let from = at + 1;
        for (;;) {
          const quote = text.indexOf('"', from);
          if (quote < 0) csvFail('format', row, column);
          out += text.slice(from, quote);
          if (text[quote + 1] === '"') {
            out += '"';
            from = quote + 2;
          } else {
            at = quote + 1;
            break;
          }
        }
        cell = out;
      } else {
        let stop = at;
        while (stop < end) {
          const ch = text.charCodeAt(stop);
          if (ch === 0x2c || ch === 0x0d || ch === 0x0a) break;
          if (ch === 0x22) csvFail('format', row, column);
          stop++;
        }
        cell = text.slice(at, stop);
        at = stop;
      }
      const bytes = utf8Length(cell);
      if (row === 1 && bytes > CSV_LIMITS.cell) csvFail('text', row, column);
      if (bytes > CSV_LIMITS.checklist) csvFail('cell', row, column);
      cells.push(unguard(cell));
      if (at >= end) break;
      const ch = text[at];
      if (ch === ',') {
        at++;
        continue;
      }
      if (ch === '\r') {
        at += text[at + 1] === '\n' ? 2 : 1;
        break;
      }
      if (ch === '\n') {
        at++;
        break;
      }
      csvFail('format', row, column);
    }
    if (records.length > 0 && cells.length !== records[0]!.length) csvFail('format', row);
    records.push(cells);
  }
  if (records.length < 2) csvFail('empty');
  return { headers: records[0]!, rows: records.slice(1) };
}

export async function readCsvFile(file: File): Promise<CsvTable> {
  if (!/\.csv$/i.test(file.name)) csvFail('file');
  if (file.size > CSV_LIMITS.bytes) csvFail('limit');
  let text: string;
  try {
    // The byte order mark is kept here and skipped by the parser.
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(await file.arrayBuffer());
  } catch {
    csvFail('file');
  }
  return parseCsvTable(text);
}
