// A card's description draft in the real program: what is typed and never left is on disk after
// the window is closed; a draft met by a change landing meanwhile shows both versions and keeps
// the current text or replaces it; an outside write to the card file stops the writes and leaves
// the draft to copy. Each checked in the card file on disk.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { startApp, waitFor } from '../lib/app.mjs';
import { CARD_DIALOG, cardSuite } from '../lib/cards.mjs';
import { KEY, pressChord, pressKeys } from '../lib/keys.mjs';

const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';

function gone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
}

describe('the description draft', () => {
  const c = cardSuite();
  const { read, cardFile, text, value, click, clickText, openBoard, openCard, closeCard, theme, shoot } = c;
  const field = `${CARD_DIALOG} .description-field`;
  const conflict = `${CARD_DIALOG} .description-conflict`;
  const typeAtEnd = async (typed) => {
    await click(field);
    await pressChord(c.app.browser, ['Control'], KEY.End);
    await c.app.browser.keys(typed);
  };

  /** Closes the window as its close button does, and waits for the program to end. */
  const quit = async () => {
    const pid = await c.app.pid();
    // The window may go before the call's answer arrives, so the request is not awaited.
    await c.app.browser.execute(() => setTimeout(() => window.__QUILLFEN_INTERNALS__.invoke('plugin:window|close', {}), 0));
    await waitFor(() => gone(pid), 15000, 'the program to end');
  };
  const restart = async () => {
    await c.app.stop();
    c.app = await startApp(c.home);
    await (await c.$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await theme('dark');
  };

  test('a draft typed and never left is saved when the window closes, and shows after a restart', async () => {
    await openCard(BRIEF);
    await typeAtEnd(' Sent at close.');
    assert.equal(await value(field), 'Two pages.\nThen a review. Sent at close.');
    await quit();
    assert.equal(cardFile(BRIEF).data.description, 'Two pages.\r\nThen a review. Sent at close.');
    await restart();
    await openBoard();
    await openCard(BRIEF);
    assert.equal(await value(field), 'Two pages.\nThen a review. Sent at close.');
    await closeCard();
  });

  test('so is the draft of a card opened from the search over a page, and the page is open again after the restart', async () => {
    const errands = read('Errands.md');
    const index = await c.app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Errands'));
    await (await c.app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await (await c.$('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
    await pressChord(c.app.browser, ['Control'], 'k');
    await waitFor(() => c.app.browser.execute(() => document.activeElement?.matches('dialog[open] input')), 5000, 'the search box');
    for (const key of 'name:build') await c.app.browser.keys(key);
    await waitFor(() => c.app.browser.execute(() => document.querySelectorAll('.search-group[aria-label="Cards"] .search-result').length === 1), 8000, 'the card hit');
    await pressKeys(c.app.browser, 'Enter');
    await waitFor(async () => (await text(`${CARD_DIALOG} .dialog-header h2`)) === 'Launch / Doing now', 5000, 'the card over the page');
    await click(field);
    await c.app.browser.keys('Over the page.');
    await quit();
    assert.equal(cardFile(BUILD).data.description, 'Over the page.');
    assert.equal(read('Errands.md'), errands);
    await restart();
    await waitFor(async () => (await c.app.browser.execute(() => document.querySelector('.workspace-view .ProseMirror')?.textContent ?? '')).includes('Call the plumber'), 20000, 'the page open again');
    await openBoard();
  });

  test('a change landing under a draft shows both versions; "Keep current" drops the draft', async () => {
    await openCard(PLAN);
    await click(field);
    await c.app.browser.keys('Mine');
    await c.app.hook('changeCard', PLAN, { description: 'Theirs' });
    // Leaving the section saves, and finds the description changed since the draft began.
    await click(`${CARD_DIALOG} .card-title-input`);
    await waitFor(async () => (await text(conflict)) !== null, 5000, 'the conflict view');
    assert.ok((await text(`${CARD_DIALOG} .card-description`)).includes('Description changed. Compare the versions.'));
    const sides = () => c.app.browser.execute((s) => [...document.querySelectorAll(`${s} > .conflict-sides > div`)].map((side) => [side.querySelector('h4').textContent, side.querySelector('pre').textContent]), conflict);
    assert.deepEqual(await sides(), [['Current description', 'Theirs'], ['Your draft', 'Mine']]);
    assert.equal(await c.app.browser.execute((s) => document.querySelector(`${s} details pre`).textContent, conflict), 'No description');
    await shoot('card-description-conflict-dark', `${CARD_DIALOG} .card-description`);
    await clickText(conflict, 'Keep current');
    await waitFor(async () => (await text(conflict)) === null, 5000, 'the conflict closed');
    assert.equal(await value(field), 'Theirs');
    assert.equal(cardFile(PLAN).data.description, 'Theirs');
  });

  test('"Save my draft…" asks first, and "Replace" writes the draft over the other change', async () => {
    await typeAtEnd(' and mine');
    await c.app.hook('changeCard', PLAN, { description: 'Theirs\r\nagain' });
    await click(`${CARD_DIALOG} .card-title-input`);
    await waitFor(async () => (await text(conflict)) !== null, 5000, 'the conflict view');
    await clickText(conflict, 'Save my draft…');
    const replace = `${conflict} .description-replace`;
    await waitFor(async () => (await text(replace)) !== null, 5000, 'the question');
    assert.deepEqual(await c.app.browser.execute((s) => [...document.querySelectorAll(`${s} pre`)].map((pre) => pre.textContent), replace), ['Theirs\nagain', 'Theirs and mine']);
    await clickText(replace, 'Replace');
    // The draft takes the line ends of the text it replaced.
    await waitFor(() => cardFile(PLAN).data.description === 'Theirs and mine', 5000, 'the draft on disk').catch(() => assert.equal(cardFile(PLAN).data.description, 'Theirs and mine'));
    assert.equal(await text(conflict), null);
    await closeCard();
  });

  test('an outside write to the card file under a draft stops the writes: the draft stays to copy and the file as written', async () => {
    await openCard(BRIEF);
    await typeAtEnd(' Mine.');
    const outside = cardFile(BRIEF);
    outside.data.description = 'Theirs';
    const bytes = JSON.stringify(outside, null, 2) + '\n';
    writeFileSync(join(c.folder, `.quillfen/tasks/${BRIEF}.json`), bytes);
    const alert = () => c.app.browser.execute(() => document.querySelector('.workspace-alert .alert-text')?.textContent ?? null);
    await waitFor(async () => (await alert()) === 'External changes to .quillfen. Review before saving again.', 20000, 'the outside change noticed').catch(async (e) => {
      throw new Error(`${e.message}: ${await alert()} / ${await text(CARD_DIALOG)}`);
    });
    const lost = `${CARD_DIALOG} .description-lost`;
    await waitFor(async () => (await text(lost)) === 'Two pages.\nThen a review. Sent at close. Mine.', 5000, 'the draft kept as text');
    // Closing cannot save the draft: the card stays open and says why.
    const refusals = () => c.app.browser.execute((d) => [...document.querySelectorAll(`${d} .form-error`)].map((p) => p.textContent), CARD_DIALOG);
    assert.equal((await refusals()).length, 1);
    await click(`${CARD_DIALOG} > .dialog-header .dialog-close`);
    await waitFor(async () => (await refusals()).length === 2, 5000, 'the refusal');
    assert.notEqual(await text(CARD_DIALOG), null);
    await clickText(`${CARD_DIALOG} .card-description`, 'Cancel');
    await closeCard();
    assert.equal(read(`.quillfen/tasks/${BRIEF}.json`), bytes);
  });
});
