import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { localTimeValue, proposedExpiry, publications, readLocalTime, shareRequest, type GrantLink, type ShareForm } from './request';

const NOW = new Date(2030, 5, 10, 12, 0);
const base: ShareForm = { kind: 'public', role: 1, target: { kind: 'page', id: 'p1' }, expires: '', login: false, fields: ['names'] };
const code = (fn: () => unknown) => {
  try {
    fn();
    return 'ok';
  } catch (e) {
    return (e as { code: string }).code;
  }
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('the share request', () => {
  const later = localTimeValue(new Date(2030, 5, 11, 9, 30));
  test.each<[string, Partial<ShareForm>, Record<string, unknown>]>([
    ['a public page link', {}, { kind: 'public', resource: 'page', target: 'p1', expires: null, login: false }],
    ['a temporary board link with titles', { kind: 'temporary', target: { kind: 'board', id: 'b1' }, expires: later, titles: { c1: ' Fix the roof ' } }, { kind: 'temporary', resource: 'board', target: 'b1', expires: new Date(2030, 5, 11, 9, 30).toISOString(), titles: { c1: 'Fix the roof' } }],
    ['an invitation to the whole project', { kind: 'invite', email: ' bo@example.com ', role: 3, target: { kind: 'project' } }, { kind: 'invite', resource: 'project', email: 'bo@example.com', role: 3, login: true }],
    ['an invitation to a board never goes out without sign-in', { kind: 'invite', email: 'bo@example.com', login: false, target: { kind: 'board', id: 'b2' } }, { login: true, resource: 'board', target: 'b2', titles: {} }],
  ])('%s', (_, form, expected) => {
    const request = shareRequest({ ...base, ...form });
    expect(request).toMatchObject(expected);
    if ((form.target?.kind ?? 'page') === 'project') expect(request).not.toHaveProperty('target');
    if ((form.kind ?? 'public') !== 'invite') expect(request).not.toHaveProperty('email');
  });

  test.each<[string, Partial<ShareForm>, string]>([
    ['a temporary link without an expiry', { kind: 'temporary', expires: '' }, 'expired'],
    ['an expiry in the past', { expires: localTimeValue(new Date(2030, 5, 10, 11, 59)) }, 'expired'],
    ['an expiry of this very minute', { expires: localTimeValue(NOW) }, 'expired'],
    ['a half-typed expiry', { expires: '2030-06-1' }, 'expired'],
    ['no target', { target: null }, 'invalid_reference'],
    ['a page without its id', { target: { kind: 'page' } }, 'invalid_reference'],
    ['an empty guest title', { target: { kind: 'board', id: 'b1' }, titles: { c1: '  ' } }, 'invalid_name'],
    ['a guest title over 500 characters', { target: { kind: 'board', id: 'b1' }, titles: { c1: 'x'.repeat(501) } }, 'invalid_name'],
    ['an invitation without an address', { kind: 'invite', email: '' }, 'invalid_email'],
    ['an owner role', { role: 4 as 1 }, 'invalid_request'],
  ])('%s is refused: %s', (_, form, expected) => {
    expect(code(() => shareRequest({ ...base, ...form }))).toBe(expected);
  });

  test('the future is checked again at sending: an expiry that was ahead when typed but passed since is refused', () => {
    const form = { ...base, expires: localTimeValue(new Date(2030, 5, 10, 12, 5)) };
    expect(code(() => shareRequest(form))).toBe('ok');
    vi.setSystemTime(new Date(2030, 5, 10, 12, 6));
    expect(code(() => shareRequest(form))).toBe('expired');
  });

  test('local times are read in the local zone and refuse rolled-over dates', () => {
    expect(readLocalTime('2030-06-11T09:30')?.getTime()).toBe(new Date(2030, 5, 11, 9, 30).getTime());
    expect(readLocalTime('2030-02-30T09:30')).toBeNull();
    expect(proposedExpiry('temporary')).toBe('2030-06-11T12:00');
    expect(proposedExpiry('week')).toBe('2030-06-17T12:00');
  });
});

describe('the published-link map', () => {
  const link = (id: string, kind: GrantLink['kind'], extra: Partial<GrantLink> = {}): GrantLink => ({ id, kind, role: 1, resource: 'page', target: 'p1', ...extra });
  const now = NOW.getTime();
  test.each<[string, GrantLink[], string | undefined]>([
    ['a public link replaces an invitation', [link('i', 'invite'), link('p', 'public')], 'p'],
    ['an invitation gives way to a temporary link', [link('t', 'temporary'), link('i', 'invite')], 't'],
    ['a public link wins over a temporary one', [link('p', 'public'), link('t', 'temporary')], 'p'],
    ['an expired public link does not count', [link('p', 'public', { expires: new Date(now - 1).toISOString() }), link('i', 'invite')], 'i'],
    ['project-wide links are ignored', [link('x', 'public', { resource: 'project', target: null })], undefined],
  ])('%s', (_, links, shown) => {
    expect(publications(links, now).get('page:p1')?.id).toBe(shown);
  });
});
