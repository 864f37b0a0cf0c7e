import { describe, expect, test } from 'vitest';
import { docKey } from '../../store/cachekeys';
import { PageDoc } from '../../workspace/document/pagedoc';
import { pageProperties, type PropertyPage } from '../../workspace/links/properties';
import { restoreCachedDoc } from '../../workspace/work/work';
import { loadProperties, type LoadWork } from './loadprops';

function cachedState(props: Record<string, string>): string {
  const doc = PageDoc.open('# Page\n');
  doc.configure('page', { props });
  const text = JSON.stringify({ state: doc.snapshot() });
  doc.destroy();
  return text;
}

function project(count: number, stored: (index: number) => string | null | Promise<never>) {
  const pages: Record<string, PropertyPage> = {};
  const cache = new Map<string, string | null | Promise<never>>();
  for (let i = 0; i < count; i++) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    pages[id] = { id, path: `p${i}.md`, version: 3, shared: true };
    cache.set('x:' + docKey(id), stored(i));
  }
  const work: LoadWork = {
    isClosed: false,
    state: 'synced',
    data: { pages },
    docs: new Map(),
    metadata: new Map(),
    awaitingDisk: false,
    recovery: null,
    error: null,
    prefix: 'x:',
    db: { get: async (key) => (await cache.get(key)) ?? null },
  };
  return { work, ids: Object.keys(pages) };
}

describe('loading properties', () => {
  test('an unreadable state leaves its row missing and every other row loads', async () => {
    const broken = new Set([0, 9]);
    const { work, ids } = project(12, (i) => (i === 3 ? null : broken.has(i) ? '{"state": "bad"}' : i === 5 ? Promise.reject(new Error('io')) : cachedState({ n: String(i) })));
    const result = await loadProperties(work, ids, restoreCachedDoc, () => true);
    expect(result.unreadable.sort()).toEqual([ids[0], ids[3], ids[5], ids[9]].sort());
    expect(result.loaded).toHaveLength(8);
    expect(result.stopped).toBe(false);
    for (const [i, id] of ids.entries()) {
      const known = pageProperties(work, work.data.pages[id]!);
      if ([0, 3, 5, 9].includes(i)) expect(known).toBeUndefined();
      else expect(known?.get('n')).toBe(String(i));
    }
  });

  test('at most 40 rows a press, and it stops when the view changed', async () => {
    const { work, ids } = project(50, (i) => cachedState({ n: String(i) }));
    expect((await loadProperties(work, ids, restoreCachedDoc, () => true)).loaded).toHaveLength(40);
    let groups = 0;
    const stopped = await loadProperties(work, ids.slice(40), restoreCachedDoc, () => groups < 1, () => groups++);
    expect(stopped).toMatchObject({ stopped: true });
    expect(stopped.loaded).toHaveLength(8);
  });
});
