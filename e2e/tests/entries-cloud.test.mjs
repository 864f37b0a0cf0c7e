// No dead entries in a cloud project, where the cloud's own entries show: the window menu, the
// head with its share and status buttons, the page footer, and a page's tree menu, against the
// stand-in service (lib/walk.mjs).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of a cloud project opens something', () => {
  let w;
  const b = () => w.b();
  const menu = '.popover.menu [role^="menuitem"]';

  before(async () => {
    w = await startWalk({ cloud: true });
  });

  after(async () => {
    await w?.stop();
  });

  // The entries only a cloud project shows were among those pressed.
  const among = (pressed, names) => assert.deepEqual(names.filter((name) => !pressed.includes(name)), [], `pressed: ${JSON.stringify(pressed)}`);

  test('the window menu and the head', async () => {
    // A web view under WebDriver ignores print(): that entry is driven without one (print-html).
    const skip = ['Print or save as PDF…'];
    among(await w.walk({ open: () => b().$('.window-menu-trigger').then((el) => el.click()), selector: menu, skip }), ['Discussion', 'History', 'Download for offline use']);
    among(await w.walk({ open: async () => {}, selector: '.workspace-head button:not(.tab.selected .tab-target)' }), ['Project status · Synced', 'Share']);
  });

  test("the page footer and a page's tree menu", async () => {
    await w.walk({ open: async () => {}, selector: '.page-end button' });
    await w.walk({ open: () => w.rightClick(w.treeRow('Other')), selector: menu });
  });
});
