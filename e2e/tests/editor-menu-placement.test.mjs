// The editor's menus near the bottom of the window, in the real program: the block menu and
// the "/" menu open above their row when there is no room below, and stay inside the window.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

const PAGE = ['# Menus', '', ...Array.from({ length: 60 }, (_, k) => `Line ${k + 1} of the page.\n`)].join('\n');

describe('editor menus near the bottom edge', () => {
  let home;
  let app;
  const $ = (selector) => app.browser.$(selector);
  // Scrolls the page so that the row starting with `text` ends 24 px above the window's bottom.
  const rowAtBottom = async (text) => {
    await app.browser.execute((t) => {
      const area = document.querySelector('.workspace-view .document-scroll');
      const row = [...document.querySelectorAll('.workspace-view .block')].find((el) => el.querySelector('.block-content')?.textContent.startsWith(t));
      area.scrollTop += row.getBoundingClientRect().bottom - (window.innerHeight - 24);
    }, text);
    // Rows scrolled into view are hit-tested only once the engine has drawn them.
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.workspace-view .block')].findIndex((el) => el.querySelector('.block-content')?.textContent.startsWith(t)), text);
    return (await app.browser.$$('.workspace-view .block'))[index];
  };
  const boxOf = (selector) =>
    app.browser.execute((s) => {
      const el = document.querySelector(s);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height, window: [window.innerWidth, window.innerHeight] };
    }, selector);
  const inside = (box) => box.top >= 0 && box.left >= 0 && box.bottom <= box.window[1] && box.right <= box.window[0];
  const save = async (name, box, row) => {
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const top = Math.max(0, Math.floor(Math.min(box.top, row.top) - 8));
    const bottom = Math.min(window.height, Math.ceil(Math.max(box.bottom, row.bottom) + 8));
    const left = Math.max(0, Math.floor(Math.min(box.left, row.left) - 8));
    writeFileSync(join(process.env.QUILLFEN_SHOTS ?? home.root, name), cropPng(window, { x: left, y: top, width: Math.min(window.width - left, 600), height: bottom - top }));
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    const folder = join(home.root, 'menus');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Menus.md'), PAGE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length === 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
    await app.hook('openTab', 'Menus.md');
    await (await $('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
    // The rows past the first screen are built once it is drawn.
    await waitFor(() => app.browser.execute(() => !document.querySelector('.workspace-view .chunk-pending')), 10000, 'every row built');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the block menu of a row at the bottom opens above it, inside the window', async () => {
    const row = await rowAtBottom('Line 40 ');
    await app.browser.action('pointer').move({ origin: row }).perform();
    const handle = await row.$('.block-handle');
    await handle.click();
    await (await $('.editor-menus .block-menu')).waitForExist({ timeout: 3000 });
    await waitFor(async () => inside(await boxOf('.editor-menus .block-menu')), 3000, 'the menu inside the window').catch(async () => {
      throw new Error(JSON.stringify(await boxOf('.editor-menus .block-menu')));
    });
    const menu = await boxOf('.editor-menus .block-menu');
    const at = await boxOf('.block.block-menu-open');
    assert.ok(menu.bottom <= at.top + at.height / 2, `the menu (${menu.top}-${menu.bottom}) opens above its row (${at.top})`);
    await save('block-menu-bottom.png', menu, at);
    await pressKeys(app.browser, 'Escape');
    await waitFor(async () => !(await boxOf('.editor-menus .block-menu')), 3000, 'the menu closed');
  });

  test('the "/" menu typed in a row at the bottom opens above the caret, inside the window', async () => {
    const row = await rowAtBottom('Line 45 ');
    await (await row.$('.block-content')).click();
    await pressKeys(app.browser, 'End', 'Enter', '/');
    const selector = '.editor-menus .kind-menu';
    await (await $(selector)).waitForExist({ timeout: 3000 });
    await waitFor(async () => inside(await boxOf(selector)), 3000, 'the menu inside the window').catch(async () => {
      throw new Error(JSON.stringify(await boxOf(selector)));
    });
    const menu = await boxOf(selector);
    // The caret's line: the row it is in (a collapsed caret in a short row has no box of its own).
    const caret = await app.browser.execute(() => {
      const node = window.getSelection().anchorNode;
      const r = (node.nodeType === 1 ? node : node.parentElement).closest('.block-content').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left };
    });
    assert.ok(menu.bottom <= caret.top + 1, `the menu (${menu.top}-${menu.bottom}) sits above the caret (${caret.top})`);
    // Filtering shrinks it; it stays inside and above.
    await pressKeys(app.browser, 'h', 'e', 'a', 'd');
    await waitFor(async () => {
      const now = await boxOf(selector);
      return now && inside(now) && now.height < menu.height && now.bottom <= caret.top + 1;
    }, 3000, 'the filtered menu still above the caret').catch(async () => {
      throw new Error(JSON.stringify([await boxOf(selector), caret]));
    });
    await save('slash-menu-bottom.png', await boxOf(selector), { ...caret, bottom: caret.bottom });
    await pressKeys(app.browser, 'Escape');
  });
});
