import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { CHANGED_BATCH, Folder, runLocal, type Command, type DiskChanged, type FileBytes, type FolderDriver, type OpenedFolder, type ReadManyItem } from './folder';
import { loadMetadata } from './sidefiles';

const opened: OpenedFolder = { id: 'grant-1', name: 'Notes', entries: [], recovery: null, watching: true };

type Answer = (command: Record<string, unknown>) => unknown;

/** A host that records every `local` command and answers through `answer`. */
function fakeHost(answer: Answer = () => null) {
  const sent: Record<string, unknown>[] = [];
  const handlers = new Set<(event: { payload: unknown }) => void>();
  const driver: FolderDriver = {
    invoke: async <T,>(name: string, args?: Record<string, unknown>): Promise<T> => {
      expect(name).toBe('local');
      expect(Object.keys(args ?? {})).toEqual(['command']);
      const command = structuredClone(args!.command) as Record<string, unknown>;
      sent.push(command);
      return answer(command) as T;
    },
    listen: async <T,>(event: string, handler: (event: { payload: T }) => void) => {
      expect(event).toBe('disk-changed');
      const h = handler as (event: { payload: unknown }) => void;
      handlers.add(h);
      return async () => {
        handlers.delete(h);
      };
    },
  };
  const emit = (payload: unknown) => {
    for (const h of [...handlers]) h({ payload });
  };
  return { driver, sent, emit, handlers };
}

/** A complete answer to a readMany request. */
function echo(command: Record<string, unknown>): ReadManyItem[] {
  return (command.paths as string[]).map((path) => ({ path, file: { text: path, hash: 'h', fileId: 'f', modified: 1 } }));
}

async function collect<T>(items: AsyncIterable<T[]>): Promise<T[][]> {
  const out: T[][] = [];
  for await (const batch of items) out.push(batch);
  return out;
}

const paths = (n: number, prefix = 'p') => Array.from({ length: n }, (_, k) => `${prefix}${k}.md`);

describe('runLocal', () => {
  test.each([
    ['a bare code', 'not_found', 'not_found'],
    ['a code with a detail', 'conflict:pending', 'conflict'],
    ['a decoder text', 'invalid args `command` for command `local`: unknown field `foo`', 'unexpected'],
  ])('a rejection with %s becomes its code', async (_, text, code) => {
    const invoke = () => Promise.reject(new Error(text));
    const error = await runLocal({ kind: 'recent' }, invoke).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(QuillfenError);
    expect((error as QuillfenError).code).toBe(code);
    expect((error as QuillfenError).details).toBe(`Error: ${text}`);
  });

  test('a coded error passes through as it is', async () => {
    const original = new QuillfenError('read_only', 0, 'x');
    await expect(runLocal({ kind: 'recent' }, () => Promise.reject(original))).rejects.toBe(original);
  });
});

describe('Folder.readHeld', () => {
  const TICKET = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
  const fileOf = (size: unknown) => ({ hash: 'h', fileId: 'f', modified: 1, size });
  /** A host whose `readHeld` answers `items` and holds `held` under its ticket. */
  function heldHost(items: unknown, held: Uint8Array, ticket: unknown = TICKET) {
    const fetched: string[] = [];
    const host = fakeHost(() => ({ items, ticket }));
    const driver: FolderDriver = {
      ...host.driver,
      fetchHeld: async (asked) => {
        fetched.push(asked);
        return held;
      },
    };
    return { folder: new Folder(opened, driver), sent: host.sent, fetched };
  }
  const bytes = new TextEncoder().encode('abcdef');

  test('each file gets its own part of the fetched bytes, in the order of the items', async () => {
    const { folder, sent, fetched } = heldHost(
      [
        { path: 'a.md', file: fileOf(2) },
        { path: 'gone.md', file: null },
        { path: 'bad.md', file: null, error: 'unsupported' },
        { path: 'b.md', file: fileOf(0) },
        { path: 'c.md', file: fileOf(4) },
      ],
      bytes,
    );
    const items = await folder.readHeld(['a.md', 'gone.md', 'bad.md', 'b.md', 'c.md']);
    expect(sent).toEqual([{ kind: 'readHeld', id: 'grant-1', paths: ['a.md', 'gone.md', 'bad.md', 'b.md', 'c.md'] }]);
    expect(fetched).toEqual([TICKET]);
    const text = (item: ReadManyItem<FileBytes>) => (item.file ? new TextDecoder().decode(item.file.bytes) : item.error ?? null);
    expect(items!.map(text)).toEqual(['ab', null, 'unsupported', '', 'cdef']);
    expect(items![0]!.file).toMatchObject({ hash: 'h', fileId: 'f', modified: 1 });
    expect(items![0]!.file).not.toHaveProperty('size');
  });

  test.each([
    ['sizes short of the bytes', [{ path: 'a.md', file: fileOf(5) }], TICKET],
    ['sizes past the bytes', [{ path: 'a.md', file: fileOf(7) }], TICKET],
    ['a negative size', [{ path: 'a.md', file: fileOf(-1) }, { path: 'b.md', file: fileOf(7) }], TICKET],
    ['a size that is no whole number', [{ path: 'a.md', file: fileOf(2.5) }, { path: 'b.md', file: fileOf(3.5) }], TICKET],
    ['a size that is no number', [{ path: 'a.md', file: fileOf('6') }], TICKET],
    ['another path', [{ path: 'b.md', file: fileOf(6) }], TICKET],
    ['no ticket', [{ path: 'a.md', file: fileOf(6) }], null],
    ['no items', [], TICKET],
  ])('an answer with %s is refused as io', async (_, items, ticket) => {
    const { folder } = heldHost(items, bytes, ticket);
    await expect(folder.readHeld(['a.md', 'b.md'])).rejects.toMatchObject({ code: 'io' });
  });

  test('a host that holds no bytes is not asked: the caller reads texts', async () => {
    const host = fakeHost();
    expect(await new Folder(opened, host.driver).readHeld(['a.md'])).toBeNull();
    expect(host.sent).toEqual([]);
  });
});

describe('Folder commands', () => {
  // Each operation and the exact command it sends.
  const cases: [string, (f: Folder) => Promise<unknown>, Command][] = [
    ['close', (f) => f.close(), { kind: 'close' }],
    ['tree', (f) => f.tree(), { kind: 'tree', id: 'grant-1' }],
    ['metadataPaths', (f) => f.metadataPaths(), { kind: 'metadataPaths', id: 'grant-1', pages: true }],
    ['metadataPaths without pages', (f) => f.metadataPaths(false), { kind: 'metadataPaths', id: 'grant-1', pages: false }],
    ['list', (f) => f.list('a'), { kind: 'list', id: 'grant-1', path: 'a' }],
    ['read', (f) => f.read('a.md'), { kind: 'read', id: 'grant-1', path: 'a.md' }],
    ['canCreate', (f) => f.canCreate('a.md'), { kind: 'canCreate', id: 'grant-1', path: 'a.md' }],
    ['readCanvas', (f) => f.readCanvas('c.canvas'), { kind: 'readCanvas', id: 'grant-1', path: 'c.canvas' }],
    ['readMany', (f) => f.readMany(['a.md']), { kind: 'readMany', id: 'grant-1', paths: ['a.md'] }],
    ['history', (f) => f.history('a.md'), { kind: 'history', id: 'grant-1', path: 'a.md' }],
    ['remember', (f) => f.remember('a.md', 'old'), { kind: 'remember', id: 'grant-1', path: 'a.md', text: 'old' }],
    [
      'commit',
      (f) => f.commit([{ path: 'a.md', expected: null, text: 'x' }], [{ key: 'k', value: '1' }]),
      { kind: 'commit', id: 'grant-1', commit: { writes: [{ path: 'a.md', expected: null, text: 'x' }], cache: [{ key: 'k', value: '1' }] } },
    ],
    ['mkdir', (f) => f.mkdir('new'), { kind: 'directory', id: 'grant-1', path: 'new' }],
    ['recover', (f) => f.recover(), { kind: 'recover', id: 'grant-1' }],
    [
      'archive with defaults',
      (f) => f.archive({ project: 'p', initial: false }),
      { kind: 'archive', id: 'grant-1', identity: { project: 'p', initial: false }, clear: [] },
    ],
    [
      'archive with cached writes',
      (f) => f.archive(null, [{ key: 'r', value: null }], [{ path: 'a.md', text: 't' }]),
      { kind: 'archive', id: 'grant-1', identity: null, clear: [{ key: 'r', value: null }], cached: [{ path: 'a.md', text: 't' }] },
    ],
    [
      'restoreCache',
      (f) => f.restoreCache({ project: 'p', initial: true }, [{ key: 'k', value: null }]),
      { kind: 'restoreCache', id: 'grant-1', identity: { project: 'p', initial: true }, changes: [{ key: 'k', value: null }] },
    ],
    ['media', (f) => f.media('a.png'), { kind: 'media', id: 'grant-1', path: 'a.png' }],
    ['mediaDigest', (f) => f.mediaDigest('a.png'), { kind: 'mediaDigest', id: 'grant-1', path: 'a.png' }],
    ['addMedia', (f) => f.addMedia('a.png', 'AAAA'), { kind: 'addMedia', id: 'grant-1', path: 'a.png', data: 'AAAA' }],
    ['show', (f) => f.show('a.md'), { kind: 'show', id: 'grant-1', path: 'a.md', open: false }],
    ['show and open', (f) => f.show('a.md', true), { kind: 'show', id: 'grant-1', path: 'a.md', open: true }],
  ];

  test.each(cases)('%s', async (_, run, expected) => {
    const host = fakeHost();
    await run(new Folder(opened, host.driver));
    expect(host.sent).toEqual([expected]);
  });

  test('the generic command cannot override the kind or the folder id', async () => {
    const host = fakeHost();
    const fields = { path: 'a.md', id: 'other', kind: 'media' } as unknown as { path: string };
    await new Folder(opened, host.driver).command('read', fields);
    expect(host.sent).toEqual([{ kind: 'read', id: 'grant-1', path: 'a.md' }]);
  });

  test('answers are handed back unchanged', async () => {
    const listing = { entries: [{ path: 'a.md', dir: false, size: 1, modified: 2, fileId: 'x' }], skipped: ['b'] };
    const host = fakeHost(() => listing);
    expect(await new Folder(opened, host.driver).tree()).toEqual(listing);
  });

  test('static operations', async () => {
    const host = fakeHost((c) => (c.kind === 'recent' ? [['g', '/home/u/Notes']] : c.kind === 'forget' ? null : opened));
    const picked = await Folder.pick(undefined, host.driver);
    const named = await Folder.pick('New project', host.driver);
    const reopened = await Folder.reopen('grant-1', host.driver);
    expect(await Folder.recent(host.driver)).toEqual([['g', '/home/u/Notes']]);
    expect(await Folder.forget('g', host.driver)).toBeNull();
    expect(host.sent).toEqual([
      { kind: 'pick' },
      { kind: 'pick', name: 'New project' },
      { kind: 'open', id: 'grant-1' },
      { kind: 'recent' },
      { kind: 'forget', id: 'g' },
    ]);
    expect(picked?.selection).toEqual(opened);
    expect(named?.selection.id).toBe('grant-1');
    expect(reopened.selection).toEqual(opened);
  });

  test('a cancelled pick makes no folder', async () => {
    const host = fakeHost(() => null);
    expect(await Folder.pick(undefined, host.driver)).toBeNull();
  });
});

describe('batched reads', () => {
  test.each([
    ['nothing', 0, 64, []],
    ['one short batch', 5, 64, [5]],
    ['150 paths in batches of 64', 150, 64, [64, 64, 22]],
    ['exactly two batches', 128, 64, [64, 64]],
    ['a size of its own', 7, 3, [3, 3, 1]],
  ])('batches: %s', async (_, n, size, sizes) => {
    const host = fakeHost(echo);
    const all = paths(n);
    const got = await collect(new Folder(opened, host.driver).batches(all, size));
    expect(host.sent.map((c) => (c.paths as string[]).length)).toEqual(sizes);
    expect(got.flat().map((item) => item.path)).toEqual(all);
    expect(host.sent.every((c) => c.kind === 'readMany' && c.id === 'grant-1' && !('fingerprints' in c))).toBe(true);
  });

  test('batches default to 64 and fingerprints always use 128 with the flag set', async () => {
    const host = fakeHost(echo);
    const folder = new Folder(opened, host.driver);
    await collect(folder.batches(paths(65)));
    await collect(folder.fingerprints(paths(300)));
    expect(host.sent.map((c) => [(c.paths as string[]).length, c.fingerprints])).toEqual([
      [64, undefined],
      [1, undefined],
      [128, true],
      [128, true],
      [44, true],
    ]);
  });

  test('changedFiles: one request per 16,384 paths with their hashes; the differing items in order', async () => {
    const all = paths(CHANGED_BATCH + 10);
    const host = fakeHost((c) => {
      const asked = c.paths as string[];
      return asked.filter((_, k) => k % 5000 === 3).map((path) => ({ path, file: null }));
    });
    const expected = all.map((path, k) => [path, k % 2 ? `h${k}` : null] as const);
    const got = await new Folder(opened, host.driver).changedFiles(expected);
    expect(host.sent.map((c) => [c.kind, c.id, (c.paths as string[]).length, (c.hashes as unknown[]).length])).toEqual([
      ['changedFiles', 'grant-1', CHANGED_BATCH, CHANGED_BATCH],
      ['changedFiles', 'grant-1', 10, 10],
    ]);
    expect((host.sent[1]!.hashes as unknown[]).slice(0, 2)).toEqual([null, `h${CHANGED_BATCH + 1}`]);
    expect(got.map((item) => item.path)).toEqual(['p3.md', 'p5003.md', 'p10003.md', 'p15003.md', `p${CHANGED_BATCH + 3}.md`]);
    expect(await new Folder(opened, fakeHost().driver).changedFiles([])).toEqual([]);
  });

  test.each<[string, [string, string | null, string?][], number | undefined, Record<string, unknown>[]]>([
    ['a hash alone: a line', [['a.md', 'h1']], undefined, [{ paths: [], hashes: [], byHash: 'a.md\th1\n' }]],
    [
      'hashes, then identities: the hashed lines before the lists, the others after',
      [['.quillfen/project.json', 'h1'], ['a.md', null, 'f1'], ['b.md', null, 'f2']],
      undefined,
      [{ paths: [], hashes: [], byHash: '.quillfen/project.json\th1\n', byIdentity: 'a.md\tf1\nb.md\tf2\n' }],
    ],
    // A path that cannot be a line stays in the lists, and so does every entry between it and
    // the lines on its side.
    [
      'a path with a tab in the middle',
      [['a.md', null, 'f1'], ['b.md', 'h2'], ['c\td.md', null, 'f3'], ['e.md', null, 'f4']],
      undefined,
      [{ paths: ['a.md', 'b.md', 'c\td.md'], hashes: [null, 'h2', null], fileIds: ['f1', null, 'f3'], byIdentity: 'e.md\tf4\n' }],
    ],
    [
      'a hash after an expected absence',
      [['a.md', 'h1'], ['b\n.md', 'h2'], ['c.md', null], ['d.md', 'h4']],
      undefined,
      [{ paths: ['b\n.md', 'c.md', 'd.md'], hashes: ['h2', null, 'h4'], byHash: 'a.md\th1\n' }],
    ],
    ['an identity with a hash beside it', [['a.md', 'h1', 'f1'], ['b.md', 'h2']], undefined, [{ paths: ['a.md', 'b.md'], hashes: ['h1', 'h2'], fileIds: ['f1', null] }]],
    ['no identity, no hash', [['a.md', null, 'f1'], ['b.md', null]], undefined, [{ paths: ['a.md', 'b.md'], hashes: [null, null], fileIds: ['f1', null] }]],
    [
      'one text per request',
      [['a.md', 'h1'], ['b.md', null, 'f2'], ['c.md', 'h3']],
      2,
      [
        { paths: [], hashes: [], byHash: 'a.md\th1\n', byIdentity: 'b.md\tf2\n' },
        { paths: [], hashes: [], byHash: 'c.md\th3\n' },
      ],
    ],
  ])('changedFiles sends %s', async (_, expected, size, sent) => {
    const host = fakeHost(() => []);
    await new Folder(opened, host.driver).changedFiles(expected, size);
    expect(host.sent.map(({ paths, hashes, fileIds, byIdentity, byHash }) => ({ paths, hashes, fileIds, byIdentity, byHash }))).toEqual(
      sent.map((fields) => ({ fileIds: undefined, byIdentity: undefined, byHash: undefined, ...fields })),
    );
  });

  test('changedFiles takes the answer to lines in the order of the request', async () => {
    const host = fakeHost(() => [{ path: 'm.json', file: null }, { path: 'b.md', file: null }]);
    const got = await new Folder(opened, host.driver).changedFiles([['m.json', 'h'], ['a.md', null, 'f1'], ['b.md', null, 'f2']]);
    expect(got.map((item) => item.path)).toEqual(['m.json', 'b.md']);
    const shuffled = new Folder(opened, fakeHost(() => [{ path: 'b.md', file: null }, { path: 'm.json', file: null }]).driver);
    expect(((await shuffled.changedFiles([['m.json', 'h'], ['a.md', null, 'f1'], ['b.md', null, 'f2']]).catch((e: unknown) => e)) as QuillfenError).code).toBe('io');
  });

  test.each([
    ['not a list', () => ({})],
    ['a path not asked', () => [{ path: 'x.md', file: null }]],
    ['paths out of order', () => [{ path: 'p2.md', file: null }, { path: 'p1.md', file: null }]],
    ['a path twice', () => [{ path: 'p1.md', file: null }, { path: 'p1.md', file: null }]],
  ])('changedFiles refuses an answer with %s', async (_, answer) => {
    const folder = new Folder(opened, fakeHost(answer).driver);
    const error = await folder.changedFiles(paths(3).map((path) => [path, null])).catch((e: unknown) => e);
    expect((error as QuillfenError).code).toBe('io');
  });

  test('a shorter answer covers a prefix and the rest is asked again', async () => {
    let first = true;
    const host = fakeHost((c) => {
      const items = echo(c);
      if (!first) return items;
      first = false;
      return items.slice(0, 40);
    });
    const all = paths(100);
    const got = await collect(new Folder(opened, host.driver).batches(all));
    expect(got.map((b) => b.length)).toEqual([40, 60]);
    expect((host.sent[1]!.paths as string[])[0]).toBe('p40.md');
    expect(got.flat().map((i) => i.path)).toEqual(all);
  });

  test('the next request waits until the consumer asks for it', async () => {
    const host = fakeHost(echo);
    const iterator = new Folder(opened, host.driver).batches(paths(200));
    expect(host.sent).toHaveLength(0);
    await iterator.next();
    expect(host.sent).toHaveLength(1);
    await iterator.return();
    expect(host.sent).toHaveLength(1);
  });

  test('requests sent ahead: in order, a shorter answer asked again first, a stop leaving nothing unhandled', async () => {
    // The second request is answered in part; a request sent ahead fails, the consumer stopping before it.
    const host = fakeHost((c) => {
      const first = (c.paths as string[])[0];
      if (first === 'p10.md') return echo(c).slice(0, 4);
      if (first === 'p30.md') return Promise.reject(new Error('io'));
      return echo(c);
    });
    const iterator = new Folder(opened, host.driver).batches(paths(40), 10, 2);
    const got: string[][] = [];
    for (let k = 0; k < 2; k++) {
      got.push(((await iterator.next()).value as ReadManyItem[]).map((item) => item.path));
      expect(host.sent).toHaveLength(3 + k);
    }
    await iterator.return();
    expect(got).toEqual([paths(10), paths(14).slice(10)]);
    expect(host.sent.map((c) => (c.paths as string[])[0])).toEqual(['p0.md', 'p10.md', 'p20.md', 'p30.md']);

    const whole = fakeHost((c) => ((c.paths as string[])[0] === 'p10.md' ? echo(c).slice(0, 4) : echo(c)));
    const all = await collect(new Folder(opened, whole.driver).batches(paths(35), 10, 2));
    expect(all.flat().map((item) => item.path)).toEqual(paths(35));
    expect(all.map((batch) => batch.length)).toEqual([10, 4, 6, 10, 5]);
  });

  const swap = (items: ReadManyItem[]) => {
    const copy = [...items];
    [copy[0], copy[1]] = [copy[1]!, copy[0]!];
    return copy;
  };
  test.each<[string, (items: ReadManyItem[]) => unknown]>([
    ['an empty answer', () => []],
    ['too many items', (items) => [...items, { path: 'extra.md', file: null }]],
    ['two paths swapped', swap],
    ['a path that was not asked', (items) => [{ ...items[0]!, path: 'P0.md' }, ...items.slice(1)]],
    ['an answer that is no list', () => ({ items: [] })],
    ['an item that is no object', (items) => [null, ...items.slice(1)]],
  ])('%s fails the sequence with io', async (_, spoil) => {
    const host = fakeHost((c) => spoil(echo(c)));
    const error = await collect(new Folder(opened, host.driver).batches(paths(3))).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(QuillfenError);
    expect((error as QuillfenError).code).toBe('io');
    expect(host.sent).toHaveLength(1);
  });

  test('batches handed out before a bad answer stay with the consumer', async () => {
    let calls = 0;
    const host = fakeHost((c) => (++calls === 1 ? echo(c) : []));
    const got: ReadManyItem[][] = [];
    const error = await (async () => {
      for await (const batch of new Folder(opened, host.driver).batches(paths(70))) got.push(batch);
    })().catch((e: unknown) => e);
    expect((error as QuillfenError).code).toBe('io');
    expect(got.map((b) => b.length)).toEqual([64]);
  });

  test('an item error is left to the caller', async () => {
    const host = fakeHost((c) => (c.paths as string[]).map((path) => ({ path, file: null, error: 'too_large' })));
    const [batch] = await collect(new Folder(opened, host.driver).batches(['big.md']));
    expect(batch).toEqual([{ path: 'big.md', file: null, error: 'too_large' }]);
  });

  test('the side-file loader reads through the adapter', async () => {
    const marker = '{"version":1,"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"}';
    const host = fakeHost((c) =>
      c.kind === 'metadataPaths'
        ? ['.quillfen/project.json']
        : (c.paths as string[]).map((path) => ({ path, file: { text: marker, hash: 'h1', fileId: 'f', modified: 0 } })),
    );
    const result = await loadMetadata(new Folder(opened, host.driver));
    expect(result.project).toBe('3f2504e0-4f89-41d3-9a0c-0305e82c3301');
    expect(host.sent.map((c) => c.kind)).toEqual(['metadataPaths', 'readMany']);
  });
});

describe('watch', () => {
  const event = (payload: Partial<DiskChanged> & { id: string }) => ({ paths: [], scan: true, ...payload });

  test('only this folder’s events reach the callback, until unwatched', async () => {
    const host = fakeHost();
    const seen: [string[], boolean][] = [];
    const stop = await new Folder(opened, host.driver).watch((paths, scan) => seen.push([paths, scan]));
    host.emit(event({ id: 'other', paths: ['x.md'] }));
    host.emit(event({ id: 'grant-1' }));
    host.emit(event({ id: 'grant-1', paths: ['a.png'], scan: false }));
    host.emit(null);
    await stop();
    host.emit(event({ id: 'grant-1', paths: ['late.md'] }));
    expect(seen).toEqual([
      [[], true],
      [['a.png'], false],
    ]);
    expect(host.handlers.size).toBe(0);
  });
});
