// The page's source mode in the real program: keys through WebKitWebDriver, undo through the
// page's one history, and the bytes on disk compared with what the keys should have written.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

describe('the source editor', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const bytes = (path) => readFileSync(join(folder, path));
  const shown = () => app.browser.execute(() => document.querySelector('.source-editor .cm-content')?.cmView?.view?.state.doc.toString() ?? [...document.querySelectorAll('.source-editor .cm-line')].map((l) => l.textContent).join('\n'));
  const onDisk = (path, expected) =>
    waitFor(async () => bytes(path).equals(Buffer.from(expected, 'binary')), 8000, `${path} on disk`).catch(() => {
      throw new Error(`${path}: ${JSON.stringify(bytes(path).toString('latin1'))} wanted ${JSON.stringify(expected)}`);
    });
  const openPage = async (title) => {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    assert.ok(index >= 0, `tree row ${title}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 5000, `${title} open`);
  };
  const toSource = async () => {
    const button = await (await $('.page-mode')).$('button=Source');
    await button.click();
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
  };
  const caretAtEnd = async () => {
    await (await $('.source-editor .cm-content')).click();
    await app.browser.keys(['Control', 'End']);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'page');
    writeFileSync(join(folder, 'Colours.md'), '# Colours\n\nSome **strong** and *soft* words, `code` and a [link](https://example.com).\n\n- an item\n> a quote\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 3, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('CR LF and a mark: typing, Enter and Backspace over a line end write only what changed', async () => {
    await openPage('Crlf');
    await toSource();
    await caretAtEnd();
    await app.browser.keys(['x', 'y', 'Enter', 'z']);
    await onDisk('Crlf.md', '\xef\xbb\xbf# Crlf\r\n\r\nFirst line\r\nSecond line\r\nxy\r\nz');
    await app.browser.keys(['Backspace']);
    await app.browser.keys(['Backspace']);
    await onDisk('Crlf.md', '\xef\xbb\xbf# Crlf\r\n\r\nFirst line\r\nSecond line\r\nxy');
    await app.browser.keys(['Home', 'Backspace']);
    await onDisk('Crlf.md', '\xef\xbb\xbf# Crlf\r\n\r\nFirst line\r\nSecond linexy');
  });

  test('Ctrl+Z and Ctrl+Shift+Z run the page history, and the blocks mode undoes on from there', async () => {
    const last = bytes('Crlf.md').toString('binary');
    const chord = async (...keys) => {
      await app.browser.keys(keys);
      await app.browser.keys(keys.slice(0, -1));
    };
    await chord('Control', 'z');
    await waitFor(async () => bytes('Crlf.md').toString('binary') !== last, 8000, 'the undo on disk');
    await chord('Control', 'Shift', 'z');
    await onDisk('Crlf.md', last);
    await (await (await $('.page-mode')).$('button=Blocks')).click();
    await (await $('.ProseMirror')).waitForExist({ timeout: 10000 });
    await (await $('.ProseMirror')).click();
    const original = '\xef\xbb\xbf# Crlf\r\n\r\nFirst line\r\nSecond line\r\n';
    for (let k = 0; k < 12 && bytes('Crlf.md').toString('binary') !== original; k++) {
      await chord('Control', 'z');
      await new Promise((resolve) => setTimeout(resolve, 400));
    }
    await onDisk('Crlf.md', original);
  });

  test('mixed line ends keep each line its own, and an outside edit shows in the editor', async () => {
    await openPage('Mixed');
    await toSource();
    await caretAtEnd();
    await app.browser.keys(['D', 'Enter', 'E']);
    await onDisk('Mixed.md', '# Mixed\nA\r\nB\rC\nD\nE');
    writeFileSync(join(folder, 'Mixed.md'), Buffer.from('# Mixed\nA\r\nB\rC\nD\nE and more', 'binary'));
    await waitFor(async () => (await shown()).endsWith('E and more'), 10000, 'the outside edit');
  });

  test('a line of 3,000 list markers is one item, as the page reads it, and takes keys', async () => {
    const text = '- '.repeat(3000) + 'a';
    writeFileSync(join(folder, 'Markers.md'), text);
    await waitFor(
      () => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === 'Markers')),
      10000,
      'the new page in the tree',
    );
    await openPage('Markers');
    await toSource();
    const styled = await app.browser.execute(() => ({
      marks: document.querySelectorAll('.source-editor .cm-line .cm-muted').length,
      item: document.querySelectorAll('.source-editor .cm-line .cm-keyword').length > 0,
    }));
    // The first marker is markup and the rest the item's text (a Markdown grammar nests 3,000 lists).
    assert.deepEqual(styled, { marks: 1, item: true });
    await caretAtEnd();
    await app.browser.keys(['b']);
    await onDisk('Markers.md', text + 'b');
  });

  test('a .txt file is plain source, without the mode switch', async () => {
    await openPage('Notes');
    await (await $('.source-editor.plain .cm-content')).waitForExist({ timeout: 10000 });
    assert.equal(await (await $('.page-mode')).isExisting(), false);
    assert.equal(await (await $('.source-editor .cm-content')).getAttribute('aria-label'), 'Plain text');
    await caretAtEnd();
    await app.browser.keys(['!']);
    await onDisk('Notes.txt', 'plain one\r\nplain two\r\n!');
  });

  test('the source is coloured by its Markdown in both themes, with no frame around the focused editor', async () => {
    const shots = process.env.QUILLFEN_E2E_SHOTS;
    await openPage('Colours');
    await toSource();
    await (await $('.source-editor .cm-content')).click();
    for (const theme of ['dark', 'light']) {
      await app.browser.execute((value) => document.documentElement.setAttribute('data-theme', value), theme);
      await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      const look = await app.browser.execute(() => {
        const style = (selector) => {
          const el = document.querySelector(`.source-editor ${selector}`);
          if (!el) return null;
          const s = getComputedStyle(el);
          return { color: s.color, weight: Number(s.fontWeight), italic: s.fontStyle };
        };
        const editor = document.querySelector('.source-editor .cm-editor');
        const r = editor.getBoundingClientRect();
        return {
          text: style('.cm-line'),
          heading: style('.cm-heading'),
          strong: style('.cm-strong'),
          em: style('.cm-em'),
          code: style('.cm-code'),
          link: style('.cm-link'),
          focused: editor.classList.contains('cm-focused'),
          outline: getComputedStyle(editor).outlineStyle,
          box: { x: r.left, y: r.top, width: r.width, height: Math.min(r.height, 260) },
          ratio: window.devicePixelRatio,
        };
      });
      for (const part of ['heading', 'code', 'link']) assert.notEqual(look[part]?.color, look.text.color, `${theme}: ${part} ${JSON.stringify(look)}`);
      assert.ok(look.heading.weight >= 600 && look.strong.weight >= 700 && look.em.italic === 'italic', `${theme}: ${JSON.stringify(look)}`);
      assert.equal(look.focused, true);
      assert.equal(look.outline, 'none');
      if (shots) {
        const s = look.ratio;
        mkdirSync(shots, { recursive: true });
        const png = cropPng(await screenshot(app.browser), { x: Math.round(look.box.x * s), y: Math.round(look.box.y * s), width: Math.round(look.box.width * s), height: Math.round(look.box.height * s) });
        writeFileSync(join(shots, `source-colours-${theme}.png`), png);
      }
    }
    await app.browser.execute(() => document.documentElement.removeAttribute('data-theme'));
  });
});
