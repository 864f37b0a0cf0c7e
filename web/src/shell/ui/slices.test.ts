import { describe, expect, test } from 'vitest';
import type { Steps } from '../../workspace/search/index';
import { runSliced, type Clock } from './slices';

/** A clock on which every reading takes `tick` ms, and tasks wait until `next` runs them. */
function fakeClock(tick = 1) {
  let time = 0;
  const tasks: (() => void)[] = [];
  const clock: Clock = { now: () => (time += tick), later: (run) => void tasks.push(run) };
  return { clock, tasks, next: () => tasks.shift()?.() };
}

function* counting(total: number, log: string[]): Steps<number> {
  try {
    for (let k = 0; k < total; k++) {
      log.push(`step ${k}`);
      yield;
    }
    return total;
  } finally {
    log.push('closed');
  }
}

describe('sliced runs', () => {
  test('steps run until a slice is spent, then go on in a later task; done gets the value and the count', () => {
    const { clock, tasks, next } = fakeClock();
    const log: string[] = [];
    const done: unknown[] = [];
    runSliced(counting(10, log), (value, count) => done.push(value, count), clock, 4);
    // Each reading of the clock is 1 ms: the step that reaches 4 ms ends the slice.
    expect(log).toEqual(['step 0', 'step 1', 'step 2', 'step 3']);
    expect(tasks).toHaveLength(1);
    while (tasks.length > 0) next();
    expect(log).toHaveLength(11);
    expect(log.at(-1)).toBe('closed');
    expect(done).toEqual([10, { slices: 3, script: 13 }]);
  });

  test('a cancelled run closes its steps at once and never calls done, though its task still comes', () => {
    const { clock, tasks, next } = fakeClock();
    const log: string[] = [];
    let done = false;
    const run = runSliced(counting(10, log), () => (done = true), clock, 4);
    run.cancel();
    expect(log.at(-1)).toBe('closed');
    const taken = log.length;
    while (tasks.length > 0) next();
    expect(log).toHaveLength(taken);
    expect(done).toBe(false);
  });
});
