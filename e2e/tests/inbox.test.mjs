// The personal inbox in the real program against the stand-in: capturing cards in the personal
// space, the unsent capture text kept across a restart, filter and sort, archiving the displayed
// cards with the confirmation and the undo, one card archived and restored, opening a row, and a
// row's own menu on a right-click.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers, openSidebarBoard } from '../lib/boards.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { startCloud, untilSynced } from '../lib/service.mjs';
import { install as inboxRoutes } from '../lib/service/inbox.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const BOARD = '.inbox-view .inbox-board';
const CAPTURE = `${BOARD} .inbox-capture input`;

describe('the personal inbox', () => {
  let home, cloud, ann, personal, app, team, roadmap;
  const h = () => viewHelpers(() => app.browser);
  const rows = () => h().texts(`${BOARD} .inbox-row-title`);
  const served = (title) => [...personal.tasks.values()].find((task) => task.data.title === title && !task.deleted);
  const synced = () => waitFor(async () => {
    const state = await app.hook('syncState');
    return state?.state === 'synced' && state.queue.length === 0;
  }, LONG, 'the inbox synced');

  const openInbox = async () => {
    await h().clickText('.nav-item[data-order-key="inbox"] .nav-label', 'Inbox', LONG);
    await waitFor(async () => (await h().text(`${BOARD} [data-testid="inbox-status"]`))?.startsWith('Only me'), LONG, 'the inbox board');
  };

  const capture = async (title) => {
    const field = await app.browser.$(CAPTURE);
    await field.click();
    await pressKeys(app.browser, ...title, 'Enter');
    await waitFor(async () => (await rows()).includes(title), LONG, `“${title}” listed`);
  };

  /** Ticks the transfer's confirmation, again while the dialog redraws, until it holds. */
  const tick = () =>
    waitFor(async () => {
      await app.browser.execute(() => {
        const box = document.querySelector('.inbox-transfer .inbox-confirm-tick input');
        if (box && !box.checked) box.click();
      });
      return app.browser.execute(() => document.querySelector('.inbox-transfer .inbox-confirm-tick input')?.checked === true);
    }, LONG, 'the confirmation ticked');
  const start = async () => {
    app = await startApp(home);
    await waitFor(async () => {
      const state = await app.hook('account');
      return state.user && !state.unverified && !state.offline;
    }, LONG, 'the account');
    const state = await app.hook('syncState');
    if (state?.project !== personal.id) await app.hook('openCloud', personal.id);
    await openInbox();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [inboxRoutes] });
    ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    personal = cloud.service.createProject({ name: 'Ann’s space', owner: ann.id, personal: true });
    app = await startApp(home);
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    await app.hook('openCloud', personal.id);
    await openInbox();
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  test('captured cards reach the service as private inbox cards; the unsent capture text survives a restart', async () => {
    assert.equal(await h().text(`${BOARD} .inbox-empty`), 'No cards yet');
    await capture('Call the printer');
    await capture('Buy milk');
    await synced();
    const card = served('Buy milk');
    assert.ok(card, 'the card on the service');
    assert.equal(typeof card.data.inboxAt, 'number');
    assert.deepEqual(card.data.boards, []);
    assert.equal(card.page, null);
    assert.deepEqual(await rows(), ['Buy milk', 'Call the printer'], 'newest first');

    const field = await app.browser.$(CAPTURE);
    await field.click();
    await pressKeys(app.browser, ...'half a thought');
    await waitFor(async () => (await field.getValue()) === 'half a thought', LONG, 'the typed draft');
    await app.stop();
    await start();
    await waitFor(async () => (await (await app.browser.$(CAPTURE)).getValue()) === 'half a thought', LONG, 'the draft after the restart');
    assert.deepEqual(await rows(), ['Buy milk', 'Call the printer']);
    // Submitting clears the kept draft.
    await (await app.browser.$(CAPTURE)).click();
    await pressKeys(app.browser, 'Enter');
    await waitFor(async () => (await rows()).includes('half a thought'), LONG, 'the draft captured');
    assert.equal(await (await app.browser.$(CAPTURE)).getValue(), '');
    await h().crop(BOARD, 'inbox-board');
  });

  test('filter and sort; archiving the displayed cards asks first, lists them, and is undone within the status line', async () => {
    await synced();
    await search('MILK', ['Buy milk']);
    await search('', 3);
    await app.browser.execute((s) => {
      const el = document.querySelector(s);
      el.value = 'alpha';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, `${BOARD} .inbox-filters select`);
    await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(['Buy milk', 'Call the printer', 'half a thought']), LONG, 'alphabetical');
    // "Buy milk" and "Call the printer" both hold an i; "half a thought" does not.
    await search('i', 2);
    await h().clickText(`${BOARD} .inbox-displayed`, 'Archive displayed cards (2)', LONG);
    await waitFor(async () => JSON.stringify(await h().texts('.inbox-confirm-list li')) === '["Buy milk","Call the printer"]', LONG, 'the confirmation lists the cards');
    assert.ok((await h().text('dialog[open]'))?.includes('Filtered-out cards and board archives will stay unchanged.'));
    await h().clickText('dialog[open] .dialog-actions button', 'Archive', LONG);
    await waitFor(async () => (await h().text(`${BOARD} .inbox-done`))?.startsWith('Archived: 2'), LONG, 'the status line');
    await waitFor(() => served('Buy milk')?.data.inboxArchived === true && served('Call the printer')?.data.inboxArchived === true, LONG, 'archived on the service');
    assert.equal(served('half a thought').data.inboxArchived ?? false, false, 'the filtered-out card unchanged');
    await h().clickText(`${BOARD} .inbox-done button`, 'Undo', LONG);
    await waitFor(() => !served('Buy milk')?.data.inboxArchived && !served('Call the printer')?.data.inboxArchived, LONG, 'restored on the service');
    await waitFor(async () => (await rows()).length === 2, LONG, 'both listed again');
  });

  test('one card archived in the inbox shows in the archive and comes back; a row opens the card', async () => {
    await search('', 3);
    const index = (await rows()).indexOf('Buy milk');
    await (await app.browser.$$(`${BOARD} .inbox-row-archive`))[index].click();
    await waitFor(async () => !(await rows()).includes('Buy milk'), LONG, 'gone from the inbox');
    await h().clickText(`${BOARD} .inbox-switch span`, 'Archive', LONG);
    await waitFor(async () => JSON.stringify(await rows()) === '["Buy milk"]', LONG, 'in the archive');
    await h().clickText(`${BOARD} .inbox-row-archive`, 'Restore to Inbox', LONG);
    await waitFor(async () => (await h().text(`${BOARD} .inbox-empty`)) === 'Archive is empty', LONG, 'the archive empty');
    await waitFor(() => served('Buy milk') && !served('Buy milk').data.inboxArchived, LONG, 'restored on the service');
    await h().clickText(`${BOARD} .inbox-switch span`, 'Inbox', LONG);
    await h().clickText(`${BOARD} .inbox-row-title`, 'Buy milk', LONG);
    // The card's panel opens with its title in the title field.
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.card-panel input, .card-panel textarea')].some((el) => el.value === 'Buy milk')), LONG, 'the card opened');
    // The card's own inbox actions archive it and bring it back.
    await h().clickText('.card-panel .card-inbox-archive', 'Archive in Inbox', LONG);
    await waitFor(() => served('Buy milk')?.data.inboxArchived === true, LONG, 'archived from the card');
    await h().clickText('.card-panel .card-inbox-archive', 'Restore to Inbox', LONG);
    await waitFor(() => served('Buy milk') && !served('Buy milk').data.inboxArchived, LONG, 'restored from the card');
    // "Copy card" makes another inbox card here; archived again, it leaves the list as it was.
    await h().clickText('.card-panel .card-inbox-copy', 'Copy card', LONG);
    const title = await app.browser.$('.card-copy .inbox-copy input:not([type])');
    await title.waitForExist({ timeout: LONG });
    await app.browser.execute((el) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'Buy oat milk');
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, title);
    assert.ok(!(await h().text('.card-copy'))?.includes('Excludes members'), 'no board-card note for an inbox card');
    await h().clickText('.card-copy .dialog-actions button', 'Copy', LONG);
    await waitFor(async () => (await h().texts('.toast .toast-label')).includes('Copied · Inbox'), LONG, 'the copy notice');
    await waitFor(() => served('Buy oat milk') && typeof served('Buy oat milk').data.inboxAt === 'number', LONG, 'the copy in the personal space');
    assert.ok(served('Buy milk'), 'the original stays');
    await waitFor(async () => (await rows()).includes('Buy oat milk'), LONG, 'the copy listed');
    await (await app.browser.$$(`${BOARD} .inbox-row-archive`))[(await rows()).indexOf('Buy oat milk')].click();
    await waitFor(async () => !(await rows()).includes('Buy oat milk'), LONG, 'the copy archived');
    await waitFor(() => served('Buy oat milk')?.data.inboxArchived === true, LONG, 'archived on the service');
  });

  test('beside a board of another project the dock loads the personal cards on their own replica; a card captured there goes to the personal space', async () => {
    await app.hook('createCloud', 'Team');
    team = await waitFor(async () => {
      const state = await app.hook('syncState');
      return state?.project && state.project !== personal.id ? state.project : null;
    }, LONG, 'the team project open');
    roadmap = await app.hook('createBoard', 'Roadmap');
    await openSidebarBoard(app.browser, 'Roadmap', LONG);
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    const DOCK = '.inbox-dock .inbox-board';
    const docked = () => h().texts(`${DOCK} .inbox-row-title`);
    await waitFor(async () => JSON.stringify(await docked()) === JSON.stringify(['half a thought', 'Buy milk', 'Call the printer']), LONG, 'the personal cards in the dock');
    const field = await app.browser.$(`${DOCK} .inbox-capture input`);
    await field.click();
    await pressKeys(app.browser, ...'From the roadmap', 'Enter');
    await waitFor(() => served('From the roadmap'), LONG, 'the card in the personal space');
    assert.equal([...cloud.service.projects.get(team).tasks.values()].length, 0, 'nothing went to the open project');
    assert.equal((await app.hook('syncState')).project, team, 'the open project stays');
    await h().crop('.inbox-dock', 'inbox-dock');
  });

  test('a docked card moved onto the board: a lost reply is sent again with the same request and the card is made once; a stale order asks for a new preview', async () => {
    const DOCK = '.inbox-dock .inbox-board';
    const held = cloud.service.projects.get(team);
    for (const title of ['First', 'Second']) await app.hook('createCard', roadmap, title);
    await untilSynced(app, 'the board cards on the service');
    /** Opens the transfer of `title` and waits for the board's order: `places` positions to choose from. */
    const openTransfer = async (title, places) => {
      await waitFor(async () => {
        const clicked = await app.browser.execute((d, name) => {
          const row = [...document.querySelectorAll(`${d} .inbox-row`)].find((el) => el.querySelector('.inbox-row-title')?.textContent === name);
          row?.querySelector('.icon-button')?.click();
          return !!row;
        }, DOCK, title);
        return clicked && (await h().texts('[role="menu"] .row-label')).includes('Move to board');
      }, LONG, `the menu of “${title}”`);
      await h().clickText('[role="menu"] .row-label', 'Move to board', LONG);
      await waitFor(() => app.browser.execute((n) => {
        const position = document.querySelectorAll('.inbox-transfer select')[3];
        return !!position && !position.disabled && position.options.length === n;
      }, places), LONG, 'the preview with the board order');
    };

    await openTransfer('From the roadmap', 3);
    // The end of "No list" by default: after the two cards there.
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.inbox-transfer select')[3]?.selectedOptions[0]?.textContent === '3'), LONG, 'the end of the list chosen');
    assert.ok((await h().text('.inbox-transfer')).includes('Move the content to the board and remove the card from my Inbox. History stays private.'));
    await h().crop('dialog[open].inbox-transfer', 'inbox-transfer');
    const dropped = cloud.service.fault('POST', '/projects/:project/inbox-transfer', { drop: true });
    await tick();
    await h().clickText('.inbox-transfer .dialog-actions .btn-primary', 'Move to board', LONG);
    await waitFor(async () => (await h().texts('.toast .toast-label')).includes('Moved · Roadmap'), LONG, 'the moved notice');
    assert.equal(dropped.hits, 1);
    const posts = cloud.service.log.filter((entry) => entry.method === 'POST' && entry.path.endsWith('/inbox-transfer'));
    assert.equal(posts.length, 2, 'the lost reply asked again');
    assert.equal(cloud.service.transfers.length, 1, 'one transfer made');
    const moved = [...held.tasks.values()].filter((task) => task.data.title === 'From the roadmap');
    assert.equal(moved.length, 1, 'one card on the board');
    assert.deepEqual(moved[0].data.boards, [roadmap]);
    const orders = [...held.tasks.values()].filter((task) => task.data.title !== 'From the roadmap').map((task) => task.data.order);
    assert.ok(orders.every((order) => order < moved[0].data.order), 'placed at the end');
    assert.equal(served('From the roadmap'), undefined, 'gone from the personal space');
    await waitFor(async () => !(await h().texts(`${DOCK} .inbox-row-title`)).includes('From the roadmap'), LONG, 'gone from the dock');
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.board-view .board-tile .tile-name')].some((el) => el.textContent === 'From the roadmap')), LONG, 'the tile on the board');

    // Copy, with the board's order changed by someone else after the preview.
    await openTransfer('Buy milk', 4);
    await app.browser.execute(() => document.querySelectorAll('.inbox-transfer input[type="radio"]')[1].click());
    await waitFor(async () => (await h().texts('.inbox-transfer .field-label')).includes('Card title'), LONG, 'the copy fields');
    assert.deepEqual(await h().texts('.inbox-transfer .inbox-keep label span'), ['Description', 'Checklists', 'Completed items', 'Dates, repeat and reminder', 'Status and priority'], 'what a copy keeps (no files to offer)');
    await h().clickText('.inbox-transfer .inbox-keep label span', 'Description', LONG);
    cloud.service.applyChange(team, { kind: 'task', id: crypto.randomUUID(), patch: { title: 'Elsewhere', boards: [roadmap], order: 1 }, expected: {} }, ann.id);
    await tick();
    await h().clickText('.inbox-transfer .dialog-actions .btn-primary', 'Copy to board', LONG);
    await waitFor(async () => (await h().text('.inbox-transfer .form-error')) === 'The card, board or list order changed. Refresh the preview and check the position.', LONG, 'the stale preview');
    assert.equal(await app.browser.execute(() => document.querySelector('.inbox-transfer .inbox-confirm-tick input').checked), false, 'the confirmation unticked');
    await h().clickText('.inbox-transfer .dialog-actions button', 'Refresh preview', LONG);
    await waitFor(async () => (await h().texts('.inbox-transfer select option')).includes('5'), LONG, 'the new order');
    await tick();
    await h().clickText('.inbox-transfer .dialog-actions .btn-primary', 'Copy to board', LONG);
    await waitFor(async () => (await h().texts('.toast .toast-label')).includes('Copied · Roadmap'), LONG, 'the copied notice');
    assert.equal([...held.tasks.values()].filter((task) => task.data.title === 'Buy milk').length, 1, 'one copy');
    assert.deepEqual(cloud.service.transfers.at(-1).request.copy, { title: 'Buy milk', description: false, checklists: true, checked: true, dates: true, stage: true, attachments: false }, 'the copy sent with what it keeps');
    assert.ok(served('Buy milk'), 'the original stays in the inbox');
    const ids = cloud.service.transfers.map((entry) => entry.request.id);
    assert.equal(new Set(ids).size, ids.length, 'the refreshed preview sent a new request');
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => !(await app.browser.$('.inbox-dock').isExisting()), LONG, 'the dock closed');
  });

  test('a docked card with a file copied onto the board: the note on private folder paths, the file copied by name with the card', async () => {
    const DOCK = '.inbox-dock .inbox-board';
    const held = cloud.service.projects.get(team);
    const file = crypto.randomUUID();
    const bytes = Buffer.from('%PDF-1.4 receipt\n');
    const version = cloud.service.putAsset(personal.id, file, 'Private/Receipts/receipt.pdf', bytes);
    cloud.service.applyChange(personal.id, { kind: 'task', id: crypto.randomUUID(), patch: { title: 'Pay the receipt', inboxAt: Date.now(), boards: [], attachments: [file] }, expected: {} }, ann.id);
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => {
      const clicked = await app.browser.execute((d) => {
        const row = [...document.querySelectorAll(`${d} .inbox-row`)].find((el) => el.querySelector('.inbox-row-title')?.textContent === 'Pay the receipt');
        row?.querySelector('.icon-button')?.click();
        return !!row;
      }, DOCK);
      return clicked && (await h().texts('[role="menu"] .row-label')).includes('Move to board');
    }, LONG, 'the menu of the card with a file');
    await h().clickText('[role="menu"] .row-label', 'Move to board', LONG);
    await waitFor(() => app.browser.execute(() => {
      const position = document.querySelectorAll('.inbox-transfer select')[3];
      return !!position && !position.disabled && position.options.length > 0;
    }), LONG, 'the preview with the board order');
    await app.browser.execute(() => document.querySelectorAll('.inbox-transfer input[type="radio"]')[1].click());
    await h().clickText('.inbox-transfer .inbox-keep label span', 'Attachments (1)', LONG);
    await waitFor(async () => (await h().texts('.inbox-transfer .field-hint')).includes('Files will be copied without private folder paths. The originals will stay in your personal space.'), LONG, 'the note on the files');
    await h().crop('dialog[open].inbox-transfer', 'inbox-transfer-files');
    const before = cloud.service.transfers.length;
    await tick();
    await h().clickText('.inbox-transfer .dialog-actions .btn-primary', 'Copy to board', LONG);
    await waitFor(() => cloud.service.transfers.length === before + 1, LONG, 'the transfer');
    await waitFor(async () => !(await app.browser.$('dialog[open].inbox-transfer').isExisting()), LONG, 'the dialog closed');
    const sent = cloud.service.transfers.at(-1).request;
    assert.equal(sent.copy.attachments, true);
    assert.deepEqual(sent.files, [{ id: file, version }], 'the file sent at the version the client holds');
    const copies = [...held.tasks.values()].filter((task) => task.data.title === 'Pay the receipt');
    assert.equal(copies.length, 1, 'one copy on the board');
    const [copied] = copies[0].data.attachments;
    assert.notEqual(copied, file);
    assert.equal(held.assets.get(copied).path, 'Attachments/receipt.pdf', 'copied by name, without the private folders');
    assert.deepEqual(held.assets.get(copied).bytes, bytes);
    assert.equal(personal.assets.get(file).deleted, false, 'the original stays in the personal space');
    assert.ok(served('Pay the receipt'), 'the card stays in the inbox');
    // The program's board gets the copy with its file.
    await waitFor(async () => (await app.hook('syncState'))?.state === 'synced', LONG, 'the board synced');
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.board-view .board-tile .tile-name')].some((el) => el.textContent === 'Pay the receipt')), LONG, 'the copy on the board');
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => !(await app.browser.$('.inbox-dock').isExisting()), LONG, 'the dock closed');
  });

  test('a docked card dragged onto the board: status columns take no mark; between two tiles of a list the transfer opens at that list and place', async () => {
    const DOCK = '.inbox-dock .inbox-board';
    const held = cloud.service.projects.get(team);
    const b = boardHelpers(() => app, () => home.root);
    const row = (title) => app.browser.$(`//*[contains(@class,"inbox-dock")]//*[contains(@class,"inbox-row-title") and normalize-space(.)=${JSON.stringify(title)}]`);
    /** The inbox marks as text: the marked columns, the marked row edges, and how many board marks. */
    const marks = () => app.browser.execute(() => [
      [...document.querySelectorAll('[data-inbox-drop]')].map((el) => el.getAttribute('data-group')).join(','),
      [...document.querySelectorAll('[data-inbox-edge]')].map((el) => `${el.getAttribute('data-card')}:${el.getAttribute('data-inbox-edge')}`).join(','),
      document.querySelectorAll('.drag-over, .drop-above, .drop-below').length,
    ].join(' | '));
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => (await h().texts(`${DOCK} .inbox-row-title`)).includes('half a thought'), LONG, 'the dock');

    // The board groups by status: a row held over "To do" marks nothing and drops nothing.
    const todo = '.board-view [data-group="todo"]';
    await waitFor(() => app.browser.$(todo).isExisting(), LONG, 'the status columns');
    /** Presses on a dock row and holds it over `over` (an element, with an offset): the drag stays lifted. */
    const hold = async (title, over, y = 0) => {
      await app.browser.action('pointer', { id: 'inbox-drag' }).move({ origin: await row(title) }).down().move({ origin: await row(title), y: 10, duration: 60 }).move({ origin: over, y, duration: 200 }).perform();
    };
    const release = async (over, y = 0) => app.browser.action('pointer', { id: 'inbox-drag' }).move({ origin: over, y, duration: 50 }).up().perform();
    await hold('half a thought', await app.browser.$(todo));
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.board-ghost')), LONG, 'the card lifted');
    assert.equal(await marks(), ' |  | 0', 'no target over a status column');
    await release(await app.browser.$(todo));
    assert.equal(await app.browser.$('dialog[open].inbox-transfer').isExisting(), false, 'no transfer from a status column');

    // Someone gives the board a list with two cards: the board now groups by lists.
    const next = '5b0f2a31-7c4e-4d7b-9a11-2f3e4d5c6b7a';
    const [one, two] = ['6c1e3b42-8d5f-4e8c-8b22-3a4f5e6d7c8b', '7d2f4c53-9e6a-4f9d-9c33-4b5a6f7e8d9c'];
    const board = held.boards.get(roadmap);
    cloud.service.applyChange(team, { kind: 'board', id: roadmap, data: { ...board.data, lists: [{ id: next, name: 'Next' }] }, expected: board.version });
    cloud.service.applyChange(team, { kind: 'task', id: one, patch: { title: 'Next one', boards: [roadmap], order: 100, [`list:${roadmap}`]: next }, expected: {} }, ann.id);
    cloud.service.applyChange(team, { kind: 'task', id: two, patch: { title: 'Next two', boards: [roadmap], order: 200, [`list:${roadmap}`]: next }, expected: {} }, ann.id);
    await app.hook('syncNow');
    const tile = (id) => `.board-view [data-group="${next}"] .board-tile[data-card="${id}"]`;
    await waitFor(async () => (await app.browser.$(tile(one)).isExisting()) && (await app.browser.$(tile(two)).isExisting()), LONG, 'the list and its cards');

    // Held over the lower half of the first tile: the list and that edge are marked, in the
    // inbox's own marks, never the board's.
    const box = await app.browser.execute((s) => document.querySelector(s).getBoundingClientRect().height, tile(one));
    await hold('half a thought', await app.browser.$(tile(one)), Math.floor(box / 4));
    await waitFor(async () => (await marks()) === `${next} | ${one}:below | 0`, LONG, 'the list and the row edge marked');
    await h().crop(`.board-view [data-group="${next}"]`, 'inbox-drop');
    await release(await app.browser.$(tile(one)), Math.floor(box / 4));
    await waitFor(() => app.browser.execute(() => {
      const selects = document.querySelectorAll('dialog[open].inbox-transfer select');
      const position = selects[3];
      return !!position && !position.disabled && position.options.length === 3 && selects[2].selectedOptions[0]?.textContent === 'Next' && position.selectedOptions[0]?.textContent === '2';
    }), LONG, 'the transfer at the list, after the first card');
    assert.equal(await marks(), ' |  | 0', 'the marks gone with the drop');
    await tick();
    await h().clickText('.inbox-transfer .dialog-actions .btn-primary', 'Move to board', LONG);
    await waitFor(async () => (await h().texts('.toast .toast-label')).includes('Moved · Roadmap'), LONG, 'the moved notice');
    const moved = [...held.tasks.values()].find((task) => task.data.title === 'half a thought' && !task.deleted);
    assert.equal(moved.data[`list:${roadmap}`], next);
    assert.ok(moved.data.order > 100 && moved.data.order < 200, `between the two cards (${moved.data.order})`);
    await waitFor(async () => JSON.stringify((await b.columns()).find((column) => column.key === next)?.cards) === '["Next one","half a thought","Next two"]', LONG, 'the tile between the two');
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => !(await app.browser.$('.inbox-dock').isExisting()), LONG, 'the dock closed');
  });

  test('a docked row opens its card: the personal space at its inbox, the card in its panel', async () => {
    const DOCK = '.inbox-dock .inbox-board';
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => (await h().texts(`${DOCK} button.inbox-row-title`)).includes('Buy milk'), LONG, 'the dock rows as buttons');
    await h().clickText(`${DOCK} button.inbox-row-title`, 'Buy milk', LONG);
    await waitFor(async () => (await app.hook('syncState'))?.project === personal.id, LONG, 'the personal space open');
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.card-panel input, .card-panel textarea')].some((el) => el.value === 'Buy milk')), LONG, 'the card in its panel');
    await waitFor(() => app.browser.execute((s) => !!document.querySelector(s), BOARD), LONG, 'the inbox tab with the personal cards');
  });

  test('on a narrow screen the personal cards open in a dialog from the board options', async () => {
    await app.hook('openCloud', team);
    await waitFor(async () => (await app.hook('syncState'))?.project === team, LONG, 'the team project open');
    await app.browser.setWindowSize(700, 900);
    try {
      await waitFor(async () => {
        await app.browser.execute(() => [...document.querySelectorAll('.nav-boards button, .nav-boards .nav-label')].find((el) => el.textContent.trim() === 'Roadmap')?.click());
        return app.browser.execute(() => !!document.querySelector('.board-view .board-options-trigger'));
      }, LONG, 'the board open');
      // The menu may open while the board still draws: it is asked for until its item takes the click.
      await waitFor(async () => {
        if (!(await app.browser.execute(() => !!document.querySelector('[role="menu"]')))) await app.browser.execute(() => document.querySelector('.board-view .board-options-trigger').click());
        return app.browser.execute(() => {
          const item = [...document.querySelectorAll('[role="menu"] button, [role="menu"] [role="menuitem"]')].find((el) => el.textContent.trim() === 'Personal cards');
          item?.click();
          return !!item;
        });
      }, LONG, '"Personal cards" in the board options');
      const DIALOG = 'dialog[open].inbox-dock-dialog';
      await waitFor(async () => (await h().texts(`${DIALOG} .inbox-row-title`)).includes('Buy milk'), LONG, 'the personal cards in the dialog');
      assert.equal(await app.browser.execute(() => !!document.querySelector('.inbox-dock')), false, 'no side pane on a narrow screen');
      await h().crop(DIALOG, 'inbox-dock-dialog');
      await app.browser.execute(() => document.querySelector('dialog[open].inbox-dock-dialog .dialog-close, dialog[open].inbox-dock-dialog [aria-label="Close"]')?.click());
    } finally {
      await app.browser.setWindowSize(1280, 824);
    }
  });

  // Last: after a menu opened by the driver's right-click, the web view keeps that button held.
  test('a row’s right-click opens its card’s actions, not the project menu', async () => {
    await app.hook('openCloud', personal.id);
    await waitFor(async () => (await app.hook('syncState'))?.project === personal.id, LONG, 'the personal space open');
    await openInbox();
    await waitFor(async () => (await rows()).includes('Buy milk'), LONG, 'the row');
    const at = await app.browser.execute((s) => {
      const r = [...document.querySelectorAll(s)].find((el) => el.textContent === 'Buy milk').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    }, `${BOARD} .inbox-row-title`);
    await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move(at).down({ button: 2 }).up({ button: 2 }).perform();
    await (await app.browser.$('[role="menu"]')).waitForExist({ timeout: LONG });
    const items = await h().texts('[role="menu"] .row-label');
    assert.equal(items.at(-1), 'Archive in Inbox', JSON.stringify(items));
    assert.ok(!items.includes('Switch project'), JSON.stringify(items));
    await app.browser.keys('Escape');
    await waitFor(async () => !(await app.browser.$('[role="menu"]').isExisting()), LONG, 'the menu closed');
  });

  /** Types `value` into the search field (opening the filters first) until the rows are `expected`. */
  async function search(value, expected) {
    const field = `${BOARD} .inbox-filters input[type="search"]`;
    if (!(await (await app.browser.$(field)).isExisting())) await h().clickText(`${BOARD} .inbox-filter-toggle span`, 'Filter and sort', LONG);
    await waitFor(async () => {
      await app.browser.execute((s, v) => {
        const el = document.querySelector(s);
        if (!el || el.value === v) return;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }, field, value);
      return typeof expected === 'number' ? (await rows()).length === expected : JSON.stringify(await rows()) === JSON.stringify(expected);
    }, LONG, `the rows for “${value}”`);
  }
});
