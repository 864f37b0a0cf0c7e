// Two programs on one cloud board, against the stand-in service over HTTPS: a card added in one
// shows on the other's board, a rename comes back, and a comment reaches the other program and
// the service with its author.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { joinCloud, startCloud, untilSynced } from '../lib/service.mjs';
import { openSidebarBoard } from '../lib/boards.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('cloud boards', () => {
  let home, other, cloud, keyring, ann, bob;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    other = tempHome();
    other.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    keyring = await joinCloud(other, cloud);
    ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    bob = cloud.service.addUser({ email: 'bob@example.com', password: 'pw-bob-1', name: 'Bob' });
  });

  after(async () => {
    keyring?.stop();
    await cloud?.stop();
    other?.cleanup();
    home?.cleanup();
  });

  /** The names of the tiles on the open board, column by column. */
  const tiles = (app) => app.browser.execute(() => [...document.querySelectorAll('.board-view .board-tile .tile-name')].map((name) => name.textContent));

  const openBoard = (app, name) => openSidebarBoard(app.browser, name);

  const synced = (app) => untilSynced(app);

  test('a card added on one board shows on the other, a rename comes back, a comment arrives with its author', async () => {
    const a = await startApp(home);
    let b;
    try {
      await a.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
      const { project } = await a.hook('createCloud', 'Team');
      const board = await a.hook('createBoard', 'Roadmap');
      await synced(a);
      cloud.service.projects.get(project).members.set(bob.id, { role: 3 });

      b = await startApp(other);
      await b.hook('login', { email: 'bob@example.com', password: 'pw-bob-1' });
      await b.hook('openCloud', project);
      await waitFor(async () => (await b.hook('objects'))?.boards.some((x) => x.id === board && x.shared), 30000, 'the board at Bob');
      await openBoard(a, 'Roadmap');
      await openBoard(b, 'Roadmap');
      await waitFor(() => [...cloud.service.liveChannels].filter((c) => c.joined && c.project === project).length === 2, 30000, 'both on the live channel');

      // Ann adds a card with the board's composer, as a person does.
      const add = await a.browser.$('.board-view [data-group] .column-add');
      await add.waitForClickable({ timeout: 10000 });
      await add.click();
      await (await a.browser.$('.board-view .composer-field')).waitForExist({ timeout: 5000 });
      await pressKeys(a.browser, ...'Call the printer');
      await waitFor(() => a.browser.execute(() => document.querySelector('.board-view .composer-field')?.value === 'Call the printer'), 10000, 'the name typed');
      await pressKeys(a.browser, 'Enter');
      await waitFor(async () => (await tiles(b)).includes('Call the printer'), 30000, 'the card on Bob\'s board');
      const card = (await b.hook('objects')).cards.find((c) => c.title === 'Call the printer');
      assert.deepEqual(card.boards, [board]);
      assert.equal(cloud.service.projects.get(project).tasks.get(card.id).data.title, 'Call the printer');

      // Bob renames it; Ann's board shows the new name.
      await b.hook('changeCard', card.id, { title: 'Call the printer today' });
      await waitFor(async () => (await tiles(a)).includes('Call the printer today'), 30000, 'the rename on Ann\'s board');
      assert.ok(!(await tiles(a)).includes('Call the printer'));

      // Bob comments on it; the comment reaches Ann with Bob as its author.
      const comment = await b.hook('commentCard', card.id, 'Printer opens at nine');
      const seen = await waitFor(async () => (await a.hook('objects')).comments.find((c) => c.id === comment), 30000, 'the comment at Ann');
      assert.deepEqual({ body: seen.body, author: seen.author, task: seen.task }, { body: 'Printer opens at nine', author: bob.id, task: card.id });
      assert.equal(cloud.service.projects.get(project).comments.get(comment).author, bob.id);
      for (const app of [a, b]) assert.equal((await synced(app)).issue, null);
      assert.equal((await a.hook('objects')).cards.find((c) => c.id === card.id).version, cloud.service.projects.get(project).tasks.get(card.id).version);
      void ann;
    } finally {
      await b?.stop();
      await a.stop();
    }
  });

  test('a card deleted on the service while its edit waits: the edits leave the queue only for the saved JSON draft, chosen again', async () => {
    const app = await startApp(home);
    try {
      const { project } = await synced(app);
      const board = (await app.hook('objects')).boards.find((x) => x.name === 'Roadmap').id;
      const card = await app.hook('createCard', board, 'Print flyers');
      const kept = await app.hook('createCard', board, 'Book the hall');
      await synced(app);
      // Ann's edit cannot be sent yet; meanwhile Bob deletes the card.
      cloud.service.fault('POST', '/projects/:project/commands', { status: 503, error: 'unavailable', times: 1000 });
      await app.hook('changeCard', card, { title: 'Print flyers, 200' });
      await app.hook('changeCard', kept, { title: 'Book the big hall' });
      await waitFor(async () => (await app.hook('syncState')).queue.length === 2, 30000, 'both edits queued');
      cloud.service.applyChange(project, { kind: 'remove', object: 'task', id: card }, bob.id);
      cloud.service.clearFaults();
      await app.hook('syncNow');
      await waitFor(async () => (await app.hook('syncState')).issue?.code === 'card_deleted', 30000, 'the issue');
      assert.equal(cloud.service.projects.get(project).tasks.get(kept).data.title, 'Book the hall');

      const { clickText, crop } = viewHelpers(() => app.browser);
      await clickText('.workspace-alert button', 'Resolve');
      const dialog = '.dialog.project-status';
      await (await app.browser.$(`${dialog} .status-draft`)).waitForExist({ timeout: 30000 });
      const shown = await app.browser.execute((d) => document.querySelector(d).innerText, dialog);
      assert.match(shown, /The card was deleted\. Your edits are still on this device\./);
      assert.match(shown, /Save a private copy of the card and your edits \(Print flyers, 200\)/);
      const verify = await (await app.browser.$(dialog)).$('button=Verify copy and continue');
      assert.equal(await verify.isEnabled(), false);
      await crop(dialog, 'sync-card-deleted');

      const copy = join(home.root, 'Print flyers.json');
      writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([copy]));
      await clickText(`${dialog} button`, 'Save JSON draft');
      await waitFor(() => existsSync(copy), 30000, 'the draft saved');
      const draft = JSON.parse(readFileSync(copy, 'utf8'));
      assert.equal(draft.format, 'quillfen-card-draft-1');
      assert.deepEqual([draft.card.id, draft.card.data.title, draft.changes.map((c) => c.kind)], [card, 'Print flyers, 200', ['task']]);

      // Another file is refused and nothing leaves the queue; the saved one lets the edits go.
      const wrong = join(home.root, 'other.json');
      writeFileSync(wrong, readFileSync(copy, 'utf8').replace('200', '300'));
      const input = await app.browser.$(`${dialog} input[type="file"]`);
      await input.setValue(wrong);
      await waitFor(() => verify.isEnabled(), 10000, 'a file chosen');
      await verify.click();
      await waitFor(() => app.browser.execute((d) => document.querySelector(`${d} .form-error`)?.textContent ?? null, dialog), 10000, 'the refusal').then((text) =>
        assert.equal(text, 'Select the exact JSON copy of this draft. Your edits remain on this device.'),
      );
      assert.equal((await app.hook('syncState')).queue.length, 2);
      await input.setValue(copy);
      await waitFor(async () => {
        await verify.click().catch(() => {});
        const state = await app.hook('syncState');
        return state.issue === null && state.queue.length === 0;
      }, 30000, 'the edits gone and the rest sent');
      await waitFor(() => cloud.service.projects.get(project).tasks.get(kept).data.title === 'Book the big hall', 30000, 'the other edit at the service');
      assert.equal(cloud.service.projects.get(project).tasks.get(card).deleted, true);
      assert.equal((await app.hook('objects')).cards.some((c) => c.id === card), false);
    } finally {
      await app.stop();
    }
  });

  test('a card field Bob wrote while Ann\'s edit of it waited: "Keep mine" sends hers over his', async () => {
    const app = await startApp(home);
    try {
      const { project } = await synced(app);
      const board = (await app.hook('objects')).boards.find((x) => x.name === 'Roadmap').id;
      const card = await app.hook('createCard', board, 'Order paper');
      await synced(app);
      cloud.service.fault('POST', '/projects/:project/commands', { status: 503, error: 'unavailable', times: 1000 });
      await app.hook('changeCard', card, { title: 'Order paper, A4' });
      await waitFor(async () => (await app.hook('syncState')).queue.length === 1, 30000, 'the edit queued');
      cloud.service.applyChange(project, { kind: 'task', id: card, patch: { title: 'Order paper, A3' } }, bob.id);
      cloud.service.clearFaults();
      await app.hook('syncNow').catch(() => {});
      await waitFor(async () => (await app.hook('syncState')).issue?.code === 'field_changed', 30000, 'the issue');

      const { clickText, crop } = viewHelpers(() => app.browser);
      await clickText('.workspace-alert button', 'Resolve');
      const dialog = '.dialog.project-status';
      await (await app.browser.$(`${dialog} .status-issue`)).waitForExist({ timeout: 30000 });
      const shown = await app.browser.execute((d) => document.querySelector(d).innerText, dialog);
      assert.match(shown, /Your choice applies to the whole card edit\. Later actions stay in the queue\./);
      // Both titles, though the replica shows only Ann's since her edit was laid over Bob's.
      const values = await app.browser.execute((d) => [...document.querySelectorAll(`${d} .status-field-values > *`)].map((e) => e.textContent), dialog);
      assert.deepEqual(values, ['My version', 'Order paper, A4', 'Server version', 'Order paper, A3']);
      assert.match(shown, /Card title/);
      assert.match(shown, /Changed by Bob/);
      await crop(dialog, 'sync-card-field-changed');
      await clickText(`${dialog} button`, 'Keep mine');
      await waitFor(() => cloud.service.projects.get(project).tasks.get(card).data.title === 'Order paper, A4', 30000, 'Ann\'s title at the service');
      assert.equal((await synced(app)).issue, null);
      assert.equal((await app.hook('objects')).cards.find((c) => c.id === card).title, 'Order paper, A4');
    } finally {
      await app.stop();
    }
  });

  test('a card edit refused because the card or its board changed: the hint, no "Keep mine" without a version to send over, "Use server version" drops it', async () => {
    const app = await startApp(home);
    try {
      const { project } = await synced(app);
      const board = (await app.hook('objects')).boards.find((x) => x.name === 'Roadmap').id;
      const card = await app.hook('createCard', board, 'Hang posters');
      await synced(app);
      cloud.service.fault('POST', '/projects/:project/commands', { status: 409, error: 'board_changed' });
      await app.hook('changeCard', card, { title: 'Hang posters downtown' });
      await app.hook('syncNow').catch(() => {});
      await waitFor(async () => (await app.hook('syncState')).issue?.code === 'board_changed', 30000, 'the issue');

      const { clickText, crop } = viewHelpers(() => app.browser);
      await clickText('.workspace-alert button', 'Resolve');
      const dialog = '.dialog.project-status';
      await (await app.browser.$(`${dialog} .status-field-conflict`)).waitForExist({ timeout: 30000 });
      const shown = await app.browser.execute((d) => document.querySelector(d).innerText, dialog);
      assert.match(shown, /The card or board settings changed\. Use the server version and review the card\./);
      const offered = await app.browser.execute((d) => [...document.querySelectorAll(`${d} .status-issue button`)].map((b) => b.textContent), dialog);
      assert.deepEqual(offered, ['Use server version']);
      await crop(dialog, 'sync-card-board-changed');
      await clickText(`${dialog} .status-issue button`, 'Use server version');
      await waitFor(async () => {
        const state = await app.hook('syncState');
        return state.issue === null && state.queue.length === 0;
      }, 30000, 'the edit dropped');
      await waitFor(async () => (await app.hook('objects')).cards.find((c) => c.id === card)?.title === 'Hang posters', 30000, 'the service\'s title here');
      assert.equal(cloud.service.projects.get(project).tasks.get(card).data.title, 'Hang posters');
      assert.equal((await synced(app)).issue, null);
    } finally {
      await app.stop();
    }
  });
});
