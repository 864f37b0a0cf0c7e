// No dead entries in the views beside the page: the project graph and the library that the
// sidebar opens in tabs of their own, and the page shown as a canvas (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the views beside the page opens something', () => {
  let w;
  const b = () => w.b();
  // The view's tab in front, opened from its sidebar shortcut, once its content is there.
  const view = (label, ready) => async () => {
    await w.waitFor(
      () => b().execute((name) => {
        const shortcut = [...document.querySelectorAll('.sidebar button')].find((el) => el.textContent.trim() === name);
        shortcut?.click();
        return !!shortcut;
      }, label),
      5000,
      `the ${label} shortcut`,
    );
    await w.waitFor(async () => (await b().getTitle()).startsWith(label), 10000, label);
    await (await b().$(ready)).waitForExist({ timeout: 20000 });
  };

  before(async () => {
    w = await startWalk();
  });

  after(async () => {
    await w?.stop();
  });

  test('the project graph', async () => {
    const graph = view('Project graph', '.graph-view');
    await w.walk({
      open: async () => {
        await graph();
        // "Page list" is kept for the view: the graph is shown again for the next entry.
        const list = await b().$('.graph-view button[aria-pressed="true"][aria-label="Show graph"]');
        if (await list.isExisting()) await list.click();
        await (await b().$('.graph-view .graph-canvas-host')).waitForExist({ timeout: 20000 });
      },
      selector: '.graph-view button',
    });
  });

  const canvas = async () => {
    await (await b().$('.window-menu-trigger')).click();
    const item = await b().$('//*[contains(@class,"popover")]//*[starts-with(@role,"menuitem")][normalize-space(.) = "Canvas"]');
    await item.waitForExist({ timeout: 3000 });
    await item.click();
    await (await b().$('.workspace-view .canvas-head')).waitForExist({ timeout: 10000 });
  };

  test('the page shown as a canvas: its head', async () => {
    await w.walk({
      open: async () => {
        await canvas();
        // At one scale that is not the fit's, so that "Fit to view" and the scale have something to do.
        await (await b().$('.workspace-view .canvas-head .view-scale')).click();
        await (await b().$('.workspace-view .canvas-head button[aria-label="Zoom in"]')).click();
      },
      selector: '.workspace-view .canvas-head button',
    });
  });

  test("the canvas's menus: of a card, and of the empty plane", async () => {
    const menu = '.popover.menu [role^="menuitem"]';
    await w.walk({
      open: async () => {
        await canvas();
        await w.rightClick('.workspace-view .canvas-card');
      },
      selector: menu,
    });
    await w.walk({
      open: async () => {
        await canvas();
        // Near a corner of the plane, away from the cards the fit puts in its middle.
        const plane = await b().$('.workspace-view .canvas-plane');
        const { width, height } = await plane.getSize();
        await b().action('pointer').move({ origin: plane, x: Math.round(-width / 2) + 12, y: Math.round(height / 2) - 12 }).down({ button: 2 }).up({ button: 2 }).perform();
      },
      selector: menu,
    });
  });

  test('the library', async () => {
    await w.walk({ open: view('Library', '.page-library .library-open'), selector: '.page-library button' });
  });
});
