import { describe, expect, it } from 'vitest';
import { findIn, findPattern, keepCurrent, normaliseQuery } from './find';

const spans = (text: string, query: string, matchCase = false) =>
  findIn(text, findPattern(query, matchCase)!).map((m) => text.slice(m.from, m.to));

describe('find pattern', () => {
  it.each([
    ['  a \t b  ', 'a b'],
    ['x'.repeat(300), 'x'.repeat(240)],
    ['   ', ''],
  ])('normalises %j', (query, expected) => expect(normaliseQuery(query)).toBe(expected));

  it.each([
    ['a b', 'a   b, a\nb, a\r\nb, ab', ['a   b', 'a\nb', 'a\r\nb']],
    ['1+1 (x)', '1+1 (x) 11 (x)', ['1+1 (x)']],
    ['a.b', 'axb a.b', ['a.b']],
    ['[x]', '- [x] done', ['[x]']],
    ['кот', 'Кот и КОТ', ['Кот', 'КОТ']],
    ['Ёж', 'ёж Ёж', ['ёж', 'Ёж']],
  ])('%j finds its matches only', (query, text, expected) => expect(spans(text, query)).toEqual(expected));

  it('match case keeps the case', () => expect(spans('Кот и кот', 'кот', true)).toEqual(['кот']));
  it('an empty query has no pattern', () => expect(findPattern(' \n ', false)).toBeNull());
  it('stops at the limit', () => expect(findIn('a'.repeat(6000), findPattern('a', false)!, 5000)).toHaveLength(5000));
});

describe('current match after a rerun', () => {
  const m = (from: number, key = 'e') => ({ from, to: from + 1, key });
  it.each([
    ['a new query starts at the first', m(5), 1, [m(1), m(5)], true, 0],
    ['the same place stays current', m(5), 0, [m(1), m(2), m(5)], false, 2],
    ['same offset in another element is another match', m(5, 'other'), 2, [m(1), m(5)], false, 1],
    ['a vanished match keeps the index within the count', m(9), 4, [m(1), m(2)], false, 1],
    ['no matches', m(9), 4, [], false, -1],
  ])('%s', (_name, previous, index, next, changed, expected) => expect(keepCurrent(previous, index, next, changed)).toBe(expected));
});
