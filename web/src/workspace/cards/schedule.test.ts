// Local times here are those of Berlin: daylight saving from the last Sunday of
// March (02:00 → 03:00) to the last Sunday of October (03:00 → 02:00).
process.env.TZ = 'Europe/Berlin';

import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { applyPatch, type BoardRecord, type Patch, type CardRecord } from './cards';
import {
  cardStamp,
  checkSchedulePatch,
  completeRepeating,
  dayValue,
  dueMoment,
  dueState,
  localDayText,
  nextOccurrence,
  peopleOf,
  reminderAt,
  remindersDue,
  schedulePatch,
  scheduleOf,
  showReminders,
  utcDayText,
  type ReminderScope,
  type Schedule,
} from './schedule';

const ID = 'c0000000-0000-4000-8000-000000000001';
const BOARD = 'b0000000-0000-4000-8000-000000000001';
const SHUT = 'b0000000-0000-4000-8000-000000000002';
const LIST = 'a0000000-0000-4000-8000-000000000001';

function card(data: Record<string, unknown> = {}, extra: Partial<CardRecord> = {}): CardRecord {
  return {
    id: ID,
    version: 0,
    versions: {},
    page: null,
    block: null,
    data: { status: 'todo', priority: 'normal', boards: [], due: null, order: 0, title: 'Pay rent', ...data } as CardRecord['data'],
    ...extra,
  };
}

const local = (y: number, m: number, d: number, h = 0, mi = 0, s = 0, ms = 0) => new Date(y, m - 1, d, h, mi, s, ms).getTime();

function codeOf(run: () => unknown): string | null {
  try {
    run();
  } catch (error) {
    return error instanceof QuillfenError ? error.code : 'not a QuillfenError';
  }
  return null;
}

it('runs in the Berlin zone', () => {
  expect(new Date(Date.UTC(2026, 0, 15)).getTimezoneOffset()).toBe(-60);
  expect(new Date(Date.UTC(2026, 6, 15)).getTimezoneOffset()).toBe(-120);
});

describe('days', () => {
  it.each([
    ['2026-01-10', Date.UTC(2026, 0, 10)],
    ['2024-02-29', Date.UTC(2024, 1, 29)],
    ['2000-02-29', Date.UTC(2000, 1, 29)],
    ['0001-01-01', -62135596800000],
    ['0099-12-31', -62135596800000 + 36158 * 86_400_000],
    ['9999-12-31', 253402214400000],
    ['2025-02-29', Number.NaN],
    ['1900-02-29', Number.NaN],
    ['0000-01-01', Number.NaN],
    ['2026-13-01', Number.NaN],
    ['2026-00-10', Number.NaN],
    ['2026-1-10', Number.NaN],
    ['2026-01-10T00:00', Number.NaN],
    ['', Number.NaN],
  ])('dayValue(%j)', (text, value) => {
    expect(dayValue(text)).toBe(value);
    if (!Number.isNaN(value)) expect(utcDayText(value)).toBe(text);
  });

  it('reads the local day of a time', () => {
    // 23:30 UTC on 9 January is already 10 January in Berlin.
    expect(localDayText(Date.UTC(2026, 0, 9, 23, 30))).toBe('2026-01-10');
    expect(utcDayText(Date.UTC(2026, 0, 9, 23, 30))).toBe('2026-01-09');
  });
});

describe('repeating cards', () => {
  it.each([
    ['daily', '2026-01-10', '2026-01-12', '2026-01-13'],
    ['weekly', '2026-01-10', '2026-01-12', '2026-01-17'],
    ['daily', '2026-01-10', '2026-01-05', '2026-01-11'],
    ['daily', '2026-01-10', '2026-01-10', '2026-01-11'],
    ['weekly', '2026-01-05', '2026-01-03', '2026-01-12'],
    ['weekly', '2026-01-05', '2026-01-20', '2026-01-26'],
    ['weekly', '2026-01-05', '2026-01-19', '2026-01-26'],
    ['daily', '2026-03-28', '2026-03-28', '2026-03-29'], // over the spring change
    ['monthly', '2026-01-31', '2026-02-10', '2026-02-28'],
    ['monthly', '2026-02-28', '2026-03-01', '2026-03-28'],
    ['monthly', '2024-01-31', '2024-02-01', '2024-02-29'],
    ['monthly', '2025-12-31', '2026-01-05', '2026-01-31'],
    ['monthly', '2026-01-15', '2026-01-15', '2026-02-15'],
    ['monthly', '2026-01-15', '2026-03-14', '2026-03-15'],
    ['monthly', '2026-01-15', '2026-03-15', '2026-04-15'],
    ['monthly', '2026-03-31', '2026-04-01', '2026-04-30'],
    ['yearly', '2024-02-29', '2024-03-01', '2025-02-28'],
    ['yearly', '2024-02-29', '2027-12-01', '2028-02-29'],
    ['yearly', '2026-03-15', '2027-03-10', '2027-03-15'],
    ['yearly', '2026-03-15', '2027-03-15', '2028-03-15'],
  ])('%s from %s completed on %s moves to %s', (repeat, due, today, next) => {
    expect(utcDayText(nextOccurrence(dayValue(due), repeat, today))).toBe(next);
    const patch = completeRepeating(card({ due, repeat }), { status: 'done' }, today);
    expect(patch).toEqual({ status: 'todo', due: next });
  });

  it('gives NaN for what it cannot repeat', () => {
    expect(nextOccurrence(Number.NaN, 'daily', '2026-01-01')).toBeNaN();
    expect(nextOccurrence(dayValue('2026-01-01'), 'daily', '2026-02-30')).toBeNaN();
    expect(nextOccurrence(dayValue('2026-01-01'), 'hourly', '2026-01-02')).toBeNaN();
  });

  const checklists = [{ id: LIST, name: 'Steps', items: [{ id: BOARD, text: 'a', checked: true }, { id: SHUT, text: 'b', checked: false }] }];
  it.each<[string, CardRecord, Patch, Patch | 'same']>([
    ['moves the start by the same amount', card({ due: '2026-01-10', start: '2026-01-08', repeat: 'weekly' }), { status: 'done' }, { status: 'todo', due: '2026-01-17', start: '2026-01-15' }],
    ['reads due, start and rule from the patch', card({ due: '2026-01-01' }), { status: 'done', due: '2026-01-10', repeat: 'daily', start: '2026-01-09' }, { status: 'todo', due: '2026-01-13', repeat: 'daily', start: '2026-01-12' }],
    ['unchecks every checklist item', card({ due: '2026-01-10', repeat: 'daily', checklists }), { status: 'done' }, {
      status: 'todo',
      due: '2026-01-13',
      checklists: [{ ...checklists[0]!, items: checklists[0]!.items.map((item) => ({ ...item, checked: false })) }],
    }],
    ['simply completes a card whose start is after its due date', card({ due: '2026-01-10', start: '2026-01-11', repeat: 'daily' }), { status: 'done' }, 'same'],
    ['simply completes a card with an invalid start', card({ due: '2026-01-10', start: '2026-02-30', repeat: 'daily' }), { status: 'done' }, 'same'],
    ['leaves a card without a rule', card({ due: '2026-01-10' }), { status: 'done' }, 'same'],
    ['leaves a card without a due date', card({ repeat: 'daily' }), { status: 'done' }, 'same'],
    ['leaves a card bound to a block', card({ due: '2026-01-10', repeat: 'daily' }, { page: LIST, block: BOARD }), { status: 'done' }, 'same'],
    ['leaves a done card', card({ due: '2026-01-10', repeat: 'daily', status: 'done' }), { status: 'done' }, 'same'],
    ['leaves a card without title', card({ due: '2026-01-10', repeat: 'daily', title: undefined }), { status: 'done' }, 'same'],
    ['leaves a patch that does not complete', card({ due: '2026-01-10', repeat: 'daily' }), { status: 'doing' }, 'same'],
    ['leaves a series past the year 9999', card({ due: '9999-06-01', repeat: 'yearly' }), { status: 'done' }, 'same'],
  ])('%s', (_name, task, patch, expected) => {
    const result = completeRepeating(task, patch, '2026-01-12');
    if (expected === 'same') expect(result).toBe(patch);
    else expect(result).toEqual(expected);
  });

  it('takes today from the local clock when none is given', () => {
    const today = localDayText(Date.now());
    const result = completeRepeating(card({ due: '2000-01-01', repeat: 'daily' }), { status: 'done' });
    expect(result.due).toBe(utcDayText(dayValue(today) + 86_400_000));
  });
});

describe('due moments in Berlin', () => {
  it.each([
    ['2026-01-10', undefined, Date.UTC(2026, 0, 10, 8, 0)],
    ['2026-01-10', null, Date.UTC(2026, 0, 10, 8, 0)],
    ['2026-07-10', '09:00', Date.UTC(2026, 6, 10, 7, 0)],
    ['2026-03-29', '01:59', Date.UTC(2026, 2, 29, 0, 59)],
    ['2026-03-29', '02:00', null],
    ['2026-03-29', '02:30', null],
    ['2026-03-29', '02:59', null],
    ['2026-03-29', '03:00', Date.UTC(2026, 2, 29, 1, 0)],
    // The autumn hour happens twice; the first one counts.
    ['2026-10-25', '02:30', Date.UTC(2026, 9, 25, 0, 30)],
    ['2026-01-10', '24:00', null],
    ['2026-01-10', '9:00', null],
    ['2026-01-10', '09:60', null],
    ['2026-02-30', '09:00', null],
  ])('%s at %s', (day, time, expected) => {
    expect(dueMoment(day, time)).toBe(expected);
  });

  it('keeps a two-digit year as it is', () => {
    const moment = new Date(dueMoment('0050-06-01', '12:00')!);
    expect([moment.getFullYear(), moment.getMonth(), moment.getDate(), moment.getHours()]).toEqual([50, 5, 1, 12]);
  });

  it('judges the due state', () => {
    const today = card({ due: '2026-01-10' });
    expect(dueState(today, local(2026, 1, 9, 23, 59))).toBeNull();
    expect(dueState(today, local(2026, 1, 10, 0, 0))).toBe('dueSoon');
    expect(dueState(today, local(2026, 1, 10, 23, 59, 59, 999))).toBe('dueSoon');
    expect(dueState(today, local(2026, 1, 11))).toBe('overdue');
    const timed = card({ due: '2026-01-10', dueTime: '14:00' });
    expect(dueState(timed, local(2026, 1, 9, 13, 59))).toBeNull();
    expect(dueState(timed, local(2026, 1, 9, 14, 0))).toBe('dueSoon');
    expect(dueState(timed, local(2026, 1, 10, 14, 0))).toBe('overdue');
    expect(dueState(card({ due: '2026-01-10', status: 'done' }), local(2030, 1, 1))).toBe('done');
    expect(dueState(card(), local(2030, 1, 1))).toBeNull();
    // The spring day is 23 hours long: its end is 23 hours after its start.
    const spring = card({ due: '2026-03-29' });
    expect(dueState(spring, local(2026, 3, 29, 0, 0) - 1)).toBe('dueSoon');
    expect(dueState(spring, Date.UTC(2026, 2, 29, 22, 0))).toBe('overdue');
    expect(dueState(spring, Date.UTC(2026, 2, 29, 21, 59))).toBe('dueSoon');
  });
});

describe('checkSchedulePatch', () => {
  it.each<[string, Record<string, unknown>, Patch, Patch | string]>([
    ['leaves a patch without schedule keys', { dueTime: '10:00' }, { title: 'x' }, { title: 'x' }],
    ['clears the dependent keys the card holds when the due date is cleared', { due: '2026-01-10', dueTime: '10:00', repeat: 'daily' }, { due: null, reminder: 15 }, { due: null, dueTime: null, repeat: null }],
    ['keeps what a first due date brings along', {}, { due: '2026-01-10', reminder: 15 }, { due: '2026-01-10', reminder: 15 }],
    ['clears old dependent keys on a first due date', { reminder: 30 }, { due: '2026-01-10' }, { due: '2026-01-10', reminder: null }],
    ['leaves the dependent keys alone when a due date moves', { due: '2026-01-10', reminder: 30 }, { due: '2026-01-11' }, { due: '2026-01-11' }],
    ['accepts a start on the due day', { due: '2026-01-10' }, { start: '2026-01-10' }, { start: '2026-01-10' }],
    ['refuses a start after the due date', { due: '2026-01-10' }, { start: '2026-01-11' }, 'invalid_field'],
    ['refuses a due date before the start', { start: '2026-01-10' }, { due: '2026-01-09' }, 'invalid_field'],
    ['refuses an invalid start', {}, { start: '2026-02-30' }, 'invalid_field'],
    ['refuses a time in the skipped hour', { due: '2026-03-29' }, { dueTime: '02:30' }, 'invalid_field'],
    ['refuses a due day whose kept time is skipped', { due: '2026-03-28', dueTime: '02:15' }, { due: '2026-03-29' }, 'invalid_field'],
    ['refuses an invalid due day', {}, { due: '2026-02-29' }, 'invalid_field'],
  ])('%s', (_name, data, patch, expected) => {
    let result: Patch | string;
    try {
      result = checkSchedulePatch(card(data), patch);
    } catch (error) {
      result = (error as QuillfenError).code;
    }
    expect(result).toEqual(expected);
  });
});

describe('schedulePatch', () => {
  function scope(initial: CardRecord) {
    const state = { card: initial as CardRecord | undefined, audience: 'a1', writable: true };
    return {
      state,
      scope: { card: (id: string) => (state.card?.id === id ? state.card : undefined), audience: () => state.audience, canWrite: () => state.writable },
    };
  }
  const base = card({ due: '2026-01-10', dueTime: '10:00', reminder: 15 });
  const wanted = (values: Partial<Schedule>): Schedule => ({ ...scheduleOf(base), ...values });

  it('returns only the keys that change', () => {
    const { scope: s } = scope(base);
    const stamp = cardStamp(s, base);
    expect(schedulePatch(s, stamp, wanted({ reminder: 60 }))).toEqual({ card: base, patch: { reminder: 60 } });
    expect(schedulePatch(s, stamp, wanted({ due: null })).patch).toEqual({ due: null, dueTime: null, reminder: null });
    expect(schedulePatch(s, stamp, wanted({})).patch).toEqual({});
  });

  it.each<[string, Partial<Schedule>, string]>([
    ['a start after the due date', { start: '2026-01-11' }, 'invalid_field'],
    ['an invalid start', { start: '2026-1-1' }, 'invalid_field'],
    ['a skipped local time', { due: '2026-03-29', dueTime: '02:30' }, 'invalid_field'],
    ['an unlisted reminder', { reminder: 20 }, 'invalid_field'],
    ['an unknown rule', { repeat: 'hourly' }, 'invalid_field'],
  ])('refuses %s', (_name, values, code) => {
    const { scope: s } = scope(base);
    expect(codeOf(() => schedulePatch(s, cardStamp(s, base), wanted(values)))).toBe(code);
  });

  it('refuses a stale dialog with the reason', () => {
    const cases: [string, (state: ReturnType<typeof scope>['state']) => void, string][] = [
      ['the card is gone', (st) => void (st.card = undefined), 'stale_edit'],
      ['its title went', (st) => void (st.card = applyPatch(st.card!, { title: '' })), 'stale_edit'],
      ['its schedule moved', (st) => void (st.card = applyPatch(st.card!, { dueTime: '11:00' })), 'stale_edit'],
      ['its boards moved', (st) => void (st.card = applyPatch(st.card!, { boards: [BOARD] })), 'stale_edit'],
      ['the access changed', (st) => void (st.audience = 'a2'), 'audience_changed'],
      ['the user may no longer write', (st) => void (st.writable = false), 'read_only'],
    ];
    for (const [name, change, code] of cases) {
      const { state, scope: s } = scope(base);
      const stamp = cardStamp(s, base);
      change(state);
      expect(codeOf(() => schedulePatch(s, stamp, wanted({ reminder: 60 }))), name).toBe(code);
    }
  });

  it('does not let a block card change its rule', () => {
    const bound = card({ due: '2026-01-10' }, { page: LIST, block: BOARD });
    const { scope: s } = scope(bound);
    expect(codeOf(() => schedulePatch(s, cardStamp(s, bound), { ...scheduleOf(bound), repeat: 'daily' }))).toBe('invalid_field');
    expect(schedulePatch(s, cardStamp(s, bound), { ...scheduleOf(bound), reminder: 5 }).patch).toEqual({ reminder: 5 });
  });
});

describe('reminders', () => {
  const boards = new Map<string, BoardRecord>([
    [BOARD, { id: BOARD, version: 0, data: { name: 'B', fields: [], columns: {}, lists: [{ id: LIST, name: 'Gone', closed: true }] } }],
    [SHUT, { id: SHUT, version: 0, data: { name: 'S', fields: [], columns: {}, closed: true } }],
  ]);

  function reminderScope(cards: CardRecord[], user: string | null = 'me') {
    const reminded: Record<string, number> = {};
    const scope: ReminderScope & { list: CardRecord[] } = {
      list: cards,
      boards,
      user,
      cards: () => scope.list,
      card: (id) => scope.list.find((entry) => entry.id === id),
      audience: () => 'a',
      readable: () => true,
      reminded: () => reminded,
      remember: (shown) => {
        for (const { id, at } of shown) reminded[id] = at;
      },
    };
    return { scope, reminded };
  }

  const due = card({ due: '2026-01-10', reminder: 15 });

  it('puts the reminder before the due moment, at 09:00 without a time', () => {
    expect(reminderAt(due)).toBe(local(2026, 1, 10, 8, 45));
    expect(reminderAt(card({ due: '2026-01-10', dueTime: '00:05', reminder: 10 }))).toBe(local(2026, 1, 9, 23, 55));
    expect(reminderAt(card({ due: '2026-01-10', reminder: 10080 }))).toBe(local(2026, 1, 3, 9, 0));
    expect(reminderAt(card({ due: '2026-01-10', reminder: 20 }))).toBeNull();
    expect(reminderAt(card({ due: '2026-01-10' }))).toBeNull();
    expect(reminderAt(card({ due: '2026-01-10', reminder: 0, status: 'done' }))).toBeNull();
    expect(reminderAt(card({ due: '2026-01-10', reminder: 0, title: undefined }))).toBeNull();
    expect(reminderAt(card({ due: '2026-01-10', reminder: 0, inboxAt: 1, inboxArchived: true }))).toBeNull();
    expect(reminderAt(card({ due: '2026-01-10', reminder: 0, boards: [BOARD], [`archived:${BOARD}`]: true }))).toBeNull();
    expect(reminderAt(card({ due: '2026-03-29', dueTime: '02:30', reminder: 0 }))).toBeNull();
  });

  it('fires once per moment and again when the moment changes', async () => {
    const { scope, reminded } = reminderScope([due]);
    expect(remindersDue(scope, local(2026, 1, 10, 8, 44))).toEqual({ active: [], next: local(2026, 1, 10, 8, 45) });
    const shown: string[][] = [];
    const show = (reminders: readonly { id: string }[]) => void shown.push(reminders.map((entry) => entry.id));
    expect(await showReminders(scope, show, local(2026, 1, 10, 8, 45))).toBeNull();
    expect(shown).toEqual([[ID]]);
    expect(reminded).toEqual({ [ID]: local(2026, 1, 10, 8, 45) });
    await showReminders(scope, show, local(2026, 1, 10, 8, 50));
    expect(shown).toHaveLength(1);
    scope.list = [applyPatch(due, { dueTime: '10:00' })];
    expect(remindersDue(scope, local(2026, 1, 10, 9, 44)).next).toBe(local(2026, 1, 10, 9, 45));
    await showReminders(scope, show, local(2026, 1, 10, 9, 46));
    expect(shown).toEqual([[ID], [ID]]);
  });

  it('does not remember a reminder whose card changed while it was shown', async () => {
    const { scope, reminded } = reminderScope([due]);
    await showReminders(scope, () => void (scope.list = [applyPatch(due, { title: 'Renamed' })]), local(2026, 1, 10, 9));
    expect(reminded).toEqual({});
  });

  it('skips cards due before today unless asked for all', () => {
    const { scope } = reminderScope([due]);
    const now = local(2026, 1, 11, 8);
    expect(remindersDue(scope, now).active).toEqual([]);
    expect(remindersDue(scope, now, false).active.map((entry) => entry.at)).toEqual([local(2026, 1, 10, 8, 45)]);
  });

  it('reminds only the card people, and not on boards where the card is out of sight', () => {
    const now = local(2026, 1, 10, 9);
    const cases: [string, CardRecord, string | null, boolean][] = [
      ['a card without people', due, 'me', true],
      ['an assignee who is the user', card({ ...due.data, assignee: 'me' }), 'me', true],
      ['a member who is the user', card({ ...due.data, assignee: 'other', members: ['me'] }), 'me', true],
      ['people without the user', card({ ...due.data, assignee: 'other' }), 'me', false],
      ['people and nobody signed in', card({ ...due.data, members: ['other'] }), null, false],
      ['a card only on a closed board', card({ ...due.data, boards: [SHUT] }), 'me', false],
      ['a card only in a closed list', card({ ...due.data, boards: [BOARD], [`list:${BOARD}`]: LIST }), 'me', false],
      ['a card in a closed list and on an open board', card({ ...due.data, boards: [BOARD, SHUT], [`list:${BOARD}`]: LIST }), 'me', false],
      ['a card visible on one board', card({ ...due.data, boards: [BOARD, SHUT] }), 'me', true],
    ];
    for (const [name, entry, user, reminded] of cases) {
      const { scope } = reminderScope([entry], user);
      expect(remindersDue(scope, now).active.length === 1, name).toBe(reminded);
    }
    expect(peopleOf(card({ assignee: 'a', members: ['b', 'a', ''] }))).toEqual(['a', 'b']);
    expect(peopleOf(card({ assignee: '', members: ['b'], title: undefined }))).toEqual([]);
  });

  it('leaves unreadable cards out', () => {
    const { scope } = reminderScope([due]);
    scope.readable = () => false;
    expect(remindersDue(scope, local(2026, 1, 10, 9)).active).toEqual([]);
  });
});
