// Templates of shared pages in a cloud project, through the in-process stand-in: the reference
// a template is saved under, its source checked at the service, and where its pages may go.
import { afterEach, describe, expect, test } from 'vitest';
import { standIn } from '../../cloud/testing/relay';
import { openReplica, type Replica } from '../../cloud/testing/replica';
import { codeOf } from '../../workspace/testing/codes';
import { checkSource, templateAvailable, templateCandidate, templateReference, templateTarget } from './model';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function setup() {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  project.members.set(bob.id, { role: 3 });
  const replica = async (email: string) => {
    const r = await openReplica(s, project.id, { idle: true, email });
    open.push(r);
    return r;
  };
  const ann1 = await replica('ann@example.com');
  const page = await ann1.work.createPage('Weekly.md', '# Weekly\n\n- [x] review\n', false);
  await ann1.work.flush();
  await ann1.engine.sync();
  // Bob keeps the template; Ann is the other device.
  const a = await replica('bob@example.com');
  await a.engine.sync();
  const changes = (p: string, after: number) => a.api.changes(p, after);
  return { s, project, a, other: ann1, bob: bob.id, id: page.id, changes };
}

describe('cloud templates', () => {
  test('a shared page is a template under its project and audience; its pages are shared beside it', async () => {
    const { a, id, changes } = await setup();
    expect(templateCandidate(a.work, id)).toBe(true);
    const entry = templateReference(a.work, id);
    expect(entry).toEqual({ id, project: a.work.data.connection!.id, visibility: a.work.data.connection!.visibility });
    expect(templateAvailable(a.work, entry)).toBe(true);
    // Saved under another audience, it is not this one's source.
    expect(templateAvailable(a.work, { ...entry, visibility: (entry.visibility ?? 0) + 1 })).toBe(false);
    await checkSource(a.work, entry, changes);
    expect(templateTarget(a.work, id, 'Next week')).toBe('Next week.md');
  });

  test.each<[string, (t: Awaited<ReturnType<typeof setup>>) => void | Promise<void>, string]>([
    ['the service holds changes this replica has not read', async ({ other, id }) => {
      (await other.work.load(id)).edit('# Weekly\n\nelsewhere\n');
      await other.work.flush();
      await other.engine.sync();
    }, 'view_changed'],
    ['an edit here is still queued', async ({ a, id }) => (await a.work.load(id)).edit('# Weekly\n\nqueued\n'), 'view_changed'],
    ['the role at the service fell below editing', ({ project, bob }) => void project.members.set(bob, { role: 1 }), 'audience_changed'],
  ])('the source check refuses when %s', async (_, arrange, code) => {
    const t = await setup();
    await arrange(t);
    expect(await codeOf(() => checkSource(t.a.work, templateReference(t.a.work, t.id), t.changes))).toBe(code);
  });
});
