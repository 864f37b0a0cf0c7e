// Dates and reminders of the card detail: the form's labels, checks, hints and summary, the
// scheduler's timing on an injected clock, and the toasts and list of due reminders.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { remindersDue, showReminders, type Schedule } from '../../../../workspace/cards/schedule';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { Work } from '../../../../workspace/work/work';
import { cardText } from '../messages';
import { reminderLabel, repeatLabel, scheduleHints, scheduleProblem, scheduleSummary, scheduleVisible } from './form';
import { passedReminders, reminderScope, reminderToast } from './reminders';
import { BUSY_RETRY, CHANGE_DELAY, LONGEST_WAIT, ReminderScheduler, shortTitle } from './scheduler';

const t = cardText('en', (key) => key);
const ru = cardText('ru', (key) => key);

function card(data: Record<string, unknown>): CardRecord {
  return { id: 'c0000000-0000-4000-8000-000000000001', page: null, block: null, version: 0, versions: {}, data: { status: 'todo', priority: 'normal', boards: [], due: null, order: 0, title: 'Water plants', ...data } as CardRecord['data'] };
}

const schedule = (patch: Partial<Schedule>): Schedule => ({ start: null, due: null, dueTime: null, reminder: null, repeat: null, ...patch });

describe('labels and summary', () => {
  test.each([
    [0, 'At due time', 'В срок'],
    [5, '5 minutes before', 'За 5 мин'],
    [30, '30 minutes before', 'За 30 мин'],
    [60, '1 hour before', 'За 1 час'],
    [120, '2 hours before', 'За 2 часа'],
    [1440, '1 day before', 'За 1 день'],
    [2880, '2 days before', 'За 2 дня'],
    [10080, '1 week before', 'За 1 неделю'],
  ])('a reminder %i minutes before reads %j', (minutes, english, russian) => {
    expect(reminderLabel(t, minutes)).toBe(english);
    expect(reminderLabel(ru, minutes)).toBe(russian);
  });

  test.each([
    ['daily', 'Daily'],
    ['weekly', 'Weekly'],
    ['monthly', 'Monthly'],
    ['yearly', 'Yearly'],
  ])('the repeat %s reads %s', (rule, label) => {
    expect(repeatLabel(t, rule)).toBe(label);
  });

  test.each([
    ['nothing but a due date', { due: '2030-05-02' }, ''],
    ['a start, a time, a reminder and a repeat', { start: '2030-05-01', due: '2030-05-02', dueTime: '14:30', reminder: 60, repeat: 'weekly' }, 'From May 1 · 14:30 · 1 hour before · Weekly'],
    ['a linked card leaves its repeat out', { due: '2030-05-02', reminder: 0, repeat: 'daily', linked: true }, 'At due time'],
  ])('the summary of %s', (_name, data, expected) => {
    const { linked, ...rest } = data as Record<string, unknown>;
    const held = linked ? { ...card(rest), page: 'p', block: 'b' } : card(rest);
    expect(scheduleSummary(t, 'en-US', held).replace(/, 2030/, '')).toBe(expected);
  });
});

const NOW = Date.parse('2030-05-01T12:00:00Z');

/**
 * A cloud project of the user `me` with a titled card on a shared board and one on a local board,
 * made with edit rights; then the connection, people and account are set as the case says.
 */
function cloudWork(connection: Record<string, unknown>, people: unknown[], user: Record<string, unknown> = {}) {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), { id: 'me', session: 's' }, null);
  const shared = work.createCard(work.saveBoard('Shared', true).id, 'Water plants', {});
  const local = work.createCard(work.saveBoard('Mine', false).id, 'Dust shelves', {});
  work.data.connection = { id: data.id, account: 'me', visibility: 1, ...connection };
  work.data.people = people;
  Object.assign(work.user!, user);
  return { work, shared: work.data.tasks[shared.id]!, local: work.data.tasks[local.id]! };
}

describe('who may see a cloud card’s schedule', () => {
  const me = (patch: Record<string, unknown> = {}) => ({ id: 'me', name: 'Me', role: 3, ...patch });
  test.each<[string, Record<string, unknown>, unknown[], Record<string, unknown>, boolean]>([
    ['a listed person with a role', { role: 3 }, [me()], {}, true],
    ['a reader (role 1)', { role: 1 }, [me({ role: 1 })], {}, true],
    ['a connection of role 0', { role: 0 }, [me()], {}, false],
    ['a listed person whose access ended', { role: 3 }, [me({ expires: NOW - 1 })], {}, false],
    ['a listed person whose access lasts', { role: 3 }, [me({ expires: NOW + 60_000 })], {}, true],
    ['a listed person of role 0', { role: 3 }, [me({ role: 0 })], {}, false],
    ['no role on the connection: the listed person’s', {}, [me({ role: 2 })], {}, true],
    ['no role anywhere, the owner', { owner: 'me' }, [], {}, true],
    ['no role anywhere, not the owner', { owner: 'someone' }, [], {}, false],
    ['another account’s connection', { role: 3, account: 'other' }, [me()], {}, false],
    ['a session that ended', { role: 3 }, [me()], { expires: NOW - 1 }, false],
  ])('%s: %s', (_name, connection, people, user, expected) => {
    const { work, shared, local } = cloudWork(connection, people, user);
    expect(scheduleVisible(work, shared, NOW)).toBe(expected);
    // A card of a local board qualifies whoever the user is.
    expect(scheduleVisible(work, local, NOW)).toBe(true);
  });

  test('an expired session, a revoked project or an untitled card shows no schedule', () => {
    const { work, shared } = cloudWork({ role: 3 }, [me()]);
    work.state = 'expired';
    expect(scheduleVisible(work, shared, NOW)).toBe(false);
    work.state = 'revoked';
    expect(scheduleVisible(work, shared, NOW)).toBe(false);
    work.state = 'synced';
    expect(scheduleVisible(work, { ...shared, data: { ...shared.data, title: '' } }, NOW)).toBe(false);
  });
});

describe('the form', () => {
  test.each([
    ['a start after the due date', schedule({ start: '2030-05-03', due: '2030-05-02' }), 'startAfterDue'],
    ['a start on the due date', schedule({ start: '2030-05-02', due: '2030-05-02' }), null],
    ['a time that is no time', schedule({ due: '2030-05-02', dueTime: '25:00' }), 'noSuchTime'],
    ['no due date', schedule({ start: '2030-05-03' }), null],
  ])('%s', (_name, wanted, expected) => {
    expect(scheduleProblem(wanted)).toBe(expected);
  });

  test.each([
    ['no due date', {}, schedule({}), ['Set a due date to choose a time and reminder.']],
    ['a due date without a time', {}, schedule({ due: '2030-05-02' }), ['Times are local.', 'Reminders use 09:00 if no time is set.']],
    ['a reminder on an open card', {}, schedule({ due: '2030-05-02', dueTime: '10:00', reminder: 15 }), ['Times are local.', 'In-app reminder · May 2, 2030, 09:45 AM']],
    ['a reminder on a done card', { status: 'done' }, schedule({ due: '2030-05-02', dueTime: '10:00', reminder: 15 }), ['Times are local.', 'Reminders are off for completed cards.']],
    ['a repeat', {}, schedule({ due: '2030-05-02', dueTime: '10:00', repeat: 'daily' }), ['Times are local.', 'Completing this card sets the next due date, changes its status to “To do” and unchecks its checklist items.']],
  ])('the hints for %s', (_name, data, wanted, expected) => {
    expect(scheduleHints(t, 'en-US', card(data), wanted, 'To do')).toEqual(expected);
  });
});

/** A clock whose timers run only when the test moves it on. */
function fakeClock() {
  let now = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  let seq = 0;
  return {
    now: () => now,
    set: (run: () => void, ms: number) => {
      timers.set(++seq, { at: now + ms, run });
      return seq;
    },
    clear: (handle: unknown) => void timers.delete(handle as number),
    /** The delays of the timers waiting now. */
    waiting: () => [...timers.values()].map((timer) => timer.at - now).sort((a, b) => a - b),
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].run();
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      now = end;
    },
  };
}

describe('the scheduler', () => {
  function scheduler(options: { next?: () => number | null; hidden?: () => boolean; blocked?: () => 'stop' | 'wait' | null } = {}) {
    const clock = fakeClock();
    const passes: number[] = [];
    const run = new ReminderScheduler(clock, {
      hidden: options.hidden ?? (() => false),
      blocked: options.blocked ?? (() => null),
      pass: async (now) => {
        passes.push(now);
        return options.next ? options.next() : null;
      },
    });
    return { clock, passes, run };
  }

  test('a pass at start, then at the next reminder', async () => {
    const { clock, passes, run } = scheduler({ next: () => clock.now() + 5_000 });
    run.start();
    await clock.advance(0);
    expect(passes).toEqual([0]);
    expect(clock.waiting()).toEqual([5_000]);
  });

  test.each([
    ['a far reminder waits a minute at most', () => 10 * LONGEST_WAIT, LONGEST_WAIT],
    ['no reminder coming waits a minute', () => null, LONGEST_WAIT],
    ['a reminder a moment ago waits one millisecond', () => -5, 1],
  ])('%s', async (_name, at, wait) => {
    const { clock, run } = scheduler({ next: at });
    run.start();
    await clock.advance(0);
    expect(clock.waiting()).toEqual([wait]);
  });

  test('changes pass once, a quarter second after the last', async () => {
    const { clock, passes, run } = scheduler();
    run.start();
    await clock.advance(0);
    passes.length = 0;
    run.changed();
    await clock.advance(100);
    run.changed();
    await clock.advance(CHANGE_DELAY - 1);
    expect(passes).toEqual([]);
    await clock.advance(1);
    expect(passes).toEqual([100 + CHANGE_DELAY]);
  });

  test('a hidden page passes only once it is back in view', async () => {
    let hidden = true;
    const { clock, passes, run } = scheduler({ hidden: () => hidden });
    run.start();
    await clock.advance(5 * LONGEST_WAIT);
    expect(passes).toEqual([]);
    hidden = false;
    run.wake();
    await clock.advance(0);
    expect(passes).toHaveLength(1);
  });

  test('a busy window retries each second, a closed project not at all', async () => {
    let blocked: 'stop' | 'wait' | null = 'wait';
    const { clock, passes, run } = scheduler({ blocked: () => blocked });
    run.start();
    await clock.advance(0);
    expect(clock.waiting()).toEqual([BUSY_RETRY]);
    await clock.advance(BUSY_RETRY);
    expect(passes).toEqual([]);
    blocked = null;
    await clock.advance(BUSY_RETRY);
    expect(passes).toEqual([2 * BUSY_RETRY]);
    blocked = 'stop';
    await clock.advance(10 * LONGEST_WAIT);
    expect(passes).toHaveLength(1);
    expect(clock.waiting()).toEqual([]);
  });

  test('a stopped scheduler passes no more', async () => {
    const { clock, passes, run } = scheduler();
    run.start();
    run.stop();
    run.changed();
    await clock.advance(LONGEST_WAIT);
    expect(passes).toEqual([]);
  });

  test('titles are cut at 72 code points', () => {
    expect(shortTitle('🙂'.repeat(72))).toBe('🙂'.repeat(72));
    expect(shortTitle('🙂'.repeat(73))).toBe(`${'🙂'.repeat(72)}…`);
  });
});

describe('due reminders in a workspace', () => {
  const HOUR = 3_600_000;
  function workWith(titles: string[]) {
    const db = new LocalCacheStore(localFake().run);
    const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
    const board = work.saveBoard('B', false);
    const now = new Date(2030, 4, 2, 12, 0).getTime();
    const cards = titles.map((title, k) => work.createCard(board.id, title, { due: '2030-05-02', dueTime: `1${k}:00`, reminder: 0 }));
    return { work, now, cards };
  }

  test('one due reminder toasts its title; it is recorded and not raised again until its moment changes', async () => {
    const { work, now, cards } = workWith(['Water plants']);
    const scope = reminderScope(work);
    const toasts: string[] = [];
    const show = (due: Parameters<typeof reminderToast>[1]) => void toasts.push(reminderToast(scope, due, t, (held) => work.cardLabel(held)).label);
    await showReminders(scope, show, now);
    expect(toasts).toEqual(['Reminder: Water plants']);
    expect(work.nav.cardReminders).toEqual({ [cards[0]!.id]: new Date(2030, 4, 2, 10, 0).getTime() });
    await showReminders(scope, show, now + HOUR);
    expect(toasts).toHaveLength(1);
    work.changeCard(work.data.tasks[cards[0]!.id]!, { dueTime: '11:00' });
    await showReminders(scope, show, now + HOUR);
    expect(toasts).toEqual(['Reminder: Water plants', 'Reminder: Water plants']);
  });

  test('several at once name My day and the count; a reminder changed before it shows is no longer active', () => {
    const { work, now } = workWith(['One', 'Two']);
    const scope = reminderScope(work);
    const due = remindersDue(scope, now).active;
    expect(reminderToast(scope, due, t, (held) => work.cardLabel(held))).toEqual({ label: 'My day · Reminders: 2', card: null });
    for (const reminder of due) work.changeCard(work.data.tasks[reminder.id]!, { reminder: null });
    expect(reminderToast(scope, due, t, (held) => work.cardLabel(held))).toEqual({ label: 'This reminder is no longer active.', card: null });
  });

  test('the list holds every passed reminder, shown or not, newest first, and the next moment to look again', () => {
    const { work, now, cards } = workWith(['One', 'Two', 'Three']);
    work.changeCard(work.data.tasks[cards[2]!.id]!, { dueTime: '18:00' });
    const { passed, next } = passedReminders(reminderScope(work), now);
    expect(passed.map((entry) => work.cardLabel(entry.card))).toEqual(['Two', 'One']);
    expect(next).toBe(new Date(2030, 4, 2, 18, 0).getTime());
  });
});
