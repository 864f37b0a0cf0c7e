// Tables and fences typed in the block editor of the real program: the cell input over its cell,
// Enter past the last row, and three backticks with Enter, each checked byte for byte on disk.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LONG = 30000;
const PAGE = '# Tables\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n\nafter\n';

describe('the block editor: table cells and code fences', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const b = () => app.browser;
  const disk = () => readFileSync(join(folder, 'Page.md'), 'utf8');
  const saved = (text) => waitFor(() => disk() === text, LONG, 'the saved page').catch(() => assert.equal(JSON.stringify(disk()), JSON.stringify(text)));
  const keys = (...list) => pressKeys(b(), ...list);
  const click = (element) => b().action('pointer').move({ origin: element }).down().up().perform();
  const focused = (key) => waitFor(() => b().execute((k) => document.activeElement?.getAttribute('data-table-input') === k, key), LONG, `cell ${key} focused`).catch(async (e) => {
    const seen = await b().execute(() => ({ active: document.activeElement?.outerHTML.slice(0, 200), inputs: [...document.querySelectorAll('[data-table-input]')].map((el) => el.getAttribute('data-table-input')), title: document.title, editors: document.querySelectorAll('.block-editor').length, source: document.querySelectorAll('.cm-editor').length }));
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });

  before(async () => {
    home = tempHome();
    folder = fixture(home, 'editor');
    writeFileSync(join(folder, 'Page.md'), PAGE);
    app = await startApp(home);
    await waitFor(() => b().execute(() => typeof window.__quillfenTest === 'object'), LONG, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    await app.hook('openEditor', 'Page.md');
    await (await b().$('.block-editor')).waitForExist({ timeout: LONG });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the input of a last-row cell covers its cell, frame and all, inside the table', async () => {
    // One click is enough. The window opens a page of its own behind this editor, and that page's
    // editor, made once its page has loaded, leaves the focus in the cell. The cell may be drawn
    // anew while the first click is on its way: it is found again until a click lands.
    await waitFor(async () => (await click(await b().$('[data-table-input="2:2"]')), true), LONG, 'a click on the cell');
    await focused('2:2');
    await waitFor(() => b().execute(() => !!document.querySelector('.page-view .block-editor')), LONG, "the window's own page editor");
    assert.equal(await b().execute(() => document.activeElement?.getAttribute('data-table-input')), '2:2', 'the cell keeps the focus');
    const box = await b().execute(() => {
      const input = document.activeElement;
      const rect = (e) => e.getBoundingClientRect();
      const style = getComputedStyle(input);
      const frame = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const i = rect(input);
      return { input: [i.top, i.bottom, i.left, i.right], cell: rect(input.closest('td')), scroll: rect(input.closest('.table-scroll')), frame, ratio: window.devicePixelRatio };
    });
    const [top, bottom, left, right] = box.input;
    assert.ok(top >= box.cell.top && bottom <= box.cell.bottom, `the input ${top}–${bottom} within its cell ${box.cell.top}–${box.cell.bottom}`);
    assert.ok(bottom + box.frame <= box.scroll.bottom && left - box.frame >= box.scroll.left && right + box.frame <= box.scroll.right, `the frame inside the table: ${JSON.stringify(box)}`);
    if (shots) {
      const s = box.ratio;
      mkdirSync(shots, { recursive: true });
      const png = cropPng(await screenshot(b()), { x: Math.round((box.scroll.left - 8) * s), y: Math.round((box.scroll.top - 8) * s), width: Math.round((box.scroll.width + 16) * s), height: Math.round((box.scroll.height + 16) * s) });
      writeFileSync(join(shots, 'table-cell-editor.png'), png);
    }
  });

  test('Enter in the last row commits, adds a row and goes on in the same column there', async () => {
    await keys('End', 'x', 'Enter');
    await focused('3:2');
    await keys('y', 'Tab');
    await saved(PAGE.replace('| 1 | 2 | 3 |\n', '| 1 | 2 | 3x |\n|   |   | y |\n'));
  });

  test('"```" and Enter in an empty row make a closed code block, the caret inside it', async () => {
    const row = await b().$(`//div[contains(@class,'block-content')][. = "after"]`);
    await click(row);
    await keys('End', 'Enter', '`', '`', '`');
    const table = PAGE.replace('| 1 | 2 | 3 |\n', '| 1 | 2 | 3x |\n|   |   | y |\n');
    // An open fence on disk for now: it swallows what follows until something closes it.
    await saved(table.replace('after\n', 'after\n```\n'));
    await keys('Enter', 'l', 'e', 't');
    await saved(table.replace('after\n', 'after\n```\nlet\n```\n'));
    await waitFor(() => b().execute(() => window.getSelection()?.anchorNode?.parentElement?.closest('.block')?.dataset.kind === 'code'), LONG, 'the caret in the code block');
  });
});
