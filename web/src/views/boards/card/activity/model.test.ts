// A card's activity as listed: the names of the changed parts, entries that are not this card's
// left out, and Restore only for a changed title, description or checklists of a titled version.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../../shell/host/errors';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { Work } from '../../../../workspace/work/work';
import { cardActivity, deviceActivity, partsOf, restoreActivity } from './model';

test.each([
  [['title'], ['title']],
  [['labels:b1', 'list:b1', 'order:b1', 'tie:b1'], ['labels', 'list', 'order']],
  [['dueTime', 'due', 'reminder'], ['due', 'time', 'reminder']],
  [['archived:b1', 'inboxArchived', 'field:f1'], ['archive', 'inboxArchive', 'field']],
  [['page', 'block'], ['pageLink']],
  [['something'], ['pageLink']],
  [[], ['pageLink']],
])('keys %j are named %j', (keys, parts) => {
  expect(partsOf(keys)).toEqual(parts);
});

function cloudWork() {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), { id: 'me', session: 's' }, null);
  const board = work.saveBoard('Shared', true);
  const made = work.createCard(board.id, 'Now', { description: 'new text' });
  work.data.queue.length = 0;
  return { work, card: () => work.data.tasks[made.id]! };
}

describe('cardActivity', () => {
  test('each entry names what changed after it; other kinds and cards are left out', () => {
    const { card } = cloudWork();
    const data = card().data;
    const history = [
      { kind: 'task', object: card().id, at: 1, actor: 'me', previous: null },
      { kind: 'task', object: card().id, at: 2, actor: 'me', previous: { ...data, title: 'Then', description: 'old', status: 'doing' } },
      { kind: 'task', object: card().id, at: 3, actor: 'ann', previous: { ...data, status: 'doing' } },
      { kind: 'page', object: card().id, at: 4, previous: {} },
      { kind: 'task', object: 'another', at: 5, previous: {} },
      { kind: 'task', object: card().id, at: 'not a time', previous: {} },
      { kind: 'task', object: card().id, at: 6, previous: 'text' },
    ];
    const listed = cardActivity(history, card());
    expect(listed.map((entry) => [entry.at, entry.actor, entry.parts, entry.restore?.title ?? null])).toEqual([
      [3, 'ann', ['status'], null],
      [2, 'me', ['title', 'description'], 'Then'],
      [1, 'me', ['created'], null],
    ]);
  });

  test('a key a version leaves out reads as a new card’s value', () => {
    const { card } = cloudWork();
    const { status, priority, ...rest } = card().data;
    expect([status, priority]).toEqual(['todo', 'normal']);
    const listed = cardActivity([{ kind: 'task', object: card().id, at: 1, previous: { ...rest, title: 'Then' } }], card());
    expect(listed[0]!.parts).toEqual(['title']);
  });

  test('a version without a title offers no restore', () => {
    const { card } = cloudWork();
    const listed = cardActivity([{ kind: 'task', object: card().id, at: 1, previous: { ...card().data, title: '' } }], card());
    expect(listed[0]!.restore).toBeNull();
  });

  test('Restore writes the title, description and checklists only while the card is as listed', async () => {
    const { work, card } = cloudWork();
    const entry = cardActivity([{ kind: 'task', object: card().id, at: 1, previous: { ...card().data, title: 'Then', description: 'old', status: 'doing' } }], card())[0]!;
    const seen = card();
    work.data.queue.push({ id: 'q', visibility: 1, queued: 0, change: { kind: 'task', id: seen.id } });
    await expect(restoreActivity(work, seen, entry)).rejects.toThrow(QuillfenError);
    work.data.queue.length = 0;
    await restoreActivity(work, seen, entry);
    expect([card().data.title, card().data.description, card().data.status]).toEqual(['Then', 'old', seen.data.status]);
    await expect(restoreActivity(work, seen, entry)).rejects.toMatchObject({ code: 'stale_edit' });
  });
});

test('the device log lists the card’s own entries, newest first', () => {
  const nav = { cardLog: [{ id: 'c', at: 1, fields: ['created'] }, { id: 'd', at: 2, fields: ['title'] }, { id: 'c', at: 3, fields: ['title', 'list'] }] };
  expect(deviceActivity(nav, 'c').map((entry) => entry.parts)).toEqual([['title', 'list'], ['created']]);
});
