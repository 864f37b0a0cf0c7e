// The reminders of the open project: the workspace as the reminder scan reads it, the toast a
// pass raises (its text made when it is shown), and the list of reminders whose moment came.

import type { CardRecord } from '../../../../workspace/cards/cards';
import { cardRevision, reminderAt, remindable, type DueReminder, type ReminderScope, type ScheduleScope } from '../../../../workspace/cards/schedule';
import type { Work } from '../../../../workspace/work/work';
import type { CardText } from '../messages';
import { scheduleVisible } from './form';
import { shortTitle } from './scheduler';

function audienceOf(w: Work): string {
  const connection = w.connection;
  return JSON.stringify([w.data.id, w.accessVersion, connection?.id ?? null, connection?.account ?? null, connection?.role ?? null, w.user?.id ?? null, w.user?.session ?? null]);
}

/** The workspace as the reminder scan reads it; shown moments are kept in `cardReminders` on this device. */
export function reminderScope(w: Work): ReminderScope & ScheduleScope {
  return {
    card: (id) => w.data.tasks[id],
    cards: () => w.tasks,
    boards: w.data.boards,
    user: w.user?.id ?? null,
    audience: () => audienceOf(w),
    canWrite: (card) => w.canWriteCard(card),
    readable: (card) => scheduleVisible(w, card),
    reminded: () => {
      const held = w.nav.cardReminders;
      return typeof held === 'object' && held !== null && !Array.isArray(held) ? (held as Record<string, number>) : {};
    },
    remember: async (shown) => {
      if (shown.length === 0) return;
      w.model.nav(
        'user',
        (nav) => {
          const held = typeof nav.cardReminders === 'object' && nav.cardReminders !== null ? { ...(nav.cardReminders as Record<string, number>) } : {};
          for (const { id, at } of shown) held[id] = at;
          nav.cardReminders = held;
        },
        'now',
      );
      await w.persistNav(true);
    },
  };
}

/** Whether a reminder still stands as the pass found it: same card revision, access and moment. */
export function stillDue(scope: ReminderScope, reminder: DueReminder): CardRecord | null {
  const card = scope.card(reminder.id);
  if (!card || scope.audience() !== reminder.stamp.audience || cardRevision(card) !== reminder.stamp.revision || reminderAt(card) !== reminder.at || !remindable(scope, card)) return null;
  return card;
}

/** The toast of a pass, worded when it is shown, and the card it opens (none: the My day tab). */
export function reminderToast(scope: ReminderScope, reminders: readonly DueReminder[], t: CardText, label: (card: CardRecord) => string): { label: string; card: string | null } {
  const valid = reminders.map((reminder) => stillDue(scope, reminder)).filter((card): card is CardRecord => card !== null);
  if (valid.length === 0) return { label: t('reminderGone'), card: null };
  if (valid.length > 1) return { label: `${t('myDay')} · ${t('reminders')}: ${valid.length}`, card: null };
  return { label: `${t('reminder')}: ${shortTitle(label(valid[0]!))}`, card: valid[0]!.id };
}

export interface ListedReminder {
  readonly id: string;
  readonly at: number;
  readonly card: CardRecord;
}

/** Every reminder whose moment came, recorded or not, newest first, ties by card id; and the next moment to look again. */
export function passedReminders(scope: ReminderScope, now: number): { passed: ListedReminder[]; next: number | null } {
  const passed: ListedReminder[] = [];
  let next: number | null = null;
  for (const card of scope.cards()) {
    const at = reminderAt(card);
    if (at === null || !remindable(scope, card)) continue;
    if (at <= now) passed.push({ id: card.id, at, card });
    else if (next === null || at < next) next = at;
  }
  passed.sort((a, b) => b.at - a.at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return { passed, next };
}

