import { describe, expect, it } from 'vitest';
import { SerialQueue } from './serial';

describe('SerialQueue', () => {
  it('runs tasks one at a time in order, past failures, and idles after all', async () => {
    const queue = new SerialQueue();
    const log: string[] = [];
    let running = 0;
    const task = (name: string, fail = false) => async () => {
      running++;
      expect(running).toBe(1);
      log.push(`start ${name}`);
      await new Promise((resolve) => setTimeout(resolve, 5));
      log.push(`end ${name}`);
      running--;
      if (fail) throw new Error(name);
      return name;
    };
    const a = queue.run(task('a'));
    const b = queue.run(task('b', true));
    const c = queue.run(task('c'));
    const idle = queue.idle();
    await expect(a).resolves.toBe('a');
    await expect(b).rejects.toThrow('b');
    await expect(c).resolves.toBe('c');
    await expect(idle).resolves.toBeUndefined();
    expect(log).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
  });

  it('idle waits for a failing last task and never fails', async () => {
    const queue = new SerialQueue();
    let done = false;
    void queue
      .run(async () => {
        await new Promise((resolve) => setTimeout(resolve, 5));
        done = true;
        throw new Error('late');
      })
      .catch(() => undefined);
    await queue.idle();
    expect(done).toBe(true);
  });
});
