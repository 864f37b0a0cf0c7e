// The search box's cloud scope in the real program, against the stand-in service: a connected
// project offers "On device" and "In cloud"; in the cloud the typed query goes to the service,
// whose hits are listed with their matches marked and open in the window, Bob's new page too.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { untilSynced, webYjs } from '../lib/service.mjs';
import { installSearch } from '../lib/service/search.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;

describe('the cloud search', () => {
  let team, cloud, app, project, bob, Y;
  const { clickText, crop } = viewHelpers(() => app.browser);
  const $ = (selector) => app.browser.$(selector);
  const shown = () =>
    app.browser.execute(() => ({
      open: !!document.querySelector('dialog.search-dialog[open]'),
      placeholder: document.querySelector('.search-input')?.placeholder ?? null,
      status: document.querySelector('.search-status')?.textContent ?? '',
      scopes: [...document.querySelectorAll('.search-scopes .search-chip:not([aria-expanded])')].map((el) => ({ label: el.textContent, title: el.title, pressed: el.getAttribute('aria-pressed') })),
      categories: document.querySelectorAll('.search-categories').length,
      results: [...document.querySelectorAll('.search-result')].map((el) => ({
        name: el.querySelector('.search-name').textContent,
        marked: [...el.querySelectorAll('mark')].map((m) => m.textContent),
        detail: el.querySelector('.search-detail')?.textContent ?? '',
      })),
    }));
  const press = async (text) => {
    let action = app.browser.action('key');
    for (const ch of text) action = action.down(ch).up(ch);
    await action.perform();
  };
  const toCloud = async () => {
    await clickText('.search-scopes .search-chip', 'In cloud');
    await (await $('.search-input')).click();
  };
  const openBox = async () => {
    await app.browser.execute(() => document.activeElement?.blur());
    await app.browser.keys(['Control', 'k']);
    await waitFor(async () => (await shown()).open, 5000, 'the search box');
    await waitFor(() => app.browser.execute(() => document.activeElement?.classList.contains('search-input')), 3000, 'focus in the box');
  };

  before(async () => {
    Y = await webYjs();
    team = await startTeam({ areas: [installSearch] });
    ({ cloud, app, project, bob } = team);
    await app.hook('createPage', 'Budget.md', '# Budget\n\nThe quarterly forecast is due on Friday\n');
    // Bob's page, made by his own client at the service.
    const doc = new Y.Doc();
    doc.getText('markdown').insert(0, '# Forecast notes\n\nRain expected\n');
    cloud.service.applyChange(project, { kind: 'page', id: randomUUID(), path: 'Plans/Forecast notes.md', update: Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64') }, bob.id);
    await untilSynced(app);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: LONG });
  });

  after(() => stopTeam(team));

  test('"In cloud" asks for a text, then lists the service’s hits with their matches marked', async () => {
    await openBox();
    let view = await shown();
    assert.deepEqual(view.scopes.map((s) => [s.label, s.title]), [
      ['On device', 'Open folder and downloaded documents · Cards'],
      ['In cloud', 'Shared documents'],
      ['Commands', ''],
    ]);
    assert.equal(view.placeholder, 'Find a page, board, card or command…');
    await toCloud();
    await waitFor(async () => (view = await shown()).placeholder === 'Find a shared page…', 5000, 'cloud mode');
    assert.equal(view.status, 'Enter a title or text.');
    assert.equal(view.categories, 0);
    assert.deepEqual(view.scopes.map((s) => s.pressed), ['false', 'true', 'false']);
    await crop('dialog.search-dialog', 'search-cloud-empty');

    const before = cloud.service.searches.length;
    await press('forecast');
    await waitFor(async () => (view = await shown()).results.length === 2, LONG, 'the cloud’s hits');
    assert.equal(view.status, '');
    const sent = cloud.service.searches.slice(before);
    assert.ok(sent.length >= 1);
    assert.equal(sent.at(-1).groups[0][0].value, 'forecast');
    assert.deepEqual(sent.at(-1), { ...sent.at(-1), offset: 0, limit: 40 });
    assert.deepEqual(view.results, [
      { name: 'Budget', marked: ['forecast'], detail: 'The quarterly forecast is due on Friday' },
      { name: 'Forecast notes', marked: ['Forecast', 'Forecast'], detail: 'Plans · # Forecast notes' },
    ]);
    await crop('dialog.search-dialog', 'search-cloud');
  });

  test('a hit opens its page at the match', async () => {
    await clickText('.search-result .search-name', 'Budget');
    await waitFor(async () => (await app.browser.getTitle()) === 'Budget · Quillfen', LONG, 'Budget to open');
    await waitFor(async () => !(await shown()).open, 5000, 'the box closed');
  });

  test('Bob’s page, found in the cloud, opens here too', async () => {
    await openBox();
    await toCloud();
    await press('rain');
    await waitFor(async () => (await shown()).results.some((r) => r.name === 'Forecast notes'), LONG, 'Bob’s page found');
    await app.browser.keys(['Enter']);
    await waitFor(async () => (await app.browser.getTitle()) === 'Forecast notes · Quillfen', LONG, 'Bob’s page to open');
  });
});
