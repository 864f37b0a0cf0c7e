// The sidebar's lists in the real program: favourites moved by keys and by a mouse drag with
// their undo, the tree's manual order by a drag with the toast's Undo, recents, and the search
// that finds a page no one opened (the window's page indexer), and the tree's indents.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('the sidebar', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const titles = (selector) => app.browser.execute((s) => [...document.querySelectorAll(s)].map((el) => el.textContent), selector);
  const treeRows = () => titles('.tree [role="treeitem"]');
  const favorites = () => titles('.favorite-item .nav-row');
  const recents = () =>
    app.browser.execute(() => {
      const section = [...document.querySelectorAll('.nav-section')].find((el) => el.getAttribute('aria-label') === 'Recents');
      return section ? [...section.querySelectorAll('.rows > .nav-row:not(.nav-more)')].map((el) => el.textContent) : null;
    });
  const element = async (selector, text) => {
    const index = await app.browser.execute((s, t) => [...document.querySelectorAll(s)].findIndex((el) => el.textContent === t), selector, text);
    if (index < 0) throw new Error(`no ${selector} ${text}`);
    return (await app.browser.$$(selector))[index];
  };
  const openRow = async (title) => {
    await (await element('.tree [role="treeitem"]', title)).click();
    await waitFor(async () => (await app.browser.getTitle()) === `${title} · Quillfen`, 5000, `${title} to open`);
  };
  const focus = (selector, text) =>
    app.browser.execute((s, t) => [...document.querySelectorAll(s)].find((el) => el.textContent === t).focus(), selector, text);
  /** A mouse drag from the middle of one element to a point above or below the middle of another. */
  const drag = async (from, to, dy) => {
    await app.browser
      .action('pointer')
      .move({ origin: from })
      .down()
      .move({ origin: from, y: 8, duration: 50 })
      .move({ origin: to, y: dy, duration: 150 })
      .pause(80)
      .up()
      .perform();
  };
  const toastButton = async (label) => {
    await waitFor(() => app.browser.execute((l) => [...document.querySelectorAll('.toast button')].some((el) => el.textContent === l), label), 3000, `the toast's ${label}`);
    await (await element('.toast button', label)).click();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'room');
    // A sixth page for the recents.
    writeFileSync(join(folder, 'Extra.md'), '# Extra\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await treeRows()).includes('Plan') && !(await app.hook('state')).awaitingDisk, 15000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the search finds a page by a word of its text before anyone opened it', async () => {
    await app.browser.execute(() => document.activeElement?.blur());
    await app.browser.keys(['Control', 'k']);
    await (await $('dialog.search-dialog[open] .search-input')).waitForExist({ timeout: 5000 });
    await app.browser.action('key').down('d').up('d').down('o').up('o').down('w').up('w').down('n').up('n').perform();
    await waitFor(async () => (await titles('.search-result .search-name')).includes('Deep'), 10000, 'the unopened page Deep').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await titles('.search-result .search-name'))}`);
    });
    await app.browser.keys('Escape');
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('dialog[open]'))), 3000, 'the box to close');
  });

  test('favourites move by Alt+Up, say where, undo by Ctrl+Z, and move by a drag', async () => {
    for (const title of ['Welcome', 'Plan']) {
      await app.browser.execute((t) => {
        const item = [...document.querySelectorAll('.tree-item')].find((el) => el.querySelector('[role="treeitem"]').textContent === t);
        item.querySelector('[role="treeitem"]').focus();
      }, title);
      // A row's buttons are built once the row has focus or the pointer.
      await waitFor(
        () =>
          app.browser.execute((t) => {
            const item = [...document.querySelectorAll('.tree-item')].find((el) => el.querySelector('[role="treeitem"]').textContent === t);
            item.querySelector('.favorite-star')?.click();
            return !!item.querySelector('.favorite-star');
          }, title),
        3000,
        `the star of ${title}`,
      );
    }
    await waitFor(async () => (await favorites()).length === 2, 3000, 'two favourites');
    assert.deepEqual(await favorites(), ['Welcome', 'Plan']);
    await focus('.favorite-item .nav-row', 'Plan');
    await app.browser.keys(['Alt', 'ArrowUp']);
    await waitFor(async () => (await favorites())[0] === 'Plan', 3000, 'Plan moved up');
    assert.equal(await app.browser.execute(() => document.querySelector('.favorite-item')?.closest('.rows').querySelector('[role="status"]').textContent), 'Plan: 1 of 2');
    await focus('.favorite-item .nav-row', 'Plan');
    await app.browser.keys(['Control', 'z']);
    await waitFor(async () => (await favorites())[0] === 'Welcome', 3000, 'the move undone');
    await drag(await element('.favorite-item .nav-row', 'Welcome'), await element('.favorite-item .nav-row', 'Plan'), 8);
    await waitFor(async () => (await favorites())[0] === 'Plan', 3000, 'Welcome dragged below Plan').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await favorites())}`);
    });
    // The drop is not taken for a click on the row.
    assert.notEqual(await app.browser.getTitle(), 'Welcome · Quillfen');
  });

  test('a dragged tree row goes to manual order, and the toast’s Undo puts it back', async () => {
    const start = await treeRows();
    assert.ok(start.indexOf('Plan') < start.indexOf('Welcome'), JSON.stringify(start));
    await drag(await element('.tree [role="treeitem"]', 'Welcome'), await element('.tree [role="treeitem"]', 'Plan'), -8);
    await waitFor(async () => {
      const now = await treeRows();
      return now.indexOf('Welcome') === now.indexOf('Plan') - 1;
    }, 3000, 'Welcome above Plan').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await treeRows())}`);
    });
    assert.equal(await app.browser.execute(() => document.querySelector('.toast')?.textContent.startsWith('Page order changed')), true);
    await toastButton('Undo');
    await waitFor(async () => JSON.stringify(await treeRows()) === JSON.stringify(start), 3000, 'the old order');
    // Alt+Down on a row moves it with the keys too.
    await focus('.tree [role="treeitem"]', 'Plan');
    await app.browser.keys(['Alt', 'ArrowDown']);
    await waitFor(async () => {
      const now = await treeRows();
      return now.indexOf('Plan') === now.indexOf('Welcome') + 1;
    }, 3000, 'Plan below Welcome');
    assert.equal(await app.browser.execute(() => document.activeElement?.textContent), 'Plan');
  });

  test('recents show five with View all, and a row leaves by Remove from recents', async () => {
    await openRow('board.canvas');
    await openRow('Welcome');
    await (await element('.tree [role="treeitem"]', 'notes')).click();
    await waitFor(async () => (await treeRows()).includes('Idea'), 3000, 'notes to open');
    for (const title of ['Idea', 'a#b', 'todo', 'Extra', 'Plan']) await openRow(title);
    const section = [...(await app.browser.$$('.nav-section'))];
    const labels = await Promise.all(section.map((el) => el.getAttribute('aria-label')));
    const recent = section[labels.indexOf('Recents')];
    if ((await recents()) === null || (await recents()).length === 0) await (await recent.$('.nav-section-title')).click();
    await waitFor(async () => (await recents())?.length === 5, 3000, 'five recents');
    await (await recent.$('.nav-more')).click();
    await waitFor(async () => (await recents()).length >= 6, 3000, 'every recent');
    assert.equal(await app.browser.execute(() => document.querySelector('.nav-section[aria-label="Recents"] .nav-more').textContent), 'Collapse');
    const before = await recents();
    const gone = before.at(-1);
    await (await element('.nav-section[aria-label="Recents"] .nav-row', gone)).click({ button: 'right' });
    await (await $('.popover.menu')).waitForExist({ timeout: 3000 });
    await (await element('.popover.menu [role^="menuitem"]', 'Remove from recents')).click();
    await waitFor(async () => !(await recents()).includes(gone), 3000, 'the removed recent');
    assert.equal((await recents()).length, before.length - 1);
  });

  test('the customiser: shortcuts added, moved and removed; a section made, pinned to, renamed and deleted', async () => {
    const menuChoose = async (label) => {
      await (await $('.popover.menu')).waitForExist({ timeout: 3000 });
      await (await element('.popover.menu [role^="menuitem"]', label)).click();
    };
    const group = (name) => titles(`.customize-group[aria-label="${name}"] .customize-row .nav-row`);
    await (await $('.sidebar-customize-trigger')).click();
    await (await $('.sidebar-customizer')).waitForExist({ timeout: 3000 });
    assert.deepEqual(await group('Sections'), ['Favorites', 'Recents', 'Private', 'Shared']);
    // The shortcuts shown from the start: those whose views the window has.
    const shown = await group('Shortcuts');
    for (const label of ['New page', 'Projects']) {
      if (shown.includes(label)) continue;
      await (await $('.customize-add[data-list="shortcuts"]')).click();
      await menuChoose(label);
      await waitFor(async () => (await group('Shortcuts')).includes(label), 3000, `${label} shown`);
    }
    const order = async () => (await group('Shortcuts')).filter((label) => label === 'New page' || label === 'Projects');
    assert.deepEqual(await order(), ['Projects', 'New page']);
    // Alt+ArrowUp moves it one row up at a time, until it stands above Projects.
    const steps = (await group('Shortcuts')).indexOf('New page') - (await group('Shortcuts')).indexOf('Projects');
    await focus('.customize-row .nav-row', 'New page');
    for (let step = 0; step < steps; step++) await app.browser.keys(['Alt', 'ArrowUp']);
    await waitFor(async () => (await order())[0] === 'New page', 3000, 'New page moved up');
    for (const label of new Set(['New page', 'Projects', ...shown])) {
      await (await element('.customize-row .nav-row', label)).click();
      await menuChoose('Remove from sidebar');
      await waitFor(async () => !(await group('Shortcuts')).includes(label), 3000, `${label} hidden`);
    }
    // The last shortcut gone: focus is on the menu that brings them back.
    await waitFor(() => app.browser.execute(() => document.activeElement?.matches('.customize-add[data-list="shortcuts"]')), 3000, 'focus on Add shortcut');
    await (await $('.customize-add[data-list="sections"]')).click();
    await menuChoose('Create section');
    const name = await $('dialog[open] input');
    await name.waitForExist({ timeout: 3000 });
    await name.setValue('work');
    await app.browser.keys('Enter');
    await waitFor(async () => (await group('Sections')).includes('work'), 3000, 'the new section');
    await (await element('.sidebar-customizer button', 'Done')).click();
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('.sidebar-customizer'))), 3000, 'customising to end');
    const section = '.nav-section[aria-label="work"]';
    await waitFor(() => app.browser.execute((s) => document.querySelector(s)?.textContent.includes('Add pages and boards from their menus.'), section), 3000, 'the empty section');
    await (await element('.tree [role="treeitem"]', 'Welcome')).click({ button: 'right' });
    await menuChoose('Add to section');
    await (await element('dialog[open] .row', 'work')).click();
    await waitFor(async () => JSON.stringify(await titles(`${section} .nav-row`)) === '["Welcome"]', 3000, 'the pinned page');
    await (await element(`${section} .nav-section-title`, 'work')).click({ button: 'right' });
    await menuChoose('Rename section');
    const rename = await $('dialog[open] input');
    await rename.waitForExist({ timeout: 3000 });
    await rename.setValue('later');
    await app.browser.keys('Enter');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.nav-section[aria-label="later"]')), 3000, 'the renamed section');
    await (await element('.nav-section[aria-label="later"] .nav-section-title', 'later')).click({ button: 'right' });
    await menuChoose('Delete section');
    await (await $('dialog[open]')).waitForExist({ timeout: 3000 });
    assert.match(await app.browser.execute(() => document.querySelector('dialog[open]').textContent), /Pages, boards, and saved views will remain\./);
    await (await element('dialog[open] button', 'Delete')).click();
    await waitFor(() => app.browser.execute(() => !document.querySelector('.nav-section[aria-label="later"]')), 3000, 'the section gone');
    assert.ok((await treeRows()).includes('Welcome'));
  });

  test('the page path browses its folders: levels, entering a folder, opening a page', async () => {
    await app.browser.keys(['Control', 'k']);
    await (await $('dialog.search-dialog[open] .search-input')).waitForExist({ timeout: 5000 });
    await app.browser.action('key').down('d').up('d').down('o').up('o').down('w').up('w').down('n').up('n').perform();
    await waitFor(async () => (await titles('.search-result .search-name'))[0] === 'Deep', 10000, 'Deep first');
    await app.browser.keys('Enter');
    await waitFor(async () => (await app.browser.getTitle()) === 'Deep · Quillfen', 5000, 'Deep to open');
    const path = () => app.browser.execute(() => [...document.querySelectorAll('.page-path button')].map((el) => el.getAttribute('aria-label')));
    assert.deepEqual(await path(), ['Browse path · a/b/c/d/e/f', 'Browse path · a/b/c/d/e/f/g', 'Browse path · a/b/c/d/e/f/g/h', 'Browse path · a/b/c/d/e/f/g/h']);
    const listed = () => titles('.folder-contents .folder-entry');
    await (await element('.page-path button', 'g')).click();
    await waitFor(async () => JSON.stringify(await listed()) === '["h"]', 3000, 'the folder g');
    assert.deepEqual(await titles('.folder-contents .folder-trail button'), ['Files', 'a', 'b', 'c', 'd', 'e', 'f', 'g']);
    await (await element('.folder-contents .folder-trail button', 'Files')).click();
    await waitFor(async () => (await listed()).includes('Welcome'), 3000, 'the root');
    assert.deepEqual(await listed(), ['a', 'notes', 'Plan', 'board.canvas', 'Extra', 'Plan', 'Welcome']);
    await (await element('.folder-contents .folder-entry', 'notes')).click();
    await waitFor(async () => (await listed()).includes('Idea'), 3000, 'the folder notes');
    assert.deepEqual(await listed(), ['a#b', 'Idea', 'todo']);
    await (await element('.folder-contents .folder-entry', 'Idea')).click();
    await waitFor(async () => (await app.browser.getTitle()) === 'Idea · Quillfen', 5000, 'Idea to open');
    assert.equal(await app.browser.execute(() => !!document.querySelector('.folder-contents')), false);
  });

  test('tree rows are indented one step a level, and rows below the eighth level at the eighth', async () => {
    const names = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
    for (const name of names) {
      await waitFor(() => treeRows().then((rows) => rows.includes(name)), 3000, `the row ${name}`);
      const row = await element('.tree [role="treeitem"]', name);
      if ((await row.getAttribute('aria-expanded')) !== 'true') await row.click();
    }
    await waitFor(() => treeRows().then((rows) => rows.includes('Deep')), 3000, 'the row Deep');
    const indents = await app.browser.execute((shown) => {
      const rows = [...document.querySelectorAll('.tree .tree-item')];
      return shown.map((name) => parseFloat(getComputedStyle(rows.find((row) => row.querySelector('.tree-title').textContent === name)).paddingLeft));
    }, [...names, 'Deep']);
    const step = indents[1];
    assert.ok(step > 10, `one level's indent ${step}px`);
    assert.deepEqual(indents.map((indent) => indent / step), [0, 1, 2, 3, 4, 5, 6, 7, 7]);
  });
});
