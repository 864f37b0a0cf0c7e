import { describe, expect, test } from 'vitest';
import { cloudRevisions, deviceRevisions, mergeRevisions } from './history';

const names = new Map([['u-ann', 'Ann']]);

describe('cloudRevisions', () => {
  test.each([
    ['another kind', { kind: 'task', object: 'p1', at: 5, previous: 'x' }],
    ['another page', { kind: 'page', object: 'p2', at: 5, previous: 'x' }],
    ['no previous text (the page was created)', { kind: 'page', object: 'p1', at: 5, previous: null }],
    ['a time that does not parse', { kind: 'page', object: 'p1', at: 'yesterday', previous: 'x' }],
    ['no object at all', 'page'],
  ])('leaves out %s', (_name, entry) => {
    expect(cloudRevisions([entry], 'p1', names)).toEqual([]);
  });

  test('names the author from the people, reads ISO times, and merges newest first with the device list', () => {
    const cloud = cloudRevisions(
      [
        { kind: 'page', object: 'p1', at: '2026-03-01T10:00:00.000Z', actor: 'u-ann', previous: 'first' },
        { kind: 'page', at: Date.parse('2026-03-03T10:00:00.000Z'), actor: 'u-gone', previous: 'third' },
      ],
      'p1',
      names,
    );
    expect(cloud.map((r) => [r.text, r.author, r.source])).toEqual([
      ['first', 'Ann', 'cloud'],
      ['third', undefined, 'cloud'],
    ]);
    const device = deviceRevisions([{ id: 7, path: 'a.md', at: Date.parse('2026-03-02T10:00:00.000Z'), text: 'second' }], 'a.md');
    expect(mergeRevisions(device, cloud).map((r) => r.text)).toEqual(['third', 'second', 'first']);
    expect(new Set(mergeRevisions(device, cloud).map((r) => r.key)).size).toBe(3);
  });

  test('an answer that is not a list has no revisions', () => {
    expect(cloudRevisions({ entries: 'x' }, 'p1', names)).toEqual([]);
  });
});
