import { expect, test } from 'vitest';
import { pageOf } from './paging';

const items = Array.from({ length: 95 }, (_, n) => `notes/Страница ${n + 1}.md`);
const same = (item: string) => item;

test.each([
  ['the first 40', '', 0, { first: 1, last: 40, count: 95, hasPrevious: false, hasNext: true }],
  ['the middle 40', '', 40, { first: 41, last: 80, count: 95, hasPrevious: true, hasNext: true }],
  ['the last few', '', 80, { first: 81, last: 95, count: 95, hasPrevious: true, hasNext: false }],
  ['a start past the end shows the last page', '', 400, { first: 81, last: 95, count: 95 }],
  ['a filter by a folded substring, letter case aside', 'СТРАНИЦА 9', 0, { first: 1, last: 7, count: 7, hasNext: false }],
  ['no matches', 'missing', 0, { first: 0, last: 0, count: 0, hasPrevious: false, hasNext: false }],
] as const)('%s', (_name, filter, start, expected) => {
  expect(pageOf(items, same, filter, start)).toMatchObject(expected);
});

test('a filter reads the description in its normal form', () => {
  const decomposed = ['Cafe\u0301.md', 'Other.md'];
  expect(pageOf(decomposed, same, 'café', 0).shown).toEqual(['Cafe\u0301.md']);
});
