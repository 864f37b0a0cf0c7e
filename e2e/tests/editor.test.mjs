// The block editor in the real program: WebDriver keys and pointer actions on a page, the whole
// file checked on disk after the save delay. The page is opened by a test hook until the project
// window can open it.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

const KEY = {
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  Enter: '\uE007',
  Backspace: '\uE003',
  Delete: '\uE017',
  Tab: '\uE004',
  Escape: '\uE00C',
  Home: '\uE011',
  End: '\uE010',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  F9: '\uE039',
};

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
  /** The content of the row whose visible text is exactly `text`. */
  const row = (text) => b().$(`//div[contains(@class,'block-content')][. = ${JSON.stringify(text)}]`);
  /** Keys pressed and released one after another. */
  const keys = async (...list) => {
    let action = b().action('key');
    for (const k of list) action = action.down(KEY[k] ?? k).up(KEY[k] ?? k);
    await action.perform();
  };
  /** A key pressed while the modifiers are held. */
  const chord = async (mods, ...list) => {
    let action = b().action('key');
    for (const m of mods) action = action.down(KEY[m]);
    for (const k of list) action = action.down(KEY[k] ?? k).up(KEY[k] ?? k);
    for (const m of [...mods].reverse()) action = action.up(KEY[m]);
    await action.perform();
  };

  before(async () => {
    home = tempHome();
    folder = fixture(home, 'editor');
    writeFileSync(join(folder, 'Page.md'), PAGE);
    home.env.QUILLFEN_TEST_IME = 'nihon=日本';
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

  /** A real pointer click at the middle of an element. */
  const click = async (element) => {
    await b().action('pointer').move({ origin: element }).down().up().perform();
  };

  /** Puts the caret at the end of the row holding `text`. */
  const endOf = async (text) => {
    await click(await row(text));
    await keys('End');
  };

  test('typing in bold text keeps the underscores and every other byte', async () => {
    const bold = await b().$('.inline-bold');
    await bold.click();
    await keys('X');
    await saved(PAGE.replace('__bold__', '__boXld__'));
  });

  test('typing plain text after an escape keeps the escapes', async () => {
    await endOf('Some boXld and *plain* text.');
    await keys('!');
    await saved(expected.replace('text.\r\n', 'text.!\r\n'));
  });

  test('Enter at the start of "3. x" and inside "- [x] done"', async () => {
    await (await row('x')).click();
    await keys('Home', 'Enter');
    await saved(expected.replace('3. x\r\n', '3. \r\n4. x\r\n'));
    await endOf('done');
    await keys('Enter', 'n', 'e', 'w');
    await saved(expected.replace('- [x] done\r\n', '- [x] done\r\n- [ ] new\r\n'));
  });

  test('Backspace at a row start joins it to the row above', async () => {
    await (await row('new')).click();
    await keys('Home', 'Backspace');
    // The check prefix goes first, then the join.
    await saved(expected.replace('- [ ] new', 'new'));
    await keys('Backspace');
    await saved(expected.replace('- [x] done\r\nnew', '- [x] donenew'));
  });

  test('"[] " at the start of an empty paragraph makes a check item', async () => {
    await endOf('donenew');
    await keys('Enter');
    await keys('Backspace');
    await saved(expected.replace('- [x] donenew\r\n', '- [x] donenew\r\n\r\n'));
    await keys('[', ']', ' ', 't');
    await saved(expected.replace('- [x] donenew\r\n\r\n', '- [x] donenew\r\n- [ ] t\r\n'));
  });

  test('Ctrl+B over a selection writes ** delimiters', async () => {
    await endOf('last line');
    await chord(['Shift'], 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft');
    await chord(['Control'], 'b');
    await saved(expected.replace('last line', 'last **line**'));
  });

  test('one Ctrl+Z undoes a burst of typing', async () => {
    await endOf('Editor page');
    await keys('a', 'b', 'c');
    await saved(expected.replace('# Editor page', '# Editor pageabc'));
    await chord(['Control'], 'z');
    await saved(expected.replace('# Editor pageabc', '# Editor page'));
  });

  test('a check click flips the box', async () => {
    const box = await b().$('.block[data-kind="check"] .prefix-control');
    await click(box);
    await saved(expected.replace('- [x] donenew', '- [ ] donenew'));
  });

  test('"/h2" turns the row into a heading', async () => {
    await endOf('t');
    await keys('Enter', '/', 'h', '2');
    await (await b().$('.kind-menu')).waitForExist({ timeout: 3000 });
    await keys('Enter');
    await keys('S', 'e', 'c');
    await saved(expected.replace('- [ ] t\r\n', '- [ ] t\r\n## Sec\r\n'));
  });

  test('"[[" offers pages and inserts a link', async () => {
    await endOf('Sec');
    await keys('Enter', '[', '[', 'O', 't', 'h');
    await (await b().$('.suggestions .menu-item')).waitForExist({ timeout: 3000 });
    await keys('Enter');
    await saved(expected.replace('## Sec\r\n', '## Sec\r\n[[Other]]\r\n'));
  });

  test('the link dialog links the selection', async () => {
    await endOf('last line');
    await keys('Home');
    await chord(['Shift'], 'End');
    await chord(['Control', 'Alt'], 'k');
    const url = await b().$('.link-dialog input[name="url"]');
    await url.waitForExist({ timeout: 3000 });
    await url.setValue('https://example.com/');
    await keys('Enter');
    await saved(expected.replace('last **line**', '[last **line**](https://example.com/)'));
  });

  test('scripted IME: "日本" in an empty row and in bold, one undo step each', async () => {
    await endOf('Other');
    await keys('Enter', 'F9', 'n', 'i', 'h', 'o', 'n', 'Enter', 'F9');
    await saved(expected.replace('[[Other]]\r\n', '[[Other]]\r\n日本\r\n'));
    const bold = await b().$('.inline-bold');
    await bold.click();
    await keys('F9', 'n', 'i', 'h', 'o', 'n', 'Enter', 'F9');
    await saved(expected.replace('__boXld__', '__bo日本Xld__'));
    await chord(['Control'], 'z');
    await saved(expected.replace('__bo日本Xld__', '__boXld__'));
  });

  test('a table cell edited, Tab to the next', async () => {
    const cell = await b().$('[data-table-input="2:0"]');
    await cell.click();
    await keys('End', '0', 'Tab');
    await saved(expected.replace('| 1 | 2 |', '| 10 | 2 |'));
    await keys('End', '9', 'Tab');
    await saved(expected.replace('| 10 | 2 |', '| 10 | 29 |'));
  });

  test('after a save, an outside edit elsewhere is shown in place, caret kept, typing on', async () => {
    await endOf('Editor page');
    await waitFor(async () => !(await hook('state')).busy, 5000, 'the saves');
    const outside = expected.replace('last', 'changed outside, last');
    writeFileSync(join(folder, 'Page.md'), outside);
    await waitFor(async () => (await hook('text', 'Page.md')) === outside, 10000, 'the page to follow the file');
    await (await row('changed outside, last line')).waitForExist({ timeout: 3000 });
    await keys('!');
    await saved(outside.replace('# Editor page', '# Editor page!'));
  });
});
