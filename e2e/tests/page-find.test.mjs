// Find in page in the real program, on a long page: typing a query goes to its first match
// without Enter, and the marks of the earlier query are gone from the screen there.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

const TASKS = 400;
const PAGE = ['# Журнал', '', 'Первая строка про ссылки и заметки.', '', ...Array.from({ length: TASKS }, (_, k) => `Задача ${k + 1}: проверить ссылки.\n`)].join('\n');

describe('find in page', () => {
  let home;
  let app;
  const $ = (selector) => app.browser.$(selector);
  const count = () => app.browser.execute(() => document.querySelector('.page-find-count')?.textContent ?? null);
  // The rendered rows of the page: the block editor's, or the source editor's lines.
  let rows = '.workspace-view .block-content';
  // The on-screen box of the first occurrence of `word` in the rendered rows.
  const wordBox = (word) =>
    app.browser.execute((w, rows) => {
      for (const el of document.querySelectorAll(rows)) {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.nodeValue.indexOf(w);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + w.length);
          const r = range.getBoundingClientRect();
          return { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) };
        }
      }
      return null;
    }, word, rows);
  const shot = async (rect) => {
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return decodePng(cropPng(decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64')), rect));
  };
  // The share of a crop's pixels in the marks' tint: blue well above red (the light theme's
  // accent under the text), where plain text is grey on white.
  const tinted = (image) => {
    let n = 0;
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        const [r, , b] = image.pixel(x, y);
        if (b - r > 40) n++;
      }
    }
    return n / (image.width * image.height);
  };
  const rowInView = (text) =>
    app.browser.execute((t, rows) => {
      const area = document.querySelector('.workspace-view .document-scroll');
      const row = [...document.querySelectorAll(rows)].find((el) => el.textContent.startsWith(t));
      if (!area || !row) return false;
      const a = area.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      return r.top >= a.top && r.bottom <= a.bottom;
    }, text, rows);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    const folder = join(home.root, 'journal');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Журнал.md'), PAGE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length === 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
    await app.hook('openTab', 'Журнал.md');
    await waitFor(async () => !!(await wordBox('ссылки')), 10000, 'the page drawn');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  // The box of the word in the row that starts with `row`, once that row is in the DOM.
  const wordIn = (row, word) =>
    app.browser.execute((r, w, rows) => {
      const el = [...document.querySelectorAll(rows)].find((e) => e.textContent.startsWith(r));
      if (!el) return null;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.nodeValue.indexOf(w);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + w.length);
        const b = range.getBoundingClientRect();
        return { x: Math.floor(b.left), y: Math.floor(b.top), width: Math.ceil(b.width), height: Math.ceil(b.height) };
      }
      return null;
    }, row, word, rows);
  // The same steps in either editor: the old query's marks, then a new query typed.
  const changeQuery = async (mode) => {
    await app.browser.keys(['Control', 'f']);
    await app.browser.keys(['Control']);
    const field = await $('.page-find input');
    await field.waitForExist({ timeout: 3000 });
    await field.setValue('ссылки');
    await waitFor(async () => (await count()) === `1 / ${TASKS + 1}`, 5000, 'every match');
    // The view may still be gliding to the first match: its box is read again until it is marked.
    await waitFor(async () => tinted(await shot(await wordBox('ссылки'))) > 0.3, 5000, 'the first match marked');
    // A new query, typed: the view goes to its match, where the old query's marks are gone.
    await field.setValue('Задача 250');
    await waitFor(async () => (await count()) === '1 / 1', 5000, 'the one new match');
    await waitFor(async () => !!(await wordIn('Задача 250:', 'ссылки')) && (await rowInView('Задача 250:')), 5000, 'the new match in view');
    // The view may still be gliding there.
    let far = await wordIn('Задача 250:', 'ссылки');
    await waitFor(async () => {
      await new Promise((r) => setTimeout(r, 150));
      const now = await wordIn('Задача 250:', 'ссылки');
      const settled = now.y === far.y;
      far = now;
      return settled;
    }, 5000, 'the view settled');
    const marks = await app.browser.execute(() => ['quillfen-find', 'quillfen-find-current'].map((name) => [...(CSS.highlights.get(name) ?? [])].map((r) => r.toString())));
    assert.deepEqual(marks, [['Задача 250'], ['Задача 250']]);
    const wide = await app.browser.execute(() => {
      const a = document.querySelector('.workspace-view .document-scroll').getBoundingClientRect();
      return { x: Math.floor(a.left), y: Math.floor(a.top), width: Math.ceil(a.width), height: Math.ceil(a.height) };
    });
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    writeFileSync(join(process.env.QUILLFEN_SHOTS ?? home.root, `find-after-query-change-${mode}.png`), cropPng(decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64')), wide));
    for (const row of ['Задача 249:', 'Задача 250:', 'Задача 251:']) {
      const word = await shot(await wordIn(row, 'ссылки'));
      assert.ok(tinted(word) < 0.02, `${row} "ссылки" is plain (${tinted(word).toFixed(2)})`);
    }
    const match = await shot(await wordIn('Задача 250:', 'Задача 250'));
    assert.ok(tinted(match) > 0.3, `the new match is marked (${tinted(match).toFixed(2)})`);
    // The field kept the focus all along: the user goes on typing.
    assert.equal(await app.browser.execute(() => document.activeElement?.closest('.page-find') !== null), true);
  };

  test('blocks: a changed query goes to its match, and no mark of the earlier query is left', () => changeQuery('blocks'));

  test('source: a changed query goes to its match, and no mark of the earlier query is left', async () => {
    await app.browser.keys(['Escape']);
    await waitFor(async () => !(await (await $('.page-find')).isExisting()), 3000, 'the bar closed');
    await app.browser.keys(['Control', 'Shift', 'm']);
    await app.browser.keys(['Control', 'Shift']);
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.workspace-view .cm-line')), 10000, 'the source editor');
    rows = '.workspace-view .cm-line';
    await app.browser.execute(() => document.querySelector('.workspace-view .document-scroll').scrollTo({ top: 0, behavior: 'instant' }));
    await changeQuery('source');
  });
});
