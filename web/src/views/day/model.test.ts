import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { BoardRecord, CardRecord } from '../../workspace/cards/cards';
import { daySections, mentionList, mentions, type DayComment, type DayInput, type DaySection } from './model';

const B1 = '00000000-0000-4000-8000-0000000000b1';
const B2 = '00000000-0000-4000-8000-0000000000b2';
const CLOSED = '00000000-0000-4000-8000-0000000000b3';
const PAGE = '00000000-0000-4000-8000-0000000000a1';

function board(id: string, closed = false): BoardRecord {
  return { id, version: 1, data: { name: id, lists: [], labels: [], fields: [], columns: {}, ...(closed ? { closed: true } : {}) } } as unknown as BoardRecord;
}

let serial = 0;
function card(fields: Record<string, unknown> = {}, place: { page?: string; block?: string } = {}): CardRecord {
  serial++;
  const id = `00000000-0000-4000-8000-${String(serial).padStart(12, '0')}`;
  return {
    id,
    version: 1,
    versions: {},
    page: place.page ?? null,
    block: place.block ?? null,
    data: { status: 'todo', priority: 'normal', boards: [B1], due: null, order: serial, title: `card ${serial}`, ...fields },
  } as unknown as CardRecord;
}

// Local times of a fixed day: 2026-03-10.
const at = (hours: number, minutes = 0, day = 10) => new Date(2026, 2, day, hours, minutes).getTime();
const boards = { [B1]: board(B1), [B2]: board(B2), [CLOSED]: board(CLOSED, true) };

function input(tasks: CardRecord[], over: Partial<DayInput> = {}): DayInput {
  return {
    tasks,
    boards,
    now: at(12),
    me: null,
    myTasks: false,
    showCompleted: false,
    visible: () => true,
    lineExists: () => true,
    ...over,
  };
}

/** Which section each card lands in, by title; absent when not listed. */
function placed(tasks: CardRecord[], over: Partial<DayInput> = {}): Record<string, DaySection> {
  const sections = daySections(input(tasks, over));
  const out: Record<string, DaySection> = {};
  for (const [key, cards] of Object.entries(sections)) for (const c of cards) out[(c.data.title as string) ?? c.id] = key as DaySection;
  return out;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(at(12));
});
afterEach(() => vi.useRealTimers());

describe('My day sections', () => {
  test.each([
    ['due yesterday, open', { due: '2026-03-09' }, {}, 'overdue'],
    ['due yesterday and done, with "Show completed"', { due: '2026-03-09', status: 'done' }, { showCompleted: true }, 'later'],
    ['due yesterday and done, without it', { due: '2026-03-09', status: 'done' }, {}, undefined],
    ['due today at 09:00, after nine', { due: '2026-03-10', dueTime: '09:00' }, { now: at(9, 1) }, 'overdue'],
    ['due today at 09:00, before nine', { due: '2026-03-10', dueTime: '09:00' }, { now: at(8, 59) }, 'today'],
    ['due today without a time, at noon', { due: '2026-03-10' }, {}, 'today'],
    ['due today without a time, after midnight', { due: '2026-03-10' }, { now: at(0, 1, 11) }, 'overdue'],
    ['due today and done', { due: '2026-03-10', status: 'done' }, { showCompleted: true }, 'today'],
    ['due tomorrow', { due: '2026-03-11' }, {}, 'later'],
    ['no due date', {}, {}, 'noDate'],
    ['no due date, done, with "Show completed"', { status: 'done' }, { showCompleted: true }, 'noDate'],
  ] as const)('%s', (_name, fields, over, expected) => {
    const listed = placed([card({ ...fields, title: 'it' })], over as Partial<DayInput>);
    expect(listed.it).toBe(expected);
  });

  test.each([
    ['archived on its only board', { 'archived:00000000-0000-4000-8000-0000000000b1': true }, undefined],
    ['archived on every one of its boards', { boards: [B1, B2], [`archived:${B1}`]: true, [`archived:${B2}`]: true }, undefined],
    ['archived on one board of two', { boards: [B1, B2], [`archived:${B1}`]: true }, 'noDate'],
    ['only on a closed board', { boards: [CLOSED] }, undefined],
    ['archived on one board, the other closed', { boards: [B1, CLOSED], [`archived:${B1}`]: true }, undefined],
    ['on a closed board and an open one', { boards: [CLOSED, B2] }, 'noDate'],
    ['on a board that no longer exists', { boards: ['00000000-0000-4000-8000-0000000000ff'] }, undefined],
    ['on no board', { boards: [] }, 'noDate'],
    ['archived in the inbox', { boards: [], inboxAt: 1, inboxArchived: true }, undefined],
  ] as const)('a card %s', (_name, fields, expected) => {
    expect(placed([card({ ...fields, title: 'it' })]).it).toBe(expected);
  });

  test('"My tasks" keeps the user\'s cards and cards without people, and leaves out other people\'s', () => {
    const cards = [card({ title: 'nobody' }), card({ title: 'mine', assignee: 'me' }), card({ title: 'member', members: ['x', 'me'] }), card({ title: 'theirs', assignee: 'x' })];
    expect(Object.keys(placed(cards, { me: 'me', myTasks: true })).sort()).toEqual(['member', 'mine', 'nobody']);
    expect(Object.keys(placed(cards, { me: 'me', myTasks: false })).sort()).toEqual(['member', 'mine', 'nobody', 'theirs']);
  });

  test('a titled card needs to be visible; an untitled one a line on an existing page', () => {
    const hidden = card({ title: 'hidden' });
    const line = card({ title: undefined }, { page: PAGE, block: '00000000-0000-4000-8000-0000000000c1' });
    const gone = card({ title: undefined }, { page: PAGE, block: '00000000-0000-4000-8000-0000000000c2' });
    const free = card({ title: undefined });
    const sections = daySections(input([hidden, line, gone, free], { visible: (c) => c !== hidden, lineExists: (c) => c === line }));
    expect(sections.noDate).toEqual([line]);
  });

  test('cards are ordered by due date, then due time, those without either last', () => {
    const cards = [
      card({ title: 'c', due: '2026-03-12' }),
      card({ title: 'b', due: '2026-03-12', dueTime: '08:30' }),
      card({ title: 'a', due: '2026-03-11', dueTime: '23:00' }),
      card({ title: 'd', due: '2026-03-12', dueTime: '08:30' }),
    ];
    expect(daySections(input(cards)).later.map((c) => c.data.title)).toEqual(['a', 'b', 'd', 'c']);
  });
});

describe('mentions', () => {
  test.each([
    ['@Anna, look', 'Anna', true],
    ['@anna', 'Anna', true],
    ['see @ANNA.', 'anna', true],
    ['@Annabel look', 'Anna', false],
    ['@Anna2', 'Anna', false],
    ['@Аннa', 'Аннa', true],
    ['@Аннаа', 'Анна', false],
    ['@Anna Smith: yes', 'Anna Smith', true],
    ['@Annabel and then @Anna', 'Anna', true],
    ['Anna without the sign', 'Anna', false],
    ['@', '', false],
  ])('%j mentions %j: %s', (text, name, expected) => {
    expect(mentions(text, name)).toBe(expected);
  });

  test('the list holds unresolved comments of other people that are shown, newest first', () => {
    const comment = (id: string, fields: Partial<DayComment>): DayComment => ({ id, author: 'x', body: '@Anna hi', resolved: false, created: '2026-03-01T10:00:00Z', task: null, page: PAGE, block: null, ...fields });
    const list = mentionList(
      [
        comment('old', {}),
        comment('new', { created: '2026-03-02T10:00:00Z' }),
        comment('resolved', { resolved: true }),
        comment('own', { author: 'me' }),
        comment('hidden', {}),
        comment('longer', { body: '@Annabel hi' }),
      ],
      { id: 'me', name: 'Anna' },
      (c) => c.id !== 'hidden',
    );
    expect(list.map((c) => c.id)).toEqual(['new', 'old']);
  });
});
