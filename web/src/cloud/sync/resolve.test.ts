import { afterEach, describe, expect, test } from 'vitest';
import { standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function setup(): Promise<{ s: Service; project: string; a: Replica; page: string }> {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
  const a = await openReplica(s, project, { idle: true });
  open.push(a);
  const page = (await a.work.createPage('Notes.md', '# Notes\n\nshared\n', false)).id;
  await a.work.flush();
  await a.engine.sync();
  return { s, project, a, page };
}

/** An edit of the page that the service refuses with `code`. */
async function refusedEdit(r: Replica, s: Service, page: string, code: string, status = 409): Promise<void> {
  (await r.work.load(page)).edit('# Notes\n\nshared\n\nmine\n');
  await r.work.flush();
  s.fault('POST', '/projects/:project/commands', { status, error: code });
  await r.engine.sync();
  expect(r.work.data.issue?.code).toBe(code);
  expect(r.work.state).toBe('paused');
}

describe('a refused page change', () => {
  test('"Use server version" waits for a saved copy, then replaces the document by the service\'s', async () => {
    const { s, project, a, page } = await setup();
    await refusedEdit(a, s, page, 'stale_edit');
    await expect(a.engine.resolve('theirs')).rejects.toThrow(/^save_copy$/);
    expect(a.work.data.queue).toHaveLength(1);
    a.engine.noteCopied(page);
    await a.engine.resolve('theirs');
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.state).toBe('synced');
    const doc = await a.work.load(page);
    expect(doc.text).toBe('# Notes\n\nshared\n');
    // A fresh document: later edits apply at the service and on another device at once.
    doc.edit('# Notes\n\nshared\n\nnext\n');
    await a.work.flush();
    await a.engine.sync();
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nshared\n\nnext\n');
    const b = await openReplica(s, project, { idle: true });
    open.push(b);
    await b.engine.sync();
    expect((await b.work.load(page)).text).toBe('# Notes\n\nshared\n\nnext\n');
  });

  test('a page the service removed: after the copy, "Use server version" drops it', async () => {
    const { s, project, a, page } = await setup();
    const held = s.projects.get(project).pages.get(page);
    held.deleted = true;
    held.version = ++s.projects.get(project).version;
    (await a.work.load(page)).edit('# Notes\n\nmine\n');
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('deleted');
    a.engine.noteCopied(page);
    await a.engine.resolve('theirs');
    expect(a.work.pages).toEqual([]);
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.state).toBe('synced');
  });

  test('"Keep mine" on a move sends it again over the page\'s version with a new id', async () => {
    const { s, a, page } = await setup();
    const before = a.work.data.pages[page]!.version;
    a.work.applyRemote(() => a.work.data.queue.push({ id: 'old-id', visibility: 1, queued: 0, change: { kind: 'page', id: page, path: 'Moved.md', expected: before - 1, update: 'AAA=' } }));
    s.fault('POST', '/projects/:project/commands', { status: 409, error: 'stale_edit' });
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('stale_edit');
    await a.engine.resolve('mine');
    const sent = s.log.filter((l) => l.path.endsWith('/commands')).at(-1)!.body as { id: string; change: { expected: number } };
    expect(sent.id).not.toBe('old-id');
    expect(sent.change.expected).toBe(before);
  });
});

describe('other issues', () => {
  test('"Confirm sync" gives every queued entry the new audience', async () => {
    const { s, project, a, page } = await setup();
    (await a.work.load(page)).edit('# Notes\n\nshared\n\none\n');
    await a.work.flush();
    await a.work.createPage('Two.md', '# Two\n', false);
    await a.work.flush();
    s.projects.get(project).visibility = 2;
    await a.engine.sync();
    expect(a.work.data.issue).toMatchObject({ id: 'visibility', code: 'audience_changed' });
    expect(a.work.data.queue.length).toBeGreaterThanOrEqual(2);
    await expect(a.engine.resolve('confirm', 1)).rejects.toThrow(/^audience_changed$/);
    await a.engine.resolve('confirm', 2);
    expect(a.work.data.queue).toEqual([]);
    expect(s.pageText(project, 'Two.md')).toBe('# Two\n');
  });

  test.each([
    ['retry', 'not_resolvable'],
    ['mine', 'not_resolvable'],
    ['confirm', 'not_resolvable'],
  ] as const)('%s on a refused page edit is %s', async (choice, code) => {
    const { s, a, page } = await setup();
    await refusedEdit(a, s, page, 'invalid_update', 422);
    await expect(a.engine.resolve(choice)).rejects.toThrow(new RegExp(`^${code}$`));
    expect(a.work.data.issue?.code).toBe('invalid_update');
  });
});
