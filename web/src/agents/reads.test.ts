import { describe, expect, test } from 'vitest';
import { codeOf } from '../workspace/testing/project';
import { readSlice } from './reads';
import type { McpVersion } from './types';

const V = '0b5c3d1e-8f00-4a7b-9c2d-1e2f3a4b5c6d';
const record = (body: string) => ({ body, version: V }) as McpVersion;

describe('readSlice', () => {
  test.each([
    ['the whole text', 'hello', 0, 65_536, { text: 'hello' }],
    ['a middle slice', 'hello', 1, 3, { text: 'ell', nextOffset: 4 }],
    ['at the end: empty, no next offset', 'hello', 5, 10, { text: '' }],
    ['a limit that would split a pair ends before it', 'a😀b', 0, 2, { text: 'a', nextOffset: 1 }],
    ['a limit after the pair keeps it', 'a😀b', 0, 3, { text: 'a😀', nextOffset: 3 }],
  ])('%s', (_, body, offset, limit, expected) => {
    expect(readSlice('a.md', record(body), undefined, offset, limit)).toEqual({ path: 'a.md', offset, length: body.length, version: V, ...expected });
  });

  test('65,536 units ending between the halves of a pair give 65,535 and the next offset at the pair', () => {
    const body = 'x'.repeat(65_535) + '😀' + 'y';
    const slice = readSlice('a.md', record(body), V, 0, 65_536);
    expect([slice.text, slice.nextOffset]).toEqual(['x'.repeat(65_535), 65_535]);
  });

  test.each([
    ['an offset past the end', 'hello', undefined, 6, 1, 'invalid_arguments'],
    ['an offset inside a pair', 'a😀b', undefined, 2, 5, 'invalid_arguments'],
    ['a slice of one unit that would split a pair', 'a😀b', undefined, 1, 1, 'invalid_arguments'],
    ['another version', 'hello', '1b5c3d1e-8f00-4a7b-9c2d-1e2f3a4b5c6d', 0, 5, 'stale_version'],
  ])('%s fails', async (_, body, version, offset, limit, code) => {
    expect(await codeOf(() => readSlice('a.md', record(body), version, offset, limit))).toBe(code);
  });
});
