// The window's writing dialogs for boards, cards and page revisions in the real program: each
// opened as the view that offers it will open it, clicked and typed, the bytes on disk checked,
// and each refusing once its target changed while it was open.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

const ROADMAP = '3f6d2a10-8c4b-4e27-9b1a-5d0e7c9f1b01';
const OLD_PLANS = '3f6d2a10-8c4b-4e27-9b1a-5d0e7c9f1b02';
const CARD = '3f6d2a10-8c4b-4e27-9b1a-5d0e7c9f1c01';
const STALE = 'Document changed. Review it and try again.';

describe('the writing dialogs of boards, cards and revisions', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const boardFile = (id) => join(folder, `.quillfen/boards/${id}.json`);
  const board = (id) => JSON.parse(readFileSync(boardFile(id), 'utf8'));
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const open = async (record) => {
    await app.hook('showPopup', record);
    await (await $('dialog[open]')).waitForExist({ timeout: 3000 });
  };
  const closed = () => waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');
  const refused = async (message) => {
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog[open] .form-error')?.textContent)) === message, 5000, `the refusal “${message}”`).catch(async (e) => {
      throw new Error(`${e.message}: ${await dialogText()}`);
    });
  };
  /** Replaces the dialog's field text as a user does: select all, type. */
  const retype = async (text) => {
    const input = await $('dialog[open] input');
    await input.click();
    await app.browser.keys(['Control', 'a']);
    await app.browser.keys(text);
  };
  const submit = async () => (await $('dialog[open] button[type=submit]')).click();

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boards');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    const ids = await app.hook('ids');
    assert.deepEqual(ids.boards, { Roadmap: ROADMAP, 'Old plans': OLD_PLANS });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('Rename saves the board file under the new name; a rename elsewhere meanwhile is refused', async () => {
    await open({ type: 'renameBoard', board: ROADMAP });
    assert.equal(await (await $('dialog[open] input')).getValue(), 'Roadmap');
    await retype('Roadmap 2027');
    await app.browser.keys('Enter');
    await closed();
    await waitFor(() => board(ROADMAP).data.name === 'Roadmap 2027', 5000, 'the renamed board on disk');
    assert.deepEqual(board(ROADMAP), { data: { columns: {}, fields: [], name: 'Roadmap 2027' }, id: ROADMAP, version: 1 });

    await open({ type: 'renameBoard', board: ROADMAP });
    await app.hook('changeBoard', 'Roadmap 2027', { name: 'Roadmap B' });
    await retype('Never');
    await submit();
    await refused(STALE);
    assert.equal(board(ROADMAP).data.name, 'Roadmap B');
    await app.browser.keys('Escape');
    await closed();
  });

  test('Column name starts at the stage’s name and stores the new one in the board’s columns', async () => {
    await open({ type: 'renameColumn', board: ROADMAP, stage: 'doing' });
    assert.match(await dialogText(), /Column name/);
    assert.equal(await (await $('dialog[open] input')).getValue(), 'Doing');
    await retype('Review');
    await submit();
    await closed();
    await waitFor(() => board(ROADMAP).data.columns.doing === 'Review', 5000, 'the column name on disk');

    await open({ type: 'renameColumn', board: ROADMAP, stage: 'done' });
    await app.hook('changeBoard', 'Roadmap B', { name: 'Roadmap C' });
    await retype('Shipped');
    await app.browser.keys('Enter');
    await refused(STALE);
    assert.deepEqual(board(ROADMAP).data.columns, { doing: 'Review' });
    await (await $('dialog[open] .btn-secondary')).click();
    await closed();
  });

  test('Delete board refuses a board reopened meanwhile, then deletes the closed board’s file', async () => {
    await open({ type: 'deleteBoard', board: OLD_PLANS });
    await app.hook('changeBoard', 'Old plans', { closed: false });
    await submit();
    await refused(STALE);
    assert.ok(existsSync(boardFile(OLD_PLANS)));
    await app.browser.keys('Escape');
    await closed();

    await app.hook('changeBoard', 'Old plans', { closed: true });
    await open({ type: 'deleteBoard', board: OLD_PLANS });
    const text = await dialogText();
    assert.match(text, /Delete board\?/);
    assert.match(text, /Old plans/);
    assert.match(text, /The board, its lists and labels will be permanently deleted\. Cards and pages will stay\./);
    // A destructive dialog opens on its safe choice: Enter there only closes it.
    assert.equal(await app.browser.execute(() => document.activeElement?.textContent), 'Cancel');
    await (await $('dialog[open] .btn-danger')).click();
    await closed();
    await waitFor(() => !existsSync(boardFile(OLD_PLANS)), 5000, 'the board file to go');
    assert.ok(existsSync(boardFile(ROADMAP)));
  });

  test('Delete card reviews the card, disables Delete once it changed, and removes the card file', async () => {
    const cardFile = join(folder, `.quillfen/tasks/${CARD}.json`);
    await open({ type: 'deleteTask', id: CARD });
    let text = await dialogText();
    assert.match(text, /Write report/);
    assert.match(text, /The card will be removed from all these boards:\nRoadmap C · To do/);
    assert.match(text, /Card comments will become unavailable: 0/);
    assert.match(text, /This deletion can’t be undone\./);
    await app.hook('retitleCard', 'Write report', 'Write the report');
    await waitFor(async () => (await dialogText()).includes('The card or your access changed.'), 3000, 'the changed card');
    assert.equal(await (await $('dialog[open] .btn-danger')).isEnabled(), false);
    await app.browser.keys('Escape');
    await closed();
    assert.equal(JSON.parse(readFileSync(cardFile, 'utf8')).data.title, 'Write the report');

    await open({ type: 'deleteTask', id: CARD });
    text = await dialogText();
    assert.match(text, /Write the report/);
    await (await $('dialog[open] .btn-danger')).click();
    await closed();
    await waitFor(() => !existsSync(cardFile), 5000, 'the card file to go');
  });

  test('Restore writes the revision as one step that Ctrl+Z takes back, and refuses a page changed outside', async () => {
    const first = disk('Notes.md');
    await app.hook('openTab', 'Notes.md');
    await (await $('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
    await app.hook('edit', 'Notes.md', '# Notes\n\nSecond draft.\n');
    await app.hook('flush');
    await waitFor(() => disk('Notes.md') === '# Notes\n\nSecond draft.\n', 5000, 'the second draft on disk');
    const history = await app.hook('history', 'Notes.md');
    assert.ok(history.includes(first), JSON.stringify(history));
    const { pages } = await app.hook('ids');

    await open({ type: 'restore', page: pages['Notes.md'], text: first });
    assert.match(await dialogText(), /This creates a new revision\. The current text stays in history\./);
    await waitFor(() => $('dialog[open] button[type=submit]').then((b) => b.isEnabled()), 3000, 'the snapshot');
    await submit();
    await closed();
    await waitFor(() => disk('Notes.md') === first, 5000, 'the restored text on disk');

    // Undo in the page takes the whole restore back.
    await (await $('.workspace-view .ProseMirror')).click();
    await app.browser.keys(['Control', 'z']);
    await waitFor(() => disk('Notes.md') === '# Notes\n\nSecond draft.\n', 5000, 'the undone restore on disk');

    await open({ type: 'restore', page: pages['Notes.md'], text: first });
    await waitFor(() => $('dialog[open] button[type=submit]').then((b) => b.isEnabled()), 3000, 'the snapshot');
    writeFileSync(join(folder, 'Notes.md'), '# Notes\n\nThird, from outside.\n');
    await waitFor(async () => (await app.hook('text', 'Notes.md')) === '# Notes\n\nThird, from outside.\n', 10000, 'the outside change taken in');
    await submit();
    await refused(STALE);
    assert.equal(disk('Notes.md'), '# Notes\n\nThird, from outside.\n');
    await app.browser.keys('Escape');
    await closed();
  });

  const windowMenu = async (label) => {
    await (await $('.window-menu-trigger')).click();
    const index = await app.browser.execute((l) => [...document.querySelectorAll('.popover.menu [role^="menuitem"]')].findIndex((el) => el.textContent === l), label);
    assert.ok(index >= 0, `window menu entry ${label}`);
    await (await app.browser.$$('.popover.menu [role^="menuitem"]'))[index].click();
  };

  test('the window menu finds in the page, opens its appearance, and copies a text page as Markdown', async () => {
    await app.hook('openTab', 'Notes.md');
    await (await $('.workspace-view .block-editor')).waitForExist({ timeout: 10000 });
    await windowMenu('Find in page');
    await (await $('.page-find input')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Escape');
    await windowMenu('Page appearance');
    await (await $('dialog[open]')).waitForExist({ timeout: 5000 });
    await app.browser.keys('Escape');
    await closed();

    await app.hook('openTab', 'Draft.txt');
    await waitFor(async () => (await app.browser.execute(() => document.title)) === 'Draft · Quillfen', 5000, 'the text page');
    await windowMenu('Make a Markdown copy');
    await waitFor(() => existsSync(join(folder, 'Draft.md')), 5000, 'the Markdown copy on disk');
    assert.equal(disk('Draft.md'), 'plain line one\nplain line two\n');
    assert.equal(disk('Draft.txt'), 'plain line one\nplain line two\n');
    // The copy opens once it is made.
    await waitFor(async () => {
      const { tabs, active } = await app.hook('tabs');
      return tabs[active] === 'Draft.md';
    }, 5000, 'the copy to open');
  });
});
