import { describe, expect, it } from 'vitest';
import { QuillfenError, errorCode } from './errors';

describe('errorCode', () => {
  it.each<[string, unknown, string]>([
    ['a bare code', 'conflict', 'conflict'],
    ['a code and an empty detail', 'conflict:', 'conflict'],
    ['a detail with further colons', 'conflict:notes/a.md:3', 'conflict'],
    ['a short code', 'io', 'io'],
    ['underscores', 'storage_full', 'storage_full'],
    ['a capital', 'Conflict', 'unexpected'],
    ['a space', 'too large', 'unexpected'],
    ['a digit', 'e2e', 'unexpected'],
    ['a hyphen before the colon', 'bad-path:x', 'unexpected'],
    ['the empty text', '', 'unexpected'],
    ['a colon first', ':conflict', 'unexpected'],
    ['a line break in the detail', 'conflict:a\nb', 'unexpected'],
    ['a trailing line break', 'conflict\n', 'unexpected'],
    ['a decoding text', 'invalid args `command` for command `local`: command local missing required key command', 'unexpected'],
    ['an unknown command', 'Command nope not found', 'unexpected'],
    ['an Error message', new Error('storage'), 'storage'],
    ['an Error message with detail', new TypeError('bad_path:a/../b'), 'bad_path'],
    ['a plain Error', new Error('Failed to fetch'), 'unexpected'],
    ['our own error', new QuillfenError('not_found', 404), 'not_found'],
    ['a quota DOMException', new DOMException('conflict', 'QuotaExceededError'), 'storage_full'],
    ['a quota DOMException with any message', new DOMException('The quota has been exceeded.', 'QuotaExceededError'), 'storage_full'],
    ['another DOMException', new DOMException('storage', 'NotFoundError'), 'storage'],
    ['an object with a message, not an Error', { message: 'conflict' }, 'unexpected'],
    ['an object with a coded text form', { toString: () => 'conflict:x' }, 'conflict'],
    ['an object that cannot become text', Object.create(null), 'unexpected'],
    ['a number', 404, 'unexpected'],
  ])('%s', (_, value, code) => {
    expect(errorCode(value)).toBe(code);
  });
});

describe('QuillfenError', () => {
  it('carries its code as message and defaults status to 0', () => {
    const e = new QuillfenError('invalid_url');
    expect(e).toBeInstanceOf(Error);
    expect([e.name, e.message, e.code, e.status, e.details]).toEqual(['QuillfenError', 'invalid_url', 'invalid_url', 0, undefined]);
    const cloud = new QuillfenError('rate_limited', 429, { retry: 5 });
    expect([cloud.status, cloud.details]).toEqual([429, { retry: 5 }]);
  });
});
