// Search in the real program: a folder project opened through the picker, its pages indexed
// in the page by the page indexer, and queries run as the command search runs them. There is
// no search popup yet, so the page's test hooks stand in for it.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('search in a folder project', () => {
  let home;
  let app;
  let folder;

  const hook = (name, ...args) => app.hook(name, ...args);
  const paths = async (text) => (await hook('search', text)).hits.map((hit) => hit.path).sort();

  before(async () => {
    home = tempHome();
    folder = fixture(home, 'search');
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    const state = await hook('openFolder');
    assert.equal(state.pages.length, 6);
    await waitFor(async () => (await hook('indexStatus')).settled, 10000, 'the index');
  });

  after(async () => {
    await hook('close').catch(() => {});
    await app?.stop();
    home?.cleanup();
  });

  test('a capital Ё finds the page that writes е, and the hit shows the text as written', async () => {
    const answer = await hook('search', 'Ёлка');
    assert.deepEqual(
      answer.hits.map(({ path, match, excerpt }) => ({ path, match, excerpt })),
      [{ path: 'Праздник.md', match: 'елка', excerpt: 'Нарядная елка стоит в зале.' }],
    );
    assert.equal(answer.approximate, false);
  });

  test('a word typed in the Latin layout and a Russian word typed in Latin letters find their pages', async () => {
    const layout = await hook('search', ',b,kbjntrf');
    assert.deepEqual(layout.hits.map((hit) => hit.path), ['Библиотека.md']);
    assert.equal(layout.approximate, true);
    const latin = await hook('search', 'pogoda');
    assert.deepEqual(latin.hits.map((hit) => hit.path), ['Погода.md']);
    assert.equal(latin.approximate, true);
  });

  test('another form of a word and a misspelled word find theirs', async () => {
    assert.ok((await paths('книгами')).includes('notes/Чтение.md'));
    const typo = await hook('search', 'recieve');
    assert.deepEqual(typo.hits.map((hit) => [hit.path, hit.match]), [['notes/Mail.md', 'receive']]);
    assert.equal(typo.approximate, true);
  });

  test('a page changed outside the program is found by its new word after its scan, not by its old one', async () => {
    assert.deepEqual(await paths('tomatoes'), ['notes/Garden.md']);
    writeFileSync(join(folder, 'notes/Garden.md'), '# Garden\n\nThe cucumbers grow better this year.\n');
    await waitFor(async () => (await paths('cucumbers')).length === 1, 10000, 'the new word');
    assert.deepEqual(await paths('cucumbers'), ['notes/Garden.md']);
    assert.deepEqual(await paths('tomatoes'), []);
  });

  test('a query the language refuses fails with its code', async () => {
    await assert.rejects(hook('search', 'is:foo'), /invalid_search/);
  });
});
