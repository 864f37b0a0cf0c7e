import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { unshownReason } from './unshown';

describe('why a page file cannot be shown', () => {
  test.each([
    ['a NUL byte', new QuillfenError('unsupported', 0, 'unsupported:nul_byte'), 'nul_byte'],
    ['bytes that are not UTF-8', new QuillfenError('unsupported', 0, 'unsupported:not_utf8'), 'not_utf8'],
    ['a refusal that names no rule', new QuillfenError('unsupported', 0, 'unsupported'), null],
    ['a file over the limit', new QuillfenError('too_large', 0, 'too_large'), 'too_large'],
    ['a host text of its own', 'too_large', 'too_large'],
    ['a folder that went away', new QuillfenError('io', 0, 'io'), null],
    ['a file that vanished', new QuillfenError('not_found'), null],
  ])('%s', (_, error, reason) => {
    expect(unshownReason(error)).toBe(reason);
  });
});
