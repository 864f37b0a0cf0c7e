import { afterEach, describe, expect, it, vi } from 'vitest';
import { QuillfenError } from '../shell/host/errors';
import {
  cacheEdit,
  clearPrefix,
  getBatched,
  getJson,
  requireTabLock,
  tabLock,
  type CacheChange,
  type CacheStore,
} from './cache';
import {
  agentLogKey,
  cloudProjectPrefix,
  docKey,
  fileKey,
  folderPrefix,
  folderUnlinkKey,
  keyOwner,
  languageKey,
  lastKey,
  outboxKey,
  pageChunkKey,
  pageTemplatesKey,
  pluginsKey,
  projectListKey,
  projectOrderKey,
  queueGroupKey,
  recoverySlotKey,
  replicaKey,
  replicaPrefix,
  trashKey,
} from './cachekeys';
import { LocalCacheStore } from './local';
import { localFake } from './localFake';

async function failure(p: Promise<unknown>): Promise<string> {
  try {
    await p;
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  throw new Error('expected a rejection');
}

const MiB = 1024 * 1024;

describe('key layout', () => {
  // These keys are stored on users' devices; a change here orphans their data.
  it.each<[string, string]>([
    [cloudProjectPrefix('u1', 'p1'), 'account:u1:p:p1:'],
    [folderPrefix('g1', 'u1'), 'vault:g1:u1:'],
    [folderPrefix('g1', null), 'vault:g1:local:'],
    [replicaPrefix('u1', 'p1', 'r1'), 'account:u1:p:p1:replica:r1:'],
    [lastKey('u1'), 'last:u1'],
    [lastKey(null), 'last:local'],
    [projectListKey('u1'), 'account:u1:list'],
    [languageKey('u1'), 'account:u1:language'],
    [folderUnlinkKey('u1', 'p1', 'l1'), 'account:u1:folder-unlinks:p1:l1'],
    [projectOrderKey('u1'), 'account:u1:project-order'],
    [projectOrderKey(null), 'device:project-order'],
    [replicaKey('u1', 'p1', 'r1'), 'account:u1:replicas:p1:r1'],
    [pageChunkKey(2), 'pages:2'],
    [queueGroupKey(3), 'queue:3'],
    [outboxKey('e1'), 'outbox:e1'],
    [docKey('d1'), 'd:d1'],
    [fileKey('f1'), 'file:f1'],
    [recoverySlotKey(0), 'recovery:0'],
    [trashKey('p1', 't1'), 'trash:p1:t1'],
    [pluginsKey('p1'), 'plugins:1:p1'],
    [pageTemplatesKey('p1'), 'page-templates:p1'],
    [agentLogKey('p1'), 'mcp-log:1:p1'],
  ])('%s', (built, expected) => {
    expect(built).toBe(expected);
  });

  it.each<[string, string | null]>([
    ['account:u1:p:p1:index', 'u1'],
    ['account:u1', 'u1'],
    ['last:u1', 'u1'],
    ['last:local', 'local'],
    ['vault:g1:u1:index', null],
    ['device:active', null],
    ['accounts:u1:list', null],
  ])('the owner of %s is %s', (key, owner) => {
    expect(keyOwner(key)).toBe(owner);
  });
});

describe('cacheEdit', () => {
  it.each<[string, unknown, string | null]>([
    ['no value deletes', undefined, null],
    ['a string is quoted', 'x', '"x"'],
    ['an object', { a: [1, null] }, '{"a":[1,null]}'],
    ['null is a value', null, 'null'],
  ])('%s', (_, value, expected) => {
    expect(cacheEdit('k', value)).toEqual({ key: 'k', value: expected });
  });
});

/** A store whose batched reads are answered by `answer` and recorded. */
function scriptedStore(answer: (keys: readonly string[], call: number) => (string | null)[]): CacheStore & { requests: string[][] } {
  const requests: string[][] = [];
  return {
    requests,
    get: async () => null,
    getMany: async (keys) => {
      requests.push([...keys]);
      return answer(keys, requests.length - 1);
    },
    keys: async () => [],
    save: async () => {},
  };
}

describe('getBatched', () => {
  const keys = Array.from({ length: 300 }, (_, i) => `k${i}`);

  it('asks for at most 128 keys at a time', async () => {
    const store = scriptedStore((request) => request.map((key) => key.toUpperCase()));
    const values = await getBatched(store, keys);
    expect(store.requests.map((request) => request.length)).toEqual([128, 128, 44]);
    expect(values).toEqual(keys.map((key) => key.toUpperCase()));
  });

  it('starts the next request after a short answer', async () => {
    const store = scriptedStore((request, call) => request.slice(0, call === 0 ? 100 : request.length));
    const values = await getBatched(store, keys);
    expect(store.requests[1]![0]).toBe('k100');
    expect(store.requests.map((request) => request.length)).toEqual([128, 128, 72]);
    expect(values).toEqual(keys);
  });

  it.each<[string, (request: readonly string[]) => (string | null)[]]>([
    ['an empty answer', () => []],
    ['a longer answer', (request) => [...request, 'extra']],
  ])('fails with storage on %s', async (_, answer) => {
    expect(await failure(getBatched(scriptedStore(answer), keys))).toBe('storage');
  });

  it('sends nothing for no keys', async () => {
    const store = scriptedStore(() => []);
    expect(await getBatched(store, [])).toEqual([]);
    expect(store.requests).toEqual([]);
  });
});

describe('desktop store', () => {
  it('sends one local command per operation', async () => {
    const fake = localFake([['a', '"1"']]);
    const store = new LocalCacheStore(fake.run);
    await store.get('a');
    await store.getMany(['a', 'b']);
    await store.keys('a');
    await store.save([cacheEdit('b', 2), cacheEdit('a')]);
    expect(fake.sent).toEqual([
      { kind: 'cache', key: 'a' },
      { kind: 'cacheMany', keys: ['a', 'b'] },
      { kind: 'cacheKeys', prefix: 'a' },
      {
        kind: 'store',
        changes: [
          { key: 'b', value: '2' },
          { key: 'a', value: null },
        ],
      },
    ]);
    expect([...fake.table]).toEqual([['b', '2']]);
  });

  it('answers in key order with nulls for missing keys', async () => {
    const store = new LocalCacheStore(localFake([['a', '1'], ['c', '3']]).run);
    expect(await store.getMany(['c', 'b', 'a'])).toEqual(['3', null, '1']);
    expect(await store.get('b')).toBeNull();
  });

  it.each<[string, string, string | null]>([
    ['an empty key', '', 'bad_path'],
    ['a key of 513 bytes', 'k'.repeat(513), 'bad_path'],
    ['a key of 512 bytes', 'k'.repeat(510) + 'й', null],
    ['a tab', 'a\tb', 'bad_path'],
    ['U+0085', 'a\u0085b', 'bad_path'],
    ['DEL', 'a\u007fb', 'bad_path'],
    ['U+00A0', 'a\u00a0b', null],
  ])('refuses or accepts %s', async (_, key, code) => {
    const store = new LocalCacheStore(localFake().run);
    for (const operation of [store.get(key), store.keys(key), store.save([cacheEdit(key, 1)])]) {
      if (code === null) await operation;
      else expect(await failure(operation)).toBe(code);
    }
  });

  it('refuses a batch of 129 keys and answers 128', async () => {
    const store = new LocalCacheStore(localFake().run);
    const keys = Array.from({ length: 129 }, (_, i) => `k${i}`);
    expect(await failure(store.getMany(keys))).toBe('too_large');
    expect(await store.getMany(keys.slice(0, 128))).toHaveLength(128);
  });

  it('stops before the value that crosses 4 MiB, and getBatched reads the rest', async () => {
    const fake = localFake([
      ['a', 'x'.repeat(3 * MiB)],
      ['b', 'y'.repeat(3 * MiB)],
      ['c', 'z'.repeat(MiB)],
      ['big', 'w'.repeat(5 * MiB)],
    ]);
    const store = new LocalCacheStore(fake.run);
    expect(await store.getMany(['a', 'b', 'c'])).toHaveLength(1);
    expect(await store.getMany(['big', 'a'])).toHaveLength(1);
    const all = await getBatched(store, ['a', 'b', 'c']);
    expect(all.map((value) => value?.[0])).toEqual(['x', 'y', 'z']);
  });

  it('stores nothing of a list with one bad change', async () => {
    const fake = localFake();
    const store = new LocalCacheStore(fake.run);
    expect(await failure(store.save([cacheEdit('good', 1), cacheEdit('', 2)]))).toBe('bad_path');
    expect(fake.table.size).toBe(0);
  });

  it('lists keys by exact prefix', async () => {
    const store = new LocalCacheStore(
      localFake([
        ['vault:g1:u1:index', '1'],
        ['vault:g2:local:nav', '1'],
        ['account:u1:list', '1'],
        ['a%c', '1'],
        ['abc', '1'],
      ]).run,
    );
    expect((await store.keys('vault:')).sort()).toEqual(['vault:g1:u1:index', 'vault:g2:local:nav']);
    expect(await store.keys('a%')).toEqual(['a%c']);
  });

  it('refuses an answer of the wrong shape with storage', async () => {
    const store = new LocalCacheStore(async () => ({ value: 1 }));
    for (const operation of [store.get('a'), store.getMany(['a']), store.keys('a')]) {
      expect(await failure(operation)).toBe('storage');
    }
  });
});

describe('getJson and clearPrefix', () => {
  it('parses a value, falls back on none, and lets a parse error through', async () => {
    const store = new LocalCacheStore(localFake([['j', '{"a":1}'], ['bad', '{']]).run);
    expect(await getJson(store, 'j', null)).toEqual({ a: 1 });
    expect(await getJson(store, 'none', 'fallback')).toBe('fallback');
    await expect(getJson(store, 'bad', null)).rejects.toThrow(SyntaxError);
  });

  it('deletes every key of the prefix in one save', async () => {
    const fake = localFake([
      ['p:a', '1'],
      ['p:b', '1'],
      ['q:a', '1'],
    ]);
    const store = new LocalCacheStore(fake.run);
    await clearPrefix(store, 'p:');
    expect([...fake.table.keys()]).toEqual(['q:a']);
    const saves = fake.sent.filter((command) => command.kind === 'store');
    expect(saves).toHaveLength(1);
    expect((saves[0]!.changes as CacheChange[]).map((change) => change.key).sort()).toEqual(['p:a', 'p:b']);
  });
});

/** The browser's exclusive locks, reduced to what `tabLock` asks of them. */
function fakeLocks() {
  const held = new Set<string>();
  const names: string[] = [];
  return {
    names,
    request(name: string, options: { ifAvailable?: boolean }, callback: (lock: { name: string } | null) => unknown) {
      names.push(name);
      expect(options.ifAvailable).toBe(true);
      if (held.has(name)) return Promise.resolve(callback(null));
      held.add(name);
      return Promise.resolve(callback({ name })).finally(() => held.delete(name));
    },
  };
}

describe('tab locks', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('keeps a second tab out until the first releases', async () => {
    const locks = fakeLocks();
    vi.stubGlobal('navigator', { locks });
    const release = await requireTabLock('account:u1:p:p1:');
    expect(locks.names).toEqual(['qf:account:u1:p:p1:']);
    expect(await tabLock('account:u1:p:p1:')).toBeNull();
    expect(await failure(requireTabLock('account:u1:p:p1:'))).toBe('other_tab');
    expect(await tabLock('account:u1:p:p2:')).not.toBeNull();
    release();
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(await tabLock('account:u1:p:p1:')).not.toBeNull();
  });

  it.each<[string, unknown, unknown]>([
    ['on the desktop', { __QUILLFEN_INTERNALS__: {} }, { locks: fakeLocks() }],
    ['without browser locks', {}, {}],
  ])('always succeeds %s', async (_, windowObject, navigatorObject) => {
    vi.stubGlobal('window', windowObject);
    vi.stubGlobal('navigator', navigatorObject);
    const release = await requireTabLock('x');
    expect(await requireTabLock('x')).toBeTypeOf('function');
    release();
  });
});
