// The pages of linked tiles load for what is drawn, eight at a time, each once while in view.

import { describe, expect, test } from 'vitest';
import type { Work } from '../../../workspace/work/work';
import { PageLoads } from './loads';

function fakeWork(ids: string[]) {
  const docs = new Map<string, object>();
  const waiting: { id: string; settle: (fail?: boolean) => void }[] = [];
  const loaded: string[] = [];
  const reported: unknown[] = [];
  let renders = 0;
  const work = {
    closed: false,
    docs,
    data: { pages: Object.fromEntries(ids.map((id) => [id, { id, missing: id === 'gone' }])) },
    load: (id: string) =>
      new Promise((resolve, reject) => {
        waiting.push({
          id,
          settle: (fail) => {
            loaded.push(id);
            if (fail) return reject(new Error(`no ${id}`));
            docs.set(id, {});
            resolve(docs.get(id));
          },
        });
      }),
    report: (error: unknown) => reported.push(error),
    render: () => renders++,
  };
  /** Settles every load asked for so far and lets the queue take its next batch. */
  const settle = async (fail: string[] = []) => {
    for (const load of waiting.splice(0)) load.settle(fail.includes(load.id));
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { work: work as unknown as Work, docs, waiting, loaded, reported, renders: () => renders, settle };
}

const pages = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `p${i + from}`);

describe('linked pages for the tiles drawn', () => {
  test('eight at a time, the view redrawn after each batch; loaded, missing and unknown pages are not asked for', async () => {
    const f = fakeWork([...pages(20), 'gone', 'held']);
    f.docs.set('held', {});
    const loads = new PageLoads(f.work);
    loads.drawn('a', new Set([...pages(12), 'gone', 'held', 'nowhere']));
    loads.drawn('b', new Set(pages(4, 10)));
    expect(f.waiting.map((load) => load.id)).toEqual(pages(8));
    await f.settle();
    expect([f.renders(), f.waiting.map((load) => load.id)]).toEqual([1, pages(6, 8)]);
    await f.settle();
    expect([f.renders(), f.loaded]).toEqual([2, pages(14)]);
  });

  test('a page scrolled out of view before its turn is not loaded', async () => {
    const f = fakeWork(pages(16));
    const loads = new PageLoads(f.work);
    loads.drawn('a', new Set(pages(16)));
    loads.drawn('a', new Set(pages(10)));
    await f.settle();
    await f.settle();
    expect(f.loaded).toEqual(pages(10));
  });

  test('a page released while still drawn waits until it has left the view and come back', async () => {
    const f = fakeWork(pages(2));
    const loads = new PageLoads(f.work);
    loads.drawn('a', new Set(pages(2)));
    await f.settle();
    f.docs.delete('p0');
    loads.drawn('a', new Set(pages(2)));
    expect(f.waiting).toEqual([]);
    loads.drawn('a', new Set(['p1']));
    loads.drawn('a', null);
    loads.drawn('b', new Set(['p0']));
    expect(f.waiting.map((load) => load.id)).toEqual(['p0']);
  });

  test('the first failure of a batch is reported and the rest still load', async () => {
    const f = fakeWork(pages(3));
    const loads = new PageLoads(f.work);
    loads.want(pages(3));
    await f.settle(['p0', 'p2']);
    expect([f.reported.map((error) => (error as Error).message), [...f.docs.keys()]]).toEqual([['no p0'], ['p1']]);
  });
});
