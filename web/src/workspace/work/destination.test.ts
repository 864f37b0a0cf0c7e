// A write into a cloud project: which state of the replica and the account refuses it, and with
// which code.
import { describe, expect, test } from 'vitest';
import { codeOf } from '../testing/codes';
import { assertCloudWrite, cloudRole, type CloudWrite } from './destination';

const NOW = Date.now();

function host(over: { connection?: Record<string, unknown> | null; user?: Record<string, unknown> | null; state?: string; opened?: string | null; data?: Record<string, unknown> } = {}) {
  const user = over.user === undefined ? { id: 'ann', session: 's1' } : over.user;
  return {
    connection: over.connection === undefined ? { id: 'p', account: 'ann', role: 3, visibility: 1, cursor: 7, version: 7 } : over.connection,
    user,
    openedSession: over.opened === undefined ? 's1' : over.opened,
    state: over.state ?? 'synced',
    data: { people: [], issue: null, conflicts: {}, queue: [], uploads: [], ...over.data },
  } as never;
}

const connection = (over: Record<string, unknown>) => ({ connection: { id: 'p', account: 'ann', role: 3, visibility: 1, cursor: 7, version: 7, ...over } });

describe('a write into a cloud project', () => {
  test.each<[string, Parameters<typeof host>[0], CloudWrite, string]>([
    ['in step, own account, role 3', {}, { role: 3 }, 'passed'],
    ['no cloud project', { connection: null }, { role: 1 }, 'read_only'],
    ['another account signed in', { user: { id: 'bob', session: 's1' } }, { role: 3 }, 'read_only'],
    ['another account, a refusal of its own', { user: { id: 'bob', session: 's1' } }, { role: 3, account: 'denied' }, 'denied'],
    ['a session other than the one it was opened with', { opened: 's0' }, { role: 3 }, 'read_only'],
    ['a session past its time', { user: { id: 'ann', session: 's1', expires: NOW - 1 } }, { role: 3 }, 'read_only'],
    ['an expired project', { state: 'expired' }, { role: 3, account: 'denied' }, 'denied'],
    ['a commenter', connection({ role: 2 }), { role: 3 }, 'read_only'],
    ['an open issue', { data: { issue: { id: 'x', code: 'stale_edit' } } }, { role: 3 }, 'unsubmitted'],
    ['a conflict', { data: { conflicts: { page: {} } } }, { role: 3 }, 'unsubmitted'],
    ['a change of another visibility waiting', { data: { queue: [{ id: 'e', visibility: 2, change: { kind: 'page' } }] } }, { role: 3 }, 'unsubmitted'],
    ['a change of the same visibility waiting', { data: { queue: [{ id: 'e', visibility: 1, change: { kind: 'page' } }] } }, { role: 3 }, 'passed'],
    ['behind the service', connection({ cursor: 6 }), { role: 3 }, 'view_changed'],
    ['behind the service, where that does not matter', connection({ cursor: 6 }), { role: 3, current: false }, 'passed'],
  ])('%s', async (_name, over, write, code) => {
    expect(await codeOf(() => assertCloudWrite(host(over), write))).toBe(code);
  });

  test('the role of a listed person lasts while their access does; an unlisted owner may all', () => {
    const listed = (expires: number | null) => host({ connection: { id: 'p', account: 'ann', visibility: 1 }, data: { people: [{ id: 'ann', role: 3, expires }] } });
    expect(cloudRole(listed(null))).toBe(3);
    expect(cloudRole(listed(NOW - 1))).toBe(0);
    expect(cloudRole(host({ connection: { id: 'p', account: 'ann', owner: 'ann' } }))).toBe(4);
    expect(cloudRole(host({ connection: { id: 'p', account: 'ann', owner: 'bob' } }))).toBe(0);
  });
});
