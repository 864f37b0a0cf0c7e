// A cloud card's menu in the real program, against the stand-in service: "Add me" on a titled
// card and "Assign to me" on a page line's card, each reaching the service; moving a card to a
// board guests can see, with its warning; the source dialog waiting for the project to sync; and
// "Add to board" on a cloud page naming the card's assignee.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { waitFor } from '../lib/app.mjs';
import { openSidebarBoard, tile } from '../lib/boards.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { install as cardRoutes } from '../lib/service/cards.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const DIALOG = 'dialog.card-dialog[open]';
const MENU = '.popover.card-actions';

describe('a cloud card’s menu', () => {
  let team, cloud, app, project, ann, held, first;

  before(async () => {
    team = await startTeam({ areas: [installAccounts, cardRoutes] });
    ({ cloud, app, project, ann, held } = team);
    // The project window mounts a moment after the project opens.
    first = await app.hook('cloudCard', 'Errands', 'Print flyers');
    await waitFor(() => app.hook('inspectCard', first.card, first.board).then(() => true, () => false), LONG, 'the window');
  });

  after(() => stopTeam(team));

  const h = () => viewHelpers(() => app.browser);
  const synced = () => waitFor(async () => (await app.hook('syncState')).state === 'synced', LONG, 'the project synced');
  const openMenu = async (within) => {
    await (await app.browser.$(`${within} .card-actions-trigger`)).click();
    await (await app.browser.$(MENU)).waitForExist({ timeout: LONG });
  };
  const closeMenu = async () => {
    await app.browser.keys('Escape');
    await waitFor(async () => !(await app.browser.$(MENU).isExisting()), LONG, 'the menu closed');
  };
  const button = (label) =>
    app.browser.execute((m, l) => {
      const found = [...document.querySelectorAll(`${m} button`)].find((el) => el.textContent === l);
      return found ? { disabled: found.disabled } : null;
    }, MENU, label);

  test('"Add me" puts the user on a titled card; the menu then says so', async () => {
    const ids = first;
    await waitFor(() => held.tasks.has(ids.card), LONG, 'the card on the service');
    await app.hook('inspectCard', ids.card, ids.board);
    await (await app.browser.$(`${DIALOG} .card-actions-trigger`)).waitForExist({ timeout: LONG });
    await openMenu(DIALOG);
    assert.deepEqual(await button('Add me'), { disabled: false });
    await h().crop(MENU, 'card-menu-add-me');
    await h().clickText(`${MENU} button`, 'Add me', LONG);
    await waitFor(() => held.tasks.get(ids.card).data.assignee === ann.id, LONG, 'assigned on the service');
    await waitFor(async () => (await h().text(`${DIALOG} .card-members-primary`)) === 'Ann', LONG, 'the people row');
    await closeMenu().catch(() => {});
    await openMenu(DIALOG);
    assert.deepEqual(await button('You’re on this card'), { disabled: true });
    assert.equal(await button('Add me'), null);
    await closeMenu();
  });

  test('"Assign to me" makes the user a page line card’s assignee', async () => {
    const ids = await app.hook('cloudLineCard', 'Calls', 'Calls.md', '- [ ] Call the printer\n');
    await waitFor(() => held.tasks.has(ids.card), LONG, 'the card on the service');
    // A page line's card shows in a panel without the menu: the menu is its tile's on the board.
    await app.browser.keys('Escape');
    await openSidebarBoard(app.browser, 'Calls');
    await app.browser.action('pointer').move({ origin: await app.browser.$(tile(ids.card)) }).perform();
    await (await app.browser.$(`${tile(ids.card)} .tile-menu`)).click();
    await (await app.browser.$(MENU)).waitForExist({ timeout: LONG });
    assert.equal(await h().text(`${MENU} .card-assignee`), 'Unassigned');
    assert.equal(await button('Add me'), null);
    await h().crop(MENU, 'card-menu-assign');
    await h().clickText(`${MENU} .card-assign button`, 'Assign to me', LONG);
    await waitFor(() => held.tasks.get(ids.card).data.assignee === ann.id, LONG, 'assigned on the service');
    await waitFor(async () => (await h().text(`${MENU} .card-assignee`)) === 'Ann', LONG, 'the assignee in the menu');
    assert.deepEqual(await button('Assigned to me'), { disabled: true });
    await closeMenu();
  });

  test('moving a card to a board guests can see warns that they will see it', async () => {
    const from = await app.hook('cloudCard', 'Drafts', 'Spring menu');
    const open = await app.hook('cloudCard', 'Team only', 'Stock count');
    const shown = await app.hook('cloudCard', 'Menu board', 'Soup of the day');
    await waitFor(() => held.tasks.has(from.card) && held.tasks.has(open.card) && held.tasks.has(shown.card), LONG, 'the boards on the service');
    cloud.service.addGrant({ project, kind: 'public', resource: 'board', target: shown.board });
    // The owner's shares are fetched when the window comes online too.
    await app.browser.execute(() => window.dispatchEvent(new Event('online')));
    await app.hook('inspectCard', from.card, from.board);
    await (await app.browser.$(`${DIALOG} .card-actions-trigger`)).waitForExist({ timeout: LONG });
    const hint = () => app.browser.execute((m) => [...document.querySelectorAll(`${m} .card-move .field-hint`)].map((el) => el.textContent), MENU);
    const choose = (name) =>
      app.browser.execute((m, n) => {
        const select = document.querySelector(`${m} .card-move select`);
        select.value = [...select.options].find((option) => option.textContent === n).value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }, MENU, name);
    await waitFor(async () => {
      await openMenu(DIALOG);
      await choose('Menu board');
      if ((await hint()).includes('Guests of this board can see the card too.')) return true;
      await closeMenu();
      return false;
    }, LONG, 'the guests’ warning');
    await app.browser.execute((m) => document.querySelector(`${m} .card-move`).scrollIntoView({ block: 'end' }), MENU);
    await h().crop(`${MENU} .card-move`, 'card-move-guests');
    await choose('Team only');
    await waitFor(async () => !(await hint()).includes('Guests of this board can see the card too.'), LONG, 'no warning for a board without guests');
    await choose('Menu board');
    await h().clickText(`${MENU} .card-move button`, 'Move', LONG);
    await waitFor(() => JSON.stringify(held.tasks.get(from.card).data.boards) === JSON.stringify([shown.board]), LONG, 'moved on the service');
  });

  test('the source dialog of a cloud card waits while changes are still on this device', async () => {
    await synced();
    const ids = await app.hook('cloudCard', 'Sources', 'Order napkins');
    await app.hook('cloudLineCard', 'Lines', 'Lines.md', '- [ ] Count chairs\n- [ ] Order napkins\n');
    await synced();
    await app.hook('inspectCard', ids.card, ids.board);
    const link = `${DIALOG} .card-tools button`;
    await h().clickText(link, 'Link to page', LONG);
    const dialog = 'dialog.card-link[open]';
    await (await app.browser.$(dialog)).waitForExist({ timeout: LONG });
    const state = () =>
      app.browser.execute((d) => ({
        hints: [...document.querySelectorAll(`${d} .field-hint`)].map((el) => el.textContent),
        save: document.querySelector(`${d} button[type=submit]`)?.disabled ?? null,
      }), dialog);
    await waitFor(async () => (await state()).hints.length > 0, LONG, 'the dialog drawn');
    assert.ok(!(await state()).hints.includes('Wait for sync before changing the source.'));
    await app.browser.keys('Escape');
    await waitFor(async () => !(await app.browser.$(dialog).isExisting()), LONG, 'the dialog closed');

    // The service refuses every change: the title's edit stays queued on this device.
    const refused = cloud.service.fault('POST', '/projects/:project/commands', { status: 503, times: 100000 });
    try {
      await app.hook('changeCard', ids.card, { title: 'Order paper napkins' });
      await waitFor(() => refused.hits > 0, LONG, 'a change refused');
      await h().clickText(link, 'Link to page', LONG);
      await (await app.browser.$(dialog)).waitForExist({ timeout: LONG });
      await waitFor(async () => (await state()).hints.includes('Wait for sync before changing the source.'), LONG, 'the wait shown');
      await app.browser.execute((d) => {
        const select = document.querySelector(`${d} select`);
        select.value = [...select.options].find((entry) => entry.textContent.startsWith('Lines')).value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }, dialog);
      await waitFor(() => app.browser.execute((d) => [...document.querySelectorAll(`${d} select`)[1].options].some((entry) => entry.textContent.endsWith('Order napkins')), dialog), LONG, 'the page’s lines');
      const pick = await app.browser.execute((d) => {
        const select = document.querySelectorAll(`${d} select`)[1];
        const option = [...select.options].find((entry) => entry.textContent.endsWith('Order napkins'));
        if (!option) return false;
        select.value = option.value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return true;
      }, dialog);
      assert.ok(pick, 'the line offered');
      assert.equal((await state()).save, true);
      await h().crop(dialog, 'card-link-wait');
    } finally {
      cloud.service.clearFaults();
    }
    await synced();
    await waitFor(async () => !(await state()).hints.includes('Wait for sync before changing the source.'), LONG, 'the wait gone once synced');
    await app.browser.keys('Escape');
  });

  test('"Add to board" on a cloud page names the card’s assignee', async () => {
    const b = app.browser;
    await app.hook('createPage', 'Visits.md', '- [ ] Visit the bakery\n');
    await synced();
    // The card dialog an earlier case opened is closed first: it keeps the page from the pointer.
    await waitFor(async () => {
      if (!(await b.$('dialog[open]').isExisting())) return true;
      await b.keys('Escape');
      return false;
    }, LONG, 'no dialog open');
    await app.hook('openTab', 'Visits.md');
    await (await b.$('.workspace-view .ProseMirror')).waitForExist({ timeout: LONG });
    const shown = () => b.execute(() => !!document.querySelector('dialog[open]')?.innerText.includes('Add to board'));
    await waitFor(async () => {
      if (await shown()) return true;
      const line = await waitFor(async () => {
        for (const candidate of await b.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()).startsWith('Visit')) return candidate;
        return null;
      }, LONG, 'the line');
      await b.action('pointer').move({ origin: line }).down({ button: 2 }).up({ button: 2 }).perform();
      // The line's menu: its entry is a button or menu item named so.
      await waitFor(() => b.execute(() => {
        const entry = [...document.querySelectorAll('button, [role^="menuitem"]')].find((el) => el.textContent.trim() === 'Add to board' && el.getClientRects().length > 0);
        entry?.click();
        return !!entry;
      }), 5000, 'the menu entry');
      return waitFor(shown, 5000, 'the dialog');
    }, LONG, 'the Add to board dialog');
    const options = await b.execute(() => {
      const field = [...document.querySelectorAll('dialog[open] label.field')].find((label) => label.querySelector('.field-label')?.textContent === 'Assignee');
      return field ? [...field.querySelectorAll('option')].map((option) => option.textContent) : null;
    });
    assert.deepEqual(options, ['Unassigned', 'Ann', 'Bob Stone']);
    await b.execute((id) => {
      const select = [...document.querySelectorAll('dialog[open] label.field')].find((label) => label.querySelector('.field-label')?.textContent === 'Assignee').querySelector('select');
      select.value = id;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, team.bob.id);
    await b.execute(() => {
      const create = [...document.querySelectorAll('dialog[open] label.choice')].find((label) => label.textContent === 'New board').querySelector('input');
      if (!create.checked) create.click();
    });
    await h().crop('dialog[open]', 'card-add-to-board-assignee');
    await (await b.$('dialog[open] button[type="submit"]')).click();
    const card = await waitFor(() => [...held.tasks.values()].find((task) => task.data.assignee === team.bob.id && task.block), LONG, 'the card on the service with its assignee');
    assert.ok(card.data.boards.length === 1);
  });
});
