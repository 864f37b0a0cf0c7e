// The block editor's outline, table menus and a drag that scrolls, in the real program: keys and
// pointer actions only, the whole file checked on disk after the save delay.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { KEY, pressKeys } from '../lib/keys.mjs';

const LONG = 30000;

const LINES = Array.from({ length: 200 }, (_, k) => `line ${k}`);
const PAGE = ['# Menus', '', '## First', 'text', '### Second', '| a | b |', '|---|---|', '| 1 | 2 |', '| 3 | 4 |', ...LINES].join('\n');

describe('the block editor: outline, table menus, scrolling drag', () => {
  let home;
  let app;
  let folder;

  const b = () => app.browser;
  const disk = () => readFileSync(join(folder, 'Page.md'), 'utf8');
  const saved = (text) =>
    waitFor(() => disk() === text, LONG, 'the saved page').catch(() => assert.equal(JSON.stringify(disk()), JSON.stringify(text)));
  const keys = (...list) => pressKeys(b(), ...list);
  const click = (element) => b().action('pointer').move({ origin: element }).down().up().perform();
  const row = (text) => b().$(`//*[@id='editor-test']//div[contains(@class,'block-content')][. = ${JSON.stringify(text)}]`);

  before(async () => {
    home = tempHome();
    // The texts asserted here are the English ones.
    home.env.LANGUAGE = 'en';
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

  test('"/toc" in an empty row puts the outline there; an entry takes the caret to its heading', async () => {
    const empty = await b().$$('#editor-test .block.empty-block .block-content');
    await click(empty[0]);
    await keys('/', 't', 'o', 'c');
    await (await b().$('#editor-test .kind-menu .menu-item.highlighted[data-kind="inlineOutline"]')).waitForExist({ timeout: LONG });
    await keys('Enter');
    const withMarker = PAGE.replace('# Menus\n\n', '# Menus\n<!-- quillfen:toc -->\n\n');
    await saved(withMarker);
    const texts = () => b().execute(() => [...document.querySelectorAll('#editor-test nav.inline-outline .inline-outline-entry')].map((e) => e.textContent));
    await waitFor(async () => (await texts()).length === 2, LONG, 'the outline');
    assert.deepEqual(await texts(), ['First', 'Second']);
    await click(await b().$('#editor-test nav.inline-outline .inline-outline-entry:last-of-type'));
    await waitFor(() => b().execute(() => window.getSelection()?.anchorNode?.parentElement?.closest('.block')?.dataset.kind === 'h3'), LONG, 'the caret in the heading');
    await keys('End', '!');
    await saved(withMarker.replace('### Second', '### Second!'));
  });

  test('a table row with filled cells is deleted after its question', async () => {
    const before = disk();
    await click(await b().$('#editor-test button[aria-label="Row 1"]'));
    const del = await b().$('//button[. = "Delete row"]');
    await del.waitForExist({ timeout: LONG });
    await click(del);
    await waitFor(() => b().execute(() => document.body.textContent.includes('Delete row 1?') && document.body.textContent.includes('Filled cells to delete: 2')), LONG, 'the question');
    await click(await b().$('.dialog-actions button:last-child'));
    await saved(before.replace('| 1 | 2 |\n', ''));
  });

  test('a block dragged to the bottom edge scrolls the page and drops below', async () => {
    const before = disk();
    const top = await row('text');
    await b().action('pointer').move({ origin: top }).perform();
    const handle = await (await top.parentElement()).$('.block-handle');
    const area = await b().execute(() => {
      const scroller = document.querySelector('#editor-test.document-scroll');
      const r = scroller.getBoundingClientRect();
      const mid = document.elementFromPoint(r.left + r.width / 2, r.bottom / 2)?.closest('.block')?.querySelector('.block-content')?.textContent;
      return { bottom: Math.floor(r.bottom), x: Math.floor(r.left + r.width / 2), scroll: scroller.scrollTop, mid };
    });
    await b()
      .action('pointer')
      .move({ origin: handle })
      .down()
      .move({ origin: handle, x: 0, y: 20 })
      .move({ origin: 'viewport', x: area.x, y: area.bottom - 10, duration: 100 })
      .perform(true);
    await waitFor(() => b().execute((s) => document.querySelector('#editor-test.document-scroll').scrollTop > s + 200, area.scroll), LONG, 'the page to scroll');
    await b().action('pointer').move({ origin: 'viewport', x: area.x, y: Math.floor(area.bottom / 2) }).up().perform();
    const lines = disk().split('\n');
    assert.equal(lines.length, before.split('\n').length);
    await waitFor(() => disk() !== before, LONG, 'the moved block on disk');
    const moved = disk().split('\n');
    // The block left its place near the top for a row well below the one in the middle before.
    assert.equal(moved.filter((l) => l === 'text').length, 1);
    assert.ok(moved.indexOf('text') > moved.indexOf(area.mid) + 5, `${area.mid}: ${moved.join('|')}`);
  });

  test('"Change case" from the context menu on a selection', async () => {
    const before = disk();
    const heading = await row('First');
    await b().execute((el) => el.scrollIntoView({ block: 'center' }), heading);
    await click(heading);
    await keys('End');
    await b().action('key').down(KEY.Shift).down(KEY.Home).up(KEY.Home).up(KEY.Shift).perform();
    await waitFor(() => b().execute(() => window.getSelection()?.toString() === 'First'), LONG, 'the selection');
    await b().action('pointer').move({ origin: heading }).down({ button: 2 }).up({ button: 2 }).perform();
    const item = await b().$('#editor-test [data-action-name="changeCase"]');
    await item.waitForExist({ timeout: LONG });
    await click(item);
    const upper = await b().$('#editor-test .case-menu [data-case="upper"]');
    await upper.waitForExist({ timeout: LONG });
    await click(upper);
    await saved(before.replace('## First\n', '## FIRST\n'));
    // The selection ends, and with it the format bar.
    await keys('End');
    await waitFor(() => b().execute(() => !document.querySelector('#editor-test .format-menu')), LONG, 'the format bar closed');
  });
});
