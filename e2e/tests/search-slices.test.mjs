// The search box on a 10,000-page project made by the benchmarks' corpus tool: a search that
// scans every page runs in slices, so a key typed while it runs is painted before the search
// would have ended, and the superseded search's results never show.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BIN, startApp, tempHome, waitFor } from '../lib/app.mjs';

// Built beside the testing program.
const CORPUS_TOOL = join(dirname(dirname(BIN)), 'bench', 'bench_make_corpus');
const PAGES = 10000;
// Misspelled words: the exact pass finds nothing, so the second pass scores every page once
// per group; four words a group keep the search long on a fast machine.
const LONG = [
  'bugdet recieve goverment definately',
  'meetnig seperate accomodate occured',
  'carefuly neccessary tommorow wierd',
  'сегондя вчира завтро сабака',
  'бюжет превет спосибо зделать',
  'xylophone quixotic zephyrus jabberwock',
].join(' | ');

describe('the search box on 10,000 pages', { timeout: 900000 }, () => {
  let home;
  let app;

  const box = () =>
    app.browser.execute(() => ({
      text: document.querySelector('.search-input')?.value ?? null,
      query: document.querySelector('#search-results')?.dataset.query ?? null,
    }));
  /** Each character pressed and released, so doubled letters stay two presses. */
  const press = async (text) => {
    let action = app.browser.action('key');
    for (const ch of text) action = action.down(ch).up(ch);
    await action.perform();
  };
  const until = (query, what) => waitFor(async () => (await box()).query === query, 60000, what);

  before(async () => {
    assert.ok(existsSync(CORPUS_TOOL), `${CORPUS_TOOL} is built with the testing program`);
    home = tempHome();
    const folder = join(home.root, 'project');
    execFileSync(CORPUS_TOOL, ['--no-side-files', folder, String(PAGES)]);
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    await (await app.browser.$('.workspace .sidebar')).waitForExist({ timeout: 60000 });
    await waitFor(async () => (await app.hook('indexStatus')).settled, 600000, 'the first indexing');
    await app.browser.keys(['Control', 'k']);
    await (await app.browser.$('dialog.search-dialog[open] .search-input')).waitForExist({ timeout: 10000 });
    // Every list shown with the text it is for; every key with the moment after its frame was painted.
    await app.browser.execute(() => {
      const seen = (window.__sliceTest = { shown: [], painted: [] });
      const list = document.querySelector('#search-results');
      new MutationObserver(() => seen.shown.push(list.dataset.query)).observe(list, { attributes: true, attributeFilter: ['data-query'] });
      document.querySelector('.search-input').addEventListener(
        'keydown',
        (event) => requestAnimationFrame(() => setTimeout(() => seen.painted.push({ key: event.key, at: performance.now() }), 0)),
        true,
      );
    });
  });

  after(async () => {
    await app?.hook('close').catch(() => {});
    await app?.stop();
    home?.cleanup();
  });

  test('a key typed during a long search is painted before the search would end; that search never shows', async (t) => {
    const searches = (text) =>
      app.browser.execute(
        (t) => ({
          started: performance.getEntriesByName('quillfen:search-start').filter((entry) => entry.detail?.text === t).map((entry) => entry.startTime),
          ended: performance.getEntriesByName('quillfen:search').filter((entry) => entry.detail?.text === t).map((entry) => ({ duration: entry.duration, slices: entry.detail.slices })),
        }),
        text,
      );

    // Undisturbed, the long search takes many slices: that is how long a key would wait.
    await press(LONG);
    await until(LONG, 'the long search');
    const [alone] = (await searches(LONG)).ended;
    assert.ok(alone.slices > 1, `the search ran in ${alone.slices} slice`);

    await app.browser.keys(['Control', 'a']);
    await app.browser.keys('Backspace');
    await until('', 'the empty box');
    await app.browser.execute(() => {
      Object.assign(window.__sliceTest, { shown: [], painted: [] });
      performance.clearMarks('quillfen:search-start');
      performance.clearMeasures('quillfen:search');
    });

    await press(LONG);
    // The page answers while the search runs: it could not, were the search holding the thread.
    let state;
    await waitFor(async () => (state = await searches(LONG)).started.length > 0, 30000, 'the long search to start');
    assert.deepEqual(state.ended, [], 'the long search was still running when the key was sent');
    await press('q');
    await until(`${LONG}q`, 'the results for the longer text');

    const seen = await app.browser.execute(() => window.__sliceTest);
    const painted = seen.painted.findLast((entry) => entry.key === 'q');
    assert.ok(painted, 'the key was painted');
    assert.ok(painted.at < state.started[0] + alone.duration, `the key painted ${Math.round(painted.at - state.started[0])} ms after the long search began, which alone takes ${Math.round(alone.duration)} ms`);
    t.diagnostic(`the long search alone: ${Math.round(alone.duration)} ms in ${alone.slices} slices; the key painted ${Math.round(painted.at - state.started[0])} ms after it began`);
    assert.ok(!seen.shown.includes(LONG), `the superseded results never show: ${JSON.stringify(seen.shown)}`);
    assert.deepEqual((await searches(LONG)).ended, [], 'the superseded search stopped');
    assert.equal((await box()).text, `${LONG}q`);
  });
});
