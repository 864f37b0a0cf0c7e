// A Markdown pipe table as rows of cells with their offsets, and the edits of the table editor,
// which keep the author's pipes, padding and escapes wherever an edit does not reach.

import { fail } from '../../../shell/host/errors';
import { parseBlocks } from '../../../workspace/document/blocks';

export interface Cell {
  /** Trimmed and unescaped. */
  value: string;
  /** Offsets of the value in the raw text. */
  start: number;
  end: number;
  /** The cell text with its padding. */
  raw: string;
}

export interface TableRow {
  line: string;
  start: number;
  cells: Cell[];
  eol: string;
  /** The line up to and including its first pipe ("" when implied). */
  prefix: string;
  /** The line from its last pipe ("" when implied). */
  suffix: string;
}

export type Align = 'left' | 'center' | 'right';

export type TableOp =
  | { type: 'write'; at: { row: number; col: number }; values: string[][] }
  | { type: 'insertRow'; row: number }
  | { type: 'deleteRow'; row: number }
  | { type: 'moveRow'; row: number; to: number }
  | { type: 'insertColumn'; col: number }
  | { type: 'deleteColumn'; col: number }
  | { type: 'moveColumn'; col: number; to: number }
  | { type: 'align'; col: number; align: Align };

const MAX_CELLS = 100_000;

function invalid(): never {
  fail('invalid_table');
}

/** Offsets of the unescaped pipes of a line. */
function pipes(line: string): number[] {
  const out: number[] = [];
  let slashes = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '|' && slashes % 2 === 0) out.push(i);
    slashes = c === '\\' ? slashes + 1 : 0;
  }
  return out;
}

function unescapeValue(text: string): string {
  return text.replace(/(\\+)\|/g, (_m, run: string) => '\\'.repeat(Math.floor(run.length / 2)) + '|');
}

function cellOf(line: string, lineStart: number, from: number, to: number): Cell {
  const raw = line.slice(from, to);
  const lead = raw.length - raw.trimStart().length;
  const trimmed = raw.trim();
  let start = from + lead;
  let end = start + trimmed.length;
  if (trimmed === '') start = end = from + Math.ceil(raw.length / 2);
  return { value: unescapeValue(trimmed), start: lineStart + start, end: lineStart + end, raw };
}

export function parseTable(raw: string): TableRow[] {
  const rows: TableRow[] = [];
  const re = /\r\n|\r|\n/g;
  let at = 0;
  for (;;) {
    const m = re.exec(raw);
    const lineEnd = m ? m.index : raw.length;
    const line = raw.slice(at, lineEnd);
    const eol = m ? m[0] : '';
    const bars = pipes(line);
    const leading = line.trimStart().startsWith('|');
    const lastContent = line.trimEnd().length - 1;
    const trailing = bars.length > 0 && bars[bars.length - 1] === lastContent && !(bars.length === 1 && leading);
    const bounds: number[] = [];
    if (!leading) bounds.push(-1);
    bounds.push(...bars);
    if (!trailing) bounds.push(line.length);
    const cells: Cell[] = [];
    for (let k = 0; k + 1 < bounds.length; k++) cells.push(cellOf(line, at, bounds[k]! + 1, bounds[k + 1]!));
    rows.push({
      line,
      start: at,
      cells,
      eol,
      prefix: leading ? line.slice(0, bars[0]! + 1) : '',
      suffix: trailing ? line.slice(bars[bars.length - 1]!) : '',
    });
    if (!m) return rows;
    at = m.index + m[0].length;
  }
}

export function columnCount(rows: readonly TableRow[]): number {
  return rows.reduce((n, r) => Math.max(n, r.cells.length), 0);
}

export function alignment(rows: readonly TableRow[], col: number): Align {
  const cell = rows[1]?.cells[col]?.value ?? '';
  if (cell.endsWith(':')) return cell.startsWith(':') ? 'center' : 'right';
  return 'left';
}

/** A cell's text with a new value between its padding. */
function writeCell(cell: string, value: string): string {
  const escaped = value.replace(/(\\*)\|/g, (_m, run: string) => '\\'.repeat(run.length * 2 + 1) + '|');
  const lead = /^\s*/.exec(cell)![0];
  const trail = /\s*$/.exec(cell.slice(lead.length))![0];
  if (cell.trim() === '') {
    const pad = cell.length > 0 ? ' ' : '';
    return value === '' ? cell : pad + escaped + pad;
  }
  return lead + escaped + trail;
}

interface Line {
  cells: string[];
  prefix: string;
  suffix: string;
  eol: string;
}

function linesOf(rows: readonly TableRow[]): Line[] {
  return rows.map((r) => ({ cells: r.cells.map((c) => c.raw), prefix: r.prefix, suffix: r.suffix, eol: r.eol }));
}

function oddBackslashes(text: string): boolean {
  const m = /\\+$/.exec(text);
  return m !== null && m[0].length % 2 === 1;
}

function lineText(line: Line): string {
  const cells = line.cells.map((c, k) => (oddBackslashes(c) && (k < line.cells.length - 1 || line.suffix) ? c + ' ' : c));
  let prefix = line.prefix;
  let suffix = line.suffix;
  const first = line.cells[0] ?? '';
  if (!prefix && (first.trim() === '' || (line.cells.length === 1 && !suffix) || /^\s*(```|~~~)/.test(first))) prefix = '|';
  if (!suffix && (line.cells[line.cells.length - 1] ?? '').trim() === '') suffix = '|';
  return prefix + cells.join('|') + suffix;
}

function join(lines: readonly Line[], eol: string): string {
  return lines.map((l, k) => lineText(l) + (k < lines.length - 1 ? l.eol || eol : '')).join('');
}

const filled = (cell: string | undefined) => cell !== undefined && cell.trim() !== '';

function emptyRow(columns: number, eol: string): Line {
  return { cells: Array.from({ length: columns }, () => '   '), prefix: '|', suffix: '|', eol };
}

export function editTable(raw: string, op: TableOp, eol: string): { raw: string; affected: number } {
  const rows = parseTable(raw);
  const columns = columnCount(rows);
  const count = rows.length;
  const lines = linesOf(rows);
  const body = (r: unknown) => Number.isInteger(r) && (r as number) >= 2;
  let affected = 0;
  switch (op.type) {
    case 'write': {
      const { row, col } = op.at ?? ({} as never);
      if (!Number.isInteger(row) || !Number.isInteger(col) || row === 1 || row < 0 || row > count || col < 0 || col >= columns) invalid();
      if (!Array.isArray(op.values) || op.values.some((r) => !Array.isArray(r) || r.some((v) => typeof v !== 'string' || /[\r\n]/.test(v)))) invalid();
      const width = Math.max(columns, col + Math.max(0, ...op.values.map((r) => r.length)));
      // Rows in order, skipping the delimiter row.
      const targets: number[] = [];
      for (let r = row; targets.length < op.values.length; r++) if (r !== 1) targets.push(r);
      const height = Math.max(count, (targets[targets.length - 1] ?? 0) + 1);
      if (Math.max(columns, width) * Math.max(count, height) > MAX_CELLS && (width > columns || height > count || op.values.length > 1)) invalid();
      if (width > columns) {
        lines.forEach((l, k) => {
          if (k > 1 && k >= 2) return;
          while (l.cells.length < width) l.cells.push(k === 1 ? ' --- ' : '   ');
        });
      }
      while (lines.length < height) {
        lines[lines.length - 1]!.eol ||= eol;
        lines.push(emptyRow(width, ''));
      }
      op.values.forEach((values, k) => {
        const line = lines[targets[k]!]!;
        values.forEach((value, j) => {
          const c = col + j;
          while (line.cells.length <= c) line.cells.push('   ');
          const before = line.cells[c]!;
          const next = writeCell(before, value);
          if (next !== before && filled(before)) affected++;
          line.cells[c] = next;
        });
      });
      break;
    }
    case 'insertRow': {
      if (!body(op.row) || op.row > count) invalid();
      const line = emptyRow(columns, eol);
      if (op.row === count) {
        lines[count - 1]!.eol ||= eol;
        line.eol = '';
      }
      lines.splice(op.row, 0, line);
      break;
    }
    case 'deleteRow': {
      if (!body(op.row) || op.row >= count) invalid();
      affected = lines[op.row]!.cells.filter(filled).length;
      const removed = lines.splice(op.row, 1)[0]!;
      if (op.row === count - 1) lines[lines.length - 1]!.eol = removed.eol;
      break;
    }
    case 'moveRow': {
      if (!body(op.row) || !body(op.to) || op.row >= count || op.to >= count) invalid();
      const ends = lines.map((l) => l.eol);
      const [line] = lines.splice(op.row, 1);
      lines.splice(op.to, 0, line!);
      lines.forEach((l, k) => (l.eol = ends[k]!));
      break;
    }
    case 'insertColumn': {
      if (!Number.isInteger(op.col) || op.col < 0 || op.col > columns) invalid();
      lines.forEach((l, k) => l.cells.splice(Math.min(op.col, l.cells.length), 0, k === 1 ? ' --- ' : '   '));
      break;
    }
    case 'deleteColumn': {
      if (!Number.isInteger(op.col) || op.col < 0 || op.col >= columns || columns <= 2) invalid();
      lines.forEach((l, k) => {
        if (k !== 1 && filled(l.cells[op.col])) affected++;
        l.cells.splice(op.col, 1);
      });
      break;
    }
    case 'moveColumn': {
      const ok = (c: unknown) => Number.isInteger(c) && (c as number) >= 0 && (c as number) < columns;
      if (!ok(op.col) || !ok(op.to)) invalid();
      lines.forEach((l) => {
        while (l.cells.length < columns) l.cells.push('   ');
        const [cell] = l.cells.splice(op.col, 1);
        l.cells.splice(op.to, 0, cell!);
      });
      break;
    }
    case 'align': {
      if (!Number.isInteger(op.col) || op.col < 0 || op.col >= columns || !['left', 'center', 'right'].includes(op.align)) invalid();
      const line = lines[1] ?? invalid();
      while (line.cells.length <= op.col) line.cells.push(' --- ');
      const cell = line.cells[op.col]!;
      const dashes = /-+/.exec(cell)?.[0] ?? '---';
      const body = op.align === 'left' ? ':' + dashes : op.align === 'center' ? ':' + dashes + ':' : dashes + ':';
      line.cells[op.col] = writeCell(cell, body);
      break;
    }
    default:
      invalid();
  }
  const next = join(lines, eol);
  const parsed = parseBlocks(next);
  if (parsed.length !== 1 || parsed[0]!.kind !== 'table') invalid();
  return { raw: next, affected };
}
