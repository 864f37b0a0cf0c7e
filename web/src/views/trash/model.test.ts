import { describe, expect, test } from 'vitest';
import { TRASH_MS, type TrashItem } from '../../workspace/work/trash';
import type { Work } from '../../workspace/work/work';
import { failureOf, identityOf, mayShowTrash, previewOf, shownRows } from './model';

const DAY = 86_400_000;
const NOW = Date.UTC(2027, 0, 31, 12);

function item(deletedDaysAgo: number, id = `p${deletedDaysAgo}`): TrashItem {
  const deleted = NOW - deletedDaysAgo * DAY;
  return { id, path: `${id}.md`, version: deleted, deletedAt: new Date(deleted).toISOString(), expiresAt: new Date(deleted + TRASH_MS).toISOString(), actor: null, shared: false, canPurge: true, token: 't', context: 'c' };
}

describe('trash rows', () => {
  test.each([
    ['deleted now', 0, true],
    ['29 days ago', 29, true],
    ['a minute short of 30 days', 30 - 1 / 1440, true],
    ['30 days ago: expires at this moment', 30, false],
    ['31 days ago', 31, false],
  ])('a page %s is shown: %s', (_, days, shown) => {
    expect(shownRows([item(days)], NOW).length).toBe(shown ? 1 : 0);
  });

  test('an expiry that does not read as a time is not shown, the rest keep their order', () => {
    const rows = [item(1, 'a'), { ...item(2, 'bad'), expiresAt: 'soon' }, item(3, 'c')];
    expect(shownRows(rows, NOW).map((row) => row.id)).toEqual(['a', 'c']);
  });

  test('listed items are passed on as they are', () => {
    const listed = item(1);
    expect(shownRows([listed], NOW)[0]).toBe(listed);
  });
});

describe('preview', () => {
  const emoji = '😀';
  test.each([
    ['empty text', '', null],
    ['short text', 'abc', 'abc'],
    ['exactly 600', 'x'.repeat(600), 'x'.repeat(600)],
    ['601 characters', 'x'.repeat(601), `${'x'.repeat(600)}…`],
    ['a pair across the cut stays whole', `${'x'.repeat(599)}${emoji}tail`, `${'x'.repeat(599)}…`],
    ['a pair ending at the cut is kept', `${'x'.repeat(598)}${emoji}tail`, `${'x'.repeat(598)}${emoji}…`],
  ])('%s', (_, text, expected) => {
    expect(previewOf(text)).toBe(expected);
  });
});

describe('errors', () => {
  test.each([
    ['path_taken', 'pathTaken', false, true],
    ['file_exists', 'pathTaken', false, true],
    ['already_exists', 'pathTaken', false, true],
    ['bad_path', 'bad_path', false, false],
    ['link_conflict', 'link_conflict', false, false],
    ['scope_boundary', 'sameScope', false, false],
    ['unsubmitted', 'unsubmitted', false, false],
    ['trash_expired', 'retentionEnded', true, false],
    ['trash_changed', 'noLongerInTrash', true, false],
    ['stale_edit', 'stale_edit', true, false],
    ['missing_page', 'missing_page', true, false],
    ['denied', 'denied', true, false],
    ['audience_changed', 'audience_changed', true, false],
    ['storage', 'storage', false, false],
  ])('%s: text %s, back to the list %s, path focused %s', (code, text, back, focusPath) => {
    expect(failureOf(code)).toEqual({ text, back, focusPath });
  });
});

describe('the identity the dialog was opened for', () => {
  const work = () =>
    ({
      prefix: 'qf:',
      data: { id: 'project', scopes: [] },
      user: { id: 'u', session: 's' },
      openedSession: 's',
      accessVersion: 1,
      connection: undefined,
      folder: { selection: { id: 'grant' } },
      isClosed: false,
      accessSignal: new AbortController().signal,
      readOnly: false,
      state: 'local',
    }) as unknown as Work & Record<string, unknown>;

  test.each([
    ['nothing changed', () => {}, true],
    ['access renewed', (w: Record<string, unknown>) => (w.accessVersion = 2), false],
    ['another folder grant', (w: Record<string, unknown>) => (w.folder = { selection: { id: 'other' } }), false],
    ['now read-only', (w: Record<string, unknown>) => (w.readOnly = true), false],
    ['closed', (w: Record<string, unknown>) => (w.isClosed = true), false],
    ['expired', (w: Record<string, unknown>) => (w.state = 'expired'), false],
    ['another session', (w: Record<string, unknown>) => (w.user = { id: 'u', session: 'other' }), false],
  ])('%s: shown %s', (_, change, shown) => {
    const w = work();
    const identity = identityOf(w);
    change(w as Record<string, unknown>);
    expect(mayShowTrash(w, identity, w)).toBe(shown);
  });

  test('another window\'s workspace is not this session\'s', () => {
    const w = work();
    expect(mayShowTrash(w, identityOf(w), work())).toBe(false);
  });
});
