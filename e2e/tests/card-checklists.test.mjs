// Checklists in the real program: a titled card's checklists made, filled line after line and by
// pasting, ticked, hidden, moved, copied, an item turned into a card and undone; and the page's
// checklist of a linked card edited from its side panel, checked in the page's bytes.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { cardSuite } from '../lib/cards.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const BOM = '\ufeff';

describe('checklists of a card', () => {
  const c = cardSuite();
  const { read, cardFile, text, toast, click, clickText, fill, openCard, closeCard, theme, shoot } = c;
  /** The checklists of the card on disk as names and items with their marks. */
  const lists = (id) => (cardFile(id).data.checklists ?? []).map((list) => [list.name, list.items.map((item) => `${item.checked ? 'x' : ' '} ${item.text}`)]);
  const onDisk = async (id, expected) => {
    await waitFor(() => JSON.stringify(lists(id)) === JSON.stringify(expected), 5000, `the checklists of ${id} on disk`).catch(() => assert.deepEqual(lists(id), expected));
  };
  /** Opens the menu of the checklist row whose text is `label` and picks `item`. */
  const rowMenu = async (within, label, item) => {
    const index = await waitFor(
      () => c.app.browser.execute((w, t) => [...document.querySelectorAll(`${w} :is(.checklist-item, .checklist-head)`)].findIndex((row) => row.querySelector('.checklist-text, .checklist-name')?.textContent === t) + 1, within, label),
      5000,
      `the row “${label}”`,
    );
    await (await c.app.browser.$$(`${within} :is(.checklist-item, .checklist-head)`))[index - 1].$('.checklist-menu').click();
    await clickText('.popover[role="menu"]', item);
  };
  const focusRow = (within, label) =>
    c.app.browser.execute((w, t) => [...document.querySelectorAll(`${w} .checklist-item`)].find((row) => row.querySelector('.checklist-text')?.textContent === t)?.focus(), within, label);
  const clipboard = async (value) => {
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end(value);
    await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === value, 5000, 'the clipboard');
    return () => owner.kill();
  };
  const card = 'dialog.card-dialog[open]';
  /**
   * Types text with each capital as Shift and its letter: beside a page, the web view takes an
   * upper-case key sent alone as the lower-case one.
   */
  const typeText = async (value) => {
    for (const part of value.match(/[A-Z]|[^A-Z]+/g)) {
      if (/^[A-Z]$/.test(part)) await pressChord(c.app.browser, ['Shift'], part.toLowerCase());
      else await c.app.browser.keys(part);
    }
  };
  const fieldFocused = (within) => waitFor(() => c.app.browser.execute((w) => !!document.activeElement?.matches(`${w} .checklist-field`), within), 5000, 'the field focused');

  test('"Add to card" starts a checklist; Enter chains items, Enter on an empty one ends it', async () => {
    await openCard(PLAN);
    await clickText(card, 'Add to card');
    await clickText('.popover[role="menu"]', 'Checklist');
    await waitFor(() => c.app.browser.execute((d) => document.activeElement?.matches(`${d} .checklist-field`), card), 5000, 'the name field');
    await pressKeys(c.app.browser, 'Enter');
    await c.app.browser.keys('Pack');
    await pressKeys(c.app.browser, 'Enter');
    await c.app.browser.keys('Buy train');
    await pressKeys(c.app.browser, 'Enter');
    await pressKeys(c.app.browser, 'Enter');
    await onDisk(PLAN, [['Checklist', ['  Pack', '  Buy train']]]);
    assert.equal(await c.app.browser.execute((d) => !!document.querySelector(`${d} .checklist-field`), card), false);
  });

  test('pasted lines become one item each after the question', async () => {
    await clickText(`${card} .checklist`, 'Add item');
    const release = await clipboard('Tickets\r\n\r\n  Hotel  \n');
    try {
      await pressChord(c.app.browser, ['Control'], 'v');
      await waitFor(async () => (await text('dialog[open][aria-label="Add all items?"]')) !== null, 5000, 'the question');
      assert.deepEqual(await c.app.browser.execute(() => [...document.querySelectorAll('dialog[open] .checklist-paste li')].map((li) => li.textContent)), ['Tickets', 'Hotel']);
      await clickText('dialog[open][aria-label="Add all items?"]', 'Add all');
    } finally {
      release();
    }
    await onDisk(PLAN, [['Checklist', ['  Pack', '  Buy train', '  Tickets', '  Hotel']]]);
  });

  test('a tick, hide checked, Alt+Down, Move… and Ctrl+Z outside the fields', async () => {
    await (await c.app.browser.$$(`${card} .checklist-item input[type="checkbox"]`))[0].click();
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Buy train', '  Tickets', '  Hotel']]]);
    assert.equal(await text(`${card} .checklist-count`), '1 of 4');
    // The board behind the dialog draws the tick on the card's tile.
    const badges = () => c.app.browser.execute((id) => [...document.querySelectorAll(`.board-tile[data-card="${id}"] .tile-badge`)].map((badge) => badge.textContent), PLAN);
    await waitFor(async () => (await badges()).includes('1/4'), 5000, 'the tile’s count').catch(async () => assert.deepEqual(await badges(), ['1/4']));
    await clickText(`${card} .checklist`, 'Hide checked items');
    assert.deepEqual(await c.app.browser.execute((d) => [...document.querySelectorAll(`${d} .checklist-text`)].map((b) => b.textContent), card), ['Buy train', 'Tickets', 'Hotel']);
    await shoot('card-checklist-dark', `${card} .card-checklists`);
    await theme('light');
    await shoot('card-checklist-light', `${card} .card-checklists`);
    await theme('dark');
    await focusRow(card, 'Buy train');
    await pressChord(c.app.browser, ['Alt'], 'ArrowDown');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train', '  Hotel']]]);
    await clickText(`${card} .checklist`, 'Show checked items');
    await rowMenu(card, 'Hotel', 'Move…');
    await waitFor(async () => (await text('dialog[open][aria-label="Move item"]')) !== null, 5000, 'the move dialog');
    await fill('dialog[open][aria-label="Move item"] input[type="number"]', '1');
    await clickText('dialog[open][aria-label="Move item"]', 'Move');
    await onDisk(PLAN, [['Checklist', ['  Hotel', 'x Pack', '  Tickets', '  Buy train']]]);
    // Ctrl+Z with the focus on a row, not in a field, takes the move back.
    await focusRow(card, 'Tickets');
    await pressChord(c.app.browser, ['Control'], 'z');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train', '  Hotel']]]);
  });

  test('a checklist copied to another card comes unchecked, and Undo takes it off', async () => {
    await rowMenu(card, 'Checklist', 'Copy checklist…');
    await waitFor(async () => (await text('dialog[open][aria-label="Copy checklist"]')) !== null, 5000, 'the copy dialog');
    assert.ok((await text('dialog[open][aria-label="Copy checklist"]')).includes('All items in the copy will be unchecked.'));
    await c.app.browser.execute((id) => {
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
    const made = await waitFor(async () => (await c.app.hook('ids')).cards.Hotel, 5000, 'the new card');
    await waitFor(() => existsSync(join(c.folder, `.quillfen/tasks/${made}.json`)), 5000, 'its file');
    assert.equal(cardFile(made).data.title, 'Hotel');
    assert.equal(cardFile(made).data[`list:${LAUNCH}`], cardFile(PLAN).data[`list:${LAUNCH}`]);
    await waitFor(async () => (await toast(card)) === 'Item moved to a card', 5000, 'the toast');
    await clickText(`${card} .toast`, 'Undo');
    await onDisk(PLAN, [['Checklist', ['x Pack', '  Tickets', '  Buy train', '  Hotel']]]);
    await waitFor(() => !existsSync(join(c.folder, `.quillfen/tasks/${made}.json`)), 5000, 'the new card deleted');
    await closeCard();
  });

  test('a linked line’s checklist in the side panel: add, tick, rename, move and delete its page lines', async () => {
    const index = await c.app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Trip'));
    await (await c.app.browser.$$('.tree [role="treeitem"]'))[index].click();
    const line = await waitFor(async () => {
      for (const candidate of await c.app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()) === 'Pack for the trip') return candidate;
      return null;
    }, 10000, 'the line');
    await c.app.browser.action('pointer').move({ origin: line }).down({ button: 2 }).up({ button: 2 }).perform();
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
    await pressKeys(c.app.browser, 'Enter', 'Escape');
    await bytes(['- [ ] Pack for the trip', '    - [ ] Passport', '    - [ ] Charger', '    - [ ] Tickets']);
    const boxes = await c.app.browser.$$(`${panel} .checklist-item input[type="checkbox"]`);
    await boxes[0].click();
    await bytes(['- [ ] Pack for the trip', '    - [x] Passport', '    - [ ] Charger', '    - [ ] Tickets']);
    assert.equal(await text(`${panel} .checklist-count`), '1/3');
    await rowMenu(panel, 'Charger', 'Rename');
    await fieldFocused(panel);
    await pressChord(c.app.browser, ['Control'], 'a');
    await typeText('Phone charger');
    await pressKeys(c.app.browser, 'Enter');
    await bytes(['- [ ] Pack for the trip', '    - [x] Passport', '    - [ ] Phone charger', '    - [ ] Tickets']);
    await focusRow(panel, 'Passport');
    await pressChord(c.app.browser, ['Alt'], 'ArrowDown');
    await bytes(['- [ ] Pack for the trip', '    - [ ] Phone charger', '    - [x] Passport', '    - [ ] Tickets']);
    await shoot('card-page-checklist-dark', '.side-panel');
    await rowMenu(panel, 'Tickets', 'Delete');
    await waitFor(async () => (await text('dialog[open]'))?.includes('Delete this line from the source page?'), 5000, 'the question');
    await clickText('dialog[open]', 'Delete');
    await bytes(['- [ ] Pack for the trip', '    - [ ] Phone charger', '    - [x] Passport']);
    await pressKeys(c.app.browser, 'Escape');
  });
});
