// Preview loads: two at a time, one request per file version and access, cancelled and released
// when the last view leaves, and refused when the download is not the listed file.

import { describe, expect, test } from 'vitest';
import { downloadAsset } from '../../../../cloud/api/assets';
import { FileLoader, type LoadEvent, type LoadSource } from './load';
import type { Asset } from './model';

function asset(n: number, version = 1): Asset {
  return { id: `a${n}`, path: `f${n}.webp`, size: 3, version, type: 'image/webp', digest: null };
}

/** A service whose downloads wait until the test lets them finish. */
function fakeSource(access = 'x') {
  const waiting = new Map<string, { resolve: (blob: Blob) => void; signal: AbortSignal }>();
  const asked: string[] = [];
  let current = true;
  const source: LoadSource = {
    access,
    cached: async () => null,
    download: (file, signal) =>
      new Promise<Blob>((resolve, reject) => {
        asked.push(file.id);
        waiting.set(file.id, { resolve, signal });
        signal.addEventListener('abort', () => reject(new Error('aborted')));
      }),
    offline: () => false,
    current: () => current,
  };
  const finish = async (id: string) => {
    waiting.get(id)!.resolve(new Blob(['abc'], { type: 'image/webp' }));
    waiting.delete(id);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { source, waiting, asked, finish, change: () => (current = false) };
}

function urls() {
  const made: string[] = [];
  const revoked: string[] = [];
  let n = 0;
  return { made, revoked, maker: { create: () => (made.push(`blob:${++n}`), `blob:${n}`), revoke: (url: string) => void revoked.push(url) } };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('FileLoader', () => {
  test('views of the same version share one request; two loads run at a time', async () => {
    const { source, asked, finish } = fakeSource();
    const u = urls();
    const loader = new FileLoader(u.maker);
    const heard: LoadEvent[] = [];
    loader.load(source, asset(1), (event) => heard.push(event));
    loader.load(source, asset(1), (event) => heard.push(event));
    loader.load(source, asset(2), () => {});
    loader.load(source, asset(3), () => {});
    await tick();
    expect(asked).toEqual(['a1', 'a2']);
    await finish('a1');
    expect(heard.map((event) => ('url' in event ? event.url : event.error))).toEqual(['blob:1', 'blob:1']);
    expect(asked).toEqual(['a1', 'a2', 'a3']);
    // Another version or another access is another load.
    loader.load(source, asset(1, 2), () => {});
    loader.load(fakeSource('y').source, asset(1), () => {});
    expect(loader.size).toBe(5);
  });

  test('the last view leaving cancels a running load, drops a waiting one and revokes a loaded URL', async () => {
    const { source, waiting, asked, finish } = fakeSource();
    const u = urls();
    const loader = new FileLoader(u.maker);
    const leaveOne = loader.load(source, asset(1), () => {});
    const leaveTwo = loader.load(source, asset(2), () => {});
    const leaveThree = loader.load(source, asset(3), () => {});
    await tick();
    const signal = waiting.get('a1')!.signal;
    leaveThree();
    leaveOne();
    expect(signal.aborted).toBe(true);
    await tick();
    expect(asked).toEqual(['a1', 'a2']);
    await finish('a2');
    expect(u.made).toEqual(['blob:1']);
    leaveTwo();
    expect(u.revoked).toEqual(['blob:1']);
    expect(loader.size).toBe(0);
  });

  test('an access or asset change during the load is denied; offline without a cached body is network', async () => {
    const { source, finish, change } = fakeSource();
    const loader = new FileLoader(urls().maker);
    const heard: LoadEvent[] = [];
    loader.load(source, asset(1), (event) => heard.push(event));
    await tick();
    change();
    await finish('a1');
    const offline = { ...fakeSource().source, offline: () => true };
    loader.load(offline, asset(2), (event) => heard.push(event));
    await tick();
    expect(heard).toEqual([{ error: 'denied' }, { error: 'network' }]);
  });
});

describe('downloadAsset', () => {
  test.each([
    ['the listed type and size', new Blob(['abc'], { type: 'image/webp' }), 'passed'],
    ['another type', new Blob(['abc'], { type: 'text/html' }), 'invalid_response'],
    ['another size', new Blob(['abcd'], { type: 'image/webp' }), 'invalid_response'],
    ['no file', { ok: true }, 'invalid_response'],
  ])('%s: %s', async (_, answer, expected) => {
    const api = { assets: async () => answer };
    const result = await downloadAsset(api, 'p', asset(1)).then(
      () => 'passed',
      (e: Error) => e.message,
    );
    expect(result).toBe(expected);
  });
});
