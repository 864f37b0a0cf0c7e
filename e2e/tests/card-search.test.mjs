// Cards in the search box of the real program: a card query and a plain word find cards with
// their places and why they matched, and the chosen hit opens the card.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { cardSuite } from '../lib/cards.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

describe('cards in the search box', () => {
  const c = cardSuite({ board: null });
  const { shoot } = c;
  const cards = () =>
    c.app.browser.execute(() =>
      [...document.querySelectorAll('.search-group[aria-label="Cards"] .search-result')].map((row) => ({
        name: row.querySelector('.search-result-name, .result-name')?.textContent ?? row.textContent,
        text: row.textContent,
      })),
    );
  const status = () => c.app.browser.execute(() => document.querySelector('.search-status')?.textContent ?? '');
  const typeQuery = async (text) => {
    await pressChord(c.app.browser, ['Control'], 'k');
    await waitFor(() => c.app.browser.execute(() => document.activeElement?.matches('dialog[open] input')), 5000, 'the search box');
    // Typed one key at a time: a doubled letter sent at once loses its second.
    for (const key of text) await c.app.browser.keys(key);
  };
  const close = async () => {
    await pressKeys(c.app.browser, 'Escape');
    await waitFor(() => c.app.browser.execute(() => !document.querySelector('dialog[open]')), 5000, 'the search closed');
  };

  test('name: finds the card with its board and list, and Enter opens it', async () => {
    await typeQuery('name:brief');
    await waitFor(async () => (await cards()).length === 1, 8000, 'the card hit');
    const [hit] = await cards();
    assert.ok(hit.text.includes('Write brief') && hit.text.includes('Card · Launch / Backlog'), hit.text);
    await shoot('card-search-dark', 'dialog[open]');
    await pressKeys(c.app.browser, 'Enter');
    await waitFor(() => c.app.browser.execute(() => document.querySelector('dialog.card-dialog[open] .dialog-header h2')?.textContent === 'Launch / Backlog'), 5000, 'the card opened');
    await pressKeys(c.app.browser, 'Escape');
    await waitFor(() => c.app.browser.execute(() => !document.querySelector('dialog[open]')), 5000, 'closed');
  });

  test('the tips offer card filters for an empty or card query; a filter pressed joins the query and its hits show', async () => {
    const TIPS = 'dialog.search-dialog[open] .search-tips';
    const CARD_TIPS = `${TIPS} .search-card-tips`;
    const input = () => c.value('dialog.search-dialog[open] .search-input');
    await typeQuery('');
    await c.click('dialog.search-dialog[open] button[aria-label="Filters and examples"]');
    await waitFor(async () => (await c.text(CARD_TIPS)) !== null, 5000, 'the card tips');
    const chips = await c.app.browser.execute((s) => [...document.querySelectorAll(`${s} .search-chip`)].map((chip) => chip.textContent), CARD_TIPS);
    assert.deepEqual(chips, ['is:card', 'is:open', 'is:archived', 'is:complete', 'board:', 'list:', 'label:', 'member:', 'due:soon 24 hours', 'due:week 7 days', 'name:', 'description:', 'checklist:', 'comment:', 'has:comments']);
    const notes = await c.text(CARD_TIPS);
    for (const part of ['board:"My project" @me · is:incomplete -due:overdue · comment:"need a quote"', 'comment: searches card comments, including resolved ones.', 'has:comments finds cards with any comments.']) assert.ok(notes.includes(part), `${part} in ${notes}`);
    await c.shoot('search-tips-dark', 'dialog.search-dialog[open]');
    await c.theme('light');
    await c.shoot('search-tips-light', 'dialog.search-dialog[open]');
    await c.theme('dark');

    // Each press appends its text, and the box searches what it reads.
    await c.clickText(CARD_TIPS, 'is:open');
    assert.equal(await input(), 'is:open');
    await waitFor(async () => (await cards()).length === 3, 8000, 'the three open cards');
    await c.clickText(CARD_TIPS, 'name:');
    assert.equal(await input(), 'is:open name:');
    // The press leaves the focus in the box, so typing goes on the query.
    for (const key of 'plan') await c.app.browser.keys(key);
    await waitFor(async () => {
      const hits = await cards();
      return hits.length === 1 && hits[0].text.includes('Draft plan');
    }, 8000, 'Draft plan alone');
    await c.clickText(CARD_TIPS, 'due:week 7 days');
    assert.equal(await input(), 'is:open name:plan due:week');
    await waitFor(async () => (await status()) === 'No matching cards', 8000, 'no card due this week');

    // A plain word is no card query: only the page filters stay.
    await c.click('dialog.search-dialog[open] button[aria-label="Clear search"]');
    for (const key of 'brief') await c.app.browser.keys(key);
    await waitFor(async () => (await c.text(CARD_TIPS)) === null, 5000, 'the card tips gone');
    assert.ok((await c.text(TIPS)).includes('Heading heading:'));
    // Escape closes the tips first, then the box.
    await pressKeys(c.app.browser, 'Escape');
    await waitFor(async () => (await c.text(TIPS)) === null, 5000, 'the tips closed');
    await close();
  });

  test('a plain word finds a card by its description, and a query with no card says so', async () => {
    await typeQuery('review');
    await waitFor(async () => (await cards()).some((hit) => hit.text.includes('Write brief')), 8000, 'the card by its description');
    // Hits arrive as the search goes; the best one ends first.
    await waitFor(async () => (await cards())[0]?.text.includes('Description'), 8000, 'the description hit first');
    await close();
    await typeQuery('is:archived');
    await waitFor(async () => (await status()) === 'No matching cards', 8000, 'no cards');
    await close();
  });
});
