import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { challengeOf, checkNewPassword, normalUsername, readMailLink } from './rules';

const ORIGIN = 'https://cloud.example:8443';
const TOKEN = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z';

const code = (fn: () => unknown) => {
  try {
    fn();
    return 'ok';
  } catch (e) {
    return (e as QuillfenError).code;
  }
};

describe('a pasted e-mail link', () => {
  test.each([
    ['a verify link of the cloud origin', `${ORIGIN}/#verify=${TOKEN}`, { kind: 'verify', token: TOKEN }],
    ['an invitation with a path and spaces around', `  ${ORIGIN}/app/x?y=1#invite=${TOKEN}\n`, { kind: 'invite', token: TOKEN }],
    ['a reset link among other members', `${ORIGIN}/#lang=ru&reset=${TOKEN}`, { kind: 'reset', token: TOKEN }],
  ])('%s is read', (_, text, link) => {
    expect(readMailLink(text, ORIGIN)).toEqual(link);
  });

  test.each([
    ['another host', `https://cloud.example.org:8443/#verify=${TOKEN}`],
    ['another port', `https://cloud.example/#verify=${TOKEN}`],
    ['another scheme', `http://cloud.example:8443/#verify=${TOKEN}`],
    ['a user part', `https://me@cloud.example:8443/#verify=${TOKEN}`],
    ['a 42-character token', `${ORIGIN}/#verify=${TOKEN.slice(1)}`],
    ['a 44-character token', `${ORIGIN}/#verify=${TOKEN}A`],
    ['a token with a bad character', `${ORIGIN}/#verify=${TOKEN.slice(1)}.`],
    ['the token in the query', `${ORIGIN}/?verify=${TOKEN}`],
    ['two kinds at once', `${ORIGIN}/#verify=${TOKEN}&reset=${TOKEN}`],
    ['one kind twice', `${ORIGIN}/#reset=${TOKEN}&reset=${TOKEN}`],
    ['no kind', `${ORIGIN}/#project=${TOKEN}`],
    ['no URL', 'verify me'],
    ['nothing', ''],
  ])('%s is invalid_url', (_, text) => {
    expect(code(() => readMailLink(text, ORIGIN))).toBe('invalid_url');
  });
});

describe('password bounds', () => {
  test.each([
    ['11 characters', 'a'.repeat(11), undefined, 'password_length'],
    ['12 characters', 'a'.repeat(12), undefined, 'ok'],
    ['512 characters', 'a'.repeat(512), undefined, 'ok'],
    ['513 characters', 'a'.repeat(513), undefined, 'password_length'],
    ['a different repetition', 'a'.repeat(12), 'b'.repeat(12), 'passwords_differ'],
    ['the same repetition', 'a'.repeat(12), 'a'.repeat(12), 'ok'],
  ])('%s: %s', (_, password, again, expected) => {
    expect(code(() => checkNewPassword(password, again))).toBe(expected);
  });
});

test('user names are kept in lower case and refused outside their alphabet and length', () => {
  expect(normalUsername(' Ann.B-c_1 ')).toBe('ann.b-c_1');
  for (const bad of ['ab', 'a'.repeat(33), 'anna b', 'анна', 'a+b']) expect(code(() => normalUsername(bad)), bad).toBe('invalid_username');
});

test('a factor refusal leads to the code step only when it carries a challenge text', () => {
  expect(challengeOf(new QuillfenError('factor_required', 401, { challenge: 'c1' }))).toBe('c1');
  expect(challengeOf(new QuillfenError('factor_required', 401))).toBeUndefined();
  expect(challengeOf(new QuillfenError('factor_required', 401, { challenge: 7 }))).toBeUndefined();
  expect(challengeOf(new QuillfenError('factor_required', 401, { challenge: '' }))).toBeUndefined();
  expect(challengeOf(new QuillfenError('invalid_credentials', 401, { challenge: 'c1' }))).toBeUndefined();
});
