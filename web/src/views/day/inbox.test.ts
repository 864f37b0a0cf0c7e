// The inbox's updates on a cloud project's workspace: which watched cards have unseen changes,
// which comments are unread, the count the sidebar shows, and "Mark all read".

import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { NAV } from '../../store/cachekeys';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import type { CardRecord } from '../../workspace/cards/cards';
import { newWorkspaceRecord, WorkspaceRecords, type WorkspaceRecord } from '../../workspace/records/records';
import { Work, type WorkUser } from '../../workspace/work/work';
import { inboxCount, inboxUpdates, markAllRead, readTime, unreadComments } from './inbox';
import type { DayComment } from './model';

const me: WorkUser = { id: 'user-1', session: 's' };
const PROJECT = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';
const OPEN = '00000000-0000-4000-8000-0000000000b1';
const CLOSED = '00000000-0000-4000-8000-0000000000b2';
const PRIVATE = '00000000-0000-4000-8000-0000000000b3';
const CURSOR = 80;

let serial = 0;
function card(fields: Record<string, unknown> = {}, version = 60): CardRecord {
  serial++;
  const id = `00000000-0000-4000-8000-${String(serial).padStart(12, '0')}`;
  return { id, version, versions: {}, page: null, block: null, data: { status: 'todo', priority: 'normal', boards: [OPEN], due: null, order: serial, title: `card ${serial}`, ...fields } } as unknown as CardRecord;
}

function board(id: string, closed = false) {
  return { id, version: 1, data: { name: id, lists: [], labels: [], fields: [], columns: {}, ...(closed ? { closed: true } : {}) } };
}

/** A cloud project's workspace with the given cards, watches and comments. */
function cloudWork(cards: CardRecord[], options: { watches?: Record<string, unknown>; seen?: Record<string, number>; comments?: Record<string, unknown>; readAt?: string; connection?: Record<string, unknown> | null } = {}): Work {
  const db = new LocalCacheStore(localFake().run);
  const data: WorkspaceRecord = newWorkspaceRecord('Team', PROJECT);
  data.connection = options.connection === null ? null : { id: PROJECT, account: me.id, role: 3, cursor: CURSOR, ...options.connection };
  data.boards = { [OPEN]: board(OPEN), [CLOSED]: board(CLOSED, true), [PRIVATE]: board(PRIVATE) } as unknown as WorkspaceRecord['boards'];
  data.sharedBoards = [OPEN, CLOSED];
  data.tasks = Object.fromEntries(cards.map((c) => [c.id, c]));
  data.comments = options.comments ?? {};
  const work = new Work(db, `account:${me.id}:p:${PROJECT}:`, data, new WorkspaceRecords(db, `account:${me.id}:p:${PROJECT}:`), me, null);
  Object.assign(work.nav, { cardWatches: options.watches ?? {}, cardSeen: options.seen, readAt: options.readAt });
  return work;
}

const watch = (after: number, project = PROJECT) => ({ after, project });
const titles = (cards: readonly CardRecord[]) => cards.map((c) => c.data.title);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-10T12:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('cards with unseen changes', () => {
  test.each<[string, Record<string, unknown>, number, (id: string) => { watches: Record<string, unknown>; seen?: Record<string, number> }, boolean]>([
    ['watched directly, changed after the watch', {}, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) } }), true],
    ['watched through its open board', {}, 60, () => ({ watches: { [`board:${OPEN}`]: watch(40) } }), true],
    ['watched, but not changed since', {}, 40, (id) => ({ watches: { [`card:${id}`]: watch(40) } }), false],
    ['its version already seen', {}, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) }, seen: { [id]: 60 } }), false],
    ['an older version seen', {}, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) }, seen: { [id]: 55 } }), true],
    ['a watch of another project', {}, 60, (id) => ({ watches: { [`card:${id}`]: watch(40, 'other') } }), false],
    ['not watched at all', {}, 60, () => ({ watches: {} }), false],
    ['untitled', { title: '' }, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) } }), false],
    ['never sent (version 0)', {}, 0, () => ({ watches: { [`board:${OPEN}`]: watch(-1) } }), false],
    ['only on a closed board, watched directly', { boards: [CLOSED] }, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) } }), false],
    ['on a closed board that is watched', { boards: [OPEN, CLOSED] }, 60, () => ({ watches: { [`board:${CLOSED}`]: watch(40) } }), false],
    ['on a board that is not shared', { boards: [PRIVATE] }, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) } }), false],
    ['an inbox card', { boards: [], inboxAt: 1 }, 60, (id) => ({ watches: { [`card:${id}`]: watch(40) } }), false],
  ])('%s', (_name, fields, version, watching, expected) => {
    const held = card(fields, version);
    const work = cloudWork([held], watching(held.id));
    expect(inboxUpdates(work).cards.map((c) => c.id)).toEqual(expected ? [held.id] : []);
  });

  test.each([
    ['no connection', { connection: null }],
    ['access revoked', {}],
  ])('none in a project that is not live: %s', (name, options) => {
    const held = card();
    const work = cloudWork([held], { watches: { [`card:${held.id}`]: watch(40) }, ...options });
    if (name === 'access revoked') (work as unknown as { state: string }).state = 'revoked';
    expect(inboxUpdates(work).cards).toEqual([]);
  });

  test('without a watch of the project no card is looked at', () => {
    const cards = [card(), card()];
    const work = cloudWork(cards, { watches: { [`card:${cards[0]!.id}`]: watch(40, 'other') } });
    let looked = 0;
    work.data.tasks = new Proxy(work.data.tasks, { ownKeys: (target) => (looked++, Reflect.ownKeys(target)) });
    expect({ cards: inboxUpdates(work).cards, looked }).toEqual({ cards: [], looked: 0 });
  });

  test('newest version first', () => {
    const cards = [card({}, 52), card({}, 70), card({}, 61)];
    const work = cloudWork(cards, { watches: { [`board:${OPEN}`]: watch(40) } });
    expect(inboxUpdates(work).cards.map((c) => c.version)).toEqual([70, 61, 52]);
  });
});

describe('unread comments', () => {
  const comment = (id: string, fields: Partial<DayComment> = {}): DayComment => ({ id, author: 'user-2', body: 'note', resolved: false, created: '2026-03-10T10:00:00Z', task: null, page: null, block: null, ...fields });
  const READ = Date.parse('2026-03-10T09:00:00Z');

  test.each<[string, Partial<DayComment>, boolean, boolean]>([
    ['by someone else after the read time', {}, false, true],
    ['before the read time', { created: '2026-03-10T08:00:00Z' }, false, false],
    ['before the read time, with "All"', { created: '2026-03-10T08:00:00Z' }, true, true],
    ['at the read time exactly', { created: '2026-03-10T09:00:00Z' }, false, false],
    ['resolved', { resolved: true }, true, false],
    ['the user\'s own', { author: 'user-1' }, true, false],
    ['a time that does not read counts as new', { created: 'soon' }, false, true],
  ])('%s', (_name, fields, all, expected) => {
    expect(unreadComments([comment('c', fields)], 'user-1', READ, all, () => true).length).toBe(expected ? 1 : 0);
  });

  test('only the comments shown in the window, newest first; without a read time all are unread', () => {
    const list = [comment('a', { created: '2026-03-01T10:00:00Z' }), comment('b', { created: '2026-03-09T10:00:00Z' }), comment('hidden')];
    expect(unreadComments(list, 'user-1', null, false, (c) => c.id !== 'hidden').map((c) => c.id)).toEqual(['b', 'a']);
  });

  test.each([
    [undefined, null],
    ['not a time', null],
    ['2026-03-10T09:00:00.000Z', Date.parse('2026-03-10T09:00:00Z')],
  ])('the read time %j', (value, expected) => {
    expect(readTime(value)).toBe(expected);
  });
});

describe('the count and "Mark all read"', () => {
  test('the count is the unseen cards and the unread comments; "Mark all read" empties both, is stored at once, and a later change brings the card back', async () => {
    const watchedCard = card({}, 60);
    const other = card({}, 70);
    const work = cloudWork([watchedCard, other], {
      watches: { [`card:${watchedCard.id}`]: watch(40), [`board:${OPEN}`]: watch(45) },
      seen: { [other.id]: 65 },
      comments: {
        c1: { author: 'user-2', body: 'look', created: '2026-03-10T11:00:00Z', task: watchedCard.id },
        c2: { author: 'user-1', body: 'mine', created: '2026-03-10T11:00:00Z', task: watchedCard.id },
        c3: { author: 'user-2', body: 'gone card', created: '2026-03-10T11:00:00Z', task: 'no-such-card' },
      },
    });
    expect(titles(inboxUpdates(work).cards)).toEqual([other.data.title, watchedCard.data.title]);
    expect(inboxUpdates(work).comments.map((c) => c.id)).toEqual(['c1']);
    expect(inboxCount(work)).toBe(3);

    markAllRead(work);
    expect(work.nav).toMatchObject({ readAt: '2026-03-10T12:00:00.000Z', cardWatches: { [`card:${watchedCard.id}`]: watch(CURSOR), [`board:${OPEN}`]: watch(CURSOR) } });
    expect(work.nav.cardSeen).toBeUndefined();
    // Stored without waiting for the navigation's usual delay.
    await vi.waitFor(async () => expect(JSON.parse((await work.db.get(work.prefix + NAV)) ?? '{}')).toMatchObject({ readAt: '2026-03-10T12:00:00.000Z' }), { timeout: 150 });
    expect(inboxUpdates(work)).toEqual({ cards: [], comments: [] });
    expect(inboxUpdates(work, true).comments.map((c) => c.id)).toEqual(['c1']);
    expect(inboxCount(work)).toBe(0);

    work.data.tasks[watchedCard.id] = { ...watchedCard, version: CURSOR + 1 };
    expect(inboxUpdates(work).cards.map((c) => c.id)).toEqual([watchedCard.id]);
    expect(inboxCount(work)).toBe(1);
  });
});
