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

  // Steps of the given costs on a clock that only the steps move: the steps of each task, the
  // caller's first.
  const sliced = (costs: number[], options: Parameters<typeof runSliced>[4]) => {
    let time = 0;
    const tasks: (() => void)[] = [];
    const clock: Clock = { now: () => time, later: (run) => void tasks.push(run) };
    const slices: number[][] = [[]];
    function* steps(): Steps<void> {
      for (let k = 0; k < costs.length; k++) {
        slices.at(-1)!.push(k);
        time += costs[k]!;
        yield;
      }
    }
    let done = false;
    runSliced(steps(), () => (done = true), clock, 24, options);
    while (tasks.length > 0) {
      slices.push([]);
      tasks.shift()!();
    }
    return { caller: slices[0]!, slices: slices.slice(1), done };
  };

  test.each<[string, number[], Parameters<typeof runSliced>[4], number[][]]>([
    ['steps until the budget is spent, the last one past it', [18, 12, 12, 30, 5, 5, 5], {}, [[0, 1], [2, 3], [4, 5, 6]]],
    ['ahead: a slice ends before a step when the last one would not fit', [18, 12, 12, 30, 5, 5, 5], { ahead: true }, [[0], [1], [2], [3], [4, 5, 6]]],
    ['ahead: cheap steps still share a slice', [3, 3, 3, 3, 3, 3, 3, 3, 3], { ahead: true }, [[0, 1, 2, 3, 4, 5, 6], [7, 8]]],
    ['ahead: a slice always takes one step (the last finds the steps ended)', [40, 40], { ahead: true }, [[0], [1], []]],
  ])('%s', (_name, costs, options, expected) => {
    const run = sliced(costs, options);
    expect([run.caller, ...run.slices]).toEqual(expected);
    expect(run.done).toBe(true);
  });

  test('a deferred run takes no step in the caller\'s task', () => {
    const run = sliced([5, 5], { deferred: true, ahead: true });
    expect(run.caller).toEqual([]);
    expect(run.slices).toEqual([[0, 1]]);
    expect(run.done).toBe(true);
  });
});

