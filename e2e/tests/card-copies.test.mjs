// A card's tools in the real program: "Copy card" to a chosen place keeping chosen parts, with
// Undo; "Save as template" with the template rule, and "Add card" from that template at a chosen
// place; "Link to page" and "Unlink from page", each checked in the card and page files on disk.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { cardSuite } from '../lib/cards.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const DOING = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a02';
const URGENT = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1e01';
const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';
const ERRANDS = '\ufeff# Errands\r\n\r\n- [ ] Buy **oat** milk\r\n- [ ] Call the plumber\r\n';

describe('copy, template and page link of a card', () => {
  const c = cardSuite();
  const { read, cardFile, text, click, clickText, pick, fill, openCard, closeCard, theme, shoot } = c;
  const copy = 'dialog.card-copy[open]';

  test('"Copy card" puts a copy first in another list without its description; Undo deletes it', async () => {
    await openCard(BRIEF);
    await clickText('dialog.card-dialog .card-tools', 'Copy card');
    await waitFor(async () => (await text(copy)) !== null, 5000, 'the copy dialog');
    assert.equal(await c.app.browser.execute((d) => document.querySelector(`${d} input`).value, copy), 'Write brief');
    await pick(`${copy} .field-row label:first-child select`, 'Doing now');
    await fill(`${copy} input[type="number"]`, '1');
    await clickText(`${copy} .copy-keep`, 'Description', 'label');
    await shoot('card-copy-dark', copy);
    await theme('light');
    await shoot('card-copy-light', copy);
    await theme('dark');
    await click(`${copy} button[type="submit"]`);
    await waitFor(async () => (await text('dialog.card-dialog[open] .toast .toast-label')) === 'Card copied · Launch', 5000, 'the toast');
    const copyId = await waitFor(
      () => c.app.browser.execute((id) => [...document.querySelectorAll('.board-tile')].map((t) => t.getAttribute('data-card')).find((card) => card !== id && document.querySelector(`.board-tile[data-card="${card}"] .tile-name`).textContent === 'Write brief') ?? null, BRIEF),
      5000,
      'the copy on the board',
    );
    await waitFor(() => existsSync(join(c.folder, `.quillfen/tasks/${copyId}.json`)), 5000, 'the copy on disk');
    const data = cardFile(copyId).data;
    assert.equal(data.title, 'Write brief');
    assert.equal(data[`list:${LAUNCH}`], DOING);
    assert.equal(data.description, undefined);
    assert.deepEqual(data[`labels:${LAUNCH}`], [URGENT]);
    assert.equal(data.priority, 'high');
    assert.ok(data[`order:${LAUNCH}`] < 3072, 'before Build site');
    await clickText('dialog.card-dialog[open] .toast', 'Undo');
    await waitFor(() => !existsSync(join(c.folder, `.quillfen/tasks/${copyId}.json`)), 5000, 'the copy deleted');
  });

  test('"Save as template" refuses a name with an address or one in use, and saves a good one', async () => {
    await clickText('dialog.card-dialog .card-tools', 'Save as template');
    const dialog = 'dialog.card-template[open]';
    await waitFor(async () => (await text(dialog)) !== null, 5000, 'the template dialog');
    assert.ok((await text(dialog)).includes('This device saves a name and a reference to the card. The template follows changes to the original.'));
    await click(`${dialog} input`);
    await c.app.browser.keys('see www.example.com');
    await click(`${dialog} button[type="submit"]`);
    await waitFor(async () => (await text(dialog)).includes('Enter a valid name.'), 5000, 'the name refused');
    await fill(`${dialog} input`, '');
    await click(`${dialog} input`);
    await c.app.browser.keys('Brief');
    await click(`${dialog} button[type="submit"]`);
    await waitFor(async () => (await text('dialog.card-dialog[open] .toast .toast-label')) === 'Template saved', 5000, 'saved');
    await clickText('dialog.card-dialog .card-tools', 'Save as template');
    await waitFor(async () => (await text(dialog)) !== null, 5000, 'the template dialog again');
    await click(`${dialog} input`);
    await c.app.browser.keys('brief');
    await click(`${dialog} button[type="submit"]`);
    await waitFor(async () => (await text(dialog)).includes('Name already in use.'), 5000, 'the name taken');
    await clickText(dialog, 'Cancel');
    await closeCard();
  });

  test('"Link to page" ties a titled card to a line without changing the page, and Unlink lets it go', async () => {
    await openCard(BUILD);
    await clickText('dialog.card-dialog .card-tools', 'Link to page');
    const dialog = 'dialog.card-link[open]';
    await waitFor(async () => (await text(dialog)) !== null, 5000, 'the link dialog');
    await pick(`${dialog} label:first-of-type select`, 'Errands.md');
    await waitFor(() => c.app.browser.execute((d) => [...document.querySelectorAll(`${d} select`)[1].options].some((o) => o.textContent.includes('Call the plumber')), dialog), 5000, 'the lines');
    assert.ok((await text(dialog)).includes('The card keeps its title. A linked checkbox syncs completion.'));
    await c.app.browser.execute((d) => {
      const select = document.querySelectorAll(`${d} select`)[1];
      select.value = [...select.options].find((o) => o.textContent.includes('Call the plumber')).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, dialog);
    assert.ok((await c.app.browser.execute((d) => document.querySelectorAll(`${d} select`)[1].selectedOptions[0].textContent, dialog)).startsWith('Line 4 · '));
    await click(`${dialog} button[type="submit"]`);
    await waitFor(() => cardFile(BUILD).page !== null, 5000, 'linked on disk');
    assert.equal(cardFile(BUILD).data.title, 'Build site');
    assert.equal(read('Errands.md'), ERRANDS);
    await clickText('dialog.card-dialog .card-tools', 'Unlink from page');
    await waitFor(async () => (await text('dialog[open]:not(.card-dialog)'))?.includes('The card stays on all its boards.'), 5000, 'the question');
    await clickText('dialog[open]:not(.card-dialog)', 'Unlink');
    await waitFor(() => cardFile(BUILD).page === null && cardFile(BUILD).block === null, 5000, 'unlinked on disk');
    assert.equal(read('Errands.md'), ERRANDS);
    await closeCard();
  });
  test('"Add card" makes a card from a personal template at the place its position fields give', async () => {
    await click('.board-options-trigger');
    await clickText('[role="menu"]', 'Add card');
    const add = 'dialog[open]';
    await waitFor(async () => (await text(add))?.includes('From template'), 5000, 'the add-card dialog');
    await clickText(add, 'From template');
    await waitFor(async () => (await text(`${add} .personal-templates`)) !== null, 5000, 'the templates');
    assert.ok((await text(`${add} .personal-templates`)).includes('Write brief'), 'the preview');
    await clickText(`${add} .personal-templates`, 'Apply');
    await waitFor(async () => (await text(`${add} .template-chosen`))?.includes('Brief'), 5000, 'the chosen template');
    assert.equal(await c.app.browser.execute((d) => document.querySelector(`${d} input`).value, add), 'Write brief');
    await pick(`${add} .card-position select`, 'Doing now');
    assert.equal(await c.app.browser.execute((d) => document.querySelector(`${d} .card-position input`).value, add), '2');
    await fill(`${add} .card-position input[type="number"]`, '1');
    await shoot('card-add-template-dark', add);
    const before = new Set(await c.app.browser.execute(() => [...document.querySelectorAll('.board-tile')].map((t) => t.getAttribute('data-card'))));
    await click(`${add} button[type="submit"]`);
    const made = await waitFor(
      async () => (await c.app.browser.execute(() => [...document.querySelectorAll('.board-tile')].map((t) => t.getAttribute('data-card')))).find((id) => !before.has(id)) ?? null,
      5000,
      'the new card on the board',
    );
    await waitFor(() => existsSync(join(c.folder, `.quillfen/tasks/${made}.json`)), 5000, 'its file');
    const data = cardFile(made).data;
    assert.equal(data.title, 'Write brief');
    assert.equal(data.description, 'Two pages.\r\nThen a review.');
    assert.deepEqual(data[`labels:${LAUNCH}`], [URGENT]);
    assert.equal(data[`list:${LAUNCH}`], DOING);
    // First in Doing now, before Build site.
    assert.equal(await c.app.browser.execute((id) => document.querySelector(`.board-tile[data-card="${id}"]`)?.closest('[data-group]')?.querySelector('.board-tile')?.getAttribute('data-card'), made), made);
  });
});
