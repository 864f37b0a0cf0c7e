// Local times of Berlin, where the clocks jump from 02:00 to 03:00 on 2027-03-28.
process.env.TZ = 'Europe/Berlin';

import { expect, test } from 'vitest';
import { scheduleProblem } from './form';

test.each([
  ['02:30 on the day the clock skips it', '2027-03-28', '02:30', 'noSuchTime'],
  ['03:30 that day', '2027-03-28', '03:30', null],
  ['02:30 a day later', '2027-03-29', '02:30', null],
])('%s', (_name, due, dueTime, expected) => {
  expect(scheduleProblem({ start: null, due, dueTime, reminder: null, repeat: null })).toBe(expected);
});
