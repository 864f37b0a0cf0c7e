// The block editor in the real program: WebDriver keys and pointer actions on a page, the whole
// file checked on disk after the save delay. The page is opened by a test hook until the project
// window can open it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng, drawnBox } from '../lib/png.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

// Waits are on conditions; their limits only bound a broken run, so they allow for a loaded machine.
const LONG = 30000;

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
    await waitFor(() => disk() === text, LONG, 'the saved page').catch(() => {
      assert.equal(JSON.stringify(disk()), JSON.stringify(text));
    });
  };
  /** The content of the row whose visible text is exactly `text`. */
  const row = (text) => b().$(`//div[contains(@class,'block-content')][. = ${JSON.stringify(text)}]`);
  /** Keys pressed and released one after another. */
  const keys = (...list) => pressKeys(b(), ...list);
  const chord = (mods, ...list) => pressChord(b(), mods, ...list);

  before(async () => {
    home = tempHome();
    // The texts asserted here are the English ones.
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'editor');
    writeFileSync(join(folder, 'Page.md'), PAGE);
    home.env.QUILLFEN_TEST_IME = 'nihon=日本';
    app = await startApp(home);
    await waitFor(() => b().execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await hook('openFolder');
    await hook('openEditor', 'Page.md');
    await (await b().$('.block-editor')).waitForExist({ timeout: LONG });
    // The first input of a fresh window can stall: a click in the text before any test's keys.
    await b().action('pointer').move({ origin: await row('Editor page') }).down().up().perform();
    await waitFor(() => b().execute(() => document.hasFocus() && !!document.querySelector('.ProseMirror-focused')), LONG, 'the editor focused');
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
    await (await b().$('.kind-menu .menu-item.highlighted[data-kind="h2"]')).waitForExist({ timeout: LONG });
    await keys('Enter');
    await waitFor(() => b().execute(() => !document.querySelector('.kind-menu') && document.querySelector('.block[data-kind="h2"]') !== null), LONG, 'the heading row');
    await keys('S', 'e', 'c');
    await saved(expected.replace('- [ ] t\r\n', '- [ ] t\r\n## Sec\r\n'));
  });

  test('"[[" offers pages and inserts a link', async () => {
    await endOf('Sec');
    await keys('Enter', '[', '[', 'O', 't', 'h');
    // The list for the whole query, its first item highlighted.
    await waitFor(
      () => b().execute(() => [...document.querySelectorAll('.block-content')].some((c) => c.textContent === '[[Oth') && document.querySelector('.suggestions .menu-item.highlighted .menu-title')?.textContent === 'Other'),
      LONG,
      'the page suggestion',
    );
    await keys('Enter');
    await saved(expected.replace('## Sec\r\n', '## Sec\r\n[[Other]]\r\n'));
  });

  test('the link dialog links the selection', async () => {
    await endOf('last line');
    await keys('Home');
    await chord(['Shift'], 'End');
    await chord(['Control', 'Alt'], 'k');
    const url = await b().$('.link-dialog input[name="url"]');
    await url.waitForExist({ timeout: LONG });
    await waitFor(() => b().execute(() => document.activeElement?.getAttribute('name') === 'url'), LONG, 'the address field focused');
    await keys(...'https://example.com/');
    await waitFor(async () => (await url.getValue()) === 'https://example.com/', LONG, 'the address typed');
    await keys('Enter');
    await saved(expected.replace('last **line**', '[last **line**](https://example.com/)'));
  });

  test('scripted IME: "日本" in an empty row and in bold, one undo step each', async () => {
    await endOf('Other');
    await keys('Enter');
    await waitFor(() => b().execute(() => [...document.querySelectorAll('.block-content')].find((c) => c.textContent === 'Other')?.closest('.block')?.nextElementSibling?.classList.contains('empty-block')), LONG, 'the empty row');
    await keys('F9', 'n', 'i', 'h', 'o', 'n', 'Enter', 'F9');
    await saved(expected.replace('[[Other]]\r\n', '[[Other]]\r\n日本\r\n'));
    const bold = await b().$('.inline-bold');
    await bold.click();
    await waitFor(() => b().execute(() => !!window.getSelection()?.anchorNode?.parentElement?.closest('.inline-bold')), LONG, 'the caret in bold');
    await keys('F9', 'n', 'i', 'h', 'o', 'n', 'Enter', 'F9');
    await saved(expected.replace('__boXld__', '__bo日本Xld__'));
    await chord(['Control'], 'z');
    await saved(expected.replace('__bo日本Xld__', '__boXld__'));
  });

  test('a table cell edited, Tab to the next', async () => {
    const focused = (key) => waitFor(() => b().execute((k) => document.activeElement?.getAttribute('data-table-input') === k, key), LONG, `cell ${key} focused`);
    const cell = await b().$('[data-table-input="2:0"]');
    await cell.click();
    await focused('2:0');
    await keys('End', '0', 'Tab');
    await saved(expected.replace('| 1 | 2 |', '| 10 | 2 |'));
    await focused('2:1');
    await keys('End', '9', 'Tab');
    await saved(expected.replace('| 10 | 2 |', '| 10 | 29 |'));
  });

  test('the code block\'s language set from its button', async () => {
    await click(await b().$('.block[data-kind="code"] .block-language'));
    await waitFor(() => b().execute(() => document.activeElement?.closest('.field-dialog') !== null && document.activeElement?.getAttribute('name') === 'value'), LONG, 'the language field focused');
    await waitFor(() => b().execute(() => document.activeElement.selectionEnd - document.activeElement.selectionStart === 2), LONG, 'the old language selected');
    await keys('t', 's', 'Enter');
    await saved(expected.replace('```js\r\n', '```ts\r\n'));
  });

  test('after a save, an outside edit elsewhere is shown in place, caret kept, typing on', async () => {
    await endOf('Editor page');
    await waitFor(async () => !(await hook('state')).busy, LONG, 'the saves');
    const outside = expected.replace('last', 'changed outside, last');
    writeFileSync(join(folder, 'Page.md'), outside);
    await waitFor(async () => (await hook('text', 'Page.md')) === outside, LONG, 'the page to follow the file');
    await (await row('changed outside, last line')).waitForExist({ timeout: LONG });
    await keys('!');
    await saved(outside.replace('# Editor page', '# Editor page!'));
  });

  test('copy puts Markdown for the editor and plain text for other programs; both paste back', async () => {
    await endOf('Some boXld and *plain* text.!');
    await chord(['Shift'], 'Home');
    await chord(['Control'], 'c');
    const outside = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 });
    assert.equal(outside, 'Some boXld and *plain* text.!');
    await endOf('changed outside, last line');
    await keys('Enter');
    await chord(['Control'], 'v');
    await saved(expected + '\r\nSome __boXld__ and \\*plain\\* text.!');
    // Another program owns the clipboard: xclip in the foreground, ended by its pid.
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('from another program');
    try {
      await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === 'from another program', LONG, 'the other program');
      await keys('Enter');
      await chord(['Control'], 'v');
      await saved(expected + '\r\nfrom another program');
    } finally {
      owner.kill();
    }
  });

  test('a block dragged by its handle beside another becomes its right column', async () => {
    const moved = await row('from another program');
    const target = await row('Sec');
    const rowOf = async (el) => (await el.parentElement());
    const source = await rowOf(moved);
    const handle = await source.$('.block-handle');
    const box = await (await rowOf(target)).getSize();
    await b()
      .action('pointer')
      .move({ origin: handle })
      .down()
      .move({ origin: handle, x: 20, y: 0 })
      .move({ origin: await rowOf(target), x: Math.floor(box.width / 2) - 10, y: 0 })
      .up()
      .perform();
    const lines = expected.split('\r\n');
    lines.splice(lines.indexOf('from another program'), 1);
    lines.splice(lines.indexOf('## Sec') + 1, 0, 'from another program');
    await saved(lines.join('\r\n'));
    await waitFor(async () => !(await hook('state')).busy, LONG, 'the saves');
    const pages = join(folder, '.quillfen', 'pages');
    await waitFor(
      () => readdirSync(pages).some((f) => JSON.stringify(JSON.parse(readFileSync(join(pages, f), 'utf8')).layout).includes('"width":50')),
      5000,
      'the column pair in the side file',
    );
    assert.equal(await b().$$('.block[data-column]').length, 2);
  });

  test('a column pair shares the width: half each, the divider dragged gives both rows their new shares as it moves and when let go', async () => {
    // Each row's share of the pair, in percent; each row gives up 0.5rem of its share for the gap.
    const shares = () =>
      b().execute(() => {
        const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
        const widths = [...document.querySelectorAll('.block[data-column]')].map((row) => row.getBoundingClientRect().width + 0.5 * rem);
        return widths.map((width) => Math.round((width / (widths[0] + widths[1])) * 100));
      });
    assert.deepEqual(await shares(), [50, 50]);
    const divider = await b().$('.column-divider');
    // The divider's share follows the pointer across the editor.
    const to = await b().execute(() => {
      const editor = document.querySelector('.block[data-column]').closest('.ProseMirror').getBoundingClientRect();
      const bar = document.querySelector('.column-divider').getBoundingClientRect();
      const x = Math.round(editor.left + editor.width * 0.7);
      return { x, y: Math.round(bar.top + bar.height / 2), width: Math.round((100 * (x - editor.left)) / editor.width) };
    });
    // One pointer, held between its two chains of actions.
    const pointer = () => b().action('pointer', { id: 'divider' });
    await pointer().move({ origin: divider }).down().move({ origin: 'viewport', x: to.x, y: to.y }).perform(true);
    try {
      await waitFor(async () => (await shares()).join() === [to.width, 100 - to.width].join(), LONG, 'the shares while dragged').catch(async () => assert.deepEqual(await shares(), [to.width, 100 - to.width]));
    } finally {
      await pointer().up().perform();
    }
    const pages = join(folder, '.quillfen', 'pages');
    await waitFor(
      () => readdirSync(pages).some((f) => JSON.stringify(JSON.parse(readFileSync(join(pages, f), 'utf8')).layout).includes(`"width":${to.width}`)),
      LONG,
      'the new width in the side file',
    );
    assert.deepEqual(await shares(), [to.width, 100 - to.width]);
  });

  test('looks: every row kind, a fold and the format bar', async () => {
    const shot = async (name) => {
      // Two frames, so the shot shows what was just drawn.
      await b().executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      const window = decodePng(Buffer.from(await b().takeScreenshot(), 'base64'));
      // The editor fills the test overlay: the crop is what is drawn there. (The overlay's
      // element boxes do not line up with the shot's pixels in this web view.)
      const out = join(process.env.QUILLFEN_SHOTS ?? home.root, `editor-${name}.png`);
      writeFileSync(out, cropPng(window, drawnBox(window)));
      const image = decodePng(readFileSync(out));
      // Something is drawn: the crop is not one flat colour.
      const colours = new Set();
      for (let y = 0; y < image.height; y += 7) for (let x = 0; x < image.width; x += 7) colours.add(image.pixel(x, y).join());
      assert.ok(colours.size > 8, `${name}: ${colours.size} colours`);
    };
    await hook('edit', 'Page.md', [
      '# Kinds',
      'Paragraph with **bold**, *italic*, `code`, ==mark== and a [link](https://example.com).',
      '## Heading two',
      '- bullet',
      '  - nested bullet',
      '1. number',
      '- [ ] open task',
      '- [x] done task',
      '> quote',
      '> [!warning] a warning callout',
      '<details><summary>Toggle</summary>',
      '',
      'inside',
      '</details>',
      '```ts',
      'const a = 1;',
      '```',
      '| a | b |',
      '|---|---|',
      '| 1 | 2 |',
      '---',
      '![image](pic.png)',
      '### Folded',
      'under the fold',
    ].join('\n'));
    await (await row('Kinds')).waitForExist({ timeout: LONG });
    await shot('kinds');
    // The row's tools show while the pointer is over it.
    await b().action('pointer').move({ origin: await row('Folded') }).perform();
    const fold = await b().$$('.heading-fold');
    await click(fold[fold.length - 1]);
    await waitFor(() => b().execute(() => document.querySelectorAll('.fold-hidden').length === 1), LONG, 'the fold');
    await shot('fold');
    await endOf('quote');
    await chord(['Shift'], 'Home');
    await (await b().$('.format-menu')).waitForExist({ timeout: LONG });
    await shot('format-bar');
  });

});
