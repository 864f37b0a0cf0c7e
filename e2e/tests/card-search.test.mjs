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
