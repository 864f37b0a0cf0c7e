// Attachments fetched for work without the network, and a cloud project's file read from the
// device cache, through the in-process stand-in.
import { afterEach, describe, expect, test } from 'vitest';
import { errorCode } from '../../shell/host/errors';
import { standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';
import { downloadForOffline, offlineFiles } from './offline';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

const bytes = (n: number, seed: number) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + seed) & 0xff);

/** Ann's replica of a project of her own. */
async function annAlone() {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  const a = await openReplica(s, project.id, { idle: true });
  open.push(a);
  return { project, a };
}

/** Ann uploads two files; Bob's replica lists them without their bytes. */
async function setup(): Promise<{ s: Service; ann: Replica; bob: Replica }> {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  project.members.set(bob.id, { role: 3 });
  const a = await openReplica(s, project.id, { idle: true });
  const b = await openReplica(s, project.id, { idle: true, email: 'bob@example.com' });
  open.push(a, b);
  await a.work.attachFile('docs/plan.pdf', bytes(3000, 1), true);
  await a.work.attachFile('docs/notes.zip', bytes(40, 2), true);
  await a.work.flush();
  await a.engine.sync();
  await b.engine.sync();
  return { s, ann: a, bob: b };
}

describe('download for offline use', () => {
  test('the chosen files land in the cache and are read from it once the service is gone', async () => {
    const { s, bob } = await setup();
    const listed = await offlineFiles(bob.work);
    expect(listed.map((f) => [f.path, f.size, f.held])).toEqual([
      ['docs/notes.zip', 40, false],
      ['docs/plan.pdf', 3000, false],
    ]);
    const seen: number[] = [];
    const pdf = listed.filter((f) => f.path === 'docs/plan.pdf');
    expect(await downloadForOffline(bob.work, bob.api, pdf, (n) => seen.push(n))).toBe(1);
    expect(seen).toEqual([1]);
    expect((await offlineFiles(bob.work)).map((f) => [f.path, f.held])).toEqual([
      ['docs/notes.zip', false],
      ['docs/plan.pdf', true],
    ]);

    s.fault('GET', '/projects/:project/assets/:asset', { status: 503, error: 'unavailable' });
    const kept = await bob.work.file('docs/plan.pdf', bob.api);
    expect(kept.bytes).toEqual(bytes(3000, 1));
    expect(kept.type).toBe('application/pdf');
    // The file nobody downloaded still needs the service.
    expect(await bob.work.file('docs/notes.zip', bob.api).then(() => 'read', errorCode)).not.toBe('read');
  });

  test('a file not yet cached is fetched, and kept only when asked to', async () => {
    const { bob } = await setup();
    expect((await bob.work.file('docs/notes.zip', bob.api)).bytes).toEqual(bytes(40, 2));
    expect((await offlineFiles(bob.work)).find((f) => f.path === 'docs/notes.zip')!.held).toBe(false);
    await bob.work.file('docs/notes.zip', bob.api, true);
    expect((await offlineFiles(bob.work)).find((f) => f.path === 'docs/notes.zip')!.held).toBe(true);
    expect(await bob.work.file('docs/none.zip', bob.api).then(() => 'read', errorCode)).toBe('not_found');
  });

  test('an upload queued in this session goes with the bytes at hand; one queued before a restart with the cache\'s copy', async () => {
    const { project, a } = await annAlone();
    const given = bytes(5000, 4);
    await a.work.attachFile('docs/now.pdf', given, true);
    // The caller's array may change afterwards; what goes up is what was queued.
    given.fill(0);
    await a.work.flush();
    const reads = a.cache.sent.length;
    await a.engine.sync();
    expect(a.cache.sent.slice(reads).filter((command) => command.kind === 'cache')).toEqual([]);
    a.relayed.down = 'network';
    await a.work.attachFile('docs/later.pdf', bytes(3000, 5), true);
    await a.work.flush();
    await a.engine.sync();
    const b = await a.reopen();
    open.push(b);
    b.relayed.down = null;
    await b.engine.sync();
    expect(b.work.data.uploads).toEqual([]);
    const held = [...project.assets.values()].map((asset) => [asset.path, Buffer.from(asset.bytes).equals(Buffer.from(asset.path === 'docs/now.pdf' ? bytes(5000, 4) : bytes(3000, 5)))]);
    expect(held).toEqual([
      ['docs/now.pdf', true],
      ['docs/later.pdf', true],
    ]);
  });

  test('the uploader reads its own queued body before the upload went', async () => {
    const { project, a } = await annAlone();
    await a.work.attachFile('docs/plan.pdf', bytes(10, 3), true);
    expect((await a.work.file('docs/plan.pdf')).bytes).toEqual(bytes(10, 3));
  });

  test.each([
    ['the project was revoked', (r: Replica) => void (r.work.state = 'revoked'), 'denied'],
    ['the audience changed', (r: Replica) => void (r.work.accessVersion += 1), 'denied'],
  ])('stops when %s between two files, keeping the one it stored', async (_, change, code) => {
    const { bob } = await setup();
    const listed = await offlineFiles(bob.work);
    let first = true;
    const failure = await downloadForOffline(bob.work, bob.api, listed, () => {
      if (first) void change(bob);
      first = false;
    }).then(() => 'done', errorCode);
    expect(failure).toBe(code);
    expect((await bob.work.db.keys(`${bob.work.prefix}file:`)).length).toBe(1);
  });

  test('a download of another size than the replica lists is refused and nothing is kept', async () => {
    const { s, bob } = await setup();
    const [notes] = await offlineFiles(bob.work);
    const asset = [...s.projects.values()][0].assets.get(notes!.id);
    asset.bytes = Buffer.from(bytes(41, 2));
    expect(await downloadForOffline(bob.work, bob.api, [notes!], () => {}).then(() => 'done', errorCode)).toBe('invalid_response');
    expect(await bob.work.db.keys(`${bob.work.prefix}file:`)).toEqual([]);
  });
});
