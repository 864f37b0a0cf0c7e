// A new page in the real program: Ctrl+N opens it with one title, the empty first heading that
// shows the page's name as its placeholder, and what is typed there becomes the page's heading.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

describe('a new page', () => {
  let home;
  let app;
  let folder;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'new-page');
    mkdirSync(join(folder, 'Notes'), { recursive: true });
    writeFileSync(join(folder, 'Notes', 'Start.md'), '# Start\n\nFirst page.\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
    await app.hook('openTab', 'Notes/Start.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Start'), 8000, 'Start open');
    await (await app.browser.$('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('Ctrl+N shows one title, and what is typed in it is the heading on disk', async () => {
    await app.browser.keys(['Control', 'n']);
    await app.browser.keys(['Control']);
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Untitled'), 8000, 'the new page open');
    await waitFor(async () => existsSync(join(folder, 'Notes', 'Untitled.md')), 8000, 'the file written');
    const look = () =>
      app.browser.execute(() => {
        const view = document.querySelector('.workspace-view');
        const first = view.querySelector('.visual-editor .block');
        return {
          headerTitles: view.querySelectorAll('h1.page-title').length,
          firstKind: first?.dataset.kind,
          firstIsTitle: first?.classList.contains('page-heading') ?? false,
          placeholder: first?.querySelector('.block-content')?.dataset.placeholder ?? null,
          headings: view.querySelectorAll('[role=heading][aria-level="1"], h1').length,
        };
      });
    await waitFor(async () => (await look()).firstIsTitle, 5000, 'the title row').catch(async () => {
      throw new Error(JSON.stringify(await look()));
    });
    assert.deepEqual(await look(), { headerTitles: 0, firstKind: 'h1', firstIsTitle: true, placeholder: 'Untitled', headings: 1 });
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const rect = await app.browser.execute(() => {
      const a = document.querySelector('.workspace-view .reading').getBoundingClientRect();
      return { x: Math.floor(a.left), y: Math.floor(a.top), width: Math.ceil(a.width), height: Math.min(240, Math.ceil(a.height)) };
    });
    writeFileSync(join(process.env.QUILLFEN_SHOTS ?? home.root, 'new-page-title.png'), cropPng(window, rect));
    // The caret is in the title: typing names the page's heading.
    let typing = app.browser.action('key');
    for (const k of 'Plans') typing = typing.down(k).up(k);
    await typing.perform();
    await waitFor(async () => readFileSync(join(folder, 'Notes', 'Untitled.md'), 'utf8') === '# Plans\n', 8000, 'the heading on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(join(folder, 'Notes', 'Untitled.md'), 'utf8')));
    });
    assert.equal((await look()).headerTitles, 0);
  });

  test('the next new page shows the name it was made with as its title placeholder', async () => {
    await app.browser.keys(['Control', 'n']);
    await app.browser.keys(['Control']);
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Untitled 2'), 8000, 'the second new page open');
    assert.equal(readFileSync(join(folder, 'Notes', 'Untitled 2.md'), 'utf8'), '# \n');
    const title = () =>
      app.browser.execute(() => {
        const first = document.querySelector('.workspace-view .visual-editor .block');
        return { title: first?.classList.contains('page-heading'), placeholder: first?.querySelector('.block-content')?.dataset.placeholder, header: document.querySelectorAll('.workspace-view h1.page-title').length };
      });
    await waitFor(async () => (await title()).placeholder === 'Untitled 2', 5000, 'the placeholder').catch(async () => {
      throw new Error(JSON.stringify(await title()));
    });
    assert.deepEqual(await title(), { title: true, placeholder: 'Untitled 2', header: 0 });
  });
});
