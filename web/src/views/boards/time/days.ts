// Calendar days as the calendar and timeline count them: day numbers since 1970-01-01 in UTC,
// between 0001-01-01 and 9999-12-31, weeks from Monday. Every day goes through `dayValue` and
// `utcDayText`: the Date constructor reads years below 100 as 1900 and more, and local dates
// would move a day across a clock change.

import { fail } from '../../../shell/host/errors';
import { DAY_MS, dayValue, utcDayText } from '../../../workspace/cards/schedule';

export const FIRST_DAY = '0001-01-01';
export const LAST_DAY = '9999-12-31';
/** Day numbers of the first and last allowed days. */
export const FIRST = dayValue(FIRST_DAY) / DAY_MS;
export const LAST = dayValue(LAST_DAY) / DAY_MS;

/** The day number of a date, or NaN. */
export function dayNumber(date: string): number {
  return dayValue(date) / DAY_MS;
}

/** The date of a day number. */
export function dateOf(day: number): string {
  return utcDayText(day * DAY_MS);
}

function clampDay(day: number): number {
  return Math.min(LAST, Math.max(FIRST, day));
}

/** The date `n` days after `date`, kept between 0001-01-01 and 9999-12-31; `invalid_field` for a bad date or a fractional `n`. */
export function addDays(date: string, n: number): string {
  const day = dayNumber(date);
  if (Number.isNaN(day) || !Number.isInteger(n)) fail('invalid_field');
  return dateOf(clampDay(day + n));
}

/** 0 for Monday to 6 for Sunday. 0001-01-01 was a Monday, day number FIRST. */
export function weekday(day: number): number {
  return (((day - FIRST) % 7) + 7) % 7;
}

/** The Monday on or before the day. */
export function mondayOf(day: number): number {
  return day - weekday(day);
}

// ---------------------------------------------------------------------------
// The calendar's month

/** The month `YYYY-MM` of a date. */
export function monthOf(date: string): string {
  return date.slice(0, 7);
}

/** The month `n` months after `month`, kept between 0001-01 and 9999-12. */
export function addMonths(month: string, n: number): string {
  const year = Number(month.slice(0, 4));
  const index = Math.min(9999 * 12 + 11, Math.max(12, year * 12 + Number(month.slice(5, 7)) - 1 + n));
  return `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`;
}

export interface MonthCell {
  /** The day number. */
  readonly day: number;
  /** The date, or null past 9999-12-31, where a cell has no day to hold. */
  readonly date: string | null;
  readonly inMonth: boolean;
}

/** The number of days of a month. */
export function monthLength(month: string): number {
  const first = dayNumber(`${month}-01`);
  const next = month === '9999-12' ? LAST + 1 : dayNumber(`${addMonths(month, 1)}-01`);
  return next - first;
}

/**
 * The month's grid: whole weeks from the Monday on or before the 1st to the Sunday on or after
 * its last day, 28 to 42 cells. Cells past 9999-12-31 carry no date.
 */
export function monthGrid(month: string): MonthCell[] {
  const first = dayNumber(`${month}-01`);
  const last = first + monthLength(month) - 1;
  const start = mondayOf(first);
  const end = mondayOf(last) + 6;
  const cells: MonthCell[] = [];
  for (let day = start; day <= end; day++) cells.push({ day, date: day >= FIRST && day <= LAST ? dateOf(day) : null, inMonth: day >= first && day <= last });
  return cells;
}

// ---------------------------------------------------------------------------
// The timeline's window

export type Scale = 'days' | 'weeks';

export const SCALES: Record<Scale, { weeks: number; dayWidth: number; step: number }> = {
  days: { weeks: 9, dayWidth: 52, step: 7 },
  weeks: { weeks: 25, dayWidth: 16, step: 28 },
};

export interface TimelineWindow {
  /** The first and last day numbers shown. */
  readonly start: number;
  readonly end: number;
  readonly dayWidth: number;
  /** Days per column: 1, or 7 on the weeks scale. */
  readonly columnDays: number;
}

/**
 * The window around an anchor: the week holding it less half the weeks, whole weeks counted from
 * 0001-01-01, kept inside the allowed days (the last window ends at 9999-12-31, a short week).
 */
export function timelineWindow(anchor: string, scale: Scale): TimelineWindow {
  const { weeks, dayWidth } = SCALES[scale];
  const day = dayNumber(anchor);
  const length = weeks * 7;
  let start = mondayOf(Number.isNaN(day) ? FIRST : day) - Math.floor(weeks / 2) * 7;
  // The last Monday a full window may start on, counted in whole weeks from the first day.
  const lastStart = mondayOf(LAST) - (weeks - 1) * 7;
  start = Math.max(FIRST, Math.min(start, lastStart));
  return { start, end: Math.min(LAST, start + length - 1), dayWidth, columnDays: scale === 'weeks' ? 7 : 1 };
}

/** The anchor moved one period: a week on the days scale, four on the weeks scale, kept in range. */
export function shiftAnchor(anchor: string, scale: Scale, direction: 1 | -1): string {
  return addDays(anchor, direction * SCALES[scale].step);
}
