// The block editor's row menus, block selection, format disclosures and table cells in the real
// program: WebDriver keys and pointer actions only, the whole file checked on disk after the save delay.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const LONG = 30000;

const PAGE = [
  '# Blocks',
  '> [!note] a callout',
  '<details><summary>Old title</summary>',
  '',
  'inside',
  '</details>',
  'one',
  'two',
  'three',
  'see [[Other]] here',
  '| a | b |',
  '|---|---|',
  '| **x** y | 2 |',
  'plain words',
  'more words',
].join('\n');

/** List rows and the indent level each is drawn at (two columns a level, a tab two, fourteen at most), and a paragraph. */
const INDENTS = [
  ['a paragraph', null],
  ['- level zero', 0],
  ['  - level one', 1],
  ['    - level two', 2],
  ['\t\t\t- three by tabs', 3],
  ['  1. a number at one', 1],
  ['  - [ ] a check at one', 1],
  [`${' '.repeat(28)}- level fourteen`, 14],
  [`${' '.repeat(40)}- beyond, at fourteen`, 14],
];

describe('the block editor: row menus, block selection, format disclosures, table cells', () => {
  let home;
  let app;
  let folder;
  let expected = PAGE;

  const b = () => app.browser;
  const disk = () => readFileSync(join(folder, 'Page.md'), 'utf8');
  const saved = async (text) => {
    expected = text;
    await waitFor(() => disk() === text, LONG, 'the saved page').catch(() => assert.equal(JSON.stringify(disk()), JSON.stringify(text)));
  };
  const keys = (...list) => pressKeys(b(), ...list);
  const chord = (mods, ...list) => pressChord(b(), mods, ...list);
  const click = (element) => b().action('pointer').move({ origin: element }).down().up().perform();
  const rightClick = (element) => b().action('pointer').move({ origin: element }).down({ button: 2 }).up({ button: 2 }).perform();
  const row = (text) => b().$(`//*[@id='editor-test']//div[contains(@class,'block-content')][. = ${JSON.stringify(text)}]`);
  const shown = async (selector) => {
    const el = await b().$(selector);
    await el.waitForExist({ timeout: LONG });
    return el;
  };
  const endOf = async (text) => {
    await click(await row(text));
    await keys('End');
  };
  const selectRow = async (text) => {
    await endOf(text);
    await chord(['Shift'], 'Home');
    await waitFor(() => b().execute((t) => window.getSelection()?.toString() === t, text), LONG, `"${text}" selected`);
  };
  const focusedName = () => b().execute(() => document.activeElement?.getAttribute('name') ?? document.activeElement?.getAttribute('data-table-input'));

  before(async () => {
    home = tempHome();
    // The texts asserted here are the English ones.
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'editor');
    writeFileSync(join(folder, 'Page.md'), PAGE);
    writeFileSync(join(folder, 'Indents.md'), INDENTS.map(([line]) => line).join('\n'));
    writeFileSync(join(folder, 'Later.md'), 'opened in the window');
    home.env.QUILLFEN_TEST_IME = 'nihon=日本';
    app = await startApp(home);
    await waitFor(() => b().execute(() => typeof window.__quillfenTest === 'object'), LONG, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    await app.hook('openEditor', 'Page.md');
    await (await b().$('.block-editor')).waitForExist({ timeout: LONG });
    // The first input of a fresh window can stall: a click in the text before any test's keys.
    await click(await row('Blocks'));
    await waitFor(() => b().execute(() => document.hasFocus() && !!document.querySelector('#editor-test .ProseMirror-focused')), LONG, 'the editor focused');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the callout button, pressed from the keyboard, sets its type', async () => {
    const button = await shown('#editor-test .block[data-kind="note"] .block-callout');
    // Focused without a scroll: a scroll that focusing brings arrives a frame later and would
    // close the menu the key opens (a user's Tab comes long before the Enter).
    assert.ok(await b().execute((el) => (el.focus({ preventScroll: true }), document.activeElement === el), button), 'the button takes the focus');
    // The window beneath builds the editor of a page it opens once the page has loaded, as it
    // does its first page at any moment of this case under load: that editor leaves the focus here.
    await app.hook('openTab', 'Later.md');
    await waitFor(() => b().execute(() => [...document.querySelectorAll('.page-view .block-editor')].some((e) => e.textContent.includes('opened in the window'))), LONG, "the window's editor of its page");
    assert.ok(await b().execute((el) => document.activeElement === el, button), 'the button keeps the focus');
    await b().executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    await keys('Enter');
    // The menu opened from the keyboard holds the focus: Callout, Tip, Important, Warning.
    const inMenu = () => b().execute(() => document.activeElement?.dataset.callout === 'note');
    await waitFor(inMenu, LONG, 'the focus in the menu');
    await keys('ArrowDown', 'ArrowDown', 'ArrowDown');
    await waitFor(() => b().execute(() => document.activeElement?.dataset.callout === 'warning'), LONG, 'the focus on Warning');
    await keys('Enter');
    await saved(expected.replace('> [!note] a callout', '> [!warning] a callout'));
    assert.equal(await b().execute(() => document.querySelector('#editor-test .block[data-kind="note"]').dataset.callout), 'warning');
  });

  test('the section title dialog rewrites the summary, escaping markup', async () => {
    await b().action('pointer').move({ origin: await b().$('#editor-test .block[data-kind="toggle"]') }).perform();
    await click(await shown('#editor-test .block[data-kind="toggle"] .block-summary'));
    await waitFor(async () => (await focusedName()) === 'value', LONG, 'the title field focused');
    await keys(...'New <b>', 'Enter');
    await saved(expected.replace('<summary>Old title</summary>', '<summary>New &lt;b&gt;</summary>'));
  });

  test('"Move to block" from the block menu, found by its text', async () => {
    await endOf('one');
    await chord(['Control'], '/');
    await click(await shown('#editor-test [data-action-name="moveTo"]'));
    await waitFor(async () => (await focusedName()) === 'search', LONG, 'the search focused');
    await keys('t', 'h', 'r');
    await waitFor(() => b().execute(() => document.querySelectorAll('#editor-test .move-targets [data-target]').length === 1), LONG, 'one target');
    await click(await b().$('#editor-test .move-targets [data-target]'));
    await saved(expected.replace('one\ntwo\nthree\n', 'two\nthree\none\n'));
  });

  test('Escape selects a block, Shift+Down extends it, Delete removes both; Ctrl+Z brings them back', async () => {
    await click(await row('two'));
    await keys('Escape');
    await waitFor(() => b().execute(() => document.querySelectorAll('#editor-test .block.block-selected').length === 1), LONG, 'the block selected');
    await chord(['Shift'], 'ArrowDown');
    const selected = () => b().execute(() => [...document.querySelectorAll('#editor-test .block.block-selected .block-content')].map((e) => e.textContent));
    await waitFor(async () => (await selected()).length === 2, LONG, 'two blocks selected');
    assert.deepEqual(await selected(), ['two', 'three']);
    const before = expected;
    await keys('Delete');
    await saved(before.replace('two\nthree\n', ''));
    await chord(['Control'], 'z');
    await saved(before);
  });

  test('Ctrl+Home goes to the page start, where typing goes on', async () => {
    await endOf('plain words');
    await chord(['Control'], 'Home');
    await keys('!');
    await saved(expected.replace('# Blocks', '# !Blocks'));
  });

  test('the colours disclosure colours the selection; "More formatting" holds superscript', async () => {
    await selectRow('plain words');
    await click(await shown('#editor-test .format-menu .format-colours'));
    await click(await shown('#editor-test .format-colours-panel button[aria-label="Text color: Red"]'));
    await saved(expected.replace('\nplain words', '\n<span data-color="red">plain words</span>'));
    // The open palette covers the rows below: the caret leaves the selection first.
    await keys('End');
    await waitFor(() => b().execute(() => !document.querySelector('#editor-test .format-menu')), LONG, 'the format bar closed');
    await selectRow('more words');
    await click(await shown('#editor-test .format-menu .format-more'));
    await waitFor(() => b().execute(() => document.querySelector('#editor-test .format-more')?.getAttribute('aria-expanded') === 'true'), LONG, 'the disclosure open');
    await click(await shown('#editor-test .format-more-panel .format-superscript'));
    await saved(expected.replace('more words', '<sup>more words</sup>'));
  });

  test('a table cell shows its text; typing in its bold part keeps the delimiters', async () => {
    const cell = await b().$('#editor-test [data-table-input="2:0"]');
    assert.equal(await cell.getValue(), 'x y');
    await click(cell);
    await waitFor(async () => (await focusedName()) === '2:0', LONG, 'the cell focused');
    await keys('Home', 'ArrowRight', 'z', 'Tab');
    await saved(expected.replace('| **x** y |', '| **xz** y |'));
  });

  test('scripted IME in a table cell: its Enter confirms the text, Tab commits the cell', async () => {
    const cell = await b().$('#editor-test [data-table-input="2:1"]');
    await click(cell);
    await waitFor(async () => (await focusedName()) === '2:1', LONG, 'the cell focused');
    await keys('End', 'F9', 'n', 'i', 'h', 'o', 'n', 'Enter', 'F9');
    await waitFor(() => b().execute(() => document.activeElement?.value === '2日本'), LONG, 'the text composed in the cell');
    assert.equal(await focusedName(), '2:1');
    await keys('Tab');
    await saved(expected.replace('| 2 |', '| 2日本 |'));
  });

  test('the table\'s context menu: the cell copied for other programs, a column aligned from it', async () => {
    const cell = await b().$('#editor-test [data-table-input="2:1"]');
    await b().execute(() => document.activeElement?.blur());
    await rightClick(cell);
    await click(await shown('//*[contains(@class,"table-menu")]//button[. = "Copy cell"]'));
    await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === '2日本', LONG, 'the cell on the clipboard');
    await click(cell);
    await waitFor(async () => (await focusedName()) === '2:1', LONG, 'the cell focused');
    await rightClick(cell);
    await click(await shown('//*[contains(@class,"table-menu")]//button[. = "Column 2"]'));
    await click(await shown('//*[contains(@class,"table-menu")]//button[. = "Align right"]'));
    await saved(expected.replace('|---|---|', '|---|---:|'));
    await waitFor(() => b().execute(() => !document.querySelector('.table-menu')), LONG, 'the menu closed after its action');
  });

  test('"@" in a folder project has nobody to offer; Enter goes on typing', async () => {
    await endOf('see Other here');
    // The driver types "@" as its key without Shift under this keymap.
    await keys(' ');
    await chord(['Shift'], '2');
    await keys('z');
    await (await shown('#editor-test .suggestions .menu-empty')).waitForExist({ timeout: LONG });
    assert.equal(await b().execute(() => document.querySelector('#editor-test .suggestions').textContent), 'No matches');
    await keys('Enter', 'q');
    await saved(expected.replace('see [[Other]] here\n', 'see [[Other]] here @z\nq\n'));
  });

  test('the context menu copies a block as Markdown; its Paste puts it in another row', async () => {
    const xclip = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 });
    const item = (label) => shown(`//*[@id="editor-test"]//*[contains(@class,"text-menu")]//button[.//*[. = ${JSON.stringify(label)}]]`);
    await endOf('plain words');
    await rightClick(await row('plain words'));
    await click(await item('Copy as Markdown'));
    await waitFor(() => xclip() === '<span data-color="red">plain words</span>', LONG, 'the block\'s Markdown on the clipboard');
    await endOf('q');
    await rightClick(await row('q'));
    await click(await item('Paste'));
    await saved(expected.replace('\nq\n', '\nq<span data-color="red">plain words</span>\n'));
  });

  test('the context menu\'s Paste takes the text another program put on the clipboard, as Ctrl+V would', async () => {
    const xclip = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 });
    const item = (label) => shown(`//*[@id="editor-test"]//*[contains(@class,"text-menu")]//button[.//*[. = ${JSON.stringify(label)}]]`);
    // The page's own clipboard reads "" while another program owns it: the host reads it.
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('from *another* program');
    try {
      await waitFor(() => xclip() === 'from *another* program', LONG, 'the other program');
      const target = await b().$("//*[@id='editor-test']//div[contains(@class,'block-content')][starts-with(., 'qplain')]");
      await click(target);
      await keys('End');
      await rightClick(target);
      await click(await item('Paste'));
      // As Ctrl+V puts text/plain in: its characters as typed, at the end of the coloured run.
      await saved(expected.replace('\nq<span data-color="red">plain words</span>\n', '\nq<span data-color="red">plain wordsfrom *another* program</span>\n'));
    } finally {
      owner.kill();
    }
  });

  test('the insert menu of a row\'s tools puts the outline below it', async () => {
    // The caret's row shows its tools.
    await endOf('more words');
    const add = await shown('#editor-test .block.current .block-add');
    await add.waitForDisplayed({ timeout: LONG });
    await click(add);
    await waitFor(async () => (await focusedName()) === null && (await b().execute(() => document.activeElement?.classList.contains('kind-search'))), LONG, 'the search focused');
    await keys('t', 'o', 'c');
    await (await shown('#editor-test .kind-menu .menu-item.highlighted[data-kind="inlineOutline"]')).waitForExist({ timeout: LONG });
    await keys('Enter');
    await saved(expected + '\n<!-- quillfen:toc -->\n');
    await (await shown('#editor-test nav.inline-outline')).waitForExist({ timeout: LONG });
  });

  test('block menu actions: duplicate, move up, insert above, delete, block color', async () => {
    const menuItem = async (label) => {
      await chord(['Control'], '/');
      await click(await shown(`//*[@id="editor-test"]//*[contains(@class,"block-menu")]//button[. = ${JSON.stringify(label)} or .//*[. = ${JSON.stringify(label)}]]`));
    };
    await endOf('one');
    await menuItem('Duplicate');
    await saved(expected.replace('three\none\n', 'three\none\none\n'));
    await endOf('one');
    await menuItem('Move up');
    await saved(expected.replace('two\nthree\none\n', 'two\none\nthree\n'));
    await menuItem('Insert above');
    await saved(expected.replace('two\none\n', 'two\n\none\n'));
    // The caret is in the new empty block.
    await menuItem('Delete block');
    await saved(expected.replace('two\n\none\n', 'two\none\n'));
    await endOf('one');
    await menuItem('Block color');
    await click(await shown('//*[@id="editor-test"]//*[contains(@class,"block-menu")]//button[.//*[. = "Red"]]'));
    await waitFor(() => b().execute(() => [...document.querySelectorAll('#editor-test .block[data-tint="red"] .block-content')].map((e) => e.textContent).join() === 'one'), LONG, 'the tinted row');
    const pages = join(folder, '.quillfen', 'pages');
    await waitFor(() => readdirSync(pages).some((f) => /"tint": *"red"/.test(readFileSync(join(pages, f), 'utf8'))), LONG, 'the tint in the side file');
    assert.equal(disk(), expected);
  });

  test('the handle pressed and released after a 4 px move opens the block menu and moves nothing', async () => {
    await endOf('two');
    const handle = await shown('#editor-test .block.current .block-handle');
    await handle.waitForDisplayed({ timeout: LONG });
    await b().action('pointer').move({ origin: handle }).down().move({ origin: handle, x: 4, y: 0 }).up().perform();
    await (await shown('#editor-test .block-menu')).waitForExist({ timeout: LONG });
    await keys('Escape');
    await waitFor(() => b().execute(() => !document.querySelector('#editor-test .block-menu')), LONG, 'the menu closed');
    assert.equal(disk(), expected);
  });

  test('list rows are indented one step a level, to the fourteenth; their marks stand in the indent', async () => {
    await app.hook('openEditor', 'Indents.md');
    try {
      await shown('#editor-test .block[data-kind="bullet"]');
      const drawn = await b().execute(() => {
        const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
        return [...document.querySelectorAll('#editor-test .block')].map((row) => {
          const left = row.getBoundingClientRect().left;
          const lead = row.querySelector(':scope > .block-lead');
          return {
            text: row.querySelector('.block-content').textContent,
            content: (row.querySelector('.block-content').getBoundingClientRect().left - left) / rem,
            lead: lead && getComputedStyle(lead).position === 'absolute' ? (lead.getBoundingClientRect().left - left) / rem : null,
          };
        });
      });
      const text = (line) => line.replace(/^\s*(?:- \[ \] |- |1\. )?/, '');
      assert.deepEqual(drawn.map((row) => row.text), INDENTS.map(([line]) => text(line)));
      for (const [k, [line, level]] of INDENTS.entries()) {
        const row = drawn[k];
        const round = (rem) => Math.round(rem * 100) / 100;
        // A step is 1.5rem; a list row's text stands 1.75rem beyond its mark.
        if (level === null) assert.deepEqual({ content: round(row.content) }, { content: 0 }, JSON.stringify(line));
        else assert.deepEqual({ content: round(row.content), lead: round(row.lead) }, { content: level * 1.5 + 1.75, lead: level * 1.5 }, JSON.stringify(line));
      }
    } finally {
      await app.hook('openEditor', 'Page.md');
    }
  });

  test('Enter on a focused link opens its page', async () => {
    const link = await b().$('#editor-test [data-link="Other"]');
    const focused = await b().execute((el) => {
      el.focus();
      return document.activeElement === el;
    }, link);
    assert.ok(focused, 'the link takes the focus');
    await keys('Enter');
    await waitFor(() => b().execute(() => [...document.querySelectorAll('.tab-strip .tab.selected')].some((t) => t.textContent.includes('Other'))), LONG, 'the page tab');
    assert.equal(disk(), expected);
  });
});
