// The inbox of a personal cloud project: only its owner, in the session the project was opened
// with, files cards there; archiving many is one stage whose undo restores each card.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../records/records';
import { QuillfenError } from '../../shell/host/errors';
import { Work, type WorkUser } from './work';

const user: WorkUser = { id: 'user-1', session: 's' };
const prefix = 'account:user-1:p:p1:';

function inboxWork(connection: Record<string, unknown>, who: WorkUser = user): Work {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('Inbox', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: who.id, visibility: 1, role: 4, personal: true, owner: who.id, ...connection };
  return new Work(db, prefix, data, new WorkspaceRecords(db, prefix), who, null);
}

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    return (e as QuillfenError).code;
  }
  return 'passed';
}

describe('the inbox', () => {
  test.each([
    ['the owner in the opening session', {}, 'passed'],
    ['a project that is not personal', { personal: false }, 'denied'],
    ['a project owned by someone else', { owner: 'user-2' }, 'denied'],
  ])('%s', (_name, connection, expected) => {
    expect(code(() => inboxWork(connection).requireInboxOwner())).toBe(expected);
  });

  test('inbox cards: title and field rules; archiving is undone card by card', () => {
    const work = inboxWork({});
    expect(code(() => work.createInboxCard('  '))).toBe('invalid_name');
    expect(code(() => work.createInboxCard('call back', { assignee: 'x' }))).toBe('invalid_field');
    const a = work.createInboxCard('call back', { priority: 'high' });
    const b = work.createInboxCard('buy milk');
    expect(a.data).toMatchObject({ title: 'call back', priority: 'high', boards: [] });
    expect(typeof a.data.inboxAt).toBe('number');
    expect(work.cardShared(a)).toBe(true);
    const queued = work.data.queue.length;
    const undo = work.archiveInbox([a, b], true);
    expect([work.data.tasks[a.id]!.data.inboxArchived, work.data.tasks[b.id]!.data.inboxArchived]).toEqual([true, true]);
    expect(work.data.queue.length).toBe(queued + 2);
    expect(code(() => work.archiveInbox([work.data.tasks[a.id]!], true))).toBe('stale_edit');
    undo();
    expect([work.data.tasks[a.id]!.data.inboxArchived, work.data.tasks[b.id]!.data.inboxArchived]).toEqual([false, false]);
    expect(code(() => work.archiveInbox([], true))).toBe('invalid_reference');
  });

  test('the undo still applies once the service acknowledged the archive; not once the card changed back', () => {
    const work = inboxWork({});
    const a = work.createInboxCard('call back');
    const b = work.createInboxCard('buy milk');
    const undo = work.archiveInbox([a, b], true);
    // The acknowledgement puts a newer record of the same card in place.
    const held = work.data.tasks[a.id]!;
    work.data.tasks[a.id] = { ...held, version: held.version + 1 };
    undo();
    expect([work.data.tasks[a.id]!.data.inboxArchived, work.data.tasks[b.id]!.data.inboxArchived]).toEqual([false, false]);
    const again = work.archiveInbox([work.data.tasks[a.id]!], true);
    work.archiveInbox([work.data.tasks[a.id]!], false);
    expect(code(again)).toBe('stale_edit');
  });
});
