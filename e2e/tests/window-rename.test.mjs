// "Rename or move" in the real program: the path field opens on the page's name alone, so a
// typed name renames the page where it is; the folder changes only when the user edits it.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';

describe('renaming a page', () => {
  let home;
  let app;
  let folder;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'rename');
    mkdirSync(join(folder, 'Заметки'), { recursive: true });
    writeFileSync(join(folder, 'Заметки', 'Идеи.md'), 'Просто текст без заголовка.\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
    await app.hook('openTab', 'Заметки/Идеи.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Идеи'), 8000, 'the page open');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the field selects the name; a typed name renames the page in its folder', async () => {
    const title = await app.browser.$('.page-header .page-title-button');
    await title.waitForExist({ timeout: 5000 });
    await title.click();
    const field = await app.browser.$('dialog[open] input');
    await field.waitForExist({ timeout: 5000 });
    const selection = () =>
      app.browser.execute(() => {
        const input = document.querySelector('dialog[open] input');
        return { focused: document.activeElement === input, value: input.value, selected: input.value.slice(input.selectionStart, input.selectionEnd) };
      });
    await waitFor(async () => (await selection()).selected === 'Идеи', 3000, 'the name selected').catch(async () => {
      throw new Error(JSON.stringify(await selection()));
    });
    assert.deepEqual(await selection(), { focused: true, value: 'Заметки/Идеи.md', selected: 'Идеи' });
    let typing = app.browser.action('key');
    for (const k of 'Thoughts') typing = typing.down(k).up(k);
    await typing.perform();
    assert.equal(await field.getValue(), 'Заметки/Thoughts.md');
    await pressKeys(app.browser, 'Enter');
    const plan = () => app.browser.execute(() => document.querySelector('dialog[open] .rename-plan p')?.textContent ?? null);
    await waitFor(async () => (await plan()) !== null, 5000, 'the plan');
    assert.equal(await plan(), 'Заметки/Идеи.md → Заметки/Thoughts.md');
    await pressKeys(app.browser, 'Enter');
    await waitFor(async () => existsSync(join(folder, 'Заметки', 'Thoughts.md')), 8000, 'the page renamed on disk');
    assert.equal(existsSync(join(folder, 'Заметки', 'Идеи.md')), false);
    assert.equal(existsSync(join(folder, 'Thoughts.md')), false);
    assert.equal(readFileSync(join(folder, 'Заметки', 'Thoughts.md'), 'utf8'), 'Просто текст без заголовка.\n');
  });
});
