// The issue panel of "Project status" for card changes the service refused, one refusal a case:
// what the panel says, which ways out it offers (no others), and that the one chosen settles
// the queue at the stand-in service.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { column, openSidebarBoard } from '../lib/boards.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { startCloud, untilSynced } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';

const COMMANDS = '/projects/:project/commands';
const LIST = '5b4c3d2e-1f0a-4b9c-8d7e-6f5a4b3c2d1e';

describe('the issue panel, by refusal', () => {
  let home, cloud, app, project, board;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    app = await startApp(home);
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    ({ project } = await app.hook('createCloud', 'Team'));
    board = await app.hook('createBoard', 'Roadmap');
    await untilSynced(app);
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const held = () => cloud.service.projects.get(project);
  const state = () => app.hook('syncState');
  const title = async (card) => (await app.hook('objects')).cards.find((c) => c.id === card)?.title;

  /** A card on the service, synced here. */
  const syncedCard = async (name) => {
    const card = await app.hook('createCard', board, name);
    await waitFor(async () => {
      const now = await state();
      return now.state === 'synced' && now.queue.length === 0 && held().tasks.has(card);
    }, 30000, 'the card at the service');
    return card;
  };

  /** The card edit refused with `code`, from a card of its own. */
  const refusedEdit = (code, status) => async () => {
    const card = await syncedCard(`Refused ${code}`);
    cloud.service.fault('POST', COMMANDS, { status, error: code });
    await app.hook('changeCard', card, { title: `Refused ${code}, edited` });
    return card;
  };

  // Each case: how the refusal comes about (giving its card), the issue's code, the panel's
  // texts, its buttons, the one pressed, and what the service and the replica hold after it.
  const cases = [
    {
      name: 'a new card the service never confirmed: "Retry sending" sends it',
      code: 'conflict',
      make: async () => {
        cloud.service.fault('POST', COMMANDS, { status: 409, error: 'conflict' });
        return app.hook('createCard', board, 'Print badges');
      },
      shown: ['Creation is still unconfirmed. Your changes remain on this device.'],
      buttons: ['Retry sending'],
      settled: async (card) => {
        assert.equal(held().tasks.get(card)?.data.title, 'Print badges');
        assert.equal(await title(card), 'Print badges');
      },
    },
    {
      name: 'a new card on a list the board lost meanwhile: "Send without removed lists and labels" sends it without the list',
      code: 'invalid_field',
      make: async () => {
        // The board gets the list at the service and here; the card is added to it with the
        // board's composer while nothing goes, and the list is removed at the service meanwhile.
        const had = held().boards.get(board);
        cloud.service.applyChange(project, { kind: 'board', id: board, data: { ...had.data, lists: [{ id: LIST, name: 'Soon' }] }, expected: had.version });
        await app.hook('syncNow');
        await openSidebarBoard(app.browser, 'Roadmap');
        const add = await app.browser.$(`${column(LIST)} .column-add`);
        await add.waitForClickable({ timeout: 30000 });
        cloud.service.fault('POST', COMMANDS, { status: 503, error: 'unavailable', times: 1000 });
        await add.click();
        await (await app.browser.$('.board-view .composer-field')).waitForExist({ timeout: 5000 });
        await pressKeys(app.browser, ...'Soon card');
        await waitFor(() => app.browser.execute(() => document.querySelector('.board-view .composer-field')?.value === 'Soon card'), 10000, 'the name typed');
        await pressKeys(app.browser, 'Enter');
        const card = await waitFor(async () => (await app.hook('objects')).cards.find((c) => c.title === 'Soon card')?.id, 30000, 'the card here');
        await waitFor(async () => (await state()).queue.length === 1, 30000, 'the card queued');
        const now = held().boards.get(board);
        cloud.service.applyChange(project, { kind: 'board', id: board, data: { ...now.data, lists: [] }, expected: now.version });
        cloud.service.clearFaults();
        cloud.service.fault('POST', COMMANDS, { status: 422, error: 'invalid_field' });
        return card;
      },
      shown: ['A list or label was removed. Send this card without the removed references and keep its other data and later edits.'],
      buttons: ['Send without removed lists and labels'],
      press: 'Send without removed lists and labels',
      settled: async (card) => {
        const there = held().tasks.get(card);
        assert.equal(there?.data.title, 'Soon card');
        assert.equal(there.data[`list:${board}`], undefined);
      },
    },
    {
      name: 'a card removal stopped because the card\'s discussion changed: "Use server version" brings the card back',
      code: 'object_changed',
      make: async () => {
        const card = await syncedCard('Book the van');
        cloud.service.fault('POST', COMMANDS, { status: 409, error: 'object_changed' });
        await app.hook('showPopup', { type: 'deleteTask', id: card });
        const remove = await app.browser.$('dialog[open] .btn-danger');
        await remove.waitForClickable({ timeout: 10000 });
        await remove.click();
        await waitFor(async () => (await title(card)) === undefined, 30000, 'the card gone here');
        return card;
      },
      shown: ['Deletion stopped because the card or its discussion changed. Use the server version and review the card again.'],
      buttons: ['Use server version'],
      settled: async (card) => {
        assert.notEqual(held().tasks.get(card).deleted, true);
        await waitFor(async () => (await title(card)) === 'Book the van', 30000, 'the card back here');
      },
    },
    {
      name: 'a card edit that depended on what changed: "Use server version" drops it',
      code: 'path_changed',
      make: refusedEdit('path_changed', 409),
      shown: ['This action depended on the changed field. Use the server version, then repeat the action on the updated card.'],
      buttons: ['Use server version'],
      settled: async (card) => {
        assert.equal(held().tasks.get(card).data.title, 'Refused path_changed');
        await waitFor(async () => (await title(card)) === 'Refused path_changed', 30000, 'the service\'s title here');
      },
    },
    {
      name: 'a card linked to a page line while its source changed at the service: "Keep current link" drops the new link',
      code: 'path_changed',
      make: async () => {
        const card = await syncedCard('Phone the venue');
        const page = await app.hook('createPage', 'Venue.md', '# Venue\n\nphone them at noon\n');
        await waitFor(async () => {
          const now = await state();
          return now.queue.length === 0 && cloud.service.pageText(project, 'Venue.md') !== null;
        }, 30000, 'the page at the service');
        cloud.service.fault('POST', COMMANDS, { status: 409, error: 'path_changed' });
        await app.hook('linkCard', 'Phone the venue', 'Venue.md', 'phone them');
        return { card, page };
      },
      shown: ['This action depended on the changed field. Use the server version, then repeat the action on the updated card.'],
      buttons: ['Keep current link'],
      settled: async ({ card }) => {
        assert.equal(held().tasks.get(card).page ?? null, null);
        await waitFor(async () => (await app.hook('syncState')).queue.length === 0, 30000, 'the link dropped');
      },
    },
    {
      name: 'a card edit refused with another code: its message, and "Use server version" drops it',
      code: 'unlinked_field',
      make: refusedEdit('unlinked_field', 422),
      shown: ['The field is no longer linked.'],
      buttons: ['Use server version'],
      settled: async (card) => {
        assert.equal(held().tasks.get(card).data.title, 'Refused unlinked_field');
        await waitFor(async () => (await title(card)) === 'Refused unlinked_field', 30000, 'the service\'s title here');
      },
    },
  ];

  for (const row of cases) {
    test(row.name, async () => {
      const card = await row.make();
      await app.hook('syncNow').catch(() => {});
      await waitFor(async () => (await state()).issue?.code === row.code, 30000, `the issue ${row.code}`);

      const { clickText, texts } = viewHelpers(() => app.browser);
      await clickText('.workspace-alert button', 'Resolve');
      const panel = '.dialog.project-status .status-issue';
      await (await app.browser.$(panel)).waitForExist({ timeout: 30000 });
      const shown = await app.browser.execute((p) => document.querySelector(p).innerText, panel);
      for (const line of row.shown) assert.ok(shown.includes(line), `the panel says “${line}”: ${shown}`);
      assert.deepEqual(await texts(`${panel} button`), row.buttons);

      await clickText(`${panel} button`, row.press ?? row.buttons[0]);
      await waitFor(async () => {
        const now = await state();
        return now.issue === null && now.queue.length === 0 && now.state === 'synced';
      }, 30000, 'the queue settled');
      await row.settled(card);
      await pressKeys(app.browser, 'Escape');
      await waitFor(() => app.browser.execute(() => !document.querySelector('.dialog.project-status')), 10000, 'the dialog closed');
    });
  }
});
