import { describe, expect, test } from 'vitest';
import { CountedMap } from './countedmap';

describe('CountedMap', () => {
  // Each step on a map holding 'a', and whether the count of its key changes moved.
  test.each([
    ['a new key set', (m: CountedMap<string, number>) => m.set('b', 2), true],
    ['a held key set again', (m: CountedMap<string, number>) => m.set('a', 3), false],
    ['a held key deleted', (m: CountedMap<string, number>) => m.delete('a'), true],
    ['an absent key deleted', (m: CountedMap<string, number>) => m.delete('b'), false],
    ['cleared', (m: CountedMap<string, number>) => m.clear(), true],
  ])('%s: moved %s', (_, step, moved) => {
    const map = new CountedMap<string, number>();
    map.set('a', 1);
    const before = map.members;
    step(map);
    expect(map.members !== before).toBe(moved);
  });
});
