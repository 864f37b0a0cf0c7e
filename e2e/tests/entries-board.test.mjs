// No dead entries on a board: its toolbar and action row, its options menu, a column's menu, a
// card's actions, My day with the card due, its sidebar row's menu, and the window menu with the
// board in front (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { openSidebarBoard } from '../lib/boards.mjs';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of a board opens something', () => {
  let w;
  const b = () => w.b();
  // The board in front as columns: a view chosen by an earlier entry is kept for the board.
  const board = async () => {
    await w.waitFor(async () => {
      await openSidebarBoard(b(), 'Cards', 5000).catch(() => {});
      if (await b().$('.board-view [data-group]').isExisting()) return true;
      await b().execute(() => [...document.querySelectorAll('.board-view-switch button')].find((el) => el.textContent.trim() === 'Board')?.click());
      return false;
    }, 30000, 'the board shown as columns');
  };
  const menu = '.popover.menu [role^="menuitem"]';

  before(async () => {
    w = await startWalk();
    await w.reset();
    // A line of the start page on a new board, its one card.
    await w.putOnBoard('bullet', 0);
  });

  after(async () => {
    await w?.stop();
  });

  test('the toolbar, the action row and the options menu', async () => {
    await w.walk({ open: board, selector: '.board-toolbar button, .board-actions button' });
    await w.walk({
      open: async () => {
        await board();
        await (await b().$('.board-options-trigger')).click();
      },
      selector: menu,
    });
  });

  test("a column's menu and a card's actions", async () => {
    await w.walk({
      open: async () => {
        await board();
        await (await b().$('.board-view .column-menu')).click();
      },
      selector: menu,
    });
    await w.walk({
      open: async () => {
        await board();
        await w.rightClick('.board-view .board-tile');
        await (await b().$('.card-actions')).waitForExist({ timeout: 3000 });
      },
      selector: '.card-actions button',
      // It takes the board's one card away; card-detail drives it.
      skip: ['Archive on board'],
    });
  });

  test('My day with the card due today', async () => {
    await board();
    await w.rightClick('.board-view .board-tile');
    await (await b().$('.card-actions')).waitForExist({ timeout: 3000 });
    await (await b().$('//*[contains(@class,"card-actions")]//button[normalize-space(.) = "Today"]')).click();
    await w.waitFor(() => b().execute(() => !!document.querySelector('.board-view .board-tile .tile-badge.due')), 10000, 'the card due');
    await w.walk({
      open: async () => {
        await b().execute(() => [...document.querySelectorAll('.sidebar button')].find((el) => el.textContent.trim() === 'My day')?.click());
        await (await b().$('.day-view .card-lines button')).waitForExist({ timeout: 10000 });
      },
      selector: '.day-view button',
    });
  });

  test("the sidebar's board row menu", async () => {
    await w.walk({ open: () => w.rightClick('//*[contains(@class,"nav-boards")]//button[normalize-space(.) = "Cards"]'), selector: menu });
  });

  test('the window menu with the board in front', async () => {
    const skip = ['Print or save as PDF…'];
    await w.walk({
      open: async () => {
        await board();
        await (await b().$('.window-menu-trigger')).click();
      },
      selector: menu,
      skip,
    });
  });
});
