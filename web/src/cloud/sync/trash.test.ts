// The cloud project's trash through a replica and the in-process stand-in: a shared page's
// removal gives way to the cloud trash once the service confirms it, and restores and purges go
// as intents that survive a failure and are sent again by the sync engine.
import { afterEach, describe, expect, test } from 'vitest';
import { standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function removed(): Promise<{ s: Service; project: string; a: Replica; page: string }> {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
  const a = await openReplica(s, project, { idle: true });
  open.push(a);
  const page = (await a.work.createPage('Notes.md', '# Notes\n\nKeep me\n', false)).id;
  await a.work.flush();
  await a.engine.sync();
  await a.work.removePage(page);
  await a.work.flush();
  await a.engine.sync();
  // The cloud trash is reached through the running engine.
  a.engine.start();
  return { s, project, a, page };
}

const cloudItem = async (r: Replica, page: string) => (await r.work.listTrash()).pages.find((item) => item.id === page && item.token === undefined);
const intents = (r: Replica) => (r.work.data.trashIntents as Record<string, { attempts?: number }> | undefined) ?? {};

describe('the cloud trash', () => {
  test('a confirmed removal is listed from the cloud trash, previewed and restored there', async () => {
    const { s, project, a, page } = await removed();
    expect(a.work.data.trash).toBeUndefined();
    const item = (await cloudItem(a, page))!;
    expect(item).toMatchObject({ path: 'Notes.md', shared: true, canPurge: true });
    expect(await a.work.previewTrashed(item)).toBe('# Notes\n\nKeep me\n');
    await a.work.restoreFromTrash(item, 'Notes.md');
    expect(a.work.data.pages[page]).toMatchObject({ path: 'Notes.md', shared: true });
    expect((await a.work.load(page)).text).toBe('# Notes\n\nKeep me\n');
    expect(intents(a)).toEqual({});
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nKeep me\n');
    expect(await cloudItem(a, page)).toBeUndefined();
  });

  test('undoing a removal the cloud has confirmed brings the page back from the cloud trash', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, {});
    open.push(a);
    const page = (await a.work.createPage('Notes.md', '# Notes\n', false)).id;
    await a.work.flush();
    await a.engine.sync();
    const local = await a.work.removePage(page);
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.trash).toBeUndefined();
    await a.work.undoRemoval(local);
    expect(a.work.data.pages[page]).toMatchObject({ path: 'Notes.md', shared: true });
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n');
  });

  test('a restore the service fails stays as an intent, is sent again by the engine three times at most, and a refusal drops it', async () => {
    const { s, a, page } = await removed();
    const item = (await cloudItem(a, page))!;
    const fault = s.fault('POST', '/projects/:project/trash/:page/restore', { status: 500, error: 'unexpected', times: 10 });
    await expect(a.work.restoreFromTrash(item, 'Notes.md')).rejects.toThrow(/^unexpected$/);
    expect(Object.keys(intents(a))).toEqual([page]);
    for (let k = 1; k <= 4; k++) await a.engine.sync().catch(() => {});
    expect(intents(a)[page]!.attempts).toBe(3);
    expect(a.work.hasTrashIntents()).toBe(false);
    // The user's own send, then three by the engine.
    expect(fault.hits).toBe(4);
    s.clearFaults();

    // Asked again by the user: the same request, now refused for good, leaves no intent behind.
    s.fault('POST', '/projects/:project/trash/:page/restore', { status: 409, error: 'trash_changed' });
    await expect(a.work.restoreFromTrash((await cloudItem(a, page))!, 'Notes.md')).rejects.toThrow(/^trash_changed$/);
    expect(intents(a)).toEqual({});
  });

  test('an intent whose answer was lost is sent again with its id by the next exchange and applied once', async () => {
    const { s, project, a, page } = await removed();
    const item = (await cloudItem(a, page))!;
    s.fault('POST', '/projects/:project/trash/:page/restore', { drop: true });
    await expect(a.work.restoreFromTrash(item, 'Notes.md')).rejects.toThrow();
    const [held] = Object.values(intents(a)) as { id: string }[];
    await a.engine.sync();
    expect(intents(a)).toEqual({});
    expect(a.work.data.pages[page]).toMatchObject({ shared: true });
    expect(s.projects.get(project).replies.has(held!.id)).toBe(true);
    // Sent twice with the one id; the second got the first reply back.
    expect(s.log.filter((l) => l.path.endsWith('/restore')).map((l) => (l.body as { id: string }).id)).toEqual([held!.id, held!.id]);
  });

  test('the owner purges a cloud item; a member who does not own the project may not', async () => {
    const { s, project, a, page } = await removed();
    const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
    s.projects.get(project).members.set(bob.id, { role: 3 });
    const b = await openReplica(s, project, { email: 'bob@example.com' });
    open.push(b);
    await b.engine.sync();
    const seen = (await cloudItem(b, page))!;
    expect(seen.canPurge).toBe(false);
    await expect(b.work.purgeFromTrash(seen)).rejects.toThrow(/^denied$/);
    await a.work.purgeFromTrash((await cloudItem(a, page))!);
    expect(intents(a)).toEqual({});
    expect(await cloudItem(a, page)).toBeUndefined();
    expect(s.projects.get(project).pages.get(page)).toMatchObject({ purged: true });
  });
});
