// Local times here are those of Santiago de Chile, a southern zone whose clocks
// change at midnight: 2026-04-05 00:00 (-03) goes back to 2026-04-04 23:00 (-04),
// and 2026-09-06 00:00 (-04) jumps to 01:00 (-03), so that midnight never happens.
process.env.TZ = 'America/Santiago';

import { describe, expect, it } from 'vitest';
import type { CardRecord } from './cards';
import { checkSchedulePatch, completeRepeating, dueMoment, dueState, localDayText, reminderAt, remindersDue, type ReminderScope } from './schedule';

function card(data: Record<string, unknown>): CardRecord {
  return {
    id: 'c0000000-0000-4000-8000-000000000001',
    version: 0,
    versions: {},
    page: null,
    block: null,
    data: { status: 'todo', priority: 'normal', boards: [], due: null, order: 0, title: 'Water plants', ...data } as CardRecord['data'],
  };
}

const HOUR = 3_600_000;

it('runs in the Santiago zone', () => {
  expect(new Date(Date.UTC(2026, 0, 15)).getTimezoneOffset()).toBe(180);
  expect(new Date(Date.UTC(2026, 6, 15)).getTimezoneOffset()).toBe(240);
});

describe('daylight saving at midnight', () => {
  it.each([
    ['2026-09-06', '00:00', null],
    ['2026-09-06', '00:59', null],
    ['2026-09-06', '01:00', Date.UTC(2026, 8, 6, 4, 0)],
    ['2026-09-05', '23:59', Date.UTC(2026, 8, 6, 3, 59)],
    ['2026-04-04', '23:30', Date.UTC(2026, 3, 5, 2, 30)], // the first of the two 23:30s
    ['2026-04-05', '00:00', Date.UTC(2026, 3, 5, 4, 0)],
    ['2026-01-10', null, Date.UTC(2026, 0, 10, 12, 0)],
    ['2026-07-10', null, Date.UTC(2026, 6, 10, 13, 0)],
  ])('%s at %s', (day, time, expected) => {
    expect(dueMoment(day, time)).toBe(expected);
  });

  it('refuses a due time at the skipped midnight', () => {
    expect(() => checkSchedulePatch(card({}), { due: '2026-09-06', dueTime: '00:30' })).toThrow('invalid_field');
    expect(checkSchedulePatch(card({}), { due: '2026-09-06', dueTime: '01:30' })).toEqual({ due: '2026-09-06', dueTime: '01:30' });
  });

  it('ends a day at the next day first moment when its midnight is skipped', () => {
    const eve = card({ due: '2026-09-05' });
    // 23:59:59 local (-04) is still the due day; the next moment the clock shows 01:00 (-03).
    expect(dueState(eve, Date.UTC(2026, 8, 6, 3, 59, 59))).toBe('dueSoon');
    expect(dueState(eve, Date.UTC(2026, 8, 6, 4, 0))).toBe('overdue');
  });

  it('counts a 25-hour day whole', () => {
    const long = card({ due: '2026-04-04' });
    const end = Date.UTC(2026, 3, 5, 4, 0); // 00:00 on 5 April, -04
    expect(dueState(long, end - 25 * HOUR)).toBeNull(); // local midnight at its start, 25 hours before
    expect(dueState(long, end - 24 * HOUR)).toBe('dueSoon');
    expect(dueState(long, end)).toBe('overdue');
  });

  it('reminds at local times on both sides of the change', () => {
    expect(reminderAt(card({ due: '2026-09-06', reminder: 60 }))).toBe(Date.UTC(2026, 8, 6, 11, 0));
    expect(reminderAt(card({ due: '2026-09-05', reminder: 60 }))).toBe(Date.UTC(2026, 8, 5, 12, 0));
    // A reminder a day before a due time after the change lands before it.
    expect(reminderAt(card({ due: '2026-09-06', dueTime: '01:30', reminder: 1440 }))).toBe(Date.UTC(2026, 8, 6, 4, 30) - 24 * HOUR);
    expect(reminderAt(card({ due: '2026-09-06', dueTime: '00:30', reminder: 0 }))).toBeNull();
  });
});

describe('days in a western zone', () => {
  it('uses the local day for today and the UTC grid for repeats', () => {
    // 02:00 UTC on 1 February is still 31 January here.
    const now = Date.UTC(2026, 1, 1, 2, 0);
    expect(localDayText(now)).toBe('2026-01-31');
    const monthly = card({ due: '2026-01-31', repeat: 'monthly' });
    expect(completeRepeating(monthly, { status: 'done' }, localDayText(now))).toEqual({ status: 'todo', due: '2026-02-28' });
    expect(completeRepeating(card({ due: '2028-02-29', repeat: 'yearly' }), { status: 'done' }, '2028-02-29')).toEqual({ status: 'todo', due: '2029-02-28' });
    expect(completeRepeating(card({ due: '2026-09-05', repeat: 'daily' }), { status: 'done' }, '2026-09-05')).toEqual({ status: 'todo', due: '2026-09-06' });
  });

  it('skips a card due yesterday by the local calendar', () => {
    const due = card({ due: '2026-01-31', dueTime: '23:00', reminder: 0 });
    const scope: ReminderScope = {
      boards: new Map(),
      user: null,
      cards: () => [due],
      card: () => due,
      audience: () => '',
      readable: () => true,
      reminded: () => ({}),
      remember: () => undefined,
    };
    // 23:30 local on 31 January, already 1 February in UTC.
    expect(remindersDue(scope, Date.UTC(2026, 1, 1, 2, 30)).active).toHaveLength(1);
    // 00:30 local on 1 February.
    expect(remindersDue(scope, Date.UTC(2026, 1, 1, 3, 30)).active).toHaveLength(0);
  });
});
