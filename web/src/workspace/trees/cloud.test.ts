// Copies and moves of shared pages between replicas of one cloud project, through the
// in-process stand-in: the service is asked before the preview and again at installing, and
// what the window installs reaches the service and the other replica.
import { afterEach, describe, expect, test } from 'vitest';
import { standIn, type Service } from '../../cloud/testing/relay';
import { openReplica, type Replica } from '../../cloud/testing/replica';
import { codeOf } from '../testing/codes';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function setup() {
  const s: Service = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
  const made = s.createProject({ name: 'Plans', owner: ann.id });
  made.members.set(bob.id, { role: 3 });
  const replica = async (email: string) => {
    const r = await openReplica(s, made.id, { idle: true, email });
    open.push(r);
    return r;
  };
  const a = await replica('ann@example.com');
  const b = await replica('bob@example.com');
  await a.work.createPage('Notes.md', '# Notes\n\nsee [child](Notes/Child.md)\n', false);
  await a.work.createPage('Notes/Child.md', '# Child\n\nup [notes](../Notes.md)\n', false);
  await a.work.createPage('Index.md', '# Index\n\n[notes](Notes.md)\n', false);
  await a.work.flush();
  await a.engine.sync();
  await b.engine.sync();
  const id = (r: Replica, path: string) => r.work.pages.find((page) => page.path === path)!.id;
  const changes = (r: Replica) => (p: string, after: number) => r.api.changes(p, after);
  const synced = async (...replicas: Replica[]) => {
    for (const r of replicas) {
      await r.work.flush();
      await r.engine.sync();
    }
  };
  return { s, project: made.id, bob: bob.id, a, b, id, changes, synced };
}

describe('shared page trees', () => {
  test('a copy of a page and its nested page is made shared, queued with its cloud paths and reaches the other replica', async () => {
    const { s, project, a, b, id, changes, synced } = await setup();
    const preview = await a.work.prepareCopy({ page: id(a, 'Notes.md'), name: 'Notes copy', folder: '', branch: true, changes: changes(a) });
    expect(preview.shared).toBe(true);
    expect(preview.pages.map((page) => [page.path, page.remote])).toEqual([
      ['Notes copy.md', 'Notes copy.md'],
      ['Notes copy/Child.md', 'Notes copy/Child.md'],
    ]);
    const copy = await a.work.duplicateTree(preview);
    expect(a.work.data.pages[copy]).toMatchObject({ path: 'Notes copy.md', shared: true });
    expect(a.work.data.queue.map((entry) => [entry.change.kind, entry.change.path])).toEqual([
      ['page', 'Notes copy.md'],
      ['page', 'Notes copy/Child.md'],
    ]);
    await synced(a, b);
    expect(s.pageText(project, 'Notes copy.md')).toBe('# Notes\n\nsee [child](Notes%20copy/Child.md)\n');
    expect((await b.work.load(id(b, 'Notes copy/Child.md'))).text).toBe('# Child\n\nup [notes](../Notes%20copy.md)\n');
  });

  test('a move of a shared page rewrites the links to it and reaches the service under the version it had', async () => {
    const { s, project, a, b, id, changes, synced } = await setup();
    const preview = await a.work.prepareMove({ page: id(a, 'Notes.md'), name: 'Plans', folder: '', changes: changes(a) });
    expect(preview.shared).toBe(true);
    expect(preview.pages.map((page) => [page.from, page.path])).toEqual([
      ['Notes.md', 'Plans.md'],
      ['Notes/Child.md', 'Plans/Child.md'],
      ['Index.md', 'Index.md'],
    ]);
    await a.work.moveTree(preview);
    await synced(a, b);
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.data.issue ?? null).toBeNull();
    expect(s.pageText(project, 'Plans.md')).toBe('# Notes\n\nsee [child](Plans/Child.md)\n');
    expect(s.pageText(project, 'Plans/Child.md')).toBe('# Child\n\nup [notes](../Plans.md)\n');
    expect(s.pageText(project, 'Notes.md')).toBeNull();
    expect((await b.work.load(id(b, 'Index.md'))).text).toBe('# Index\n\n[notes](./Plans.md)\n');
    expect(b.work.pages.map((page) => page.path).sort()).toEqual(['Index.md', 'Plans.md', 'Plans/Child.md']);
  });

  type Arrange = (t: Awaited<ReturnType<typeof setup>>) => void | Promise<void>;
  const theirEdit: Arrange = async ({ b, id, synced }) => {
    (await b.work.load(id(b, 'Index.md'))).edit('# Index\n\nby Bob\n');
    await synced(b);
  };
  test.each<[string, Arrange, string]>([
    ['another device changed the project since the last pull', theirEdit, 'view_changed'],
    ['the role at the service is lower than the window holds', ({ s, project, bob }) => void s.projects.get(project).members.set(bob, { role: 1 }), 'audience_changed'],
    ['an edit here is still queued', async ({ a, id }) => (await a.work.load(id(a, 'Index.md'))).edit('# Index\n\nqueued\n'), 'view_changed'],
  ])('refused before the preview when %s', async (_, arrange, code) => {
    const t = await setup();
    // Bob is the one copying in the role case; Ann elsewhere.
    const r = code === 'audience_changed' ? t.b : t.a;
    await arrange(t);
    expect(await codeOf(() => r.work.prepareCopy({ page: t.id(r, 'Notes.md'), name: 'Copy', folder: '', branch: false, changes: t.changes(r) }))).toBe(code);
    expect(await codeOf(() => r.work.prepareMove({ page: t.id(r, 'Notes.md'), name: 'Moved', folder: '', changes: t.changes(r) }))).toBe(code);
  });

  test('a change at the service between the preview and installing refuses both and queues nothing', async () => {
    const t = await setup();
    const { a, id, changes } = t;
    const copy = await a.work.prepareCopy({ page: id(a, 'Notes.md'), name: 'Copy', folder: '', branch: false, changes: changes(a) });
    const move = await a.work.prepareMove({ page: id(a, 'Index.md'), name: 'Start', folder: '', changes: changes(a) });
    await theirEdit(t);
    expect(await codeOf(() => a.work.duplicateTree(copy))).toBe('view_changed');
    expect(await codeOf(() => a.work.moveTree(move))).toBe('view_changed');
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.pages.map((page) => page.path).sort()).toEqual(['Index.md', 'Notes.md', 'Notes/Child.md']);
  });

  test('without the service to ask, or offline, a shared page is neither copied nor moved', async () => {
    const { a, id, changes } = await setup();
    expect(await codeOf(() => a.work.prepareCopy({ page: id(a, 'Notes.md'), name: 'Copy', folder: '', branch: false }))).toBe('read_only');
    a.relayed.down = 'network';
    expect(await codeOf(() => a.work.prepareMove({ page: id(a, 'Notes.md'), name: 'Moved', folder: '', changes: changes(a) }))).toBe('network');
    expect(a.work.data.queue).toEqual([]);
  });
});
