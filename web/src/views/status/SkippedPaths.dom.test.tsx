// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { AppearanceProvider } from '../../shell/appearance/provider';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, type Rendered } from '../../shell/testing/render';
import { roomText } from '../room/messages';
import { SkippedPaths } from './SkippedPaths';
import { statusText } from './messages';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const t = statusText(roomText('en', translator(dictionary, 'en')), 'en');
const many = Array.from({ length: 41 }, (_, i) => `Archive/${String(i).padStart(2, '0')}.md`);

test.each([
  ['nothing skipped', [], null, []],
  ['a case twin of a page and an unreadable folder', ['note.md', 'Locked'], null, ['note.md', 'Locked']],
  ['more than a page of paths', many, 'Search: Couldn’t check', many.slice(0, 40)],
])('"Couldn’t check" with %s', (_, skipped, search, listed) => {
  view = render(
    <AppearanceProvider forcedLocale="en">
      <SkippedPaths w={{ skipped: new Set(skipped) }} t={t} />
    </AppearanceProvider>,
  );
  const title = view.host.querySelector('.status-skipped .status-section-title')?.textContent ?? null;
  expect(title).toBe(skipped.length > 0 ? 'Couldn’t check' : null);
  expect(view.host.querySelector('input[type="search"]')?.getAttribute('aria-label') ?? null).toBe(search);
  expect([...view.host.querySelectorAll('.status-skipped li')].map((li) => li.textContent)).toEqual(listed);
});
