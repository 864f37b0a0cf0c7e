// Throughput of the block parser and the page document, with the CRDT library's own text
// operations on the same edits as the reference. Run with bench/web/run.

import * as Y from 'yjs';
import { parseBlocks } from '../../web/src/workspace/document/blocks';
import { PageDoc } from '../../web/src/workspace/document/pagedoc';
import { random } from '../random.mjs';
import { result } from '../result.mjs';

const words = 'the of and notes page block list card board link idea draft plan week review'.split(' ');

/** A page of mixed Markdown: headings, paragraphs, lists, tasks, quotes, code and tables. */
function page(rnd: () => number, limit: { chars?: number; lines?: number }): string {
  const lines: string[] = [];
  let chars = 0;
  const sentence = (n: number) => Array.from({ length: n }, () => words[Math.floor(rnd() * words.length)]).join(' ');
  const push = (line: string) => {
    lines.push(line);
    chars += line.length + 1;
  };
  while ((limit.chars === undefined || chars < limit.chars) && (limit.lines === undefined || lines.length < limit.lines)) {
    const r = rnd();
    if (r < 0.08) push('## ' + sentence(4));
    else if (r < 0.4) push(sentence(8 + Math.floor(rnd() * 30)) + '.');
    else if (r < 0.55) push('- ' + sentence(6));
    else if (r < 0.62) push('- [ ] ' + sentence(5));
    else if (r < 0.66) push('> ' + sentence(10));
    else if (r < 0.69) {
      push('```ts');
      push('const x = ' + Math.floor(rnd() * 100) + ';');
      push('```');
    } else if (r < 0.71) {
      push('| a | b |');
      push('|---|---|');
      push('| ' + sentence(2) + ' | ' + sentence(2) + ' |');
    } else push('');
  }
  let text = lines.join('\n');
  if (limit.lines !== undefined) text = lines.slice(0, limit.lines).join('\n');
  if (limit.chars !== undefined) text = text.slice(0, limit.chars);
  return text;
}

interface Edit {
  at: number;
  insert: string;
  remove: number;
}

/** Typing at a cursor: letters and spaces, some Enter and Backspace, now and then a jump. */
function typing(rnd: () => number, start: number, count: number): Edit[] {
  const edits: Edit[] = [];
  let length = start;
  let cursor = Math.floor(start / 2);
  for (let i = 0; i < count; i++) {
    if (rnd() < 0.002) cursor = Math.floor(rnd() * (length + 1));
    const r = rnd();
    if (r < 0.08 && cursor > 0) {
      edits.push({ at: cursor - 1, insert: '', remove: 1 });
      cursor--;
      length--;
    } else {
      const insert = r < 0.14 ? '\n' : r < 0.3 ? ' ' : String.fromCharCode(97 + Math.floor(rnd() * 26));
      edits.push({ at: cursor, insert, remove: 0 });
      cursor++;
      length++;
    }
  }
  return edits;
}

function time(run: () => void): number {
  const t = performance.now();
  run();
  return performance.now() - t;
}

/** Median time in ms of `runs` runs after one warm-up run. */
function median(runs: number, run: () => void): number {
  run();
  const times = Array.from({ length: runs }, () => time(run)).sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

const rows: string[][] = [];
function report(name: string, ms: number, amount: number, unit: string, extra = ''): void {
  const rate = amount / (ms / 1000);
  const rateText = rate >= 1e6 ? `${(rate / 1e6).toFixed(2)} M${unit}/s` : rate >= 1e3 ? `${(rate / 1e3).toFixed(1)} k${unit}/s` : `${rate.toFixed(1)} ${unit}/s`;
  rows.push([name, `${ms.toFixed(2)} ms`, rateText, extra]);
  if (process.env.BENCH_PROGRESS) console.log(rows[rows.length - 1]!.join('  '));
}

const MiB = 1 << 20;
const big = page(random(1), { chars: MiB });
const lines = page(random(2), { lines: 10_000 });
console.log(`pages: 1 MiB page ${big.length} chars, ${parseBlocks(big).length} blocks; 10,000-line page ${lines.length} chars, ${parseBlocks(lines).length} blocks`);

for (const [name, text] of [
  ['1 MiB page', big],
  ['10,000-line page', lines],
] as const) {
  const blocks = parseBlocks(text).length;
  report(`parseBlocks, ${name}`, median(9, () => parseBlocks(text)), text.length / MiB, 'MiB', `${blocks} blocks`);
  report(`PageDoc.open, ${name}`, median(5, () => PageDoc.open(text).destroy()), text.length / MiB, 'MiB');
  report(
    `raw CRDT insert of the text, ${name}`,
    median(5, () => {
      const doc = new Y.Doc();
      doc.getText('markdown').insert(0, text);
      doc.destroy();
    }),
    text.length / MiB,
    'MiB',
  );
}

const EDITS = Number(process.env.BENCH_EDITS ?? 100_000);
// A typist pauses now and then; without pauses the whole replay would be one undo step, whose
// bookkeeping in the CRDT library grows with every edit and hides everything else.
const PAUSE_EVERY = 50;
const start = page(random(3), { chars: 20_000 });
const edits = typing(random(4), start.length, EDITS);

function replayRaw(withHistory: boolean): { ms: number; text: string } {
  const doc = new Y.Doc();
  const text = doc.getText('markdown');
  text.insert(0, start);
  let updates = 0;
  let history: Y.UndoManager | undefined;
  if (withHistory) {
    history = new Y.UndoManager(text, { trackedOrigins: new Set(['local']) });
    doc.on('update', () => updates++);
  }
  const ms = time(() => {
    let n = 0;
    for (const e of edits) {
      doc.transact(() => {
        if (e.remove) text.delete(e.at, e.remove);
        if (e.insert) text.insert(e.at, e.insert);
      }, 'local');
      if (history && ++n % PAUSE_EVERY === 0) history.stopCapturing();
    }
  });
  const out = text.toString();
  history?.destroy();
  doc.destroy();
  return { ms, text: out };
}

/** Times the whole replay, and apart from it only the calls into the page document. */
function replayPage(): { ms: number; calls: number; text: string; blocks: number } {
  const doc = PageDoc.open(start);
  // Like the reference, someone listens to the updates (the workspace always does).
  let updates = 0;
  doc.onChange(() => updates++);
  let calls = 0;
  const ms = time(() => {
    let n = 0;
    for (const e of edits) {
      const text = doc.text;
      const next = text.slice(0, e.at) + e.insert + text.slice(e.at + e.remove);
      // The editor hands over a flat string; flattening the concatenation is the caller's work.
      next.charCodeAt(0);
      const t = performance.now();
      doc.editSource(text, next, [{ from: e.at, to: e.at + e.remove, insert: e.insert }]);
      calls += performance.now() - t;
      if (++n % PAUSE_EVERY === 0) doc.boundary();
    }
  });
  const out = { ms, calls, text: doc.text, blocks: doc.blocks.length };
  doc.destroy();
  return out;
}

function replayStrings(): number {
  let text = start;
  return time(() => {
    for (const e of edits) {
      text = text.slice(0, e.at) + e.insert + text.slice(e.at + e.remove);
      text.charCodeAt(e.at);
    }
  });
}

// Warm up both sides once on the full replay, then measure.
replayRaw(false);
replayPage();
const raw = replayRaw(false);
const rawHistory = replayRaw(true);
const strings = replayStrings();
const paged = replayPage();
if (paged.text !== raw.text) throw new Error('the page document and the raw text disagree after the replay');

console.log(`replay: ${EDITS} single-character edits from a ${start.length}-character page to ${paged.text.length} characters, ${paged.blocks} blocks, an undo step every ${PAUSE_EVERY} edits`);
report('replay, raw CRDT text operations', raw.ms, EDITS, 'edits');
report('replay, raw CRDT + update event + undo history', rawHistory.ms, EDITS, 'edits');
report('replay, the caller building each new text', strings, EDITS, 'edits');
const ratios = (ms: number) => `${(ms / raw.ms).toFixed(2)}x raw, ${(ms / rawHistory.ms).toFixed(2)}x raw with history`;
report('replay, PageDoc.editSource calls', paged.calls, EDITS, 'edits', ratios(paged.calls));
report('replay, PageDoc with the caller building each text', paged.ms, EDITS, 'edits', ratios(paged.ms));
result({ measure: `page document: ${EDITS} edits replayed through editSource`, value: paged.calls, unit: 'ms', floor: rawHistory.ms });

const width = [0, 1, 2, 3].map((k) => Math.max(...rows.map((r) => r[k]!.length)));
console.log('');
for (const r of rows) console.log(r.map((c, k) => (k === 0 ? c.padEnd(width[k]!) : c.padStart(width[k]!))).join('  '));
