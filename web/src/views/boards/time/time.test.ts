// The calendar's and timeline's choices: the month and day shown, cards by due day, the rows
// the toggles keep, where days lie on the rail, the dates keys and drags give, and the scroll
// that centres the anchor.

import { afterEach, describe, expect, test, vi } from 'vitest';
import type { CardRecord } from '../../../workspace/cards/cards';
import { tileFace, tileScope } from '../board/tile';
import { boardWith, localWork, titles } from '../fixture';
import { byDueDay, shownDay } from './CalendarView';
import { timelineWindow } from './days';
import { categoryOf, centredScroll, dayOffset, draggedDate, keptRows, keyDate, markerOffset, railColumns } from './rail';

function cards(dues: (string | null)[], status: string[] = []) {
  const work = localWork();
  const board = boardWith(work);
  return { work, board, cards: dues.map((due, i) => work.createCard(board.id, `c${i}`, { due, status: status[i] ?? 'todo' })) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the calendar', () => {
  test.each([
    ['nothing stored: today’s month and today', undefined, undefined, { month: '2024-03', day: '2024-03-15' }],
    ['another month: its first day', '2024-05', undefined, { month: '2024-05', day: '2024-05-01' }],
    ['another month and a day in it', '2024-05', '2024-05-20', { month: '2024-05', day: '2024-05-20' }],
    ['a day of another month is not chosen', '2024-05', '2024-04-20', { month: '2024-05', day: '2024-05-01' }],
    ['today’s month and another day', '2024-03', '2024-03-02', { month: '2024-03', day: '2024-03-02' }],
  ])('%s', (_name, month, day, expected) => {
    expect(shownDay(month, day, '2024-03-15')).toEqual(expected);
  });

  test('cards by due day; a due no calendar holds (year 0000) goes with the undated', () => {
    const { cards: made } = cards(['2024-03-01', null, '2024-03-01', '2024-03-02']);
    const odd = { ...made[1]!, data: { ...made[1]!.data, due: '0000-01-01' } } as CardRecord;
    const { days, undated } = byDueDay([...made, odd]);
    expect([...days].map(([day, list]) => [day, titles(list)])).toEqual([
      ['2024-03-01', ['c0', 'c2']],
      ['2024-03-02', ['c3']],
    ]);
    expect(titles(undated)).toEqual(['c1', 'c1']);
  });

  test('a tile’s due date in the years below 100 and in Russian', () => {
    const { work, board, cards: made } = cards(['0009-01-02', '2024-01-05']);
    const now = new Date(2024, 0, 10).getTime();
    expect(made.map((card) => tileFace(tileScope(work, board, now, 'en', 'Today'), card).due?.text)).toEqual(['Jan 2, 9', 'Jan 5, 2024']);
    expect(tileFace(tileScope(work, board, now, 'ru', 'Сегодня'), made[1]!).due?.text).toBe('5 янв. 2024 г.');
  });
});

describe('the timeline', () => {
  test('rows by toggles: overdue, undated, both, or every row', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 15, 12));
    const { cards: made } = cards(['2024-03-10', null, '2024-03-20', '2024-03-01'], ['todo', 'todo', 'todo', 'done']);
    const now = Date.now();
    expect(made.map((card) => categoryOf(card, now))).toEqual(['overdue', 'undated', 'dated', 'dated']);
    expect(titles(keptRows(made, now, true, false))).toEqual(['c0']);
    expect(titles(keptRows(made, now, false, true))).toEqual(['c1']);
    expect(titles(keptRows(made, now, true, true))).toEqual(['c0', 'c1']);
    expect(titles(keptRows(made, now, false, false))).toEqual(['c0', 'c1', 'c2', 'c3']);
  });

  test('a day’s place on the rail, none outside the window or without a calendar date', () => {
    const days = timelineWindow('2024-01-10', 'days');
    const weeks = timelineWindow('2024-01-10', 'weeks');
    expect([dayOffset(days, '2023-12-11'), dayOffset(days, '2024-01-10'), dayOffset(days, '2024-02-11'), dayOffset(days, '2024-02-12'), dayOffset(days, '0000-01-01'), dayOffset(days, null)]).toEqual([0, 30 * 52, 62 * 52, null, null, null]);
    expect(dayOffset(weeks, '2024-01-10')).toBe(86 * 16);
  });

  test("a card's marker stands where its due date's day does, in every window and scale it is asked for", () => {
    // Read from disk, a card can hold a due the card operations refuse (year 0000, no such day).
    const dues = ['2023-12-11', '2024-01-10', '2024-02-11', '2024-02-12', '0000-01-01', '2024-02-30', 'soon', null];
    const [base] = cards([null]).cards;
    const made = dues.map((due) => ({ ...base!, data: { ...base!.data, due } }) as CardRecord);
    for (const [anchor, scale] of [['2024-01-10', 'days'], ['2024-01-17', 'days'], ['2024-01-10', 'weeks'], ['9999-12-31', 'days']] as const) {
      const window = timelineWindow(anchor, scale);
      expect(made.map((card) => markerOffset(window, card)), `${anchor} ${scale}`).toEqual(dues.map((due) => dayOffset(window, due)));
    }
  });

  test('columns: a day each with weekends, or a week each; today’s marked', () => {
    const days = railColumns(timelineWindow('2024-01-10', 'days'), '2024-01-13');
    expect(days).toHaveLength(63);
    expect(days.filter((column) => column.weekend).length).toBe(18);
    expect(days.find((column) => column.current)?.date).toBe('2024-01-13');
    const weeks = railColumns(timelineWindow('2024-01-10', 'weeks'), '2024-01-13');
    expect([weeks.length, weeks[0]!.width, weeks.find((column) => column.current)?.date]).toEqual([25, 112, '2024-01-08']);
    const end = railColumns(timelineWindow('9999-12-31', 'weeks'), '2024-01-13');
    expect([end.at(-1)!.date, end.at(-1)!.width]).toEqual(['9999-12-27', 5 * 16]);
  });

  test.each([
    ['Right', 'ArrowRight', false, '2024-03-10', '2024-03-11'],
    ['Shift+Left', 'ArrowLeft', true, '2024-03-10', '2024-03-03'],
    ['Right without a date starts from today', 'ArrowRight', false, null, '2024-03-16'],
    ['Right from a date no calendar holds starts from today', 'ArrowRight', false, '0000-01-01', '2024-03-16'],
    ['Right at the last day stays', 'ArrowRight', false, '9999-12-31', '9999-12-31'],
    ['Home', 'Home', false, '2020-01-01', '2024-03-15'],
    ['Delete', 'Delete', false, '2020-01-01', null],
    ['another key', 'Enter', false, '2020-01-01', undefined],
  ] as [string, string, boolean, string | null, string | null | undefined][])('the due button’s %s', (_name, key, shift, due, expected) => {
    expect(keyDate(key, shift, due, '2024-03-15')).toBe(expected);
  });

  test('a dragged marker lands on the nearest whole day', () => {
    expect([draggedDate('2024-03-10', 27, 52), draggedDate('2024-03-10', 25, 52), draggedDate('2024-03-10', -60, 16), draggedDate('9999-12-30', 200, 52)]).toEqual(['2024-03-11', '2024-03-10', '2024-03-06', '9999-12-31']);
  });

  test('the anchor in the middle of the visible rail, kept inside the rail', () => {
    const days = timelineWindow('2024-01-10', 'days');
    // 1,320 wide with 320 for the side column: 1,000 of rail show, the anchor's middle at 30.5 days
    expect(centredScroll(days, '2024-01-10', 1320, 320)).toBe(30.5 * 52 - 500);
    expect(centredScroll(days, '2023-12-11', 1320, 320)).toBe(0);
    expect(centredScroll(days, '2024-02-11', 1320, 320)).toBe(63 * 52 - 1000);
  });
});
