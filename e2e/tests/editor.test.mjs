// The block editor in the real program: WebDriver keys and pointer actions on a page, the whole
// file checked on disk after the save delay. The page is opened by a test hook until the project
// window can open it.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

const PAGE = [
  '\ufeff---',
  'title: Page',
  '---',
  '# Editor page',
  'Some __bold__ and \\*plain\\* text.',
  '3. x',
  '- [x] done',
  '| a |  b |',
  '|--|---|',
  '| 1 | 2 |',
  '```js',
  'let a = 1;',
  '```',
  'last line',
].join('\r\n');

describe('the block editor', () => {
  let home;
  let app;
  let folder;
  let expected = PAGE;

  const hook = (name, ...args) => app.hook(name, ...args);
  const disk = () => readFileSync(join(folder, 'Page.md'), 'utf8');
  const b = () => app.browser;
  /** The whole file once the save delay has passed. */
  const saved = async (text) => {
    expected = text;
    await waitFor(() => disk() === text, 5000, 'the saved page').catch(() => {
      assert.equal(JSON.stringify(disk()), JSON.stringify(text));
    });
  };
  const row = (text) => b().$(`//div[contains(@class,'block-content')][contains(., ${JSON.stringify(text)})]`);
  const keys = (...k) => b().keys(k);

  before(async () => {
    home = tempHome();
    folder = fixture(home, 'editor');
    writeFileSync(join(folder, 'Page.md'), PAGE);
    app = await startApp(home);
    await waitFor(() => b().execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await hook('openFolder');
    await hook('openEditor', 'Page.md');
    await (await b().$('.block-editor')).waitForExist({ timeout: 5000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('typing in bold text keeps the underscores and every other byte', async () => {
    const bold = await b().$('.inline-bold');
    await bold.click();
    await keys('X');
    await saved(PAGE.replace('__bold__', '__boXld__'));
  });
});
