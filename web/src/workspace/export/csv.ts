// CSV tables handed to other programs: a byte order mark, every cell quoted, CR LF line ends.
// Spreadsheets run a cell that starts like a formula, so text cells are guarded with an
// apostrophe where a formula could start.

import { fail } from '../../shell/host/errors';

/** The most bytes a CSV file may have, its byte order mark included. */
export const MAX_CSV_BYTES = 67_108_864;

export const CSV_TYPE = 'text/csv;charset=utf-8';

export type CsvCell = string | number | boolean | null | undefined;

const BOM = '\ufeff';
const BOM_BYTES = 3;
const STARTERS = '=+@\\-＝＋＠－';
/** A separator inside the text before white space (tabs excepted) and a formula character. */
const INNER = new RegExp(`([;\\t])(?=[^\\S\\t]*[${STARTERS}])`, 'g');
/** A start that a spreadsheet could read as a formula or as an empty leading cell. */
const LEADING = new RegExp(`^(?:[\\t\\r\\n]|[\\s\\p{Cf}\\p{Cc}]*[${STARTERS}])`, 'u');

/** Text guarded against formula injection, before quoting. */
export function guardCell(text: string): string {
  const inner = text.replace(INNER, "$1'");
  return LEADING.test(text) ? `'${inner}` : inner;
}

/** One cell, quoted. */
export function csvCell(cell: CsvCell): string {
  const text = cell === null || cell === undefined ? '' : typeof cell === 'string' ? guardCell(cell) : String(cell);
  return `"${text.replaceAll('"', '""')}"`;
}

/** The UTF-8 length of a text without encoding it. */
function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 2;
      i++;
    } else bytes += 2;
  }
  return bytes;
}

/** Builds a CSV file row by row, counting its size as it grows. */
export class CsvWriter {
  private readonly lines: string[] = [BOM];
  private bytes = BOM_BYTES;

  constructor(private readonly limit = MAX_CSV_BYTES) {}

  /** The file's size so far, in bytes. */
  get size(): number {
    return this.bytes;
  }

  add(row: readonly CsvCell[]): void {
    const line = `${row.map(csvCell).join(',')}\r\n`;
    const bytes = this.bytes + utf8Length(line);
    if (bytes > this.limit) fail('too_large');
    this.lines.push(line);
    this.bytes = bytes;
  }

  blob(): Blob {
    // One part: a blob of thousands of small parts is slow to make and to read back.
    return new Blob([this.lines.join('')], { type: CSV_TYPE });
  }
}

/** The CSV file of the rows; fails with `too_large` past 64 MiB. */
export function writeCsv(rows: Iterable<readonly CsvCell[]>): Blob {
  const writer = new CsvWriter();
  for (const row of rows) writer.add(row);
  return writer.blob();
}
