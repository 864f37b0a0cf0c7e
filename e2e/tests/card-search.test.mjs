// Cards in the search box of the real program: a card query and a plain word find cards with
// their places and why they matched, and the chosen hit opens the card.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

describe('cards in the search box', () => {
  let home;
  let app;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const $ = (selector) => app.browser.$(selector);
  const cards = () =>
    app.browser.execute(() =>
      [...document.querySelectorAll('.search-group[aria-label="Cards"] .search-result')].map((row) => ({
        name: row.querySelector('.search-result-name, .result-name')?.textContent ?? row.textContent,
        text: row.textContent,
      })),
    );
  const status = () => app.browser.execute(() => document.querySelector('.search-status')?.textContent ?? '');
  const typeQuery = async (text) => {
    await pressChord(app.browser, ['Control'], 'k');
    await waitFor(() => app.browser.execute(() => document.activeElement?.matches('dialog[open] input')), 5000, 'the search box');
    // Typed one key at a time: a doubled letter sent at once loses its second.
    for (const key of text) await app.browser.keys(key);
  };
  const close = async () => {
    await pressKeys(app.browser, 'Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), 5000, 'the search closed');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    const folder = fixture(home, 'carddetail');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await app.browser.execute(() => document.documentElement.setAttribute('data-theme', 'dark'));
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('name: finds the card with its board and list, and Enter opens it', async () => {
    await typeQuery('name:brief');
    await waitFor(async () => (await cards()).length === 1, 8000, 'the card hit');
    const [hit] = await cards();
    assert.ok(hit.text.includes('Write brief') && hit.text.includes('Card · Launch / Backlog'), hit.text);
    if (shots) {
      mkdirSync(shots, { recursive: true });
      const box = await app.browser.execute(() => {
        const r = document.querySelector('dialog[open]').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
      });
      writeFileSync(join(shots, 'card-search-dark.png'), cropPng(await screenshot(app.browser), { x: Math.round(box.x * box.scale), y: Math.round(box.y * box.scale), width: Math.round(box.width * box.scale), height: Math.round(box.height * box.scale) }));
    }
    await pressKeys(app.browser, 'Enter');
    await waitFor(() => app.browser.execute(() => document.querySelector('dialog.card-dialog[open] .dialog-header h2')?.textContent === 'Launch / Backlog'), 5000, 'the card opened');
    await pressKeys(app.browser, 'Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), 5000, 'closed');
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
