// The timeline's arithmetic without React: which rows a toggle keeps, where a day lies on the
// rail, the columns of a window, the date a key gives, and the scroll that centres the anchor.

import type { CardRecord } from '../../../workspace/cards/cards';
import { dueState } from '../../../workspace/cards/schedule';
import { addDays, dateOf, dayNumber, weekday, type TimelineWindow } from './days';

export type Category = 'overdue' | 'undated' | 'dated';

/** A card's row category: overdue by its due state, undated without a calendar date, else dated. */
export function categoryOf(card: CardRecord, now: number): Category {
  const due = card.data.due;
  if (typeof due !== 'string' || Number.isNaN(dayNumber(due))) return 'undated';
  return dueState(card, now) === 'overdue' ? 'overdue' : 'dated';
}

/** The rows the toggles leave: each toggle on keeps its category; with none on, every row. */
export function keptRows(cards: readonly CardRecord[], now: number, overdue: boolean, undated: boolean): CardRecord[] {
  if (!overdue && !undated) return [...cards];
  return cards.filter((card) => {
    const category = categoryOf(card, now);
    return (overdue && category === 'overdue') || (undated && category === 'undated');
  });
}

/** The left edge of a day on the rail, in pixels; null outside the window or for no calendar date. */
export function dayOffset(window: TimelineWindow, date: string | null | undefined): number | null {
  return typeof date === 'string' ? numberOffset(window, dayNumber(date)) : null;
}

function numberOffset(window: TimelineWindow, day: number): number | null {
  return Number.isNaN(day) || day < window.start || day > window.end ? null : (day - window.start) * window.dayWidth;
}

/** Each card record's due day number, or NaN: records are replaced on change, and every scroll places the built rows' markers again. */
const dueDays = new WeakMap<CardRecord, number>();

/** `dayOffset` of the card's due date, its day read once per record. */
export function markerOffset(window: TimelineWindow, card: CardRecord): number | null {
  let day = dueDays.get(card);
  if (day === undefined) dueDays.set(card, (day = typeof card.data.due === 'string' ? dayNumber(card.data.due) : Number.NaN));
  return numberOffset(window, day);
}

export interface RailColumn {
  /** The column's first day. */
  readonly date: string;
  readonly left: number;
  readonly width: number;
  readonly weekend: boolean;
  /** The column holds today. */
  readonly current: boolean;
}

/** The window's columns: one per day, or one per week on the weeks scale. */
export function railColumns(window: TimelineWindow, today: string): RailColumn[] {
  const columns: RailColumn[] = [];
  const now = dayNumber(today);
  const span = window.columnDays;
  for (let day = window.start; day <= window.end; day += span) {
    const last = Math.min(window.end, day + span - 1);
    columns.push({
      date: dateOf(day),
      left: (day - window.start) * window.dayWidth,
      width: (last - day + 1) * window.dayWidth,
      weekend: span === 1 && weekday(day) >= 5,
      current: now >= day && now <= last,
    });
  }
  return columns;
}

/**
 * The due date a key on a card's due button gives: Left and Right a day (with Shift a week) from
 * the date, or from today without one; Home today; Delete none. Undefined for any other key.
 */
export function keyDate(key: string, shift: boolean, due: string | null | undefined, today: string): string | null | undefined {
  const from = typeof due === 'string' && !Number.isNaN(dayNumber(due)) ? due : today;
  switch (key) {
    case 'ArrowLeft':
      return addDays(from, shift ? -7 : -1);
    case 'ArrowRight':
      return addDays(from, shift ? 7 : 1);
    case 'Home':
      return today;
    case 'Delete':
      return null;
    default:
      return undefined;
  }
}

/** The rail's scroll that puts the anchor in the middle of what shows of it beside the fixed side column. */
export function centredScroll(window: TimelineWindow, anchor: string, viewport: number, side: number): number {
  const day = dayNumber(anchor);
  const at = Number.isNaN(day) ? 0 : (Math.min(window.end, Math.max(window.start, day)) - window.start + 0.5) * window.dayWidth;
  const width = (window.end - window.start + 1) * window.dayWidth;
  const shown = Math.max(0, viewport - side);
  return Math.max(0, Math.min(width - shown, at - shown / 2));
}

/** The date a marker dragged by `dx` pixels lands on: whole days, rounded, kept in range. */
export function draggedDate(date: string, dx: number, dayWidth: number): string {
  return addDays(date, Math.round(dx / dayWidth));
}
