// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, type Rendered } from '../../shell/testing/render';
import type { Work } from '../../workspace/work/work';
import { roomText } from '../room/messages';
import { FieldConflict } from './FieldConflict';
import { statusText } from './messages';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const BOB = '5f0c0b1e-0000-4000-8000-000000000002';
const t = statusText(roomText('en', translator(dictionary, 'en')), 'en');

/** A replica whose queued `change` the service refused with `code` and `details`. */
function refusedWith(code: string, details: unknown, change: Record<string, unknown>, serverFields?: Record<string, { version: number; value: unknown }>): Work {
  const entry = { id: 'e1', visibility: 1, queued: 0, attempted: true, change, ...(serverFields ? { serverFields } : {}) };
  const data = { queue: [entry], issue: { id: 'e1', code, ...(details === undefined ? {} : { details }) }, people: [{ id: BOB, name: 'Bob' }], pages: {} };
  return { data } as unknown as Work;
}

/** A replica whose card edit of `field` the service refused; `server` is what the pull kept of it. */
function refused(field: string, mine: unknown, server: { version: number; value: unknown } | null, actor: string | null): Work {
  const change = { kind: 'task', id: 'c1', page: null, block: null, patch: { [field]: mine }, expected: { [field]: 1 } };
  return refusedWith('field_changed', { field, version: 2, last: { actor } }, change, server ? { [field]: server } : undefined);
}

const WHOLE = 'Your choice applies to the whole card edit. Later actions stay in the queue.';
const SETTINGS = 'The card or board settings changed. Use the server version and review the card.';
const DEPENDED = 'This action depended on the changed field. Use the server version, then repeat the action on the updated card.';

function show(w: Work) {
  const choose = vi.fn();
  view = render(<FieldConflict w={w} t={t} locale="en" busy={false} choose={choose} />);
  return choose;
}

test.each([
  ['a text', refused('title', 'Ann\'s', { version: 2, value: 'Bob\'s' }, BOB), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Bob\'s', 'Changed by Bob', WHOLE]],
  ['a value the service cleared', refused('due', '2027-02-08', { version: 2, value: null }, BOB), ['Due date', 'My version', '2027-02-08', 'Server version', '—', 'Changed by Bob', WHOLE]],
  ['a list', refused('labels:b1', ['l2'], { version: 2, value: ['l1', 'l3'] }, BOB), ['Labels', 'My version', '["l2"]', 'Server version', '["l1","l3"]', 'Changed by Bob', WHOLE]],
  ['a value kept from an older version than the refusal\'s', refused('title', 'Ann\'s', { version: 1, value: 'old' }, BOB), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Not received yet', 'Changed by Bob', WHOLE]],
  ['an author the project does not list', refused('title', 'Ann\'s', { version: 2, value: 'Bob\'s' }, 'someone-else'), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Bob\'s', WHOLE]],
  ['no author', refused('title', 'Ann\'s', { version: 2, value: 'Bob\'s' }, null), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Bob\'s', WHOLE]],
])('the card field conflict of %s', (_, w, shown) => {
  show(w);
  expect([...view!.host.querySelectorAll('p, dt, dd')].map((e) => e.textContent)).toEqual(shown);
});

describe('the hint and the ways out, by refusal and change', () => {
  const edit = { kind: 'task', id: 'c1', page: 'p1', block: 'b1', patch: { title: 'Ann\'s' }, expected: { title: 1 } };
  const rebind = { kind: 'task', id: 'c1', page: 'p1', block: 'b2', patch: {}, expected: { source: 3 }, rebind: true };
  const field = { field: 'title', version: 2, last: { actor: BOB } };
  const source = { field: 'source', version: 4, last: { actor: BOB } };
  test.each([
    ['field_changed', 'an edit', field, edit, WHOLE, ['Keep mine', 'Use server version']],
    ['board_changed', 'an edit, no version named', undefined, edit, SETTINGS, ['Use server version']],
    ['board_changed', 'an edit, the field\'s version named', field, edit, SETTINGS, ['Keep mine', 'Use server version']],
    ['path_changed', 'an edit, no version named', undefined, edit, DEPENDED, ['Use server version']],
    ['path_changed', 'an edit, details without a version', { field: 'title' }, edit, DEPENDED, ['Use server version']],
    ['path_changed', 'a link move, the link\'s version named', source, rebind, DEPENDED, ['Keep mine', 'Keep current link']],
    ['field_changed', 'a link move', source, rebind, WHOLE, ['Keep mine', 'Keep current link']],
    ['board_changed', 'a link move, no version named', undefined, rebind, SETTINGS, ['Keep current link']],
  ])('%s on %s', async (code, _, details, change, hint, offered) => {
    const w = refusedWith(code, details, change);
    const choose = show(w);
    expect([...view!.host.querySelectorAll('.status-issue-detail')].at(-1)?.textContent).toBe(hint);
    const buttons = [...view!.host.querySelectorAll('button')];
    expect(buttons.map((b) => b.textContent)).toEqual(offered);
    for (const button of buttons) await act(async () => button.click());
    expect(choose.mock.calls).toEqual(offered.map((label) => [label === 'Keep mine' ? 'mine' : 'theirs']));
  });

  test.each([
    ['a card edit refused for another reason', refusedWith('stale_edit', undefined, edit)],
    ['a board change refused for its board', refusedWith('board_changed', [3], { kind: 'board', id: 'b1', data: {}, expected: 2 })],
    ['a card edit inside a list transfer', (() => {
      const w = refusedWith('field_changed', field, edit);
      (w.data.queue[0] as { transfer?: unknown }).transfer = { first: 'e1', index: 0, size: 3 };
      return w;
    })()],
  ])('nothing for %s', (_, w) => {
    show(w);
    expect(view!.host.textContent).toBe('');
  });
});
