// Board rules in the real program: made in "Board rules" from the board's options, run on the
// user's own changes in the card detail (checked in the card file), a conflicting rule refused,
// a rule switched off and deleted, and the notice of a rule that could not apply shown inside
// the card's dialog.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { cardSuite } from '../lib/cards.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const DESIGN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1e02';

describe('board rules', () => {
  const c = cardSuite();
  const { cardFile, text, click, clickText, choose, pick, fill, openCard, closeCard, theme, shoot, typeSegments } = c;
  const rules = 'dialog.rules-dialog[open]';
  const form = 'dialog.rule-form[open]';
  const openRules = async () => {
    await click('.board-options-trigger');
    await clickText('[role="menu"]', 'Board rules');
    await waitFor(async () => (await text(rules)) !== null, 5000, 'the rules dialog');
  };
  const summaries = () => c.app.browser.execute((d) => [...document.querySelectorAll(`${d} .rule-text > span:first-child`)].map((s) => s.textContent), rules);

  test('a rule made in "Board rules" archives a card set to Done in its detail', async () => {
    await openRules();
    assert.ok((await text(rules)).includes('For example, set the status to “Done” when all checklist items are checked.'));
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await pick(`${form} select`, 'Status changed');
    await pick(`${form} select`, 'Done', 1);
    await pick(`${form} select`, 'Archive on this board', 2);
    await shoot('card-rule-form-dark', form);
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => JSON.stringify(await summaries()) === JSON.stringify(['Status changed · Done · Archive on this board']), 5000, 'the rule listed');
    assert.ok((await text(rules)).includes('Enabled: 1 of 1'));
    await shoot('card-rules-dark', rules);
    await theme('light');
    await shoot('card-rules-light', rules);
    await theme('dark');
    await clickText(rules, 'Done');

    await openCard(BUILD);
    await choose('dialog.card-dialog .card-fields select', 'done');
    await waitFor(() => cardFile(BUILD).data[`archived:${LAUNCH}`] === true && cardFile(BUILD).data.status === 'done', 5000, 'archived by the rule, in the same write');
    assert.ok((await text('dialog.card-dialog[open]')).includes('Card is archived on this board'));
    await clickText('dialog.card-dialog', 'Restore to board');
    await waitFor(() => cardFile(BUILD).data[`archived:${LAUNCH}`] === undefined, 5000, 'restored');
    await closeCard();
  });

  test('a second rule setting another value for the same event cannot be on; a rule switched off and deleted', async () => {
    await openRules();
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => (await summaries()).length === 2, 5000, 'the priority rule');
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await pick(`${form} select`, 'Low', 2);
    await waitFor(async () => (await text(form)).includes('Another rule sets a different value for this event. Edit or disable one of the rules.'), 5000, 'the conflict');
    assert.equal(await c.app.browser.execute((f) => document.querySelector(`${f} button[type="submit"]`).disabled, form), true);
    await clickText(form, 'Cancel');
    await waitFor(async () => (await text(rules)) !== null, 5000, 'back to the list');
    const switches = await c.app.browser.$$(`${rules} input[role="switch"]`);
    await switches[1].click();
    await waitFor(async () => (await text(rules)).includes('Enabled: 1 of 2'), 5000, 'switched off');
    await (await c.app.browser.$$(`${rules} .rule-row button[aria-label^="Delete"]`))[1].click();
    await waitFor(async () => (await text('dialog.dialog-danger[open]')) !== null, 5000, 'the question');
    await clickText('dialog.dialog-danger[open]', 'Delete');
    await waitFor(async () => (await summaries()).length === 1, 5000, 'deleted');
    await clickText(rules, 'Done');
  });

  test('a rule that cannot apply says so inside the card’s dialog', async () => {
    await openRules();
    await clickText(rules, 'Create rule');
    await waitFor(async () => (await text(form)) !== null, 5000, 'the rule form');
    await pick(`${form} select`, 'Label added');
    await pick(`${form} select`, 'Set due date', 2);
    await fill(`${form} input[type="number"]`, '0');
    await click(`${form} button[type="submit"]`);
    await waitFor(async () => (await summaries()).includes('Label added · Set due date · Today'), 5000, 'the due rule');
    await clickText(rules, 'Done');

    // The card starts tomorrow: a due date of today cannot be set.
    const tomorrow = await c.app.browser.execute(() => {
      const at = new Date();
      at.setDate(at.getDate() + 1);
      return [String(at.getMonth() + 1).padStart(2, '0'), String(at.getDate()).padStart(2, '0'), String(at.getFullYear())];
    });
    await openCard(PLAN);
    await clickText('dialog.card-dialog', 'Dates and reminders');
    await waitFor(async () => (await text('dialog.card-schedule[open]')) !== null, 5000, 'the dates');
    await typeSegments('dialog.card-schedule[open] input[aria-label="Start date"]', tomorrow);
    await click('dialog.card-schedule[open] button[type="submit"]');
    await waitFor(() => typeof cardFile(PLAN).data.start === 'string', 5000, 'the start on disk');
    await clickText('dialog.card-dialog .card-labels', 'Labels · Launch');
    await waitFor(() => c.app.browser.execute(() => !!document.querySelector('dialog.card-dialog .labels-dialog')), 5000, 'the labels');
    await (await c.app.browser.$$('dialog.card-dialog .labels-dialog input[type="checkbox"]'))[1].click();
    await waitFor(() => JSON.stringify(cardFile(PLAN).data[`labels:${LAUNCH}`]) === JSON.stringify([DESIGN]), 5000, 'the label on disk');
    // The board's own toast of the archive before may still stand beside it.
    const notices = () => c.app.browser.execute(() => [...document.querySelectorAll('dialog.card-dialog[open] .toast .toast-label')].map((el) => el.innerText));
    await waitFor(async () => (await notices()).some((label) => label.startsWith('Someone edited this field. Pick a value.')), 5000, 'the notice in the dialog').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await notices())}`);
    });
    assert.equal(cardFile(PLAN).data.due, null);
  });
});
