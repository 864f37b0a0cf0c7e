import { describe, expect, test } from 'vitest';
import { deviceRevisions, mergeRevisions, type Revision } from './history';
import { answerLineDiff, drawnRange, lineCount, lineDiff, lineDiffer, lineDiffNow, linesOf, runText, shownSpans, stepRange, type DiffRun, type LineDiffCall, type LineDiffOptions, type LineDiffReply, type LineDiffWorker } from './linediff';

/** The diff in a one-line notation: `=a` unchanged, `-a` removed, `+a` added. */
const notation = (runs: DiffRun[]) => runs.flatMap((run) => run.lines.map((line) => ({ added: '+', removed: '-', unchanged: '=' })[run.kind] + line)).join(' ');

/** A stand-in for the module worker: answers in a later task, through a structured copy as a message is. */
function fakeWorker(answer: (call: LineDiffCall) => LineDiffReply | 'error' = answerLineDiff): LineDiffWorker & { calls: number; ended: boolean } {
  const worker = {
    onmessage: null as LineDiffWorker['onmessage'],
    onerror: null as LineDiffWorker['onerror'],
    calls: 0,
    ended: false,
    postMessage(call: LineDiffCall) {
      worker.calls++;
      const copy = structuredClone(call);
      setTimeout(() => {
        if (worker.ended) return;
        const reply = answer(copy);
        if (reply === 'error') worker.onerror?.(new Event('error'));
        else worker.onmessage?.(new MessageEvent('message', { data: structuredClone(reply) }));
      }, 0);
    },
    terminate() {
      worker.ended = true;
    },
  };
  return worker;
}

// Every way of making the diff gives the same runs: in the window, at once, and on a worker.
const ways: [string, (before: string, after: string, options?: LineDiffOptions) => Promise<DiffRun[]>][] = [
  ['in the window', lineDiff],
  ['at once', async (before, after, options) => lineDiffNow(before, after, options)],
  ['on a worker', (before, after, options) => lineDiffer(() => fakeWorker()).diff(before, after, options)],
];

describe.each(ways)('lineDiff, %s', (_, lineDiff) => {
  test.each([
    ['same text', 'a\nb\n', 'a\nb\n', '=a =b'],
    ['a line changed in the middle', 'a\nb\nc\n', 'a\nB\nc\n', '=a -b +B =c'],
    ['lines added at the end', 'a\n', 'a\nb\nc\n', '=a +b +c'],
    ['everything removed', 'a\nb\n', '', '-a -b'],
    ['from nothing', '', 'x\n', '+x'],
    ['CRLF against LF compares the lines', 'a\r\nb\r\n', 'a\nb\nc\n', '=a =b +c'],
    ['a missing final break is no change of the line', 'a\nb', 'a\nb\n', '=a =b'],
    ['two changes keep the common line between them', 'a\nb\nc\nd\ne\n', 'a\nX\nc\nY\ne\n', '=a -b +X =c -d +Y =e'],
    ['empty lines count', 'a\n\nb\n', 'a\nb\n', '=a - =b'],
    ['a changed line keeps a carriage return of its own', 'a\rb\nc\n', 'a\rb\nd\r\ne\r', '=a\rb -c +d +e\r'],
  ])('%s', async (_, before, after, expected) => {
    expect(notation(await lineDiff(before, after))).toBe(expected);
  });

  // Past the limit the common lines frame one removed and one added middle.
  test.each([
    ['too many lines for the library', 'head\nb\nc\nd\ntail\n', 'head\nB\nc\nD\ntail\n', { maxLines: 3 }, '=head -b -c -d +B +c +D =tail'],
    ['no time left for the library', 'head\nx\ny\ntail\n', 'head\ny\nx\ntail\n', { timeout: -1 }, '=head -x -y +y +x =tail'],
  ])('fallback when %s', async (_, before, after, options, expected) => {
    expect(notation(await lineDiff(before, after, options))).toBe(expected);
  });

  test('a large revision resolves without the library and keeps its common ends', async () => {
    const common = Array.from({ length: 50_000 }, (_, i) => `line ${i}`).join('\n');
    const before = `${common}\n${'old\n'.repeat(30_000)}${common}\n`;
    const after = `${common}\n${'new\n'.repeat(30_000)}${common}\n`;
    const runs = await lineDiff(before, after);
    expect(runs.map((run) => [run.kind, run.lines.length])).toEqual([
      ['unchanged', 50_000],
      ['removed', 30_000],
      ['added', 30_000],
      ['unchanged', 50_000],
    ]);
  });
});

describe('the diff worker', () => {
  const before = 'a\nb\nc\n';
  const after = 'a\nB\nc\n';
  const expected = '=a -b +B =c';

  test('is started with the differ and asked once a diff', async () => {
    let made = 0;
    const worker = fakeWorker();
    const differ = lineDiffer(() => (made++, worker));
    expect(made).toBe(1);
    expect(notation(await differ.diff(before, after))).toBe(expected);
    expect(notation(await differ.diff(after, before))).toBe('=a -B +b =c');
    expect(worker.calls).toBe(2);
    differ.close();
    expect(worker.ended).toBe(true);
  });

  // A worker that cannot give the diff never costs it: the window makes it instead.
  test.each([
    ['cannot start', () => { throw new Error('no worker'); }],
    ['fails on the way', () => fakeWorker(() => 'error')],
    ['answers with a failure', () => fakeWorker((call) => ({ id: call.id, error: 'broken' }))],
    ['answers with more lines than the texts have', () => fakeWorker((call) => ({ id: call.id, runs: Int32Array.of(0, 99) }))],
    ['answers with fewer lines than the texts have', () => fakeWorker((call) => ({ id: call.id, runs: Int32Array.of(0, 1) }))],
    ['answers with an unknown kind', () => fakeWorker((call) => ({ id: call.id, runs: Int32Array.of(7, 3) }))],
  ])('a worker that %s leaves the diff to the window', async (_, make: () => LineDiffWorker) => {
    const differ = lineDiffer(make);
    expect(notation(await differ.diff(before, after))).toBe(expected);
    expect(notation(await differ.diff(after, before))).toBe('=a -B +b =c');
  });

  test('a diff pending when the panel closes is refused, not left waiting', async () => {
    const differ = lineDiffer(() => fakeWorker());
    const pending = differ.diff(before, after);
    differ.close();
    await expect(pending).rejects.toThrow();
  });
});

describe('lineDiff', () => {
  test('the answer comes in a later task, so the window keeps painting meanwhile', async () => {
    let settled = false;
    const pending = lineDiff('a\nb\n', 'a\nc\n').then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await pending;
    expect(settled).toBe(true);
  });

  test('lines are shown with their signs', () => {
    expect(runText({ kind: 'added', lines: ['x', ''] })).toBe('+ x\n+ \n');
    expect(runText({ kind: 'removed', lines: ['y'] })).toBe('− y\n');
    expect(runText({ kind: 'unchanged', lines: ['z'] })).toBe('  z\n');
    expect(linesOf('')).toEqual([]);
  });
});

describe('the lines drawn of a long diff', () => {
  const runs: DiffRun[] = [
    { kind: 'unchanged', lines: ['a', 'b', 'c'] },
    { kind: 'removed', lines: ['d'] },
    { kind: 'added', lines: ['D', 'E'] },
    { kind: 'unchanged', lines: ['f'] },
  ];

  test.each([
    ['all of it', 0, 7, [['unchanged', '  a\n  b\n  c\n'], ['removed', '− d\n'], ['added', '+ D\n+ E\n'], ['unchanged', '  f\n']]],
    ['inside one run', 1, 2, [['unchanged', '  b\n']]],
    ['across runs, cut at both ends', 2, 5, [['unchanged', '  c\n'], ['removed', '− d\n'], ['added', '+ D\n']]],
    ['from a run\'s first line to its end', 3, 4, [['removed', '− d\n']]],
    ['the last line', 6, 7, [['unchanged', '  f\n']]],
    ['nothing', 4, 4, []],
  ])('%s', (_, from, to, expected) => {
    expect(shownSpans(runs, from, to).map((span) => [span.kind, span.text])).toEqual(expected);
    expect(lineCount(runs)).toBe(7);
  });

  test.each([
    ['the top of a long diff', 0, 40, 20_000, [0, 200]],
    ['the middle: whole chunks and one more each side', 1_234, 1_270, 20_000, [1_100, 1_400]],
    ['a view ending on a chunk edge', 150, 200, 20_000, [0, 300]],
    ['the end', 19_980, 20_000, 20_000, [19_800, 20_000]],
    ['a short diff is drawn whole', 0, 40, 12, [0, 12]],
  ])('drawn range: %s', (_, first, last, total, expected) => {
    expect(drawnRange(first, last, total)).toEqual(expected);
  });

  test.each([
    ['the first paint widened by a step', [0, 57], [0, 200], 0, 56, [0, 107]],
    ['the last step stops at the target', [0, 157], [0, 200], 0, 56, [0, 200]],
    ['both sides grow at once', [1_150, 1_250], [1_000, 1_400], 1_160, 1_240, [1_100, 1_300]],
    ['lines in view not drawn: the target at once', [0, 200], [1_100, 1_400], 1_234, 1_270, [1_100, 1_400]],
    ['a view running past the drawn end: the target at once', [0, 200], [0, 300], 180, 240, [0, 300]],
    ['lines leaving the range go at once', [0, 300], [100, 400], 220, 260, [100, 350]],
    ['at the target it stays', [0, 200], [0, 200], 0, 56, [0, 200]],
  ] as const)('drawn range step: %s', (_, held, target, first, last, expected) => {
    expect(stepRange(held, target, first, last)).toEqual(expected);
  });
});

describe('revisions', () => {
  const entry = (id: number, at: number, path = 'notes/a.md', text = `v${id}`) => ({ id, at, path, text });

  test('device rows of another path or without a finite time are left out', () => {
    const rows = deviceRevisions([entry(3, 300), entry(2, 200, 'old/a.md'), entry(1, Number.NaN)], 'notes/a.md');
    expect(rows).toEqual([{ key: 'local:3', at: 300, text: 'v3', source: 'local' }]);
  });

  test.each([
    ['device only, already newest first', [[['l3', 300], ['l1', 100]]], ['l3', 'l1']],
    ['cloud between device rows', [[['l3', 300], ['l1', 100]], [['c2', 200]]], ['l3', 'c2', 'l1']],
    ['equal times keep the order given', [[['l2', 200]], [['c2', 200]]], ['l2', 'c2']],
    ['nothing', [[], []], []],
  ] as const)('merge: %s', (_, lists, expected) => {
    const revisions = lists.map((list) => list.map(([key, at]): Revision => ({ key, at, text: key, source: key.startsWith('c') ? 'cloud' : 'local' })));
    expect(mergeRevisions(...revisions).map((revision) => revision.key)).toEqual(expected);
  });
});
