// The page header and fields in the real program: an icon chosen by a search typed on the wrong
// keyboard layout, a field added and changed, each checked in the page's side file; a cropped
// screenshot of the header.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

describe('the page header', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const layouts = () => {
    const pages = join(folder, '.quillfen', 'pages');
    try {
      return readdirSync(pages).map((f) => JSON.parse(readFileSync(join(pages, f), 'utf8')).layout ?? {});
    } catch {
      return [];
    }
  };
  const pageLayout = (test) =>
    waitFor(async () => layouts().some((layout) => layout.page && test(typeof layout.page === 'string' ? JSON.parse(layout.page) : layout.page)), 8000, 'the side file').catch(() => {
      throw new Error(`side files: ${JSON.stringify(layouts())}`);
    });

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'page');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 3, 20000, 'the tree');
    const index = await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Ideas'));
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await (await $('.page-header')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a page without a heading shows its file name as the title', async () => {
    // The header may show before the page's title is drawn into it.
    const titles = () => app.browser.execute(() => [...document.querySelectorAll('h1.page-title')].map((h) => h.textContent));
    await waitFor(async () => (await titles()).length > 0, 10000, 'the title');
    assert.deepEqual(await titles(), ['Ideas']);
  });

  test('"Add icon", then rjn typed on the Latin layout finds the cat, stored in the side file', async () => {
    await (await $('button=Add icon')).click();
    const search = await $('dialog[open] .emoji-dialog input[type=search]');
    await search.waitForExist({ timeout: 10000 });
    await search.click();
    await app.browser.keys(['r', 'j', 'n']);
    await waitFor(async () => (await (await $('dialog[open] .emoji-cell')).getText()) === '🐱', 5000, 'the cat first');
    await app.browser.keys(['Enter']);
    await waitFor(async () => !(await (await $('dialog[open]')).isExisting()), 5000, 'the dialog to close');
    await pageLayout((page) => page.icon === '🐱');
    assert.equal(await (await $('.page-header .page-icon')).getText(), '🐱');
  });

  test('a field added in the dialog and changed in place', async () => {
    await (await $('button=Add field')).click();
    const inputs = await app.browser.$$('dialog[open] input, dialog[open] textarea');
    await inputs[0].setValue('Status');
    await inputs[1].setValue('draft');
    await (await (await $('dialog[open]')).$('button=Save')).click();
    await pageLayout((page) => page.props?.Status === 'draft');
    const value = await $('.page-fields .property-input');
    await value.click();
    await app.browser.keys(['Control', 'a']);
    await app.browser.keys(['Control']);
    await app.browser.keys(['d', 'o', 'n', 'e', 'Enter']);
    await pageLayout((page) => page.props?.Status === 'done');
    await waitFor(async () => (await value.getValue()) === 'done', 3000, 'the field shown');
    await app.browser.execute(() => document.activeElement?.blur());
  });

  test('looks: the header with its icon, title and field', async () => {
    const sheet = await app.browser.execute(() => ({
      icon: getComputedStyle(document.querySelector('.page-header .page-icon')).fontSize,
      sheets: [...document.styleSheets].map((s) => s.href ?? 'inline'),
    }));
    assert.equal(sheet.icon, '48px', JSON.stringify(sheet));
    // The screenshot is of a painted frame: let one pass after the blur.
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const rect = await app.browser.execute(() => {
      const a = document.querySelector('.page-header').getBoundingClientRect();
      const b = document.querySelector('.page-fields').getBoundingClientRect();
      return { x: Math.max(0, Math.floor(a.left) - 20), y: Math.max(0, Math.floor(a.top) - 10), width: Math.ceil(a.width) + 40, height: Math.ceil(b.bottom - a.top) + 60 };
    });
    const out = join(process.env.QUILLFEN_SHOTS ?? home.root, 'page-header.png');
    writeFileSync(out, cropPng(window, rect));
    const image = decodePng(readFileSync(out));
    const colours = new Set();
    for (let y = 0; y < image.height; y += 5) for (let x = 0; x < image.width; x += 5) colours.add(image.pixel(x, y).join());
    assert.ok(colours.size > 8, `${colours.size} colours`);
  });
});
