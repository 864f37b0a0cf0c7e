// Attaching files to a card of a cloud project linked to a folder, in the real program against
// the stand-in: a file from the device is written into the folder's attachments folder, goes to
// the service, and only then does the card name it; its viewer saves it with "Download", and
// shows video and sound without playing them; with 30 attached, 3 more are refused as a whole
// and 2 fill the card; a file deleted at the service is listed as unavailable until "Detach
// unavailable files" takes it off the card; a change of the project's audience clears the files
// chosen in the attach dialog. An upload that failed waits in "Project status", where "Try again"
// sends it and "Cancel upload" drops it.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
const PICKER = '.attach-dialog input[type=file]';
const pdf = (name) => Buffer.from(`%PDF-1.4\n% ${name}\n%%EOF\n`);

describe('attaching on a card of a folder linked to the cloud', () => {
  let solo, home, cloud, app, project, card, kitchen, device;
  const { clickText, text, texts } = viewHelpers(() => app.browser);
  const held = () => cloud.service.projects.get(project);
  const task = () => held().tasks.get(card.card);
  const attached = () => task()?.data.attachments ?? [];

  /** Writes the files on the "device" (outside the project) and picks them in the open attach dialog. */
  const pick = async (files) => {
    await (await app.browser.$(PICKER)).waitForExist({ timeout: LONG });
    // WebDriver picks files through the input itself; the button in front of it opens the system picker.
    await app.browser.execute((s) => (document.querySelector(s).hidden = false), PICKER);
    for (const [name, bytes] of files) {
      writeFileSync(join(device, name), bytes);
      await (await app.browser.$(PICKER)).setValue(join(device, name));
    }
    await app.browser.execute((s) => (document.querySelector(s).hidden = true), PICKER);
    await waitFor(async () => (await texts('.attach-review .card-file-name')).length === files.length, LONG, 'the files listed');
  };
  const openCard = async () => {
    await waitFor(() => app.hook('inspectCard', card.card, card.board).then(() => true, () => false), LONG, 'the card opened');
    await (await app.browser.$(`${DIALOG} .card-attachments`)).waitForExist({ timeout: LONG });
  };

  before(async () => {
    solo = await startSolo({ areas: [installAccounts, installLinks, cardRoutes], name: 'Recipes' });
    ({ home, cloud, app, project } = solo);
    card = await app.hook('cloudCard', 'Plans', 'Menu');
    await waitFor(() => held().tasks.has(card.card), LONG, 'the card at the service');
    kitchen = join(home.root, 'Kitchen');
    await linkToFolder(app, home, 'Recipes', kitchen);
    await waitFor(() => existsSync(join(kitchen, '.quillfen', 'tasks', `${card.card}.json`)), LONG, 'the project downloaded');
    await untilSynced(app);
    device = join(home.root, 'device');
    mkdirSync(device);
  });

  after(() => stopTeam(solo));

  test('a file from the device is written into Attachments, uploaded, and then named by the card in one change', async () => {
    await openCard();
    await clickText(`${DIALOG} .card-attachments button`, 'Attach', LONG);
    const menu = pdf('the menu');
    await pick([['menu.pdf', menu]]);
    // A folder-backed project keeps the file's own name and type.
    assert.deepEqual(await texts('.attach-review .card-file-name'), ['Attachments/menu.pdf']);
    const from = cloud.service.log.length;
    await clickText('.attach-dialog .dialog-actions button', 'Upload and attach', LONG);
    await waitFor(() => attached().length === 1, LONG, 'attached on the service');
    const asset = held().assets.get(attached()[0]);
    assert.deepEqual([asset.path, asset.bytes.equals(menu)], ['Attachments/menu.pdf', true]);
    assert.ok(readFileSync(join(kitchen, 'Attachments', 'menu.pdf')).equals(menu), 'the bytes in the folder');
    // The service saw the file's upload first, then one change of the card's attachments.
    const log = cloud.service.log.slice(from);
    const put = log.findIndex((entry) => entry.method === 'PUT' && entry.path.endsWith(`/assets/${asset.id}`));
    const changes = log.flatMap((entry, at) => (entry.method === 'POST' && entry.path.endsWith('/commands') && entry.body?.change?.id === card.card && entry.body.change.patch?.attachments ? [at] : []));
    assert.ok(put >= 0, 'the upload in the log');
    assert.equal(changes.length, 1, JSON.stringify(log.map((entry) => `${entry.method} ${entry.path}`)));
    assert.ok(changes[0] > put, 'the card names the file after it was uploaded');
    assert.deepEqual(log[changes[0]].body.change.patch.attachments, [asset.id]);
    await waitFor(async () => (await texts(`${DIALOG} .card-attachments .card-file-name`)).join() === 'menu.pdf', LONG, 'listed on the card');
  });

  test('the viewer of the PDF offers "Open in default app" and saves it with "Download"', async () => {
    await clickText(`${DIALOG} .card-attachments .card-file-open`, 'menu.pdf', LONG);
    await (await app.browser.$('dialog.file-viewer[open]')).waitForExist({ timeout: LONG });
    // The web view draws no PDF frame: the viewer names the file and hands it on.
    assert.equal(await text('dialog.file-viewer[open] .file-viewer-body'), 'Open this file in another app.');
    await waitFor(async () => JSON.stringify(await texts('dialog.file-viewer[open] .dialog-actions button')) === '["Open in default app","Download"]', LONG, 'both actions');
    const saved = join(device, 'saved menu.pdf');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([saved]));
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('dialog.file-viewer[open] .dialog-actions button')].find((el) => el.textContent === 'Download')?.disabled === false), LONG, 'the file loaded');
    await clickText('dialog.file-viewer[open] .dialog-actions button', 'Download', LONG);
    await waitFor(() => existsSync(saved) && readFileSync(saved).equals(pdf('the menu')), LONG, 'the file saved with its bytes');
    await (await app.browser.$('dialog.file-viewer[open] .dialog-close')).click();
    await waitFor(async () => !(await app.browser.$('dialog.file-viewer[open]').isExisting()), LONG, 'the viewer closed');
  });

  test('a video and a sound another client attached are previewed from their bytes, never played on their own', async () => {
    const media = [
      ['Attachments/clip.mp4', 'video'],
      ['Attachments/song.mp3', 'audio'],
    ].map(([path, tag]) => ({ id: randomUUID(), path, tag }));
    for (const file of media) cloud.service.putAsset(project, file.id, file.path, Buffer.from(`not really ${file.tag}`));
    cloud.service.applyChange(project, { kind: 'task', id: card.card, patch: { attachments: [...attached(), ...media.map((file) => file.id)] }, expected: {} });
    await untilSynced(app);
    await openCard();
    for (const file of media) {
      const name = file.path.slice('Attachments/'.length);
      await clickText(`${DIALOG} .card-attachments .card-file-open`, name, LONG);
      await (await app.browser.$('dialog.file-viewer[open]')).waitForExist({ timeout: LONG });
      const shown = await waitFor(
        () => app.browser.execute((tag) => {
          const el = document.querySelector(`dialog.file-viewer[open] .file-viewer-body ${tag}`);
          return el?.src ? { blob: el.src.startsWith('blob:'), controls: el.controls, autoplay: el.autoplay, paused: el.paused, preload: el.preload } : null;
        }, file.tag),
        LONG,
        `the ${file.tag} element`,
      );
      assert.deepEqual(shown, { blob: true, controls: true, autoplay: false, paused: true, preload: 'metadata' }, name);
      await (await app.browser.$('dialog.file-viewer[open] .dialog-close')).click();
      await waitFor(async () => !(await app.browser.$('dialog.file-viewer[open]').isExisting()), LONG, 'the viewer closed');
    }
  });

  test('with 30 attached, 3 more files are refused as a whole; 2 fill the card and "Attach" goes', async () => {
    // Another client attaches files up to 30.
    const more = Array.from({ length: 30 - attached().length }, () => randomUUID());
    more.forEach((id, n) => cloud.service.putAsset(project, id, `Attachments/sheet ${n + 1}.pdf`, pdf(`sheet ${n + 1}`)));
    cloud.service.applyChange(project, { kind: 'task', id: card.card, patch: { attachments: [...attached(), ...more] }, expected: {} });
    await untilSynced(app);
    await openCard();
    await waitFor(async () => (await text(`${DIALOG} .card-attachments .card-section-title`)) === 'Attachments · 30 of 32', LONG, 'the count');
    await clickText(`${DIALOG} .card-attachments button`, 'Attach', LONG);
    await pick(['a.pdf', 'b.pdf', 'c.pdf'].map((name) => [name, pdf(name)]));
    await waitFor(async () => (await text('.attach-dialog .form-error')) === 'A card can hold up to 32 attachments. Select fewer files or detach some first.', LONG, 'the refusal');
    const upload = async () => app.browser.execute(() => [...document.querySelectorAll('.attach-dialog .dialog-actions button')].find((el) => el.textContent === 'Upload and attach').disabled);
    assert.equal(await upload(), true);
    await (await app.browser.$('.attach-dialog button[aria-label="Remove “c.pdf”"]')).click();
    await waitFor(async () => (await text('.attach-dialog .form-error')) === null, LONG, 'the refusal gone');
    assert.deepEqual(await texts('.attach-review .card-file-name'), ['Attachments/a.pdf', 'Attachments/b.pdf']);
    assert.equal(await upload(), false);
    await clickText('.attach-dialog .dialog-actions button', 'Upload and attach', LONG);
    await waitFor(() => attached().length === 32, LONG, 'the card full on the service');
    assert.deepEqual(attached().slice(30).map((id) => held().assets.get(id).path), ['Attachments/a.pdf', 'Attachments/b.pdf']);
    await waitFor(async () => (await text(`${DIALOG} .card-attachments .card-section-title`)) === 'Attachments · 32 of 32', LONG, 'the full count');
    assert.ok(!(await texts(`${DIALOG} .card-attachments .card-section-head button`)).includes('Attach'), 'no "Attach" on a full card');
  });

  test('a file deleted at the service is unavailable until "Detach unavailable files" takes it off', async () => {
    const gone = attached()[1];
    cloud.service.removeAsset(project, gone);
    await untilSynced(app);
    await waitFor(async () => (await text(`${DIALOG} .card-attachments .card-row-actions .card-empty`)) === 'Unavailable: 1', LONG, 'the unavailable file');
    assert.equal((await texts(`${DIALOG} .card-attachments .card-file-name`)).length, 31);
    await clickText(`${DIALOG} .card-attachments button`, 'Detach unavailable files', LONG);
    await waitFor(() => attached().length === 31 && !attached().includes(gone), LONG, 'detached on the service');
    await waitFor(async () => (await text(`${DIALOG} .card-attachments .card-row-actions .card-empty`)) === null, LONG, 'nothing unavailable');
    assert.ok((await texts(`${DIALOG} .card-attachments .card-section-head button`)).includes('Attach'), '"Attach" back with a free slot');
  });

  test('a file whose upload failed waits in Project status: "Try again" sends it; "Cancel upload" drops another, its file left in the folder', async () => {
    await app.browser.keys('Escape');
    const other = await app.hook('cloudCard', 'Plans', 'Shopping');
    await waitFor(() => held().tasks.has(other.card), LONG, 'the second card at the service');
    const uploads = '.project-status .status-uploads li';
    const rows = () => app.browser.execute((s) => [...document.querySelectorAll(s)].map((row) => [...row.children].map((child) => child.textContent)), uploads);
    const paths = () => [...held().assets.values()].filter((asset) => !asset.deleted).map((asset) => asset.path);
    for (const [name, press] of [['list.pdf', 'Try again'], ['note.pdf', 'Cancel upload']]) {
      cloud.service.fault('PUT', '/projects/:project/assets/:asset', { status: 500, error: 'unexpected' });
      await waitFor(() => app.hook('inspectCard', other.card, other.board).then(() => true, () => false), LONG, 'the card opened');
      await clickText(`${DIALOG} .card-attachments button`, 'Attach', LONG);
      await pick([[name, pdf(name)]]);
      await clickText('.attach-dialog .dialog-actions button', 'Upload and attach', LONG);
      await waitFor(() => existsSync(join(kitchen, 'Attachments', name)), LONG, `${name} in the folder`);
      for (let n = 0; n < 3 && (await app.browser.execute(() => !!document.querySelector('dialog[open]'))); n++) await app.browser.keys('Escape');
      await app.hook('showPopup', { type: 'status' });
      await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify([[`Attachments/${name}`, 'Something went wrong. Try again.', 'Try again', 'Cancel upload']]), LONG, `${name} listed with its error`).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await rows())}`);
      });
      await clickText(`${uploads} button`, press, LONG);
      await waitFor(async () => (await rows()).length === 0, LONG, `${name} no longer listed`);
      await untilSynced(app);
      assert.equal(paths().includes(`Attachments/${name}`), press === 'Try again', JSON.stringify(paths()));
      assert.ok(existsSync(join(kitchen, 'Attachments', name)), `${name} stays in the folder`);
      await app.browser.keys('Escape');
    }
  });

  test('a change of who may see the project clears the files chosen in the attach dialog', async () => {
    await openCard();
    await clickText(`${DIALOG} .card-attachments button`, 'Attach', LONG);
    await pick([['late.pdf', pdf('late')]]);
    // Someone else's share changes the project's audience; another client's edit brings it here.
    held().visibility++;
    cloud.service.applyChange(project, { kind: 'board', id: randomUUID(), data: { name: 'Elsewhere' }, expected: 0 });
    await waitFor(async () => (await text('.attach-dialog [role="alert"]')) === 'Project access changed. The file selection was cleared.', LONG, 'the selection cleared');
    assert.deepEqual(await texts('.attach-review .card-file-name'), []);
    assert.ok(!existsSync(join(kitchen, 'Attachments', 'late.pdf')), 'nothing written');
  });
});
