// The folder adapter against the real folder store: the host's `local` command run by the
// testing driver program on a temporary folder. Skipped when no testing build is at hand.

import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Folder, runLocal, type ReadManyItem } from './folder';
import { formatJsonFile, loadMetadata, projectMarkerPath } from './sidefiles';
import { DriverHost, findDriver } from '../testing/driver';
import { codeOf } from '../testing/codes';

const binary = findDriver();

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

async function until<T>(probe: () => T | undefined, ms = 8000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 25));
  }
}

describe.skipIf(binary === undefined)('Folder on the real folder store', () => {
  let temp: string;
  let project: string;
  let host: DriverHost;
  let folder: Folder;

  beforeAll(async () => {
    temp = mkdtempSync(join(tmpdir(), 'qf-folder-'));
    project = join(temp, 'Notes');
    mkdirSync(join(project, 'many'), { recursive: true });
    writeFileSync(join(project, 'a.md'), '# A\n');
    for (let k = 0; k < 150; k++) writeFileSync(join(project, 'many', `p${String(k).padStart(3, '0')}.md`), `page ${k}\n`);
    host = new DriverHost(binary!, join(temp, 'data'));
    await host.dialogs(project);
    const picked = await Folder.pick(undefined, host.driver);
    expect(picked).not.toBeNull();
    folder = picked!;
  });

  afterAll(async () => {
    if (host) expect(await host.end()).toBe(0);
    rmSync(temp, { recursive: true, force: true });
  });

  test('opening gives the grant, the listing and a running watcher', () => {
    expect(folder.selection.id).toMatch(/^[0-9a-f]{64}$/);
    expect(folder.selection.name).toBe('Notes');
    expect(folder.selection.recovery).toBeNull();
    expect(folder.selection.watching).toBe(true);
    expect(folder.selection.entries.map((e) => e.path)).toContain('a.md');
  });

  test('a cancelled dialog gives no folder', async () => {
    expect(await Folder.pick(undefined, host.driver)).toBeNull();
  });

  test('reads, listings and the bounds of a path', async () => {
    const file = await folder.read('a.md');
    expect(file).toMatchObject({ text: '# A\n', hash: sha256('# A\n') });
    expect(file!.fileId).toMatch(/^\d+:\d+:\d+$/);
    expect(await folder.read('none.md')).toBeNull();
    expect(await folder.canCreate('none.md')).toBe(true);
    expect(await folder.canCreate('a.md')).toBe(false);
    const listing = await folder.tree();
    expect(listing.entries.filter((e) => e.path.startsWith('many/'))).toHaveLength(150);
    expect((await folder.list('many')).length).toBe(150);
    expect(await codeOf(() => folder.read('../outside.md'))).toBe('bad_path');
  });

  test('batched and fingerprint reads cover every path in order', async () => {
    const paths = readdirSync(join(project, 'many'))
      .sort()
      .map((name) => `many/${name}`);
    const batches: ReadManyItem[][] = [];
    for await (const batch of folder.batches(paths)) batches.push(batch);
    expect(batches.flat().map((item) => item.path)).toEqual(paths);
    expect(batches.flat()[7]!.file!.text).toBe('page 7\n');
    const prints = [];
    for await (const batch of folder.fingerprints([...paths, 'none.md'])) prints.push(...batch);
    expect(prints).toHaveLength(151);
    expect(Object.keys(prints[0]!.file!).sort()).toEqual(['fileId', 'hash']);
    expect(prints[0]!.file!.hash).toBe(sha256('page 0\n'));
    expect(prints[150]).toEqual({ path: 'none.md', file: null });
  });

  test('a commit writes, checks what it expects and keeps page history', async () => {
    const marker = formatJsonFile({ version: 1, id: '3f2504e0-4f89-41d3-9a0c-0305e82c3301' });
    const index = { key: `vault:${folder.selection.id}:local:index`, value: JSON.stringify({ format: 1, id: '3f2504e0-4f89-41d3-9a0c-0305e82c3301' }) };
    const result = await folder.commit(
      [
        { path: projectMarkerPath, expected: null, text: marker },
        { path: 'b.md', expected: null, text: 'B one\n' },
      ],
      [index],
    );
    expect(result.hashes).toEqual([sha256(marker), sha256('B one\n')]);
    expect(readFileSync(join(project, 'b.md'), 'utf8')).toBe('B one\n');
    const b = (await folder.read('b.md'))!;
    expect(result.ids[1]).toBe(b.fileId);
    expect(await runLocal({ kind: 'cache', key: index.key }, host.driver.invoke)).toBe(index.value);

    expect(await codeOf(() => folder.commit([{ path: 'b.md', expected: sha256('other'), text: 'x' }], []))).toBe('conflict');
    expect(await codeOf(() => folder.commit([{ path: 'b.md', expected: null, text: 'x' }], []))).toBe('conflict');
    await folder.commit([{ path: 'b.md', expected: b.hash, expectedId: b.fileId, text: 'B two\n' }], []);
    expect(readFileSync(join(project, 'b.md'), 'utf8')).toBe('B two\n');
    await folder.remember('b.md', 'B draft\n');
    const history = await folder.history('b.md');
    expect(history.map((entry) => entry.text)).toContain('B draft\n');

    expect(await folder.metadataPaths()).toEqual([projectMarkerPath]);
    expect((await loadMetadata(folder)).project).toBe('3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  });

  test('folders and media', async () => {
    await folder.mkdir('made');
    expect(statSync(join(project, 'made')).isDirectory()).toBe(true);
    expect(await codeOf(() => folder.mkdir('made'))).not.toBe('passed');
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await folder.addMedia('made/pic.png', png.toString('base64'));
    expect(await folder.media('made/pic.png')).toBe(png.toString('base64'));
    expect(await folder.mediaDigest('made/pic.png')).toEqual({ size: 8, digest: createHash('sha256').update(png).digest('hex') });
  });

  test('a change outside reaches the watcher, and stops after unwatching', async () => {
    const seen: [string[], boolean][] = [];
    const stop = await folder.watch((paths, scan) => seen.push([paths, scan]));
    writeFileSync(join(project, 'outside.md'), 'new\n');
    await until(() => (seen.some(([paths]) => paths.includes('outside.md')) ? true : undefined));
    expect(seen.find(([paths]) => paths.includes('outside.md'))![1]).toBe(true);
    await stop();
    const count = seen.length;
    writeFileSync(join(project, 'later.md'), 'x\n');
    await new Promise((r) => setTimeout(r, 300));
    expect(seen).toHaveLength(count);
  });

  test('recent folders, closing and forgetting', async () => {
    expect(await Folder.recent(host.driver)).toContainEqual([folder.selection.id, expect.stringContaining('Notes')]);
    const again = await Folder.reopen(folder.selection.id, host.driver);
    expect(again.selection.id).toBe(folder.selection.id);
    expect(await again.close()).toBeNull();
    expect(await codeOf(() => again.read('a.md'))).not.toBe('passed');
    expect(await Folder.forget(folder.selection.id, host.driver)).toBeNull();
    expect((await Folder.recent(host.driver)).map(([id]) => id)).not.toContain(folder.selection.id);
  });
});
