// JSON Canvas files from other writers in the real program: imported through "Choose file" and
// from the project's own .canvas file, saved again with "Save .canvas"; the export says the same
// as the original, and an export imported and saved again is the same bytes. A broken file
// shows why and writes nothing.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand, shootElement } from '../lib/dialogs.mjs';

describe('JSON Canvas files', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const dialog = async (title) => {
    await waitFor(() => app.browser.execute((t) => document.querySelector('dialog[open] h2')?.textContent === t, title), 30000, `the dialog ${title}`);
    return app.browser.$('dialog[open]');
  };
  const closed = () => waitFor(async () => !(await $('dialog[open]').isExisting()), 30000, 'the dialog closed');
  const treeRow = async (title) => {
    const find = () => app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    await waitFor(async () => (await find()) >= 0, 30000, `tree row ${title}`);
    return (await app.browser.$$('.tree [role="treeitem"]'))[await find()];
  };
  const choose = async (path) => {
    await runCommand(app.browser, 'Import .canvas');
    const box = await dialog('Import .canvas');
    await (await box.$('input[type=file]')).setValue(path);
    return box;
  };
  const create = async (box, page) => {
    const button = await box.$('button=Create');
    await waitFor(() => button.isEnabled(), 30000, 'the canvas read');
    await button.click();
    await closed();
    await (await $('.canvas-view')).waitForExist({ timeout: 30000 });
    await waitFor(() => existsSync(join(folder, page)), 30000, `${page} written`);
  };
  /** "Save .canvas" of the open canvas into `name` outside the project; answers its bytes. */
  const saveCanvas = async (name) => {
    const target = join(home.root, name);
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    await (await (await $('.canvas-head')).$('button=Save .canvas')).click();
    await waitFor(() => existsSync(target), 30000, `${name} saved`);
    return readFileSync(target);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'canvas');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await treeRow('Loose');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a file chosen from outside: the page holds its cards, the export says the same', async () => {
    const original = readFileSync(join(folder, 'imports', 'week.canvas'), 'utf8');
    const outside = join(home.root, 'week.canvas');
    writeFileSync(outside, original);
    const box = await choose(outside);
    await waitFor(async () => (await box.getText()).includes('Cards: 5 · connections: 2'), 30000, 'the counts');
    await create(box, 'week.md');
    const text = readFileSync(join(folder, 'week.md'), 'utf8');
    assert.equal(text, '## Week 🌿\n\n# Monday\r\nCall the bakery 🥐\r\n\n\n[Plan](<Notes/Plan.md#Goals>)\n\n[example.org](<https://example.org/docs/(draft)>)\n\n![pic.png](<./pic.png>)');
    await waitFor(async () => (await app.browser.$$('.canvas-card')).length === 5, 30000, 'five cards');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.canvas-thumb')?.complete), 30000, 'the picture');
    await shootElement(app.browser, '.canvas-view', 'canvas-import');
    const saved = await saveCanvas('week-out.canvas');
    assert.deepEqual(JSON.parse(saved.toString('utf8')), JSON.parse(original));
    // The export imported again and saved gives the same bytes.
    const again = await choose(join(home.root, 'week-out.canvas'));
    await (await again.$('input:not([type])')).setValue('week again');
    await create(again, 'week again.md');
    assert.ok((await saveCanvas('week-again.canvas')).equals(saved));
    // A picture card opens the picture's own tab.
    await (await $('.canvas-card[aria-label="Page or attachment: pic.png"]')).doubleClick();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('pic.png'), 30000, 'the file tab');

    // The dialog's text field holds LF: the CRLF note saved unchanged writes nothing, and an
    // edit keeps the note's own line ends.
    const sideOf = () => JSON.parse(readFileSync(join(folder, '.quillfen', 'pages', readdirSync(join(folder, '.quillfen', 'pages')).find((n) => JSON.parse(readFileSync(join(folder, '.quillfen', 'pages', n), 'utf8')).path === 'week.md')), 'utf8'));
    const editMonday = async (keys) => {
      await (await treeRow('week')).click();
      const note = await $('.canvas-card[aria-label="Note: Monday"]');
      await note.waitForExist({ timeout: 30000 });
      await note.click();
      await (await $('.canvas-toolbar')).waitForExist({ timeout: 30000 });
      await (await (await $('.canvas-toolbar')).$('button=Edit card')).click();
      const box = await dialog('Edit card');
      await (await box.$('textarea')).click();
      for (const key of keys) await app.browser.keys(key);
      await (await box.$('button=Save')).click();
      await closed();
      await app.hook('flush');
    };
    const page = readFileSync(join(folder, 'week.md'), 'utf8');
    const kept = sideOf();
    await editMonday([]);
    assert.equal(readFileSync(join(folder, 'week.md'), 'utf8'), page, 'the page as it was');
    assert.deepEqual(sideOf(), kept, 'the side file as it was');
    await editMonday([['Control', 'Home'], ['Control'], ['End'], ['!']]);
    await waitFor(() => readFileSync(join(folder, 'week.md'), 'utf8') === page.replace('# Monday\r\n', '# Monday!\r\n'), 30000, 'the edit with its CRLF').catch(() => {
      throw new Error(`week.md: ${JSON.stringify(readFileSync(join(folder, 'week.md'), 'utf8'))}`);
    });
  });

  test('a project .canvas file imports from its tab and keeps the original', async () => {
    const original = readFileSync(join(folder, 'imports', 'compact.canvas'));
    await (await treeRow('imports')).click();
    await (await treeRow('compact.canvas')).click();
    await (await $('.file-actions')).waitForExist({ timeout: 30000 });
    await (await (await $('.file-actions')).$('button=Import .canvas')).click();
    const box = await dialog('Import .canvas');
    await waitFor(async () => (await box.getText()).includes('Cards: 2 · connections: 1'), 30000, 'the counts');
    await create(box, 'compact.md');
    assert.equal(readFileSync(join(folder, 'compact.md'), 'utf8'), 'Tasks ✅\n\n- [ ] call\n\n## ');
    assert.ok(readFileSync(join(folder, 'imports', 'compact.canvas')).equals(original), 'the original stays');
    const saved = await saveCanvas('compact-out.canvas');
    assert.deepEqual(JSON.parse(saved.toString('utf8')), JSON.parse(original.toString('utf8')));
  });

  test('a file with a member JSON Canvas does not have shows why and writes nothing', async () => {
    const box = await choose(join(folder, 'imports', 'broken.canvas'));
    await waitFor(async () => (await box.getText()).includes('cannot be saved without data loss'), 30000, 'the message');
    assert.equal(await (await box.$('button=Create')).isEnabled(), false);
    await (await box.$('button=Cancel')).click();
    await closed();
    assert.equal(existsSync(join(folder, 'broken.md')), false);
  });
});
