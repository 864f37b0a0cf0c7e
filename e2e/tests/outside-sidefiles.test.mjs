// Side files under .quillfen written by another program while the window runs (a `git pull`, a
// sync tool): the window stops saving and says so, and "Try again" in the alert bar takes the
// folder's version, so the user goes on without reopening the project. The bytes on disk hold
// both the outside change and what the user does next.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { CARD_DIALOG, cardSuite } from '../lib/cards.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const LONG = 30000;
const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const MESSAGE = 'External changes to .quillfen. Review before saving again.';

describe('side files written by another program while the window runs', () => {
  const c = cardSuite();
  const alert = () => c.app.browser.execute(() => document.querySelector('.workspace-alert .alert-text')?.textContent ?? null);
  const readJson = (path) => JSON.parse(readFileSync(join(c.folder, path), 'utf8'));

  /** Another program rewrites the side file; the window notices and stops saving; the user presses "Try again". */
  async function outsideThenTryAgain(path, change) {
    writeFileSync(join(c.folder, path), JSON.stringify(change(readJson(path)), null, 2) + '\n');
    await waitFor(async () => (await alert()) === MESSAGE, LONG, 'the outside change noticed');
    assert.equal((await c.app.hook('state')).readOnly, true);
    await c.click('.workspace-alert .alert-retry');
    await waitFor(async () => (await alert()) === null, LONG, 'saving again');
    const state = await c.app.hook('state');
    assert.equal(state.readOnly, false);
    assert.equal(state.error, null);
  }

  const tileName = (id) => c.app.browser.execute((card) => document.querySelector(`.board-tile[data-card="${card}"] .tile-name`)?.textContent ?? null, id);

  test('a card file: the outside change is taken, and the title the user types next lands over it', async () => {
    const path = `.quillfen/tasks/${BRIEF}.json`;
    const before = readJson(path);
    await outsideThenTryAgain(path, (card) => ({ ...card, data: { ...card.data, title: 'Write brief (from git)', priority: 'low' } }));
    await waitFor(async () => (await tileName(BRIEF)) === 'Write brief (from git)', LONG, 'the tile showing the outside title');

    await c.openCard(BRIEF);
    await c.click(`${CARD_DIALOG} .card-title-input`);
    await pressChord(c.app.browser, ['Control'], 'a');
    await c.app.browser.keys('Write the brief');
    await pressKeys(c.app.browser, 'Enter');
    await waitFor(() => readJson(path).data.title === 'Write the brief', LONG, 'the typed title on disk');
    assert.deepEqual(readJson(path), { ...before, data: { ...before.data, title: 'Write the brief', priority: 'low' } });
    await c.closeCard();
    assert.equal(await tileName(BRIEF), 'Write the brief');
  });

  test('the open page’s side file: its icon from outside is kept, and the keys typed next are saved with it', async () => {
    const b = c.app.browser;
    const rows = () => b.$$('.tree [role="treeitem"]');
    const index = await waitFor(() => b.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent.includes('Errands')) + 1), LONG, 'the page in the tree');
    await (await rows())[index - 1].click();
    await (await c.$('.workspace-view .ProseMirror')).waitForExist({ timeout: LONG });
    /** Puts the caret at the end of the plumber line and types. */
    const typeAtPlumber = async (text) => {
      const row = await waitFor(async () => {
        for (const candidate of await b.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()).startsWith('Call the plumber')) return candidate;
        return null;
      }, LONG, 'the plumber line');
      await b.action('pointer').move({ origin: row }).down().up().perform();
      await pressKeys(b, 'End');
      await b.keys(text);
    };
    const page = () => readFileSync(join(c.folder, 'Errands.md'), 'utf8');
    const sidePath = () => {
      for (const name of readdirSync(join(c.folder, '.quillfen/pages'), { withFileTypes: true })) {
        if (!/^[0-9a-f-]{36}\.json$/.test(name.name)) continue;
        if (readJson(`.quillfen/pages/${name.name}`).path === 'Errands.md') return `.quillfen/pages/${name.name}`;
      }
      return null;
    };

    await typeAtPlumber(' today');
    await waitFor(() => page().includes('Call the plumber today') && sidePath() !== null, LONG, 'the page and its side file saved');
    const side = sidePath();
    await outsideThenTryAgain(side, (file) => ({ ...file, layout: { ...file.layout, page: { ...(file.layout.page ?? {}), icon: '🌲' } } }));

    await typeAtPlumber(' at nine');
    await waitFor(() => page().includes('Call the plumber today at nine'), LONG, 'the keys typed after the outside change on disk');
    await waitFor(async () => !(await c.app.hook('state')).busy, LONG, 'the save');
    const saved = readJson(side);
    assert.equal(saved.layout.page.icon, '🌲');
    assert.equal(saved.path, 'Errands.md');
    assert.ok(saved.anchors.length >= 3, JSON.stringify(saved.anchors));
    // The page keeps its mark and line ends; only the typed keys changed it.
    assert.equal(page(), '\ufeff# Errands\r\n\r\n- [ ] Buy **oat** milk\r\n- [ ] Call the plumber today at nine\r\n');
  });
});
