import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, zipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { NotionError } from './errors';
import { freshCounters, type ImportCounters } from './limits';
import { extra, rawZip, type RawEntry, type RawZip } from './testing/rawzip';
import { extractZip, listZip, parseZip, zipSource, type ZipSource } from './zip';

const text = (s: string) => new TextEncoder().encode(s);
const MiB = 1_048_576;

async function outcome(run: () => unknown): Promise<string> {
  try {
    await run();
    return 'ok';
  } catch (e) {
    if (!(e instanceof NotionError)) throw e;
    return e.path ? `${e.reason}:${e.path}` : e.reason;
  }
}

// A chosen file's pieces are let go with ArrayBuffer.prototype.transfer as they pass. Node 20 has
// no such method: one that detaches the same way makes bytes used after their next read show.
const nativeTransfer = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'transfer');
beforeAll(() => {
  if (nativeTransfer) return;
  Object.defineProperty(ArrayBuffer.prototype, 'transfer', {
    configurable: true,
    value(this: ArrayBuffer, length = 0) {
      structuredClone(this, { transfer: [this] });
      return new ArrayBuffer(length);
    },
  });
});
afterAll(() => {
  if (!nativeTransfer) delete (ArrayBuffer.prototype as { transfer?: unknown }).transfer;
});

/** Parses and extracts every file, as an import does; `via` gives the archive's source. */
async function readAll(bytes: Uint8Array, counters: ImportCounters = freshCounters(), via: (bytes: Uint8Array) => ZipSource = zipSource): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  const source = via(bytes);
  for (const entry of await parseZip(source, counters)) {
    out[entry.dir ? `${entry.name}/` : entry.name] = entry.dir ? '' : new TextDecoder().decode(await extractZip(source, entry));
  }
  return out;
}

/**
 * The archive as a chosen file; `reads` gets the range of each read. A file that `fails` refuses
 * every read from the `fails`-th on; `ends` is where its bytes end, when before its size.
 */
function chosenFile(bytes: Uint8Array, reads: [number, number][] = [], { fails = Infinity, ends = bytes.length } = {}): Blob {
  const slice = (from = 0, to = bytes.length) => ({
    arrayBuffer: async () => {
      reads.push([from, to]);
      if (reads.length >= fails) throw new DOMException('gone', 'NotReadableError');
      return bytes.slice(from, Math.min(to, ends)).buffer;
    },
  });
  return { size: bytes.length, slice } as unknown as Blob;
}
/** Pieces of a few bytes, and no file small enough to be read whole. */
const asFile = (bytes: Uint8Array) => zipSource(chosenFile(bytes), 'export.zip', { piece: 7, whole: 0 });

const one = (entry: Partial<RawEntry>, zip: Partial<RawZip> = {}) => rawZip({ entries: [{ name: 'a.md', data: '# A\n', ...entry }], ...zip });

describe('reading archives', () => {
  test('stored, deflated, folders and data descriptors', async () => {
    const zip = rawZip({
      entries: [
        { name: 'Docs/', method: 0, external: 0x41ed0010 },
        { name: 'Docs/a.md', data: '# A\n'.repeat(100), external: 0x81a40000 },
        { name: 'Docs/b.md', data: 'b', method: 0 },
        { name: 'c.md', data: 'signed', descriptor: 'signed', flags: 0x808 },
        { name: 'd.md', data: 'plain', descriptor: 'plain', flags: 0x808 },
        { name: 'e.md', data: 'extras', centralExtra: extra(0x5455, 5), localExtra: Uint8Array.of(...extra(0x7875, 11), ...extra(0x000a, 32)) },
      ],
    });
    expect(await readAll(zip)).toEqual({ 'Docs/': '', 'Docs/a.md': '# A\n'.repeat(100), 'Docs/b.md': 'b', 'c.md': 'signed', 'd.md': 'plain', 'e.md': 'extras' });
  });

  test('another writer: fflate', async () => {
    const zip = zipSync({ 'x/one.md': text('one'), 'two.md': [text('two'), { level: 0 }] });
    expect(await readAll(zip)).toEqual({ 'x/one.md': 'one', 'two.md': 'two' });
  });

  test.each([
    ['a comment of 65,535 bytes is read', { comment: new Uint8Array(65_535) }, 'ok'],
    ['an end record 65,558 bytes from the end is not found', { comment: new Uint8Array(65_535), trailer: Uint8Array.of(0) }, 'zip'],
  ])('%s', async (_, zip, result) => expect(await outcome(() => readAll(one({}, zip)))).toBe(result));

  test('counters run across archives', async () => {
    const counters = freshCounters();
    await readAll(one({ data: 'x'.repeat(1000) }), counters);
    expect(counters).toEqual({ expanded: 1000, entries: 1 });
    counters.entries = 2999;
    expect(await outcome(() => readAll(rawZip({ entries: [{ name: 'a.md' }, { name: 'b.md' }] }), counters))).toBe('limit');
    expect(await outcome(() => readAll(one({ data: 'x' }), { entries: 0, expanded: 96 * MiB }))).toBe('limit:a.md');
  });
});

describe('refusing the directory', () => {
  const symlink = 0xa1ff0000;
  test.each<[string, Partial<RawEntry>, Partial<RawZip>, string]>([
    // The end record
    ['split archive', {}, { end: { disks: 1 } }, 'format'],
    ['entry counts differ', {}, { end: { total: 2 } }, 'format'],
    ['ZIP64 count', {}, { end: { count: 0xffff } }, 'format'],
    ['ZIP64 offset', {}, { end: { cdOffset: 0xffffffff } }, 'format'],
    ['directory size lies', {}, { end: { cdSize: 10 } }, 'zip'],
    ['stub before the first record', {}, { stub: new Uint8Array(16) }, 'zip'],
    ['gap before the directory', {}, { gap: new Uint8Array(4) }, 'zip'],
    // Flags, methods, disks
    ['encrypted', { flags: 0x801 }, {}, 'format:a.md'],
    ['strong encryption bit', { flags: 0x840 }, {}, 'format:a.md'],
    ['bzip2', { method: 12, stored: new Uint8Array(4) }, {}, 'format:a.md'],
    ['stored with deflate options', { method: 0, flags: 0x802 }, {}, 'format:a.md'],
    ['on another disk', { disk: 1 }, {}, 'format:a.md'],
    // Names
    ['name not UTF-8', { name: Uint8Array.of(0x61, 0xff, 0x2e, 0x6d, 0x64) }, {}, 'encoding:a\ufffd.md'],
    ['parent', { name: '../x.md' }, {}, 'path:../x.md'],
    ['nested parent', { name: 'a/../../x.md' }, {}, 'path:a/../../x.md'],
    ['absolute', { name: '/x.md' }, {}, 'path:/x.md'],
    ['backslash', { name: 'a\\..\\x.md' }, {}, 'path:a\\..\\x.md'],
    ['drive', { name: 'C:/x.md' }, {}, 'path:C:/x.md'],
    ['NUL', { name: 'x\0.md' }, {}, 'path:x\0.md'],
    ['bidi override', { name: 'x\u202egpj.md' }, {}, 'path:x\u202egpj.md'],
    ['device', { name: 'Docs/con.md' }, {}, 'path:Docs/con.md'],
    ['full-width device', { name: 'ＣＯＮ.md' }, {}, 'path:ＣＯＮ.md'],
    ['8.3 alias', { name: 'a~1.md' }, {}, 'path:a~1.md'],
    ['percent escape', { name: 'file%20.md' }, {}, 'path:file%20.md'],
    ['slash look-alike', { name: 'a\u2215b.md' }, {}, 'path:a\u2215b.md'],
    ['Thumbs.db', { name: 'Thumbs.db' }, {}, 'path:Thumbs.db'],
    ['resource forks', { name: '__MACOSX/._a.md' }, {}, 'path:__MACOSX/._a.md'],
    ['.DS_Store', { name: 'Docs/.DS_Store' }, {}, 'path:Docs/.DS_Store'],
    ['empty name', { name: '/' }, {}, 'path'],
    // Attributes
    ['symbolic link', { external: symlink }, {}, 'path:a.md'],
    ['character device', { external: 0x21a40000 }, {}, 'path:a.md'],
    ['folder type on a file', { external: 0x41ed0000 }, {}, 'path:a.md'],
    ['reparse point', { external: 0x0400 }, {}, 'path:a.md'],
    ['volume label', { external: 0x0008 }, {}, 'path:a.md'],
    ['folder bit on a file', { external: 0x0010 }, {}, 'path:a.md'],
    // Sizes
    ['folder with data', { name: 'Docs/', data: 'x', method: 0 }, {}, 'zip:Docs'],
    ['stored sizes differ', { method: 0, compressed: 3 }, {}, 'zip:a.md'],
    ['1 KiB claiming 300 KiB', { stored: new Uint8Array(1024), size: 300 * 1024 }, {}, 'limit:a.md'],
    ['over 96 MiB', { stored: new Uint8Array(1024 * 1024), size: 97 * MiB }, {}, 'limit:a.md'],
    // Local records
    ['local flags differ', { local: { flags: 0 } }, {}, 'zip:a.md'],
    ['local method differs', { local: { method: 0 } }, {}, 'zip:a.md'],
    ['local name differs', { local: { name: 'b.md' } }, {}, 'zip:a.md'],
    ['local CRC differs', { local: { crc: 1 } }, {}, 'zip:a.md'],
    ['local size differs', { local: { size: 1 } }, {}, 'zip:a.md'],
    ['local header elsewhere', { offset: 4 }, {}, 'zip:a.md'],
    ['descriptor missing', { flags: 0x808 }, {}, 'zip:a.md'],
    ['descriptor lies', { flags: 0x808, descriptor: 'signed', crc: 5 }, {}, 'zip:a.md'],
    // Extras
    ['ZIP64 extra', { centralExtra: extra(0x0001, 8) }, {}, 'format:a.md'],
    ['Unicode path extra', { localExtra: extra(0x7075, 9) }, {}, 'format:a.md'],
    ['extra runs past its area', { centralExtra: extra(0x5455, 5).subarray(0, 6) }, {}, 'zip:a.md'],
  ])('%s', async (_, entry, zip, result) => {
    expect(await outcome(() => readAll(one(entry, zip)))).toBe(result);
    expect(await outcome(() => readAll(one(entry, zip), undefined, asFile))).toBe(result);
  });

  test.each<[string, RawEntry[], string]>([
    ['two entries share a record', [{ name: 'a.md', data: 'a' }, { name: 'a.md', data: 'a', offset: 0 }], 'zip'],
    ['more than 3,000 entries', Array.from({ length: 3001 }, (_, i) => ({ name: `p${i}.md`, method: 0 })), 'limit'],
  ])('%s', async (_, entries, result) => {
    expect(await outcome(() => readAll(rawZip({ entries })))).toBe(result);
    expect(await outcome(() => readAll(rawZip({ entries }), undefined, asFile))).toBe(result);
  });

  test('no byte is extracted before the whole directory passes', async () => {
    const zip = rawZip({ entries: [{ name: 'a.md', data: 'a' }, { name: '../b.md', data: 'b' }] });
    const inflate = vi.spyOn(globalThis, 'DecompressionStream');
    expect(await outcome(() => listZip(zipSource(zip)))).toBe('path:../b.md');
    expect(inflate).not.toHaveBeenCalled();
    inflate.mockRestore();
  });
});

describe('extracting', () => {
  const lyingAbout = (content: Uint8Array, size: number) => one({ stored: deflateSync(content), size, crc: 0 });

  test.each<[string, Uint8Array, string]>([
    ['the CRC of a 60 KiB entry lies', lyingAbout(new Uint8Array(60 * 1024), 60 * 1024), 'zip:a.md'],
    ['CRC lies', one({ crc: 7 }), 'zip:a.md'],
    ['stored CRC lies', one({ method: 0, crc: 7 }), 'zip:a.md'],
    ['fewer bytes than declared', lyingAbout(new Uint8Array(100), 200), 'zip:a.md'],
    ['more bytes than declared', lyingAbout(new Uint8Array(300), 200), 'zip:a.md'],
    ['not a deflate stream', one({ stored: Uint8Array.of(0xff, 0xff, 0xff, 0xff), size: 10 }), 'zip:a.md'],
    ['a deflate stream cut short', one({ stored: deflateSync(text('x'.repeat(5000))).subarray(0, 10), size: 5000 }), 'zip:a.md'],
  ])('%s', async (_, zip, result) => expect(await outcome(() => readAll(zip))).toBe(result));

  test('a 10 KiB entry expanding to 60 KiB is below the ratio rule', async () => {
    const content = new Uint8Array(60 * 1024).map((_, i) => (i * 7919) % 13);
    const zip = one({ data: content });
    const [entry] = await parseZip(zipSource(zip), freshCounters());
    expect(entry!.end - entry!.start).toBeLessThan(10 * 1024);
    const [file] = await listZip(zipSource(zip));
    expect(await file!.read()).toEqual(content);
  });

  test.each([
    ['inflates to 64 MiB', 64 * MiB],
    // Its data is one slice: written and closed at once, the output still read as it comes.
    ['inflates to 3 MiB from one slice', 3 * MiB],
  ])('a lying 60 KiB entry that %s stops one byte past its size', async (_, inflated) => {
    const stored = deflateSync(new Uint8Array(inflated));
    expect(stored.length > 4096).toBe(inflated > 4 * MiB);
    const zip = one({ stored, size: 60 * 1024, crc: 0 });
    const [entry] = await parseZip(zipSource(zip), freshCounters());
    const reads: number[] = [];
    const real = ReadableStreamDefaultReader.prototype.read;
    const spy = vi.spyOn(ReadableStreamDefaultReader.prototype, 'read').mockImplementation(async function (this: ReadableStreamDefaultReader) {
      const result = await real.call(this);
      if (!result.done && result.value instanceof Uint8Array) reads.push(result.value.length);
      return result;
    });
    try {
      expect(await outcome(() => extractZip(zipSource(zip), entry!))).toBe('zip:a.md');
    } finally {
      spy.mockRestore();
    }
    // The decompressor's output was read until it passed 60 KiB, not until the stream's end.
    expect(reads.reduce((a, b) => a + b, 0)).toBeLessThan(Math.min(4, inflated / MiB / 2) * MiB);
  });

  test('a cancelled extraction ends with the signal’s abort error', async () => {
    let seed = 1;
    const zip = one({ data: new Uint8Array(2 * MiB).map(() => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) });
    const [entry] = await parseZip(zipSource(zip), freshCounters());
    await expect(extractZip(zipSource(zip), entry!, AbortSignal.abort())).rejects.toMatchObject({ name: 'AbortError' });
    const controller = new AbortController();
    const [later] = await listZip(zipSource(zip), controller.signal);
    const reading = later!.read();
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' });
  });

  test('without a raw-deflate decompressor a deflated entry is `support`, a stored one still reads', async () => {
    vi.stubGlobal('DecompressionStream', undefined);
    try {
      expect(await outcome(() => readAll(one({})))).toBe('support:a.md');
      expect(await readAll(one({ method: 0 }))).toEqual({ 'a.md': '# A\n' });
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('a chosen file', () => {
  const noise = (n: number, seed: number) => new Uint8Array(n).map(() => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
  const entries: RawEntry[] = [
    { name: 'Docs/', method: 0 },
    { name: 'Docs/big.png', data: noise(200_000, 1), method: 0 },
    { name: 'Docs/deflated.png', data: noise(150_000, 2) },
    ...Array.from({ length: 40 }, (_, i) => ({ name: `p${i}.md`, data: `# Page ${i}\n`.repeat(40) })),
    { name: 'd.md', data: 'plain', descriptor: 'plain' as const, flags: 0x808 },
    { name: 'e.md', data: 'signed', descriptor: 'signed' as const, flags: 0x808 },
    { name: 'f.md', data: 'extras', localExtra: Uint8Array.of(...extra(0x7875, 11), ...extra(0x000a, 32)) },
  ];

  test.each([
    ['in file order, in pieces of 4,093 bytes', false, 4093],
    // Small entries only: each record and header then ends where a piece does.
    ['in file order, a byte at a time', false, 1],
    ['listed last to first', true, 4093],
  ])('reads what bytes at hand read, %s', async (_, reversed, piece) => {
    const zip = rawZip({ entries: piece === 1 ? entries.filter((e) => !String(e.name).endsWith('.png')) : entries, reversed });
    expect(await readAll(zip, undefined, (bytes) => zipSource(chosenFile(bytes), 'export.zip', { piece, whole: 0 }))).toEqual(await readAll(zip));
  });

  test('is read for its tail and directory, then a piece at a time, records and then data', async () => {
    const zip = rawZip({ entries });
    const reads: [number, number][] = [];
    await readAll(zip, undefined, (bytes) => zipSource(chosenFile(bytes, reads), 'export.zip', { piece: 4093, whole: 0 }));
    const cd = new DataView(zip.buffer, zip.byteOffset).getUint32(zip.length - 6, true);
    expect(reads.slice(0, 2)).toEqual([[Math.max(0, zip.length - 65_557), zip.length], [cd, zip.length - 22]]);
    const pieces = reads.slice(2);
    expect(Math.max(...pieces.map(([from, to]) => to - from))).toBeLessThanOrEqual(4093);
    // Two passes over the records, no more: what is read again is the second pass.
    expect(pieces.reduce((sum, [from, to]) => sum + to - from, 0)).toBeLessThan(2.2 * cd);
  });

  test('up to its whole-file size, is read in one read', async () => {
    const zip = rawZip({ entries });
    const reads: [number, number][] = [];
    expect(await readAll(zip, undefined, (bytes) => zipSource(chosenFile(bytes, reads), 'export.zip', { piece: 4093, whole: zip.length }))).toEqual(await readAll(zip));
    expect(reads).toEqual([[0, zip.length]]);
  });

  test.each<[string, { fails?: number; ends?: number }, number]>([
    ['the directory cannot be read', { fails: 2 }, 0],
    ['the records cannot be read', { fails: 3 }, 0],
    ['the file ends before its size', { ends: 100_000 }, 0],
    ['a file read whole cannot be read', { fails: 1 }, Infinity],
    ['a file read whole ends before its size', { ends: 100_000 }, Infinity],
  ])('%s: `read`, with the file’s name', async (_, how, whole) => {
    expect(await outcome(() => readAll(rawZip({ entries }), undefined, (bytes) => zipSource(chosenFile(bytes, [], how), 'export.zip', { piece: 4093, whole })))).toBe('read:export.zip');
  });
});

describe('listZip', () => {
  test.each<[string, RawEntry[], string]>([
    ['case twins collide', [{ name: 'Docs/a.md' }, { name: 'docs/A.md' }], 'collision:docs'],
    ['a folder entry and a file in it do not', [{ name: 'Docs/', method: 0 }, { name: 'Docs/a.md' }], 'ok'],
    ['two folder entries of one name collide', [{ name: 'Docs/', method: 0 }, { name: 'Docs/', method: 0 }], 'collision:Docs'],
  ])('%s', async (_, entries, result) => expect(await outcome(() => listZip(zipSource(rawZip({ entries }))))).toBe(result));

  test('more than 64 MiB is `limit`', async () => {
    expect(await outcome(() => listZip(zipSource(new Uint8Array(64 * MiB + 1))))).toBe('limit');
  });

  test('lists files only, each read on demand', async () => {
    const files = await listZip(zipSource(rawZip({ entries: [{ name: 'b/', method: 0 }, { name: 'b/c.json', data: '{}' }] })));
    expect(files.map((f) => [f.path, f.size])).toEqual([['b/c.json', 2]]);
    expect(new TextDecoder().decode(await files[0]!.read())).toBe('{}');
  });
});

// Archives as the common archiver on Linux writes them.
describe.runIf(hasInfoZip())('Info-ZIP archives', () => {
  const root = mkdtempSync(join(tmpdir(), 'qf-zip-'));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const tree = join(root, 'tree');
  mkdirSync(join(tree, 'Docs'), { recursive: true });
  writeFileSync(join(tree, 'Docs', 'a.md'), '# A\n'.repeat(2000));
  writeFileSync(join(tree, 'b.md'), 'b\n');
  const zip = (args: string[], cwd = root) => {
    const out = join(root, `${args.join('_').replace(/\W/g, '')}.zip`);
    rmSync(out, { force: true });
    if (args.includes('-')) writeFileSync(out, execFileSync('zip', ['-q', ...args], { cwd }));
    else execFileSync('zip', ['-q', ...args, out, 'tree'], { cwd });
    return new Uint8Array(readFileSync(out));
  };
  const expected = { 'tree/': '', 'tree/Docs/': '', 'tree/Docs/a.md': '# A\n'.repeat(2000), 'tree/b.md': 'b\n' };

  test('zip -r, with time and owner extras', async () => expect(await readAll(zip(['-r']))).toEqual(expected));
  test('zip -0', async () => expect(await readAll(zip(['-r', '-0']))).toEqual(expected));
  test('zip -r - into a pipe, with data descriptors', async () => {
    const bytes = zip(['-r', '-', 'tree']);
    expect(await readAll(bytes)).toEqual(expected);
  });
  test.each([
    ['encrypted', ['-r', '-P', 'secret'], 'format:tree/Docs/a.md'],
    ['bzip2', ['-r', '-Z', 'bzip2'], 'format:tree/Docs/a.md'],
    ['ZIP64', ['-r', '-fz'], 'format'],
  ])('%s is refused', async (_, args, result) => {
    expect(await outcome(() => readAll(zip(args)))).toBe(result);
  });
  test('a symbolic link is refused by name', async () => {
    symlinkSync('b.md', join(tree, 'link.md'));
    try {
      expect(await outcome(() => readAll(zip(['-r', '-y'])))).toBe('path:tree/link.md');
    } finally {
      rmSync(join(tree, 'link.md'));
    }
  });
  // zip 3.0 here writes a non-ASCII name as its UTF-8 bytes without the UTF-8 flag; with a
  // Unicode path extra (other locales) it is refused by entry, see the extras above.
  test('non-ASCII names read; another desktop’s leftovers are refused by entry', async () => {
    const other = join(root, 'other');
    mkdirSync(join(other, '__MACOSX'), { recursive: true });
    writeFileSync(join(other, 'Заметка.md'), 'x');
    const cyrillic = new Uint8Array(execFileSync('zip', ['-q', '-', 'Заметка.md'], { cwd: other, env: { ...process.env, LC_ALL: 'C.UTF-8' } }));
    expect(await readAll(cyrillic)).toEqual({ 'Заметка.md': 'x' });
    writeFileSync(join(other, '__MACOSX', '._x'), 'x');
    writeFileSync(join(other, '.DS_Store'), 'x');
    const mac = new Uint8Array(execFileSync('zip', ['-q', '-r', '-', '__MACOSX'], { cwd: other }));
    expect(await outcome(() => readAll(mac))).toBe('path:__MACOSX');
    const store = new Uint8Array(execFileSync('zip', ['-q', '-', '.DS_Store'], { cwd: other }));
    expect(await outcome(() => readAll(store))).toBe('path:.DS_Store');
  });
});

function hasInfoZip(): boolean {
  try {
    execFileSync('zip', ['-v'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
