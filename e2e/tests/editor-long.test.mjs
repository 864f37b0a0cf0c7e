// A 10,000-line page in the block editor of the real program, whose rows off screen are not drawn
// and far from it not built:
// every way of reaching a far row lands on it (the outline, find, a search hit, Ctrl+End, PageDown,
// a click far down, a block dragged there, an input method there), the caret stands in that row
// and what is typed there reaches the right line on disk; a burst typed there is undone in one
// step, in place; scrolling through rows never drawn
// moves the screen by the scroll alone; coming back to its open tab shows the same editor at once.
// A page of a few hundred lines, whose rows past its first screen are built after its first frame,
// is reached to its last row at once and ends with every row built.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { KEY, pressChord, pressKeys } from '../lib/keys.mjs';

const LINES = 10000;
/** Rows of a page short enough to end with every row built, long enough for several chunks. */
const MEDIUM = 400;

/** The row a search hit opens the page at: a mark before the hit, which its chunk finds only when it is built. */
const HIT = 9123;

/** Bullets "item N", with a heading every 250 lines. */
function longPage() {
  const out = ['# Long page'];
  for (let k = 1; out.length < LINES; k++) out.push(k % 250 === 0 ? `## Section ${k / 250}` : k === HIT ? `- *item* ${k} of the long page` : `- item ${k} of the long page`);
  return out.join('\n') + '\n';
}

describe('a 10,000-line page', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const file = () => join(folder, 'Long.md');
  const disk = () => readFileSync(file(), 'utf8').split('\n');
  const frames = () => app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

  /** The caret's row: its text, whether it is on screen, and whether it holds the focus. */
  const caretRow = () =>
    app.browser.execute(() => {
      const row = document.querySelector('.page-view .block.current');
      const area = document.querySelector('.page-view');
      if (!row || !area) return null;
      const box = row.getBoundingClientRect();
      const view = area.getBoundingClientRect();
      const selection = document.getSelection();
      // Its first line is on screen (the engine reveals a caret, not the whole row).
      const shown = box.height > 0 && box.top >= view.top - 1 && box.top + Math.min(box.height, 24) <= view.bottom + 1;
      return {
        text: row.querySelector('.block-content').textContent,
        shown: shown || `row ${Math.round(box.top)}..${Math.round(box.bottom)} in ${Math.round(view.top)}..${Math.round(view.bottom)}`,
        caret: !!selection?.focusNode && row.contains(selection.focusNode),
      };
    });

  /** Waits for the caret in the row of this text. */
  const caretIn = (text, what) =>
    waitFor(async () => (await caretRow())?.text === text, 10000, what).catch(async () => {
      throw new Error(`${what}: the caret is in ${JSON.stringify(await caretRow())}, the title is ${await app.browser.getTitle()}`);
    });

  /** Types `mark` at the caret and waits for the line that then holds it on disk. */
  async function typeAndSee(mark, expected) {
    await pressKeys(app.browser, ...mark);
    await waitFor(() => disk().some((line) => line === expected), 10000, `"${expected}" on disk`).catch(() => {
      throw new Error(`"${expected}" not on disk; lines with the mark: ${JSON.stringify(disk().filter((l) => l.includes(mark)))}`);
    });
  }

  /** Until the rows on screen are drawn: the web view draws a chunk that came on screen a frame or two later. */
  const drawn = () =>
    waitFor(
      () =>
        app.browser.execute(() => {
          const area = document.querySelector('.page-view').getBoundingClientRect();
          return [...document.querySelectorAll('.page-view .block-chunk')].every((chunk) => {
            const box = chunk.getBoundingClientRect();
            return box.bottom <= area.top || box.top >= area.bottom || chunk.firstElementChild.checkVisibility({ contentVisibilityAuto: true });
          });
        }),
      5000,
      'the rows on screen drawn',
    );

  /** Scrolled to a share of the page without laying out what lies between, and drawn there. */
  async function scrollTo(share) {
    await app.browser.execute((share) => {
      const area = document.querySelector('.page-view');
      area.scrollTop = area.scrollHeight * share;
    }, share);
    await frames();
    await drawn();
    await frames();
  }

  /** A bullet row in the middle third of the screen: its id and top. */
  const middle = () =>
    app.browser.execute(() => {
      const area = document.querySelector('.page-view').getBoundingClientRect();
      const row = [...document.querySelectorAll('.page-view .block[data-kind="bullet"]')].find((r) => {
        const box = r.getBoundingClientRect();
        return box.height > 0 && box.top > area.top + area.height / 3 && box.top < area.bottom - area.height / 3;
      });
      const chunk = row?.closest('.block-chunk');
      return row ? { id: row.dataset.block, top: row.getBoundingClientRect().top, chunk: [...chunk.parentElement.children].indexOf(chunk), scroll: document.querySelector('.page-view').scrollTop } : null;
    });

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    home.env.QUILLFEN_TEST_IME = 'nihon=日本';
    folder = join(home.root, 'long');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'Long.md'), longPage());
    writeFileSync(join(folder, 'Short.md'), '# Short\n\nA short page.\n');
    writeFileSync(join(folder, 'Medium.md'), ['# Medium', ...Array.from({ length: MEDIUM }, (_, k) => `- row ${k + 1}`)].join('\n'));
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 2, 20000, 'the tree');
    const index = await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Long'));
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await (await $('.visual-editor .block')).waitForExist({ timeout: 30000 });
    await frames();
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('only the rows near the screen are built; those left far behind go without moving the screen, and come back where they stood', async () => {
    const chunks = await app.browser.execute(() => [...document.querySelectorAll('.page-view .block-chunk')].map((c) => c.childElementCount));
    assert.ok(chunks.length >= LINES / 64);
    assert.ok(chunks.every((rows) => rows <= 64));
    await scrollTo(0.3);
    const early = await middle();
    const editorTop = () => app.browser.execute(() => document.querySelector('.page-view .block-editor').getBoundingClientRect().top);
    const offsetOf = (id) => app.browser.execute((id) => {
      const row = document.querySelector(`.page-view [data-block="${id}"]`);
      return row && row.getBoundingClientRect().top - document.querySelector('.page-view .block-editor').getBoundingClientRect().top;
    }, id);
    const earlyOffset = early.top - (await editorTop());
    // Far down in one step; measured two frames later, before the rows left behind go.
    const seen = await app.browser.executeAsync((done) => {
      const area = document.querySelector('.page-view');
      area.scrollTop = area.scrollHeight * 0.6;
      requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => {
        const box = area.getBoundingClientRect();
        const row = [...document.querySelectorAll('.page-view .block[data-kind="bullet"]')].find((r) => {
          const b = r.getBoundingClientRect();
          return b.height > 0 && b.top > box.top + box.height / 3 && b.top < box.bottom - box.height / 3;
        });
        done(row ? { id: row.dataset.block, top: row.getBoundingClientRect().top, scroll: area.scrollTop } : null);
      })));
    });
    assert.ok(seen, 'a row in the middle of the screen far down');
    /** Built chunks beyond nine screens of the area, but the first three (the title's, which the caret holds). */
    const builtFar = () =>
      app.browser.execute(() => {
        const area = document.querySelector('.page-view').getBoundingClientRect();
        const far = 9 * area.height;
        return [...document.querySelectorAll('.page-view .block-chunk')].filter((c, k) => {
          const box = c.getBoundingClientRect();
          return k > 2 && !c.classList.contains('chunk-pending') && (area.top - box.bottom > far || box.top - area.bottom > far);
        }).length;
      });
    await waitFor(async () => (await builtFar()) === 0, 30000, 'the rows far from the screen gone');
    assert.ok(!(await app.browser.execute((id) => !!document.querySelector(`.page-view [data-block="${id}"]`), early.id)), 'the row seen higher up is gone');
    const built = await app.browser.execute(() => document.querySelectorAll('.page-view .block[data-block]').length);
    assert.ok(built < LINES / 5, `${built} rows built of ${LINES}`);
    const now = await app.browser.execute((id) => ({ top: document.querySelector(`.page-view [data-block="${id}"]`).getBoundingClientRect().top, scroll: document.querySelector('.page-view').scrollTop }), seen.id);
    assert.ok(Math.abs(now.top - seen.top) <= 1 && Math.abs(now.scroll - seen.scroll) <= 1, `the row on screen stayed: ${JSON.stringify(seen)} → ${JSON.stringify(now)}`);
    // Back up: the rows are built again where they stood.
    await app.browser.execute((scroll) => (document.querySelector('.page-view').scrollTop = scroll), early.scroll);
    await waitFor(async () => (await offsetOf(early.id)) !== null, 10000, 'the row higher up built again');
    await drawn();
    assert.ok(Math.abs((await offsetOf(early.id)) - earlyOffset) <= 1, `the row higher up stands ${await offsetOf(early.id)} below the editor's top, was ${earlyOffset}`);
  });

  test('the outline jumps to a far heading', async () => {
    await (await $('.outline-trigger')).moveTo();
    await (await $('.outline-list')).waitForExist({ timeout: 3000 });
    await (await $('button.outline-item=Section 33')).click();
    await caretIn('Section 33', 'the caret in the heading');
    await frames();
    assert.deepEqual(await caretRow(), { text: 'Section 33', shown: true, caret: true });
    await typeAndSee('A', '## ASection 33');
  });

  test('find next shows its match on screen; the bar closed, typing goes on at the caret, far from it', async () => {
    await pressChord(app.browser, ['Control'], 'f');
    const field = await $('.page-find input');
    await field.waitForExist({ timeout: 3000 });
    await field.setValue('item 7777 of');
    // The rows far from the screen are built for the search first.
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.page-find-count')?.textContent ?? '')).includes('1'), 30000, 'the match');
    await pressKeys(app.browser, 'Enter');
    await frames();
    const shown = await app.browser.execute(() => {
      const area = document.querySelector('.page-view').getBoundingClientRect();
      const row = [...document.querySelectorAll('.page-view .block')].find((r) => r.textContent.includes('item 7777 of'));
      const box = row?.getBoundingClientRect();
      return !!box && box.height > 0 && box.top >= area.top && box.bottom <= area.bottom;
    });
    assert.ok(shown, 'the match is on screen');
    await pressKeys(app.browser, 'Escape');
    // The focus back in the editor at its caret, in the heading the outline reached, far from the
    // match on screen: a letter lands there, and the caret's row is shown.
    await typeAndSee('K', '## AKSection 33');
    await frames();
    assert.deepEqual(await caretRow(), { text: 'AKSection 33', shown: true, caret: true });
  });

  test('coming back to the open tab shows the same rows at once, and from source too', async () => {
    const mark = () => app.browser.execute(() => {
      const editor = document.querySelector('.page-view .ProseMirror');
      editor.dataset.seen = 'yes';
      return document.querySelector('.page-view').scrollTop;
    });
    const scroll = await mark();
    await app.hook('openTab', 'Short.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Short'), 5000, 'the short page');
    const back = await app.browser.executeAsync((done) => {
      const start = performance.now();
      window.__quillfenTest.openTab('Long.md').then(() => {
        const check = () => (document.querySelector('.page-view .block-editor [data-block]') ? requestAnimationFrame(() => done({ ms: performance.now() - start, kept: document.querySelector('.page-view .ProseMirror')?.dataset.seen === 'yes' })) : requestAnimationFrame(check));
        check();
      });
    });
    assert.ok(back.kept, 'the same editor');
    await frames();
    const now = await app.browser.execute(() => document.querySelector('.page-view').scrollTop);
    assert.ok(Math.abs(now - scroll) < 2, `the same place: scrolled to ${now}, was ${scroll}`);
    // To the source and back: the rows come back as they were.
    await (await $('.page-mode button:nth-child(2)')).click();
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
    await app.browser.execute(() => (document.querySelector('.source-editor .cm-editor').dataset.seen = 'yes'));
    await (await $('.page-mode button:nth-child(1)')).click();
    await (await $('.page-view .block-editor [data-block]')).waitForExist({ timeout: 10000 });
    assert.equal(await app.browser.execute(() => document.querySelector('.page-view .ProseMirror')?.dataset.seen), 'yes');
    // A letter typed in the rows, then the source again: the same code editor, with the letter.
    await (await $('.page-view [data-block] .block-content')).click();
    await pressKeys(app.browser, 'End');
    await typeAndSee('Q', '# Long pageQ');
    await (await $('.page-mode button:nth-child(2)')).click();
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
    assert.equal(await app.browser.execute(() => document.querySelector('.source-editor .cm-editor')?.dataset.seen), 'yes');
    await waitFor(() => app.browser.execute(() => document.querySelector('.source-editor .cm-line')?.textContent === '# Long pageQ'), 5000, 'the letter in the source');
    // Typed in the source at its first line's end, back to the rows: both letters there.
    await (await $('.source-editor .cm-line')).click();
    await pressKeys(app.browser, 'End');
    await typeAndSee('R', '# Long pageQR');
    await (await $('.page-mode button:nth-child(1)')).click();
    await waitFor(() => app.browser.execute(() => document.querySelector('.page-view [data-block] .block-content')?.textContent === 'Long pageQR'), 5000, 'both letters in the row');
    assert.equal(await app.browser.execute(() => document.querySelector('.page-view .ProseMirror')?.dataset.seen), 'yes');
    await pressKeys(app.browser, 'Backspace', 'Backspace');
    await waitFor(() => disk()[0] === '# Long page', 10000, 'the title as it was on disk');
  });

  test('a search hit opens the page at its block', async () => {
    // Away to another page first, so the hit opens the long page anew.
    await app.hook('openTab', 'Short.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Short'), 5000, 'the short page');
    await pressChord(app.browser, ['Control'], 'k');
    const field = await $('.search-input');
    await field.waitForExist({ timeout: 5000 });
    await field.setValue('9123');
    // The hit for the whole query, not one for the letters typed before it.
    await waitFor(() => app.browser.execute(() => document.querySelector('[data-result]')?.textContent.includes('9123') === true), 10000, 'the hit');
    await pressKeys(app.browser, 'Enter');
    await caretIn('item 9123 of the long page', 'the caret at the hit');
    await frames();
    assert.deepEqual(await caretRow(), { text: 'item 9123 of the long page', shown: true, caret: true });
    // The hit's words are selected: what is typed takes their place.
    const selected = await app.browser.execute(() => document.getSelection()?.toString());
    assert.equal(selected, '9123');
    await typeAndSee('B', '- *item* B of the long page');
  });

  test('Ctrl+End reaches the last row', async () => {
    await pressChord(app.browser, ['Control'], 'End');
    await frames();
    // The text ends in a line end: the last row is the empty one after it.
    assert.equal(disk().at(-1), '');
    await caretIn('', 'the caret in the last row');
    assert.deepEqual(await caretRow(), { text: '', shown: true, caret: true });
    await typeAndSee('C', 'C');
    assert.equal(disk().at(-1), 'C');
  });

  test('PageDown walks down the page with the caret in view', async () => {
    await pressChord(app.browser, ['Control'], 'Home');
    await frames();
    let before = await app.browser.execute(() => document.querySelector('.page-view').scrollTop);
    for (let k = 0; k < 12; k++) {
      await pressKeys(app.browser, KEY.PageDown ?? '\uE00F');
      await frames();
      const row = await caretRow();
      assert.ok(row?.shown && row.caret, `after PageDown ${k + 1}: ${JSON.stringify(row)}`);
    }
    const after = await app.browser.execute(() => document.querySelector('.page-view').scrollTop);
    assert.ok(after > before + 3000, `scrolled from ${before} to ${after}`);
    const text = (await caretRow()).text;
    await pressKeys(app.browser, 'Home');
    const line = text.startsWith('Section') ? `## D${text}` : `- D${text}`;
    await typeAndSee('D', line);
  });

  test('a click on a row far down puts the caret there', async () => {
    // Scrolled to 80 % without laying out what lies between.
    await app.browser.execute(() => {
      const area = document.querySelector('.page-view');
      area.scrollTop = area.scrollHeight * 0.8;
    });
    await frames();
    const id = await app.browser.execute(() => {
      const area = document.querySelector('.page-view').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.page-view .block[data-kind="bullet"]')];
      const row = rows.find((r) => {
        const box = r.getBoundingClientRect();
        return box.height > 0 && box.top > area.top + area.height / 3 && box.bottom < area.bottom - area.height / 3;
      });
      return row?.dataset.block ?? null;
    });
    assert.ok(id, 'a row in the middle of the screen');
    const content = await $(`.page-view [data-block="${id}"] .block-content`);
    const text = await content.getText();
    await content.click();
    await pressKeys(app.browser, 'End');
    await frames();
    assert.deepEqual(await caretRow(), { text, shown: true, caret: true });
    await typeAndSee('E', `- ${text}E`);
  });
  test('scrolling up through rows never drawn moves what is on screen by the scroll, no more', async () => {
    // Between the places reached so far: the rows above have their estimated heights.
    await app.browser.execute(() => {
      const area = document.querySelector('.page-view');
      area.scrollTop = area.scrollHeight * 0.45;
    });
    await drawn();
    await frames();
    const topOf = (id) => app.browser.execute((id) => document.querySelector(`.page-view [data-block="${id}"]`).getBoundingClientRect().top, id);
    for (let k = 0; k < 8; k++) {
      await drawn();
      const seen = await middle();
      assert.ok(seen, `a row in the middle of the screen, step ${k}`);
      await app.browser.execute(() => (document.querySelector('.page-view').scrollTop -= 300));
      await frames();
      await drawn();
      await frames();
      const top = await topOf(seen.id);
      assert.ok(Math.abs(top - seen.top - 300) <= 1, `step ${k}: the row moved from ${seen.top} to ${top}, not by the 300 px scrolled`);
    }
  });

  test('a block dragged by its handle down through chunks never drawn lands where its mark showed', async () => {
    await scrollTo(0.3);
    const source = await middle();
    const content = await $(`.page-view [data-block="${source.id}"] .block-content`);
    const text = await content.getText();
    await content.click();
    const handle = await $(`.page-view [data-block="${source.id}"] .block-handle`);
    await handle.waitForDisplayed({ timeout: 3000 });
    const box = await app.browser.execute(() => {
      const r = document.querySelector('.page-view').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), bottom: Math.round(r.bottom - 3), middle: Math.round(r.top + r.height / 2) };
    });
    // Held at the area's bottom edge the area scrolls on, until two chunks down (never drawn
    // before: only chunks on screen are); then to the middle.
    await app.browser
      .action('pointer')
      .move({ origin: handle })
      .down()
      .move({ origin: handle, x: 20, y: 0 })
      .move({ origin: 'viewport', x: box.x, y: box.bottom, duration: 200 })
      .perform(true);
    const chunkAt = (y) =>
      app.browser.execute((y) => {
        const chunks = [...document.querySelectorAll('.page-view .block-chunk')];
        return chunks.findIndex((c) => c.getBoundingClientRect().bottom > y);
      }, y);
    for (let start = Date.now(); (await chunkAt(box.middle)) < source.chunk + 2 && Date.now() - start < 60000; ) {
      await app.browser.action('pointer').move({ origin: 'viewport', x: box.x, y: box.bottom }).pause(1000).perform(true);
    }
    await app.browser.action('pointer').move({ origin: 'viewport', x: box.x, y: box.middle, duration: 200 }).pause(200).perform(true);
    const mark = await app.browser.execute(() => {
      const row = document.querySelector('.page-view [data-drop]');
      const chunk = row?.closest('.block-chunk');
      return row && { text: row.querySelector('.block-content').textContent, place: row.dataset.drop, chunk: [...chunk.parentElement.children].indexOf(chunk) };
    });
    await app.browser.action('pointer').up().perform();
    assert.ok(mark && mark.text !== text, `a drop mark on another row: ${JSON.stringify(mark)}`);
    assert.ok(mark.chunk >= source.chunk + 2, `the mark ${JSON.stringify(mark)} two chunks below that of ${text} (${source.chunk})`);
    const line = `- ${text}`;
    const target = mark.text.startsWith('Section') ? `## ${mark.text}` : `- ${mark.text}`;
    await waitFor(
      () => {
        const lines = disk();
        const at = lines.indexOf(line);
        return at >= 0 && lines.indexOf(line, at + 1) < 0 && lines[mark.place === 'before' ? at + 1 : at - 1] === target;
      },
      10000,
      `"${line}" ${mark.place} "${target}" on disk`,
    );
    assert.deepEqual(await caretRow(), { text, shown: true, caret: true });
    await pressKeys(app.browser, 'End');
    await typeAndSee('F', `${line}F`);
  });

  test('text composed by an input method in a row of a chunk scrolled to lands in that row', async () => {
    await scrollTo(0.62);
    const row = await middle();
    const content = await $(`.page-view [data-block="${row.id}"] .block-content`);
    const text = await content.getText();
    await content.click();
    await pressKeys(app.browser, 'End', 'F9', 'n', 'i', 'h', 'o', 'n', 'Enter', 'F9');
    await waitFor(() => disk().includes(`- ${text}日本`), 10000, 'the composed text on disk');
    assert.deepEqual(await caretRow(), { text: `${text}日本`, shown: true, caret: true });
    await typeAndSee('G', `- ${text}日本G`);
  });

  test('a burst typed far down goes with one Ctrl+Z: its line on disk as it was, the caret in its row, the row where it stood', async () => {
    await scrollTo(0.7);
    const row = await middle();
    const content = await $(`.page-view [data-block="${row.id}"] .block-content`);
    const text = await content.getText();
    await content.click();
    await pressKeys(app.browser, 'End');
    await typeAndSee('undone', `- ${text}undone`);
    const topOf = () => app.browser.execute((id) => document.querySelector(`.page-view [data-block="${id}"]`).getBoundingClientRect().top, row.id);
    const before = await topOf();
    await pressChord(app.browser, ['Control'], 'z');
    await waitFor(() => disk().includes(`- ${text}`) && !disk().some((line) => line.includes('undone')), 10000, 'the line as it was on disk');
    await frames();
    assert.deepEqual(await caretRow(), { text, shown: true, caret: true });
    assert.ok(Math.abs((await topOf()) - before) <= 1, `the row moved from ${before} to ${await topOf()}`);
    await typeAndSee('H', `- ${text}H`);
  });

  test('lines added outside the program above the screen or below it leave the rows on screen where they stood', async () => {
    const topOf = (id) => app.browser.execute((id) => document.querySelector(`.page-view [data-block="${id}"]`)?.getBoundingClientRect().top ?? null, id);
    // [where the lines go, as a share of the page's lines]
    for (const [where, share] of [
      ['above the screen', 0.01],
      ['below the screen', 0.9],
    ]) {
      // The typing before is saved, so that the change is the file's alone.
      await waitFor(async () => (await app.hook('text', 'Long.md')) === readFileSync(file(), 'utf8'), 10000, 'the page saved');
      await scrollTo(0.5);
      const seen = await middle();
      assert.ok(seen, `a row in the middle of the screen (${where})`);
      const lines = disk();
      const at = Math.round(lines.length * share);
      const added = Array.from({ length: 30 }, (_, k) => `- added ${where} ${k}`);
      writeFileSync(file(), [...lines.slice(0, at), ...added, ...lines.slice(at)].join('\n'));
      await waitFor(async () => (await app.hook('text', 'Long.md')).includes(added[29]), 10000, `the lines added ${where} in the editor`);
      await frames();
      await frames();
      const top = await topOf(seen.id);
      assert.ok(top !== null && Math.abs(top - seen.top) <= 1, `lines added ${where}: the row on screen moved from ${seen.top} to ${top}`);
    }
  });

  test('a page of a few hundred lines, just opened: Ctrl+End reaches its last row, and every row is built soon after', async () => {
    await app.hook('openTab', 'Medium.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Medium'), 5000, 'the medium page');
    await (await $('.page-view .block-editor [data-block] .block-content')).click();
    await pressChord(app.browser, ['Control'], 'End');
    await caretIn(`row ${MEDIUM}`, 'the caret in the last row');
    assert.deepEqual(await caretRow(), { text: `row ${MEDIUM}`, shown: true, caret: true });
    await pressKeys(app.browser, 'M');
    const medium = () => readFileSync(join(folder, 'Medium.md'), 'utf8').split('\n');
    await waitFor(() => medium().at(-1) === `- row ${MEDIUM}M`, 10000, 'the letter on the last line on disk');
    await waitFor(() => app.browser.execute(() => !document.querySelector('.page-view .chunk-pending')), 10000, 'every row built');
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.page-view .block[data-block]').length), MEDIUM + 1);
  });
});
