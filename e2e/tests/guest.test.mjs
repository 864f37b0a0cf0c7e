// The guest view in the real program against the stand-in service: an invitation pasted from
// the mail opens its page; "Shared with me" opens a board; comments, a line edit, another
// visitor's change while editing, a card's status, due date and field, an attachment saved
// through the save dialog, expiry and the offline message with "Try again".
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { alertSays, fill, press } from '../lib/forms.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { startCloud } from '../lib/service.mjs';

const PASSWORD = 'a long pass phrase';
const PAGE = [
  { text: '# Garden plan', editable: false },
  { text: 'Water the [[Beds|raised beds]] daily.', editable: true },
  { text: '- Buy seeds from [the shop](https://shop.example/)', editable: true },
  { text: '<img src=x onerror="window.__owned=1">', editable: true },
];

describe('guest views', () => {
  let home, cloud, app, service, olive, gus, project;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [installAccounts] });
    service = cloud.service;
    service.origin = cloud.origin;
    olive = service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
    gus = service.addUser({ email: 'gus@example.com', password: PASSWORD, name: 'Gus', username: 'gus' });
    project = service.createProject({ name: 'Garden', owner: olive.id });
    app = await startApp(home);
    await app.hook('login', { email: 'gus@example.com', password: PASSWORD });
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const b = () => app.browser;
  const guestState = (state) => waitFor(() => b().execute((s) => document.querySelector('.guest-screen')?.dataset.guestState === s, state), 30000, `the guest view ${state}`);
  const lineText = (n) => b().execute((i) => document.querySelector(`.guest-row[data-line="${i}"] .guest-line`)?.textContent ?? null, n);
  /** Opens a "Shared with me" entry once the list shows it; the list may redraw meanwhile. */
  const openShared = async (grant, label) => {
    await b().execute(() => window.dispatchEvent(new Event('focus')));
    await waitFor(() => b().execute((id) => document.querySelector(`button[data-grant="${id}"]`)?.textContent, grant.id), 30000, 'the shared entry');
    assert.match(await b().execute((id) => document.querySelector(`button[data-grant="${id}"]`).textContent, grant.id), label);
    await waitFor(async () => {
      await b().execute((id) => document.querySelector(`button[data-grant="${id}"]`)?.click(), grant.id);
      return b().execute(() => !!document.querySelector('.guest-screen'));
    }, 30000, 'the guest view opened');
  };
  const backToProjects = async () => {
    await press(b(), 'Projects');
    await waitFor(() => b().execute(() => !document.querySelector('.guest-screen')), 30000, 'the start screen');
  };

  test('an invitation pasted from the mail opens its page: lines as text, a comment, a line edit, another visitor’s change while editing', async () => {
    const grant = service.addGrant({ project: project.id, kind: 'invite', email: 'gus@example.com', role: 2, resource: 'page', target: 'p1', login: true, view: { lines: structuredClone(PAGE), comments: [{ name: 'Olive', text: 'Start here', resolved: true }] } });
    const mail = service.mail.find((m) => m.kind === 'invite' && m.token === grant.token);
    await press(b(), 'Paste link from email');
    await fill(b(), 'Email link', mail.link);
    await press(b(), 'Continue');
    await guestState('view');
    assert.equal(grant.accepted_by, gus.id);

    assert.equal(await b().execute(() => document.querySelector('.guest-lines h1')?.textContent), 'Garden plan');
    assert.equal(await lineText(1), 'Water the raised beds daily.');
    assert.equal(await lineText(2), '• Buy seeds from the shop');
    assert.equal(await lineText(3), '<img src=x onerror="window.__owned=1">');
    assert.equal(await b().execute(() => document.querySelectorAll('.guest-lines a, .guest-lines img').length + (window.__owned ? 100 : 0)), 0);
    assert.equal(await b().execute(() => document.querySelector('.guest-resolved')?.textContent), 'Resolved');
    await shootElement(b(), '.guest-screen', 'guest-page');

    await fill(b(), 'Write a comment…', '  Looks good  ').catch(async () => {
      const area = await b().$('textarea[aria-label="Write a comment…"]');
      await area.setValue('  Looks good  ');
    });
    await press(b(), 'Send');
    await waitFor(() => service.guestViews.get(grant.id).comments.some((c) => c.text === 'Looks good' && c.name === 'Gus'), 30000, 'the comment on the service');
    await waitFor(() => b().execute(() => [...document.querySelectorAll('.guest-comment-text')].some((e) => e.textContent === 'Looks good')), 30000, 'the comment shown');

    await press(b(), 'Edit · Line 2');
    const input = await b().$('input[aria-label="Line 2"]');
    await input.clearValue();
    await input.setValue('Water the raised beds twice a day.');
    await press(b(), 'Save');
    await waitFor(() => service.guestViews.get(grant.id).lines[1].text === 'Water the raised beds twice a day.', 30000, 'the line on the service');
    await waitFor(async () => (await lineText(1)) === 'Water the raised beds twice a day.', 30000, 'the line shown');
    const actions = service.log.filter((e) => e.path === '/guest' && e.body?.action);
    assert.equal(new Set(actions.map((e) => e.body.operation)).size, actions.length);

    // Another visitor changes the page while Gus edits a line: the form says so and cannot save.
    await press(b(), 'Edit · Line 3');
    service.changeGuestView(grant.id, (view) => {
      view.lines[2].text = '- Buy seeds and compost';
    });
    await alertSays(b(), 'Changes detected. Check the latest version.');
    assert.equal(await b().execute(() => [...document.querySelectorAll('.guest-line-edit button[type=submit]')].every((s) => s.disabled)), true);
    await press(b(), 'Cancel');
    await waitFor(async () => (await lineText(2)) === '• Buy seeds and compost', 30000, 'the other visitor’s change');
    await backToProjects();
  });

  test('a board from "Shared with me": status, due date and a field saved; an attachment saved to disk', async () => {
    const grant = service.addGrant({
      project: project.id,
      kind: 'invite',
      email: 'gus@example.com',
      role: 3,
      resource: 'board',
      target: 'b1',
      login: true,
      view: {
        name: 'Planting',
        columns: { todo: 'Ideas', doing: 'Growing' },
        fields: [{ key: 'field:f1', name: 'Bed', kind: 'text' }],
        cards: [
          { card: 'c1', title: 'Tomatoes', status: 'todo', due: null, assignee: 'Olive', 'field:f1': 'North' },
          { card: 'c2', title: 'Beans', status: 'done', due: '2030-05-01', assignee: null },
        ],
        files: [{ file: 'a1', name: 'seed-list.txt', type: 'text/plain', bytes: Buffer.from('tomato\nbean\n') }],
      },
    });
    grant.accepted_by = gus.id;
    // The list of shared entries comes with the next refresh of the project list.
    await openShared(grant, /^Board$/);
    await guestState('view');
    assert.deepEqual(await b().execute(() => [...document.querySelectorAll('.guest-column h2')].map((h) => h.textContent)), ['Ideas', 'Growing', 'Done']);
    await shootElement(b(), '.guest-screen', 'guest-board');

    await (await b().$('button[data-card="c1"]')).click();
    await waitFor(() => b().execute(() => !!document.querySelector('dialog[open].guest-card-dialog')), 30000, 'the card dialog');
    const status = await b().$('dialog[open] select');
    await status.selectByAttribute('value', 'doing');
    const due = await b().$('dialog[open] input[type=date]');
    await b().execute((el) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(el, '2030-06-15');
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, due);
    await fill(b(), 'Bed', 'South');
    await press(b(), 'Save', '//dialog[@open]');
    await waitFor(() => service.guestViews.get(grant.id).cards[0].status === 'doing', 30000, 'the card on the service');
    const sent = service.log.filter((e) => e.path === '/guest' && e.body?.action?.kind === 'card').at(-1).body.action;
    assert.deepEqual(sent, { kind: 'card', card: 'c1', patch: { status: 'doing', due: '2030-06-15', 'field:f1': 'South' } });
    await waitFor(() => b().execute(() => !document.querySelector('dialog[open]')), 30000, 'the dialog closed');
    await waitFor(() => b().execute(() => !!document.querySelector('[aria-label="Growing"] button[data-card="c1"]')), 30000, 'the card moved');

    const target = join(home.root, 'saved-seeds.txt');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    await press(b(), 'Download · seed-list.txt');
    await waitFor(() => existsSync(target), 30000, 'the attachment on disk');
    assert.equal(readFileSync(target, 'utf8'), 'tomato\nbean\n');
    await backToProjects();
  });

  test('a view turns inactive at its expiry without asking; offline says so and "Try again" comes back', async () => {
    const grant = service.addGrant({ project: project.id, kind: 'invite', email: 'gus@example.com', role: 1, resource: 'page', target: 'p2', login: true, expires: new Date(Date.now() + 8000).toISOString(), view: { lines: [{ text: 'Short lived', editable: false }] } });
    grant.accepted_by = gus.id;
    await openShared(grant, /^Page · \S/);
    await guestState('view');
    // The view's held poll may reach the service a moment after the view shows: counted from then.
    await waitFor(() => service.log.some((e) => e.path === '/guest' && e.body?.grant === grant.id && e.body?.wait !== undefined), 30000, 'the view’s held poll');
    const asked = service.log.filter((e) => e.path === '/guest').length;
    await guestState('inactive');
    assert.ok(Date.parse(grant.expires) <= Date.now() + 500);
    assert.equal(await b().execute(() => document.querySelector('.guest-message')?.textContent), 'This link has been disabled or expired.');
    assert.equal(service.log.filter((e) => e.path === '/guest').length, asked);
    await backToProjects();

    const lasting = service.addGrant({ project: project.id, kind: 'invite', email: 'gus@example.com', role: 1, resource: 'page', target: 'p3', login: true, view: { lines: [{ text: 'Still here', editable: false }] } });
    lasting.accepted_by = gus.id;
    const fault = service.fault('POST', '/guest', { drop: true, before: true, times: 1000 });
    await openShared(lasting, /^Page$/);
    await guestState('offline');
    assert.equal(await b().execute(() => document.querySelector('.guest-message p')?.textContent), 'Go online to open this link.');
    fault.times = 0;
    await press(b(), 'Try again');
    await guestState('view');
    assert.equal(await lineText(0), 'Still here');
  });
  test('a board visited again while the left visit’s poll is still held: both answered together, the program lives on', async () => {
    if (await b().execute(() => !!document.querySelector('.guest-screen'))) await backToProjects();
    // Answers of some hundred kilobytes each, as a large board's are.
    const cards = Array.from({ length: 2000 }, (_, k) => ({ card: `c${k}`, title: `Seedling tray ${k + 1} by the north wall`, status: ['todo', 'doing', 'done'][k % 3], due: null, assignee: null }));
    const grant = service.addGrant({ project: project.id, kind: 'invite', email: 'gus@example.com', role: 1, resource: 'board', target: 'b2', login: true, view: { name: 'Trays', columns: { todo: 'Ideas', doing: 'Growing' }, fields: [], cards } });
    grant.accepted_by = gus.id;
    // Held past the whole second visit however long the board takes to open.
    service.guestHold = 120000;
    const polls = (from, revision) => service.log.slice(from).filter((e) => e.path === '/guest' && e.body?.grant === grant.id && e.body?.wait === revision);
    const cardTitle = () => b().execute(() => document.querySelector('button[data-card="c0"]')?.textContent ?? '');
    for (let round = 1; round <= 3; round++) {
      const from = service.log.length;
      const revision = service.guestViews.get(grant.id).revision;
      await openShared(grant, /^Board$/);
      await guestState('view');
      await waitFor(() => polls(from, revision).length === 1, 30000, 'the first visit’s poll held');
      // That poll stays held while nothing else reaches the host for longer than the web engine
      // keeps the script context the poll came in (10 s).
      await new Promise((resolve) => setTimeout(resolve, 11000));
      await backToProjects();
      await openShared(grant, /^Board$/);
      await guestState('view');
      await waitFor(() => polls(from, revision).length === 2, 30000, 'the second visit’s poll held beside the first');
      const mark = `Moved to the greenhouse ${round}`;
      service.changeGuestView(grant.id, (view) => (view.cards[0].title = mark));
      await waitFor(async () => (await cardTitle()).includes(mark), 30000, 'the change shown');
      await waitFor(() => polls(from, revision).every((e) => e.status === 200), 30000, 'both polls answered');
      assert.equal(await b().execute(() => document.querySelectorAll('.guest-card').length), 2000);
      await backToProjects();
    }
    delete service.guestHold;
  });
});
