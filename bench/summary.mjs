// The summary table of a bench/run: every `@result` line of the benchmarks' output, in order,
// and every benchmark that failed (`@failed`).   node bench/summary.mjs LOG

import { readFileSync } from 'node:fs';

const lines = readFileSync(process.argv[2], 'utf8').split('\n');
const rows = [];
const failed = [];
for (const line of lines) {
  if (line.startsWith('@failed ')) failed.push(line.slice(8));
  if (!line.startsWith('@result ')) continue;
  try {
    rows.push(JSON.parse(line.slice(8)));
  } catch {
    failed.push(`unreadable result line: ${line}`);
  }
}

const figure = (value, unit) => {
  if (value === undefined || value === null) return '—';
  const rounded = Math.abs(value) >= 100 ? value.toFixed(0) : Math.abs(value) >= 10 ? value.toFixed(1) : value.toFixed(2);
  return unit ? `${rounded} ${unit}` : rounded;
};
const table = [['measure', 'value', 'floor', 'ratio', 'goal', 'met']];
for (const row of rows) {
  const ratio = Number.isFinite(row.floor) && row.floor !== 0 ? `${(row.value / row.floor).toFixed(2)}×` : '—';
  table.push([row.measure, figure(row.value, row.unit), figure(row.floor, row.unit), ratio, row.goal ?? '—', row.met === undefined ? '—' : row.met ? 'yes' : 'NO']);
}
const widths = table[0].map((_, k) => Math.max(...table.map((cells) => [...cells[k]].length)));
const print = (cells) => console.log(`| ${cells.map((cell, k) => cell + ' '.repeat(widths[k] - [...cell].length)).join(' | ')} |`);
console.log('');
console.log('== summary');
print(table[0]);
console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
for (const cells of table.slice(1)) print(cells);
const missed = rows.filter((row) => row.met === false).length;
console.log(`${rows.length} figures, ${rows.filter((row) => row.met === true).length} goals met, ${missed} missed`);
for (const name of failed) console.log(`failed: ${name}`);
