// Yesterday and tomorrow of the date rules in Santiago de Chile, whose clocks jump from
// 2026-09-06 00:00 (-04) to 01:00 (-03): that day has 23 hours, so a day either side reached by
// adding 24 hours would land two days off.
process.env.TZ = 'America/Santiago';

import { expect, test } from 'vitest';
import { dayWords } from './filter';

test.each([
  ['just after the short day', new Date('2026-09-07T00:30:00-03:00'), { today: '2026-09-07', yesterday: '2026-09-06', tomorrow: '2026-09-08' }],
  ['just before the short day', new Date('2026-09-05T23:30:00-04:00'), { today: '2026-09-05', yesterday: '2026-09-04', tomorrow: '2026-09-06' }],
  ['on the long day', new Date('2026-04-04T23:30:00-04:00'), { today: '2026-04-04', yesterday: '2026-04-03', tomorrow: '2026-04-05' }],
  ['at a month end', new Date('2026-02-28T12:00:00-03:00'), { today: '2026-02-28', yesterday: '2026-02-27', tomorrow: '2026-03-01' }],
])('%s', (_name, at, words) => {
  expect(dayWords(at.getTime())).toEqual(words);
});
