// The "Dates and reminders" form as data: its labels, the live checks and hints of what is typed,
// the summary beside the inline due date, and who may see a card's schedule at all.

import { formatDate } from '../../../../shell/i18n/format';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import { dayValue, DEFAULT_TIME, dueMoment, reminderAt, reminderOffsets, repeatRules, type Schedule } from '../../../../workspace/cards/schedule';
import type { CardText } from '../messages';
import type { CardWork } from '../work';

export { reminderOffsets, repeatRules };

/** A reminder offset's label: "At due time", "{n} minutes before", "1 hour before", … */
export function reminderLabel(t: CardText, minutes: number): string {
  switch (minutes) {
    case 0:
      return t('reminder.0');
    case 60:
      return t('reminder.60');
    case 120:
      return t('reminder.120');
    case 1440:
      return t('reminder.1440');
    case 2880:
      return t('reminder.2880');
    case 10080:
      return t('reminder.10080');
  }
  return t('reminder.minutes', minutes);
}

export function repeatLabel(t: CardText, rule: string): string {
  return t(`repeat.${rule}`);
}

function isBlockCard(card: CardRecord): boolean {
  return card.page !== null && card.block !== null;
}

/** The line beside the inline due date: the start, the time, the reminder and, for free cards, the repeat. */
export function scheduleSummary(t: CardText, locale: string, card: CardRecord): string {
  const parts: string[] = [];
  const { start, dueTime, reminder, repeat } = card.data;
  if (typeof start === 'string') parts.push(`${t('from')} ${formatDate(locale, start)}`);
  if (typeof card.data.due === 'string') {
    if (typeof dueTime === 'string') parts.push(dueTime);
    if (typeof reminder === 'number') parts.push(reminderLabel(t, reminder));
    if (typeof repeat === 'string' && !isBlockCard(card)) parts.push(repeatLabel(t, repeat));
  }
  return parts.join(' · ');
}

export type ScheduleProblem = 'startAfterDue' | 'noSuchTime';

/** What the form says about the values typed: a problem that blocks saving, else none. */
export function scheduleProblem(wanted: Schedule): ScheduleProblem | null {
  if (wanted.start !== null && wanted.due !== null && !Number.isNaN(dayValue(wanted.start)) && dayValue(wanted.start) > dayValue(wanted.due)) return 'startAfterDue';
  if (wanted.due !== null && dueMoment(wanted.due, wanted.dueTime ?? DEFAULT_TIME) === null) return 'noSuchTime';
  return null;
}

/** The hints under the form, in order. */
export function scheduleHints(t: CardText, locale: string, card: CardRecord, wanted: Schedule, todoName: string): string[] {
  if (wanted.due === null) return [t('setDueFirst')];
  const hints = [t('timesAreLocal')];
  if (wanted.dueTime === null) hints.push(t('defaultTime'));
  if (wanted.reminder !== null) {
    if (card.data.status === 'done') hints.push(t('remindersOff'));
    else {
      const at = reminderAt({ ...card, data: { ...card.data, due: wanted.due, dueTime: wanted.dueTime, reminder: wanted.reminder } });
      if (at !== null) hints.push(`${t('inAppReminder')} · ${formatDate(locale, at, true)}`);
    }
  }
  if (wanted.repeat !== null) hints.push(t('repeatHint', todoName));
  return hints;
}

/**
 * Whether the user may see the card's schedule: the open project of this window, not closed,
 * waiting for the disk or revoked, and a titled card that exists. Local cards always qualify;
 * a cloud card needs the user's own, unexpired connection with a role to read it: a user listed
 * among the people also by that person's role, while their access lasts; one not listed, with a
 * connection that names no role, only as the project's owner.
 */
export function scheduleVisible(work: Pick<CardWork, 'data' | 'closed' | 'awaitingDisk' | 'state' | 'connection' | 'user' | 'cardShared'>, card: CardRecord, now = Date.now()): boolean {
  if (work.closed || work.awaitingDisk || work.state === 'revoked' || !hasTitle(card) || !work.data.tasks[card.id]) return false;
  if (work.cardShared(card) !== true) return true;
  const connection = work.connection as { account?: string; role?: number; owner?: string } | null | undefined;
  const user = work.user;
  if (!connection || !user || connection.account !== user.id || work.state === 'expired') return false;
  if (typeof user.expires === 'number' && user.expires <= now) return false;
  const me = (work.data.people as { id?: unknown; role?: unknown; expires?: unknown }[]).find((person) => person?.id === user.id);
  if (me) {
    if (typeof me.expires === 'number' && me.expires <= now) return false;
    if (typeof me.role === 'number' && me.role < 1) return false;
  }
  const role = typeof connection.role === 'number' ? connection.role : typeof me?.role === 'number' ? me.role : connection.owner === user.id ? 4 : 0;
  return role >= 1;
}
