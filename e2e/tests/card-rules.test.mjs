// Board rules in the real program: made in "Board rules" from the board's options, run on the
// user's own changes in the card detail (checked in the card file), a conflicting rule refused,
// a rule switched off and deleted, and the notice of a rule that could not apply shown inside
// the card's dialog.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const DESIGN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1e02';

describe('board rules', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const $ = (selector) => app.browser.$(selector);
  const cardFile = (id) => JSON.parse(readFileSync(join(folder, `.quillfen/tasks/${id}.json`), 'utf8'));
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
  /** Picks an option of the form's select by its text, as the pointer does. */
  const pick = (within, index, option) =>
    app.browser.execute((w, k, o) => {
      const select = document.querySelectorAll(`${w} select`)[k];
      select.value = [...select.options].find((entry) => entry.textContent === o).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, within, index, option);
  const rules = 'dialog.rules-dialog[open]';
  const form = 'dialog.rule-form[open]';
  const openRules = async () => {
    await click('.board-options-trigger');
    await clickText('[role="menu"]', 'Board rules');
    await waitFor(async () => (await text(rules)) !== null, 5000, 'the rules dialog');
  };
  const summaries = () => app.browser.execute((d) => [...document.querySelectorAll(`${d} .rule-text > span:first-child`)].map((s) => s.textContent), rules);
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
  const typeSegments = async (selector, segments) => {
    await click(selector);
    for (const [k, keys] of segments.entries()) {
      await pressKeys(app.browser, 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', ...Array(k).fill('ArrowRight'));
      await app.browser.keys(keys);
    }
    await pressKeys(app.browser, 'Tab');
  };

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

  test('a rule made in "Board rules" archives a card set to Done in its detail', async () => {
    await openRules();
    assert.ok((await text(rules)).includes('For example, set the status to “Done” when all checklist items are checked.'));
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await pick(form, 0, 'Status changed');
    await pick(form, 1, 'Done');
    await pick(form, 2, 'Archive on this board');
    await shoot('card-rule-form-dark', form);
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => JSON.stringify(await summaries()) === JSON.stringify(['Status changed · Done · Archive on this board']), 5000, 'the rule listed');
    assert.ok((await text(rules)).includes('Enabled: 1 of 1'));
    await shoot('card-rules-dark', rules);
    await theme('light');
    await shoot('card-rules-light', rules);
    await theme('dark');
    await clickText(rules, 'Done');

    await click(`.board-tile[data-card="${BUILD}"] .tile-name`);
    await waitFor(async () => (await text('dialog.card-dialog[open]')) !== null, 5000, 'the card');
    await app.browser.execute(() => {
      const select = document.querySelector('dialog.card-dialog .card-fields select');
      select.value = 'done';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await waitFor(() => cardFile(BUILD).data[`archived:${LAUNCH}`] === true && cardFile(BUILD).data.status === 'done', 5000, 'archived by the rule, in the same write');
    assert.ok((await text('dialog.card-dialog[open]')).includes('Card is archived on this board'));
    await clickText('dialog.card-dialog', 'Restore to board');
    await waitFor(() => cardFile(BUILD).data[`archived:${LAUNCH}`] === undefined, 5000, 'restored');
    await click('dialog.card-dialog[open] > .dialog-header .dialog-close');
  });

  test('a second rule setting another value for the same event cannot be on; a rule switched off and deleted', async () => {
    await openRules();
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => (await summaries()).length === 2, 5000, 'the priority rule');
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await pick(form, 2, 'Low');
    await waitFor(async () => (await text(form)).includes('Another rule sets a different value for this event. Edit or disable one of the rules.'), 5000, 'the conflict');
    assert.equal(await app.browser.execute((f) => document.querySelector(`${f} button[type="submit"]`).disabled, form), true);
    await clickText(form, 'Cancel');
    await waitFor(async () => (await text(rules)) !== null, 5000, 'back to the list');
    const switches = await app.browser.$$(`${rules} input[role="switch"]`);
    await switches[1].click();
    await waitFor(async () => (await text(rules)).includes('Enabled: 1 of 2'), 5000, 'switched off');
    await (await app.browser.$$(`${rules} .rule-row button[aria-label^="Delete"]`))[1].click();
    await waitFor(async () => (await text('dialog.dialog-danger[open]')) !== null, 5000, 'the question');
    await clickText('dialog.dialog-danger[open]', 'Delete');
    await waitFor(async () => (await summaries()).length === 1, 5000, 'deleted');
    await clickText(rules, 'Done');
  });

  test('a rule that cannot apply says so inside the card’s dialog', async () => {
    await openRules();
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await pick(form, 0, 'Label added');
    await pick(form, 2, 'Set due date');
    await app.browser.execute((f) => {
      const input = document.querySelector(`${f} input[type="number"]`);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '0');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, form);
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => (await summaries()).includes('Label added · Set due date · Today'), 5000, 'the due rule');
    await clickText(rules, 'Done');

    // The card starts tomorrow: a due date of today cannot be set.
    const tomorrow = await app.browser.execute(() => {
      const at = new Date();
      at.setDate(at.getDate() + 1);
      return [String(at.getMonth() + 1).padStart(2, '0'), String(at.getDate()).padStart(2, '0'), String(at.getFullYear())];
    });
    await click(`.board-tile[data-card="${PLAN}"] .tile-name`);
    await waitFor(async () => (await text('dialog.card-dialog[open]')) !== null, 5000, 'the card');
    await clickText('dialog.card-dialog', 'Dates and reminders');
    await waitFor(async () => (await text('dialog.card-schedule[open]')) !== null, 5000, 'the dates');
    await typeSegments('dialog.card-schedule[open] input[aria-label="Start date"]', tomorrow);
    await click('dialog.card-schedule[open] button[type="submit"]');
    await waitFor(() => typeof cardFile(PLAN).data.start === 'string', 5000, 'the start on disk');
    await clickText('dialog.card-dialog .card-labels', 'Labels · Launch');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('dialog.card-dialog .labels-dialog')), 5000, 'the labels');
    await (await app.browser.$$('dialog.card-dialog .labels-dialog input[type="checkbox"]'))[1].click();
    await waitFor(() => JSON.stringify(cardFile(PLAN).data[`labels:${LAUNCH}`]) === JSON.stringify([DESIGN]), 5000, 'the label on disk');
    // The board's own toast of the archive before may still stand beside it.
    const notices = () => app.browser.execute(() => [...document.querySelectorAll('dialog.card-dialog[open] .toast .toast-label')].map((el) => el.innerText));
    await waitFor(async () => (await notices()).some((label) => label.startsWith('Someone edited this field. Pick a value.')), 5000, 'the notice in the dialog').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await notices())}`);
    });
    assert.equal(cardFile(PLAN).data.due, null);
  });
});
