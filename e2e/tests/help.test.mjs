// The keyboard help in the real program: from the start view, the window menu and the command
// search; Ctrl key caps on Linux, the desktop's "Reopen closed tab", the formatting section
// opened and closed, Escape; a cropped screenshot.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;

describe('keyboard help', () => {
  let home;
  let app;
  const b = () => app.browser;
  const { texts, text, clickText, crop } = viewHelpers(b);
  const helpOpen = () => b().execute(() => !!document.querySelector('dialog.keyboard-help[open]'));
  const rows = (section) =>
    b().execute(
      (s) =>
        [...document.querySelectorAll(`dialog.keyboard-help ${s} .key-table tr`)].map((tr) => [
          tr.querySelector('th').textContent,
          [...tr.querySelectorAll('td > *')].map((el) => el.textContent).join(' '),
        ]),
      section,
    );
  const closeHelp = async () => {
    await pressKeys(b(), 'Escape');
    await waitFor(async () => !(await helpOpen()), 5000, 'the help to close');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    const folder = join(home.root, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Notes.md'), '# Notes\n\nSome text.\n');
    const board = 'e1f2a3b4-0000-4000-8000-0000000000b1';
    mkdirSync(join(folder, '.quillfen', 'boards'), { recursive: true });
    writeFileSync(join(folder, '.quillfen', 'project.json'), `${JSON.stringify({ id: 'e1f2a3b4-0000-4000-8000-0000000000f1', version: 1 })}\n`);
    writeFileSync(join(folder, '.quillfen', 'boards', `${board}.json`), `${JSON.stringify({ data: { columns: {}, fields: [], labels: [], lists: [{ id: 'e1f2a3b4-0000-4000-8000-0000000000a1', name: 'To do' }], name: 'Chores' }, id: board, version: 1 })}\n`);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await texts('.tree [role="treeitem"]')).length === 1, LONG, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('from the start view: the application keys with Ctrl, and the formatting section on request', async () => {
    // The project opens on its page: its tab is closed to reach the start view.
    await waitFor(async () => (await b().getTitle()) === 'Notes · Quillfen', LONG, 'the first page');
    await pressChord(b(), ['Control'], 'w');
    await waitFor(async () => (await b().getTitle()) === 'Quillfen', 8000, 'the tab to close');
    await clickText('.start-view .row-label', 'Keyboard shortcuts');
    await waitFor(helpOpen, LONG, 'the help');
    assert.equal(await text('dialog.keyboard-help .dialog-header h2'), 'Keyboard shortcuts');
    const application = await rows('section.help-section');
    assert.deepEqual(application.slice(0, 3), [
      ['Search', 'Ctrl K'],
      ['Project commands', 'Ctrl Shift K'],
      ['Tabs', 'Ctrl Shift O'],
    ]);
    assert.deepEqual(application.at(-1), ['Reopen closed tab', 'Ctrl Shift T']);
    assert.ok(application.some(([label, keys]) => label === 'Toggle sidebar' && keys === 'Ctrl Shift \\'));
    assert.equal(await text('dialog.keyboard-help .dialog-content > .help-note'), 'Type / at the start of a line for blocks or [[ for a page link.');
    // Away from a board, the board keys wait closed; so does the formatting.
    assert.deepEqual(await texts('dialog.keyboard-help details > summary'), ['Boards and cards', 'Text formatting']);
    assert.deepEqual(await b().execute(() => [...document.querySelectorAll('dialog.keyboard-help details')].map((d) => d.open)), [false, false]);
    await clickText('dialog.keyboard-help summary', 'Text formatting');
    await waitFor(() => b().execute(() => document.querySelectorAll('dialog.keyboard-help details')[1].open), 3000, 'the section to open');
    const formatting = await rows('details:nth-of-type(2)');
    assert.deepEqual(formatting[0], ['Bold', 'Ctrl B']);
    assert.deepEqual(formatting.find(([label]) => label === 'Heading 1'), ['Heading 1', 'Ctrl Alt 1']);
    assert.equal(formatting.length, 15);
    await crop('dialog.keyboard-help', 'keyboard-help');
    await closeHelp();
  });

  test('from the window menu on a page, and from the command search with Ctrl+K', async () => {
    await clickText('.tree [role="treeitem"]', 'Notes');
    await waitFor(async () => (await b().getTitle()) === 'Notes · Quillfen', 8000, 'the page to open');
    await (await b().$('.window-menu-trigger')).click();
    await clickText('.popover.menu [role^="menuitem"]', 'Keyboard shortcuts');
    await waitFor(helpOpen, LONG, 'the help from the menu');
    await closeHelp();

    await b().execute(() => document.activeElement?.blur());
    await pressChord(b(), ['Control'], 'k');
    await waitFor(() => b().execute(() => document.activeElement?.classList.contains('search-input')), 5000, 'the search box');
    await pressKeys(b(), ...'keyboard');
    await waitFor(async () => (await texts('.search-result .search-name')).includes('Keyboard shortcuts'), 5000, 'the command');
    await clickText('.search-result .search-name', 'Keyboard shortcuts');
    await waitFor(helpOpen, LONG, 'the help from the search');
    assert.equal(await b().execute(() => !!document.querySelector('dialog.search-dialog[open]')), false);
    await closeHelp();
  });

  test('Shift+? on a board opens the help with "Boards and cards" open', async () => {
    await clickText('.nav-boards .board-item button', 'Chores');
    await (await b().$('.board-view')).waitForExist({ timeout: LONG });
    await b().execute(() => document.activeElement?.blur());
    await pressChord(b(), ['Shift'], '?');
    await waitFor(helpOpen, LONG, 'the help from the board');
    assert.equal(await b().execute(() => document.querySelector('dialog.keyboard-help details').open), true);
    assert.equal(await text('dialog.keyboard-help details .help-note'), 'Hover over a card or focus it with Tab. Card shortcuts are off while typing.');
    const board = await rows('details:nth-of-type(1)');
    assert.deepEqual(board.find(([label]) => label === 'Next / previous card'), ['Next / previous card', 'J / K']);
    assert.deepEqual(board.find(([label]) => label === 'Select cards to drag'), ['Select cards to drag', 'Ctrl + click']);
    assert.equal(board.length, 21);
    await crop('dialog.keyboard-help', 'keyboard-help-board');
    await closeHelp();
  });
});
