import { describe, expect, test } from 'vitest';
import { CallWindow } from './limits';

const MINUTE = 60_000;

/** Each call: its time, and whether the window takes it. */
type Case = [name: string, limit: number, calls: [at: number, taken: boolean][]];

describe('CallWindow', () => {
  test.each<Case>([
    ['up to the limit, then refused', 3, [[0, true], [1, true], [2, true], [3, false]]],
    ['calls at the same moment count each', 2, [[5, true], [5, true], [5, false]]],
    ['a call leaves the window a full minute after it', 2, [[0, true], [1, true], [MINUTE - 1, false], [MINUTE, true], [MINUTE, false], [MINUTE + 1, true]]],
    ['a refused call takes no place', 1, [[0, true], [10, false], [20, false], [MINUTE, true], [MINUTE + 10, false]]],
    ['a quiet minute empties it', 2, [[0, true], [1, true], [10 * MINUTE, true], [10 * MINUTE, true], [10 * MINUTE, false]]],
  ])('%s', (_, limit, calls) => {
    const window = new CallWindow(MINUTE);
    expect(calls.map(([at]) => window.take(at, limit))).toEqual(calls.map(([, taken]) => taken));
  });

  test('over thousands of calls it keeps the order and the count, however often its list was compacted', () => {
    const window = new CallWindow(MINUTE);
    // 50 calls a minute against a limit of 40: each minute's first 40 are taken, then refused.
    const taken: number[] = [];
    for (let at = 0; at < 100 * MINUTE; at += MINUTE / 50) if (window.take(at, 40)) taken.push(at);
    const inEachMinute = Array.from({ length: 100 }, (_, minute) => taken.filter((at) => Math.floor(at / MINUTE) === minute).length);
    expect(inEachMinute).toEqual(Array(100).fill(40));
  });
});
