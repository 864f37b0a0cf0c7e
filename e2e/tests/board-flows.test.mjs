// More of the board view in the real program: renaming the board, the card menu's and N's
// composer below a card, folds, restoring from the board archive, the status and priority
// groupings, auto-scroll while dragging, the narrow row's add and menu, Space on a tile and a
// board embedded in a page; each checked in the files on disk.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers, column, tile } from '../lib/boards.mjs';
import { viewHelpers } from '../lib/views.mjs';

// What reaches the disk waits for the save delay and a commit, which a loaded machine stretches.
const DISK = 30000;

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
const URGENT = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0e01';
// Four more empty lists, so the lists are wider than the window.
const MORE = ['Ideas', 'Later', 'Someday', 'Parked'].map((name, i) => ({ id: `6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a1${i}`, name }));

describe('board flows', () => {
  let home;
  let app;
  let folder;
  const h = boardHelpers(
    () => app,
    () => folder,
  );
  const v = viewHelpers(() => app.browser);
  const { boardFile, cardFile, columns, toast, dialogText, closedDialog, click, clickText, menuItem, idOf, drag, cardTexts, changedCards, marks } = h;
  const names = async () => (await columns()).map((c) => c.name);
  const boardTab = async () => {
    await clickText('.nav-boards', 'Launch plan');
    await (await h.$('.board-view.standalone [data-group]')).waitForExist({ timeout: 10000 });
  };
  const focus = (selector) => app.browser.execute((s) => document.querySelector(s).focus(), selector);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boardview');
    const path = join(folder, `.quillfen/boards/${LAUNCH}.json`);
    const board = JSON.parse(readFileSync(path, 'utf8'));
    board.data.lists.push(...MORE);
    writeFileSync(path, JSON.stringify(board, null, 2) + '\n');
    // "Build site" starts tomorrow, so a rule cannot give it a due date of today.
    const build = join(folder, `.quillfen/tasks/${CARD.build}.json`);
    const card = JSON.parse(readFileSync(build, 'utf8'));
    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    card.data.start = [tomorrow.getFullYear(), tomorrow.getMonth() + 1, tomorrow.getDate()].map((n) => String(n).padStart(2, '0')).join('-');
    writeFileSync(build, JSON.stringify(card, null, 2) + '\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await h.$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await clickText('.nav-boards', 'Launch');
    await (await h.$('.board-view [data-group]')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the board renamed from its options menu: the board file and the sidebar', async () => {
    await click('.board-options-trigger');
    await menuItem('Rename');
    await (await h.$('dialog[open] input')).waitForExist({ timeout: 3000 });
    await app.browser.keys(['Control', 'a']);
    await app.browser.keys('Launch plan');
    await app.browser.keys('Enter');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.name === 'Launch plan', DISK, 'the new name on disk');
    assert.equal(await v.text('.board-view .board-name'), 'Launch plan');
    assert.deepEqual(await v.texts('.nav-boards .board-item'), ['Launch plan']);
    // Only the name changed in the board file.
    assert.deepEqual(boardFile(LAUNCH).data.lists.map((list) => list.name), ['Backlog', 'Doing now', 'Shipped', ...MORE.map((list) => list.name)]);
  });

  test('Space on a focused tile opens nothing, scrolls nothing and writes nothing; a focused button keeps its Space', async () => {
    await focus(tile(CARD.brief));
    const before = cardTexts();
    const scrolls = () => app.browser.execute(() => [...document.querySelectorAll('.board-view .column-cards, .board-view [data-columns], .scroll-area')].map((el) => [el.scrollTop, el.scrollLeft]));
    const at = await scrolls();
    await app.browser.keys(' ');
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await scrolls(), at);
    assert.equal(await dialogText(), null);
    assert.equal(await app.browser.execute(() => document.activeElement?.getAttribute('data-card')), CARD.brief);
    assert.deepEqual(changedCards(before), []);

    // The pointer rests on a tile while the add button has the focus: Space presses the button.
    await app.browser.action('pointer').move({ origin: await h.$(tile(CARD.plan)) }).perform();
    await focus(`${column(SHIPPED)} .column-add`);
    await app.browser.keys(' ');
    await (await h.$(`${column(SHIPPED)} .composer-field`)).waitForExist({ timeout: 3000 });
    await app.browser.keys('Escape');
  });

  test('Add card below from the card menu, and N on a tile: the new card right under it', async () => {
    // The menu button shows on a hovered tile.
    await app.browser.action('pointer').move({ origin: await h.$(tile(CARD.brief)) }).perform();
    await click(`${tile(CARD.brief)} .tile-menu`);
    await h.clickText('.card-actions', 'Add card below');
    await (await h.$(`${column(BACKLOG)} .composer-field`)).waitForExist({ timeout: 3000 });
    await app.browser.keys('Under brief');
    await app.browser.keys('Enter');
    await waitFor(async () => (await columns())[0].cards.join('|') === 'Write brief|Under brief|Draft plan|Review copy', 5000, 'the card under Write brief');
    // The composer follows the new card: the next one goes under it.
    await app.browser.keys('Under that');
    await app.browser.keys('Enter');
    await waitFor(async () => (await columns())[0].cards.join('|') === 'Write brief|Under brief|Under that|Draft plan|Review copy', 5000, 'the next card under the first');
    const under = await idOf('Under brief');
    const next = await idOf('Under that');
    await waitFor(() => h.cardFiles().includes(`${next}.json`), DISK, 'the card files');
    // Between 1024 and 2048, then between that and 2048. The default order is a step past the
    // board's highest order value, which a card placed in between does not raise.
    assert.deepEqual([cardFile(under).data[`order:${LAUNCH}`], cardFile(next).data[`order:${LAUNCH}`]], [1536, 1792]);
    assert.deepEqual([cardFile(under).data.order, cardFile(next).data.order], [4096, 4096]);
    await app.browser.keys('Escape');

    await focus(tile(CARD.plan));
    await app.browser.keys('n');
    await (await h.$(`${column(BACKLOG)} .composer-field`)).waitForExist({ timeout: 3000 });
    await app.browser.keys('After plan');
    await app.browser.keys('Enter');
    await waitFor(async () => (await columns())[0].cards.join('|') === 'Write brief|Under brief|Under that|Draft plan|After plan|Review copy', 5000, 'the card under Draft plan');
    await app.browser.keys('Escape');
  });

  test('a list folded and unfolded, all lists collapsed and expanded: only this device’s options change', async () => {
    const board = h.read(`.quillfen/boards/${LAUNCH}.json`);
    await click(`${column(DOING)} .column-fold`);
    await waitFor(() => app.browser.execute((s) => document.querySelector(s)?.classList.contains('folded'), column(DOING)), 3000, 'Doing now folded');
    assert.equal(await v.text(`${column(DOING)} .column-count`), '2');
    await click(`${column(DOING)} .column-unfold`);
    await waitFor(async () => (await columns())[1].cards.length === 2, 3000, 'Doing now open again');

    await click('.board-lists-trigger');
    await menuItem('Collapse all lists');
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.board-view .board-column.folded').length === 7), 3000, 'every list folded');
    await click('.board-lists-trigger');
    await menuItem('Expand all lists');
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.board-view .board-column.folded').length === 0), 3000, 'every list open');
    assert.equal(h.read(`.quillfen/boards/${LAUNCH}.json`), board);
  });

  test('C archives the focused card; the board archive restores it, with undo', async () => {
    await focus(tile(CARD.review));
    await app.browser.keys('c');
    await waitFor(() => cardFile(CARD.review).data[`archived:${LAUNCH}`] === true, DISK, 'the archive on disk');
    assert.equal((await columns())[0].cards.includes('Review copy'), false);

    await click('.board-lists-trigger');
    await menuItem('Board archive');
    await waitFor(async () => (await dialogText())?.includes('Review copy'), 5000, 'the card in the archive');
    const before = cardTexts();
    await click('dialog[open] .board-archive-cards button');
    await waitFor(async () => (await toast()) === 'Restored to board', 5000, 'the restore toast');
    await app.browser.keys('Escape');
    await closedDialog();
    await waitFor(() => cardFile(CARD.review).data[`archived:${LAUNCH}`] === undefined, DISK, 'the card back on disk');
    assert.deepEqual(changedCards(before), [CARD.review]);
    assert.equal((await columns())[0].cards.at(-1), 'Review copy');
    await clickText('.toast', 'Undo');
    await waitFor(() => cardFile(CARD.review).data[`archived:${LAUNCH}`] === true, DISK, 'archived again by the undo');
    await click('.board-lists-trigger');
    await menuItem('Board archive');
    await waitFor(async () => (await dialogText())?.includes('Review copy'), 5000, 'the card in the archive again');
    await click('dialog[open] .board-archive-cards button');
    await app.browser.keys('Escape');
    await closedDialog();
    await waitFor(() => cardFile(CARD.review).data[`archived:${LAUNCH}`] === undefined, DISK, 'the card back');
  });

  test('the status grouping: a new column, a status column renamed, a drop that changes the status', async () => {
    await click('.board-lists-trigger');
    await menuItem('Group by status');
    await waitFor(async () => (await names()).join('|') === 'To do|In progress|Done', 5000, 'the status columns');

    await click('.board-add-column');
    await (await h.$('dialog[open] input')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Review');
    await click('dialog[open] button[type=submit]');
    await closedDialog();
    await waitFor(async () => (await names()).join('|') === 'To do|In progress|Done|Review', 5000, 'the new column last');
    await waitFor(() => boardFile(LAUNCH).data.lists.length === 8, DISK, 'the new list on disk');
    const review = boardFile(LAUNCH).data.lists[7];
    assert.deepEqual([review.name, boardFile(LAUNCH).data.kanbanColumns], ['Review', ['todo', 'doing', 'done', review.id]]);

    await click('.board-options-trigger');
    await menuItem('Column name: To do');
    await (await h.$('dialog[open] input')).waitForExist({ timeout: 3000 });
    await app.browser.keys(['Control', 'a']);
    await app.browser.keys('Queued');
    await app.browser.keys('Enter');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.columns?.todo === 'Queued', DISK, 'the column name on disk');
    assert.equal((await names())[0], 'Queued');

    const before = cardTexts();
    await drag(tile(CARD.build), `${column('doing')} .column-cards`);
    await waitFor(() => cardFile(CARD.build).data.status === 'doing', DISK, 'the status on disk');
    assert.deepEqual(changedCards(before), [CARD.build]);
    // A drop into a list column of the status grouping sets the list.
    await drag(tile(CARD.build), `${column(review.id)} .column-cards`);
    await waitFor(() => cardFile(CARD.build).data[`list:${LAUNCH}`] === review.id, DISK, 'the list on disk');
    assert.equal((await columns())[3].cards.join('|'), 'Build site');
  });

  test('the priority grouping: a drop into Low writes the priority alone', async () => {
    await click('.board-filter-trigger');
    const chooser = await app.browser.$('//*[contains(@class,"board-filter")]//label[.//*[normalize-space(.)="Group by"]]//select');
    await chooser.waitForExist({ timeout: 3000 });
    await chooser.selectByAttribute('value', 'priority');
    await app.browser.keys('Escape');
    await waitFor(async () => (await names()).join('|') === 'High|Normal|Low', 5000, 'the priority columns');
    assert.deepEqual(await v.texts('.board-chip > span'), ['Group by: Priority']);
    const before = cardFile(CARD.brief).data;
    await drag(tile(CARD.brief), `${column('low')} .column-cards`);
    await waitFor(() => cardFile(CARD.brief).data.priority === 'low', DISK, 'the priority on disk');
    // In manual order the card also takes its place in the column, as in any other grouping.
    assert.deepEqual(cardFile(CARD.brief).data, { ...before, priority: 'low', [`order:${LAUNCH}`]: 1024 });
    await clickText('.board-chips', 'Clear filters');
    await waitFor(async () => (await names())[0] === 'Queued', 5000, 'the status grouping again');
    await click('.board-lists-trigger');
    await menuItem('Lists');
    await waitFor(async () => (await names())[0] === 'Backlog', 5000, 'the lists again');
  });

  test('a board embedded in a page: its columns with options of their own; a drag there writes the card file', async () => {
    await app.hook('embedBoard', 'Launch plan', 'Tasks.md', 'Other line');
    const index = await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Tasks'));
    assert.ok(index >= 0, `the Tasks row: ${JSON.stringify(await v.texts('.tree [role="treeitem"]'))}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    const embed = '.block-preview .board-view';
    await (await h.$(`${embed} [data-group]`)).waitForExist({ timeout: 10000 });
    assert.deepEqual((await columns(embed)).slice(0, 3).map((c) => c.name), ['Backlog', 'Doing now', 'Shipped']);
    await v.crop(embed, 'board-embedded').catch(() => {});

    // The embed groups by status; the board's own tab keeps its lists.
    await click(`${embed} .board-lists-trigger`);
    await menuItem('Group by status');
    await waitFor(async () => (await columns(embed)).map((c) => c.name).join('|') === 'Queued|In progress|Done|Review', 5000, 'the embed by status');
    const before = cardTexts();
    await app.browser.execute((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), `${embed} ${tile(CARD.plan)}`);
    await drag(`${embed} ${tile(CARD.plan)}`, `${column('done', embed)} .column-cards`);
    await waitFor(() => cardFile(CARD.plan).data.status === 'done', DISK, 'the status on disk');
    assert.deepEqual(changedCards(before), [CARD.plan]);
    // Keys typed into the page stay in the page.
    assert.equal(await app.browser.execute(() => !!document.querySelector('.visual-editor')), true);

    await boardTab();
    assert.equal((await names())[0], 'Backlog');
  });

  test('a card held at the right edge scrolls the lists and drops in the list under the pointer', async () => {
    await boardTab();
    const area = '.board-view .board-lists';
    const box = await app.browser.execute((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { right: r.right, top: r.top, width: r.width, scroll: document.querySelector(s).scrollWidth };
    }, area);
    assert.ok(box.scroll > box.width + 300, `the lists overflow: ${JSON.stringify(box)}`);
    assert.equal(await app.browser.execute((s) => document.querySelector(s).scrollLeft, area), 0);
    const from = await h.$(tile(CARD.links));
    const y = Math.round(box.top + 120);
    const x = Math.round(box.right - 3);
    // One pointer across two calls: held at the edge while the test looks, then let go.
    const mouse = (actions) => app.browser.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
    await mouse([
      { type: 'pointerMove', origin: from, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: from, x: 0, y: 12, duration: 60 },
      { type: 'pointerMove', origin: 'viewport', x, y, duration: 200 },
      { type: 'pause', duration: 900 },
    ]);
    const during = await app.browser.execute((s) => ({ left: document.querySelector(s).scrollLeft, marked: document.querySelector(s).hasAttribute('data-drag-scroll') }), area);
    assert.ok(during.left > 200 && during.marked, `scrolled while held: ${JSON.stringify(during)}`);
    await mouse([{ type: 'pointerUp', button: 0 }]);
    await app.browser.releaseActions();
    // The lists scroll until the drop, so the list under the pointer is read after it:
    // the one under the pointer, or the nearest one when it is over a gap.
    const under = await app.browser.execute(
      (s, x) => {
        const gap = (r) => (x < r.left ? r.left - x : x > r.right ? x - r.right : 0);
        const lists = [...document.querySelectorAll(`${s} > [data-group]`)].map((el) => [el.getAttribute('data-group'), gap(el.getBoundingClientRect())]);
        return lists.sort((a, b) => a[1] - b[1])[0][0];
      },
      area,
      x,
    );
    await waitFor(() => cardFile(CARD.links).data[`list:${LAUNCH}`] !== DOING, DISK, 'the card moved on disk');
    assert.equal(cardFile(CARD.links).data[`list:${LAUNCH}`], under);
    assert.ok(MORE.some((list) => list.id === under), `a list to the right: ${under}`);
    await waitFor(async () => (await marks()) === 0, 3000, 'marks and the scroll mark gone');
    const left = await app.browser.execute((s) => document.querySelector(s).scrollLeft, area);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.browser.execute((s) => document.querySelector(s).scrollLeft, area), left, 'the scroll stops with the drop');
    await clickText('.toast', 'Undo');
    await waitFor(() => cardFile(CARD.links).data[`list:${LAUNCH}`] === DOING, DISK, 'the move undone');
    await app.browser.execute((s) => (document.querySelector(s).scrollLeft = 0), area);
  });

  test('the narrow row: its add button and menu act on the column in view', async () => {
    await boardTab();
    await app.browser.setWindowSize(480, 900);
    try {
      await waitFor(() => app.browser.execute(() => !!document.querySelector('.column-jumps')), 5000, 'the column buttons');
      await app.browser.execute(() => (document.querySelector('.board-view .board-lists').scrollLeft = 0));
      const current = () => app.browser.execute(() => document.querySelector('.column-jumps [aria-current="true"]')?.getAttribute('data-jump'));
      await waitFor(async () => (await current()) === BACKLOG, 3000, 'Backlog current');
      await click('.column-jumps-row > button[aria-label="Add card"]');
      await (await h.$(`${column(BACKLOG)} .composer-field`)).waitForExist({ timeout: 3000 });
      await app.browser.keys('From the row');
      await app.browser.keys('Enter');
      await waitFor(async () => (await columns())[0].cards.at(-1) === 'From the row', 5000, 'the card last in Backlog');
      await app.browser.keys('Escape');

      await click(`.column-jumps [data-jump="${SHIPPED}"]`);
      await waitFor(async () => (await current()) === SHIPPED, 3000, 'Shipped current');
      await v.crop('.column-jumps-row', 'board-narrow-row-current').catch(() => {});
      await click('.column-jumps-row > button[aria-haspopup="menu"]');
      await waitFor(() => app.browser.execute(() => document.querySelector('[role="menu"]')?.getAttribute('aria-label')), 3000, 'the menu');
      assert.equal(await app.browser.execute(() => document.querySelector('[role="menu"]').getAttribute('aria-label')), 'List actions: Shipped');
      await menuItem('Add card');
      await (await h.$(`${column(SHIPPED)} .composer-field`)).waitForExist({ timeout: 3000 });
      // No doubled letters: the driver's typing merges them.
      await app.browser.keys('Sent from the menu');
      await app.browser.keys('Enter');
      const id = await waitFor(() => idOf('Sent from the menu'), 5000, 'the card made');
      await waitFor(() => cardFile(id).data[`list:${LAUNCH}`] === SHIPPED, DISK, 'the card in Shipped on disk');
      await app.browser.keys('Escape');
    } finally {
      await app.browser.setWindowSize(1280, 824);
    }
  });

  test('a rule’s change that takes a card out of the filter: its toast beside the rule’s notice in the card’s dialog; Undo puts the card back', async () => {
    await boardTab();
    // Selects by value, as the pointer does.
    const choose = (selector, index, value) =>
      app.browser.execute(
        (s, k, v) => {
          const select = document.querySelectorAll(`${s} select`)[k];
          select.value = v;
          select.dispatchEvent(new Event('change', { bubbles: true }));
        },
        selector,
        index,
        value,
      );
    const rules = 'dialog.rules-dialog[open]';
    const form = 'dialog.rule-form[open]';
    const shown = () => app.browser.execute((f) => document.querySelector(f) !== null, form);
    await click('.board-options-trigger');
    await menuItem('Board rules');
    await (await h.$(rules)).waitForExist({ timeout: 5000 });
    // A label added sets the status to Done, and a due date of today, which the card's start
    // (tomorrow) does not allow: that rule cannot apply and says so.
    await clickText(rules, 'Create rule');
    await waitFor(shown, 5000, 'the rule form');
    await choose(form, 0, 'label');
    await choose(form, 2, 'status');
    await choose(form, 3, 'done');
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => !(await shown()), 5000, 'the status rule');
    await clickText(rules, 'Create rule');
    await waitFor(shown, 5000, 'the rule form');
    await choose(form, 0, 'label');
    await choose(form, 2, 'due');
    await app.browser.execute((f) => {
      const input = document.querySelector(`${f} input[type="number"]`);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '0');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, form);
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => !(await shown()), 5000, 'the due rule');
    await clickText(rules, 'Done');
    await closedDialog();

    await click('.board-filter-trigger');
    const status = await h.$('.board-filter select');
    await status.waitForExist({ timeout: 3000 });
    const stage = cardFile(CARD.build).data.status;
    assert.notEqual(stage, 'done');
    await status.selectByAttribute('value', stage);
    await app.browser.keys('Escape');
    // Its list may be past the lists in view, which draw no tiles.
    const inView = () => app.browser.execute((k) => document.querySelector(`.board-view.standalone [data-group="${k}"]`)?.scrollIntoView({ inline: 'start' }), cardFile(CARD.build).data[`list:${LAUNCH}`]);
    await inView();
    await waitFor(async () => (await columns()).some((c) => c.cards.includes('Build site')), 5000, 'the card shown under the filter').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await columns())}`);
    });
    const before = cardFile(CARD.build);

    await click(`${tile(CARD.build)} .tile-name`);
    await (await h.$('dialog.card-dialog[open] .card-labels')).waitForExist({ timeout: 5000 });
    await clickText('dialog.card-dialog .card-labels', 'Labels');
    await (await h.$('dialog.card-dialog .labels-dialog input[type="checkbox"]')).waitForExist({ timeout: 5000 });
    await (await app.browser.$$('dialog.card-dialog .labels-dialog input[type="checkbox"]'))[0].click();
    await waitFor(() => cardFile(CARD.build).data.status === 'done', DISK, 'the status the rule set, on disk');
    assert.deepEqual(cardFile(CARD.build).data[`labels:${LAUNCH}`], [URGENT]);
    assert.equal(cardFile(CARD.build).data.due, null);
    const notices = (within) => app.browser.execute((w) => [...document.querySelectorAll(`${w} .toast .toast-label`)].map((el) => el.textContent), within);
    await waitFor(async () => {
      const seen = await notices('dialog.card-dialog[open]');
      return seen.includes('Card hidden by filter') && seen.includes('Someone edited this field. Pick a value.');
    }, 5000, 'both the toast and the notice in the dialog').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await notices('dialog.card-dialog[open]'))}`);
    });
    assert.equal((await columns()).some((c) => c.cards.includes('Build site')), false);

    // Closed, the window shows the toast; its Undo puts back what the change wrote.
    await click('dialog.card-dialog[open] > .dialog-header .dialog-close');
    await closedDialog();
    await waitFor(async () => (await notices('body')).includes('Card hidden by filter'), 5000, 'the window’s toast');
    const undo = await app.browser.$('//div[contains(@class,"toasts")]/div[contains(@class,"toast")][.//span[normalize-space(.)="Card hidden by filter"]]//button[normalize-space(.)="Undo"]');
    await undo.click();
    await waitFor(() => cardFile(CARD.build).data.status === stage, DISK, 'the status put back on disk');
    assert.equal(cardFile(CARD.build).data[`labels:${LAUNCH}`] ?? null, before.data[`labels:${LAUNCH}`] ?? null);
    await inView();
    await waitFor(async () => (await columns()).some((c) => c.cards.includes('Build site')), 5000, 'the card shown again');
    await click('.board-chips .btn-quiet');
  });
});
