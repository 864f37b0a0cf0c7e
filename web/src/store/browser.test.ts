import { IDBFactory, IDBKeyRange, IDBObjectStore } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../shell/host/errors';
import { BrowserCacheStore } from './browser';
import { cacheEdit, getBatched, type CacheChange } from './cache';

function newStore(scoped = true, indexedDB = new IDBFactory()): BrowserCacheStore {
  return new BrowserCacheStore('quillfen', scoped, { indexedDB, keyRange: IDBKeyRange });
}

async function contents(store: BrowserCacheStore): Promise<Record<string, string | null>> {
  const keys = (await store.keys('')).sort();
  const values = await getBatched(store, keys);
  return Object.fromEntries(keys.map((key, i) => [key, values[i]!]));
}

const active = (id: string, session = 's1'): CacheChange => cacheEdit('device:active', { id, session });

describe('browser store', () => {
  it('keeps values under their keys and deletes on null', async () => {
    const store = newStore();
    await store.save([cacheEdit('a', 1), cacheEdit('b', 'x'), { key: 'c', value: 'raw' }]);
    await store.save([cacheEdit('a')]);
    expect(await store.get('a')).toBeNull();
    expect(await store.getMany(['c', 'missing', 'b'])).toEqual(['raw', null, '"x"']);
  });

  it('lists the keys of a prefix and nothing beside it', async () => {
    const store = newStore(false);
    await store.save(['vault:g1:u1:index', 'vault:g2:local:nav', 'vaulted', 'account:u1:list', 'vault;'].map((key) => cacheEdit(key, 1)));
    expect((await store.keys('vault:')).sort()).toEqual(['vault:g1:u1:index', 'vault:g2:local:nav']);
  });

  it('stops a batched read right after the value that reaches 4,194,304 characters', async () => {
    const store = newStore();
    await store.save([
      { key: 'a', value: 'x'.repeat(4_194_303) },
      { key: 'b', value: 'y' },
      { key: 'c', value: 'z' },
    ]);
    expect((await store.getMany(['a', 'b', 'c'])).map((value) => value?.length)).toEqual([4_194_303, 1]);
    expect(await getBatched(store, ['a', 'b', 'c'])).toHaveLength(3);
  });

  it('keeps its data across a second connection to the same database', async () => {
    const factory = new IDBFactory();
    await newStore(true, factory).save([cacheEdit('k', 1)]);
    expect(await newStore(true, factory).get('k')).toBe('1');
  });

  it('opens again after its connection closed, and gives way to a version change', async () => {
    const factory = new IDBFactory();
    const store = newStore(true, factory);
    await store.save([cacheEdit('k', 1)]);
    store.close();
    expect(await store.get('k')).toBe('1');
    await new Promise<void>((resolve, reject) => {
      const upgrade = factory.open('quillfen', 2);
      upgrade.onsuccess = () => {
        upgrade.result.close();
        resolve();
      };
      upgrade.onerror = () => reject(upgrade.error);
      upgrade.onblocked = () => reject(new Error('the store kept its connection'));
    });
    // The database is now at version 2; opening at version 1 is refused.
    await expect(store.get('k')).rejects.toMatchObject({ code: 'storage' });
  });

  describe('scoping', () => {
    it.each<[string, CacheChange[], CacheChange[], boolean]>([
      ['a write of the active user', [active('u1')], [cacheEdit('account:u1:list', []), cacheEdit('last:u1', { cloud: 'p' })], true],
      ['last: of another user drops the whole list', [active('u1')], [cacheEdit('x', 1), cacheEdit('last:u2', { cloud: 'p' })], false],
      ['account: of another user', [active('u1')], [cacheEdit('account:u2:p:p1:index', {})], false],
      ['a deletion of another user is no write', [active('u1')], [cacheEdit('account:u2:list'), cacheEdit('x', 1)], true],
      ['signed out, last:local', [], [cacheEdit('last:local', { folder: 'g' })], true],
      ['signed out, an account key', [], [cacheEdit('account:u1:list', [])], false],
      ['an unreadable account record', [{ key: 'device:active', value: '{' }], [cacheEdit('last:local', 1)], false],
      ['keys outside accounts', [active('u1')], [cacheEdit('vault:g:u2:index', {}), cacheEdit('device:project-order', {})], true],
    ])('%s', async (_, before, changes, stored) => {
      const store = newStore();
      await store.save(before);
      const earlier = await contents(store);
      await store.save(changes);
      const expected = { ...earlier };
      for (const change of changes) {
        if (change.value === null) delete expected[change.key];
        else expected[change.key] = change.value;
      }
      expect(await contents(store)).toEqual(stored ? expected : earlier);
    });

    it('lets an unscoped store write any key', async () => {
      const store = newStore(false);
      await store.save([active('u1'), cacheEdit('last:u2', 1)]);
      expect(await store.get('last:u2')).toBe('1');
    });
  });

  it('changes the account record only for the same session', async () => {
    const store = newStore();
    await store.save([active('u1', 's1')]);
    expect(await store.updateActive('s2', { id: 'u1', session: 's2' })).toBe(false);
    expect(await store.updateActive('s1', { id: 'u1', session: 's1', name: 'N' })).toBe(true);
    expect(JSON.parse((await store.get('device:active'))!)).toEqual({ id: 'u1', session: 's1', name: 'N' });
    expect(await store.updateActive('s1')).toBe(true);
    expect(await store.get('device:active')).toBeNull();
    expect(await store.updateActive('s1', { id: 'u1' })).toBe(false);
  });

  describe('forkCleanProject', () => {
    const source = 'account:u1:p:p1:';
    const target = 'account:u1:p:p1:replica:r1:';
    const clean = { format: 3, id: 'p1', connection: { id: 'p1' }, pages: {}, pageCount: 1, queue: [], uploads: [], conflicts: {} };

    async function seeded(index: unknown, user = 'u1'): Promise<BrowserCacheStore> {
      const store = newStore();
      await store.save([active(user)]);
      await store.save(
        [
          cacheEdit(`${source}index`, index),
          cacheEdit(`${source}nav`, { tabs: [] }),
          { key: `${source}pages:0`, value: '[{"id":"a"}]' },
          { key: `${source}d:a`, value: '{"state":"AA=="}' },
          { key: `${source}ds:a`, value: '{"tag":"t","state":"AA=="}' },
          { key: `${source}card:c`, value: '{"id":"c"}' },
          { key: `${source}outbox:e`, value: 'body' },
          { key: `${source}recovery`, value: '{}' },
        ].filter(() => user === 'u1'),
      );
      return store;
    }

    it.each<[string, Record<string, unknown>]>([
      ['chunked pages', clean],
      ['cards in entries of their own', { ...clean, format: 5, tasks: {}, taskCount: 1 }],
    ])('copies index, navigation, chunks, page entries with their states and cards of a clean replica (%s)', async (_, index) => {
      const store = await seeded(index);
      expect(await store.forkCleanProject(source, target)).toBe(true);
      const copied = Object.keys(await contents(store)).filter((key) => key.startsWith(target));
      expect(copied.sort()).toEqual([`${target}card:c`, `${target}d:a`, `${target}ds:a`, `${target}index`, `${target}nav`, `${target}pages:0`]);
      expect(await store.get(`${target}pages:0`)).toBe('[{"id":"a"}]');
    });

    it.each<[string, Record<string, unknown>]>([
      ['format 4', { format: 4 }],
      ['format 5 with a grouped outbox', { format: 5, taskCount: 1, queueStart: 0, queueCount: 200 }],
      ['format 2', { format: 2 }],
      ['no connection', { connection: undefined }],
      ['an outbox entry', { queue: [{ id: 'e' }] }],
      ['an upload', { uploads: [{ id: 'u' }] }],
      ['an issue', { issue: { id: 'e', code: 'denied' } }],
      ['a conflict', { conflicts: { a: {} } }],
    ])('copies nothing with %s', async (_, change) => {
      const store = await seeded({ ...clean, ...change });
      expect(await store.forkCleanProject(source, target)).toBe(false);
      expect(await store.keys(target)).toEqual([]);
    });

    it('copies nothing for or into another user', async () => {
      const store = await seeded(clean);
      expect(await store.forkCleanProject(source, 'account:u2:p:p1:replica:r1:')).toBe(false);
      await store.save([active('u2')]);
      expect(await store.forkCleanProject(source, target)).toBe(false);
      expect(await store.keys('account:u1:p:p1:replica:')).toEqual([]);
    });
  });

  it.each<[string, CacheChange[]]>([
    ['an unscoped key', [cacheEdit('x', 1), cacheEdit('k', 2)]],
    ['a scoped key', [cacheEdit('x', 1), cacheEdit('last:local', 2)]],
  ])('reports a full store as storage_full and keeps nothing (%s)', async (_, changes) => {
    const store = newStore();
    await store.save([cacheEdit('k', 1)]);
    // The fake has no quota: the second put fails the way a full browser store does.
    const put = IDBObjectStore.prototype.put;
    let puts = 0;
    IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<typeof put>) {
      if (++puts === 2) throw new DOMException('full', 'QuotaExceededError');
      return put.apply(this, args);
    };
    try {
      await expect(store.save(changes)).rejects.toEqual(new QuillfenError('storage_full'));
    } finally {
      IDBObjectStore.prototype.put = put;
    }
    expect(await contents(store)).toEqual({ k: '1' });
  });
});
