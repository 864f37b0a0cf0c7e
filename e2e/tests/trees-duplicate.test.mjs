// "Duplicate" in the real program: from the tree's item menu, with and without nested pages,
// the preview of what will be written, the tick, and the bytes the copies leave on disk.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('duplicating a page tree', () => {
  let home;
  let app;
  let folder;
  const { clickText, crop, text } = viewHelpers(() => app.browser);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'trees');
    mkdirSync(join(folder, 'Plan'), { recursive: true });
    writeFileSync(join(folder, 'Plan.md'), '# Plan\n\nSee [[Plan/Step]] and [[Notes]].\n\npassword = hunter2\n');
    writeFileSync(join(folder, 'Plan', 'Step.md'), '# Step\n\n- [x] first\n- [ ] second\n\nUp: [plan](../Plan.md)\n');
    writeFileSync(join(folder, 'Notes.md'), '# Notes\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 2 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  const openMenu = async (label) => {
    await waitFor(() => app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === t), label), 5000, `the row ${label}`);
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), label);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click({ button: 'right' });
    await (await app.browser.$('.popover.menu')).waitForExist({ timeout: 3000 });
  };

  test('the page alone: its own links follow, others go; the tick enables Duplicate', async () => {
    await openMenu('Notes');
    await clickText('.popover.menu [role^="menuitem"]', 'Duplicate');
    const name = await app.browser.$('dialog[open] input:not([type])');
    await name.waitForExist({ timeout: 5000 });
    await waitFor(async () => (await name.getValue()) !== '', 3000, 'the proposed name');
    // The proposed name is selected: typing replaces it.
    let typing = app.browser.action('key');
    for (const k of 'notes two') typing = typing.down(k).up(k);
    await typing.perform();
    assert.equal(await name.getValue(), 'notes two');
    assert.equal(await text('dialog[open] .choice'), null, 'no nested pages to include');
    await pressKeys(app.browser, 'Enter');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 8000, 'the preview');
    assert.equal(await text('dialog[open] .tree-summary'), 'Pages: 1 · Only on this device');
    const submit = await app.browser.$('dialog[open] button[type="submit"]');
    assert.equal(await submit.isEnabled(), false);
    await (await app.browser.$('dialog[open] .choice input')).click();
    assert.equal(await submit.isEnabled(), true);
    await submit.click();
    await waitFor(async () => existsSync(join(folder, 'notes two.md')), 8000, 'the copy on disk');
    assert.equal(readFileSync(join(folder, 'notes two.md'), 'utf8'), '# Notes\n');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('notes two'), 8000, 'the copy open');
  });

  test('with nested pages: links between the copies rewritten, a secret block and outside links dropped', async () => {
    await openMenu('Plan');
    await clickText('.popover.menu [role^="menuitem"]', 'Duplicate');
    const name = await app.browser.$('dialog[open] input:not([type])');
    await name.waitForExist({ timeout: 5000 });
    await name.setValue('plan b');
    await clickText('dialog[open] .choice', 'Include nested pages (1)');
    await clickText('dialog[open] button', 'Preview');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 8000, 'the preview');
    assert.equal(await text('dialog[open] .tree-summary'), 'Pages: 2 · Only on this device');
    const rows = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .tree-row summary')].map((el) => el.textContent));
    assert.deepEqual(rows, [
      'Plan.md → plan b.md Links redirected: 1 · Omitted: 1 links, 1 blocks, 0 task bindings, 0 layout and property entries',
      'Plan/Step.md → plan b/Step.md Links redirected: 1 · Omitted: 0 links, 0 blocks, 0 task bindings, 0 layout and property entries',
    ]);
    await (await app.browser.$('dialog[open] .tree-row summary')).click();
    await crop('dialog[open]', 'duplicate-preview');
    // Back keeps the form; the preview made again is the same.
    await clickText('dialog[open] button', 'Back');
    await clickText('dialog[open] button', 'Preview');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 8000, 'the preview again');
    await (await app.browser.$('dialog[open] .choice input')).click();
    await clickText('dialog[open] button', 'Duplicate');
    await waitFor(async () => existsSync(join(folder, 'plan b', 'Step.md')), 8000, 'the copies on disk');
    assert.equal(readFileSync(join(folder, 'plan b.md'), 'utf8'), '# Plan\n\nSee [[plan%20b/Step.md]] and .\n\n\n');
    assert.equal(readFileSync(join(folder, 'plan b', 'Step.md'), 'utf8'), '# Step\n\n- [x] first\n- [ ] second\n\nUp: [plan](../plan%20b.md)\n');
    assert.equal(readFileSync(join(folder, 'Plan.md'), 'utf8'), '# Plan\n\nSee [[Plan/Step]] and [[Notes]].\n\npassword = hunter2\n');
  });

  test('an outside edit between preview and confirm refuses and writes nothing', async () => {
    await openMenu('Notes');
    await clickText('.popover.menu [role^="menuitem"]', 'Duplicate');
    const name = await app.browser.$('dialog[open] input:not([type])');
    await name.waitForExist({ timeout: 5000 });
    await name.setValue('notes three');
    await clickText('dialog[open] button', 'Preview');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 8000, 'the preview');
    writeFileSync(join(folder, 'Notes.md'), '# Notes\n\nchanged outside\n');
    await waitFor(async () => (await text('dialog[open] .form-error')) !== null, 10000, 'the preview gone stale');
    assert.equal(await (await app.browser.$('dialog[open] button[type="submit"]')).isEnabled(), false);
    await pressKeys(app.browser, 'Escape');
    assert.equal(existsSync(join(folder, 'notes three.md')), false);
  });
});
