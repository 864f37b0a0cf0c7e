// The ZIP writer: entries read back unchanged, per-entry levels, a fixed time, and refusals of
// paths that would leave the folder, repeated paths, too many entries and a size limit; the
// stream that has its entries deflated elsewhere gives the same bytes.

import { unzipSync, Zip, ZipDeflate, ZipPassThrough } from 'fflate';
import { describe, expect, test } from 'vitest';
import { codeOf } from '../testing/project';
import { answerCall, deflatePool, type DeflateCall, type DeflatePool, type DeflateReply, type DeflateWorker } from './deflate';
import { MAX_ZIP_ENTRIES, pack, ZipStream, ZipWriter, type PackEntry } from './pack';

async function bytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

/** The central directory: name, compression method, DOS time and date of each entry. */
function directory(zip: Uint8Array): { name: string; method: number; time: number; date: number }[] {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const end = zip.length - 22;
  expect(view.getUint32(end, true)).toBe(0x06054b50);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const found = [];
  for (let i = 0; i < count; i++) {
    expect(view.getUint32(at, true)).toBe(0x02014b50);
    const nameLength = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(zip.slice(at + 46, at + 46 + nameLength));
    found.push({ name, method: view.getUint16(at + 10, true), time: view.getUint16(at + 12, true), date: view.getUint16(at + 14, true) });
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return found;
}

describe('pack', () => {
  test('entries come back as written, deflated unless stored, dated 1 January 2000', async () => {
    const text = '{\n  "version": 1\n}\n'.repeat(50);
    const image = new Uint8Array([137, 80, 78, 71, 1, 2, 3]);
    const blob = pack(
      new Map<string, PackEntry>([
        ['.quillfen/project.json', text],
        ['media/a.png', { data: image, level: 0 }],
      ]),
    );
    expect(blob.type).toBe('application/zip');
    const zip = await bytes(blob);
    const read = unzipSync(zip);
    expect(Object.keys(read)).toEqual(['.quillfen/project.json', 'media/a.png']);
    expect(new TextDecoder().decode(read['.quillfen/project.json'])).toBe(text);
    expect([...read['media/a.png']!]).toEqual([...image]);
    expect(directory(zip)).toEqual([
      { name: '.quillfen/project.json', method: 8, time: 0, date: ((2000 - 1980) << 9) | (1 << 5) | 1 },
      { name: 'media/a.png', method: 0, time: 0, date: ((2000 - 1980) << 9) | (1 << 5) | 1 },
    ]);
    // The same entries give the same bytes.
    expect(await bytes(pack({ '.quillfen/project.json': text, 'media/a.png': { data: image, level: 0 } }))).toEqual(zip);
  });

  test.each([
    ['an absolute path', '/etc/x', 'bad_path'],
    ['a parent folder', 'a/../../x', 'bad_path'],
    ['a backslash', 'a\\b', 'bad_path'],
    ['a drive', 'C:x', 'bad_path'],
    ['an empty part', 'a//b', 'bad_path'],
    ['an empty path', '', 'bad_path'],
  ])('refuses %s', async (_name, path, expected) => {
    expect(await codeOf(() => pack({ [path]: 'x' }))).toBe(expected);
  });

  test('refuses a repeated path, too many entries and an archive past its limit', async () => {
    expect(await codeOf(() => pack([['a', 'x'], ['a', 'y']]))).toBe('file_exists');
    const many = Array.from({ length: MAX_ZIP_ENTRIES }, (_, i) => [`t/${i}`, ''] as const);
    expect(await codeOf(() => pack(many))).toBe('too_large');
    const big = crypto.getRandomValues(new Uint8Array(4096));
    expect(await codeOf(() => pack({ a: { data: big, level: 0 } }, { limit: 4096 }))).toBe('too_large');
    expect(pack({ a: { data: big, level: 0 } }, { limit: 8192 }).size).toBeGreaterThan(4096);
  });

  // The archive made with the library's own deflating entries, as the writer made it before.
  function reference(entries: [string, Uint8Array, number][]): Uint8Array {
    const chunks: Uint8Array[] = [];
    const zip = new Zip((error, chunk) => {
      if (error) throw error;
      chunks.push(chunk);
    });
    for (const [path, data, level] of entries) {
      const mem = (Math.ceil(Math.max(8, Math.min(13, Math.log(data.length))) * 1.5) - 12) as 0;
      const file = level === 0 ? new ZipPassThrough(path) : new ZipDeflate(path, { level: level as 5, mem });
      file.mtime = new Date(2000, 0, 1);
      zip.add(file);
      file.push(data, true);
    }
    zip.end();
    return new Uint8Array(chunks.flatMap((c) => [...c]));
  }

  test('entry by entry, taken as it goes, the bytes are those of the library’s deflating entries', async () => {
    let seed = 7;
    const words = ['page', 'card', 'note', 'board', 'link', '\n', 'Привет', '- [ ] ', '# ', '🌿'];
    const prose = (n: number) => Array.from({ length: n }, () => words[(seed = (seed * 48271) % 2147483647) % words.length]).join(' ');
    const random = crypto.getRandomValues(new Uint8Array(50_000));
    const entries: [string, Uint8Array, number][] = [
      ['empty.md', new Uint8Array(0), 5],
      ['small.md', new TextEncoder().encode('# Small\n'), 5],
      ['window.md', new TextEncoder().encode(prose(12_000)), 5],
      ['edge.md', new TextEncoder().encode(prose(20_000)).subarray(0, 65_536), 5],
      ['past.md', new TextEncoder().encode(prose(20_000)).subarray(0, 65_537), 5],
      ['large.md', new TextEncoder().encode(prose(90_000)), 5],
      ['noise.bin', random, 5],
      ['best.md', new TextEncoder().encode(prose(3_000)), 9],
      ['fast.md', new TextEncoder().encode(prose(3_000)), 1],
      ['photo.png', random, 0],
    ];
    expect(entries[5]![1].length).toBeGreaterThan(3 * 98_304);
    const writer = new ZipWriter();
    const parts: Uint8Array[] = [];
    for (const [path, data, level] of entries) {
      writer.add(path, { data, level: level as 0 | 5 });
      expect(writer.pending).toBeGreaterThan(0);
      parts.push(writer.take());
      expect(writer.pending).toBe(0);
    }
    writer.end();
    parts.push(writer.take());
    const streamed = new Uint8Array(parts.flatMap((p) => [...p]));
    expect(streamed).toEqual(reference(entries));
    expect(writer.size).toBe(streamed.length);
    expect(await bytes(pack(entries.map(([path, data, level]) => [path, { data, level: level as 0 | 5 }])))).toEqual(streamed);
  });

  // Pieces that end inside a header, inside an entry's data, exactly at a chunk's end, and
  // pieces longer than several chunks.
  test.each([1, 7, 30, 1000, 8000])('taken in whole pieces of %i bytes into one buffer, the archive is the same', async (size) => {
    const entries: [string, PackEntry][] = [
      ['a.md', '# A\n'.repeat(40)],
      ['b.png', { data: crypto.getRandomValues(new Uint8Array(9000)), level: 0 }],
      ['c.md', ''],
      ['d.md', 'Б'.repeat(3000)],
    ];
    const writer = new ZipWriter();
    const parts: number[] = [];
    const buffers = new Set<ArrayBuffer>();
    const drain = () => {
      while (writer.pending >= size) {
        const piece = writer.takePiece(size);
        expect(piece.length).toBe(size);
        buffers.add(piece.buffer);
        parts.push(...piece);
      }
    };
    for (const [path, entry] of entries) {
      writer.add(path, entry);
      drain();
    }
    writer.end();
    drain();
    expect(writer.pending).toBeLessThan(size);
    parts.push(...writer.take());
    expect(new Uint8Array(parts)).toEqual(await bytes(pack(entries)));
    expect(buffers.size).toBe(1);
    expect(() => writer.takePiece(1)).toThrow(RangeError);
  });

  test('the writer refuses as pack does, its limit counted over everything taken', async () => {
    const writer = new ZipWriter(6000);
    writer.add('a', 'x');
    expect(await codeOf(() => writer.add('a', 'y'))).toBe('file_exists');
    expect(await codeOf(() => writer.add('../b', 'y'))).toBe('bad_path');
    writer.take();
    expect(await codeOf(() => writer.add('big', { data: crypto.getRandomValues(new Uint8Array(6000)), level: 0 }))).toBe('too_large');
  });
});

describe('ZipStream', () => {
  const encoder = new TextEncoder();
  let seed = 11;
  const prose = (n: number) => Array.from({ length: n }, () => ['page', 'card', '\n', 'Привет', '- [ ] ', '🌿'][(seed = (seed * 48271) % 2147483647) % 6]).join(' ');
  // Pages and side files as an export writes them, with a stored image and a page past one call.
  const entries: [string, PackEntry][] = [
    ['.quillfen/project.json', '{\n  "version": 1\n}\n'],
    ['media/a.png', { data: crypto.getRandomValues(new Uint8Array(3000)), level: 0 }],
    ...Array.from({ length: 150 }, (_, k): [string, PackEntry] => [`notes/${k}.md`, prose(k * 40)]),
    ['large.md', prose(40_000)],
    ['bytes.bin', { data: encoder.encode(prose(500)), level: 9 }],
    ['empty.md', ''],
  ];

  /**
   * A pool of workers that receive each call as a worker would (the bytes marked to move leave
   * the sender) and answer late and out of order, or fail instead of answering (`broken`).
   */
  function latePool(broken = false, seen?: (call: DeflateCall) => void): DeflatePool & { calls: number } {
    let calls = 0;
    const make = (): DeflateWorker => {
      const worker: DeflateWorker = {
        onmessage: null,
        onerror: null,
        postMessage(call: DeflateCall, transfer: Transferable[] = []) {
          calls++;
          const received = structuredClone(call, { transfer });
          seen?.(received);
          setTimeout(() => {
            if (broken) worker.onerror?.(new Event('error'));
            else worker.onmessage?.({ data: answerCall(received) } as MessageEvent<DeflateReply>);
          }, Math.random() * 5);
        },
        terminate() {},
      };
      return worker;
    };
    const pool = deflatePool({ size: 3, make })!;
    return {
      deflate: (entries) => pool.deflate(entries),
      sameSides: (pages) => pool.sameSides(pages),
      close: () => pool.close(),
      get calls() {
        return calls;
      },
    };
  }

  async function streamed(pool: DeflatePool | null, list = entries): Promise<Uint8Array> {
    const writer = new ZipWriter();
    const parts: Uint8Array[] = [];
    const stream = new ZipStream(writer, pool, () => void parts.push(writer.take()));
    for (const [path, entry] of list) await stream.add(path, entry);
    await stream.flush();
    writer.end();
    parts.push(writer.take());
    return new Uint8Array(parts.flatMap((p) => [...p]));
  }

  test('entries deflated elsewhere, answered out of order or not at all (their bytes gone with the worker), give the bytes of pack', async () => {
    const packed = await bytes(pack(entries));
    const pool = latePool();
    expect(Buffer.from(await streamed(pool)).equals(Buffer.from(packed))).toBe(true);
    // Batches, not a message an entry.
    expect(pool.calls).toBeGreaterThan(1);
    expect(pool.calls).toBeLessThan(entries.length / 10);
    expect(Buffer.from(await streamed(latePool(true))).equals(Buffer.from(packed))).toBe(true);
    expect(Buffer.from(await streamed(null)).equals(Buffer.from(packed))).toBe(true);
  });

  test('entries that are views into one buffer (files read together) reach a worker each as bytes of its own, and the buffer stays the caller’s', async () => {
    const texts = Array.from({ length: 90 }, (_, k) => prose(k * 30));
    const whole = encoder.encode(texts.join(''));
    const views: [string, PackEntry][] = [];
    let at = 0;
    for (const [k, text] of texts.entries()) {
      const size = encoder.encode(text).length;
      views.push([`notes/${k}.md`, whole.subarray(at, (at += size))]);
    }
    const copy = whole.slice();
    const received: number[] = [];
    const sent = latePool(false, (call) => received.push(...('entries' in call ? call.entries : []).map((entry) => entry.bytes.buffer.byteLength - entry.bytes.byteLength)));
    for (const pool of [sent, latePool(true), null]) expect(Buffer.from(await streamed(pool, views)).equals(Buffer.from(await bytes(pack(views))))).toBe(true);
    expect(received.length).toBeGreaterThan(0);
    expect(received.every((spare) => spare === 0)).toBe(true);
    expect(whole).toEqual(copy);
  });

  test('refuses a path as it is added', async () => {
    const stream = new ZipStream(new ZipWriter(), latePool(), () => undefined);
    await stream.add('a.md', 'x');
    expect(await codeOf(() => stream.add('a.md', 'y'))).toBe('file_exists');
    expect(await codeOf(() => stream.add('../b.md', 'y'))).toBe('bad_path');
  });
});
