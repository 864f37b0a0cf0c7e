// Previews of media rows in the real program: a page's image row shows the project image from an
// object address and its attachment row a button into the file tab; editing the image row's
// Markdown shows the new image; showing them writes nothing to the folder.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

const PAGE = '# Gallery\n\n![Photo](<pics/photo.png>)\n\n[Report](<docs/report.pdf>)\n\nAfter.\n';

describe('block previews', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const bytes = () => Object.fromEntries(['Gallery.md', 'pics/photo.png', 'pics/second.png', 'docs/report.pdf'].map((p) => [p, readFileSync(join(folder, p)).toString('base64')]));
  /** The image row's preview: its address and the size the image was decoded at. */
  const image = () =>
    app.browser.execute(() => {
      const img = document.querySelector('.block[data-kind="image"] .block-preview img');
      return img && img.complete ? { src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight } : null;
    });

  const openPage = async (title) => {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    assert.ok(index >= 0, `tree row ${title}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 5000, `${title} open`);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'preview');
    mkdirSync(join(folder, 'pics'));
    mkdirSync(join(folder, 'docs'));
    copyFileSync(new URL('../fixtures/media/cover.png', import.meta.url), join(folder, 'pics', 'photo.png'));
    // A second image of another size, cut from the first.
    writeFileSync(join(folder, 'pics', 'second.png'), cropPng(decodePng(readFileSync(join(folder, 'pics', 'photo.png'))), { x: 0, y: 0, width: 40, height: 30 }));
    writeFileSync(join(folder, 'docs', 'report.pdf'), '%PDF-1.4\n%%EOF\n');
    writeFileSync(join(folder, 'Missing.md'), '# Missing\n\n![Gone](<pics/gone.png>)\n');
    // A long page whose image stands far below the first screen.
    writeFileSync(join(folder, 'Long gallery.md'), `# Long gallery\n\n${Array.from({ length: 300 }, (_, k) => `Line ${k}.\n`).join('\n')}\n![Far](<pics/photo.png>)\n`);
    writeFileSync(join(folder, 'Folds.md'), '# Folds\n\n## One\n\nHidden text.\n\n## Two\n\nTarget line.\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the image and the attachment are shown; showing writes nothing', async () => {
    const disk = bytes();
    await openPage('Gallery');
    await waitFor(async () => (await image())?.width === 96, 15000, 'the image drawn').catch(async () => {
      throw new Error(`image: ${JSON.stringify(await image())}; preview: ${await app.browser.execute(() => document.querySelector('.block[data-kind="image"]')?.outerHTML)}`);
    });
    assert.match((await image()).src, /^blob:/);
    assert.equal(await app.browser.execute(() => document.querySelector('.block[data-kind="image"] figcaption')?.textContent), 'Photo');
    const attachment = () => app.browser.execute(() => document.querySelector('.block[data-kind="attachment"] .block-preview button.attachment-link')?.textContent ?? null);
    assert.equal(await attachment(), 'Report');
    // The Markdown of a previewed row stays out of sight while the caret is elsewhere.
    assert.equal(await app.browser.execute(() => document.querySelector('.block[data-kind="image"] > .block-content').getBoundingClientRect().height), 1);

    const out = join(process.env.QUILLFEN_SHOTS ?? home.root, 'block-previews.png');
    // A web process just started may draw the decoded photo a few frames later: shot again until it is there.
    let colours = new Set();
    await waitFor(async () => {
      await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
      const rect = await app.browser.execute(() => {
        const a = document.querySelector('.block[data-kind="image"]').getBoundingClientRect();
        const b = document.querySelector('.block[data-kind="attachment"]').getBoundingClientRect();
        return { x: Math.floor(a.left), y: Math.floor(a.top), width: Math.ceil(Math.max(a.right, b.right) - a.left), height: Math.ceil(b.bottom - a.top) };
      });
      writeFileSync(out, cropPng(window, rect));
      const shot = decodePng(readFileSync(out));
      colours = new Set();
      for (let y = 0; y < shot.height; y += 2) for (let x = 0; x < shot.width; x += 2) colours.add(shot.pixel(x, y).join());
      return colours.size > 40;
    }, 10000, 'the photo painted').catch(() => {});
    // The photo's own colours, not a blank row or a broken-image frame.
    assert.ok(colours.size > 40, `${colours.size} colours in ${out}`);

    // Past the save delay, the folder holds what it held.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assert.deepEqual(bytes(), disk);
  });

  test('the attachment opens in the file tab', async () => {
    await (await $('.block[data-kind="attachment"] button.attachment-link')).click();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.file-page .page-title')?.textContent)) === 'report.pdf', 8000, 'the file tab');
    assert.match(await app.browser.execute(() => document.querySelector('.file-page .file-meta').textContent), /^docs\/report\.pdf · 15 B$/);
    await openPage('Gallery');
    // On a desk-sized window the page opened from the tree takes the focus in its editor.
    await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.page-view .visual-editor .ProseMirror')), 8000, 'the block editor focused');
    await waitFor(async () => (await image())?.width === 96, 15000, 'the image again');
  });

  test('the image row edited through its source shows the new image', async () => {
    const disk = bytes();
    const first = (await image()).src;
    const target = await $('.block[data-kind="image"]');
    await target.moveTo();
    await (await target.$('.block-handle')).click();
    // The menu is placed after it opens: the item is pressed once it stands where it is drawn.
    const editSource = await $('button.menu-item=Edit source');
    await editSource.waitForDisplayed({ timeout: 8000 });
    await editSource.click();
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 30000 });
    // The source editor takes the focus, its caret on the image's line: the keys go straight in.
    await waitFor(
      () => app.browser.execute(() => document.activeElement?.classList.contains('cm-content') && document.activeElement.closest('.source-editor') && document.getSelection().focusNode?.parentElement?.closest('.cm-line')?.textContent.includes('photo.png')),
      8000,
      'the source editor focused at the image line',
    ).catch(async () => {
      throw new Error(`focus: ${await app.browser.execute(() => `${document.activeElement?.className} | ${document.getSelection().focusNode?.textContent}`)}`);
    });
    let keys = app.browser.action('key').down('\uE010').up('\uE010');
    for (let k = 0; k < 'photo.png>)'.length; k++) keys = keys.down('\uE003').up('\uE003');
    for (const k of 'second.png>)') keys = keys.down(k).up(k);
    await keys.perform();
    const expected = PAGE.replace('photo.png', 'second.png');
    await waitFor(async () => readFileSync(join(folder, 'Gallery.md'), 'utf8') === expected, 8000, 'the edit saved').catch(async () => {
      const shown = await app.browser.execute(() => [document.activeElement?.className, [...document.querySelectorAll('.source-editor .cm-line')].map((l) => l.textContent).join('\n')]);
      throw new Error(JSON.stringify([readFileSync(join(folder, 'Gallery.md'), 'utf8'), shown]));
    });
    const blocks = await app.browser.execute(() => [...document.querySelectorAll('.page-mode button')].findIndex((b) => b.textContent === 'Blocks'));
    await (await app.browser.$$('.page-mode button'))[blocks].click();
    await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.page-view .visual-editor .ProseMirror')), 8000, 'the block editor focused again');
    await waitFor(async () => {
      const shown = await image();
      return shown?.width === 40 && shown.height === 30;
    }, 15000, 'the second image').catch(async () => {
      throw new Error(`image: ${JSON.stringify(await image())}`);
    });
    // The first image's address went with it.
    const state = (url) =>
      app.browser.executeAsync((u, done) => {
        const probe = new Image();
        probe.onload = () => done('live');
        probe.onerror = () => done('revoked');
        probe.src = u;
      }, url);
    assert.equal(await state((await image()).src), 'live');
    assert.equal(await state(first), 'revoked');
    // Only the page changed; the images are as they were.
    const now = bytes();
    assert.equal(now['pics/photo.png'], disk['pics/photo.png']);
    assert.equal(now['pics/second.png'], disk['pics/second.png']);
    assert.equal(now['docs/report.pdf'], disk['docs/report.pdf']);
  });

  test('arrow keys bring the caret into a previewed row, whose Markdown then shows', async () => {
    const rows = await app.browser.$$('.visual-editor .block-content');
    const after = await app.browser.execute(() => [...document.querySelectorAll('.visual-editor .block-content')].findIndex((el) => el.textContent === 'After.'));
    await rows[after].click();
    const current = () => app.browser.execute(() => document.querySelector('.block.current')?.dataset.kind ?? null);
    const seen = [];
    for (let k = 0; k < 4; k++) {
      await app.browser.action('key').down('\uE013').up('\uE013').perform();
      seen.push(await current());
    }
    assert.deepEqual(seen, ['paragraph', 'attachment', 'paragraph', 'image']);
    const shown = await app.browser.execute(() => document.querySelector('.block[data-kind="image"] > .block-content').getBoundingClientRect().height);
    assert.ok(shown > 10, `content height ${shown}`);
    // Typed in place: the row stops being an image while its link is cut, and is one again after.
    let keys = app.browser.action('key').down('\uE010').up('\uE010');
    for (let k = 0; k < 'second.png>)'.length; k++) keys = keys.down('\uE003').up('\uE003');
    for (const k of 'photo.png>)') keys = keys.down(k).up(k);
    await keys.perform();
    await waitFor(async () => readFileSync(join(folder, 'Gallery.md'), 'utf8') === PAGE, 8000, 'the typed link saved').catch(() => {
      throw new Error(JSON.stringify(readFileSync(join(folder, 'Gallery.md'), 'utf8')));
    });
    await waitFor(async () => (await image())?.width === 96, 15000, 'the photo again');
    assert.equal(await current(), 'image');
  });

  test('an image far down a long page is read only as it nears the view', async () => {
    await openPage('Long gallery');
    await (await $('.block[data-kind="image"] figure')).waitForExist({ timeout: 15000 });
    const state = () => app.browser.execute(() => {
      const figure = document.querySelector('.block[data-kind="image"] figure');
      return figure.querySelector('img') ? 'image' : figure.querySelector('.media-loading') ? 'waiting' : 'other';
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await state(), 'waiting');
    await app.browser.execute(() => document.querySelector('.block[data-kind="image"]').scrollIntoView({ block: 'end' }));
    await waitFor(async () => (await image())?.width === 96, 15000, 'the far image drawn');
  });

  test('an image whose file is missing says so and offers to try again; nothing is written', async () => {
    const page = readFileSync(join(folder, 'Missing.md'));
    await openPage('Missing');
    const error = () => app.browser.execute(() => document.querySelector('.block[data-kind="image"] .media-error[role="alert"]')?.textContent ?? null);
    await waitFor(async () => (await error()) === 'File or entry not found.Try again', 15000, 'the error').catch(async () => {
      throw new Error(`error: ${await error()}`);
    });
    assert.equal(await app.browser.execute(() => document.querySelector('.block[data-kind="image"] figcaption')?.textContent), 'Gone');
    await (await $('.block[data-kind="image"] .media-error button')).click();
    await waitFor(async () => (await error()) === 'File or entry not found.Try again', 15000, 'the error again');
    assert.ok(readFileSync(join(folder, 'Missing.md')).equals(page));
  });

  test('a folded section stays folded after the page was opened at a block and opened again', async () => {
    await openPage('Folds');
    const hidden = () => app.browser.execute(() => [...document.querySelectorAll('.block.fold-hidden .block-content')].map((el) => el.textContent));
    const one = await $('.block[data-kind="h2"] button[aria-label="Collapse section: One"]');
    await (await $('.block[data-kind="h2"]')).moveTo();
    await one.click();
    await waitFor(async () => (await hidden()).includes('Hidden text.'), 5000, 'the section folded');
    // Opened at a block through the search: the page's cursor record is replaced whole.
    await app.browser.keys(['Control', 'k']);
    await (await $('dialog.search-dialog[open] .search-input')).waitForExist({ timeout: 5000 });
    for (const k of 'Target line') await app.browser.action('key').down(k).up(k).perform();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.search-result .search-name')?.textContent)) === 'Folds', 10000, 'the hit');
    await app.browser.keys('Enter');
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog.search-dialog[open]') && document.querySelector('.block.current')?.textContent.includes('Target line.')), 5000, 'the caret at the hit');
    await openPage('Gallery');
    await openPage('Folds');
    await waitFor(async () => (await hidden()).includes('Hidden text.'), 5000, 'still folded').catch(async () => {
      throw new Error(`hidden: ${JSON.stringify(await hidden())}`);
    });
  });

  test('the caret moved just before a switch to Blocks is where the block editor starts, with the focus', async () => {
    await openPage('Folds');
    const mode = (name) => app.browser.execute((n) => [...document.querySelectorAll('.page-mode button')].find((b) => b.textContent === n).click(), name);
    await mode('Source');
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 30000 });
    await (await $('.cm-line=Target line.')).click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    // Two lines up, and at once to Blocks: sooner than the editor reports its caret by itself.
    await app.browser.action('key').down('\uE013').up('\uE013').down('\uE013').up('\uE013').perform();
    await mode('Blocks');
    await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.page-view .visual-editor .ProseMirror')), 8000, 'the block editor focused');
    assert.equal(await app.browser.execute(() => document.querySelector('.block.current .block-content')?.textContent), 'Two');
  });
});
