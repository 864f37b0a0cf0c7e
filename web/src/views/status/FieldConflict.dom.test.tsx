// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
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

/** A replica whose card edit of `field` the service refused; `server` is what the pull kept of it. */
function refused(field: string, mine: unknown, server: { version: number; value: unknown } | null, actor: string | null): Work {
  const entry = {
    id: 'e1',
    visibility: 1,
    queued: 0,
    attempted: true,
    change: { kind: 'task', id: 'c1', page: null, block: null, patch: { [field]: mine }, expected: { [field]: 1 } },
    ...(server ? { serverFields: { [field]: server } } : {}),
  };
  const data = {
    queue: [entry],
    issue: { id: 'e1', code: 'field_changed', details: { field, version: 2, last: { actor } } },
    people: [{ id: BOB, name: 'Bob' }],
  };
  return { data } as unknown as Work;
}

test.each([
  ['a text', refused('title', 'Ann\'s', { version: 2, value: 'Bob\'s' }, BOB), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Bob\'s', 'Changed by Bob']],
  ['a value the service cleared', refused('due', '2027-02-08', { version: 2, value: null }, BOB), ['Due date', 'My version', '2027-02-08', 'Server version', '—', 'Changed by Bob']],
  ['a list', refused('labels:b1', ['l2'], { version: 2, value: ['l1', 'l3'] }, BOB), ['Labels', 'My version', '["l2"]', 'Server version', '["l1","l3"]', 'Changed by Bob']],
  ['a value kept from an older version than the refusal\'s', refused('title', 'Ann\'s', { version: 1, value: 'old' }, BOB), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Not received yet', 'Changed by Bob']],
  ['an author the project does not list', refused('title', 'Ann\'s', { version: 2, value: 'Bob\'s' }, 'someone-else'), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Bob\'s']],
  ['no author', refused('title', 'Ann\'s', { version: 2, value: 'Bob\'s' }, null), ['Card title', 'My version', 'Ann\'s', 'Server version', 'Bob\'s']],
])('the card field conflict of %s', (_, w, shown) => {
  const t = statusText(roomText('en', translator(dictionary, 'en')), 'en');
  view = render(<FieldConflict w={w} t={t} locale="en" />);
  expect([...view.host.querySelectorAll('p, dt, dd')].map((e) => e.textContent)).toEqual(shown);
});
