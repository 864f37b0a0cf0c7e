// "Move to…" in the real program: from the item menu, the preview with the links that change,
// and the bytes the one commit leaves on disk.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('moving a page tree', () => {
  let home;
  let app;
  let folder;
  const { clickText, crop, text, texts } = viewHelpers(() => app.browser);
  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'moves');
    mkdirSync(join(folder, 'hub'), { recursive: true });
    mkdirSync(join(folder, 'archive'), { recursive: true });
    writeFileSync(join(folder, 'hub.md'), '# Hub\n\n[notes](notes.md) and [file](file:///tmp/x)\n');
    writeFileSync(join(folder, 'hub', 'child.md'), '# Child\n\n[up](../hub.md)\n');
    writeFileSync(join(folder, 'notes.md'), '# Notes\n\n[hub](hub.md)\n');
    writeFileSync(join(folder, 'archive', 'old.md'), '# Old\n');
    writeFileSync(join(folder, 'loose.md'), '# Loose\n\n[n](notes.md)\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 3 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  // First: the item-menu cases below right-click, after which the page under the driver counts
  // the right button as held and takes a left press for a chorded move.
  test('a page row dragged onto a folder row opens Move to… for that folder', async () => {
    await waitFor(async () => !(await app.browser.$('dialog[open]').isExisting()), 5000, 'no dialog open');
    const centre = (title) =>
      app.browser.execute((t) => {
        const box = document.querySelector(`.tree [role="treeitem"][title="${t}"]`).getBoundingClientRect();
        return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
      }, title);
    const [fromX, fromY] = await centre('loose.md');
    const [toX, toY] = await centre('archive');
    await app.browser
      .action('pointer', { parameters: { pointerType: 'mouse' } })
      .move({ x: fromX, y: fromY })
      .down()
      .move({ x: fromX, y: fromY + 8, duration: 100 })
      .move({ x: toX, y: toY, duration: 300 })
      .pause(200)
      .up()
      .perform();
    const select = await app.browser.$('dialog[open] select');
    await select.waitForExist({ timeout: 10000 });
    assert.equal(await select.getValue(), 'archive');
    await pressKeys(app.browser, 'Escape');
    await waitFor(async () => !(await app.browser.$('dialog[open]').isExisting()), 5000, 'the dialog closed');
    assert.equal(existsSync(join(folder, 'archive', 'loose.md')), false, 'nothing moves before Move');
  });

  test('from the item menu: the preview lists the moved pages and the rewritten links; Move writes one move', async () => {
    await (await app.browser.$('.tree [role="treeitem"][title="hub.md"]')).click({ button: 'right' });
    await (await app.browser.$('.popover.menu')).waitForExist({ timeout: 3000 });
    await clickText('.popover.menu [role^="menuitem"]', 'Move to…');
    const select = await app.browser.$('dialog[open] select');
    await select.waitForExist({ timeout: 5000 });
    assert.equal(await (await app.browser.$('dialog[open] button[type="submit"]')).isEnabled(), false, 'nothing changed yet');
    await select.selectByAttribute('value', 'archive');
    await pressKeys(app.browser, 'Enter');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 8000, 'the preview');
    assert.equal(await text('dialog[open] .tree-summary'), 'Moving: 2 · Other pages with links: 1');
    const rows = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .tree-row summary')].map((el) => el.textContent));
    assert.deepEqual(rows, ['hub.md → archive/hub.md Links to update: 1', 'hub/child.md → archive/hub/child.md Links to update: 0', 'notes.md Links to update: 1']);
    await (await app.browser.$$('dialog[open] .tree-row summary'))[2].click();
    await crop('dialog[open]', 'move-preview');
    await clickText('dialog[open] button', 'Move');
    // The commit writes the new files before it removes the old ones: wait for the whole of it.
    await waitFor(async () => existsSync(join(folder, 'archive', 'hub', 'child.md')) && !existsSync(join(folder, 'hub.md')) && !existsSync(join(folder, 'hub', 'child.md')), 30000, 'the move on disk');
    assert.equal(readFileSync(join(folder, 'archive', 'hub.md'), 'utf8'), '# Hub\n\n[notes](../notes.md) and [file](file:///tmp/x)\n');
    assert.equal(readFileSync(join(folder, 'archive', 'hub', 'child.md'), 'utf8'), '# Child\n\n[up](../hub.md)\n');
    assert.equal(readFileSync(join(folder, 'notes.md'), 'utf8'), '# Notes\n\n[hub](archive/hub.md)\n');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('hub'), 8000, 'the moved page open');
  });

  test('an outside edit between preview and Move refuses and changes nothing', async () => {
    // The tree draws its rows again after the last move: a row met while it did opens another row's menu.
    await waitFor(async () => {
      await (await app.browser.$('.tree [role="treeitem"][title="loose.md"]')).click({ button: 'right' });
      await (await app.browser.$('.popover.menu')).waitForExist({ timeout: 3000 });
      if ((await texts('.popover.menu [role^="menuitem"]')).includes('Move to…')) return true;
      await app.browser.keys('Escape');
      return false;
    }, 10000, 'the page\'s item menu');
    await clickText('.popover.menu [role^="menuitem"]', 'Move to…');
    const select = await app.browser.$('dialog[open] select');
    await select.waitForExist({ timeout: 5000 });
    await select.selectByAttribute('value', 'archive');
    await pressKeys(app.browser, 'Enter');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 8000, 'the preview');
    writeFileSync(join(folder, 'notes.md'), '# Notes\n\nchanged outside\n');
    await waitFor(async () => (await text('dialog[open] .form-error')) !== null, 10000, 'the preview gone stale');
    assert.equal(await (await app.browser.$('dialog[open] button[type="submit"]')).isEnabled(), false);
    await pressKeys(app.browser, 'Escape');
    assert.equal(existsSync(join(folder, 'archive', 'loose.md')), false);
    assert.equal(readFileSync(join(folder, 'loose.md'), 'utf8'), '# Loose\n\n[n](notes.md)\n');
  });
});
