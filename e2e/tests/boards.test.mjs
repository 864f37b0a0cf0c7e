// The board view in the real program: a board opened from the sidebar shows its lists and cards;
// what the user changes there is checked in the board and card files on disk.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { KEY, pressKeys } from '../lib/keys.mjs';
import { shootElement } from '../lib/dialogs.mjs';

const LAUNCH = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0b01';
const BACKLOG = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a01';
const DOING = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a02';
const SHIPPED = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a03';
const CARD = {
  brief: '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0c01',
  plan: '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0c02',
  review: '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0c03',
  build: '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0c04',
  links: '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0c05',
};

describe('the board view', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const read = (path) => readFileSync(join(folder, path), 'utf8');
  const boardFile = (id) => JSON.parse(read(`.quillfen/boards/${id}.json`));
  const cardFile = (id) => JSON.parse(read(`.quillfen/tasks/${id}.json`));
  // A save writes through a temporary file beside the card files: only card files count.
  const cardFiles = () => readdirSync(join(folder, '.quillfen/tasks')).filter((name) => name.endsWith('.json')).sort();
  /** The columns as the user sees them: name and the names of their tiles. */
  const columns = () =>
    app.browser.execute(() =>
      [...document.querySelectorAll('.board-view [data-group]')].map((column) => ({
        key: column.getAttribute('data-group'),
        name: column.querySelector('.column-name')?.textContent ?? '',
        cards: [...column.querySelectorAll('.board-tile .tile-name')].map((name) => name.textContent),
      })),
    );
  const toast = () => app.browser.execute(() => document.querySelector('.toast .toast-label')?.textContent ?? null);
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const closedDialog = () => waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');
  /** Clicks the element the selector finds, once it can be clicked. */
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  /** Clicks the button under `within` whose text holds `text`. */
  const clickText = async (within, text) => {
    const element = await (await $(within)).$(`button*=${text}`);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  const column = (key) => `.board-view [data-group="${key}"]`;
  const tile = (id) => `.board-tile[data-card="${id}"]`;
  const menuItem = async (label) => {
    const item = await app.browser.$(`//*[@role="menu"]//button[.//*[normalize-space(.)=${JSON.stringify(label)}]]`);
    await item.waitForClickable({ timeout: 3000 });
    await item.click();
  };
  const idOf = async (title) => (await app.hook('ids')).cards[title];
  /** Puts text on the clipboard as another program would; the returned function lets it go. */
  const clipboard = async (text) => {
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end(text);
    await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === text, 5000, 'the clipboard');
    return () => owner.kill();
  };
  /** A mouse drag from the middle of one element to a point `dy` below the middle of another. */
  const drag = async (from, to, dy = 0, dx = 0) => {
    await app.browser
      .action('pointer')
      .move({ origin: await $(from) })
      .down()
      .move({ origin: await $(from), y: 10, duration: 60 })
      .move({ origin: await $(to), x: dx, y: dy, duration: 200 })
      .pause(120)
      .up()
      .perform();
  };
  /** A click with a modifier held from before the press until after the release. */
  const modClick = async (key, selector) => {
    const element = await $(selector);
    const pause = { type: 'pause', duration: 0 };
    await app.browser.performActions([
      { type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: key }, pause, pause, pause, pause, { type: 'keyUp', value: key }] },
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [pause, { type: 'pointerMove', origin: element, x: 0, y: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, pause, pause] },
    ]);
    await app.browser.releaseActions();
  };
  /** Every card file's text, to see which ones a step wrote. */
  const cardTexts = () => Object.fromEntries(cardFiles().map((name) => [name, read(`.quillfen/tasks/${name}`)]));
  const changedCards = (before) => Object.entries(cardTexts()).filter(([name, text]) => before[name] !== text).map(([name]) => name.replace(/\.json$/, ''));
  const live = () => app.browser.execute(() => document.querySelector('.board-view [role="status"][aria-live]')?.textContent ?? '');
  const shoot = (name, selector) => shootElement(app.browser, selector, name);

  const theme = (name) => app.browser.execute((value) => document.documentElement.setAttribute('data-theme', value), name);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boardview');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a board opened from the sidebar shows its lists in order and each list’s cards in their order', async () => {
    const row = await $('.nav-boards .board-item').$('button*=Launch');
    await row.waitForClickable({ timeout: 5000 });
    await row.click();
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 10000 });
    assert.deepEqual(await columns(), [
      { key: BACKLOG, name: 'Backlog', cards: ['Write brief', 'Draft plan', 'Review copy'] },
      { key: DOING, name: 'Doing now', cards: ['Build site', 'Check links'] },
      { key: SHIPPED, name: 'Shipped', cards: [] },
    ]);
    const brief = await app.browser.execute((id) => {
      const tile = document.querySelector(`.board-tile[data-card="${id}"]`);
      return {
        labels: [...tile.querySelectorAll('.card-label')].map((label) => [label.textContent, label.getAttribute('data-color')]),
        check: tile.querySelector('.tile-check')?.getAttribute('aria-label'),
        priority: tile.querySelector('.priority-high') !== null,
      };
    }, CARD.brief);
    assert.deepEqual(brief, { labels: [['Urgent', 'red'], ['Design', 'blue']], check: 'Complete', priority: true });
    await shoot('board-dark', '.board-view');
  });

  test('the composer makes a card per Enter at the end of the list, and a card per pasted line', async () => {
    await click(`${column(BACKLOG)} .column-add`);
    const field = await $(`${column(BACKLOG)} .composer-field`);
    await field.waitForExist({ timeout: 3000 });
    await app.browser.keys('Plan launch');
    await app.browser.keys('Enter');
    await waitFor(async () => (await columns())[0].cards.at(-1) === 'Plan launch', 5000, 'the new card last in Backlog');
    // The field is cleared and keeps the focus for the next card.
    assert.equal(await app.browser.execute(() => document.activeElement?.classList.contains('composer-field') && document.activeElement.value), '');
    const id = await idOf('Plan launch');
    await waitFor(() => existsSync(join(folder, `.quillfen/tasks/${id}.json`)), 5000, 'the new card file');
    assert.deepEqual(cardFile(id), {
      block: null,
      data: { boards: [LAUNCH], due: null, [`list:${LAUNCH}`]: BACKLOG, order: 4096, [`order:${LAUNCH}`]: 4096, priority: 'normal', status: 'todo', title: 'Plan launch' },
      id,
      page: null,
      version: 1,
    });

    const release = await clipboard('First pasted\n\n  Second pasted  \n');
    try {
      const before = cardFiles().length;
      await app.browser.keys(['Control', 'v']);
      await waitFor(async () => (await app.browser.execute(() => document.querySelector('.composer-paste')?.innerText ?? '')).includes('Create a card for each line?'), 5000, 'the question');
      assert.deepEqual(await app.browser.execute(() => [...document.querySelectorAll('.composer-preview li')].map((li) => li.textContent)), ['First pasted', 'Second pasted']);
      await click('.composer-paste .btn-primary');
      await waitFor(async () => (await columns())[0].cards.slice(-3).join('|') === 'Plan launch|First pasted|Second pasted', 5000, 'the pasted cards in line order');
      await waitFor(() => cardFiles().length === before + 2, 5000, 'two more card files');
      const orders = [await idOf('First pasted'), await idOf('Second pasted')].map((card) => cardFile(card).data.order);
      assert.deepEqual(orders, [5120, 6144]);
    } finally {
      release();
    }
    // Escape closes the composer and leaves nothing typed behind.
    await app.browser.keys('Escape');
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('.card-composer'))), 3000, 'the composer closed');
  });

  test('Ctrl+Enter in the composer opens Add card with the typed name, list and position', async () => {
    await click(`${column(DOING)} .column-add`);
    await (await $(`${column(DOING)} .composer-field`)).waitForExist({ timeout: 3000 });
    await app.browser.keys('Ship notes');
    await app.browser.keys(['Control', 'Enter']);
    await (await $('dialog[open] input')).waitForExist({ timeout: 5000 });
    const fields = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] input, dialog[open] select')].map((el) => el.value));
    assert.deepEqual(fields.slice(0, 3), ['Ship notes', DOING, '3']);
    await app.browser.keys('Enter');
    await closedDialog();
    await waitFor(async () => (await columns())[1].cards.join('|') === 'Build site|Check links|Ship notes', 5000, 'the card at the end of Doing now');
  });

  test('lists: added at the end, renamed in place, coloured, archived and restored, deleted; each a board file write', async () => {
    await click('.board-add-list');
    await app.browser.keys('Later');
    await app.browser.keys('Enter');
    await waitFor(async () => (await columns()).map((c) => c.name).join('|') === 'Backlog|Doing now|Shipped|Later', 5000, 'the new list at the end');
    await waitFor(() => boardFile(LAUNCH).data.lists.length === 4, 5000, 'the list in the board file');
    const later = boardFile(LAUNCH).data.lists[3];
    assert.equal(later.name, 'Later');
    await app.browser.keys('Escape');

    // The name turns into a field; Enter saves it.
    await click(`${column(later.id)} button.column-name`);
    await app.browser.keys(['Control', 'a']);
    await app.browser.keys('Someday');
    await app.browser.keys('Enter');
    await waitFor(async () => (await toast()) === 'Saved: Someday', 5000, 'the saved toast');
    await waitFor(() => boardFile(LAUNCH).data.lists[3].name === 'Someday', 5000, 'the renamed list on disk');
    // Escape leaves the name as it was.
    await click(`${column(later.id)} button.column-name`);
    await app.browser.keys('Never');
    await app.browser.keys('Escape');
    assert.equal((await columns())[3].name, 'Someday');

    await click(`${column(later.id)} .column-menu`);
    await menuItem('List color');
    await click('dialog[open] .swatch[data-color="green"]');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.lists[3].color === 'green', 5000, 'the colour on disk');
    assert.equal(await app.browser.execute((s) => document.querySelector(s).getAttribute('data-tint'), column(later.id)), 'green');

    await click(`${column(later.id)} .column-menu`);
    await menuItem('Archive list');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await columns()).length === 3, 5000, 'the archived list hidden');
    await waitFor(() => boardFile(LAUNCH).data.lists[3].closed === true, 5000, 'the list closed on disk');
    await click('.board-lists-trigger');
    await menuItem('Board archive');
    await waitFor(async () => (await dialogText())?.includes('Someday'), 5000, 'the list in the archive');
    await click('dialog[open] .board-archive-lists button');
    await waitFor(async () => (await toast()) === 'List restored', 5000, 'the restore toast');
    await app.browser.keys('Escape');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.lists[3].closed === undefined, 5000, 'the list open on disk');

    // A list no card uses can be deleted.
    await click(`${column(later.id)} .column-menu`);
    await menuItem('Delete list');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.lists.length === 3, 5000, 'the list gone from the board file');
    assert.equal(await toast(), 'List deleted: Someday');
  });

  test('the completion toggle writes the card file, and a linked card’s box in its CRLF page with a byte order mark', async () => {
    const box = `${tile(CARD.links)} .tile-check`;
    await click(box);
    await waitFor(() => cardFile(CARD.links).data.status === 'done', 5000, 'the card done on disk');
    assert.equal(await app.browser.execute((s) => document.querySelector(s).getAttribute('aria-label'), box), 'Reopen');
    await click(box);
    await waitFor(() => cardFile(CARD.links).data.status === 'todo', 5000, 'the card reopened on disk');

    await app.hook('linkCard', 'Review copy', 'Tasks.md', 'Check copy');
    const page = () => readFileSync(join(folder, 'Tasks.md'));
    const before = page();
    await click(`${tile(CARD.review)} .tile-check`);
    await waitFor(() => page().includes('- [x] Check copy'), 5000, 'the ticked box in the page');
    assert.deepEqual(page(), Buffer.from(before.toString('utf8').replace('- [ ] Check copy', '- [x] Check copy')));
    await waitFor(() => cardFile(CARD.review).data.status === 'done', 5000, 'the linked card done on disk');
    assert.equal(page().subarray(0, 3).toString('hex'), 'efbbbf');
  });

  test('filters: a search and a status show as chips, hide cards, and go with Clear filters', async () => {
    await click('.board-filter-trigger');
    await (await $('.board-filter input[type=search]')).waitForExist({ timeout: 3000 });
    await app.browser.keys('brief');
    await waitFor(async () => (await columns()).flatMap((c) => c.cards).join('|') === 'Write brief', 5000, 'only the matching card');
    await app.browser.keys('Escape');
    const chips = () => app.browser.execute(() => [...document.querySelectorAll('.board-chip > span')].map((chip) => chip.textContent));
    assert.deepEqual(await chips(), ['Search: brief']);
    assert.equal(await app.browser.execute(() => document.querySelector('.board-filter-trigger').getAttribute('aria-pressed')), 'true');
    await click('.board-chips .board-chip button');
    await waitFor(async () => (await chips()).length === 0, 3000, 'the chip removed');
    assert.equal((await columns())[0].cards.length, 6);

    await click('.board-filter-trigger');
    const status = await $('.board-filter select');
    await status.waitForExist({ timeout: 3000 });
    await status.selectByAttribute('value', 'done');
    await app.browser.keys('Escape');
    await waitFor(async () => (await columns()).flatMap((c) => c.cards).join('|') === 'Review copy', 5000, 'only the done card');
    assert.deepEqual(await chips(), ['Status: Done']);
    await click('.board-chips .btn-quiet');
    await waitFor(async () => (await chips()).length === 0 && (await columns())[0].cards.length === 6, 3000, 'the filters cleared');
    // Options stay on this device: nothing of them is in the board file.
    assert.equal(JSON.stringify(boardFile(LAUNCH)).includes('"stage"'), false);
  });

  test('the column menu sorts a list by title into the board order, moves all its cards, archives them, each with undo', async () => {
    await click(`${column(DOING)} .column-menu`);
    await menuItem('Sort cards');
    await (await $('dialog[open] select')).waitForExist({ timeout: 3000 });
    const [order] = await app.browser.$$('dialog[open] select');
    await order.selectByAttribute('value', 'title');
    const direction = (await app.browser.$$('dialog[open] select'))[1];
    await direction.selectByAttribute('value', 'desc');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await columns())[1].cards.join('|') === 'Ship notes|Check links|Build site', 5000, 'the list sorted');
    assert.equal(await toast(), 'Manual order saved: 3');
    // Distinct orders are handed round in the new sequence; the card that keeps its number is not written.
    const ships = await idOf('Ship notes');
    await waitFor(() => cardFile(ships).data[`order:${LAUNCH}`] === 1024 && cardFile(CARD.build).data[`order:${LAUNCH}`] === 3072, 5000, 'the sorted order on disk');
    assert.deepEqual([cardFile(CARD.links).data[`order:${LAUNCH}`], cardFile(CARD.links).data.order, cardFile(CARD.build).data[`order:${LAUNCH}`]], [undefined, 2048, 3072]);

    await click(`${column(DOING)} .column-menu`);
    await menuItem('Move all cards');
    await (await $('dialog[open] select')).waitForExist({ timeout: 3000 });
    await (await $('dialog[open] select')).selectByAttribute('value', SHIPPED);
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await columns())[2].cards.join('|') === 'Ship notes|Check links|Build site', 5000, 'the cards moved in order');
    assert.equal((await columns())[1].cards.length, 0);
    await waitFor(() => cardFile(CARD.build).data[`list:${LAUNCH}`] === SHIPPED, 5000, 'the move on disk');
    await clickText('.toast', 'Undo');
    await waitFor(async () => (await columns())[1].cards.join('|') === 'Ship notes|Check links|Build site', 5000, 'the move undone');
    await waitFor(() => cardFile(CARD.build).data[`list:${LAUNCH}`] === DOING, 5000, 'the undo on disk');

    await click(`${column(DOING)} .column-menu`);
    await menuItem('Archive all cards');
    await waitFor(async () => (await dialogText())?.includes('All cards will be archived only on “Launch”. Restore them from Lists and archive.'), 3000, 'the confirmation');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await columns())[1].cards.length === 0, 5000, 'the cards archived');
    assert.equal(await toast(), 'Archived on board: 3');
    await waitFor(() => cardFile(CARD.build).data[`archived:${LAUNCH}`] === true, 5000, 'the archive on disk');
    await clickText('.toast', 'Undo');
    await waitFor(async () => (await columns())[1].cards.length === 3, 5000, 'the archive undone');
    await waitFor(() => cardFile(CARD.build).data[`archived:${LAUNCH}`] === undefined, 5000, 'the undo on disk');
  });

  test('a new board from the sidebar gets the three default lists; closed, it leaves the sidebar, reopens from Closed boards and can be deleted', async () => {
    await click('.nav-boards .nav-add');
    await (await $('dialog[open] input')).waitForExist({ timeout: 5000 });
    await app.browser.keys('Garden');
    await app.browser.keys('Enter');
    await closedDialog();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.board-view .board-name')?.textContent)) === 'Garden', 5000, 'the new board open');
    assert.deepEqual((await columns()).map((c) => c.name), ['To do', 'In progress', 'Done']);
    const garden = (await app.hook('ids')).boards.Garden;
    await waitFor(() => existsSync(join(folder, `.quillfen/boards/${garden}.json`)), 5000, 'the board file');
    assert.deepEqual(boardFile(garden).data.lists.map((list) => list.name), ['To do', 'In progress', 'Done']);

    await click('.board-options-trigger');
    await menuItem('Close board');
    await waitFor(async () => (await dialogText())?.includes('The board will move to Closed boards.'), 3000, 'the confirmation');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.board-closed p')?.textContent)) === 'Board closed · 0 cards', 5000, 'the closed panel');
    await waitFor(() => boardFile(garden).data.closed === true, 5000, 'the board closed on disk');
    const sidebar = () => app.browser.execute(() => [...document.querySelectorAll('.nav-boards .board-item')].map((row) => row.textContent));
    assert.deepEqual(await sidebar(), ['Launch']);

    await clickText('.nav-boards', 'Closed boards');
    await clickText('dialog[open]', 'Garden');
    await closedDialog();
    await clickText('.board-closed', 'Reopen board');
    await waitFor(async () => (await dialogText())?.includes('The board will return to the sidebar'), 3000, 'the reopen confirmation');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await columns()).length === 3, 5000, 'the board open again');
    await waitFor(() => boardFile(garden).data.closed === false, 5000, 'the board reopened on disk');
    assert.deepEqual(await sidebar(), ['Garden', 'Launch']);

    // Only a closed board can be deleted.
    await click('.board-options-trigger');
    await menuItem('Close board');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await click('.board-closed .btn-danger');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(() => !existsSync(join(folder, `.quillfen/boards/${garden}.json`)), 5000, 'the board file gone');
  });

  test('board details store the description, background and completion checkbox; Add field a field', async () => {
    await clickText('.nav-boards', 'Launch');
    await click('.board-options-trigger');
    await menuItem('Board details');
    await (await $('dialog[open] textarea')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Ship the site by spring.');
    assert.match(await dialogText(), /24 \/ 4000 bytes/);
    await click('dialog[open] .swatch[data-color="teal"]');
    await click('dialog[open] .choice input');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.description === 'Ship the site by spring.', 5000, 'the details on disk');
    assert.deepEqual([boardFile(LAUNCH).data.background, boardFile(LAUNCH).data.showCompletion], ['teal', false]);
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.board-view .tile-check').length), 0);
    assert.equal(await app.browser.execute(() => document.querySelector('.board-view').getAttribute('data-tint')), 'teal');
    await shoot('board-tinted', '.board-view');

    await click('.board-options-trigger');
    await menuItem('Add field');
    await (await $('dialog[open] input')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Estimate');
    await (await $('dialog[open] select')).selectByAttribute('value', 'number');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.fields.length === 1, 5000, 'the field on disk');
    assert.deepEqual(boardFile(LAUNCH).data.fields.map(({ name, kind }) => [name, kind]), [['Estimate', 'number']]);
  });

  test('a card dragged by the mouse within its list and into another list writes only its own card file', async () => {
    const board = read(`.quillfen/boards/${LAUNCH}.json`);
    const first = await idOf('First pasted');
    let before = cardTexts();
    await drag(tile(CARD.plan), tile(first), 12);
    await waitFor(async () => (await columns())[0].cards.join('|') === 'Write brief|Review copy|Plan launch|First pasted|Draft plan|Second pasted', 5000, 'Draft plan below First pasted');
    await waitFor(() => changedCards(before).length === 1, 5000, 'the card file written');
    assert.deepEqual(changedCards(before), [CARD.plan]);
    assert.equal(cardFile(CARD.plan).data[`order:${LAUNCH}`], 5632);
    assert.equal(await toast(), 'Moved: Draft plan · Backlog');
    // Marks and ghost are gone with the drop.
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.drag-over, .drop-above, .drop-below, .board-ghost').length), 0);

    before = cardTexts();
    await drag(tile(CARD.brief), `${column(SHIPPED)} .column-cards`);
    await waitFor(async () => (await columns())[2].cards.join('|') === 'Write brief', 5000, 'Write brief in Shipped');
    await waitFor(() => changedCards(before).length === 1, 5000, 'the card file written');
    assert.deepEqual([cardFile(CARD.brief).data[`list:${LAUNCH}`], cardFile(CARD.brief).data[`order:${LAUNCH}`]], [SHIPPED, 1024]);
    await clickText('.toast', 'Undo');
    await waitFor(async () => (await columns())[0].cards[0] === 'Write brief', 5000, 'the move undone');
    await waitFor(() => cardFile(CARD.brief).data[`list:${LAUNCH}`] === BACKLOG, 5000, 'the undo on disk');
    assert.equal(read(`.quillfen/boards/${LAUNCH}.json`), board);
  });

  test('under a due-date sort a drop changes only the list, never the order', async () => {
    await click('.board-filter-trigger');
    await (await $('.board-filter select')).waitForExist({ timeout: 3000 });
    const sort = (await app.browser.$$('.board-filter select'))[1];
    await sort.selectByAttribute('value', 'due');
    await app.browser.keys('Escape');
    const plan = await idOf('Plan launch');
    const before = cardFile(plan).data;
    await drag(tile(plan), `${column(DOING)} .column-cards`);
    await waitFor(() => cardFile(plan).data[`list:${LAUNCH}`] === DOING, 5000, 'the list changed on disk');
    assert.deepEqual(cardFile(plan).data, { ...before, [`list:${LAUNCH}`]: DOING });
    await clickText('.board-chips', 'Clear filters');
  });

  test('keys: arrows move the focus, Alt+Shift+arrows move the card and say so, C archives with undo', async () => {
    // A click would open the card: the keys start from a focused tile.
    await app.browser.execute((s) => document.querySelector(s).focus(), tile(CARD.links));
    await app.browser.keys(['ArrowUp']);
    assert.equal(await app.browser.execute(() => document.activeElement?.querySelector('.tile-name')?.textContent), 'Ship notes');
    await app.browser.keys(['ArrowDown']);
    let before = cardTexts();
    await app.browser.keys(['Alt', 'Shift', 'ArrowUp']);
    await waitFor(async () => (await columns())[1].cards[0] === 'Check links', 5000, 'Check links first');
    assert.equal(await live(), 'Moved: Check links · Doing now · 1/4');
    assert.equal(await app.browser.execute(() => document.activeElement?.querySelector('.tile-name')?.textContent), 'Check links');
    await waitFor(() => changedCards(before).length === 1, 5000, 'the card file written');
    assert.deepEqual(changedCards(before), [CARD.links]);

    before = cardTexts();
    await app.browser.keys(['Alt', 'Shift', 'ArrowRight']);
    await waitFor(async () => (await columns())[2].cards.join('|') === 'Check links', 5000, 'Check links in Shipped');
    assert.equal(await live(), 'Moved: Check links · Shipped');
    await waitFor(() => cardFile(CARD.links).data[`list:${LAUNCH}`] === SHIPPED, 5000, 'the list on disk');
    assert.deepEqual(changedCards(before), [CARD.links]);

    await app.browser.keys(['c']);
    await waitFor(async () => (await columns())[2].cards.length === 0, 5000, 'the card archived');
    assert.equal(await toast(), 'Archived on board');
    await waitFor(() => cardFile(CARD.links).data[`archived:${LAUNCH}`] === true, 5000, 'the archive on disk');
    // The focus went on to what stands next: here the column's add button.
    await waitFor(() => app.browser.execute(() => document.activeElement?.classList.contains('column-add')), 3000, 'the add button focused');
    await clickText('.toast', 'Undo');
    await waitFor(async () => (await columns())[2].cards.join('|') === 'Check links', 5000, 'the archive undone');
    await waitFor(() => cardFile(CARD.links).data[`archived:${LAUNCH}`] === undefined, 5000, 'the undo on disk');
  });

  test('“call” typed into the composer with the pointer over a tile stays in the composer and archives nothing', async () => {
    await click(`${column(SHIPPED)} .column-add`);
    await (await $(`${column(SHIPPED)} .composer-field`)).waitForExist({ timeout: 3000 });
    await app.browser.action('pointer').move({ origin: await $(tile(CARD.links)) }).perform();
    // Key by key: a word with a doubled letter, as typed.
    await pressKeys(app.browser, 'c', 'a', 'l', 'l');
    await waitFor(async () => (await app.browser.execute((s) => document.querySelector(s).value, `${column(SHIPPED)} .composer-field`)) === 'call', 3000, 'the typed word in the field');
    assert.equal((await columns())[2].cards.join('|'), 'Check links');
    assert.equal(cardFile(CARD.links).data[`archived:${LAUNCH}`], undefined);
    await app.browser.keys('Escape');
  });

  test('a list dragged by its heading and moved by Alt+Shift+arrows changes the board file’s list order', async () => {
    const order = () => boardFile(LAUNCH).data.lists.map((list) => list.name);
    await drag(`${column(BACKLOG)} .column-heading .column-count`, `${column(DOING)} .column-heading .column-count`, 0, 60);
    await waitFor(async () => (await columns()).map((c) => c.name).join('|') === 'Doing now|Backlog|Shipped', 5000, 'Backlog after Doing now');
    await waitFor(() => order().join('|') === 'Doing now|Backlog|Shipped', 5000, 'the order on disk');
    assert.equal(await toast(), 'Moved: Backlog · 2/3');
    assert.equal(await app.browser.execute(() => [...document.querySelectorAll('.board-column')].filter((el) => el.style.transform).length), 0);

    await app.browser.execute((s) => document.querySelector(s).focus(), `${column(BACKLOG)} button.column-name`);
    await app.browser.keys(['Alt', 'Shift', 'ArrowLeft']);
    await waitFor(() => order().join('|') === 'Backlog|Doing now|Shipped', 5000, 'Backlog first again');
    assert.equal(await toast(), 'Moved: Backlog · 1/3');
    await clickText('.toast', 'Undo');
    await waitFor(() => order().join('|') === 'Doing now|Backlog|Shipped', 5000, 'the move undone');
    await app.browser.execute((s) => document.querySelector(s).focus(), `${column(BACKLOG)} button.column-name`);
    await app.browser.keys(['Alt', 'Shift', 'ArrowLeft']);
    await waitFor(() => order().join('|') === 'Backlog|Doing now|Shipped', 5000, 'Backlog first');
  });

  test('Ctrl-click and Shift-click pick cards; a picked card dragged takes the group, with undo', async () => {
    // Backlog: Write brief, Review copy, First pasted, Draft plan, Second pasted.
    const first = await idOf('First pasted');
    const second = await idOf('Second pasted');
    await modClick(KEY.Control, tile(first));
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.board-selection .btn-primary')?.textContent)) === 'Selected: 1', 3000, 'one picked');
    await modClick(KEY.Shift, tile(second));
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.board-selection .btn-primary')?.textContent)) === 'Selected: 3', 3000, 'the range picked');
    const picked = () => app.browser.execute(() => [...document.querySelectorAll('.board-tile.picked .tile-name')].map((name) => name.textContent));
    assert.deepEqual(await picked(), ['First pasted', 'Draft plan', 'Second pasted']);
    // Shift-click selects no text.
    assert.equal(await app.browser.execute(() => String(window.getSelection())), '');

    const before = cardTexts();
    await drag(tile(first), tile(CARD.build), 12);
    await waitFor(async () => (await columns())[1].cards.join('|') === 'Ship notes|Build site|First pasted|Draft plan|Second pasted|Plan launch', 5000, 'the group below Build site').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await columns())}`);
    });
    assert.equal(await toast(), 'Moved 3 cards · Doing now');
    await waitFor(() => changedCards(before).length === 3, 5000, 'three card files written');
    assert.deepEqual(changedCards(before).sort(), [first, CARD.plan, second].sort());
    await clickText('.toast', 'Undo');
    await waitFor(async () => (await columns())[0].cards.join('|') === 'Write brief|Review copy|First pasted|Draft plan|Second pasted', 5000, 'the group back');
    // The undo's own save: each of the three card files holds what it held before the drag.
    const held = (id) => JSON.parse(before[`${id}.json`]).data;
    await waitFor(() => [first, CARD.plan, second].every((id) => isDeepStrictEqual(cardFile(id).data, held(id))), 5000, 'the undo on disk');
    await app.browser.keys('Escape');
    await waitFor(async () => (await picked()).length === 0, 3000, 'the selection cleared by Escape');
  });

  test('Select cards edits the priority of the chosen cards in one go, and moves them to a list', async () => {
    await click('.board-select-trigger');
    await (await $('dialog[open] .bulk-cards')).waitForExist({ timeout: 5000 });
    const boxes = await app.browser.$$('dialog[open] .bulk-cards input[type=checkbox]');
    const names = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .bulk-cards .row-label')].map((el) => el.textContent));
    const chosen = ['Draft plan', 'Second pasted'];
    for (const name of chosen) await boxes[names.indexOf(name)].click();
    const selects = await app.browser.$$('dialog[open] select');
    await selects[1].selectByAttribute('value', 'high');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog[open] button[type=submit]').textContent)) === 'Update 2', 3000, 'the count of cards to change');
    const before = cardTexts();
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    assert.equal(await toast(), 'Cards updated: 2');
    const second = await idOf('Second pasted');
    await waitFor(() => changedCards(before).length === 2, 5000, 'two card files written');
    assert.deepEqual([cardFile(CARD.plan).data.priority, cardFile(second).data.priority], ['high', 'high']);
    await clickText('.toast', 'Undo');
    await waitFor(() => cardFile(CARD.plan).data.priority === 'normal' && cardFile(second).data.priority === 'normal', 5000, 'the edit undone');

    // The two stay picked: move them to Shipped.
    await click('.board-selection .btn-primary');
    await (await $('dialog[open] .bulk-cards')).waitForExist({ timeout: 5000 });
    await clickText('dialog[open]', 'Move to list…');
    await (await $('dialog[open] .bulk-preview')).waitForExist({ timeout: 3000 });
    await (await $('dialog[open] select')).selectByAttribute('value', SHIPPED);
    await waitFor(async () => (await dialogText())?.includes('End of “Shipped” · starting at 2'), 3000, 'the preview');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await columns())[2].cards.join('|') === 'Check links|Draft plan|Second pasted', 5000, 'the cards in Shipped').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await columns())}`);
    });
    assert.equal(await toast(), 'Moved 2 cards · Shipped');
    await shoot('board-dark-moved', '.board-view');
  });

  test('Copy to list… copies the chosen cards side by side in their order, Back returns, Undo deletes the copies', async () => {
    const heading = () => app.browser.execute(() => document.querySelector('dialog[open] h2')?.textContent ?? null);
    const chosen = (await columns())[2].cards;
    assert.equal(chosen.length, 3);
    const backlog = (await columns())[0].cards;
    await click('.board-select-trigger');
    await (await $('dialog[open] .bulk-cards')).waitForExist({ timeout: 5000 });
    const boxes = await app.browser.$$('dialog[open] .bulk-cards input[type=checkbox]');
    const names = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .bulk-cards .row-label')].map((el) => el.textContent));
    for (const name of chosen) await boxes[names.indexOf(name)].click();
    await clickText('dialog[open]', 'Copy to list…');
    await waitFor(async () => (await heading()) === 'Copy cards: 3', 5000, 'the copy dialog');
    assert.deepEqual(await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .copy-titles li')].map((el) => el.textContent)), chosen);
    assert.equal(await app.browser.execute(() => document.querySelector('dialog[open] input:not([type])') !== null), false, 'no title field for several cards');
    await clickText('dialog[open]', 'Back');
    await waitFor(async () => (await heading()) === 'Edit cards', 5000, 'the bulk dialog again');
    await clickText('dialog[open]', 'Copy to list…');
    await waitFor(async () => (await heading()) === 'Copy cards: 3', 5000, 'the copy dialog again');
    const selects = await app.browser.$$('dialog[open] select');
    await selects[1].selectByAttribute('value', BACKLOG);
    const position = await $('dialog[open] input[type=number]');
    await position.setValue('2');
    await shoot('board-copy-cards', 'dialog[open]');
    const before = cardTexts();
    await clickText('dialog[open]', 'Copy 3');
    await closedDialog();
    assert.equal(await toast(), 'Copied 3 cards · Launch');
    const expected = [backlog[0], ...chosen, ...backlog.slice(1)];
    await waitFor(async () => (await columns())[0].cards.join('|') === expected.join('|'), 5000, 'the copies in Backlog').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await columns())}`);
    });
    // On disk: three new card files in Backlog, ordered as their sources were.
    const made = () => cardFiles().filter((name) => !(name in before)).map((name) => cardFile(name.replace(/\.json$/, '')).data);
    await waitFor(() => made().length === 3, 5000, 'three new card files');
    const copies = made().sort((a, b) => (a[`order:${LAUNCH}`] ?? a.order) - (b[`order:${LAUNCH}`] ?? b.order));
    assert.deepEqual(copies.map((data) => [data.title, data[`list:${LAUNCH}`]]), chosen.map((title) => [title, BACKLOG]));
    assert.equal((await columns())[2].cards.join('|'), chosen.join('|'), 'the sources stay');
    await clickText('.toast', 'Undo');
    await waitFor(() => made().length === 0, 5000, 'the copies deleted');
    await waitFor(async () => (await columns())[0].cards.join('|') === backlog.join('|'), 5000, 'Backlog as before');
  });

  test('looks: a full tile, drop marks, both themes', async () => {
    await app.hook('changeBoard', 'Launch', {});
    await click('.board-options-trigger');
    await menuItem('Board details');
    await (await $('dialog[open] textarea')).waitForExist({ timeout: 3000 });
    await click('dialog[open] .swatch:not([data-color])');
    await click('dialog[open] .choice input');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    for (const name of ['dark', 'light']) {
      await theme(name);
      await shoot(`board-${name}`, '.board-view');
      await shoot(`board-tile-${name}`, tile(CARD.brief));
    }
    await theme('dark');
    // A drag held over a list: the column and the row are marked, the ghost follows.
    await app.browser
      .action('pointer')
      .move({ origin: await $(tile(CARD.build)) })
      .down()
      .move({ origin: await $(tile(CARD.build)), y: 12, duration: 60 })
      .move({ origin: await $(tile(CARD.brief)), y: 14, duration: 200 })
      .pause(150)
      .perform(true);
    const marks = await app.browser.execute(() => ({
      column: [...document.querySelectorAll('.board-column.drag-over')].map((el) => el.querySelector('.column-name')?.textContent),
      row: [...document.querySelectorAll('.drop-below .tile-name, .drop-above .tile-name')].map((el) => el.textContent),
      ghost: document.querySelector('.board-ghost')?.textContent,
    }));
    assert.deepEqual(marks, { column: ['Backlog'], row: ['Write brief'], ghost: 'Build site' });
    await shoot('board-drop-marks', `${column(BACKLOG)}`);
    await app.browser.keys('Escape');
    await app.browser.action('pointer').up().perform();
    await waitFor(async () => (await app.browser.execute(() => document.querySelectorAll('.drag-over, .drop-above, .drop-below, .board-ghost').length)) === 0, 3000, 'the marks gone');
    assert.equal((await columns())[1].cards.includes('Build site'), true);
    await theme('light');
  });

  test('a narrow window shows a row of column buttons that take a dragged card', async () => {
    // A column takes more than half of the view.
    await app.browser.setWindowSize(480, 900);
    try {
      await waitFor(() => app.browser.execute(() => !!document.querySelector('.column-jumps')), 5000, 'the column buttons');
      const buttons = await app.browser.execute(() => [...document.querySelectorAll('.column-jumps [data-jump]')].map((el) => el.textContent));
      assert.deepEqual(buttons, ['Backlog3', 'Doing now3', 'Shipped3']);
      await shoot('board-narrow-row', '.column-jumps');
      await drag(tile(CARD.brief), `.column-jumps [data-jump="${SHIPPED}"]`);
      await waitFor(() => cardFile(CARD.brief).data[`list:${LAUNCH}`] === SHIPPED, 5000, 'the card in Shipped on disk');
      assert.equal(await toast(), 'Moved: Write brief · Shipped');
    } finally {
      await app.browser.setWindowSize(1280, 824);
    }
  });

  test('the view options stay on this device across a restart', async () => {
    await click('.board-lists-trigger');
    await menuItem('Group by status');
    await waitFor(async () => (await columns()).map((c) => c.name).join('|') === 'To do|In progress|Done', 5000, 'the status columns');
    // The navigation record is saved a moment after a change.
    await new Promise((r) => setTimeout(r, 800));
    await app.stop();
    app = await startApp(home);
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 20000 });
    assert.deepEqual((await columns()).map((c) => c.name), ['To do', 'In progress', 'Done']);
    assert.equal(JSON.stringify(boardFile(LAUNCH)).includes('status"'), false);
    await click('.board-lists-trigger');
    await menuItem('Lists');
    await waitFor(async () => (await columns()).length === 3 && (await columns())[0].name === 'Backlog', 5000, 'the lists again');
  });

  test('a card file changed on disk while a column menu’s action waits: the action refuses and writes nothing', async () => {
    await click(`${column(DOING)} .column-menu`);
    await menuItem('Archive all cards');
    await (await $('dialog[open] button[type=submit]')).waitForExist({ timeout: 3000 });
    const plan = await idOf('Plan launch');
    const file = join(folder, `.quillfen/tasks/${plan}.json`);
    const record = JSON.parse(readFileSync(file, 'utf8'));
    record.data[`order:${LAUNCH}`] = 1;
    writeFileSync(file, JSON.stringify(record, null, 2) + '\n');
    // An outside change of a side file stops the project's writes until it is reviewed.
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.workspace-alert')), 8000, 'the outside change noticed');
    const before = cardTexts();
    await click('dialog[open] button[type=submit]');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog[open] .form-error')?.textContent)) === 'Read-only. Save your changes separately.', 5000, 'the refusal');
    await app.browser.keys('Escape');
    await closedDialog();
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(changedCards(before), []);
    assert.equal((await columns())[1].cards.length, 3);
  });
});
