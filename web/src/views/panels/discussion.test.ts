// A shared page's discussion on a replica of a cloud project: comments on a block reach the
// service, the thread lists them in order, and the refusals keep what the user wrote.
import { afterEach, describe, expect, test } from 'vitest';
import { standIn } from '../../cloud/testing/relay';
import { openReplica, type Replica } from '../../cloud/testing/replica';
import { codeOf } from '../../workspace/testing/codes';
import { canCommentPage, canResolvePage, openCommentCounts, pageComments, pagePoint, resolvePageComment, sendPageComment } from './discussion';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function setup(role = 4) {
  const service = standIn();
  const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
  const bob = service.addUser({ email: 'bob@example.com', name: 'Bob' });
  const project = service.createProject({ name: 'Plans', owner: ann.id });
  project.members.set(bob.id, { role });
  const owner = await openReplica(service, project.id, { idle: true });
  open.push(owner);
  const page = await owner.work.createPage('Notes.md', '# Notes\n\nFirst\n\nSecond\n', false);
  await owner.work.flush();
  await owner.engine.sync();
  const r = role === 4 ? owner : await openReplica(service, project.id, { idle: true, email: 'bob@example.com' });
  if (r !== owner) {
    open.push(r);
    await r.engine.sync();
  }
  const blocks = (await r.work.load(page.id)).blocks;
  return { service, project: project.id, page: page.id, r, first: blocks[1]!.id, second: blocks[2]!.id };
}

describe('a shared page discussion', () => {
  test('comments on two blocks: each block shows its own, the page all; they reach the service; resolving hides one', async () => {
    const { service, project, page, r, first, second } = await setup();
    expect(canCommentPage(r.work, page, first)).toBe(true);
    expect(canCommentPage(r.work, page, null)).toBe(false);
    await sendPageComment(r.work, pagePoint(r.work, page, first), 'On the first');
    // A later millisecond, so the thread's order is the order of writing.
    await new Promise((resolve) => setTimeout(resolve, 5));
    await sendPageComment(r.work, pagePoint(r.work, page, second), 'On the second');
    expect(pageComments(r.work, page, first, false).map((c) => c.body)).toEqual(['On the first']);
    expect(pageComments(r.work, page, null, false).map((c) => c.body)).toEqual(['On the first', 'On the second']);
    await sendPageComment(r.work, pagePoint(r.work, page, second), 'Again on the second');
    // The badges beside the rows count each block's open comments.
    expect(Object.fromEntries(openCommentCounts(r.work, page))).toEqual({ [first]: 1, [second]: 2 });
    await r.engine.sync();
    const stored = [...service.projects.get(project).comments.values()] as { body: string; page: string; block: string }[];
    expect(stored.map(({ body, page: p, block }) => [body, p, block])).toEqual([
      ['On the first', page, first],
      ['On the second', page, second],
      ['Again on the second', page, second],
    ]);

    expect(canResolvePage(r.work, page)).toBe(true);
    const [shown] = pageComments(r.work, page, first, false);
    await resolvePageComment(r.work, shown!, true);
    expect(pageComments(r.work, page, first, false)).toEqual([]);
    expect(Object.fromEntries(openCommentCounts(r.work, page))).toEqual({ [second]: 2 });
    expect(pageComments(r.work, page, first, true).map((c) => c.resolved)).toEqual([true]);
    // The comment as it was shown changed meanwhile.
    expect(await codeOf(() => resolvePageComment(r.work, shown!, false))).toBe('stale_edit');
  });

  test.each([
    ['a blank text', ' \n', 'invalid_comment'],
    ['more than 10,000 bytes of text', 'é'.repeat(5_001), 'invalid_comment'],
    ['a NUL', 'a\u0000b', 'invalid_comment'],
    ['a lone surrogate', 'a\ud800', 'invalid_comment'],
  ])('%s is refused', async (_name, body, code) => {
    const { page, r, first } = await setup();
    expect(await codeOf(() => sendPageComment(r.work, pagePoint(r.work, page, first), body))).toBe(code);
    expect(pageComments(r.work, page, null, true)).toEqual([]);
  });

  test('a form drawn before the access changed, and a block gone since, refuse the send', async () => {
    const { page, r, first } = await setup();
    const point = pagePoint(r.work, page, first);
    const gone = pagePoint(r.work, page, '7c3f0d20-6e5f-4d8b-9d21-0000000000aa');
    expect(await codeOf(() => sendPageComment(r.work, gone, 'Hello'))).toBe('missing_block');
    r.work.data.connection!.role = 2;
    expect(await codeOf(() => sendPageComment(r.work, point, 'Hello'))).toBe('audience_changed');
  });

  test('a reader cannot write and a commenter cannot resolve', async () => {
    for (const [role, write, resolve] of [
      [1, false, false],
      [2, true, false],
      [3, true, true],
    ] as const) {
      const { page, r, first } = await setup(role);
      expect([role, canCommentPage(r.work, page, first), canResolvePage(r.work, page)]).toEqual([role, write, resolve]);
    }
  });
});
