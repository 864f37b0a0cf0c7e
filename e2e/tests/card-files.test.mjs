// Files on cloud cards in the real program, against the stand-in service: covers on board tiles
// and gallery cards (only those on screen load), the people on tiles, files dropped on a tile,
// beside the cards and on the open card, a picture pasted from the system clipboard, and
// "Attachments" in "Add to card".
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';

import { waitFor } from '../lib/app.mjs';
import { pressChord } from '../lib/keys.mjs';
import { install as cardRoutes } from '../lib/service/cards.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';
import { jumpToEnd, viewHelpers } from '../lib/views.mjs';
import { cropPng, decodePng, screenshot } from '../lib/png.mjs';

const LONG = 30000;
const DIALOG = 'dialog.card-dialog[open]';
// More than a column draws whole: the column draws only the tiles near its scroll.
const CARDS = 120;

/** Files dropped on `selector` as the system's drag would hand them: `files` are [name, base64]. */
function dragFiles(browser, selector, files, kinds = ['dragenter', 'dragover', 'drop']) {
  return browser.execute(
    (s, list, events) => {
      const target = document.querySelector(s);
      const data = new DataTransfer();
      for (const [name, text] of list) data.items.add(new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], name, { type: name.endsWith('.png') ? 'image/png' : 'application/pdf' }));
      const said = {};
      for (const kind of events) {
        const event = new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: data });
        target.dispatchEvent(event);
        // The effect a handler sets is not kept outside a drag the system runs: what it took and highlighted is.
        said[kind] = { taken: event.defaultPrevented, over: !!document.querySelector('.file-over') };
      }
      return said;
    },
    selector,
    files,
    kinds,
  );
}

describe('files on cloud cards', () => {
  let team, home, cloud, app, project, board, cards, ann, bob, picture, assets;
  const held = () => cloud.service.projects.get(project);
  const task = (id) => held().tasks.get(id);
  const downloads = () => cloud.service.log.filter((entry) => entry.method === 'GET' && /\/assets\/[0-9a-f-]{36}$/.test(entry.path)).map((entry) => entry.path.slice(-36));

  before(async () => {
    team = await startTeam({ areas: [cardRoutes], names: { ann: 'Ann Lee', bob: 'Bob Stone' } });
    ({ home, cloud, app, project, ann, bob } = team);
    // A real picture (a colour ramp), so a drawn cover can be told from the stand-in icon.
    const ramp = { width: 240, height: 120, pixel: (x, y) => [40 + x, 90 + y, 200 - Math.round(x / 2)] };
    picture = cropPng(ramp, { x: 0, y: 0, width: 240, height: 120 });
    ({ board, cards } = await app.hook('cloudCards', 'Covers', Array.from({ length: CARDS }, (_, n) => `Card ${n + 1}`)));
    await waitFor(async () => (await app.hook('syncState')).state === 'synced' && cards.every((id) => task(id)), LONG, 'the cards on the service');
    // Every card gets a cover from another client; the first also people, one of them gone.
    assets = cards.map(() => randomUUID());
    assets.forEach((id, n) => cloud.service.putAsset(project, id, `Attachments/cover ${n + 1}.webp`, picture));
    for (const [n, id] of cards.entries()) {
      const patch = { attachments: [assets[n]] };
      if (n === 0) Object.assign(patch, { assignee: ann.id, members: [bob.id, randomUUID(), randomUUID()] });
      cloud.service.applyChange(project, { kind: 'task', id, patch, expected: {} }, bob.id);
    }
    // The sidebar redraws while the changes arrive: the click is made again until the board opens.
    await waitFor(
      async () => {
        await app.browser.execute(() => [...document.querySelectorAll('.nav-boards .nav-label')].find((el) => el.textContent === 'Covers')?.click());
        return (await app.browser.$('.board-view [data-group]').isExisting().catch(() => false)) || (await new Promise((done) => setTimeout(() => done(false), 500)));
      },
      LONG,
      'the board open',
    );
  });

  after(() => stopTeam(team));

  test('tiles draw the covers on screen from the service’s bytes, none of those further down, and the people with "+n"', async () => {
    const b = app.browser;
    const { crop } = viewHelpers(() => app.browser);
    const first = `.board-tile[data-card="${cards[0]}"]`;
    await waitFor(() => b.execute((s) => document.querySelector(`${s} .card-cover img`)?.naturalWidth ?? 0, first), LONG, 'the first cover drawn').then((width) => assert.equal(width, 240));
    const loaded = await b.execute(() => [...document.querySelectorAll('.card-cover[data-loaded]')].map((el) => el.dataset.cover));
    const fetched = new Set(downloads());
    assert.ok(loaded.length >= 1 && loaded.length < CARDS / 2, `covers loaded: ${loaded.length}`);
    assert.ok(fetched.size < CARDS / 2 && !fetched.has(assets.at(-1)), `downloaded: ${fetched.size}`);
    // The people: the primary and the next two, one of whom has no access any more, then "+1".
    const people = await b.execute((s) => [...document.querySelectorAll(`${s} .tile-people .avatar`)].map((el) => [el.textContent, el.getAttribute('aria-label')]), first);
    assert.deepEqual(people.slice(0, 2), [['AL', 'Ann Lee'], ['BS', 'Bob Stone']]);
    assert.deepEqual(people.slice(2), [['?', 'Unavailable member'], ['+1', null]]);
    await crop(first, 'card-tile-cover');

    // Jumped to the end as the scrollbar dragged there: the last covers load, the first one's
    // preview is dropped. Tiles drawn there for the first time are taller than the column
    // guessed, so it grows below the view: it is jumped to its end again once its height has
    // settled, until the last tile is drawn.
    const last = `.board-tile[data-card="${cards.at(-1)}"] .card-cover img`;
    await waitFor(() => jumpToEnd(b, '.column-cards', last), LONG, 'the last cover drawn');
    assert.ok(downloads().includes(assets.at(-1)));
    await waitFor(() => b.execute((s) => !document.querySelector(`${s} .card-cover[data-loaded]`), first), LONG, 'the first cover dropped');
    await b.execute(() => (document.querySelector('.column-cards').scrollTop = 0));
  });

  test('gallery cards show their covers', async () => {
    const b = app.browser;
    const { clickText, crop } = viewHelpers(() => app.browser);
    await clickText('.board-view-switch button', 'Gallery', LONG);
    const first = `.board-gallery .card-row[data-card="${cards[0]}"]`;
    await waitFor(() => b.execute((s) => document.querySelector(`${s} .card-cover img`)?.naturalWidth ?? 0, first), LONG, 'a gallery cover drawn');
    await crop('.board-gallery', 'gallery-covers');
    await clickText('.board-view-switch button', 'Board', LONG);
    await (await b.$(`.board-tile[data-card="${cards[0]}"]`)).waitForExist({ timeout: LONG });
  });

  test('a file dropped on a tile opens its card’s attach dialog and is attached; beside the cards it is refused', async () => {
    const b = app.browser;
    const { texts, text, clickText } = viewHelpers(() => app.browser);
    const pdf = Buffer.from('%PDF-1.4\n% a dropped file\n');
    const said = await dragFiles(b, `.board-tile[data-card="${cards[1]}"] .tile-name`, [['notes.pdf', pdf.toString('base64')]], ['dragenter', 'dragover']);
    assert.deepEqual(said.dragover, { taken: true, over: true });
    await dragFiles(b, `.board-tile[data-card="${cards[1]}"] .tile-name`, [['notes.pdf', pdf.toString('base64')]], ['drop']);
    await waitFor(async () => (await texts('.attach-review .card-file-name')).join() === 'Attachments/notes.pdf', LONG, 'the dropped file planned');
    await clickText('.attach-dialog .dialog-actions button', 'Upload and attach', LONG);
    await waitFor(() => task(cards[1]).data.attachments?.length === 2, LONG, 'attached on the service');
    const added = held().assets.get(task(cards[1]).data.attachments[1]);
    assert.deepEqual([added.path, added.bytes.equals(pdf)], ['Attachments/notes.pdf', true]);
    await (await b.$(`${DIALOG} > .dialog-header .dialog-close`)).click();
    await waitFor(async () => !(await b.$(DIALOG).isExisting()), LONG, 'the card closed');

    // Beside the cards: no card takes it, and the board says where to drop it.
    const beside = await dragFiles(b, '.board-view .column-heading', [['notes.pdf', pdf.toString('base64')]]);
    assert.deepEqual([beside.dragover, beside.drop.taken], [{ taken: true, over: false }, true]);
    await waitFor(async () => (await text('.toast'))?.includes('Drop the file directly on a card.'), LONG, 'the refusal said');
  });

  test('a file dropped on the open card, and a picture pasted from the clipboard, are attached', async () => {
    const b = app.browser;
    const { texts, clickText, crop } = viewHelpers(() => app.browser);
    await app.hook('inspectCard', cards[2], board);
    await (await b.$(`${DIALOG} .card-attachments`)).waitForExist({ timeout: LONG });
    const said = await dragFiles(b, `${DIALOG} .card-fields`, [['plan.pdf', Buffer.from('%PDF-1.4\n').toString('base64')]], ['dragover']);
    assert.deepEqual(said.dragover, { taken: true, over: true });
    await dragFiles(b, `${DIALOG} .card-fields`, [['plan.pdf', Buffer.from('%PDF-1.4\n').toString('base64')]], ['drop']);
    await waitFor(async () => (await texts('.attach-review .card-file-name')).join() === 'Attachments/plan.pdf', LONG, 'the dropped file planned');
    await clickText('.attach-dialog .dialog-actions button', 'Cancel', LONG);

    // The picture goes on the system clipboard the way another program puts it there.
    const shot = cropPng(await screenshot(b), { x: 0, y: 0, width: 64, height: 48 });
    assert.equal(decodePng(shot).width, 64);
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    xclip.stdin.end(shot);
    await new Promise((done) => xclip.on('exit', done));
    await (await b.$(`${DIALOG} .card-attachments .card-section-title`)).click();
    await pressChord(b, ['Control'], 'v');
    await waitFor(async () => (await texts('.attach-review .card-file-name')).join() === 'Attachments/image.webp', LONG, 'the pasted picture planned');
    await crop('.attach-dialog', 'card-paste-dialog');
    await clickText('.attach-dialog .dialog-actions button', 'Upload and attach', LONG);
    await waitFor(() => task(cards[2]).data.attachments?.length === 2, LONG, 'the picture attached on the service');
    const pasted = held().assets.get(task(cards[2]).data.attachments[1]);
    assert.deepEqual([pasted.path, pasted.bytes.equals(shot)], ['Attachments/image.webp', true]);
  });

  test('"Attachments" in "Add to card" opens the attach dialog', async () => {
    const b = app.browser;
    const { clickText } = viewHelpers(() => app.browser);
    await (await b.$(`${DIALOG} .card-add-menu`)).click();
    await clickText('[role="menu"] .row-label', 'Attachments', LONG);
    await (await b.$('.attach-dialog')).waitForExist({ timeout: LONG });
    await clickText('.attach-dialog .dialog-actions button', 'Cancel', LONG);
    await waitFor(async () => !(await b.$('.attach-dialog').isExisting()), LONG, 'the dialog closed');
  });
});
