// The window menu's ways out of the project in the real program: the open page saved as a
// Markdown file through the save dialog (bytes on disk, checkboxes as their cards stand; a
// cancel writes nothing); no documentation entry without a site.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

const PAGE = '# Journal\n\nПривет, «мир» — tab\there.\n\n- [ ] open item\n- [x] done item\n';

describe('the window menu saves and opens outside the project', () => {
  let home;
  let app;
  let folder;
  let out;
  const $ = (selector) => app.browser.$(selector);
  const dialogsLeft = () => JSON.parse(readFileSync(home.env.QUILLFEN_TEST_DIALOGS, 'utf8'));
  const menuEntry = async (label) => {
    await (await $('.window-menu-trigger')).click();
    const entry = await $(`[role="menuitem"]=${label}`);
    await entry.waitForExist({ timeout: 3000 });
    await entry.click();
  };
  const toast = () => app.browser.execute(() => document.querySelector('.toast')?.textContent ?? null);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boards');
    writeFileSync(join(folder, 'Journal.md'), PAGE);
    out = join(home.root, 'saved');
    mkdirSync(out);
    writeFileSync(home.env.QUILLFEN_TEST_OPENER, '');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    const journal = () => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Journal'));
    await waitFor(async () => (await journal()) >= 0, 20000, 'Journal in the tree');
    await (await app.browser.$$('.tree [role="treeitem"]'))[await journal()].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Journal'), 5000, 'Journal open');
    await (await $('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('Save Markdown writes the page text to the chosen file, byte for byte', async () => {
    const target = join(out, 'Journal copy.md');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    await menuEntry('Save Markdown');
    await waitFor(async () => existsSync(target) && readFileSync(target).length > 0, 8000, 'the saved file');
    assert.deepEqual(readFileSync(target), Buffer.from(PAGE));
    await waitFor(async () => (await toast())?.startsWith('Saved'), 3000, 'the saved notice');
    // The project's own file is untouched.
    assert.equal(readFileSync(join(folder, 'Journal.md'), 'utf8'), PAGE);
  });

  test('a cancelled save dialog writes nothing and says nothing', async () => {
    await (await $('.toast .btn-quiet')).click();
    await waitFor(async () => (await toast()) === null, 3000, 'the earlier notice gone');
    const before = readdirSync(out);
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([null, join(out, 'never.md')]));
    await menuEntry('Save Markdown');
    await waitFor(async () => dialogsLeft().length === 1, 8000, 'the dialog answered');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(readdirSync(out), before);
    // Errors would show in the notice too.
    assert.equal(await toast(), null);
  });

  test('the saved text shows a checkbox as its linked card stands', async () => {
    // "Write report" is still to do: the ticked item linked to it is saved unticked.
    await app.hook('linkCard', 'Write report', 'Journal.md', 'done item');
    const target = join(out, 'Journal with cards.md');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    await menuEntry('Save Markdown');
    await waitFor(async () => existsSync(target) && readFileSync(target).length > 0, 8000, 'the saved file');
    assert.equal(readFileSync(target, 'utf8'), PAGE.replace('- [x] done item', '- [ ] done item'));
  });

  test('without a site in the build, the menu offers no Documentation', async () => {
    // The site's origin is a build setting, empty here: an entry that could open nothing stays out.
    await (await $('.window-menu-trigger')).click();
    await (await $('[role="menuitem"]=Save Markdown')).waitForExist({ timeout: 3000 });
    const labels = await app.browser.execute(() => [...document.querySelectorAll('[role="menuitem"]')].map((el) => el.textContent));
    assert.equal(labels.includes('Documentation'), false, labels.join(', '));
    await app.browser.keys('Escape');
    assert.equal(readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8'), '');
  });
});
