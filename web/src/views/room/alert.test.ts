import { describe, expect, it } from 'vitest';
import { firstAlertCause, statusOf, type StatusInput } from './alert';

const calm: StatusInput = {
  error: null,
  recovery: false,
  conflicts: [],
  pathConflict: false,
  issue: null,
  state: 'local',
  transfers: 0,
  upload: null,
  busy: false,
  queue: 0,
  privatePage: false,
};

describe('the alert bar', () => {
  // Every cause set at once, then each removed in turn: the next one shows.
  const all: StatusInput = {
    ...calm,
    error: 'io',
    recovery: true,
    conflicts: ['p2', 'p1'],
    pathConflict: true,
    issue: 'audience_changed',
    state: 'expired',
    transfers: 1,
    upload: 'too_large',
  };
  it.each([
    [{}, { code: 'io' }],
    [{ error: null }, { code: 'recovery' }],
    [{ error: null, recovery: false }, { code: 'fileConflict', page: 'p2' }],
    [{ error: null, recovery: false, conflicts: [] }, { code: 'restore_collision' }],
    [{ error: null, recovery: false, conflicts: [], pathConflict: false }, { code: 'audience_changed' }],
    [{ error: null, recovery: false, conflicts: [], pathConflict: false, issue: null }, { code: 'expired' }],
    [{ error: null, recovery: false, conflicts: [], pathConflict: false, issue: null, state: 'synced' }, { code: 'check_transfer' }],
    [{ error: null, recovery: false, conflicts: [], pathConflict: false, issue: null, state: 'synced', transfers: 0 }, { code: 'too_large' }],
    [{ ...calm }, null],
  ])('%o shows %o', (change, cause) => {
    expect(firstAlertCause({ ...all, ...change })).toEqual(cause);
  });
});

describe('the status button', () => {
  it.each([
    [{ error: 'io' }, 'io', 'attention'],
    [{ conflicts: ['p'] }, 'fileConflict', 'attention'],
    [{ pathConflict: true }, 'syncPaused', 'attention'],
    [{ issue: 'object_changed' }, 'syncPaused', 'attention'],
    [{ upload: 'too_large' }, 'syncPaused', 'attention'],
    [{ state: 'expired' }, 'expired', 'attention'],
    [{ transfers: 2, state: 'synced' }, 'check_transfer', 'attention'],
    [{ busy: true, queue: 3 }, 'saving', 'saving'],
    [{ queue: 3, state: 'synced' }, 'onDeviceCount', 'synced'],
    [{ privatePage: true, state: 'synced' }, 'onlyOnDevice', 'synced'],
    [{}, 'onDisk', 'local'],
    [{ state: 'offline' }, 'offline', 'offline'],
  ])('%o reads %s', (change, text, state) => {
    const status = statusOf({ ...calm, ...change });
    expect([status.text, status.state, status.attention]).toEqual([text, state, state === 'attention']);
  });
});
