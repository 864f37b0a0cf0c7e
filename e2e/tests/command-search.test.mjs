// The search box in the real program: opened with Ctrl+K in a folder opened from the start
// screen, typed into with key actions, its results opened with arrows and Enter, its page
// created on disk, its saved search kept across a restart, in English and Russian.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, inEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

describe('the command search', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const $ = (selector) => app.browser.$(selector);
  const keys = (value) => app.browser.keys(value);
  /** Each character pressed and released, so doubled letters stay two presses. */
  const press = async (text) => {
    let action = app.browser.action('key');
    for (const ch of text) action = action.down(ch).up(ch);
    await action.perform();
  };

  const shown = () =>
    app.browser.execute(() => ({
      open: !!document.querySelector('dialog.search-dialog[open]'),
      text: document.querySelector('.search-input')?.value ?? null,
      placeholder: document.querySelector('.search-input')?.placeholder ?? null,
      status: document.querySelector('.search-status')?.textContent ?? '',
      create: document.querySelector('.search-create')?.textContent ?? null,
      groups: [...document.querySelectorAll('.search-group .section-title')].map((el) => el.textContent),
      results: [...document.querySelectorAll('.search-result')].map((el) => ({
        name: el.querySelector('.search-name').textContent,
        marked: [...el.querySelectorAll('mark')].map((m) => m.textContent),
        detail: el.querySelector('.search-detail')?.textContent ?? '',
        active: el.getAttribute('aria-selected') === 'true',
      })),
    }));
  const names = async () => (await shown()).results.map((r) => r.name);

  const openBox = async () => {
    if (!(await shown()).open) {
      await app.browser.execute(() => document.activeElement?.blur());
      await keys(['Control', 'k']);
    }
    await waitFor(async () => (await shown()).open, 5000, 'the search box');
    await waitFor(() => app.browser.execute(() => document.activeElement?.classList.contains('search-input')), 3000, 'focus in the box');
  };
  /** Clears the box and types the text key by key; waits until the results are for it. */
  const type = async (text) => {
    await openBox();
    await keys(['Control', 'a']);
    await keys('Backspace');
    if (text !== '') await press(text);
    await waitFor(async () => (await shown()).text === text, 5000, `the text ${text}`);
    // The search runs after the frame that paints the last key; the list says what it is for.
    await waitFor(() => app.browser.execute((t) => document.querySelector('#search-results')?.dataset.query === t, text), 5000, `the results for ${text}`);
    return shown();
  };
  const closeBox = async () => {
    if (!(await shown()).open) return;
    await keys('Escape');
    await waitFor(async () => !(await shown()).open, 3000, 'the box to close');
  };

  const openProject = async () => {
    await inEnglish(app);
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    const open = await $('button=Open folder');
    await open.waitForClickable({ timeout: 20000 });
    await open.click();
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await app.hook('indexStatus')).settled && (await app.hook('indexStatus')).entries >= 9, 20000, 'the index');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'cmdsearch');
    app = await startApp(home);
    await openProject();
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('Ctrl+K opens the box; "Ёлка" finds the page that writes "елка", marked', async () => {
    const view = await type('Ёлка');
    assert.deepEqual(view.results.map((r) => [r.name, r.marked]), [['Праздник', ['елка']]]);
    assert.match(view.results[0].detail, /Нарядная елка стоит в зале\./);
    assert.equal(view.status, '');
  });

  test('a wrong-layout word and a Russian word in Latin letters show similar matches', async () => {
    let view = await type(',b,kbjntrf');
    // The page, and the command that opens the library, whose Russian name is the word.
    assert.deepEqual(view.results.map((r) => r.name), ['Библиотека', 'Library']);
    assert.equal(view.status, 'Similar matches');
    view = await type('pogoda');
    assert.deepEqual(view.results.map((r) => r.name), ['Погода']);
    assert.equal(view.status, 'Similar matches');
  });

  test('another form of a word and a typo find their pages', async () => {
    assert.ok((await type('книгами')).results.some((r) => r.name === 'Чтение'));
    const view = await type('recieve');
    assert.deepEqual(view.results.map((r) => [r.name, r.marked]), [['Mail', ['receive']]]);
    assert.equal(view.status, 'Similar matches');
  });

  test('filters: is:todo and a #tag', async () => {
    assert.deepEqual((await type('is:todo')).results.map((r) => r.name), ['Tasks']);
    assert.deepEqual((await type('#finance')).results.map((r) => r.name), ['Budget']);
  });

  test('arrows and Enter open the chosen page at its match', async () => {
    const view = await type('needle');
    const list = view.results.map((r) => r.name);
    assert.deepEqual([...list].sort(), ['Haystack', 'Needles']);
    assert.equal(view.results[0].active, true);
    // Down past the end wraps to the first; then down to the Haystack page.
    const steps = list.indexOf('Haystack');
    for (let k = 0; k < list.length + steps; k++) await keys('ArrowDown');
    await waitFor(async () => (await shown()).results.find((r) => r.active)?.name === 'Haystack', 3000, 'Haystack active');
    await keys('Enter');
    await waitFor(async () => (await app.browser.getTitle()) === 'Haystack · Quillfen', 5000, 'Haystack to open');
    assert.equal((await shown()).open, false);
    // The editor has the focus with the match selected.
    await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.page-view .ProseMirror') && document.getSelection().toString() === 'needle'), 5000, 'the match selected in the editor');
    const position = await app.hook('searchPosition', 'Haystack.md');
    assert.deepEqual(position, { block: 'A second paragraph with the needle in it.', offset: 'A second paragraph with the needle'.length, anchor: 'A second paragraph with the '.length });
  });

  test('a page changed outside the program is found by its new word', async () => {
    await type('cucumbers');
    assert.equal((await shown()).status, 'No matches');
    writeFileSync(join(folder, 'notes/Mail.md'), '# Mail\n\nThe cucumbers arrived.\n');
    // The box follows the index without another key.
    await waitFor(async () => (await names()).includes('Mail'), 15000, 'the outside edit');
    await closeBox();
  });

  test('"Create page" when nothing matches makes the file', async () => {
    const view = await type('Shopping list');
    assert.deepEqual(view.results, []);
    assert.equal(view.create, 'Create page “Shopping list”');
    await (await $('.search-create')).click();
    const input = await $('dialog[open] input');
    await input.waitForExist({ timeout: 3000 });
    assert.equal(await input.getValue(), 'Shopping list');
    await keys('Enter');
    await waitFor(() => existsSync(join(folder, 'Shopping list.md')), 10000, 'the new file');
    assert.match(readFileSync(join(folder, 'Shopping list.md'), 'utf8'), /^# Shopping list/);
    // The new page opens and its editor takes focus once the dialog is gone.
    await waitFor(async () => (await app.browser.getTitle()) === 'Shopping list · Quillfen' && !(await app.browser.execute(() => !!document.querySelector('dialog[open]'))), 10000, 'the new page');
  });

  test('"> " and a word typed in the other layout lists its command', async () => {
    // "dkflrb" is "вкладки" typed in the Latin layout.
    const view = await type('> dkflrb');
    assert.equal(view.placeholder, 'Project commands');
    assert.deepEqual(view.results.map((r) => r.name), ['Tabs']);
    assert.deepEqual(view.groups, ['Commands']);
    await keys('Enter');
    await waitFor(() => app.browser.execute(() => document.querySelector('dialog[open]')?.getAttribute('aria-label')), 3000, 'the tabs popup').then(async () => {
      assert.equal(await app.browser.execute(() => document.querySelector('dialog[open]').getAttribute('aria-label')), 'Tabs');
    });
    await keys('Escape');
  });

  test('the open page\'s commands: find in page and its appearance', async () => {
    await type('needle');
    await app.browser.execute(() => [...document.querySelectorAll('.search-result')].find((el) => el.querySelector('.search-name').textContent === 'Haystack').click());
    await waitFor(async () => (await app.browser.getTitle()) === 'Haystack · Quillfen', 5000, 'Haystack to open');
    // The page's editor is drawn, so nothing of its opening takes focus later.
    await (await $('.work-area .block-editor')).waitForExist({ timeout: 10000 });
    await app.browser.executeAsync((done) => requestAnimationFrame(() => setTimeout(done, 100)));
    let view = await type('> find');
    assert.deepEqual(view.results.map((r) => r.name), ['Find in page']);
    await keys('Enter');
    await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.page-find') && !document.querySelector('dialog.search-dialog[open]')), 5000, 'the find bar in focus');
    await keys('Escape');
    view = await type('> appearance');
    assert.ok(view.results.some((r) => r.name === 'Appearance'));
    await keys('Enter');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('dialog[open] .page-settings')), 5000, 'the page appearance dialog');
    await keys('Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), 3000, 'the dialog to close');
  });

  test('513 characters are refused with the query error; 512 are not', async () => {
    let view = await type(Array.from({ length: 20 }, () => 'a'.repeat(24)).join(' ').padEnd(512, ' '));
    assert.notEqual(view.status, 'Check the query.');
    view = await type('x'.repeat(513));
    assert.equal(view.status, 'Check the query.');
    assert.deepEqual(view.results, []);
  });

  test('cropped screenshots of marked results in dark and light', async () => {
    await type('plan');
    await type('needle');
    for (const theme of ['dark', 'light']) {
      await app.browser.execute((value) => document.documentElement.setAttribute('data-theme', value), theme);
      await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      await new Promise((r) => setTimeout(r, 200));
      const box = await app.browser.execute(() => {
        const r = document.querySelector('dialog.search-dialog').getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio };
      });
      const image = await screenshot(app.browser);
      const s = box.ratio;
      // The mark is drawn in its own colour, apart from the row's text.
      const mark = await app.browser.execute(() => {
        const m = document.querySelector('.search-result mark');
        const style = getComputedStyle(m);
        return { color: style.color, background: style.backgroundColor };
      });
      assert.notEqual(mark.color, mark.background);
      const png = cropPng(image, { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) });
      if (shots) {
        mkdirSync(shots, { recursive: true });
        writeFileSync(join(shots, `command-search-${theme}.png`), png);
      }
    }
    await app.browser.execute(() => document.documentElement.removeAttribute('data-theme'));
    await closeBox();
  });

  test('a starred search survives a restart', async () => {
    await type('needle');
    const star = await $('.search-star');
    assert.equal(await star.getAttribute('aria-label'), 'Save search on this device');
    await star.click();
    await waitFor(async () => (await star.getAttribute('aria-pressed')) === 'true', 3000, 'the star');
    await closeBox();
    await app.hook('flush');
    await new Promise((r) => setTimeout(r, 500));
    await app.stop();
    app = await startApp(home);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await app.hook('indexStatus')).settled, 20000, 'the index');
    await openBox();
    await (await $('button=Saved searches')).click();
    const saved = await app.browser.execute(() => [...document.querySelectorAll('.search-saved [role="listitem"]')].map((el) => el.textContent));
    assert.deepEqual(saved, ['needle']);
    await (await $('.search-saved [role="listitem"]')).click();
    await waitFor(async () => (await names()).includes('Haystack'), 5000, 'the saved search');
    await closeBox();
  });

  test('the Russian interface', async () => {
    await app.browser.execute(() => localStorage.setItem('qf:language', 'ru'));
    await app.browser.refresh();
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await app.hook('indexStatus')).settled, 20000, 'the index');
    let view = await type('');
    assert.equal(view.placeholder, 'Найти страницу, доску, карточку или команду…');
    view = await type('pogoda');
    assert.equal(view.status, 'Похожие совпадения');
    assert.deepEqual(view.groups, ['Документы']);
    view = await type('> вкладки');
    assert.equal(view.placeholder, 'Команды проекта');
    assert.deepEqual(view.results.map((r) => r.name), ['Вкладки']);
    view = await type('Список покупок');
    assert.equal(view.create, 'Создать страницу «Список покупок»');
    await closeBox();
  });
});
