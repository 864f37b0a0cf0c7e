// "Restore card from JSON" onto a cloud board, against the stand-in service: the board's project
// synchronises before the card is written and the card reaches the service; a private (Inbox)
// draft is refused on a shared board; while the service cannot be reached nothing is written.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { boardHelpers, openSidebarBoard } from '../lib/boards.mjs';
import { CARD_DIALOG } from '../lib/cards.mjs';
import { untilSynced } from '../lib/service.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';

const LONG = 30000;

/** A draft file as "Save as JSON" writes it; `inbox` makes it an Inbox card's, private to its owner. */
function draftText(title, inbox = false) {
  const data = { status: 'doing', priority: 'high', due: '2030-03-04', title, description: 'Ask for proofs first.' };
  if (inbox) data.inboxAt = 1767225600000;
  return `${JSON.stringify({ format: 'quillfen-card-draft-1', card: { id: '3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f', data }, changes: [] }, null, 2)}\n`;
}

describe('restoring a card from a JSON draft onto a cloud board', () => {
  let team;
  const app = () => team.app;
  const { $, dialogText, closedDialog, click, clickText, menuItem, toast } = boardHelpers(app, () => null);
  const onService = (title) => [...team.held.tasks.values()].filter((task) => !task.deleted && task.data.title === title);
  const draftFile = (name, text) => {
    const path = join(team.home.root, name);
    writeFileSync(path, text);
    return path;
  };
  const review = async (path) => {
    await click('.board-options-trigger');
    await menuItem('Restore card from JSON');
    const input = await app().browser.$('dialog[open] input[type="file"]');
    await input.waitForExist({ timeout: 10000 });
    await input.setValue(path);
    await waitFor(async () => (await dialogText())?.includes('Card title'), 10000, 'the draft read').catch(async (e) => {
      throw new Error(`${e.message}: ${await dialogText()}`);
    });
    await clickText('dialog[open] .dialog-actions', 'Preview');
  };

  before(async () => {
    team = await startTeam();
    await app().hook('cloudCard', 'Plans', 'Launch');
    await untilSynced(app());
    await openSidebarBoard(app().browser, 'Plans', LONG);
  });

  after(() => stopTeam(team));

  test('Create new card synchronises first; the card reaches the service', async () => {
    await review(draftFile('Printer draft.json', draftText('Call the printer')));
    await waitFor(async () => (await dialogText())?.includes('Create new card'), 10000, 'the review');
    await clickText('dialog[open] .dialog-actions', 'Create new card');
    await waitFor(async () => (await toast()) === 'Card restored as a new card', LONG, 'the toast');
    await (await $(CARD_DIALOG)).waitForExist({ timeout: 10000 });
    await app().browser.keys('Escape');
    await closedDialog();
    const [card] = await waitFor(async () => onService('Call the printer').length === 1 && onService('Call the printer'), LONG, 'the card on the service');
    assert.deepEqual([card.data.status, card.data.priority, card.data.due, card.data.description], ['doing', 'high', '2030-03-04', 'Ask for proofs first.']);
    assert.notEqual(card.id, '3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f', 'a card of its own');
  });

  test('an Inbox card’s draft is refused on the shared board', async () => {
    await review(draftFile('Inbox draft.json', draftText('My own errand', true)));
    await waitFor(async () => (await dialogText())?.includes('Restore this private draft to your Inbox or a local board.'), 10000, 'the refusal');
    await clickText('dialog[open] .dialog-actions', 'Cancel');
    await closedDialog();
    assert.equal(onService('My own errand').length, 0);
  });

  test('with the service out of reach the access cannot be checked, and nothing is written', async () => {
    await review(draftFile('Offline draft.json', draftText('Book the room')));
    await waitFor(async () => (await dialogText())?.includes('Create new card'), 10000, 'the review');
    team.cloud.service.down = true;
    try {
      await clickText('dialog[open] .dialog-actions', 'Create new card');
      await waitFor(async () => (await dialogText())?.includes('Cloud access unverified. Check your connection and sync status.'), LONG, 'the refusal');
      assert.equal(await app().browser.execute(() => document.querySelectorAll('.board-view .board-tile').length), 2, 'no card on the board');
    } finally {
      team.cloud.service.down = false;
    }
    await app().browser.keys('Escape');
    await closedDialog();
    await untilSynced(app());
    assert.equal(onService('Book the room').length, 0);
  });
});
