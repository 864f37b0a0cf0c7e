import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { shownEvery } from './progress';

type Step = readonly [at: number, value: number | 'cancel'];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
});
afterEach(() => {
  vi.useRealTimers();
});

/** The values shown, each with the time it was shown, for reports made at the given times. */
function shown(steps: readonly Step[], every = 100): [number, number][] {
  const start = performance.now();
  const seen: [number, number][] = [];
  const progress = shownEvery<number>(every, (value) => seen.push([value, performance.now() - start]));
  for (const [at, value] of steps) {
    vi.advanceTimersByTime(at - (performance.now() - start));
    if (value === 'cancel') progress.cancel();
    else progress.report(value);
  }
  vi.advanceTimersByTime(1000);
  return seen;
}

describe('progress counts shown at most every interval', () => {
  test.each<[string, Step[], [number, number][]]>([
    ['the first report at once', [[0, 1]], [[1, 0]]],
    ['reports every 16 ms: the latest one each interval, and the last one once they stop', [[0, 1], [16, 2], [32, 3], [48, 4], [64, 5], [80, 6], [96, 7], [112, 8], [128, 9]], [[1, 0], [7, 100], [9, 200]]],
    ['a report after a quiet interval at once', [[0, 1], [300, 2], [350, 3]], [[1, 0], [2, 300], [3, 400]]],
    ['a count still waiting when its step ends is never shown', [[0, 1], [20, 2], [40, 'cancel']], [[1, 0]]],
    ['after a cancel the next report is timed from the last one shown', [[0, 1], [20, 2], [40, 'cancel'], [60, 3]], [[1, 0], [3, 100]]],
  ])('%s', (_, steps, expected) => {
    expect(shown(steps)).toEqual(expected);
  });

  test('a clock set back does not hold the count back longer than one interval', () => {
    let clock = 10_000;
    const seen: number[] = [];
    const progress = shownEvery<number>(100, (value) => seen.push(value), () => clock);
    progress.report(1);
    clock = 0;
    progress.report(2);
    vi.advanceTimersByTime(100);
    expect(seen).toEqual([1, 2]);
  });
});
