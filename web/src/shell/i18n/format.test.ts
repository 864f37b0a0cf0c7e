import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { formatBytes, formatCount, formatDate } from './format';

// Dates are read in the local zone: pin it, and "now".
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Moscow';
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-06-15T09:00:00Z'));
});
afterAll(() => {
  vi.useRealTimers();
  process.env.TZ = zone;
});

describe('formatting', () => {
  test.each([
    ['bytes: zero', () => formatBytes('en', 0), '0 B'],
    ['bytes: 1536', () => formatBytes('en', 1536), '1.5 KiB'],
    ['bytes: Russian', () => formatBytes('ru', 1536), '1,5 КиБ'],
    ['bytes: 5 TiB stays in GiB', () => formatBytes('en', 5 * 1024 ** 4), '5,120 GiB'],
    ['bytes: negative is bytes', () => formatBytes('en', -4), '-4 B'],
    ['count: 21 страница', () => formatCount('ru', 21, 'pages'), '21 страница'],
    ['count: 22 страницы', () => formatCount('ru', 22, 'pages'), '22 страницы'],
    ['count: 25 страниц', () => formatCount('ru', 25, 'pages'), '25 страниц'],
    ['count: 11 страниц', () => formatCount('ru', 11, 'pages'), '11 страниц'],
    ['count: 1 card', () => formatCount('en', 1, 'cards'), '1 card'],
    ['count: 2 cards', () => formatCount('en', 2, 'cards'), '2 cards'],
    ['date: a day this year has no year', () => formatDate('en', '2026-03-04'), 'Mar 4'],
    ['date: a day of another year', () => formatDate('en', '2025-03-04'), 'Mar 4, 2025'],
    ['date: with time shows year and time', () => formatDate('en', '2026-03-04', true), 'Mar 4, 2026, 12:00 PM'],
    ['date: an instant in the local zone', () => formatDate('ru', Date.UTC(2026, 0, 1, 22, 30), true), '2 янв. 2026 г., 01:30'],
    ['date: invalid text', () => formatDate('en', 'soon'), ''],
    ['date: NaN', () => formatDate('en', Number.NaN), ''],
    ['date: impossible day', () => formatDate('en', '2026-13-45'), ''],
  ])('%s', (_, run, want) => expect(run()).toBe(want));
});

describe('date formats kept between calls', () => {
  test('a change of the time zone is followed', () => {
    const instant = Date.UTC(2026, 0, 1, 22, 30);
    expect(formatDate('en', instant, true)).toBe('Jan 2, 2026, 01:30 AM');
    process.env.TZ = 'Asia/Tokyo';
    try {
      expect(formatDate('en', instant, true)).toBe('Jan 2, 2026, 07:30 AM');
    } finally {
      process.env.TZ = 'Europe/Moscow';
    }
    expect(formatDate('en', instant, true)).toBe('Jan 2, 2026, 01:30 AM');
  });
});
