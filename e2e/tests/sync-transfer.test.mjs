// A list moved between two cloud boards that the service refuses, renamed on the target board
// afterwards: "Use server version" offers to keep the edit in a new list, and "Cancel move and
// create list" leaves the list on its board at the service and sends the renamed one as new.
// "Retry sending" sends a refused move again; a later edit of a list the service changed too
// cannot be separated from the move, which the panel says while the queue stays paused.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers, openSidebarBoard } from '../lib/boards.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { startCloud } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('a refused list move', () => {
  let home, cloud, app;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const state = () => app.hook('syncState');

  const openBoard = (name) => openSidebarBoard(app.browser, name);

  test('"Keep your edits in a new list?": the move is cancelled and the renamed list goes as a new one', async () => {
    app = await startApp(home);
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    const { project } = await app.hook('createCloud', 'Team');
    const source = await app.hook('createBoard', 'Source');
    const target = await app.hook('createBoard', 'Target');
    await waitFor(async () => {
      const now = await state();
      return now?.state === 'synced' && now.queue.length === 0;
    }, 30000, 'synced');
    const held = cloud.service.projects.get(project);
    // Source gets a list elsewhere, as another member would give it one.
    const moving = { id: '3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c', name: 'Flyers' };
    const board = held.boards.get(source);
    cloud.service.applyChange(project, { kind: 'board', id: source, data: { ...board.data, lists: [moving] }, expected: board.version });
    await app.hook('syncNow');
    await waitFor(async () => (await state())?.state === 'synced', 30000, 'the list here');
    const { menuItem, clickText, dialogText, closedDialog, click } = boardHelpers(() => app, () => home.root);
    const { texts, crop } = viewHelpers(() => app.browser);

    // The service refuses the move; the list stays on Source there.
    cloud.service.fault('POST', '/projects/:project/list-transfer', { status: 409, error: 'check_transfer', times: 1000 });
    await openBoard('Source');
    await click(`.board-view [data-group="${moving.id}"] .column-menu`);
    await menuItem('Move list to another board');
    await waitFor(async () => (await dialogText())?.includes('Choose board'), 10000, 'the move dialog');
    const select = await app.browser.$('//dialog[@open]//label[.//*[normalize-space(.)="Choose board"]]//select');
    await select.selectByVisibleText('Target');
    await click('dialog[open] label.choice input[type="checkbox"]');
    await clickText('dialog[open] .dialog-actions', 'Move');
    await closedDialog();
    await waitFor(async () => (await state())?.issue?.code === 'check_transfer', 30000, 'the move refused');

    // On Target the moved list is renamed, after the move.
    await openBoard('Target');
    await waitFor(() => app.browser.execute((id) => !!document.querySelector(`.board-view [data-group="${id}"]`), moving.id), 30000, 'the list on Target');
    await click(`.board-view [data-group="${moving.id}"] .column-menu`);
    await menuItem('Rename list');
    const field = await app.browser.$(`.board-view [data-group="${moving.id}"] input`);
    await field.waitForExist({ timeout: 10000 });
    await field.click();
    await pressChord(app.browser, ['Control'], 'a');
    await pressKeys(app.browser, ...'Printing', 'Enter');
    await waitFor(async () => (await state())?.queue.length >= 3, 30000, 'the rename queued after the move');

    await app.hook('showPopup', { type: 'status' });
    await waitFor(async () => (await texts('.project-status .status-issue p'))[0] === 'List transfer not confirmed', 30000, 'the refused move shown');
    await clickText('.project-status .status-issue .dialog-actions', 'Use server version');
    await waitFor(async () => (await texts('.project-status .status-offer-title'))[0] === 'Keep your edits in a new list?', 30000, 'the offer');
    const offer = (await texts('.project-status .status-offer'))[0];
    for (const part of [
      `The destination board doesn’t have this list. Cancelling the move keeps “${moving.name}” and its cards on “Source”.`,
      `Target · ${moving.name}`,
      'A new empty list with its own ID will sync to the shared board. Cards, labels and fields won’t be copied. Other edits will continue syncing.',
    ]) {
      assert.ok(offer.includes(part), `the offer shows ${part}: ${offer}`);
    }
    assert.match(offer, /Position: \d+ · (No color|\w+) · Active/);
    await crop('.project-status .status-offer', 'sync-transfer-offer');
    // "Cancel" only closes the offer: the move and the rename wait as they were, and it is offered again.
    const queued = (await state()).queue.map((entry) => entry.id);
    await clickText('.project-status .status-offer .dialog-actions', 'Cancel');
    await waitFor(async () => (await texts('.project-status .status-offer')).length === 0, 10000, 'the offer closed');
    assert.deepEqual([(await state()).issue?.code, (await state()).queue.map((entry) => entry.id)], ['check_transfer', queued]);
    await clickText('.project-status .status-issue .dialog-actions', 'Use server version');
    await waitFor(async () => (await texts('.project-status .status-offer-title'))[0] === 'Keep your edits in a new list?', 30000, 'the offer again');
    await clickText('.project-status .status-offer .dialog-actions', 'Cancel move and create list');
    await waitFor(async () => {
      const now = await state();
      return now?.issue === null && now.queue.length === 0;
    }, 30000, 'the queue sent');

    const lists = (id) => held.boards.get(id).data.lists;
    assert.ok(lists(source).some((list) => list.id === moving.id && list.name === moving.name), JSON.stringify(lists(source)));
    const made = lists(target).filter((list) => list.name === 'Printing');
    assert.equal(made.length, 1, JSON.stringify(lists(target)));
    assert.notEqual(made[0].id, moving.id);
    assert.ok(!lists(target).some((list) => list.id === moving.id));
  });

  /**
   * Boards `name` · Source and `name` · Target at the service and here, the Source holding
   * "Flyers" and the Target "Here"; "Flyers" is moved to the Target with the board's menu while
   * the service refuses list moves `times` times. Gives the boards' and lists' ids.
   */
  const refusedMove = async (name, times) => {
    cloud.service.clearFaults();
    const source = await app.hook('createBoard', `${name} · Source`);
    const target = await app.hook('createBoard', `${name} · Target`);
    await waitFor(async () => {
      const now = await state();
      return now?.state === 'synced' && now.queue.length === 0 && cloud.service.projects.get(now.project).boards.has(target);
    }, 30000, 'the boards at the service');
    const project = (await state()).project;
    const held = cloud.service.projects.get(project);
    const moving = { id: '6c5d4e3f-2a1b-4c0d-9e8f-7a6b5c4d3e2f', name: 'Flyers' };
    const kept = { id: '7d6e5f4a-3b2c-4d1e-8f9a-0b1c2d3e4f5a', name: 'Here' };
    for (const [id, list] of [[source, moving], [target, kept]]) {
      const board = held.boards.get(id);
      cloud.service.applyChange(project, { kind: 'board', id, data: { ...board.data, lists: [list] }, expected: board.version });
    }
    await app.hook('syncNow');
    await waitFor(async () => (await app.hook('objects')).boards.every((b) => b.version === (held.boards.get(b.id)?.version ?? b.version)), 30000, 'the lists here');
    const { menuItem, clickText, dialogText, closedDialog, click } = boardHelpers(() => app, () => home.root);
    cloud.service.fault('POST', '/projects/:project/list-transfer', { status: 409, error: 'check_transfer', times });
    await openBoard(`${name} · Source`);
    await click(`.board-view [data-group="${moving.id}"] .column-menu`);
    await menuItem('Move list to another board');
    await waitFor(async () => (await dialogText())?.includes('Choose board'), 10000, 'the move dialog');
    const select = await app.browser.$('//dialog[@open]//label[.//*[normalize-space(.)="Choose board"]]//select');
    await select.selectByVisibleText(`${name} · Target`);
    await click('dialog[open] label.choice input[type="checkbox"]');
    await clickText('dialog[open] .dialog-actions', 'Move');
    await closedDialog();
    await waitFor(async () => (await state())?.issue?.code === 'check_transfer', 30000, 'the move refused');
    return { project, held, source, target, moving, kept };
  };

  /** The issue panel's buttons. */
  const offered = () => app.browser.execute(() => [...document.querySelectorAll('.project-status .status-issue .dialog-actions button')].map((b) => b.textContent));

  test('"Retry sending" sends the refused move again, whole', async () => {
    const { held, source, target, moving, kept } = await refusedMove('Retry', 1);
    const { texts } = viewHelpers(() => app.browser);
    await app.hook('showPopup', { type: 'status' });
    await waitFor(async () => (await texts('.project-status .status-issue p'))[0] === 'List transfer not confirmed', 30000, 'the refused move shown');
    assert.equal((await texts('.project-status .status-issue p'))[1], 'Cards: 0. The server applies the entire move together. Retry sending or reload both boards from the server. Later edits will stay in the queue.');
    assert.deepEqual(await offered(), ['Retry sending', 'Use server version']);
    const { clickText } = boardHelpers(() => app, () => home.root);
    await clickText('.project-status .status-issue .dialog-actions', 'Retry sending');
    await waitFor(async () => {
      const now = await state();
      return now?.issue === null && now.queue.length === 0;
    }, 30000, 'the move sent');
    assert.deepEqual(held.boards.get(source).data.lists, []);
    assert.deepEqual(held.boards.get(target).data.lists.map((list) => list.id).sort(), [moving.id, kept.id].sort());
    await app.browser.keys('Escape');
  });

  test('"Use server version" when a later edit and the service changed the same list: the edits cannot be separated, and the queue stays paused', async () => {
    const { project, held, target, kept } = await refusedMove('Apart', 1000);
    // Here the Target's own list is renamed after the move; at the service someone else renames it too.
    await openBoard('Apart · Target');
    const { menuItem, clickText, click } = boardHelpers(() => app, () => home.root);
    await click(`.board-view [data-group="${kept.id}"] .column-menu`);
    await menuItem('Rename list');
    const field = await app.browser.$(`.board-view [data-group="${kept.id}"] input`);
    await field.waitForExist({ timeout: 10000 });
    await field.click();
    await pressChord(app.browser, ['Control'], 'a');
    await pressKeys(app.browser, ...'Mine', 'Enter');
    await waitFor(async () => (await state())?.queue.length >= 3, 30000, 'the rename queued after the move');
    const board = held.boards.get(target);
    cloud.service.applyChange(project, { kind: 'board', id: target, data: { ...board.data, lists: [{ ...kept, name: 'Theirs' }] }, expected: board.version });
    const queued = (await state()).queue.map((entry) => entry.id);

    const { texts } = viewHelpers(() => app.browser);
    await app.hook('showPopup', { type: 'status' });
    await waitFor(async () => (await texts('.project-status .status-issue p'))[0] === 'List transfer not confirmed', 30000, 'the refused move shown');
    await clickText('.project-status .status-issue .dialog-actions', 'Use server version');
    await waitFor(async () => (await texts('.project-status .form-error'))[0] !== undefined, 30000, 'the refusal');
    assert.deepEqual(await texts('.project-status .form-error'), [
      'The edits couldn’t be separated safely from the move. The queue is paused. Check access, list names and card placements on both boards, then choose the server version again.',
    ]);
    const now = await state();
    assert.deepEqual([now.state, now.issue?.code, now.queue.map((entry) => entry.id)], ['paused', 'check_transfer', queued]);
    assert.deepEqual(await offered(), ['Retry sending', 'Use server version']);
    assert.deepEqual(held.boards.get(target).data.lists, [{ ...kept, name: 'Theirs' }]);
  });
});
