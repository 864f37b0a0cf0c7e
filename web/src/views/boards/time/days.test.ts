// Calendar arithmetic of the calendar and timeline: days clamped to 0001-01-01 … 9999-12-31,
// month grids of whole weeks from Monday, and timeline windows aligned to weeks from 0001-01-01.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../shell/host/errors';
import { addDays, addMonths, dateOf, dayNumber, monthGrid, shiftAnchor, timelineWindow, weekday, type Scale } from './days';

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  return 'passed';
}

describe('addDays', () => {
  test.each([
    ['into a leap day', '2024-02-28', 1, '2024-02-29'],
    ['over a year end', '2024-12-31', 1, '2025-01-01'],
    ['back over a month end', '2024-03-31', -31, '2024-02-29'],
    ['a week', '2024-01-29', 7, '2024-02-05'],
    ['over a century in the years below 100', '0099-12-31', 1, '0100-01-01'],
    ['kept at the first day', '0001-01-01', -1, '0001-01-01'],
    ['kept at the last day', '9999-12-30', 7, '9999-12-31'],
    ['nothing', '2024-06-15', 0, '2024-06-15'],
  ])('%s', (_name, date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
  });

  test.each([
    ['a day February lacks', '2023-02-29', 1],
    ['year 0000, which a date input lets through', '0000-12-31', 1],
    ['a five-digit year', '10000-01-01', -1],
    ['half a day', '2024-01-01', 0.5],
    ['NaN days', '2024-01-01', Number.NaN],
  ])('refuses %s', (_name, date, n) => {
    expect(code(() => addDays(date, n))).toBe('invalid_field');
  });
});

test('0001-01-01 was a Monday, 9999-12-31 a Friday, 1970-01-01 a Thursday', () => {
  expect([weekday(dayNumber('0001-01-01')), weekday(dayNumber('9999-12-31')), weekday(0)]).toEqual([0, 4, 3]);
});

test.each([
  ['2024-01', 3, '2024-04'],
  ['2024-11', 2, '2025-01'],
  ['2024-01', -1, '2023-12'],
  ['0001-01', -1, '0001-01'],
  ['9999-12', 1, '9999-12'],
])('addMonths(%s, %i)', (month, n, expected) => {
  expect(addMonths(month, n)).toBe(expected);
});

describe('month grids', () => {
  const grid = (month: string) => monthGrid(month);
  test.each([
    ['a month starting on a Monday has no days before it', '2024-01', 35, '2024-01-01', '2024-02-04'],
    ['February 2021 is four whole weeks', '2021-02', 28, '2021-02-01', '2021-02-28'],
    ['a month of six weeks', '2023-10', 42, '2023-09-25', '2023-11-05'],
    ['the first month', '0001-01', 35, '0001-01-01', '0001-02-04'],
  ])('%s', (_name, month, cells, first, last) => {
    const shown = grid(month);
    expect([shown.length, shown[0]!.date, shown.at(-1)!.date]).toEqual([cells, first, last]);
    expect(weekday(shown[0]!.day)).toBe(0);
    expect(shown.filter((cell) => cell.inMonth).map((cell) => cell.date!.slice(0, 7))).toEqual(Array(shown.filter((cell) => cell.inMonth).length).fill(month));
  });

  test('December 9999 ends its last week with two cells that hold no date', () => {
    const shown = grid('9999-12');
    expect(shown.length).toBe(35);
    expect(shown.slice(-3).map((cell) => cell.date)).toEqual(['9999-12-31', null, null]);
    expect(shown.some((cell) => cell.date !== null && cell.date > '9999-12-31')).toBe(false);
  });
});

describe('timeline windows', () => {
  const window = (anchor: string, scale: Scale) => {
    const shown = timelineWindow(anchor, scale);
    return { start: dateOf(shown.start), end: dateOf(shown.end), days: shown.end - shown.start + 1, monday: weekday(shown.start) === 0 };
  };
  test.each([
    ['days: nine weeks, four before the anchor’s week', '2024-01-10', 'days', { start: '2023-12-11', end: '2024-02-11', days: 63, monday: true }],
    ['days: the anchor on a Sunday', '2024-01-14', 'days', { start: '2023-12-11', end: '2024-02-11', days: 63, monday: true }],
    ['weeks: 25 weeks, twelve before', '2024-01-10', 'weeks', { start: '2023-10-16', end: '2024-04-07', days: 175, monday: true }],
    ['days near the first day', '0001-01-10', 'days', { start: '0001-01-01', end: '0001-03-04', days: 63, monday: true }],
    ['weeks near the first day', '0001-02-01', 'weeks', { start: '0001-01-01', end: '0001-06-24', days: 175, monday: true }],
    ['days at the last day: ends there, a short last week', '9999-12-31', 'days', { start: '9999-11-01', end: '9999-12-31', days: 61, monday: true }],
    ['weeks at the last day', '9999-12-20', 'weeks', { start: '9999-07-12', end: '9999-12-31', days: 173, monday: true }],
    ['days a month before the last day', '9999-11-20', 'days', { start: '9999-10-18', end: '9999-12-19', days: 63, monday: true }],
  ] as [string, string, Scale, object][])('%s', (_name, anchor, scale, expected) => {
    expect(window(anchor, scale)).toEqual(expected);
  });

  test('a period moves the anchor a week or four, never past the ends', () => {
    expect(shiftAnchor('2024-01-10', 'days', 1)).toBe('2024-01-17');
    expect(shiftAnchor('2024-01-10', 'weeks', -1)).toBe('2023-12-13');
    expect(shiftAnchor('9999-12-29', 'days', 1)).toBe('9999-12-31');
    expect(shiftAnchor('0001-01-20', 'weeks', -1)).toBe('0001-01-01');
  });
});
