import { describe, expect, test } from 'vitest';
import { isHighSurrogate, isLowSurrogate } from './text';
import { patchedPart, patchOf, PATCH_UNITS, sharedEnds } from './patch';

const long = 'ab\u0436\u{1F600}c\r\n'.repeat(30_000); // 210,000 units: several runs, pairs everywhere
const pair = '\u{1F600}';

/** Whether the count cuts a pair of `text` at `at`. */
const cuts = (text: string, at: number): boolean => at > 0 && at < text.length && isHighSurrogate(text.charCodeAt(at - 1)) && isLowSurrogate(text.charCodeAt(at));

describe('sharedEnds', () => {
  test.each([
    ['equal texts', 'same text', 'same text', 9, 0],
    ['appended', 'abc', 'abcd', 3, 0],
    ['prepended', 'abc', 'xabc', 0, 3],
    ['a middle change', 'abcdef', 'abXYef', 2, 2],
    ['a repeated letter inserted', 'aaa', 'aaaa', 3, 0],
    ['everything new', 'abc', 'xyz', 0, 0],
    ['emptied', 'abc', '', 0, 0],
    ['from nothing', '', 'abc', 0, 0],
    // The pairs differ in their low half only: the high half is not kept alone.
    ['a pair changed', `x${pair}y`, 'x\u{1F601}y', 1, 1],
    // They differ in their high half only: the low half is not kept alone at the end.
    ['a pair changed at its high half', `x${pair}y`, 'x\u{20600}y', 1, 1],
    ['a long text with a line typed at its end', long, `${long}typed\n`, long.length, 0],
    ['a long text with a line typed at its start', long, `typed\n${long}`, 0, long.length],
    ['a long text changed in the middle', long, `${long.slice(0, 100_001)}X${long.slice(100_001)}`, 100_001, long.length - 100_001],
  ])('%s', async (_name, before, after, head, tail) => {
    let pauses = 0;
    const ends = await sharedEnds(before, after, async () => void pauses++);
    const expectedHead = cuts(before, head) ? head - 1 : head;
    expect(ends.head).toBe(expectedHead);
    expect(ends.head + ends.tail).toBeLessThanOrEqual(Math.min(before.length, after.length));
    expect(before.slice(0, ends.head)).toBe(after.slice(0, ends.head));
    expect(before.slice(before.length - ends.tail)).toBe(after.slice(after.length - ends.tail));
    for (const text of [before, after]) {
      expect(cuts(text, ends.head)).toBe(false);
      expect(cuts(text, text.length - ends.tail)).toBe(false);
    }
    if (!cuts(after, after.length - tail)) expect(ends.tail).toBe(tail);
    if (before.length > 200_000) expect(pauses).toBeGreaterThan(1);
  });
});

describe('patchOf', () => {
  test('a short text travels whole; a long one as its part between the kept ends, named by the whole hash', async () => {
    expect(await patchOf('a', 'ab', null)).toBeNull();
    const after = `${long}typed\n`;
    const patch = (await patchOf(long, after, Promise.resolve('h')))!;
    expect(patch).toEqual({ head: long.length, tail: 0, hash: 'h' });
    expect(patchedPart(after, patch)).toBe('typed\n');
    expect(long.length).toBeGreaterThan(PATCH_UNITS);
    const hashed = (await patchOf(long, after, null))!;
    expect(hashed.hash).toMatch(/^[0-9a-f]{64}$/);
  });
});
