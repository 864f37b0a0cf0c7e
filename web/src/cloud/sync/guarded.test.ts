// Shared pages written at once under their version, through the in-process stand-in: nothing
// goes through the queue, and a write made on a state another device has changed is refused.
import { afterEach, describe, expect, test } from 'vitest';
import { codeOf } from '../../workspace/testing/codes';
import { standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';
import { sharedWriter } from './guarded';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

function service(): { service: Service; project: string } {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  project.members.set(bob.id, { role: 3 });
  return { service: s, project: project.id };
}

async function replica(s: Service, project: string, email = 'ann@example.com'): Promise<Replica> {
  const r = await openReplica(s, project, { idle: true, email });
  open.push(r);
  return r;
}

/** Two replicas that both hold the synced page `Plan.md`. */
async function twoWithPage() {
  const { service: s, project } = service();
  const a = await replica(s, project);
  const b = await replica(s, project, 'bob@example.com');
  const page = await a.work.createPage('Plan.md', '# Plan\n\nfirst\n', false);
  await a.work.flush();
  await a.engine.sync();
  await b.engine.sync();
  return { s, project, a, b, id: page.id, writer: sharedWriter(a.engine, a.work)! };
}

describe('shared pages written at once', () => {
  test('an edit reaches the service and the other replica without entering the queue', async () => {
    const { s, project, a, b, id, writer } = await twoWithPage();
    const before = a.work.data.pages[id]!.version;
    await writer.edit(id, (doc) => ({ text: doc.text.replace('first', 'second') }));
    expect(s.pageText(project, 'Plan.md')).toBe('# Plan\n\nsecond\n');
    expect((await a.work.load(id)).text).toBe('# Plan\n\nsecond\n');
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.data.pages[id]!.version).toBeGreaterThan(before);
    await b.engine.sync();
    expect((await b.work.load(id)).text).toBe('# Plan\n\nsecond\n');
    // Unchanged text sends nothing.
    const version = a.work.data.pages[id]!.version;
    await writer.edit(id, (doc) => ({ text: doc.text }));
    await writer.edit(id, () => null);
    expect(a.work.data.pages[id]!.version).toBe(version);
  });

  test('an edit planned on a state another device changed meanwhile is refused and changes nothing here', async () => {
    const { s, project, a, b, id, writer } = await twoWithPage();
    const theirs = await b.work.load(id);
    const vector = theirs.vector;
    theirs.edit('# Plan\n\nfirst, by Bob\n');
    const update = theirs.snapshot(vector);
    const code = await codeOf(() =>
      writer.edit(id, (doc) => {
        // Bob's edit lands between the pull and the send.
        s.applyChange(project, { kind: 'page', id, update }, s.userByEmail('bob@example.com')!.id);
        return { text: doc.text.replace('first', 'second') };
      }),
    );
    expect(code).toBe('stale_edit');
    expect(s.pageText(project, 'Plan.md')).toBe('# Plan\n\nfirst, by Bob\n');
    expect(a.work.data.queue).toEqual([]);
    expect((await a.work.load(id)).text).toBe('# Plan\n\nfirst\n');
  });

  test.each([
    ['the replica is offline', true, (r: Replica) => void (r.relayed.down = 'network')],
    ['the sync has an open issue', true, (r: Replica) => r.work.applyRemote(() => (r.work.data.issue = { id: 'x', code: 'stale_edit' }))],
    // A queued edit would be sent by the sync first: a new page may still go, not this one.
    ['an edit of the page is still queued', false, async (r: Replica, id: string) => {
      (await r.work.load(id)).edit('# Plan\n\nqueued\n');
      await r.work.flush();
    }],
  ])('refused with cloud_unverified when %s', async (_, refusesNew, arrange) => {
    const { s, project, a, id, writer } = await twoWithPage();
    await arrange(a, id);
    expect(await codeOf(() => writer.edit(id, (doc) => ({ text: doc.text + 'more\n' })))).toBe('cloud_unverified');
    expect(s.pageText(project, 'Plan.md')).toBe('# Plan\n\nfirst\n');
    if (refusesNew) {
      expect(await codeOf(() => writer.create('New.md', '# New\n'))).toBe('cloud_unverified');
      expect(s.pageText(project, 'New.md')).toBeNull();
    }
  });

  test('a page the service does not hold yet is not written this way; no writer without a running engine', async () => {
    const { a, writer } = await twoWithPage();
    const fresh = await a.work.createPage('Fresh.md', '# Fresh\n', false);
    expect(await codeOf(() => writer.edit(fresh.id, () => ({ text: '# Fresh\n\nmore\n' })))).toBe('cloud_unverified');
    a.engine.stop();
    expect(sharedWriter(a.engine, a.work)).toBeNull();
    expect(sharedWriter(null, a.work)).toBeNull();
  });

  test('a new page is made on the service and arrives in the replica under the id given', async () => {
    const { s, project, a, b, writer } = await twoWithPage();
    const id = await writer.create('Records/Lunch.md', '---\namount: 3\n---\n# Lunch\n');
    expect(s.pageText(project, 'Records/Lunch.md')).toBe('---\namount: 3\n---\n# Lunch\n');
    expect(a.work.data.pages[id]).toMatchObject({ path: 'Records/Lunch.md', shared: true });
    expect(a.work.data.queue).toEqual([]);
    await b.engine.sync();
    expect((await b.work.load(id)).text).toBe('---\namount: 3\n---\n# Lunch\n');
    expect(await codeOf(() => writer.create('Records/Lunch.md', '# Again\n'))).toBe('file_exists');
  });
});
