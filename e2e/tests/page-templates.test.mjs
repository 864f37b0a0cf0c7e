// Page templates in the real program: saving the open page as a template, a page made from it
// with its cleaned text on disk, the list kept over a restart, and removing an entry.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('page templates', () => {
  let home;
  let app;
  let folder;
  const { clickText, crop, text, texts } = viewHelpers(() => app.browser);

  const open = async () => {
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
    await app.hook('openTab', 'plans/weekly.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('weekly'), 8000, 'the page open');
  };
  const showTemplates = async () => {
    await (await app.browser.$('.icon-button[aria-label="New"]')).click();
    await (await app.browser.$('.popover.menu')).waitForExist({ timeout: 3000 });
    await clickText('.popover.menu [role^="menuitem"]', 'Page templates');
    await (await app.browser.$('dialog[open].page-templates, dialog[open] .page-templates, .page-templates')).waitForExist({ timeout: 5000 });
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'templates');
    mkdirSync(join(folder, 'plans'), { recursive: true });
    writeFileSync(join(folder, 'plans', 'weekly.md'), '# Weekly\n\n## Goals\n\n- [x] ship it\n- [ ] rest\n\nSee [[other]].\n\napi token: abc\n');
    writeFileSync(join(folder, 'other.md'), '# Other\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await open();
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('save as template, then a page from it: heading, kept blocks and empty boxes on disk', async () => {
    await showTemplates();
    assert.ok((await texts('dialog[open] p')).includes('No templates yet.'));
    await clickText('dialog[open] button', 'Save as template');
    await waitFor(async () => (await texts('dialog[open] .template-row .row-label')).includes('plans/weekly.md'), 5000, 'the listed template');
    assert.equal((await texts('dialog[open] button')).includes('Save as template'), false);
    await clickText('dialog[open] .template-row .row-label', 'plans/weekly.md');
    const name = await app.browser.$('dialog[open] input');
    await name.waitForExist({ timeout: 5000 });
    assert.equal(await text('dialog[open] .template-preview'), '## Goals\n- [ ] ship it\n- [ ] rest');
    assert.match(await text('dialog[open] .field-hint'), /Blocks skipped: 2$/);
    let typing = app.browser.action('key');
    for (const k of 'next week') typing = typing.down(k).up(k);
    await typing.perform();
    await waitFor(async () => (await text('dialog[open] .template-target')) !== null, 3000, 'the target');
    assert.equal(await text('dialog[open] .template-target'), 'Only on this device · plans/next week.md');
    await crop('dialog[open]', 'template-preview');
    await pressKeys(app.browser, 'Enter');
    await waitFor(() => existsSync(join(folder, 'plans', 'next week.md')), 8000, 'the new page');
    assert.equal(readFileSync(join(folder, 'plans', 'next week.md'), 'utf8'), '# next week\n## Goals\n- [ ] ship it\n- [ ] rest\n');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('next week'), 8000, 'the page open');
  });

  test('a name ending in .txt is refused', async () => {
    await showTemplates();
    await clickText('dialog[open] .template-row .row-label', 'plans/weekly.md');
    const name = await app.browser.$('dialog[open] input');
    await name.waitForExist({ timeout: 5000 });
    await name.setValue('notes.txt');
    assert.equal(await text('dialog[open] .template-target'), null);
    assert.equal(await (await app.browser.$('dialog[open] button[type="submit"]')).isEnabled(), false);
    await pressKeys(app.browser, 'Escape');
  });

  test('the list survives a restart; removing the entry keeps the page', async () => {
    await app.stop();
    app = await startApp(home);
    const tree = async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1;
    const openButton = () => app.browser.execute(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Open folder'));
    await waitFor(async () => (await tree()) || (await openButton()), 20000, 'the window or the start screen');
    if (!(await tree())) await openFolderInEnglish(app, home, folder);
    await open();
    await showTemplates();
    await waitFor(async () => (await texts('dialog[open] .template-row .row-label')).includes('plans/weekly.md'), 5000, 'the kept template');
    await clickText('dialog[open] .template-row button', 'Remove template');
    await waitFor(async () => (await texts('dialog[open] p')).includes('No templates yet.'), 5000, 'the empty list');
    assert.ok((await texts('dialog[open] button')).includes('Save as template'));
    assert.ok(existsSync(join(folder, 'plans', 'weekly.md')));
  });
});
