// A card's schedule: start and due days, a local due time, a reminder offset and a
// repeat rule. Days repeat on a grid in UTC day arithmetic; due moments are local
// times, and a local time that a daylight-saving change skips does not exist.

import { fail, QuillfenError } from '../../shell/host/errors';
import { hasTitle, boardIn, isBlockCard, type Boards, type Patch, type CardRecord} from './cards';
import { isHidden } from './order';
import { reminderOffsets, repeatRules, TIME, type RepeatRule } from '../files/sidefiles';

export { reminderOffsets, repeatRules } from '../files/sidefiles';

export const DEFAULT_TIME = '09:00';
export const DAY_MS = 86_400_000;
const LAST_DAY = '9999-12-31';
const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

function pad(value: number, width: number): string {
  return String(value).padStart(width, '0');
}

/** The UTC midnight of a day text, or NaN for anything that is no real day of years 0001 to 9999. */
export function dayValue(text: string): number {
  const match = DAY.exec(text);
  if (!match) return Number.NaN;
  const year = Number(match[1]);
  if (year === 0) return Number.NaN;
  const date = new Date(0);
  date.setUTCFullYear(year, Number(match[2]) - 1, Number(match[3]));
  const time = date.getTime();
  return utcDayText(time) === text ? time : Number.NaN;
}

/** The `YYYY-MM-DD` of a time in UTC. */
export function utcDayText(time: number): string {
  const date = new Date(time);
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

/** The local calendar date of a time. */
export function localDayText(time: number): string {
  const date = new Date(time);
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

/** A local time of day, built without the two-digit-year rule of the Date constructor. */
function localTime(year: number, month: number, day: number, hours: number, minutes: number): Date {
  const date = new Date(2000, 0, 1, hours, minutes);
  date.setFullYear(year, month - 1, day);
  return date;
}

/** The local moment of a due day at a time (the default time when none), or null when that local time does not exist. */
export function dueMoment(day: string, time: string | null | undefined = DEFAULT_TIME): number | null {
  const clock = time ?? DEFAULT_TIME;
  if (!TIME.test(clock) || Number.isNaN(dayValue(day))) return null;
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  const hours = Number(clock.slice(0, 2));
  const minutes = Number(clock.slice(3));
  const moment = localTime(year, month, date, hours, minutes);
  const shown =
    moment.getFullYear() === year &&
    moment.getMonth() === month - 1 &&
    moment.getDate() === date &&
    moment.getHours() === hours &&
    moment.getMinutes() === minutes;
  return shown ? moment.getTime() : null;
}

/** The local midnight that ends a day (the first moment of the next local day). */
function endOfDay(day: string): number | null {
  if (Number.isNaN(dayValue(day))) return null;
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  return localTime(year, month, date + 1, 0, 0).getTime();
}

function monthCandidate(due: Date, months: number): number {
  const total = due.getUTCMonth() + months;
  const year = due.getUTCFullYear() + Math.floor(total / 12);
  const month = ((total % 12) + 12) % 12;
  const last = new Date(0);
  last.setUTCFullYear(year, month + 1, 0);
  const candidate = new Date(0);
  candidate.setUTCFullYear(year, month, Math.min(due.getUTCDate(), last.getUTCDate()));
  return candidate.getTime();
}

/** The first occurrence of a repeating due day after today, or NaN. */
export function nextOccurrence(due: number, rule: string, today: string): number {
  const from = dayValue(today);
  if (!Number.isFinite(due) || Number.isNaN(from)) return Number.NaN;
  const reference = Math.max(due, from);
  if (rule === 'daily' || rule === 'weekly') {
    const step = rule === 'daily' ? DAY_MS : 7 * DAY_MS;
    return due + (Math.floor((reference - due) / step) + 1) * step;
  }
  if (rule === 'monthly' || rule === 'yearly') {
    const step = rule === 'monthly' ? 1 : 12;
    const start = new Date(due);
    const end = new Date(reference);
    const months = (end.getUTCFullYear() - start.getUTCFullYear()) * 12 + end.getUTCMonth() - start.getUTCMonth();
    const count = Math.floor(months / step) * step;
    const candidate = monthCandidate(start, count);
    return candidate > reference ? candidate : monthCandidate(start, count + step);
  }
  return Number.NaN;
}

function given<K extends string>(patch: Patch, card: CardRecord, key: K): unknown {
  return patch[key] !== undefined ? patch[key] : card.data[key];
}

type Checklists = NonNullable<CardRecord['data']['checklists']>;

/** When the patch completes a free repeating card: the patch that moves it to its next occurrence instead. */
export function completeRepeating(card: CardRecord, patch: Patch, today?: string): Patch {
  if (!hasTitle(card) || card.block !== null || card.data.status === 'done' || patch.status !== 'done') return patch;
  const due = given(patch, card, 'due');
  const repeat = given(patch, card, 'repeat');
  const start = given(patch, card, 'start');
  if (typeof due !== 'string' || !(repeatRules as readonly unknown[]).includes(repeat)) return patch;
  const dueValue = dayValue(due);
  const next = nextOccurrence(dueValue, repeat as RepeatRule, today ?? localDayText(Date.now()));
  if (Number.isNaN(next) || next > dayValue(LAST_DAY)) return patch;
  const moved: Record<string, unknown> = { ...patch, status: 'todo', due: utcDayText(next) };
  if (start !== undefined && start !== null) {
    const startValue = typeof start === 'string' ? dayValue(start) : Number.NaN;
    if (Number.isNaN(startValue) || startValue > dueValue) return patch;
    moved.start = utcDayText(startValue + (next - dueValue));
  }
  const lists = given(patch, card, 'checklists') as Checklists | undefined;
  if (Array.isArray(lists) && lists.some((list) => list.items.some((item) => item.checked))) {
    moved.checklists = lists.map((list) => ({ ...list, items: list.items.map((item) => ({ ...item, checked: false })) }));
  }
  return moved;
}

export type DueState = 'done' | 'overdue' | 'dueSoon' | null;

export function dueState(card: CardRecord, now: number): DueState {
  const due = card.data.due;
  if (typeof due !== 'string') return null;
  if (card.data.status === 'done') return 'done';
  const time = card.data.dueTime;
  const moment = typeof time === 'string' ? dueMoment(due, time) : endOfDay(due);
  if (moment === null) return null;
  if (now >= moment) return 'overdue';
  return moment - now <= DAY_MS ? 'dueSoon' : null;
}

function invalidField(): QuillfenError {
  return new QuillfenError('invalid_field');
}

const DEPENDENT = ['dueTime', 'reminder', 'repeat'] as const;

/** The patch with the keys that depend on the due date cleared, or `invalid_field`. */
export function checkSchedulePatch(card: CardRecord, patch: Patch): Patch {
  if (patch.due === undefined && patch.start === undefined && patch.dueTime === undefined) return patch;
  const next: Record<string, unknown> = { ...patch };
  const firstDue = card.data.due === null || card.data.due === undefined;
  if (hasTitle(card) && patch.due !== undefined && (firstDue || patch.due === null)) {
    for (const key of DEPENDENT) {
      if (patch.due !== null && patch[key] !== undefined) continue;
      const held = card.data[key];
      if (held === undefined || held === null) delete next[key];
      else next[key] = null;
    }
  }
  const start = given(next, card, 'start');
  const due = given(next, card, 'due');
  const time = given(next, card, 'dueTime');
  if (start !== undefined && start !== null && (typeof start !== 'string' || Number.isNaN(dayValue(start)))) throw invalidField();
  if (due !== undefined && due !== null) {
    if (typeof due !== 'string') throw invalidField();
    if (typeof start === 'string' && dayValue(due) < dayValue(start)) throw invalidField();
    if (dueMoment(due, typeof time === 'string' ? time : DEFAULT_TIME) === null) throw invalidField();
  }
  return next;
}

export interface Schedule {
  readonly start: string | null;
  readonly due: string | null;
  readonly dueTime: string | null;
  readonly reminder: number | null;
  readonly repeat: string | null;
}

export function scheduleOf(card: CardRecord): Schedule {
  const due = card.data.due ?? null;
  return {
    start: card.data.start ?? null,
    due,
    dueTime: due === null ? null : (card.data.dueTime ?? null),
    reminder: due === null ? null : (card.data.reminder ?? null),
    repeat: due === null ? null : (card.data.repeat ?? null),
  };
}

const SCHEDULE_KEYS = ['start', 'due', 'dueTime', 'reminder', 'repeat'] as const;

/** Checks a schedule set in the card dialog and returns the keys that change. */
export function scheduleChange(card: CardRecord, wanted: Schedule): Record<string, unknown> {
  const cleared = wanted.due === null;
  const next: Schedule = cleared ? { ...wanted, dueTime: null, reminder: null, repeat: null } : wanted;
  if (next.start !== null && Number.isNaN(dayValue(next.start))) throw invalidField();
  if (next.due !== null) {
    if (next.start !== null && dayValue(next.start) > dayValue(next.due)) throw invalidField();
    if (dueMoment(next.due, next.dueTime ?? DEFAULT_TIME) === null) throw invalidField();
  }
  if (next.reminder !== null && !(reminderOffsets as readonly number[]).includes(next.reminder)) throw invalidField();
  if (next.repeat !== null && !(repeatRules as readonly string[]).includes(next.repeat)) throw invalidField();
  const current = scheduleOf(card);
  if (isBlockCard(card) && next.repeat !== current.repeat) throw invalidField();
  const patch: Record<string, unknown> = {};
  for (const key of SCHEDULE_KEYS) if (next[key] !== current[key]) patch[key] = next[key];
  return patch;
}

// The keys whose change makes a card dialog's view of the card out of date.
const REVISION_KEYS = ['title', 'status', 'boards', 'inboxAt', 'inboxArchived', 'source', 'assignee', 'members', ...SCHEDULE_KEYS];

/** The card's placement and schedule revision as one text. */
export function cardRevision(card: CardRecord): string {
  const keys = [...REVISION_KEYS];
  for (const board of card.data.boards) keys.push(`list:${board}`, `order:${board}`, `tie:${board}`, `archived:${board}`);
  return JSON.stringify([card.page, card.block, keys.map((key) => [card.data[key] ?? null, card.versions[key] ?? 0])]);
}

/** What a card dialog captured when it opened. */
export interface CardStamp {
  readonly id: string;
  readonly revision: string;
  readonly audience: string;
}

/** The workspace and session as the schedule dialog needs them. */
export interface ScheduleScope {
  card(id: string): CardRecord | undefined;
  /** The access, account session and connection in force, as one text. */
  audience(): string;
  canWrite(card: CardRecord): boolean;
}

export function cardStamp(scope: Pick<ScheduleScope, 'audience'>, card: CardRecord): CardStamp {
  return { id: card.id, revision: cardRevision(card), audience: scope.audience() };
}

/** The card and the schedule patch of the card dialog, after checking that nothing changed since it opened. */
export function schedulePatch(
  scope: ScheduleScope,
  stamp: CardStamp,
  wanted: Schedule,
): { card: CardRecord; patch: Record<string, unknown> } {
  const card = scope.card(stamp.id);
  if (!card || !hasTitle(card) || cardRevision(card) !== stamp.revision) fail('stale_edit');
  if (scope.audience() !== stamp.audience) fail('audience_changed');
  if (!scope.canWrite(card)) fail('read_only');
  return { card, patch: scheduleChange(card, wanted) };
}

/** The moment a card's reminder is due, or null. */
export function reminderAt(card: CardRecord): number | null {
  const data = card.data;
  if (!hasTitle(card) || data.inboxArchived === true || data.status === 'done') return null;
  if (typeof data.due !== 'string') return null;
  const offset = data.reminder;
  if (typeof offset !== 'number' || !(reminderOffsets as readonly number[]).includes(offset)) return null;
  if (data.boards.length > 0 && data.boards.every((board) => data[`archived:${board}`] === true)) return null;
  const moment = dueMoment(data.due, typeof data.dueTime === 'string' ? data.dueTime : DEFAULT_TIME);
  return moment === null ? null : moment - offset * 60_000;
}

/** A card's people: its assignee and, for a titled card, its members, without repeats. */
export function peopleOf(card: CardRecord): string[] {
  const people = new Set<string>();
  const { assignee, members } = card.data;
  if (typeof assignee === 'string' && assignee !== '') people.add(assignee);
  if (hasTitle(card) && Array.isArray(members)) for (const member of members) if (typeof member === 'string' && member !== '') people.add(member);
  return [...people];
}

/** The open workspace and session as the reminder scan needs them. */
export interface ReminderScope extends Pick<ScheduleScope, 'card' | 'audience'> {
  cards(): Iterable<CardRecord>;
  readonly boards: Boards;
  /** The signed-in user, or null. */
  readonly user: string | null;
  /** Whether the card is current, available and readable by the user. */
  readable(card: CardRecord): boolean;
  /** Card id to the reminder moment last shown on this device. */
  reminded(): Readonly<Record<string, number>>;
  /** Records the shown moments and saves the navigation state. */
  remember(shown: readonly { id: string; at: number }[]): void | Promise<void>;
}

export interface DueReminder {
  readonly id: string;
  readonly at: number;
  readonly stamp: CardStamp;
}

/** Whether the card's reminder is for this user: readable, on a board where it shows, and theirs or nobody's. */
export function remindable(scope: ReminderScope, card: CardRecord): boolean {
  if (!scope.readable(card)) return false;
  const on = card.data.boards;
  if (on.length > 0) {
    const seen = on.some((id) => {
      const board = boardIn(scope.boards, id);
      return board !== undefined && board.data.closed !== true && !isHidden(card, board);
    });
    if (!seen) return false;
  }
  const people = peopleOf(card);
  return people.length === 0 || (scope.user !== null && people.includes(scope.user));
}

/** The reminders that are due and not yet shown, and the earliest future reminder moment. */
export function remindersDue(
  scope: ReminderScope,
  now: number,
  todayOnly = true,
): { active: DueReminder[]; next: number | null } {
  const today = localDayText(now);
  const reminded = scope.reminded();
  const active: DueReminder[] = [];
  let next: number | null = null;
  for (const card of scope.cards()) {
    const due = card.data.due;
    if (typeof due !== 'string' || (todayOnly && due < today)) continue;
    if (!remindable(scope, card)) continue;
    const at = reminderAt(card);
    if (at === null) continue;
    if (at > now) {
      if (next === null || at < next) next = at;
    } else if (!Object.hasOwn(reminded, card.id) || reminded[card.id] !== at) {
      active.push({ id: card.id, at, stamp: cardStamp(scope, card) });
    }
  }
  return { active, next };
}

/** Shows the due reminders, remembers those still valid afterwards, and returns the next moment to wait for. */
export async function showReminders(
  scope: ReminderScope,
  show: (reminders: readonly DueReminder[]) => void | Promise<void>,
  now: number,
): Promise<number | null> {
  const { active, next } = remindersDue(scope, now, true);
  if (active.length === 0) return next;
  await show(active);
  const audience = scope.audience();
  const still = active.filter((reminder) => {
    const card = scope.card(reminder.id);
    return (
      card !== undefined &&
      reminder.stamp.audience === audience &&
      cardRevision(card) === reminder.stamp.revision &&
      reminderAt(card) === reminder.at &&
      remindable(scope, card)
    );
  });
  await scope.remember(still.map(({ id, at }) => ({ id, at })));
  return next;
}
