// Checklists in the real program: a titled card's checklists made, filled line after line and by
// pasting, ticked, hidden, moved, copied, an item turned into a card and undone; and the page's
// checklist of a linked card edited from its side panel, checked in the page's bytes.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const BOM = '\ufeff';

describe('checklists of a card', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const $ = (selector) => app.browser.$(selector);
  const read = (path) => readFileSync(join(folder, path), 'utf8');
  const cardFile = (id) => {
    const text = read(`.quillfen/tasks/${id}.json`);
    const value = JSON.parse(text);
    assert.equal(text, JSON.stringify(value, null, 2) + '\n');
    return value;
  };
  /** The checklists of the card on disk as names and items with their marks. */
  const lists = (id) => (cardFile(id).data.checklists ?? []).map((list) => [list.name, list.items.map((item) => `${item.checked ? 'x' : ' '} ${item.text}`)]);
  const onDisk = async (id, expected) => {
    await waitFor(() => JSON.stringify(lists(id)) === JSON.stringify(expected), 5000, `the checklists of ${id} on disk`).catch(() => assert.deepEqual(lists(id), expected));
  };
  const text = (selector) => app.browser.execute((s) => document.querySelector(s)?.innerText ?? null, selector);
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  const clickText = async (within, label, tag = 'button') => {
    const index = await waitFor(
      () => app.browser.execute((w, t, g) => [...document.querySelectorAll(`${w} ${g}`)].findIndex((b) => b.textContent.trim() === t) + 1, within, label, tag),
      5000,
      `${within} “${label}”`,
    );
    await (await app.browser.$$(`${within} ${tag}`))[index - 1].click();
  };
  /** Opens the menu of the checklist row whose text is `label` and picks `item`. */
  const rowMenu = async (within, label, item) => {
    const index = await waitFor(
      () => app.browser.execute((w, t) => [...document.querySelectorAll(`${w} :is(.checklist-item, .checklist-head)`)].findIndex((row) => row.querySelector('.checklist-text, .checklist-name')?.textContent === t) + 1, within, label),
      5000,
      `the row “${label}”`,
    );
    await (await app.browser.$$(`${within} :is(.checklist-item, .checklist-head)`))[index - 1].$('.checklist-menu').click();
    await clickText('.popover[role="menu"]', item);
  };
  const focusRow = (within, label) =>
    app.browser.execute((w, t) => [...document.querySelectorAll(`${w} .checklist-item`)].find((row) => row.querySelector('.checklist-text')?.textContent === t)?.focus(), within, label);
  const openCard = async (id) => {
    await click(`.board-tile[data-card="${id}"] .tile-name`);
    await waitFor(async () => (await text('dialog.card-dialog[open]')) !== null, 5000, 'the card dialog');
  };
  const closeCard = async () => {
    await click('dialog.card-dialog[open] > .dialog-header .dialog-close');
    await waitFor(async () => (await text('dialog.card-dialog[open]')) === null, 5000, 'the card dialog closed');
  };
  const clipboard = async (value) => {
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end(value);
    await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === value, 5000, 'the clipboard');
    return () => owner.kill();
  };
  const theme = (name) => app.browser.execute((v) => document.documentElement.setAttribute('data-theme', v), name);
  const shoot = async (name, selector) => {
    await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const box = await app.browser.execute((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
    }, selector);
    assert.ok(box.width > 100 && box.height > 60, `${selector} is drawn`);
    const png = cropPng(await screenshot(app.browser), { x: Math.round(box.x * box.scale), y: Math.round(box.y * box.scale), width: Math.round(box.width * box.scale), height: Math.round(box.height * box.scale) });
    if (shots) {
      mkdirSync(shots, { recursive: true });
      writeFileSync(join(shots, `${name}.png`), png);
    }
  };
  const card = 'dialog.card-dialog[open]';
  /**
   * Types text with each capital as Shift and its letter: beside a page, the web view takes an
   * upper-case key sent alone as the lower-case one.
   */
  const typeText = async (value) => {
    for (const part of value.match(/[A-Z]|[^A-Z]+/g)) {
      if (/^[A-Z]$/.test(part)) await pressChord(app.browser, ['Shift'], part.toLowerCase());
      else await app.browser.keys(part);
    }
  };
  const fieldFocused = (within) => waitFor(() => app.browser.execute((w) => !!document.activeElement?.matches(`${w} .checklist-field`), within), 5000, 'the field focused');
  const toast = (within = '') => app.browser.execute((w) => document.querySelector(`${w} .toast .toast-label`)?.textContent ?? null, within);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'carddetail');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await clickText('.nav-boards', 'Launch');
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 10000 });
    await theme('dark');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('"Add to card" starts a checklist; Enter chains items, Enter on an empty one ends it', async () => {
    await openCard(PLAN);
    await clickText(card, 'Add to card');
    await clickText('.popover[role="menu"]', 'Checklist');
    await waitFor(() => app.browser.execute((d) => document.activeElement?.matches(`${d} .checklist-field`), card), 5000, 'the name field');
    await pressKeys(app.browser, 'Enter');
    await app.browser.keys('Pack');
    await pressKeys(app.browser, 'Enter');
    await app.browser.keys('Buy train');
    await pressKeys(app.browser, 'Enter');
    await pressKeys(app.browser, 'Enter');
    await onDisk(PLAN, [['Checklist', ['  Pack', '  Buy train']]]);
    assert.equal(await app.browser.execute((d) => !!document.querySelector(`${d} .checklist-field`), card), false);
  });

  test('pasted lines become one item each after the question', async () => {
    await clickText(`${card} .checklist`, 'Add item');
    const release = await clipboard('Tickets\r\n\r\n  Hotel  \n');
    try {
      await pressChord(app.browser, ['Control'], 'v');
      await waitFor(async () => (await text('dialog[open][aria-label="Add all items?"]')) !== null, 5000, 'the question');
      assert.deepEqual(await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .checklist-paste li')].map((li) => li.textContent)), ['Tickets', 'Hotel']);
      await clickText('dialog[open][aria-label="Add all items?"]', 'Add all');
    } finally {
      release();
    }
    await onDisk(PLAN, [['Checklist', ['  Pack', '  Buy train', '  Tickets', '  Hotel']]]);
  });

  test('a tick, hide checked, Alt+Down, Move… and Ctrl+Z outside the fields', async () => {
    await (await app.browser.$$(`${card} .checklist-item input[type="checkbox"]`))[0].click();
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Buy train', '  Tickets', '  Hotel']]]);
    assert.equal(await text(`${card} .checklist-count`), '1 of 4');
    await clickText(`${card} .checklist`, 'Hide checked items');
    assert.deepEqual(await app.browser.execute((d) => [...document.querySelectorAll(`${d} .checklist-text`)].map((b) => b.textContent), card), ['Buy train', 'Tickets', 'Hotel']);
    await shoot('card-checklist-dark', `${card} .card-checklists`);
    await theme('light');
    await shoot('card-checklist-light', `${card} .card-checklists`);
    await theme('dark');
    await focusRow(card, 'Buy train');
    await pressChord(app.browser, ['Alt'], 'ArrowDown');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train', '  Hotel']]]);
    await clickText(`${card} .checklist`, 'Show checked items');
    await rowMenu(card, 'Hotel', 'Move…');
    await waitFor(async () => (await text('dialog[open][aria-label="Move item"]')) !== null, 5000, 'the move dialog');
    await app.browser.execute(() => {
      const input = document.querySelector('dialog[open][aria-label="Move item"] input[type="number"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '1');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await clickText('dialog[open][aria-label="Move item"]', 'Move');
    await onDisk(PLAN, [['Checklist', ['  Hotel', 'x Pack', '  Tickets', '  Buy train']]]);
    // Ctrl+Z with the focus on a row, not in a field, takes the move back.
    await focusRow(card, 'Tickets');
    await pressChord(app.browser, ['Control'], 'z');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train', '  Hotel']]]);
  });

  test('a checklist copied to another card comes unchecked, and Undo takes it off', async () => {
    await rowMenu(card, 'Checklist', 'Copy checklist…');
    await waitFor(async () => (await text('dialog[open][aria-label="Copy checklist"]')) !== null, 5000, 'the copy dialog');
    assert.ok((await text('dialog[open][aria-label="Copy checklist"]')).includes('All items in the copy will be unchecked.'));
    await app.browser.execute((id) => {
      const select = [...document.querySelectorAll('dialog[open][aria-label="Copy checklist"] select')][1];
      select.value = id;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, BRIEF);
    await clickText('dialog[open][aria-label="Copy checklist"]', 'Copy');
    await onDisk(BRIEF, [['Checklist', ['  Pack', '  Tickets', '  Buy train', '  Hotel']]]);
    await waitFor(async () => (await toast(card)) === 'Checklist copied', 5000, 'the toast in the dialog');
    await clickText(`${card} .toast`, 'Undo');
    await onDisk(BRIEF, []);
  });

  test('an item moved to a new card, and Undo bringing it back and deleting the card', async () => {
    await rowMenu(card, 'Hotel', 'Move to a new card…');
    await waitFor(async () => (await text('dialog[open][aria-label="Move to a new card?"]')) !== null, 5000, 'the question');
    await clickText('dialog[open][aria-label="Move to a new card?"]', 'Move');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train']]]);
    const made = await waitFor(async () => (await app.hook('ids')).cards.Hotel, 5000, 'the new card');
    await waitFor(() => existsSync(join(folder, `.quillfen/tasks/${made}.json`)), 5000, 'its file');
    assert.equal(cardFile(made).data.title, 'Hotel');
    assert.equal(cardFile(made).data[`list:${LAUNCH}`], cardFile(PLAN).data[`list:${LAUNCH}`]);
    await waitFor(async () => (await toast(card)) === 'Item moved to a card', 5000, 'the toast');
    await clickText(`${card} .toast`, 'Undo');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train', '  Hotel']]]);
    await waitFor(() => !existsSync(join(folder, `.quillfen/tasks/${made}.json`)), 5000, 'the new card deleted');
    await closeCard();
  });

  test('a linked line’s checklist in the side panel: add, tick, rename, move and delete its page lines', async () => {
    const index = await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Trip'));
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    const line = await waitFor(async () => {
      for (const candidate of await app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()) === 'Pack for the trip') return candidate;
      return null;
    }, 10000, 'the line');
    await app.browser.action('pointer').move({ origin: line }).down({ button: 2 }).up({ button: 2 }).perform();
    await clickText('.workspace-view', 'Add to board');
    await waitFor(async () => (await text('dialog[open]')) !== null, 5000, 'Add to board');
    await clickText('dialog[open] label.choice', 'Launch', 'span');
    await click('dialog[open] button[type="submit"]');
    await waitFor(async () => (await toast()) === 'Card added to board', 5000, 'the toast');
    await clickText('.toast', 'Open');
    const panel = '.card-panel';
    await waitFor(async () => (await text(`${panel} .page-checklist .checklist-count`)) === '0/2', 5000, 'the page checklist');
    const page = (lines) => `${BOM}# Trip\r\n\r\n${lines.join('\r\n')}\r\n- [ ] Water the plants\r\n`;
    const bytes = (lines) => waitFor(() => read('Trip.md') === page(lines), 5000, 'Trip.md on disk').catch(() => assert.equal(read('Trip.md'), page(lines)));

    await clickText(panel, 'Add item');
    await fieldFocused(panel);
    await typeText('Tickets');
    await pressKeys(app.browser, 'Enter', 'Escape');
    await bytes(['- [ ] Pack for the trip', '    - [ ] Passport', '    - [ ] Charger', '    - [ ] Tickets']);
    const boxes = await app.browser.$$(`${panel} .checklist-item input[type="checkbox"]`);
    await boxes[0].click();
    await bytes(['- [ ] Pack for the trip', '    - [x] Passport', '    - [ ] Charger', '    - [ ] Tickets']);
    assert.equal(await text(`${panel} .checklist-count`), '1/3');
    await rowMenu(panel, 'Charger', 'Rename');
    await fieldFocused(panel);
    await pressChord(app.browser, ['Control'], 'a');
    await typeText('Phone charger');
    await pressKeys(app.browser, 'Enter');
    await bytes(['- [ ] Pack for the trip', '    - [x] Passport', '    - [ ] Phone charger', '    - [ ] Tickets']);
    await focusRow(panel, 'Passport');
    await pressChord(app.browser, ['Alt'], 'ArrowDown');
    await bytes(['- [ ] Pack for the trip', '    - [ ] Phone charger', '    - [x] Passport', '    - [ ] Tickets']);
    await shoot('card-page-checklist-dark', '.side-panel');
    await rowMenu(panel, 'Tickets', 'Delete');
    await waitFor(async () => (await text('dialog[open]'))?.includes('Delete this line from the source page?'), 5000, 'the question');
    await clickText('dialog[open]', 'Delete');
    await bytes(['- [ ] Pack for the trip', '    - [ ] Phone charger', '    - [x] Passport']);
    await pressKeys(app.browser, 'Escape');
  });
});
