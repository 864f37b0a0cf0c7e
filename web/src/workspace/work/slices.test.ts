import { describe, expect, test } from 'vitest';
import { HASH_RUN, contentHash } from '../files/text';
import { Slices, textHash } from './slices';

/**
 * Later tasks as the web view runs zero timers: every one that is due fires in the same go.
 * `fire` runs one such go and says which works ran in it.
 */
function batchedTimers() {
  let due: (() => void)[] = [];
  let running: string[] = [];
  const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  return {
    later: () => new Promise<void>((resolve) => due.push(resolve)),
    ran: (work: string) => running.push(work),
    async fire(): Promise<string[]> {
      running = [];
      const now = due;
      due = [];
      for (const resolve of now) resolve();
      await settle();
      return running;
    },
    get waiting() {
      return due.length;
    },
  };
}

async function work(name: string, steps: number, slices: Slices, ran: (name: string) => void): Promise<void> {
  for (let k = 0; k < steps; k++) {
    await slices.pass();
    ran(name);
  }
}

describe('slices shared by several works', () => {
  test.each([
    { works: { side: 3, hash: 3 } },
    { works: { side: 5, hash: 1 } },
    { works: { side: 2, hash: 4, patch: 3 } },
  ])('one work a task, in turn, until all end: $works', async ({ works }) => {
    const timers = batchedTimers();
    // Every pass hands the thread back.
    const slices = new Slices(0, timers.later);
    const done = Promise.all(Object.entries(works).map(([name, steps]) => work(name, steps, slices, timers.ran)));
    const tasks: string[][] = [];
    for (let guard = 0; guard < 100 && timers.waiting > 0; guard++) tasks.push(await timers.fire());
    await done;
    expect(tasks.every((ran) => ran.length <= 1)).toBe(true);
    const total = Object.values(works).reduce((a, b) => a + b, 0);
    expect(tasks.flat()).toHaveLength(total);
    for (const [name, steps] of Object.entries(works)) expect(tasks.flat().filter((ran) => ran === name)).toHaveLength(steps);
    // In turn: while two works wait, neither runs twice in a row.
    const both = Math.min(...Object.values(works)) * Object.keys(works).length;
    const order = tasks.flat().slice(0, both);
    expect(order.every((name, k) => k === 0 || name !== order[k - 1])).toBe(true);
    expect(slices.handed).toBe(total);
  });

  test.each([
    { works: 50, cost: 0, tasks: 1 },
    { works: 3, cost: 12, tasks: 3 },
  ])('$works works of $cost ms each, woken from their turns, run in $tasks tasks', async ({ works, cost, tasks }) => {
    const timers = batchedTimers();
    const slices = new Slices(8, timers.later);
    const done = Promise.all(
      Array.from({ length: works }, async (_, k) => {
        await slices.turn();
        const until = performance.now() + cost;
        while (performance.now() < until);
        timers.ran(`w${k}`);
      }),
    );
    const ran: string[][] = [];
    for (let guard = 0; guard < 100 && timers.waiting > 0; guard++) ran.push(await timers.fire());
    await done;
    expect(ran.filter((task) => task.length > 0)).toHaveLength(tasks);
    expect(ran.flat()).toHaveLength(works);
  });

  test('a work alone goes on at once while its slice lasts, and turn hands back even then', async () => {
    const timers = batchedTimers();
    const slices = new Slices(60_000, timers.later);
    const ran: string[] = [];
    await work('side', 4, slices, (name) => ran.push(name));
    expect(ran).toHaveLength(4);
    expect(timers.waiting).toBe(0);
    let turned = false;
    const turn = slices.turn().then(() => (turned = true));
    await Promise.resolve();
    expect(turned).toBe(false);
    await timers.fire();
    await turn;
    expect(turned).toBe(true);
    expect(slices.handed).toBe(1);
  });
});

describe('a text hashed for a save', () => {
  test.each([
    ['empty', 0, 0],
    ['short', 900, 0],
    ['one run exactly', HASH_RUN, 0],
    ['past one run', HASH_RUN + 1, 1],
  ])('%s: %i characters take %i turns before the hash', async (_, length, turns) => {
    const timers = batchedTimers();
    const slices = new Slices(60_000, timers.later);
    const text = 'ab\u00e9\u{1f600}'.repeat(Math.ceil(length / 5)).slice(0, length);
    const hashed = textHash(text, slices);
    // A short text asks for no later task: its hash waits for none.
    expect(timers.waiting).toBe(turns);
    while (timers.waiting > 0) await timers.fire();
    expect(await hashed).toBe(await contentHash(text));
    expect(slices.handed).toBe(turns);
  });
});
