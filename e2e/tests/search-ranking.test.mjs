// The search box ranks a word above the same letters inside a longer word, shows excerpts as
// text rather than Markdown, and has one row of filters with one "Commands", in the real program.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

const PAGES = {
  'Борщ.md': '# Борщ\n\nТарелка горячего супа.\n',
  'Праздник.md': '# Праздник\n\nНарядили ёлку к вечеру.\n',
  'Yjs.md': '# ![Yjs](https://example.com/yjs.svg) Yjs for shared editing\n\nSee [the **guide**](docs/guide.md) first.\n',
};

describe('search ranking, excerpts and filters', () => {
  let home;
  let app;
  const $ = (selector) => app.browser.$(selector);
  const keys = (value) => app.browser.keys(value);
  const press = async (text) => {
    let action = app.browser.action('key');
    for (const ch of text) action = action.down(ch).up(ch);
    await action.perform();
  };
  const shown = () =>
    app.browser.execute(() => ({
      results: [...document.querySelectorAll('.search-result')].map((el) => ({
        name: el.querySelector('.search-name').textContent,
        detail: el.querySelector('.search-detail')?.textContent ?? '',
      })),
      // Lines of buttons: a button whose middle lies below every line so far starts a new one.
      rows: [...document.querySelectorAll('dialog[open] .search-tools')].map((tools) => {
        const lines = [];
        for (const button of tools.querySelectorAll('button')) {
          const r = button.getBoundingClientRect();
          const middle = (r.top + r.bottom) / 2;
          if (!lines.some((line) => Math.abs(line - middle) < r.height / 2)) lines.push(middle);
        }
        return lines.length;
      }),
      chips: [...document.querySelectorAll('dialog[open] .search-tools .search-chip')].map((b) => b.textContent),
    }));
  const type = async (text) => {
    if (!(await app.browser.execute(() => !!document.querySelector('dialog.search-dialog[open]')))) {
      await app.browser.execute(() => document.activeElement?.blur());
      await keys(['Control', 'k']);
    }
    await waitFor(() => app.browser.execute(() => document.activeElement?.classList.contains('search-input')), 5000, 'focus in the box');
    await keys(['Control', 'a']);
    await keys('Backspace');
    await press(text);
    await waitFor(() => app.browser.execute((t) => document.querySelector('#search-results')?.dataset.query === t, text), 5000, `the results for ${text}`);
    return shown();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    const folder = join(home.root, 'ranking');
    mkdirSync(folder);
    for (const [name, text] of Object.entries(PAGES)) writeFileSync(join(folder, name), text);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await app.hook('indexStatus')).settled && (await app.hook('indexStatus')).entries >= 3, 20000, 'the index');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('"ёлка" ranks the page with "ёлку" above the one whose "Тарелка" holds the letters', async () => {
    const view = await type('ёлка');
    assert.deepEqual(view.results.map((r) => r.name), ['Праздник', 'Борщ']);
    assert.match(view.results[0].detail, /Нарядили ёлку к вечеру\./);
  });

  test('an excerpt shows the heading and the link as text, without their Markdown', async () => {
    let view = await type('shared');
    const yjs = view.results.find((r) => r.name === 'Yjs');
    assert.ok(yjs, JSON.stringify(view.results));
    assert.match(yjs.detail, /Yjs Yjs for shared editing/);
    assert.doesNotMatch(yjs.detail, /[#!\]]|https:/);
    view = await type('guide');
    const guide = view.results.find((r) => r.name === 'Yjs');
    assert.match(guide.detail, /See the guide first\./);
  });

  test('one row of filters, with "Commands" once', async () => {
    const view = await type('ёлка');
    assert.deepEqual(view.rows, [1]);
    assert.equal(view.chips.filter((c) => c === 'Commands').length, 1, JSON.stringify(view.chips));
    assert.ok(view.chips.includes('All') && view.chips.includes('Documents'), JSON.stringify(view.chips));
  });
});
