// A 20,000-row page in the block editor of the real program builds only the rows near the screen:
// what is typed at its far end reaches disk, an undo of it after those rows went shows there,
// find reaches a match far away, and a selection across rows never built copies, replaces and
// undoes the whole text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const ROWS = 20000;
const page = ['# Window page', ...Array.from({ length: ROWS - 2 }, (_, k) => `entry ${k + 1} of a long journal`)].join('\n') + '\n';

describe('a 20,000-row page', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const file = () => join(folder, 'Window.md');
  const disk = () => readFileSync(file(), 'utf8');
  const frames = () => app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

  /** The caret's row: its text, and whether its first line is on screen with the focus in it. */
  const caretRow = () =>
    app.browser.execute(() => {
      const row = document.querySelector('.page-view .block.current');
      const area = document.querySelector('.page-view').getBoundingClientRect();
      if (!row) return null;
      const box = row.getBoundingClientRect();
      const focus = document.getSelection()?.focusNode;
      return { text: row.querySelector('.block-content').textContent, shown: box.height > 0 && box.top >= area.top - 1 && box.top + 20 <= area.bottom + 1, caret: !!focus && row.contains(focus) };
    });

  /** Rows with elements, of all the page's. */
  const builtRows = () => app.browser.execute(() => document.querySelectorAll('.page-view .block[data-block]').length);
  const hasRow = (text) => app.browser.execute((text) => [...document.querySelectorAll('.page-view .block-content')].some((el) => el.textContent === text), text);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'window');
    mkdirSync(folder, { recursive: true });
    writeFileSync(file(), page);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1, 20000, 'the tree');
    await (await $('.tree [role="treeitem"]')).click();
    await (await $('.visual-editor .block')).waitForExist({ timeout: 30000 });
    await frames();
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('it opens in the block editor with only the rows near the screen built, and takes keys at its far end', async () => {
    assert.ok(!(await $('.source-editor').isExisting()), 'not the source editor');
    await waitFor(async () => (await builtRows()) > 0, 30000, 'the first rows');
    assert.ok((await builtRows()) < ROWS / 10, `${await builtRows()} rows built`);
    await (await $('.page-view [data-block] .block-content')).click();
    await pressChord(app.browser, ['Control'], 'End');
    await pressKeys(app.browser, 'ArrowUp', 'End');
    await waitFor(async () => (await caretRow())?.text === `entry ${ROWS - 2} of a long journal`, 10000, 'the caret in the last entry');
    await pressKeys(app.browser, ' ', 'X');
    await waitFor(() => disk().endsWith(`entry ${ROWS - 2} of a long journal X\n`), 10000, 'the keys at the far end on disk');
    assert.deepEqual(await caretRow(), { text: `entry ${ROWS - 2} of a long journal X`, shown: true, caret: true });
  });

  test('an undo of keys at the far end, after its rows went, takes them back there', async () => {
    // Back to the top and some way down: the rows at the far end go once the scroll rests.
    await pressChord(app.browser, ['Control'], 'Home');
    await app.browser.execute(() => (document.querySelector('.page-view').scrollTop = 2000));
    await waitFor(async () => !(await hasRow(`entry ${ROWS - 2} of a long journal X`)), 30000, 'the far rows gone');
    await pressChord(app.browser, ['Control'], 'z');
    await waitFor(() => disk() === page, 10000, 'the page as it was on disk');
    // The row built again there shows the text as it is now, and takes keys.
    await pressChord(app.browser, ['Control'], 'End');
    await pressKeys(app.browser, 'ArrowUp', 'End');
    await waitFor(async () => (await caretRow())?.text === `entry ${ROWS - 2} of a long journal`, 10000, 'the caret in the last entry as it was');
    await frames();
    assert.deepEqual(await caretRow(), { text: `entry ${ROWS - 2} of a long journal`, shown: true, caret: true });
    assert.ok(!(await hasRow(`entry ${ROWS - 2} of a long journal X`)));
    await pressKeys(app.browser, 'Y');
    await waitFor(() => disk().endsWith(`entry ${ROWS - 2} of a long journalY\n`), 10000, 'the key on disk');
    await pressChord(app.browser, ['Control'], 'z');
    await waitFor(() => disk() === page, 10000, 'the page as it was on disk again');
  });

  test('find reaches a match far from the screen and shows it', async () => {
    await pressChord(app.browser, ['Control'], 'Home');
    await pressChord(app.browser, ['Control'], 'f');
    const field = await $('.page-find input');
    await field.waitForExist({ timeout: 5000 });
    await field.setValue('entry 19321 of');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.page-find-count')?.textContent ?? '')) === '1 / 1', 30000, 'the one match');
    await pressKeys(app.browser, 'Enter');
    await waitFor(
      () =>
        app.browser.execute(() => {
          const area = document.querySelector('.page-view').getBoundingClientRect();
          const row = [...document.querySelectorAll('.page-view .block-content')].find((el) => el.textContent === 'entry 19321 of a long journal');
          const box = row?.getBoundingClientRect();
          return !!box && box.height > 0 && box.top >= area.top && box.bottom <= area.bottom;
        }),
      10000,
      'the match on screen',
    );
    await pressKeys(app.browser, 'Escape');
    await waitFor(async () => !(await $('.page-find').isExisting()), 5000, 'the bar closed');
  });

  test('a selection from the top to the far end copies every row, is typed over, and comes back with undo', async () => {
    await pressChord(app.browser, ['Control'], 'Home');
    await frames();
    await pressKeys(app.browser, 'ArrowDown', 'Home');
    await waitFor(async () => (await caretRow())?.text === 'entry 1 of a long journal', 10000, 'the caret in the first entry');
    await pressChord(app.browser, ['Control', 'Shift'], 'End');
    await frames();
    await pressChord(app.browser, ['Control'], 'c');
    const copied = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000, maxBuffer: 8 << 20 });
    const expected = page.slice(page.indexOf('\n') + 1);
    await waitFor(() => {
      try {
        return copied().replace(/\n$/, '') === expected.replace(/\n$/, '');
      } catch {
        return false;
      }
    }, 10000, 'every row on the clipboard');
    await pressKeys(app.browser, 'Z');
    await waitFor(() => disk() === '# Window page\nZ', 10000, 'the rows replaced on disk');
    await pressChord(app.browser, ['Control'], 'z');
    await waitFor(() => disk() === page, 10000, 'every row back on disk');
    await pressKeys(app.browser, 'Home');
    await waitFor(async () => (await hasRow('entry 1 of a long journal')) && (await builtRows()) < ROWS / 10, 30000, 'the rows near the screen built, the rest not');
  });
});
