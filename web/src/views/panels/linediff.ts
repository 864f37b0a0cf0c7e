// The line diff of the history panel: the page's current text against a revision. Common
// leading and trailing lines are cut off here first, so the text-diff library sees only the
// part that changed, as the lines already split (its text interface would join them, split them
// again and hand each change back as text to split once more); it then runs in its asynchronous
// mode (one step per task) under a time limit. Past the limit, or for a middle too large to hand over at all, the diff is the common
// lines around the whole middle removed and the whole middle added: always shown, never frozen.

import { diffArrays, type ArrayChange } from 'diff';

export type LineKind = 'added' | 'removed' | 'unchanged';

/** Consecutive diff lines of one kind. */
export interface DiffRun {
  kind: LineKind;
  lines: string[];
}

export interface LineDiffOptions {
  /** Milliseconds the library may spend before the fallback is shown. */
  timeout?: number;
  /** Lines of the changed middle (both sides) above which the library is not asked. */
  maxLines?: number;
}

export const DIFF_TIMEOUT_MS = 1000;
export const DIFF_MAX_LINES = 40_000;

/** A text's lines; CRLF counts as one line break, and a final break ends the last line. */
export function linesOf(text: string): string[] {
  if (text === '') return [];
  // A plain split is several times faster than the pattern; most texts have no CR at all.
  const lines = text.includes('\r') ? text.split(/\r?\n/) : text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function push(runs: DiffRun[], kind: LineKind, lines: string[]): void {
  if (lines.length === 0) return;
  const last = runs[runs.length - 1];
  if (last && last.kind === kind) {
    for (const line of lines) last.lines.push(line);
  } else {
    runs.push({ kind, lines });
  }
}

/** The diff when the library gives no answer: common lines around one removed and one added middle. */
function framed(before: string[], after: string[], head: number, tail: number, middle: DiffRun[] | null): DiffRun[] {
  const runs: DiffRun[] = [];
  push(runs, 'unchanged', before.slice(0, head));
  if (middle) {
    for (const run of middle) push(runs, run.kind, run.lines);
  } else {
    push(runs, 'removed', before.slice(head, before.length - tail));
    push(runs, 'added', after.slice(head, after.length - tail));
  }
  push(runs, 'unchanged', before.slice(before.length - tail));
  return runs;
}

function commonEnds(before: string[], after: string[]): { head: number; tail: number } {
  const shorter = Math.min(before.length, after.length);
  let head = 0;
  while (head < shorter && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < shorter - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  return { head, tail };
}

/** A later task: the steps of a long diff run apart, so none holds the window for them all. */
const nextTask = () => new Promise<void>((done) => setTimeout(done, 0));

/** Lines of `before` and `after` as runs; resolves in a later task, never blocking for the whole diff. */
export async function lineDiff(before: string, after: string, options: LineDiffOptions = {}): Promise<DiffRun[]> {
  // Splitting a long text takes a while, and so does the library's own reading of the middle:
  // each gets a task of its own, apart from the press that asked for the diff.
  await nextTask();
  const old = linesOf(before);
  const next = linesOf(after);
  const { head, tail } = commonEnds(old, next);
  const removed = old.length - head - tail;
  const added = next.length - head - tail;
  if (removed === 0 || added === 0 || removed + added > (options.maxLines ?? DIFF_MAX_LINES)) return framed(old, next, head, tail, null);
  await nextTask();
  const changes = await new Promise<ArrayChange<string>[] | undefined>((resolve) => {
    diffArrays(old.slice(head, old.length - tail), next.slice(head, next.length - tail), { timeout: options.timeout ?? DIFF_TIMEOUT_MS, callback: resolve });
  });
  if (!changes) return framed(old, next, head, tail, null);
  const middle: DiffRun[] = [];
  for (const change of changes) {
    const kind: LineKind = change.added ? 'added' : change.removed ? 'removed' : 'unchanged';
    push(middle, kind, change.value);
  }
  return framed(old, next, head, tail, middle);
}

const PREFIX: Record<LineKind, string> = { added: '+ ', removed: '− ', unchanged: '  ' };

/** A run's text as the diff shows it: each line with its sign. */
export function runText(run: DiffRun): string {
  const prefix = PREFIX[run.kind];
  let text = '';
  for (const line of run.lines) text += prefix + line + '\n';
  return text;
}

/** One span of the shown diff: lines of one kind, each with its sign. */
export interface ShownSpan {
  kind: LineKind;
  text: string;
}

/** The number of lines of a diff. */
export function lineCount(runs: readonly DiffRun[]): number {
  let count = 0;
  for (const run of runs) count += run.lines.length;
  return count;
}

/** The lines `from` to `to` (exclusive) of a diff as spans, one per run they cross. */
export function shownSpans(runs: readonly DiffRun[], from: number, to: number): ShownSpan[] {
  const spans: ShownSpan[] = [];
  let start = 0;
  for (const run of runs) {
    const end = start + run.lines.length;
    if (end > from && start < to) {
      const lines = run.lines.slice(Math.max(0, from - start), Math.min(run.lines.length, to - start));
      spans.push({ kind: run.kind, text: runText({ kind: run.kind, lines }) });
    }
    if (end >= to) break;
    start = end;
  }
  return spans;
}

/** Lines drawn past each edge of what is in view, and the step by which the drawn range moves. */
export const DIFF_CHUNK = 100;

/** The range of lines to draw for the lines in view, widened to whole chunks and one more on each side. */
export function drawnRange(firstInView: number, lastInView: number, total: number): [number, number] {
  const from = Math.max(0, (Math.floor(firstInView / DIFF_CHUNK) - 1) * DIFF_CHUNK);
  const to = Math.min(total, (Math.ceil(lastInView / DIFF_CHUNK) + 1) * DIFF_CHUNK);
  return [Math.min(from, to), to];
}
