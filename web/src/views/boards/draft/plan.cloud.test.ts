// Draft restores onto cloud targets: a cloud board of a shared project and the Inbox of the
// personal one. Both synchronise before writing and refuse while the replica lags the service.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { UNLISTED } from '../../../workspace/cards/order';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../workspace/records/records';
import { codeOf } from '../../../workspace/testing/codes';
import { Work, type WorkUser } from '../../../workspace/work/work';
import { planDraftRestore, type SyncNow } from './plan';
import type { CardDraft } from './read';

const user: WorkUser = { id: 'user-1', session: 's' };
const TAKEN = '00000000-0000-4000-8000-0000000000c1';

function cloudWork(connection: Record<string, unknown>, who: WorkUser = user): Work {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('Space', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: user.id, visibility: 1, role: 4, cursor: 5, version: 5, ...connection };
  const work = new Work(db, 'account:user-1:p:p1:', data, new WorkspaceRecords(db, 'account:user-1:p:p1:'), who, null);
  work.state = 'synced';
  return work;
}

function draft(inbox: boolean): CardDraft {
  return {
    title: 'Call the printer',
    private: inbox,
    content: { status: 'doing', priority: 'high', due: '2027-02-03', description: 'Ask', checklists: [{ id: TAKEN, name: 'Steps', items: [{ id: TAKEN, text: 'Phone', checked: true }] }] },
    attachments: 0,
    comments: 0,
  };
}

/** A sync that leaves the replica as `after` says. */
function syncTo(work: Work, after: { cursor?: number; version?: number; state?: Work['state'] }): SyncNow {
  return async () => {
    work.data.connection = { ...work.data.connection!, ...('cursor' in after ? { cursor: after.cursor } : {}), ...('version' in after ? { version: after.version } : {}) };
    if (after.state) work.state = after.state;
  };
}

describe('restoring a draft to the personal Inbox', () => {
  const personal = { personal: true, owner: user.id };

  test.each([
    ['the owner, synced', personal, {}, 'passed'],
    ['a replica behind the service after the sync', personal, { version: 9 }, 'cloud_unverified'],
    ['a sync that leaves the replica offline', personal, { state: 'offline' as const }, 'cloud_unverified'],
    ['a project that is not personal', { personal: false }, {}, 'denied'],
    ['a personal project of someone else', { personal: true, owner: 'user-2' }, {}, 'denied'],
  ])('%s', async (_name, connection, after, expected) => {
    const work = cloudWork(connection);
    const result = await codeOf(async () => {
      const plan = planDraftRestore(work, draft(true), ' Call the printer ', null, UNLISTED, syncTo(work, after));
      expect([plan.board, plan.title]).toEqual([null, 'Call the printer']);
      const card = await plan.install();
      expect(card.data).toMatchObject({ title: 'Call the printer', status: 'doing', priority: 'high', due: '2027-02-03', boards: [] });
      expect(typeof card.data.inboxAt).toBe('number');
      const lists = card.data.checklists as { id: string; items: { id: string }[] }[];
      expect([lists[0]!.id, lists[0]!.items[0]!.id]).not.toContain(TAKEN);
    });
    expect(result).toBe(expected);
  });

  test('without a way to synchronise the restore is unverified; a second install is refused', async () => {
    const work = cloudWork(personal);
    expect(await codeOf(() => planDraftRestore(work, draft(true), 'x', null, UNLISTED).install())).toBe('cloud_unverified');
    const plan = planDraftRestore(work, draft(true), 'x', null, UNLISTED, syncTo(work, {}));
    await plan.install();
    expect(await codeOf(() => plan.install())).toBe('stale_edit');
    expect(work.tasks.filter((task) => task.data.inboxAt)).toHaveLength(1);
  });
});

describe('restoring a draft to a cloud board', () => {
  test.each([
    ['a board card draft', false, {}, {}, 'passed'],
    ['an inbox card draft', true, {}, {}, 'card_draft_private'],
    ['a replica behind the service after the sync', false, {}, { cursor: 4 }, 'cloud_unverified'],
    ['an expired session', false, { expires: 1 }, {}, 'denied'],
    ['a viewer', false, { role: 1 }, {}, 'read_only'],
  ])('%s', async (_name, inbox, change, after, expected) => {
    const work = cloudWork({}, 'expires' in change ? { ...user, expires: change.expires } : user);
    const board = work.saveBoard('Plan', true);
    if ('role' in change) work.data.connection = { ...work.data.connection!, role: change.role };
    const result = await codeOf(async () => {
      const plan = planDraftRestore(work, draft(inbox), 'Call the printer', board.id, UNLISTED, syncTo(work, after));
      expect(plan.shared).toBe(true);
      const queued = work.data.queue.length;
      const card = await plan.install();
      expect(card.data.boards).toEqual([board.id]);
      expect(work.data.queue.length).toBe(queued + 1);
    });
    expect(result).toBe(expected);
  });

  test('a sync issue is refused before anything is reviewed', async () => {
    const work = cloudWork({});
    const board = work.saveBoard('Plan', true);
    work.data.issue = { kind: 'refused' } as unknown as typeof work.data.issue;
    expect(await codeOf(() => planDraftRestore(work, draft(false), 'x', board.id, UNLISTED, syncTo(work, {})))).toBe('unsubmitted');
  });
});
