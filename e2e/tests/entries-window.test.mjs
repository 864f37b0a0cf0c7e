// No dead entries in the window: menus, head, tabs, tree and sidebar, pressed one by one (lib/walk.mjs).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { pressChord } from '../lib/keys.mjs';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the window opens something', () => {
  let w;
  const b = () => w.b();

  before(async () => {
    w = await startWalk();
  });

  after(async () => {
    await w?.stop();
  });

  test('the window menu and the project menu', async () => {
    // A web view under WebDriver ignores print(): that entry is driven without one (print-html).
    const skip = ['Print or save as PDF…'];
    await w.walk({ open: () => b().$('.window-menu-trigger').then((el) => el.click()), selector: '.popover.menu [role^="menuitem"]', skip });
    await w.walk({ open: () => w.rightClick('.page-end'), selector: '.popover.menu [role^="menuitem"]', skip });
    await w.walk({ open: () => w.rightClick('.nav-footer'), selector: '.popover.menu [role^="menuitem"]' });
  });

  test('the head: tab strip and toolbar', async () => {
    await w.walk({
      open: async () => {},
      // The tab in front is where the user already is.
      selector: '.workspace-head button:not(.tab.selected .tab-target)',
    });
  });

  test('the tab menus, of the tab in front and of another', async () => {
    await w.walk({ open: () => w.rightClick('.tab-strip .tab.selected .tab-target'), selector: '.popover.menu [role^="menuitem"]' });
    await w.walk({ open: () => w.rightClick('.tab-strip .tab:not(.selected) .tab-target'), selector: '.popover.menu [role^="menuitem"]' });
  });

  test('the tree menus of a page, a folder and a text file', async () => {
    for (const title of ['Other', 'notes', 'todo.txt']) {
      await w.walk({
        open: async () => {
          const row = await b().$(w.treeRow(title));
          if (!(await row.isExisting())) await (await b().$(w.treeRow('notes'))).click();
          await w.rightClick(w.treeRow(title));
        },
        selector: '.popover.menu [role^="menuitem"]',
      });
    }
  });

  test('the sidebar and the page footer', async () => {
    await w.walk({
      open: async () => {},
      selector: '.sidebar button:not([role="treeitem"]):not(.tree *):not(.order-grip):not(.sidebar-resize)',
      // The start page's own rows lead where the user already is.
      skip: ['Start'],
    });
    await w.walk({ open: async () => {}, selector: '.page-end button' });
  });

  test('Ctrl+, opens the settings in a project, with the project\'s own options', async () => {
    await w.reset();
    await pressChord(b(), ['Control'], ',');
    const heading = () => b().execute(() => document.querySelector('dialog[open] h2')?.textContent ?? null);
    await w.waitFor(async () => (await heading()) === 'Settings', 5000, 'the settings').catch(async (error) => {
      throw new Error(`${error.message}: the heading reads ${JSON.stringify(await heading())}`);
    });
    assert.ok(await b().$('//dialog[@open]//*[. = "Board shortcuts in this project"]').isExisting());
    await w.keys('Escape');
    await w.waitFor(async () => !(await b().$('dialog[open]').isExisting()), 3000, 'the settings closed');
  });
});
