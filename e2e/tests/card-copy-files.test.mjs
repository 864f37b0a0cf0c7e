// "Copy card" of a cloud card with attachments, in the real program against the stand-in, its
// project linked to a folder: "Attachments" left off copies no file reference; ticked, the copy
// links to the same project files in the same order, and no file is written or uploaded for it.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from '../lib/app.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { install as cardRoutes } from '../lib/service/cards.mjs';
import { installLinks } from '../lib/service/links.mjs';
import { linkToFolder, untilSynced } from '../lib/service.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const DIALOG = 'dialog.card-dialog[open]';
const COPY = 'dialog.card-copy[open]';
const pdf = (text) => Buffer.from(`%PDF-1.4\n% ${text}\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n`);
const MENU = pdf('the menu');
const PRICES = pdf('the prices, a longer file than the menu');

describe('copies of a cloud card with attachments', () => {
  let team, home, cloud, app, project, card, other, kitchen, files;
  const { clickText, text, texts, crop } = viewHelpers(() => app.browser);
  const held = () => cloud.service.projects.get(project);
  // Card files only: a file being written is first a temporary one beside them.
  const cardFiles = () => new Set(readdirSync(join(kitchen, '.quillfen', 'tasks')).filter((name) => /^[0-9a-f-]{36}\.json$/.test(name)));
  const cardFile = (id) => JSON.parse(readFileSync(join(kitchen, '.quillfen', 'tasks', `${id}.json`), 'utf8'));
  const attachmentsFolder = () => readdirSync(join(kitchen, 'Attachments')).sort().map((name) => [name, readFileSync(join(kitchen, 'Attachments', name)).toString('base64')]);

  before(async () => {
    team = await startTeam({ areas: [installAccounts, installLinks, cardRoutes], name: 'Recipes' });
    ({ home, cloud, app, project } = team);
    card = await app.hook('cloudCard', 'Plans', 'Menu');
    other = await app.hook('cloudCard', 'Pantry', 'Flour');
    await waitFor(() => held().tasks.has(card.card) && held().tasks.has(other.card), LONG, 'the cards at the service');
    // Another client uploaded two files and attached them, the prices first.
    files = [randomUUID(), randomUUID()];
    cloud.service.putAsset(project, files[0], 'Attachments/prices.pdf', PRICES);
    cloud.service.putAsset(project, files[1], 'Attachments/menu.pdf', MENU);
    cloud.service.applyChange(project, { kind: 'task', id: card.card, patch: { attachments: files }, expected: {} });
    await untilSynced(app);

    kitchen = join(home.root, 'Kitchen');
    await linkToFolder(app, home, 'Recipes', kitchen);
    await waitFor(() => existsSync(join(kitchen, '.quillfen', 'tasks', `${card.card}.json`)), LONG, 'the project downloaded');
    // The files uploaded from this folder are kept in its attachments folder.
    mkdirSync(join(kitchen, 'Attachments'));
    writeFileSync(join(kitchen, 'Attachments', 'prices.pdf'), PRICES);
    writeFileSync(join(kitchen, 'Attachments', 'menu.pdf'), MENU);
    await waitFor(async () => (await app.hook('state'))?.scanIdle === true, LONG, 'the folder read');
  });

  after(() => stopTeam(team));

  /** Opens the card's copy dialog, runs `choose` in it, copies, and answers the copy's id once its file is on disk. */
  const copyWith = async (choose) => {
    await waitFor(() => app.hook('inspectCard', card.card, card.board).then(() => true, () => false), LONG, 'the card opened');
    await clickText(`${DIALOG} .card-tools button`, 'Copy card', LONG);
    await (await app.browser.$(COPY)).waitForExist({ timeout: LONG });
    await choose();
    const before = cardFiles();
    const assets = held().assets.size;
    await (await app.browser.$(`${COPY} button[type="submit"]`)).click();
    const made = await waitFor(() => [...cardFiles()].find((name) => !before.has(name)) ?? null, LONG, 'the copy on disk');
    const id = made.slice(0, -'.json'.length);
    await waitFor(() => held().tasks.has(id), LONG, 'the copy at the service').catch(async (e) => {
      throw new Error(`${e.message}: ${made} ${JSON.stringify(await app.hook('syncState'))} ${JSON.stringify(cardFile(id))} ${JSON.stringify([...held().tasks.keys()])}`);
    });
    assert.equal(held().assets.size, assets, 'nothing uploaded for the copy');
    await (await app.browser.$(`${DIALOG} > .dialog-header .dialog-close`)).click();
    await waitFor(async () => !(await app.browser.$(DIALOG).isExisting()), LONG, 'the card closed');
    return id;
  };

  test('"Attachments" is off by default: the copy names no file', async () => {
    const folder = attachmentsFolder();
    const id = await copyWith(async () => {
      assert.deepEqual(await app.browser.execute((d) => [...document.querySelectorAll(`${d} .copy-keep label`)].filter((l) => l.textContent.startsWith('Attachments')).map((l) => [l.textContent, l.querySelector('input').checked]), COPY), [['Attachments (2)', false]]);
      assert.equal(await text(`${COPY} .copy-files`), null);
    });
    assert.equal(cardFile(id).data.attachments, undefined);
    assert.equal(held().tasks.get(id).data.attachments, undefined);
    assert.deepEqual(attachmentsFolder(), folder);
  });

  test('ticked, the copy links to the same files in the same order, and the folder holds them once', async () => {
    const folder = attachmentsFolder();
    const id = await copyWith(async () => {
      await clickText(`${COPY} .copy-keep label`, 'Attachments (2)', LONG);
      await waitFor(async () => (await texts(`${COPY} .copy-files li`)).length === 2, LONG, 'the preview');
      assert.ok((await text(COPY)).includes('Copies will link to the same project files, keeping attachment order and covers.'));
      assert.deepEqual(await texts(`${COPY} .copy-files .card-file-name`), ['prices.pdf', 'menu.pdf']);
      assert.deepEqual(await texts(`${COPY} .copy-files .card-file-size`), [`${PRICES.length} B`, `${MENU.length} B`]);
      // The dialog is taller than the window: the shot shows its end, the files and the buttons.
      await app.browser.execute((d) => (document.querySelector(d).scrollTop = 1e6), COPY);
      await crop(COPY, 'card-copy-attachments');
    });
    assert.deepEqual(cardFile(id).data.attachments, files);
    assert.deepEqual(held().tasks.get(id).data.attachments, files);
    assert.deepEqual(cardFile(card.card).data.attachments, files);
    assert.deepEqual(attachmentsFolder(), folder);
  });

  test('to another cloud board the dialog says who may see the copies', async () => {
    await waitFor(() => app.hook('inspectCard', card.card, card.board).then(() => true, () => false), LONG, 'the card opened');
    await clickText(`${DIALOG} .card-tools button`, 'Copy card', LONG);
    const note = 'Project members and guests of the selected board may see these cards.';
    await waitFor(async () => (await text(COPY)) !== null, LONG, 'the copy dialog');
    assert.ok(!(await text(COPY)).includes(note));
    await app.browser.execute((d, board) => {
      const select = [...document.querySelectorAll(`${d} select`)].find((s) => [...s.options].some((o) => o.value === board));
      select.value = board;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, COPY, other.board);
    await waitFor(async () => (await text(COPY)).includes(note), LONG, 'the note');
    await clickText(`${COPY} .dialog-actions button`, 'Cancel', LONG);
  });
});
