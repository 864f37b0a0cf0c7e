// The page side panels and the trash in the real program: Links from the page's footer and the
// window menu, History after an edit (diff, Restore, bytes checked on disk), and Trash from the
// sidebar: preview, restore at the old path and elsewhere, "Path taken", Delete forever, keys.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const CRLF = Buffer.from('\ufeff# Crlf\r\n\r\nLine one\r\nLine two with ünïcode\r\n', 'utf8');
const PLAN = '# Plan\n\nFirst step.\n';
// A page of 6,000 lines, and the same with its first and last line changed.
const LONG_LINES = Array.from({ length: 6000 }, (_, i) => `Line ${i + 1}`);
const LONG_PAGE = `${LONG_LINES.join('\n')}\n`;

describe('side panels and trash', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const $ = (selector) => b().$(selector);
  const bytes = (path) => readFileSync(join(folder, path));
  const keys = (...list) => pressKeys(b(), ...list);
  const text = (selector) => b().execute((s) => document.querySelector(s)?.textContent ?? null, selector);
  const texts = (selector) => b().execute((s) => [...document.querySelectorAll(s)].map((el) => el.textContent), selector);
  const { crop } = viewHelpers(b);
  const focused = () => b().execute(() => document.activeElement?.textContent ?? '');

  /** Clicks the first element of `selector` whose text is `label`. */
  const clickText = async (selector, label) => {
    await waitFor(async () => (await texts(selector)).includes(label), 8000, `${selector} “${label}”`).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await texts(selector))}`);
    });
    const index = (await texts(selector)).indexOf(label);
    await (await b().$$(selector))[index].click();
  };
  const row = (title) => clickText('.tree [role="treeitem"]', title);
  const openPage = async (title) => {
    await row(title);
    await waitFor(async () => (await b().getTitle()) === `${title} · Quillfen`, 8000, `${title} to open`);
    await (await $('.workspace-view .block-editor')).waitForExist({ timeout: LONG });
  };
  const windowMenu = async (label) => {
    await (await $('.window-menu-trigger')).click();
    await (await $('.popover.menu')).waitForExist({ timeout: 3000 });
    await clickText('.popover.menu [role^="menuitem"]', label);
  };
  /** The page's side files (name → text) whose `path` is one of `paths`. */
  const sideFiles = (...paths) => {
    const dir = join(folder, '.quillfen', 'pages');
    if (!existsSync(dir)) return {};
    const found = {};
    for (const name of readdirSync(dir)) {
      const body = readFileSync(join(dir, name), 'utf8');
      if (paths.includes(JSON.parse(body).path)) found[name] = body;
    }
    return found;
  };
  const settled = () => waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the workspace to settle');
  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Welcome.md'), '# Welcome\n\nSee [[Plan]] first.\n');
    writeFileSync(join(folder, 'Plan.md'), PLAN);
    writeFileSync(join(folder, 'Lonely.md'), '# Lonely\n\nNo links here.\n');
    writeFileSync(join(folder, 'Crlf.md'), CRLF);
    writeFileSync(join(folder, 'Spare.md'), '# Spare\n');
    writeFileSync(join(folder, 'Long.md'), LONG_PAGE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await texts('.tree [role="treeitem"]')).length === 6, LONG, 'the tree');
    await settled();
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('Links from the footer lists the backlink, which opens its page', async () => {
    await openPage('Plan');
    await clickText('.page-end button', 'Links');
    await (await $('.side-panel .links-panel')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await texts('.links-panel .backlinks .row')).join() === 'Welcome', LONG, 'the backlink').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.links-panel')}`);
    });
    assert.equal(await text('.links-panel .panel-title h2'), 'Links');
    assert.deepEqual(await texts('.links-panel .outgoing .row'), []);
    await clickText('.links-panel .backlinks .row', 'Welcome');
    await waitFor(async () => (await b().getTitle()) === 'Welcome · Quillfen', 8000, 'the backlink to open');
    await keys('Escape');
    await waitFor(async () => (await text('.side-panel')) === null, 5000, 'Escape to close the panel');
  });

  test('Links from the window menu: outgoing links, and the empty text for a lonely page', async () => {
    await openPage('Welcome');
    await windowMenu('Links');
    await waitFor(async () => (await texts('.links-panel .outgoing .row')).join() === 'Plan', LONG, 'the outgoing link');
    await openPage('Lonely');
    await windowMenu('Links');
    await waitFor(async () => (await text('.links-panel .panel-empty')) === 'Add a Page link block.', LONG, 'the empty links text');
    await keys('Escape');
  });

  test('History after an edit: "On disk", the diff, and Restore puts the revision back byte for byte', async () => {
    await openPage('Plan');
    await b().execute(() => {
      const blocks = [...document.querySelectorAll('.workspace-view .block-content')];
      const block = blocks.find((el) => el.textContent === 'First step.');
      const range = document.createRange();
      range.selectNodeContents(block);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      block.closest('[contenteditable]').focus();
    });
    for (const key of ' Then more.') await keys(key);
    await waitFor(() => bytes('Plan.md').toString() === '# Plan\n\nFirst step. Then more.\n', LONG, 'the saved edit').catch(() => {
      assert.equal(JSON.stringify(bytes('Plan.md').toString()), JSON.stringify('# Plan\n\nFirst step. Then more.\n'));
    });
    await windowMenu('History');
    await waitFor(async () => (await texts('.history-panel .revision .row-sub')).length > 0, LONG, 'a revision').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.history-panel')}`);
    });
    assert.deepEqual([...new Set(await texts('.history-panel .revision .row-sub'))], ['On disk']);
    await crop('.side-panel', 'history-list');
    // Saves ran while typing: the oldest row is the text before the edit.
    const revisions = await b().$$('.history-panel .revision');
    await revisions[revisions.length - 1].click();
    await (await $('.history-panel pre.line-diff')).waitForExist({ timeout: LONG });
    assert.match(await text('.history-panel .revision-title'), /^Revision from /);
    const diff = await b().execute(() => [...document.querySelectorAll('.line-diff span')].map((el) => [el.className, el.textContent]));
    assert.deepEqual(diff, [
      ['unchanged', '  # Plan\n  \n'],
      ['removed', '− First step. Then more.\n'],
      ['added', '+ First step.\n'],
    ]);
    await crop('.side-panel', 'history-diff');
    await clickText('.history-panel .revision-head button', 'Restore');
    await (await $('dialog[open] button[type="submit"]')).waitForClickable({ timeout: 5000 });
    await (await $('dialog[open] button[type="submit"]')).click();
    await waitFor(() => bytes('Plan.md').toString() === PLAN, LONG, 'the restored revision on disk').catch(() => {
      assert.equal(JSON.stringify(bytes('Plan.md').toString()), JSON.stringify(PLAN));
    });
  });

  test('History of a long page: the diff draws the lines near the view and the rest as they scroll in', async () => {
    const edited = ['Line one', ...LONG_LINES.slice(1, -1), 'Line six thousand'];
    await app.hook('edit', 'Long.md', `${edited.join('\n')}\n`);
    await app.hook('flush');
    await openPage('Long');
    await windowMenu('History');
    await waitFor(async () => (await texts('.history-panel .revision')).length > 0, LONG, 'a revision');
    const revisions = await b().$$('.history-panel .revision');
    await revisions[revisions.length - 1].click();
    await (await $('.history-panel pre.line-diff')).waitForExist({ timeout: LONG });
    const drawn = () =>
      b().execute(() => {
        const pre = document.querySelector('.history-panel pre.line-diff');
        const lines = [...pre.querySelectorAll('span')].flatMap((el) => el.textContent.split('\n').slice(0, -1));
        // A drawn line's height as laid out.
        const line = [...pre.querySelectorAll('span')].reduce((sum, el) => sum + el.getBoundingClientRect().height, 0) / lines.length;
        return { lines, last: lines[lines.length - 1], height: pre.clientHeight - parseFloat(getComputedStyle(pre).paddingTop) * 2, line };
      });
    const top = await drawn();
    assert.deepEqual(top.lines.slice(0, 3), ['− Line one', '+ Line 1', '  Line 2']);
    assert.ok(top.lines.length < 1000, `only the lines near the view are drawn: ${top.lines.length}`);
    // The diff keeps the height of all its 6,002 lines.
    assert.ok(Math.abs(top.height - 6002 * top.line) < 1, `${top.height} px for 6,002 lines of ${top.line} px`);
    await b().execute(() => {
      const body = document.querySelector('.history-panel .panel-body');
      body.scrollTop = body.scrollHeight;
    });
    await waitFor(async () => (await drawn()).last === '+ Line 6000', 5000, 'the end of the diff').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify((await drawn()).lines.slice(-3))}`);
    });
    const end = await drawn();
    assert.deepEqual(end.lines.slice(-3), ['  Line 5999', '− Line six thousand', '+ Line 6000']);
    assert.ok(end.lines.length < 1000 && !end.lines.includes('  Line 2'), 'the top is no longer drawn');
    await keys('Escape');
  });

  const deletePage = async (title, path) => {
    await (await b().$$('.tree [role="treeitem"]'))[(await texts('.tree [role="treeitem"]')).indexOf(title)].click({ button: 'right' });
    await (await $('.popover.menu')).waitForExist({ timeout: 3000 });
    await clickText('.popover.menu [role^="menuitem"]', 'Delete');
    await (await $('dialog[open] .btn-danger')).waitForClickable({ timeout: 3000 });
    await (await $('dialog[open] .btn-danger')).click();
    await waitFor(() => !existsSync(join(folder, path)), LONG, `${path} to go`);
    await settled();
  };
  const openTrash = async () => {
    await clickText('.sidebar .nav-row .nav-label', 'Trash');
    await (await $('dialog.trash-dialog[open]')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await text('.trash-dialog .trash-loading')) === null, LONG, 'the trash list');
  };

  /** Deletes Crlf, restores it from Trash at its old path with Enter, and checks what came back. */
  const deleteAndRestoreCrlf = async (screenshot) => {
    await openPage('Crlf');
    await settled();
    const side = sideFiles('Crlf.md');
    await deletePage('Crlf', 'Crlf.md');
    assert.deepEqual(sideFiles('Crlf.md'), {});
    await openTrash();
    assert.equal(await text('.trash-dialog .trash-row .trash-row-path'), 'Crlf');
    assert.match(await text('.trash-dialog .trash-row-sub'), /^On this device · Until \S.* 2027$/);
    await (await $('.trash-dialog .trash-row')).click();
    await waitFor(async () => (await text('.trash-dialog .trash-preview')) === CRLF.toString('utf8').replace(/\r\n/g, '\n') || (await text('.trash-dialog .trash-preview')) === CRLF.toString('utf8'), LONG, 'the preview').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await text('.trash-dialog .trash-preview'))}`);
    });
    assert.equal(await (await $('.trash-dialog .trash-path')).getValue(), 'Crlf.md');
    if (screenshot) await crop('dialog.trash-dialog', 'trash-entry');
    // The path field has the focus: Enter restores.
    assert.equal(await b().execute(() => document.activeElement?.classList.contains('trash-path')), true);
    await keys('Enter');
    await waitFor(async () => (await b().getTitle()) === 'Crlf · Quillfen', LONG, 'the restored page to open').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.trash-dialog')}`);
    });
    assert.equal(await text('dialog.trash-dialog[open]'), null);
    await waitFor(() => existsSync(join(folder, 'Crlf.md')), LONG, 'the restored file');
    await settled();
    assert.deepEqual(bytes('Crlf.md'), CRLF);
    return side;
  };

  test('a CRLF page with a BOM deleted and restored from Trash: same bytes, and the second time the same side file', async () => {
    // The page never had a side file; the restored one keeps the block ids the trash held.
    assert.deepEqual(await deleteAndRestoreCrlf(true), {});
    const side = sideFiles('Crlf.md');
    assert.equal(Object.keys(side).length, 1);
    await deleteAndRestoreCrlf(false);
    assert.deepEqual(sideFiles('Crlf.md'), side);
  });

  test('Trash: arrow keys between rows, restore elsewhere, Delete forever', async () => {
    await deletePage('Lonely', 'Lonely.md');
    await deletePage('Spare', 'Spare.md');
    await openTrash();
    // Newest first.
    assert.deepEqual(await texts('.trash-dialog .trash-row-path'), ['Spare', 'Lonely']);
    await crop('dialog.trash-dialog', 'trash-list');
    await b().execute(() => document.querySelector('.trash-dialog .trash-row').focus());
    await keys('ArrowDown');
    assert.match(await focused(), /^Lonely/);
    await keys('Home');
    assert.match(await focused(), /^Spare/);
    await keys('End');
    assert.match(await focused(), /^Lonely/);
    await keys('ArrowUp');
    assert.match(await focused(), /^Spare/);

    // Lonely cannot take a path another page holds, then goes to another folder.
    await clickText('.trash-dialog .trash-row-path', 'Lonely');
    const field = await $('.trash-dialog .trash-path');
    await field.waitForExist({ timeout: LONG });
    const retype = async (value) => {
      await field.click();
      await pressChord(b(), ['Control'], 'a');
      for (const key of value) await keys(key);
      assert.equal(await field.getValue(), value);
    };
    // Names compare without case, as the folder may.
    await retype('welcome.md');
    await clickText('.trash-dialog .dialog-actions button', 'Restore');
    await waitFor(async () => (await text('.trash-dialog .form-error')) === 'Path taken. Change the name or folder.', LONG, 'Path taken').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.trash-dialog')}`);
    });
    await waitFor(() => b().execute(() => document.activeElement?.classList.contains('trash-path')), 5000, 'the path field to have the focus');
    assert.equal(bytes('Welcome.md').toString(), '# Welcome\n\nSee [[Plan]] first.\n');
    await retype('kept/lonely.md');
    await clickText('.trash-dialog .dialog-actions button', 'Restore');
    await waitFor(() => existsSync(join(folder, 'kept/lonely.md')), LONG, 'the page restored elsewhere').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.trash-dialog')} ${JSON.stringify(readdirSync(folder, { recursive: true }))}`);
    });
    assert.equal(bytes('kept/lonely.md').toString(), '# Lonely\n\nNo links here.\n');
    await waitFor(async () => /^[Ll]onely · Quillfen$/.test(await b().getTitle()), LONG, 'the page to open');
    await settled();

    // Spare goes for good.
    await openTrash();
    assert.deepEqual(await texts('.trash-dialog .trash-row-path'), ['Spare']);
    await (await $('.trash-dialog .trash-row')).click();
    await clickText('.trash-dialog .dialog-actions button', 'Delete forever');
    assert.equal(await text('.trash-dialog .trash-confirm h3'), 'Delete page forever?');
    assert.match(await text('.trash-dialog .trash-confirm'), /You won’t be able to restore it from Trash\./);
    await clickText('.trash-dialog .trash-confirm button', 'Delete forever');
    await waitFor(async () => (await text('.trash-dialog .trash-empty')) === 'Trash is empty', LONG, 'the empty trash').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.trash-dialog')}`);
    });
    assert.equal(existsSync(join(folder, 'Spare.md')), false);
    await keys('Escape');
  });
});
