// Page files as they are on disk, in the real program: "Move to page…" in a small project whose
// other pages were never opened; a name with a bidirectional control drawn as it is, wherever a
// name is drawn; and page files no page can show opening a file tab that says why, their bytes
// untouched.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

// U+202E (right-to-left override) turns the rest of the name around: "invoice‮fdp" reads as
// "invoicepdf" where it is drawn raw.
const SPOOF = 'invoice\u202Efdp';
const SHOWN = 'invoice⟨U+202E⟩fdp';

describe('page files as they are on disk', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (path) => readFileSync(join(folder, path));
  const treeIndex = (title) => app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
  const treeRow = async (title) => {
    await waitFor(async () => (await treeIndex(title)) >= 0, 10000, `tree row ${title}`);
    return (await app.browser.$$('.tree [role="treeitem"]'))[await treeIndex(title)];
  };
  const holding = async (scope, text) => {
    const find = () => app.browser.execute((s, t) => [...document.querySelectorAll(s)].findIndex((el) => el.textContent.includes(t)), scope, text);
    await waitFor(async () => (await find()) >= 0, 10000, `${text} in ${scope}`);
    return (await app.browser.$$(scope))[await find()];
  };
  // The characters of the first element matching `selector` in the order they are drawn, left
  // to right, beside their order in the text: the two differ when a control reorders them.
  const drawn = (selector) =>
    app.browser.execute((s) => {
      const element = document.querySelector(s);
      if (!element) return null;
      const chars = [];
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.data.length; i++) {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const box = range.getBoundingClientRect();
          if (box.width > 0) chars.push({ c: node.data[i], x: box.left, y: box.top + box.height / 2 });
        }
      }
      // Lines top to bottom (a smaller font sits a little off its line's middle), each left to right.
      const lines = [];
      for (const char of [...chars].sort((a, b) => a.y - b.y)) {
        const line = lines[lines.length - 1];
        if (line && char.y - line.y < 8) line.chars.push(char);
        else lines.push({ y: char.y, chars: [char] });
      }
      const drawn = lines.map((line) => line.chars.sort((a, b) => a.x - b.x).map((c) => c.c).join('')).join('');
      return { text: chars.map((c) => c.c).join(''), drawn };
    }, selector);
  const assertDrawnAsIs = async (selector, expected) => {
    await waitFor(async () => (await drawn(selector))?.text.includes(expected), 5000, `${expected} in ${selector}`).catch(async () => {
      throw new Error(`${selector}: ${JSON.stringify(await drawn(selector))}`);
    });
    const seen = await drawn(selector);
    assert.equal(seen.drawn, seen.text, selector);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'pagefiles');
    writeFileSync(join(folder, `${SPOOF}.md`), '# Invoice\n\nTotal.\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 4, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('"Move to page…" in a project of four pages, two never opened: the paragraph moves on disk', async () => {
    await (await treeRow('From')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('From'), 5000, 'From open');
    const paragraph = await holding('.workspace-view .visual-editor .block-content', 'Move me.');
    await paragraph.click();
    await app.browser.action('pointer').move({ origin: paragraph }).perform();
    await (await (await paragraph.parentElement()).$('.block-handle')).click();
    const item = await $('.block-menu [data-action-name="moveBlocks"]');
    await item.waitForExist({ timeout: 3000 });
    await item.click();
    await (await $('dialog[open] .move-blocks')).waitForExist({ timeout: 5000 });
    await (await holding('dialog[open] .move-blocks [role=option]', 'To')).click();
    await (await $('dialog[open] .move-preview')).waitForExist({ timeout: 5000 });
    const move = await holding('dialog[open] .move-blocks .dialog-actions button', 'Move');
    await move.waitForEnabled({ timeout: 5000 });
    await move.click();
    const said = () => app.browser.execute(() => document.querySelector('dialog[open] .move-blocks [role=status], dialog[open] .move-blocks [role=alert]')?.textContent);
    await waitFor(async () => (await said())?.startsWith('Moved'), 8000, 'Moved').catch(async () => {
      throw new Error(`the dialog says ${JSON.stringify(await said())}`);
    });
    assert.equal(disk('From.md').toString(), '# From\n\n\nStays here.\n');
    assert.equal(disk('To.md').toString(), '# To\n\nExisting line.\nMove me.\n');
    assert.equal(disk('Other.md').toString(), '# Other\n\nNever opened.\n');
    await (await holding('dialog[open] .move-blocks .dialog-actions button', 'Close')).click();
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('dialog[open]'))), 3000, 'the dialog closed');
  });

  test('a name with a right-to-left override is drawn as it is: tree, tab, page path, title, search, dialog', async () => {
    const row = await treeRow(SHOWN);
    await assertDrawnAsIs('.tree .tree-row[title^="invoice"] .tree-title', SHOWN);
    await row.click();
    await waitFor(async () => (await app.browser.getTitle()) === `${SHOWN} · Quillfen`, 5000, 'the page open').catch(async () => {
      throw new Error(`the window title is ${JSON.stringify(await app.browser.getTitle())}`);
    });
    await assertDrawnAsIs('.tab.selected .tab-title', SHOWN);
    await assertDrawnAsIs('.page-path .current', SHOWN);
    await (await $('.tree .tree-row[title^="invoice"]')).moveTo();
    const tooltip = await app.browser.execute(() => document.querySelector('.tree .tree-row[title^="invoice"]').title);
    assert.equal(tooltip, `${SHOWN}.md`);

    await app.browser.keys(['Control', 'k']);
    const input = await $('dialog[open] .search-input');
    await input.waitForExist({ timeout: 5000 });
    await input.setValue('invoice');
    await assertDrawnAsIs('.search-result .search-name', SHOWN);
    const shownPaths = await app.browser.execute(() => [...document.querySelectorAll('.search-result')].map((r) => r.textContent));
    assert.ok(!shownPaths.some((text) => text.includes('\u202E')), JSON.stringify(shownPaths));
    await app.browser.keys(['Escape']);

    // The delete dialog names the file in a sentence.
    await (await treeRow(SHOWN)).moveTo();
    const more = await $(`.tree button[aria-label="More: ${SHOWN}"]`);
    await more.waitForExist({ timeout: 3000 });
    await more.click();
    await (await $('[role="menuitem"]=Delete')).click();
    await assertDrawnAsIs('dialog[open] .dialog-message', `“${SHOWN}” will stay in Trash`);
    await (await holding('dialog[open] button', 'Cancel')).click();
    assert.equal(disk(`${SPOOF}.md`).toString(), '# Invoice\n\nTotal.\n');
  });

  test('page files no page can show open a file tab that says why; their bytes stay as they were', async () => {
    const files = [
      ['Latin.md', Buffer.from('# Caf\xe9\n', 'latin1'), 'not valid UTF-8'],
      ['Zero.md', Buffer.from('# Zero\n\0\n'), 'holds a NUL byte'],
      ['Big.md', Buffer.alloc(16 * 1024 * 1024 + 1, 'a\n'), 'larger than 16 MiB'],
    ];
    for (const [name, bytes] of files) writeFileSync(join(folder, name), bytes);
    for (const [name, bytes, reason] of files) {
      const title = name.replace(/\.md$/, '');
      await (await treeRow(title)).click();
      await waitFor(async () => (await app.browser.getTitle()).startsWith(name), 8000, `the file tab of ${name}`).catch(async () => {
        throw new Error(`${name}: the window shows ${JSON.stringify(await app.browser.getTitle())}, notice ${JSON.stringify(await app.browser.execute(() => document.querySelector('.toast')?.textContent ?? null))}`);
      });
      const said = () => app.browser.execute(() => document.querySelector('.file-page .file-unshown')?.textContent ?? null);
      await waitFor(async () => (await said()) === `This file can’t be shown as a page: ${reason}.`, 5000, `the reason for ${name}`).catch(async () => {
        throw new Error(`${name}: ${JSON.stringify(await said())}`);
      });
      assert.ok(await app.browser.execute(() => [...document.querySelectorAll('.file-page .file-actions button')].some((b) => b.textContent === 'Open in default app')));
      assert.ok(disk(name).equals(bytes), `${name} changed on disk`);
    }
    // Going back to a page and once more to an unshowable one: still its file tab, still untouched.
    await (await treeRow('To')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('To'), 5000, 'To open');
    await (await treeRow('Zero')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Zero.md'), 5000, 'the file tab again');
    await new Promise((resolve) => setTimeout(resolve, 500));
    for (const [name, bytes] of files) assert.ok(disk(name).equals(bytes), `${name} changed on disk`);
    // The file tab is the answer: no notice of a failed read on top of it.
    assert.equal(await app.browser.execute(() => document.querySelector('.toast')?.textContent ?? null), null);
  });
});
