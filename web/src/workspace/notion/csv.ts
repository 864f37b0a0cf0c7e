// A Notion database exported as CSV, turned into one Markdown table: every record a row, cells
// escaped so that nothing in them becomes Markdown, line breaks inside cells shown as ↵.

import { NotionError, importFail } from '../imports/errors';
import { IMPORT_LIMITS } from '../imports/limits';
import { checkDensity, checkText } from './text';

const MAX_CELLS = IMPORT_LIMITS.cells;
const MAX_RECORD = 512;
const MAX_CELL = 131_072;
const ESCAPED = /[\\|`*_[\]<>~=&]/g;

function csvFail(path: string, row: number): never {
  throw new NotionError('csv', path, row);
}

function escapeCell(cell: string): string {
  return cell.replace(ESCAPED, (ch) => `\\${ch}`).replace(/\r\n|\r|\n/g, ' ↵ ');
}

export function csvToTable(input: string, path: string): string {
  checkText(input, path);
  const bom = input.startsWith('\ufeff');
  const text = bom ? input.slice(1) : input;
  if (text === '') csvFail(path, 1);
  const breakMatch = /\r\n|\r|\n/.exec(text);
  const newline = breakMatch ? breakMatch[0] : '\n';
  const lines: string[] = [];
  let length = 0;
  let cells = 0;
  let width = -1;
  let at = 0;
  const end = text.length;
  let finalBreak = false;
  let records = 0;
  while (at < end) {
    const row = ++records;
    const record: string[] = [];
    for (;;) {
      if (++cells > MAX_CELLS || record.length + 1 >= MAX_RECORD) importFail('limit', path);
      let cell: string;
      if (text[at] === '"') {
        let out = '';
        let from = at + 1;
        for (;;) {
          const quote = text.indexOf('"', from);
          if (quote < 0) csvFail(path, row);
          out += text.slice(from, quote);
          if (out.length > MAX_CELL) importFail('page', path);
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
        while (stop < end && text[stop] !== ',' && text[stop] !== '\r' && text[stop] !== '\n') {
          if (text[stop] === '"') csvFail(path, row);
          stop++;
        }
        cell = text.slice(at, stop);
        at = stop;
      }
      if (cell.length > MAX_CELL) importFail('page', path);
      record.push(escapeCell(cell));
      if (at >= end) {
        finalBreak = false;
        break;
      }
      const ch = text[at];
      if (ch === ',') {
        at++;
        continue;
      }
      if (ch === '\r' || ch === '\n') {
        at += ch === '\r' && text[at + 1] === '\n' ? 2 : 1;
        finalBreak = at >= end;
        break;
      }
      csvFail(path, row);
    }
    if (width < 0) width = record.length;
    else if (record.length !== width) csvFail(path, row);
    if (record.length === 1) record.push('');
    const line = `| ${record.join(' | ')} |`;
    length += line.length + newline.length;
    if (length > IMPORT_LIMITS.page) importFail('page', path);
    lines.push(line);
    if (lines.length === 1) {
      const separator = `| ${'--- | '.repeat(Math.max(2, width)).trimEnd()}`;
      lines.push(separator);
    }
  }
  const table = (bom ? '\ufeff' : '') + lines.join(newline) + (finalBreak ? newline : '');
  checkText(table, path);
  checkDensity(table, path);
  return table;
}
