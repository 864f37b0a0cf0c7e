// The desktop cache store against the real native cache table (through the testing driver), and
// the in-memory stand-in the other store tests use, held to the same table of rules so the two
// cannot drift apart.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { QuillfenError } from '../shell/host/errors';
import { DriverHost, findDriver } from '../workspace/testing/driver';
import { cacheEdit, getBatched, type CacheStore } from './cache';
import { LocalCacheStore } from './local';
import { localFake } from './localFake';

const MiB = 1024 * 1024;
const binary = findDriver();

async function failure(operation: Promise<unknown>): Promise<string> {
  try {
    await operation;
  } catch (e) {
    expect(e).toBeInstanceOf(QuillfenError);
    return (e as QuillfenError).code;
  }
  return 'passed';
}

type Maker = () => Promise<{ store: CacheStore; end: () => Promise<void> }>;

const stores: [string, Maker | null][] = [
  ['the stand-in', async () => ({ store: new LocalCacheStore(localFake().run), end: async () => {} })],
  [
    'the native cache table',
    binary
      ? async () => {
          const data = mkdtempSync(join(tmpdir(), 'quillfen-cache-'));
          const host = new DriverHost(binary, data);
          return {
            store: host.store,
            end: async () => {
              await host.end();
              rmSync(data, { recursive: true, force: true });
            },
          };
        }
      : null,
  ],
];

for (const [name, make] of stores) {
  describe.skipIf(!make)(`desktop cache store over ${name}`, () => {
    let store: CacheStore;
    let end: () => Promise<void>;
    beforeAll(async () => {
      ({ store, end } = await make!());
    });
    afterAll(() => end());

    it.each([
      ['an empty key', '', 'bad_path'],
      ['a key of 513 bytes', 'k'.repeat(513), 'bad_path'],
      ['a key of 512 bytes', 'k'.repeat(510) + 'й', 'passed'],
      ['a tab', 'a\tb', 'bad_path'],
      ['U+0085', 'a\u0085b', 'bad_path'],
      ['U+009F', 'a\u009fb', 'bad_path'],
      ['DEL', 'a\u007fb', 'bad_path'],
      ['U+00A0', 'a\u00a0b', 'passed'],
    ])('refuses or accepts %s', async (_, key, code) => {
      expect(await failure(store.save([cacheEdit(key, 1)]))).toBe(code);
      expect(await failure(store.get(key))).toBe(code);
      expect(await failure(store.keys(key))).toBe(code);
    });

    it('round-trips values, deletes with null and lists by exact prefix', async () => {
      await store.save([
        cacheEdit('vault:g1:u1:index', { n: 1 }),
        cacheEdit('vault:g2:local:nav', 'x'),
        cacheEdit('a%c', 1),
        cacheEdit('abc', 1),
        cacheEdit('a_c', 1),
      ]);
      expect(await store.get('vault:g1:u1:index')).toBe('{"n":1}');
      expect((await store.keys('vault:')).sort()).toEqual(['vault:g1:u1:index', 'vault:g2:local:nav']);
      expect(await store.keys('a%')).toEqual(['a%c']);
      expect(await store.keys('a_')).toEqual(['a_c']);
      await store.save([{ key: 'abc', value: null }]);
      expect(await store.get('abc')).toBeNull();
      expect(await store.getMany(['a%c', 'abc', 'a_c'])).toEqual(['1', null, '1']);
    });

    it('stores nothing of a list with one bad change', async () => {
      expect(await failure(store.save([cacheEdit('all-or-none', 1), cacheEdit('', 2)]))).toBe('bad_path');
      expect(await store.get('all-or-none')).toBeNull();
    });

    it('refuses a batch of 129 keys and answers 128', async () => {
      const keys = Array.from({ length: 129 }, (_, i) => `batch${i}`);
      expect(await failure(store.getMany(keys))).toBe('too_large');
      expect(await store.getMany(keys.slice(0, 128))).toHaveLength(128);
    });

    it('stops before the value that crosses 4 MiB, and a batched read gets the rest', async () => {
      await store.save([
        { key: 'big:a', value: JSON.stringify('x'.repeat(3 * MiB)) },
        { key: 'big:b', value: JSON.stringify('y'.repeat(3 * MiB)) },
        { key: 'big:c', value: JSON.stringify('z'.repeat(MiB)) },
      ]);
      expect(await store.getMany(['big:a', 'big:b', 'big:c'])).toHaveLength(1);
      const all = await getBatched(store, ['big:a', 'big:b', 'big:c']);
      expect(all.map((value) => value?.slice(0, 2))).toEqual(['"x', '"y', '"z']);
    });
  });
}
