// A card's PDF in a cloud project linked to a folder, in the real program against the stand-in:
// with the attached file kept in the folder, "Open in default app" hands the desktop that file,
// and refuses once another program changed it.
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
import { viewHelpers } from '../lib/views.mjs';
import { startSolo, stopTeam } from '../lib/team.mjs';

const LONG = 30000;
const DIALOG = 'dialog.card-dialog[open]';
// A small, well-formed PDF: what is checked is that the bytes reach the folder unchanged.
const PDF = Buffer.from('%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n');

describe('a card’s PDF in a folder linked to the cloud', () => {
  let solo, home, cloud, app, project, card, kitchen;
  const { clickText, text } = viewHelpers(() => app.browser);
  const opened = () => (existsSync(home.env.QUILLFEN_TEST_OPENER) ? readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8') : '');

  before(async () => {
    solo = await startSolo({ areas: [installAccounts, installLinks, cardRoutes], name: 'Recipes' });
    ({ home, cloud, app, project } = solo);
    card = await app.hook('cloudCard', 'Plans', 'Menu');
    await waitFor(() => cloud.service.projects.get(project).tasks.has(card.card), LONG, 'the card at the service');
    // Another client uploads the menu and attaches it.
    const asset = randomUUID();
    cloud.service.putAsset(project, asset, 'Attachments/menu.pdf', PDF);
    cloud.service.applyChange(project, { kind: 'task', id: card.card, patch: { attachments: [asset] }, expected: {} });
    await untilSynced(app);
  });

  after(() => stopTeam(solo));

  test('"Open in default app" opens the folder’s file of the attachment, and not once it changed', async () => {
    kitchen = join(home.root, 'Kitchen');
    await linkToFolder(app, home, 'Recipes', kitchen);
    await waitFor(() => existsSync(join(kitchen, '.quillfen', 'project.json')), LONG, 'the project downloaded').catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(readdirSync(kitchen, { recursive: true }))}`);
    });
    // The user keeps the attached file in the folder, as it was uploaded from there.
    const file = join(kitchen, 'Attachments', 'menu.pdf');
    mkdirSync(join(kitchen, 'Attachments'));
    writeFileSync(file, PDF);
    await waitFor(async () => (await app.hook('state'))?.scanIdle === true, LONG, 'the folder read');

    const openViewer = async () => {
      await waitFor(() => app.hook('inspectCard', card.card, card.board).then(() => true, () => false), LONG, 'the card opened');
      await clickText(`${DIALOG} .card-attachments .card-file-open`, 'menu.pdf', LONG);
      await (await app.browser.$('dialog.file-viewer[open]')).waitForExist({ timeout: LONG });
    };
    await openViewer();
    writeFileSync(home.env.QUILLFEN_TEST_OPENER, '');
    await clickText('dialog.file-viewer[open] .dialog-actions button', 'Open in default app', LONG);
    await waitFor(() => opened() === `open ${file}\n`, LONG, 'the file handed to the desktop').catch(() => {
      assert.equal(JSON.stringify(opened()), JSON.stringify(`open ${file}\n`));
    });

    // Another program changes the file: it is no longer the attachment, and nothing opens.
    writeFileSync(file, Buffer.concat([PDF, Buffer.from('% changed\n')]));
    await clickText('dialog.file-viewer[open] .dialog-actions button', 'Open in default app');
    await waitFor(async () => (await text('dialog.file-viewer[open] .form-error')) === 'The selected attachment changed. Check it again.', LONG, 'the refusal').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('dialog.file-viewer[open]')}`);
    });
    assert.equal(opened(), `open ${file}\n`);
  });
});
