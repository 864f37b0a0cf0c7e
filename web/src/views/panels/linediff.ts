// The line diff of the history panel: the page's current text against a revision. Common
// leading and trailing lines are cut off here first, so the text-diff library sees only the
// part that changed, as the lines already split (its text interface would join them, split them
// again and hand each change back as text to split once more), under a time limit. Past the
// limit, or for a middle too large to hand over at all, the diff is the common lines around the
// whole middle removed and the whole middle added: always shown, never frozen.
//
// Where a module worker can run, the diff is made there in one go: the library's first step
// (sets of every line on each side, to drop the lines found on one side only) runs in one task
// whatever its mode, and on a 1 MiB page it held the window 20–30 ms, some 100 ms the first
// time. Without a worker it runs here in the library's asynchronous mode, a step per task.

import { diffArrays, type ArrayChange } from 'diff';
import type { WorkerPort } from '../../shell/host/worker';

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

/** Both texts' lines and how many lines at each end they share. */
interface Split {
  old: string[];
  next: string[];
  head: number;
  tail: number;
}

function split(before: string, after: string): Split {
  const old = linesOf(before);
  const next = linesOf(after);
  return { old, next, ...commonEnds(old, next) };
}

/** Whether the changed middle goes to the library at all. */
function askLibrary({ old, next, head, tail }: Split, options: LineDiffOptions): boolean {
  const removed = old.length - head - tail;
  const added = next.length - head - tail;
  return removed > 0 && added > 0 && removed + added <= (options.maxLines ?? DIFF_MAX_LINES);
}

/** The runs from the library's changes of the middle, or the framed middle when it gave none. */
function runsOf({ old, next, head, tail }: Split, changes: ArrayChange<string>[] | undefined): DiffRun[] {
  if (!changes) return framed(old, next, head, tail, null);
  const middle: DiffRun[] = [];
  for (const change of changes) {
    const kind: LineKind = change.added ? 'added' : change.removed ? 'removed' : 'unchanged';
    push(middle, kind, change.value);
  }
  return framed(old, next, head, tail, middle);
}

const middleOf = ({ old, next, head, tail }: Split): [string[], string[]] => [old.slice(head, old.length - tail), next.slice(head, next.length - tail)];

/** Lines of `before` and `after` as runs, made at once: the worker's way. */
export function lineDiffNow(before: string, after: string, options: LineDiffOptions = {}): DiffRun[] {
  const parts = split(before, after);
  if (!askLibrary(parts, options)) return runsOf(parts, undefined);
  const [from, to] = middleOf(parts);
  return runsOf(parts, diffArrays(from, to, { timeout: options.timeout ?? DIFF_TIMEOUT_MS }));
}

/** Lines of `before` and `after` as runs; resolves in a later task, never blocking for the whole diff. */
export async function lineDiff(before: string, after: string, options: LineDiffOptions = {}): Promise<DiffRun[]> {
  // Splitting a long text takes a while, and so does the library's own reading of the middle:
  // each gets a task of its own, apart from the press that asked for the diff.
  await nextTask();
  const parts = split(before, after);
  if (!askLibrary(parts, options)) return runsOf(parts, undefined);
  await nextTask();
  const [from, to] = middleOf(parts);
  const changes = await new Promise<ArrayChange<string>[] | undefined>((resolve) => {
    diffArrays(from, to, { timeout: options.timeout ?? DIFF_TIMEOUT_MS, callback: resolve });
  });
  return runsOf(parts, changes);
}

/** What the diff worker is asked and answers. */
export interface LineDiffCall {
  readonly id: number;
  readonly before: string;
  readonly after: string;
  readonly options: LineDiffOptions;
}
/**
 * The runs as pairs of numbers, a kind (`KINDS`) and a line count each: the window holds both
 * texts and takes the lines from them, so the answer costs it no copy of 20,000 lines.
 */
export type LineDiffReply = { readonly id: number; readonly runs: Int32Array } | { readonly id: number; readonly error: string };

const KINDS: readonly LineKind[] = ['unchanged', 'removed', 'added'];

/** The worker's side: the reply to one call. */
export function answerLineDiff(call: LineDiffCall): LineDiffReply {
  try {
    const runs = lineDiffNow(call.before, call.after, call.options);
    const pairs = new Int32Array(runs.length * 2);
    runs.forEach((run, i) => {
      pairs[2 * i] = KINDS.indexOf(run.kind);
      pairs[2 * i + 1] = run.lines.length;
    });
    return { id: call.id, runs: pairs };
  } catch (e) {
    return { id: call.id, error: String(e) };
  }
}

/** The runs an answer's pairs stand for, their lines taken from the two texts. */
export function runsOfPairs(before: string, after: string, pairs: Int32Array): DiffRun[] {
  const old = linesOf(before);
  const next = linesOf(after);
  const runs: DiffRun[] = [];
  let o = 0;
  let n = 0;
  for (let i = 0; i + 1 < pairs.length; i += 2) {
    const kind = KINDS[pairs[i]!];
    const count = pairs[i + 1]!;
    if (!kind || count < 0) throw new Error('a malformed diff answer');
    // Unchanged and removed lines are the first text's, added ones the second's.
    const lines = kind === 'added' ? next.slice(n, n + count) : old.slice(o, o + count);
    if (lines.length !== count) throw new Error('a diff answer past the end of its text');
    if (kind !== 'added') o += count;
    if (kind !== 'removed') n += count;
    runs.push({ kind, lines });
  }
  if (o !== old.length || n !== next.length) throw new Error('a diff answer short of its texts');
  return runs;
}

/** The part of a Worker the differ uses. */
export type LineDiffWorker = WorkerPort<LineDiffCall, LineDiffReply>;

function moduleWorker(): LineDiffWorker {
  return new Worker(new URL('./linediff.worker.ts', import.meta.url), { type: 'module' }) as unknown as LineDiffWorker;
}

/** Line diffs for one panel: `diff` as `lineDiff` gives it, `close` ends the worker. */
export interface LineDiffer {
  diff(before: string, after: string, options?: LineDiffOptions): Promise<DiffRun[]>;
  close(): void;
}

/**
 * A differ with its worker started now, so that the first diff asked does not wait for it to
 * load. Where no worker can start, or once one fails, diffs are made here with `lineDiff`; a
 * call the failed worker held is made here too.
 */
export function lineDiffer(make?: () => LineDiffWorker): LineDiffer {
  let worker: LineDiffWorker | null = null;
  if (make || typeof Worker === 'function') {
    try {
      worker = (make ?? moduleWorker)();
    } catch {
      worker = null;
    }
  }
  const waiting = new Map<number, { call: LineDiffCall; resolve: (runs: DiffRun[]) => void; reject: (error: unknown) => void }>();
  let next = 0;
  const here = (call: LineDiffCall) => lineDiff(call.before, call.after, call.options);
  const fail = () => {
    worker?.terminate();
    worker = null;
    const held = [...waiting.values()];
    waiting.clear();
    for (const { call, resolve, reject } of held) here(call).then(resolve, reject);
  };
  if (worker) {
    worker.onmessage = (event) => {
      const reply = event.data;
      const call = waiting.get(reply.id);
      if (!call) return;
      waiting.delete(reply.id);
      let runs: DiffRun[] | null = null;
      if ('runs' in reply) {
        try {
          runs = runsOfPairs(call.call.before, call.call.after, reply.runs);
        } catch {
          runs = null;
        }
      }
      if (runs) call.resolve(runs);
      else here(call.call).then(call.resolve, call.reject);
    };
    worker.onerror = fail;
    worker.onmessageerror = fail;
  }
  return {
    diff(before, after, options = {}) {
      const call: LineDiffCall = { id: next++, before, after, options };
      if (!worker) return here(call);
      return new Promise((resolve, reject) => {
        waiting.set(call.id, { call, resolve, reject });
        worker!.postMessage(call);
      });
    },
    close() {
      worker?.terminate();
      worker = null;
      for (const { reject } of waiting.values()) reject(new Error('the diff was closed'));
      waiting.clear();
    },
  };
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

/** The most lines a step adds on each side while the lines in view are all drawn. */
export const DIFF_STEP = 50;

/**
 * The next range to draw on the way from `held` to `target`. Lines in view that are not drawn
 * (or a target that does not meet the held range) are drawn at once; otherwise the range grows
 * by at most a step on each side, so that no single frame lays out a whole chunk of new lines.
 * Lines leaving the range go at once.
 */
export function stepRange(held: readonly [number, number], target: readonly [number, number], firstInView: number, lastInView: number): [number, number] {
  if (firstInView < held[0] || lastInView > held[1] || held[1] < target[0] || held[0] > target[1]) return [target[0], target[1]];
  const from = target[0] < held[0] ? Math.max(target[0], held[0] - DIFF_STEP) : target[0];
  const to = target[1] > held[1] ? Math.min(target[1], held[1] + DIFF_STEP) : target[1];
  return [from, to];
}
