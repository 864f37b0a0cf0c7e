import { describe, expect, test } from 'vitest';
import { parseCall } from './calls';
import { codeOf } from '../workspace/testing/project';

const V = '0b5c3d1e-8f00-4a7b-9c2d-1e2f3a4b5c6d';

describe('parseCall', () => {
  test('defaults fill what the agent left out, unknown members are dropped', () => {
    expect(parseCall('quillfen_list', { extra: 1 })).toEqual({ method: 'quillfen_list', offset: 0, limit: 20 });
    const read = parseCall('quillfen_read', JSON.parse('{"path":"a.md","__proto__":{"limit":1},"method":"quillfen_create"}'));
    expect(read).toEqual({ method: 'quillfen_read', path: 'a.md', offset: 0, limit: 65_536 });
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
    expect(parseCall('_tools', undefined)).toEqual({ method: '_tools' });
  });

  test.each([
    ['list offset', 'quillfen_list', { offset: 100_000 }, { offset: 100_001 }],
    ['list limit low', 'quillfen_list', { limit: 1 }, { limit: 0 }],
    ['list limit high', 'quillfen_list', { limit: 50 }, { limit: 51 }],
    ['list integer', 'quillfen_list', { offset: 3 }, { offset: 2.5 }],
    ['list number', 'quillfen_list', { offset: 3 }, { offset: '3' }],
    ['read offset', 'quillfen_read', { path: 'a.md', offset: 4_194_304 }, { path: 'a.md', offset: 4_194_305 }],
    ['read limit', 'quillfen_read', { path: 'a.md', limit: 65_536 }, { path: 'a.md', limit: 65_537 }],
    ['read version', 'quillfen_read', { path: 'a.md', version: V }, { path: 'a.md', version: 'v1' }],
    ['read path kind', 'quillfen_read', { path: 'a.markdown' }, { path: 'a.txt' }],
    ['path length', 'quillfen_read', { path: `${'x'.repeat(200)}/`.repeat(7) + 'y'.repeat(190) + '.md' }, { path: `${'x'.repeat(200)}/`.repeat(7) + 'y'.repeat(191) + '.md' }],
    ['search length', 'quillfen_search', { query: 'q'.repeat(512) }, { query: 'q'.repeat(513) }],
    ['search trimmed', 'quillfen_search', { query: '  plan  ' }, { query: '   ' }],
    ['search command', 'quillfen_search', { query: 'plan > x' }, { query: ' > plan' }],
    ['create text length', 'quillfen_create', { path: 'a.md', text: 't'.repeat(65_536) }, { path: 'a.md', text: 't'.repeat(65_537) }],
    ['create blank', 'quillfen_create', { path: 'a.md', text: 'x' }, { path: 'a.md', text: ' \n ' }],
    ['create clean', 'quillfen_create', { path: 'a.md', text: 'a\tb' }, { path: 'a.md', text: 'a\u0000b' }],
    ['append version', 'quillfen_append', { path: 'a.md', version: V, text: 'x' }, { path: 'a.md', text: 'x' }],
    ['replace before', 'quillfen_replace', { path: 'a.md', version: V, before: 'b', text: 'x' }, { path: 'a.md', version: V, before: '', text: 'x' }],
  ])('%s: accepted at the bound, refused beyond', async (_, method, ok, bad) => {
    expect(parseCall(method, ok)).toMatchObject(ok);
    expect(await codeOf(() => parseCall(method, bad))).toBe('invalid_arguments');
  });

  test('an unknown method or a method from the prototype is refused', async () => {
    expect(await codeOf(() => parseCall('quillfen_delete', {}))).toBe('invalid_arguments');
    expect(await codeOf(() => parseCall('toString', {}))).toBe('invalid_arguments');
    expect(await codeOf(() => parseCall('quillfen_list', [1]))).toBe('invalid_arguments');
  });
});
