// A page the sync engine cannot apply in a replica: there is no file, so settling the conflict
// must keep the replica's text whichever side the user picks.
import { afterEach, expect, test } from 'vitest';
import { standIn } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

test.each(['disk', 'both', 'draft'] as const)('a replica’s failed page settled with “%s” keeps its text and stays one page', async (choice) => {
  const service = standIn();
  const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = service.createProject({ name: 'Plans', owner: ann.id });
  const replica = await openReplica(service, project.id, { idle: true });
  open.push(replica);
  const page = await replica.work.createPage('Notes.md', '# Notes\n\nHello\n', false);
  await replica.work.flush();
  replica.work.failFile(page.id, 'ambiguous_block');
  const conflict = replica.work.conflicts[page.id]!;
  expect(conflict.disk).toBe('# Notes\n\nHello\n');
  await replica.work.resolveFile(page.id, choice);
  expect(replica.work.conflicts[page.id]).toBeUndefined();
  expect(replica.work.data.pages[page.id]!.missing).toBeUndefined();
  expect(replica.work.text(page.id)).toBe('# Notes\n\nHello\n');
  expect(replica.work.pages.map((p) => p.path)).toEqual(['Notes.md']);
});
