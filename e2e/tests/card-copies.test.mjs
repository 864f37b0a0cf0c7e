// A card's tools in the real program: "Copy card" to a chosen place keeping chosen parts, with
// Undo; "Save as template" with the template rule; "Link to page" and "Unlink from page", each
// checked in the card and page files on disk.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const DOING = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a02';
const URGENT = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1e01';
const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';
const ERRANDS = '\ufeff# Errands\r\n\r\n- [ ] Buy **oat** milk\r\n- [ ] Call the plumber\r\n';

describe('copy, template and page link of a card', () => {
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
  const pick = (selector, option) =>
    app.browser.execute((s, o) => {
      const select = document.querySelector(s);
      select.value = [...select.options].find((entry) => entry.textContent === o).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, selector, option);
  const openCard = async (id) => {
    await click(`.board-tile[data-card="${id}"] .tile-name`);
    await waitFor(async () => (await text('dialog.card-dialog[open]')) !== null, 5000, 'the card dialog');
  };
  const closeCard = async () => {
    await click('dialog.card-dialog[open] > .dialog-header .dialog-close');
    await waitFor(async () => (await text('dialog.card-dialog[open]')) === null, 5000, 'the card dialog closed');
  };
  const theme = (name) => app.browser.execute((v) => document.documentElement.setAttribute('data-theme', v), name);
  const shoot = async (name, selector) => {
    await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const box = await app.browser.execute((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
    }, selector);
    const png = cropPng(await screenshot(app.browser), { x: Math.round(box.x * box.scale), y: Math.round(box.y * box.scale), width: Math.round(box.width * box.scale), height: Math.round(box.height * box.scale) });
    if (shots) {
      mkdirSync(shots, { recursive: true });
      writeFileSync(join(shots, `${name}.png`), png);
    }
  };
  const copy = 'dialog.card-copy[open]';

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

  test('"Copy card" puts a copy first in another list without its description; Undo deletes it', async () => {
    await openCard(BRIEF);
    await clickText('dialog.card-dialog .card-tools', 'Copy card');
    await waitFor(async () => (await text(copy)) !== null, 5000, 'the copy dialog');
    assert.equal(await app.browser.execute((d) => document.querySelector(`${d} input`).value, copy), 'Write brief');
    await pick(`${copy} .field-row label:first-child select`, 'Doing now');
    await app.browser.execute((d) => {
      const input = document.querySelector(`${d} input[type="number"]`);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '1');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, copy);
    await clickText(`${copy} .copy-keep`, 'Description', 'label');
    await shoot('card-copy-dark', copy);
    await theme('light');
    await shoot('card-copy-light', copy);
    await theme('dark');
    await click(`${copy} button[type="submit"]`);
    await waitFor(async () => (await text('dialog.card-dialog[open] .toast .toast-label')) === 'Card copied · Launch', 5000, 'the toast');
    const copyId = await waitFor(
      () => app.browser.execute((id) => [...document.querySelectorAll('.board-tile')].map((t) => t.getAttribute('data-card')).find((card) => card !== id && document.querySelector(`.board-tile[data-card="${card}"] .tile-name`).textContent === 'Write brief') ?? null, BRIEF),
      5000,
      'the copy on the board',
    );
    await waitFor(() => existsSync(join(folder, `.quillfen/tasks/${copyId}.json`)), 5000, 'the copy on disk');
    const data = cardFile(copyId).data;
    assert.equal(data.title, 'Write brief');
    assert.equal(data[`list:${LAUNCH}`], DOING);
    assert.equal(data.description, undefined);
    assert.deepEqual(data[`labels:${LAUNCH}`], [URGENT]);
    assert.equal(data.priority, 'high');
    assert.ok(data[`order:${LAUNCH}`] < 3072, 'before Build site');
    await clickText('dialog.card-dialog[open] .toast', 'Undo');
    await waitFor(() => !existsSync(join(folder, `.quillfen/tasks/${copyId}.json`)), 5000, 'the copy deleted');
  });

  test('"Save as template" refuses a name with an address or one in use, and saves a good one', async () => {
    await clickText('dialog.card-dialog .card-tools', 'Save as template');
    const dialog = 'dialog.card-template[open]';
    await waitFor(async () => (await text(dialog)) !== null, 5000, 'the template dialog');
    assert.ok((await text(dialog)).includes('This device saves a name and a reference to the card. The template follows changes to the original.'));
    await click(`${dialog} input`);
    await app.browser.keys('see www.example.com');
    await click(`${dialog} button[type="submit"]`);
    await waitFor(async () => (await text(dialog)).includes('Enter a valid name.'), 5000, 'the name refused');
    await app.browser.execute((d) => {
      const input = document.querySelector(`${d} input`);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, dialog);
    await click(`${dialog} input`);
    await app.browser.keys('Brief');
    await click(`${dialog} button[type="submit"]`);
    await waitFor(async () => (await text('dialog.card-dialog[open] .toast .toast-label')) === 'Template saved', 5000, 'saved');
    await clickText('dialog.card-dialog .card-tools', 'Save as template');
    await waitFor(async () => (await text(dialog)) !== null, 5000, 'the template dialog again');
    await click(`${dialog} input`);
    await app.browser.keys('brief');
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
    await waitFor(() => app.browser.execute((d) => [...document.querySelectorAll(`${d} select`)[1].options].some((o) => o.textContent.includes('Call the plumber')), dialog), 5000, 'the lines');
    assert.ok((await text(dialog)).includes('The card keeps its title. A linked checkbox syncs completion.'));
    await app.browser.execute((d) => {
      const select = document.querySelectorAll(`${d} select`)[1];
      select.value = [...select.options].find((o) => o.textContent.includes('Call the plumber')).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, dialog);
    assert.ok((await app.browser.execute((d) => document.querySelectorAll(`${d} select`)[1].selectedOptions[0].textContent, dialog)).startsWith('Line 4 · '));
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
});
