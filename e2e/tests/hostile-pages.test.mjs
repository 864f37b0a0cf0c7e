// Pages shaped to defeat the editors, opened in the real program: a row of 100,000 brackets and a
// line of a megabyte are drawn in pieces and take keys in the block editor, and a page of 60,000
// lines opens as its source with a one-line notice. In each, typed keys land on disk and every
// other byte stays as it was.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const brackets = '['.repeat(100_000);
const words = 'the notes of a week with plans and a review of each idea '.repeat(18_000).trimEnd();
// A long journal of ordinary rows is no hostile page: it opens in the block editor.
const journal = Array.from({ length: 11_000 }, (_, k) => `entry ${k} of an ordinary journal, some 500 KB of rows`).join('\n');
// Too many rows for blocks, in about as many bytes.
const lines = Array.from({ length: 60_000 }, (_, k) => `l${k}`).join('\n') + '\n';

describe('hostile pages', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (name) => readFileSync(join(folder, name), 'utf8');

  async function open(name) {
    const index = await app.browser.execute(
      (name) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === name),
      name,
    );
    assert.ok(index >= 0, `${name} is listed`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(name), 20000, `${name} open`);
  }

  /** Focuses the editor under `selector`, goes to the page's end or start, and types `keys`. */
  async function typeAt(selector, end, keys) {
    await app.browser.execute((selector) => document.querySelector(selector).focus(), selector);
    await pressChord(app.browser, ['Control'], end ? 'End' : 'Home');
    await pressKeys(app.browser, ...keys);
  }

  /** The text of the first row drawn in pieces, piece by piece. */
  const pieces = () =>
    app.browser.execute(() => [...document.querySelectorAll('.page-view .row-piece')].map((el) => el.textContent));

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'hostile');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'Brackets.md'), brackets);
    writeFileSync(join(folder, 'Line.md'), words);
    writeFileSync(join(folder, 'Lines.md'), lines);
    writeFileSync(join(folder, 'Journal.md'), journal);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 4, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  for (const [name, text] of [
    ['Brackets', brackets],
    ['Line', words],
  ]) {
    test(`${name}: one long row drawn in pieces takes keys at its end and start`, async () => {
      await open(name);
      await (await $('.page-view .ProseMirror .row-piece')).waitForExist({ timeout: 30000 });
      const drawn = await pieces();
      assert.ok(drawn.length > 2, 'several pieces');
      assert.equal(drawn.join(''), text);
      await typeAt('.page-view .ProseMirror', true, ['x', 'y']);
      await waitFor(() => disk(`${name}.md`) === text + 'xy', 10000, 'the keys at the end on disk');
      await typeAt('.page-view .ProseMirror', false, ['z']);
      await waitFor(() => disk(`${name}.md`) === 'z' + text + 'xy', 10000, 'the key at the start on disk');
      assert.equal((await pieces()).join(''), 'z' + text + 'xy');
    });
  }

  test('a journal of 11,000 ordinary rows opens in the block editor and takes keys at its end', async () => {
    await open('Journal');
    await (await $('.page-view .block-editor [data-block]')).waitForExist({ timeout: 30000 });
    assert.equal(await app.browser.execute(() => document.querySelector('.page-view .page-mode-note')), null);
    await typeAt('.page-view .block-editor', true, ['e', 'n', 'd']);
    await waitFor(() => disk('Journal.md') === journal + 'end', 10000, 'the keys on disk');
  });

  test('a page of 60,000 lines opens as its source, says why, and takes keys', async () => {
    await open('Lines');
    await (await $('.page-view .source-editor .cm-content')).waitForExist({ timeout: 30000 });
    assert.equal(await (await $('.page-view .page-mode-note')).getText(), 'This page is too long for blocks, so it opens as its source.');
    assert.equal(await app.browser.execute(() => document.querySelector('.page-view .ProseMirror, .page-view [role="group"].page-mode')), null);
    await typeAt('.page-view .source-editor .cm-content', true, ['e', 'n', 'd']);
    await waitFor(() => disk('Lines.md') === lines + 'end', 20000, 'the keys on disk');
  });
});
