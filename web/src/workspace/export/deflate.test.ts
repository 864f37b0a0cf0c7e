// The deflate workers' pool: batches answered in order by the least busy worker, a worker that
// fails hands its calls back for deflating in place, a closed pool answers nothing.

import { crc32 } from 'node:zlib';
import { inflateSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { answerCall, deflatePool, type DeflateCall, type DeflateReply, type DeflateWorker } from './deflate';

/** Workers that answer when told, receiving each call as a worker would (the buffers named moved); `fail` raises the worker's error event. */
function fakeWorkers() {
  const made: (DeflateWorker & { calls: DeflateCall[]; answer(): void; fail(): void; ended: boolean })[] = [];
  const make = (): DeflateWorker => {
    const worker = {
      onmessage: null as ((event: MessageEvent<DeflateReply>) => void) | null,
      onerror: null as ((event: Event) => void) | null,
      calls: [] as DeflateCall[],
      ended: false,
      postMessage(call: DeflateCall, transfer: Transferable[] = []) {
        worker.calls.push(structuredClone(call, { transfer }));
      },
      terminate() {
        worker.ended = true;
      },
      answer() {
        for (const call of worker.calls.splice(0)) worker.onmessage?.({ data: answerCall(call) } as MessageEvent<DeflateReply>);
      },
      fail() {
        worker.onerror?.(new Event('error'));
      },
    };
    made.push(worker);
    return worker;
  };
  return { made, make };
}

const text = (n: number) => new TextEncoder().encode('a line of a page\n'.repeat(n));

describe('deflatePool', () => {
  test('batches go to the least busy worker and come back as the entries deflated', async () => {
    const { made, make } = fakeWorkers();
    const pool = deflatePool({ size: 2, make })!;
    const first = pool.deflate([{ bytes: text(10), level: 5 }, { bytes: text(5000), level: 9 }]);
    const second = pool.deflate([{ bytes: text(1), level: 1 }]);
    expect(made.map((w) => w.calls.length)).toEqual([1, 1]);
    made[1]!.answer();
    made[0]!.answer();
    const [a, b] = (await first)!;
    expect(new TextDecoder().decode(inflateSync(a!.data))).toBe('a line of a page\n'.repeat(10));
    expect(inflateSync(b!.data)).toEqual(text(5000));
    expect([a!.crc, b!.crc]).toEqual([crc32(text(10)), crc32(text(5000))]);
    expect(inflateSync((await second)![0]!.data)).toEqual(text(1));
    pool.close();
    expect(made.every((w) => w.ended)).toBe(true);
    expect(await pool.deflate([{ bytes: text(1), level: 5 }])).toBeNull();
  });

  test('bytes marked to move leave the sender; a view into a larger buffer, or bytes not marked, are copied', async () => {
    const { made, make } = fakeWorkers();
    const pool = deflatePool({ size: 1, make })!;
    const moved = text(20);
    const kept = text(20);
    const whole = text(40);
    const view = whole.subarray(0, 20);
    const reply = pool.deflate([
      { bytes: moved, level: 5, move: true },
      { bytes: kept, level: 5 },
      { bytes: view, level: 5, move: true },
    ]);
    expect([moved.length, kept.length, view.length, whole.length]).toEqual([0, 20 * 17, 20, 40 * 17]);
    made[0]!.answer();
    const out = (await reply)!;
    expect(out.map((entry) => inflateSync(entry.data))).toEqual([text(20), text(20), text(40).subarray(0, 20)]);
    expect(out.map((entry) => entry.crc)).toEqual([crc32(text(20)), crc32(text(20)), crc32(text(40).subarray(0, 20))]);
  });

  test('a failing worker hands its calls back and takes no more; none standing, none made', async () => {
    const { made, make } = fakeWorkers();
    const pool = deflatePool({ size: 2, make })!;
    const lost = pool.deflate([{ bytes: text(3), level: 5 }]);
    made[0]!.fail();
    expect(await lost).toBeNull();
    expect(made[0]!.ended).toBe(true);
    const kept = pool.deflate([{ bytes: text(3), level: 5 }]);
    expect(made[1]!.calls.length).toBe(1);
    made[1]!.answer();
    expect(inflateSync((await kept)![0]!.data)).toEqual(text(3));
    made[1]!.fail();
    expect(await pool.deflate([{ bytes: text(3), level: 5 }])).toBeNull();
  });

  test('no workers where they cannot be made', () => {
    expect(deflatePool({ size: 2, make: () => { throw new Error('refused'); } })).toBeNull();
    // Node has no module workers of the web's kind.
    expect(typeof Worker === 'function' || deflatePool() === null).toBe(true);
  });
});
