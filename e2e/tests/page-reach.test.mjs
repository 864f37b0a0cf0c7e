// What a page reaches beyond itself, in the real program: another page peeked at from the item
// menu (typed into, searched, closed), paragraphs moved to another page through the dialog and
// back with Undo, and links to project media opening the file tab.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

describe('a page and what it reaches', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const waitDisk = (path, check, what) =>
    waitFor(async () => check(disk(path)), 8000, what).catch(() => {
      throw new Error(`${what}: ${JSON.stringify(disk(path))}`);
    });
  const treeRow = async (title) => {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    assert.ok(index >= 0, `tree row ${title}`);
    return (await app.browser.$$('.tree [role="treeitem"]'))[index];
  };
  const openPage = async (title) => {
    await (await treeRow(title)).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 5000, `${title} open`);
    await (await $('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
  };
  // The row's own "More" button: a right press through the driver also clicks the row itself.
  const rowMenu = async (title) => {
    await (await treeRow(title)).moveTo();
    const more = await $(`.tree button[aria-label="More: ${title}"]`);
    await more.waitForExist({ timeout: 3000 });
    await more.click();
    await $('[role="menu"]').waitForExist({ timeout: 3000 });
  };
  // The first element under `scope` whose text holds `text`, once there is one.
  const holding = async (scope, text) => {
    const find = () => app.browser.execute((s, t) => [...document.querySelectorAll(s)].findIndex((el) => el.textContent.includes(t)), scope, text);
    await waitFor(async () => (await find()) >= 0, 10000, `${text} in ${scope}`);
    return (await app.browser.$$(scope))[await find()];
  };
  const menuEntry = async (label) => {
    const entry = await $(`[role="menuitem"]=${label}`);
    await entry.waitForExist({ timeout: 3000 });
    await entry.click();
  };
  const typeKeys = async (text) => {
    let typing = app.browser.action('key');
    for (const k of text) typing = typing.down(k).up(k);
    await typing.perform();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'pagereach');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 4, 20000, 'the tree');
    await openPage('Home');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a side peek from the tree\'s menu: typed into, searched on its own, closed', async () => {
    await rowMenu('Peeked');
    await menuEntry('Open in side peek');
    const peek = await $('.side-panel .page-peek');
    await peek.waitForExist({ timeout: 5000 });
    const row = await holding('.side-panel .page-peek .block-content', 'Peek text here.');
    // The tab behind still shows Home.
    assert.ok((await app.browser.getTitle()).startsWith('Home'));
    await row.click();
    await app.browser.keys(['End']);
    await typeKeys(' More');
    await waitDisk('Peeked.md', (t) => t === '# Peeked\n\nPeek text here. More\n', 'typed in the peek');
    assert.equal(disk('Home.md'), '# Home\n\nSee the [photo](pics/photo.png) and the [manual](docs/manual.pdf).\n');
    // Ctrl+F in the peek opens the peek's bar, with its own highlight name.
    await app.browser.keys(['Control', 'f']);
    await app.browser.keys(['Control']);
    const field = await $('.side-panel .page-peek .page-find input');
    await field.waitForExist({ timeout: 3000 });
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.page-find').length), 1);
    await field.setValue('more');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.page-peek .page-find-count')?.textContent)) === '1 / 1', 5000, 'one match');
    assert.equal(await app.browser.execute(() => CSS.highlights.get('quillfen-peek-find')?.size ?? 0), 1);
    await (await $('.page-peek button[aria-label="Close panel"]')).click();
    await waitFor(async () => !(await (await $('.page-peek')).isExisting()), 3000, 'the peek closed');
    assert.equal(await app.browser.execute(() => CSS.highlights.has('quillfen-peek-find')), false);
    assert.equal(disk('Peeked.md'), '# Peeked\n\nPeek text here. More\n');
  });

  test('a center peek is a dialog; the current page is offered no peek', async () => {
    await rowMenu('Home');
    const labels = await app.browser.execute(() => [...document.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent));
    assert.ok(!labels.includes('Open in side peek') && !labels.includes('Open in center peek'), labels.join(', '));
    await app.browser.keys(['Escape']);
    await rowMenu('Peeked');
    await menuEntry('Open in center peek');
    const row = await holding('dialog[open].page-peek-dialog .block-content', 'Peek text here.');
    await row.click();
    await app.browser.keys(['End']);
    await typeKeys('!');
    await waitDisk('Peeked.md', (t) => t === '# Peeked\n\nPeek text here. More!\n', 'typed in the center peek');
    await (await $('dialog[open] .page-peek button[aria-label="Close panel"]')).click();
    await waitFor(async () => !(await (await $('.page-peek')).isExisting()), 3000, 'the dialog closed');
  });

  const NOTES = '# Notes\n\nFirst moved paragraph.\nSecond moved paragraph.\n\nStays here.\n';
  const TARGET = '# Target\n\nExisting line.\n';
  // Two paragraphs selected from the first into the second, then the first one's block menu.
  const openMoveDialog = async () => {
    await openPage('Notes');
    const first = await holding('.workspace-view .visual-editor .block-content', 'First moved paragraph.');
    await first.click();
    await app.browser.keys(['Home']);
    await app.browser.action('key').down('\uE008').down('\uE015').up('\uE015').down('\uE010').up('\uE010').up('\uE008').perform();
    const selected = () => app.browser.execute(() => window.getSelection()?.toString() ?? '');
    await waitFor(async () => (await selected()).includes('Second moved'), 3000, 'both selected').catch(async () => {
      throw new Error(`selected ${JSON.stringify(await selected())}`);
    });
    await app.browser.action('pointer').move({ origin: first }).perform();
    const handle = await (await first.parentElement()).$('.block-handle');
    await handle.click();
    const item = await $('.block-menu [data-action-name="moveBlocks"]');
    await item.waitForExist({ timeout: 3000 });
    await item.click();
    await (await $('dialog[open] .move-blocks')).waitForExist({ timeout: 5000 });
    assert.equal(await app.browser.execute(() => document.querySelector('dialog[open] .move-blocks .dialog-message')?.textContent), 'Paragraphs: 2 · First moved paragraph.');
    await (await $('dialog[open] .move-blocks input[type=search]')).setValue('targ');
    const choices = () => app.browser.execute(() => [...document.querySelectorAll('dialog[open] .move-blocks [role=option]')].map((b) => b.textContent));
    await waitFor(async () => JSON.stringify(await choices()) === '["Target"]', 3000, 'the one matching page');
    await (await $('dialog[open] .move-blocks [role=option]')).click();
    await (await $('dialog[open] .move-preview')).waitForExist({ timeout: 5000 });
    return () => app.browser.execute(() => document.querySelector('dialog[open] .move-preview')?.textContent);
  };
  const dialogButton = async (label) => {
    const button = await holding('dialog[open] .move-blocks .dialog-actions button', label);
    await button.waitForEnabled({ timeout: 5000 });
    await button.click();
  };

  test('"Move to page…": two paragraphs to another page, both files written; Undo restores both', async () => {
    const preview = await openMoveDialog();
    assert.equal(await preview(), 'Append · localTarget.mdEmpty line');
    await dialogButton('Move');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog[open] .move-blocks [role=status]')?.textContent)) === 'Moved Undo is available until you close this dialog.', 8000, 'Moved');
    assert.equal(disk('Notes.md'), '# Notes\n\n\nStays here.\n');
    assert.equal(disk('Target.md'), '# Target\n\nExisting line.\nFirst moved paragraph.\nSecond moved paragraph.\n');
    await dialogButton('Undo');
    await waitFor(async () => disk('Notes.md') === NOTES && disk('Target.md') === TARGET, 8000, 'both restored').catch(() => {
      throw new Error(JSON.stringify([disk('Notes.md'), disk('Target.md')]));
    });
    await dialogButton('Close');
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('dialog[open]'))), 3000, 'the dialog closed');
  });

  test('"Move to page…": a target changed on disk after the preview is refused, nothing written', async () => {
    await openMoveDialog();
    const outside = '# Target\n\nExisting line.\n\nWritten by another program.\n';
    writeFileSync(join(folder, 'Target.md'), outside);
    await dialogButton('Move');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog[open] .move-blocks [role=alert]')?.textContent)) === 'Content or access changed. Close this dialog and check both pages.', 8000, 'the refusal');
    assert.equal(disk('Notes.md'), NOTES);
    assert.equal(disk('Target.md'), outside);
    await dialogButton('Close');
  });

  test('a link to a project image opens the file tab with the image shown', async () => {
    await openPage('Home');
    await (await holding('.workspace-view .visual-editor [data-link]', 'photo')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('photo.png'), 5000, 'the file tab');
    const meta = () => app.browser.execute(() => document.querySelector('.file-page .file-meta')?.textContent);
    await waitFor(async () => (await meta()) === 'pics/photo.png · 9.0 KB', 5000, 'path and size').catch(async () => {
      throw new Error(`meta ${JSON.stringify(await meta())}`);
    });
    await waitFor(async () => await app.browser.execute(() => document.querySelector('.file-page img')?.complete === true && document.querySelector('.file-page img').naturalWidth === 96), 8000, 'the image drawn');
    assert.match(await app.browser.execute(() => document.querySelector('.file-page img').src), /^blob:/);
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const rect = await app.browser.execute(() => {
      const a = document.querySelector('.file-page img').getBoundingClientRect();
      return { x: Math.floor(a.left), y: Math.floor(a.top), width: Math.ceil(a.width), height: Math.ceil(a.height) };
    });
    const out = join(process.env.QUILLFEN_SHOTS ?? home.root, 'file-tab-image.png');
    writeFileSync(out, cropPng(window, rect));
    const image = decodePng(readFileSync(out));
    const colours = new Set();
    for (let y = 0; y < image.height; y += 4) for (let x = 0; x < image.width; x += 4) colours.add(image.pixel(x, y).join());
    assert.ok(colours.size > 40, `${colours.size} colours`);
  });

  test('a link to a PDF opens the file tab; "Open in default app" hands the file to the system', async () => {
    await openPage('Home');
    await (await holding('.workspace-view .visual-editor [data-link]', 'manual')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('manual.pdf'), 5000, 'the file tab');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.file-page .dialog-hint')?.textContent)) === 'Open this file in another app.', 5000, 'the hint');
    writeFileSync(home.env.QUILLFEN_TEST_OPENER, '');
    await (await holding('.file-page .file-actions button', 'Open in default app')).click();
    await waitFor(async () => readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8') !== '', 5000, 'the opener called');
    assert.equal(readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8'), `open ${join(folder, 'docs', 'manual.pdf')}\n`);
  });

  test('command search lists the project\'s media files under "Attachments"', async () => {
    await app.browser.keys(['Control', 'k']);
    await app.browser.keys(['Control']);
    const input = await $('dialog[open] .search-input');
    await input.waitForExist({ timeout: 5000 });
    await (await holding('dialog[open] .search-categories .search-chip', 'Attachments')).click();
    await input.setValue('photo');
    const results = () => app.browser.execute(() => [...document.querySelectorAll('dialog[open] .search-result')].map((r) => r.textContent));
    await waitFor(async () => JSON.stringify(await results()) === '["photo.pngpics"]', 5000, 'the image, in its folder').catch(async () => {
      throw new Error(JSON.stringify(await results()));
    });
    await (await $('dialog[open] .search-result')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('photo.png'), 5000, 'the file tab');
  });

  test('under a title heading the fields and contents sit in its meta area; a field edits in place', async () => {
    await openPage('Home');
    const text = disk('Home.md');
    await (await $('.page-end')).scrollIntoView();
    await (await $('button=Page appearance')).click();
    await (await $('dialog[open] .page-settings')).waitForExist({ timeout: 5000 });
    await (await (await $('dialog[open]')).$('label*=Contents')).click();
    await (await (await $('dialog[open]')).$('button*=Add field')).click();
    const inputs = await app.browser.$$('dialog[open] .page-settings fieldset input.input');
    await inputs[0].setValue('Owner');
    await inputs[1].setValue('me');
    await (await (await $('dialog[open]')).$('button*=Save')).click();
    const placed = () =>
      app.browser.execute(() => {
        const meta = document.querySelector('.workspace-view .block.page-heading > .page-meta');
        return meta ? [meta.previousElementSibling?.className, [...meta.children].map((e) => e.className)] : null;
      });
    await waitFor(async () => JSON.stringify(await placed()) === '["block-content",["page-fields","toc"]]', 5000, 'fields and contents under the title').catch(async () => {
      throw new Error(JSON.stringify(await placed()));
    });
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.workspace-view .page-fields').length), 1);
    assert.equal(await app.browser.execute(() => document.querySelector('h1.page-title')), null);
    // Looks: the fields in body type under the large heading, not in the heading's size.
    const sizes = await app.browser.execute(() => [document.querySelector('.page-heading > .block-content'), document.querySelector('.page-meta .property-input')].map((e) => parseFloat(getComputedStyle(e).fontSize)));
    assert.ok(sizes[0] > sizes[1] * 1.4, JSON.stringify(sizes));
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const rect = await app.browser.execute(() => {
      const a = document.querySelector('.block.page-heading').getBoundingClientRect();
      return { x: Math.floor(a.left), y: Math.floor(a.top), width: Math.ceil(a.width), height: Math.ceil(a.height) };
    });
    writeFileSync(join(process.env.QUILLFEN_SHOTS ?? home.root, 'page-meta.png'), cropPng(window, rect));
    // Keys typed into the field stay in it: the page's text is untouched.
    const value = await $('.page-meta .page-fields .property-input');
    await value.click();
    await app.browser.keys(['End']);
    await typeKeys('!x');
    await app.browser.keys(['Enter']);
    const owner = () => {
      const dir = join(folder, '.quillfen', 'pages');
      const side = readdirSync(dir).map((f) => JSON.parse(readFileSync(join(dir, f), 'utf8'))).find((p) => p.path === 'Home.md');
      const page = side?.layout?.page;
      return (typeof page === 'string' ? JSON.parse(page) : page)?.props?.Owner;
    };
    await waitFor(async () => owner() === 'me!x', 8000, 'the field in the side file').catch(() => {
      throw new Error(`Owner ${JSON.stringify(owner())}`);
    });
    await waitFor(async () => (await value.getValue()) === 'me!x', 3000, 'the field edited');
    assert.equal(disk('Home.md'), text);
  });
});
