// The project window in the real program: opened from the start screen, its tree and tabs
// driven by mouse and keys, its writing dialogs checked on disk.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('the project window', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const rows = () =>
    app.browser.execute(() =>
      [...document.querySelectorAll('.tree [role="treeitem"]')].map((el) => [
        el.textContent,
        el.getAttribute('aria-level'),
        el.getAttribute('aria-expanded'),
      ]),
    );
  const focused = () => app.browser.execute(() => document.activeElement?.textContent ?? '');
  const row = async (title) => {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    if (index < 0) throw new Error(`no tree row ${title}`);
    return (await app.browser.$$('.tree [role="treeitem"]'))[index];
  };
  const keys = async (...sequence) => {
    for (const key of sequence) await app.browser.keys(key);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'room');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await rows()).length > 0 && !(await app.hook('state')).awaitingDisk, 15000, 'the tree');
    await waitFor(async () => (await rows()).filter(([title]) => title === 'Plan').length === 1, 5000, 'the branch').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await rows())} ${JSON.stringify((await app.hook('state')).pages)}`);
    });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the tree shows folders first, the branch, the canvas and the text page', async () => {
    const shown = (await rows()).map(([title, level]) => `${level}:${title}`);
    assert.deepEqual(shown, ['1:a', '1:notes', '1:board.canvas', '1:Plan', '1:Welcome'], JSON.stringify(shown));
  });

  test('a click opens a page in a tab and names the window after it', async () => {
    await (await row('Welcome')).click();
    await waitFor(async () => (await app.browser.getTitle()) === 'Welcome · Quillfen', 5000, 'the title');
    const selected = await app.browser.execute(() => [...document.querySelectorAll('.tab-strip .tab.selected')].map((el) => el.textContent));
    assert.deepEqual(selected, ['Welcome']);
  });

  test('keys alone: Tab into the tree, arrows through it, Enter opens', async () => {
    await app.browser.execute(() => document.activeElement?.blur());
    let inTree = false;
    for (let i = 0; i < 40 && !inTree; i++) {
      await keys('Tab');
      inTree = await app.browser.execute(() => document.activeElement?.getAttribute('role') === 'treeitem');
    }
    assert.ok(inTree, 'Tab reaches the tree');
    await keys('Home');
    assert.equal(await focused(), 'a');
    await keys('ArrowRight');
    await waitFor(async () => (await rows()).some(([title]) => title === 'b'), 3000, 'the folder to open');
    await keys('ArrowDown', 'ArrowDown');
    assert.equal(await focused(), 'notes');
    await keys('ArrowRight', 'ArrowRight');
    assert.equal(await focused(), 'a#b');
    await keys('Enter');
    await waitFor(async () => (await app.browser.getTitle()) === 'a#b · Quillfen', 5000, 'the page a#b to open');
    // The opened page's editor takes the focus on a desk-sized window; the tree keeps its tab
    // stop on the row that opened it.
    await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.workspace-view .block-editor')), 5000, 'the editor to take the focus');
    await app.browser.execute(() => document.querySelector('.tree [role="treeitem"][tabindex="0"]').focus());
    assert.equal(await focused(), 'a#b');
    await keys('ArrowLeft');
    assert.equal(await focused(), 'notes');
  });

  test('F2 renames a page: the file moves and links to it follow', async () => {
    await (await row('Plan')).click();
    await waitFor(async () => (await app.browser.getTitle()) === 'Plan · Quillfen', 5000, 'Plan');
    await (await row('Plan')).click();
    await keys('F2');
    const input = await $('dialog[open] input');
    await input.waitForExist({ timeout: 3000 });
    await input.setValue('Archive/Plan');
    await keys('Enter');
    await (await $('dialog[open] .rename-plan')).waitForExist({ timeout: 5000 });
    await keys('Enter');
    await waitFor(() => existsSync(join(folder, 'Archive/Plan.md')) && !existsSync(join(folder, 'Plan.md')), 10000, 'the moved file');
    await waitFor(() => disk('Welcome.md').includes('(Archive/Plan.md)'), 10000, 'the rewritten link');
    // A bare name still names the moved page and stays as it was written.
    assert.equal(disk('Welcome.md'), '# Welcome\n\nSee [[Plan]] and [[Plan/Step|the step]].\n\nRead [the plan](Archive/Plan.md) and [the idea](notes/Idea.md).\n');
  });

  const menuOf = async (title) => {
    const el = await row(title);
    await el.click({ button: 'right' });
    const menu = await $('.popover.menu');
    await menu.waitForExist({ timeout: 3000 });
    return menu;
  };
  const choose = async (label) => {
    const index = await app.browser.execute((l) => [...document.querySelectorAll('.popover.menu [role^="menuitem"]')].findIndex((el) => el.textContent === l), label);
    assert.ok(index >= 0, `menu entry ${label}`);
    await (await app.browser.$$('.popover.menu [role^="menuitem"]'))[index].click();
  };
  const dialog = async () => {
    const el = await $('dialog[open]');
    await el.waitForExist({ timeout: 3000 });
    return el;
  };
  const toastButton = async (label) => {
    const index = await app.browser.execute((l) => [...document.querySelectorAll('.toast button')].findIndex((el) => el.textContent === l), label);
    assert.ok(index >= 0, `toast button ${label}`);
    await (await app.browser.$$('.toast button'))[index].click();
  };

  const tabTitles = () => app.browser.execute(() => [...document.querySelectorAll('.tab-strip .tab')].map((el) => (el.classList.contains('selected') ? '*' : '') + el.textContent));
  const openRow = async (title) => {
    await (await row(title)).click();
    await waitFor(async () => (await app.browser.getTitle()) === `${title} · Quillfen`, 5000, `${title} to open`);
  };

  test('tabs close by button, middle click, Delete and Ctrl+W, and come back with Ctrl+Shift+T', async () => {
    for (const title of ['Welcome', 'Plan', 'board.canvas']) await openRow(title);
    const start = await tabTitles();
    assert.equal(start.at(-1), '*board.canvas');
    const closeButton = async (title) => {
      const index = (await tabTitles()).findIndex((t) => t.replace('*', '') === title);
      return (await app.browser.$$('.tab-strip .tab-close'))[index];
    };
    await (await closeButton('board.canvas')).click();
    await waitFor(async () => !(await tabTitles()).some((t) => t.includes('board.canvas')), 30000, 'the closed tab');
    await app.browser.keys(['Control', 'Shift', 't']);
    await waitFor(async () => (await tabTitles()).includes('*board.canvas'), 30000, 'the reopened tab');
    // Middle click on a tab closes it.
    const index = (await tabTitles()).findIndex((t) => t.replace('*', '') === 'Plan');
    const target = (await app.browser.$$('.tab-strip .tab-target'))[index];
    // The driver releases a middle button as the left one (a click that reopens the tab), so
    // the press is sent as the page would receive it from the system.
    await app.browser.execute((el) => el.dispatchEvent(new MouseEvent('mousedown', { button: 1, buttons: 4, bubbles: true, cancelable: true })), target);
    await waitFor(async () => !(await tabTitles()).some((t) => t.replace('*', '') === 'Plan'), 30000, 'the middle click').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await tabTitles())} at ${index}`);
    });
    // Delete in the focused last tab closes it and focuses the new last tab. The page shown after
    // the middle click may still take focus for its editor: focus and press until the tab goes.
    const canvasOpen = async () => (await tabTitles()).some((t) => t.includes('board.canvas'));
    await waitFor(async () => {
      if (!(await canvasOpen())) return true;
      const focused = await app.browser.execute(() => {
        const all = document.querySelectorAll('.tab-strip .tab-target');
        all[all.length - 1]?.focus();
        return document.activeElement?.closest('.tab')?.textContent === 'board.canvas';
      });
      if (focused) await app.browser.keys('Delete');
      return false;
    }, 30000, 'Delete').catch(async (e) => {
      throw new Error(`${e.message}: ${await app.browser.execute(() => document.activeElement?.outerHTML.slice(0, 200))} ${JSON.stringify(await tabTitles())}`);
    });
    const last = (await tabTitles()).at(-1).replace('*', '');
    assert.equal(await app.browser.execute(() => document.activeElement?.closest('.tab')?.textContent), last);
    const before = (await tabTitles()).length;
    await app.browser.keys(['Control', 'w']);
    await waitFor(async () => (await tabTitles()).length === before - 1, 30000, 'Ctrl+W');
  });

  test('Ctrl+S saves and says so', async () => {
    await openRow('Welcome');
    await app.browser.keys(['Control', 's']);
    await waitFor(() => app.browser.execute(() => document.querySelector('.toast')?.textContent.startsWith('Saved')), 3000, 'the saved notice');
    await (await $('.toast .btn-quiet')).click();
  });

  test('the tab list finds tabs by path once more than five are open', async () => {
    for (const title of ['Welcome', 'Plan', 'board.canvas']) await openRow(title);
    await app.browser.keys(['Control', 'Shift', 'o']);
    await dialog();
    const search = () => app.browser.execute(() => !!document.querySelector('dialog[open] .tab-search input'));
    const count = await app.browser.execute(() => document.querySelectorAll('dialog[open] .tab').length);
    assert.equal(await search(), count > 5);
    await app.browser.keys('Escape');
    // Up to six tabs: open the remaining pages of notes.
    await (await row('notes')).click().catch(() => {});
    for (const title of ['Idea', 'a#b', 'todo']) {
      if (!(await rows()).some(([t]) => t === title)) await (await row('notes')).click();
      await openRow(title);
    }
    await app.browser.keys(['Control', 'Shift', 'o']);
    await dialog();
    assert.equal(await search(), true);
    await (await $('dialog[open] .tab-search input')).setValue('notes/');
    const found = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .tab .tab-title')].map((el) => el.firstChild.textContent));
    assert.deepEqual(found.sort(), ['Idea', 'a#b', 'todo']);
    await (await $('dialog[open] .dialog-header .icon-button')).click();
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('dialog[open]'))), 3000, 'the tab list to close');
  });

  test('New folder refuses a name the folder rules refuse, then makes the folder', async () => {
    await menuOf('notes');
    await choose('New folder');
    await dialog();
    await (await $('dialog[open] input')).setValue('bad/name');
    await keys('Enter');
    await (await $('dialog[open] .form-error')).waitForExist({ timeout: 3000 });
    assert.equal(existsSync(join(folder, 'notes/bad')), false);
    await (await $('dialog[open] input')).setValue('drafts');
    await keys('Enter');

    // Typed in lower case: the driver's Shift does not survive a second field fill here.
    await waitFor(() => existsSync(join(folder, 'notes/drafts')), 5000, 'the new folder on disk');
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('dialog[open]'))), 3000, 'the dialog to close');
  });

  test('a named page is made in the chosen folder with its heading', async () => {
    await menuOf('notes');
    await choose('Page with a name…');
    await dialog();
    await (await $('dialog[open] input')).setValue('meeting');
    assert.equal(await (await $('dialog[open] select')).getValue(), 'notes');
    await keys('Enter');
    await waitFor(() => existsSync(join(folder, 'notes/meeting.md')), 5000, 'the new page on disk');
    assert.equal(disk('notes/meeting.md'), '# meeting\n');
    await waitFor(async () => (await app.browser.getTitle()) === 'meeting · Quillfen', 5000, 'the new page open');
  });

  test('Delete asks, removes the file, and Undo brings it back', async () => {
    await menuOf('meeting');
    await choose('Delete');
    await dialog();
    const text = await app.browser.execute(() => document.querySelector('dialog[open]').textContent);
    assert.match(text, /“meeting” will stay in Trash on this device for 30 days\./);
    assert.equal(await app.browser.execute(() => document.activeElement?.textContent), 'Cancel');
    await (await $('dialog[open] .btn-danger')).click();
    await waitFor(() => !existsSync(join(folder, 'notes/meeting.md')), 5000, 'the file to go').catch(async (e) => {
      throw new Error(`${e.message}: ${await app.browser.execute(() => [document.querySelector('dialog[open]')?.innerText, document.querySelector('.toast')?.innerText, document.querySelector('.workspace-alert')?.innerText].join(' | '))}`);
    });
    await toastButton('Undo');
    await waitFor(() => existsSync(join(folder, 'notes/meeting.md')), 5000, 'the file to come back');
    assert.equal(disk('notes/meeting.md'), '# meeting\n');
  });

  test('a file added or removed outside the program shows in the tree', async () => {
    writeFileSync(join(folder, 'Outside.md'), '# Outside\n');
    await waitFor(async () => (await rows()).some(([title]) => title === 'Outside'), 10000, 'the outside page');
    rmSync(join(folder, 'Outside.md'));
    await waitFor(async () => !(await rows()).some(([title]) => title === 'Outside'), 10000, 'the page to leave');
  });

  test('closing the project puts the window title back', async () => {
    assert.match(await app.browser.getTitle(), / · Quillfen$/);
    await app.hook('close');
    await waitFor(async () => (await app.browser.getTitle()) === 'Quillfen', 5000, 'the title reset');
    assert.equal(await app.browser.execute(() => document.querySelector('.workspace') === null), true);
  });
});
