// Copy to Inbox: who may copy which card, what the service is asked, and a lost answer asked
// again once with the same request id.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../../shell/host/errors';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { Work } from '../../../../workspace/work/work';
import { cardLink } from '../cardlink';
import { copyToInbox, INBOX_DEFAULTS, planInboxCopy, type InboxSession } from './inbox';
import { codeOf } from '../../../../workspace/testing/codes';

const PERSONAL = '9f2504e0-4f89-41d3-9a0c-0305e82c3309';

function setup(answers: unknown[] = []) {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), { id: 'me', session: 's' }, null);
  const board = work.saveBoard('Shared', true);
  const made = work.createCard(board.id, 'Talked about', { description: 'text' });
  work.data.queue.length = 0;
  work.data.boards[board.id] = { ...work.data.boards[board.id]!, version: 4 };
  work.data.tasks[made.id] = { ...work.data.tasks[made.id]!, version: 7 };
  const sent: Record<string, unknown>[] = [];
  const session: InboxSession = {
    user: { id: 'me' },
    projects: [{ id: PERSONAL, personal: true, owner: 'me', role: 4, visibility: 2 }],
    api: {
      copyToInbox: async (_project, body) => {
        sent.push(structuredClone(body));
        const next = answers.shift();
        if (next instanceof Error) throw next;
        return next;
      },
    },
    online: () => true,
  };
  return { work, session, sent, board: board.id, card: () => work.data.tasks[made.id]! };
}

describe('planInboxCopy', () => {
  test.each([
    ['no personal project', 'denied'],
    ['a queued change of the card', 'unsubmitted'],
    ['a card the service has not seen', 'unsubmitted'],
    ['a card archived on the board', 'stale_edit'],
    ['no board', 'stale_edit'],
    ['role 2', 'read_only'],
  ])('%s: %s', async (name, expected) => {
    const { work, session, board, card } = setup();
    let at: string | null = board;
    let s = session;
    if (name === 'no personal project') s = { ...session, projects: [] };
    if (name === 'a queued change of the card') work.data.queue.push({ id: 'q', visibility: 1, queued: 0, change: { kind: 'task', id: card().id } });
    if (name === 'a card the service has not seen') work.data.tasks[card().id] = { ...card(), version: 0 };
    if (name === 'a card archived on the board') work.data.tasks[card().id] = { ...card(), data: { ...card().data, [`archived:${board}`]: true } };
    if (name === 'no board') at = null;
    if (name === 'role 2') work.data.connection!.role = 2;
    expect(await codeOf(() => planInboxCopy(s, work, card(), at))).toBe(expected);
  });
});

describe('copyToInbox', () => {
  const answer = { id: 'new', version: 3, targetVersion: 9 };

  test('a lost answer is asked again with the same request; the copy names the card and its versions', async () => {
    const { work, session, sent, board, card } = setup([new QuillfenError('network'), answer]);
    const plan = planInboxCopy(session, work, card(), board);
    expect(await copyToInbox(session, work, plan, '  Copied  ', INBOX_DEFAULTS)).toBe('new');
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[0]).toMatchObject({ id: plan.request, card: card().id, expected: 7, visibility: 1, project: PERSONAL, targetVisibility: 2, board, boardVersion: 4, list: null, copy: { title: 'Copied', description: true } });
  });

  test.each([
    ['two lost answers', [new QuillfenError('network'), new QuillfenError('network')], 'network'],
    ['a malformed answer twice', [{ id: 'new', version: 0, targetVersion: 1 }, { id: '' }], 'invalid_response'],
    ['a refusal, not retried', [new QuillfenError('denied'), answer], 'denied'],
  ])('%s: %s', async (_, answers, expected) => {
    const { work, session, board, card, sent } = setup(answers);
    const plan = planInboxCopy(session, work, card(), board);
    expect(await codeOf(() => copyToInbox(session, work, plan, 'Copied', INBOX_DEFAULTS))).toBe(expected);
    expect(sent.length).toBe(expected === 'denied' ? 1 : 2);
  });

  test('a card changed since the plan, or a bad title, is refused before anything is sent', async () => {
    const { work, session, board, card, sent } = setup([answer]);
    const plan = planInboxCopy(session, work, card(), board);
    expect(await codeOf(() => copyToInbox(session, work, plan, ' ', INBOX_DEFAULTS))).toBe('invalid_name');
    work.data.tasks[card().id] = { ...card(), version: 8 };
    expect(await codeOf(() => copyToInbox(session, work, plan, 'Copied', INBOX_DEFAULTS))).toBe('stale_edit');
    expect(sent).toEqual([]);
  });
});

describe('copying an inbox card within the inbox', () => {
  function personal() {
    const db = new LocalCacheStore(localFake().run);
    const data = newWorkspaceRecord('Space', PERSONAL);
    data.connection = { id: PERSONAL, account: 'me', visibility: 2, role: 4, personal: true, owner: 'me' };
    const work = new Work(db, 'account:me:p:p2:', data, new WorkspaceRecords(db, 'account:me:p:p2:'), { id: 'me', session: 's' }, null);
    const sent: unknown[] = [];
    const session: InboxSession = {
      user: { id: 'me' },
      projects: [{ id: PERSONAL, personal: true, owner: 'me', role: 4, visibility: 2 }],
      api: { copyToInbox: async (_project, body) => void sent.push(body) },
      online: () => true,
    };
    const source = work.createInboxCard('Pack', {
      description: 'boxes',
      status: 'doing',
      due: '2027-02-01',
      checklists: [{ id: 'a1b2c3d4-0000-4000-8000-000000000001', name: 'Rooms', items: [{ id: 'a1b2c3d4-0000-4000-8000-000000000002', text: 'Hall', checked: true }] }],
    });
    return { work, session, sent, source };
  }

  test.each([
    ['with the completed items', true],
    ['without the completed items', false],
  ])('a new inbox card with the kept parts and new checklist ids, %s, made here without the service', async (_name, checked) => {
    const { work, session, sent, source } = personal();
    const plan = planInboxCopy(session, work, source, null);
    expect(plan.remote).toBe(false);
    const id = await copyToInbox(session, work, plan, ' Pack again ', { ...INBOX_DEFAULTS, dates: false, checked });
    const copy = work.data.tasks[id]!;
    expect(id).not.toBe(source.id);
    expect(copy.data).toMatchObject({ title: 'Pack again', description: 'boxes', status: 'doing', boards: [] });
    expect(typeof copy.data.inboxAt).toBe('number');
    expect(copy.data.due ?? null).toBeNull();
    const [list] = copy.data.checklists as { id: string; name: string; items: { id: string; text: string; checked: boolean }[] }[];
    expect([list!.name, list!.items[0]!.text, list!.items[0]!.checked]).toEqual(['Rooms', 'Hall', checked]);
    expect([list!.id, list!.items[0]!.id]).not.toContain('a1b2c3d4-0000-4000-8000-000000000001');
    expect(list!.items[0]!.id).not.toBe('a1b2c3d4-0000-4000-8000-000000000002');
    expect(sent).toEqual([]);
  });

  test('an archived inbox card, or one changed since the plan, is not copied', async () => {
    const { work, session, source } = personal();
    const plan = planInboxCopy(session, work, source, null);
    work.data.tasks[source.id] = { ...source, version: source.version + 1 };
    expect(await codeOf(() => copyToInbox(session, work, plan, 'Pack', INBOX_DEFAULTS))).toBe('stale_edit');
    work.archiveInbox([work.data.tasks[source.id]!], true);
    expect(await codeOf(() => planInboxCopy(session, work, work.data.tasks[source.id]!, null))).toBe('stale_edit');
  });
});

test.each([
  ['https://cloud.example', 'b', 'https://cloud.example/app#project=p&card=c&board=b'],
  ['http://127.0.0.1:8443/', null, 'http://127.0.0.1:8443/app#project=p&card=c'],
  ['https://user:secret@cloud.example', 'b', 'invalid_url'],
  ['javascript:alert(1)', 'b', 'invalid_url'],
  ['', 'b', 'invalid_url'],
])('the card link of %s', async (origin, board, expected) => {
  let link = '';
  const result = await codeOf(() => (link = cardLink(origin, 'p', 'c', board)));
  expect(result === 'passed' ? link : result).toBe(expected);
});
