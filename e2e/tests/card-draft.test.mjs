// "Restore card from JSON" in the real program: a draft file chosen in the board's options makes
// one new card file at the end of the chosen list, with ids of its own; a board file changed
// outside between the review and "Create new card" writes nothing.
import assert from 'node:assert/strict';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers } from '../lib/boards.mjs';
import { CARD_DIALOG } from '../lib/cards.mjs';
import { shootElement } from '../lib/dialogs.mjs';

const LAUNCH = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0b01';
const CHECKLIST = '7b2e9f3a-1c4d-4e5f-8a6b-9c0d1e2f3a4b';
const ITEM = '7b2e9f3a-1c4d-4e5f-8a6b-9c0d1e2f3a4c';

function draftText(title) {
  const draft = {
    format: 'quillfen-card-draft-1',
    card: {
      id: '3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f',
      data: {
        status: 'doing',
        priority: 'high',
        due: '2030-03-04',
        dueTime: '09:30',
        title,
        description: 'Ask for <b>proofs</b> first.',
        checklists: [{ id: CHECKLIST, name: 'Steps', items: [{ id: ITEM, text: 'Phone', checked: true }, { id: LAUNCH, text: 'Pay', checked: false }] }],
        attachments: ['5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b'],
      },
    },
    changes: [
      { id: '8b9c0d1e-2f3a-4b4c-8d5e-6f7a8b9c0d1e', kind: 'task' },
      { id: '9c0d1e2f-3a4b-4c5d-8e6f-7a8b9c0d1e2f', kind: 'comment' },
    ],
  };
  return `${JSON.stringify(draft, null, 2)}\n`;
}

describe('restoring a card from a JSON draft', () => {
  let home;
  let app;
  let folder;
  const { $, boardFile, cardFile, cardFiles, dialogText, closedDialog, click, clickText, menuItem, toast } = boardHelpers(
    () => app,
    () => folder,
  );
  const field = (label, tag) => app.browser.$(`//dialog[@open]//label[.//*[normalize-space(.)=${JSON.stringify(label)}]]//${tag}`);
  const openDialog = async (file) => {
    await click('.board-options-trigger');
    await menuItem('Restore card from JSON');
    const input = await app.browser.$('dialog[open] input[type="file"]');
    await input.waitForExist({ timeout: 10000 });
    await input.setValue(file);
    await waitFor(async () => (await field('Card title', 'input')).isExisting(), 10000, 'the draft read');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boardview');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    const row = await app.browser.$('//*[contains(@class,"nav-boards")]//button[.//*[normalize-space(.)="Launch"]]');
    await row.waitForClickable({ timeout: 5000 });
    await row.click();
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the review shows what the draft holds; Create new card writes one card at the end of the list and opens it', async () => {
    const path = join(home.root, 'Printer draft.json');
    writeFileSync(path, draftText('Call the printer'));
    const before = cardFiles();
    await openDialog(path);
    assert.equal(await (await field('Card title', 'input')).getValue(), 'Call the printer');
    const lists = boardFile(LAUNCH).data.lists;
    const list = await field('List', 'select');
    assert.equal(await list.getValue(), lists[0].id, 'the first list by default');
    await list.selectByAttribute('value', lists[1].id);
    await clickText('dialog[open] .dialog-actions', 'Preview');
    await waitFor(async () => (await dialogText())?.includes('Create new card'), 10000, 'the review');
    const text = await dialogText();
    for (const part of [
      `Launch · ${lists[1].name}`,
      'Doing',
      'High',
      '2030-03-04 09:30',
      'Ask for <b>proofs</b> first.',
      'Checklists: 1',
      '✓ Phone',
      'Pay',
      'Page links, labels, board fields and people aren’t restored. The original card stays deleted.',
      'Attachments listed by ID in the source file: 1.',
      'Unsent comments (1) stay in the JSON file.',
    ]) {
      assert.ok(text.includes(part), `the review shows ${part}: ${text}`);
    }
    assert.equal(await app.browser.execute(() => document.querySelectorAll('dialog[open] .draft-description b').length), 0, 'the description is text');
    await shootElement(app.browser, 'dialog.draft-dialog', 'card-draft-review');
    await clickText('dialog[open] .dialog-actions', 'Create new card');
    await waitFor(() => cardFiles().length === before.length + 1, 10000, 'the new card file');
    const id = cardFiles().find((name) => !before.includes(name)).slice(0, -5);
    const card = cardFile(id);
    const others = before.map((name) => cardFile(name.slice(0, -5))).filter((other) => other.data.boards.includes(LAUNCH));
    assert.equal(card.data.title, 'Call the printer');
    assert.deepEqual([card.data.status, card.data.priority, card.data.due, card.data.dueTime], ['doing', 'high', '2030-03-04', '09:30']);
    assert.equal(card.data[`list:${LAUNCH}`], lists[1].id);
    assert.equal(card.data.order, Math.max(...others.map((other) => other.data.order)) + 1024);
    assert.equal(card.data.attachments, undefined);
    const ids = [card.data.checklists[0].id, ...card.data.checklists[0].items.map((item) => item.id)];
    assert.ok(!ids.includes(CHECKLIST) && !ids.includes(ITEM) && !ids.includes(LAUNCH), 'the checklists have new ids');
    assert.notEqual(id, '3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f');
    await waitFor(async () => (await toast()) === 'Card restored as a new card', 5000, 'the toast');
    await (await $(CARD_DIALOG)).waitForExist({ timeout: 10000 });
    await app.browser.keys('Escape');
    await closedDialog();
  });

  test('a board file changed outside between the review and Create new card gives the message and writes nothing; a broken file is refused', async () => {
    const broken = join(home.root, 'broken.json');
    writeFileSync(broken, '{"format": "quillfen-card-draft-1", "card": ');
    await click('.board-options-trigger');
    await menuItem('Restore card from JSON');
    const input = await app.browser.$('dialog[open] input[type="file"]');
    await input.waitForExist({ timeout: 10000 });
    await input.setValue(broken);
    await waitFor(async () => (await dialogText())?.includes('Couldn’t open this Quillfen card draft.'), 10000, 'the refusal');
    await clickText('dialog[open] .dialog-actions', 'Cancel');
    await closedDialog();

    const path = join(home.root, 'Second draft.json');
    writeFileSync(path, draftText('Second try'));
    await openDialog(path);
    await clickText('dialog[open] .dialog-actions', 'Preview');
    await waitFor(async () => (await dialogText())?.includes('Create new card'), 10000, 'the review');
    const before = cardFiles();
    const boardPath = join(folder, '.quillfen', 'boards', `${LAUNCH}.json`);
    const board = boardFile(LAUNCH);
    writeFileSync(boardPath, `${JSON.stringify({ ...board, data: { ...board.data, description: 'Changed elsewhere.' } }, null, 2)}\n`);
    await clickText('dialog[open] .dialog-actions', 'Create new card');
    // The commit finds the file changed; or the workspace has taken the outside change in first,
    // which leaves the project read-only until it is reviewed: either way nothing is written.
    const refusals = ['External changes to .quillfen. Review before saving again.', 'Read-only. Save your changes separately.'];
    await waitFor(async () => {
      const text = (await dialogText()) ?? '';
      return refusals.some((refusal) => text.includes(refusal));
    }, 15000, 'the refusal').catch(async (e) => {
      throw new Error(`${e.message}: ${await dialogText()}`);
    });
    assert.deepEqual(cardFiles(), before, 'no card written');
    assert.ok(!readdirSync(join(folder, '.quillfen', 'tasks')).some((name) => cardFile(name.slice(0, -5)).data.title === 'Second try'));
  });
});
