// The ZIP writer: entries read back unchanged, per-entry levels, a fixed time, and refusals of
// paths that would leave the folder, repeated paths, too many entries and a size limit.

import { unzipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { codeOf } from '../testing/project';
import { MAX_ZIP_ENTRIES, pack, type PackEntry } from './pack';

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
});
