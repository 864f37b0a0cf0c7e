// Covers on the personal inbox's rows in the real program, against the stand-in: drawn from the
// service's bytes for the rows on screen only, and loaded for the last rows once scrolled to.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng } from '../lib/png.mjs';
import { startCloud } from '../lib/service.mjs';
import { jumpToEnd, viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
// More than the inbox draws whole: it draws only the rows near its scroll.
const CARDS = 120;
const BOARD = '.inbox-view .inbox-board';

describe('covers on inbox rows', () => {
  let home, cloud, app, personal, cards, assets;
  const downloads = () => cloud.service.log.filter((entry) => entry.method === 'GET' && /\/assets\/[0-9a-f-]{36}$/.test(entry.path)).map((entry) => entry.path.slice(-36));

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    const ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    personal = cloud.service.createProject({ name: 'Ann’s space', owner: ann.id, personal: true });
    // A real picture (a colour ramp), so a drawn cover can be told from the placeholder icon.
    const picture = cropPng({ width: 240, height: 120, pixel: (x, y) => [40 + x, 90 + y, 200 - Math.round(x / 2)] }, { x: 0, y: 0, width: 240, height: 120 });
    cards = Array.from({ length: CARDS }, () => randomUUID());
    assets = cards.map(() => randomUUID());
    const start = Date.now() - CARDS * 60_000;
    for (const [n, id] of cards.entries()) {
      cloud.service.putAsset(personal.id, assets[n], `Attachments/cover ${n + 1}.webp`, picture);
      // Newest first: the first card is the newest.
      cloud.service.applyChange(personal.id, { kind: 'task', id, patch: { title: `Idea ${n + 1}`, inboxAt: start + (CARDS - n) * 60_000, boards: [], attachments: [assets[n]] }, expected: {} }, ann.id);
    }
    app = await startApp(home);
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    await app.hook('openCloud', personal.id);
    await viewHelpers(() => app.browser).clickText('.nav-item[data-order-key="inbox"] .nav-label', 'Inbox', LONG);
    await waitFor(async () => (await app.browser.execute((s) => document.querySelector(`${s} .inbox-row`)?.getAttribute('aria-setsize'), BOARD)) === String(CARDS), LONG, 'every card in the inbox');
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  test('the rows on screen draw their covers from the service; the last ones load only once scrolled to', async () => {
    const b = app.browser;
    const { crop } = viewHelpers(() => app.browser);
    const row = (id) => `${BOARD} .inbox-row[data-card="${id}"]`;
    await waitFor(() => b.execute((s) => document.querySelector(`${s} .card-cover img`)?.naturalWidth ?? 0, row(cards[0])), LONG, 'the first cover drawn').then((width) => assert.equal(width, 240));
    const fetched = new Set(downloads());
    assert.ok(fetched.size >= 1 && fetched.size < CARDS, `downloaded: ${fetched.size}`);
    assert.ok(!fetched.has(assets.at(-1)), 'the last row’s cover not loaded');
    await crop(`${BOARD} .inbox-rows`, 'inbox-row-cover');

    // Jumped to the end as the scrollbar dragged there. Rows drawn there for the first time are
    // taller than the list guessed, so it grows below the view: it is jumped to its end again once
    // its height has settled, until the last row is drawn.
    await waitFor(() => jumpToEnd(b, `${BOARD} .inbox-rows`, `${row(cards.at(-1))} .card-cover img`), LONG, 'the last cover drawn');
    assert.ok(downloads().includes(assets.at(-1)));
    // The rows' covers keep their box while loading: every row is as high as the first.
    const heights = await b.execute((s) => [...document.querySelectorAll(`${s} .inbox-row`)].map((el) => Math.round(el.getBoundingClientRect().height)), BOARD);
    assert.equal(new Set(heights).size, 1, `row heights: ${[...new Set(heights)]}`);
  });
});
