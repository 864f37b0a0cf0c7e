// CSV tables handed to other programs: a byte order mark, every cell quoted, CR LF line ends.
// Spreadsheets run a cell that starts like a formula, so text cells are guarded with an
// apostrophe where a formula could start.

import { fail } from '../../shell/host/errors';
import { bytesBlob } from './bytes';

/** The most bytes a CSV file may have, its byte order mark included. */
export const MAX_CSV_BYTES = 67_108_864;

export const CSV_TYPE = 'text/csv;charset=utf-8';

export type CsvCell = string | number | boolean | null | undefined;

const BOM = '\ufeff';
const encoder = new TextEncoder();
const BOM_BYTES = 3;
const STARTERS = '=+@\\-＝＋＠－';
/** A separator inside the text before white space (tabs excepted) and a formula character. */
const INNER = new RegExp(`([;\\t])(?=[^\\S\\t]*[${STARTERS}])`, 'g');
/** A start that a spreadsheet could read as a formula or as an empty leading cell. */
const LEADING = new RegExp(`^(?:[\\t\\r\\n]|[\\s\\p{Cf}\\p{Cc}]*[${STARTERS}])`, 'u');

/** A first unit no formula or leading blank starts with: an ASCII letter or digit. */
function plainStart(text: string): boolean {
  const unit = text.charCodeAt(0);
  return (unit >= 48 && unit <= 57) || ((unit | 32) >= 97 && (unit | 32) <= 122);
}

/** Text guarded against formula injection, before quoting. */
export function guardCell(text: string): string {
  // A table has thousands of cells, most of them plain words: the patterns run only where they can match.
  const inner = text.includes(';') || text.includes('\t') ? text.replace(INNER, "$1'") : text;
  return !plainStart(text) && LEADING.test(text) ? `'${inner}` : inner;
}

/** One cell's text as it goes between its quotes. */
function cellText(cell: CsvCell): string {
  const text = cell === null || cell === undefined ? '' : typeof cell === 'string' ? guardCell(cell) : String(cell);
  return text.includes('"') ? text.replaceAll('"', '""') : text;
}

/** One cell, quoted. */
export function csvCell(cell: CsvCell): string {
  return `"${cellText(cell)}"`;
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
  /** The UTF-8 size of the first `counted` lines. */
  private bytes = BOM_BYTES;
  private counted = 1;
  /** UTF-16 units of the lines not counted yet. */
  private units = 0;

  constructor(private readonly limit = MAX_CSV_BYTES) {}

  /** The file's size so far, in bytes. */
  get size(): number {
    this.count();
    return this.bytes;
  }

  add(row: readonly CsvCell[]): void {
    // The quotes between cells are joined in with them: one string less per cell.
    const line = row.length === 0 ? '\r\n' : `"${row.map(cellText).join('","')}"\r\n`;
    this.lines.push(line);
    this.units += line.length;
    // A UTF-16 unit is at most three UTF-8 bytes: lines are counted exactly only near the limit.
    if (this.bytes + 3 * this.units <= this.limit) return;
    this.count();
    if (this.bytes <= this.limit) return;
    this.lines.pop();
    this.counted--;
    this.bytes -= utf8Length(line);
    fail('too_large');
  }

  private count(): void {
    for (; this.counted < this.lines.length; this.counted++) this.bytes += utf8Length(this.lines[this.counted]!);
    this.units = 0;
  }

  blob(): Blob {
    // One part: a blob of thousands of small parts is slow to make and to read back.
    return bytesBlob(encoder.encode(this.lines.join('')), CSV_TYPE);
  }
}

/** The CSV file of the rows; fails with `too_large` past 64 MiB. */
export function writeCsv(rows: Iterable<readonly CsvCell[]>): Blob {
  const writer = new CsvWriter();
  for (const row of rows) writer.add(row);
  return writer.blob();
}
