// The panels and views that read the cloud, in the real program against the stand-in service:
// a shared page's History lists the service's revisions with their authors and restores one;
// Trash lists the project's deleted pages, previews, restores and deletes them forever at the
// service; My day shows the comments that mention the user; the Inbox shows a watched card
// another member changed and the comments of others until "Mark all read"; My day of the
// personal space sums up the chosen projects' cards, and one opens in its own project.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { untilSynced, webYjs } from '../lib/service.mjs';
import { install as cardRoutes } from '../lib/service/cards.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;

describe('cloud panels', () => {
  let team, cloud, app, project, held, ann, bob, personal, Y, card;
  const { clickText, text, texts, crop } = viewHelpers(() => app.browser);
  const $ = (selector) => app.browser.$(selector);
  const synced = () => untilSynced(app);
  const pageAt = (path) => [...held.pages.values()].find((p) => p.path === path && !p.deleted);

  /** Bob's client inserts `added` after `after` in a page at the service, as an edit of his own. */
  const bobInserts = (path, after, added) => {
    const page = pageAt(path);
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(page.doc));
    const before = Y.encodeStateVector(doc);
    const markdown = doc.getText('markdown');
    markdown.insert(markdown.toString().indexOf(after) + after.length, added);
    cloud.service.applyChange(project, { kind: 'page', id: page.id, update: Buffer.from(Y.encodeStateAsUpdate(doc, before)).toString('base64') }, bob.id);
  };
  const openPage = async (title) => {
    await clickText('.tree [role="treeitem"]', title, LONG);
    await waitFor(async () => (await app.browser.getTitle()) === `${title} · Quillfen`, LONG, `${title} to open`);
  };
  const windowMenu = async (label) => {
    await (await $('.window-menu-trigger')).click();
    await (await $('.popover.menu')).waitForExist({ timeout: 5000 });
    await clickText('.popover.menu [role^="menuitem"]', label);
  };

  before(async () => {
    Y = await webYjs();
    team = await startTeam({ areas: [cardRoutes], personal: true });
    ({ cloud, app, project, held, ann, bob, personal } = team);
    await app.hook('createPage', 'Notes.md', '# Notes\n\nCall the printer\n');
    await app.hook('createPage', 'Old plan.md', '# Old plan\n\nDraft one\n');
    await app.hook('createPage', 'Scratch.md', '# Scratch\n');
    await synced();
    await waitFor(() => pageAt('Scratch.md'), LONG, 'the pages at the service');
  });

  after(() => stopTeam(team));

  test('History of a shared page lists the service’s revisions by author; Restore sends the old text back', async () => {
    bobInserts('Notes.md', 'Call the printer', ' at nine');
    await openPage('Notes');
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.workspace-view .block-content')].some((el) => el.textContent === 'Call the printer at nine')), LONG, 'Bob’s edit in the page');
    await windowMenu('History');
    await waitFor(async () => (await texts('.history-panel .revision .row-sub')).includes('Bob Stone · Cloud'), LONG, 'Bob’s revision').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.history-panel')}`);
    });
    await crop('.side-panel', 'history-cloud');
    const rows = await texts('.history-panel .revision .row-sub');
    await (await app.browser.$$('.history-panel .revision'))[rows.indexOf('Bob Stone · Cloud')].click();
    await (await $('.history-panel pre.line-diff')).waitForExist({ timeout: LONG });
    const diff = await app.browser.execute(() => [...document.querySelectorAll('.line-diff span')].map((el) => [el.className, el.textContent]));
    assert.deepEqual(diff, [
      ['unchanged', '  # Notes\n  \n'],
      ['removed', '− Call the printer at nine\n'],
      ['added', '+ Call the printer\n'],
    ]);
    await clickText('.history-panel .revision-head button', 'Restore');
    await (await $('dialog[open] button[type="submit"]')).waitForClickable({ timeout: LONG });
    await (await $('dialog[open] button[type="submit"]')).click();
    await waitFor(() => cloud.service.pageText(project, 'Notes.md') === '# Notes\n\nCall the printer\n', LONG, 'the old text at the service').catch(() => {
      assert.equal(JSON.stringify(cloud.service.pageText(project, 'Notes.md')), JSON.stringify('# Notes\n\nCall the printer\n'));
    });
    await app.browser.keys('Escape');
  });

  const deletePage = async (title, path) => {
    await waitFor(async () => (await texts('.tree [role="treeitem"]')).includes(title), LONG, `the row ${title}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[(await texts('.tree [role="treeitem"]')).indexOf(title)].click({ button: 'right' });
    await (await $('.popover.menu')).waitForExist({ timeout: 5000 });
    await clickText('.popover.menu [role^="menuitem"]', 'Delete');
    await (await $('dialog[open] .btn-danger')).waitForClickable({ timeout: 5000 });
    await (await $('dialog[open] .btn-danger')).click();
    await waitFor(() => !pageAt(path), LONG, `${path} deleted at the service`);
    await synced();
  };
  const openTrash = async () => {
    await clickText('.sidebar .nav-row .nav-label', 'Trash', LONG);
    await (await $('dialog.trash-dialog[open]')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await text('.trash-dialog .trash-loading')) === null, LONG, 'the trash list');
  };

  test('Trash lists the pages deleted at the service; one is restored from its preview, the other deleted forever', async () => {
    await deletePage('Old plan', 'Old plan.md');
    await deletePage('Scratch', 'Scratch.md');
    await openTrash();
    assert.deepEqual(await texts('.trash-dialog .trash-row-path'), ['Scratch', 'Old plan']);
    for (const sub of await texts('.trash-dialog .trash-row-sub')) assert.match(sub, /^Cloud · Until \S.* \d{4}$/);
    await crop('dialog.trash-dialog', 'trash-cloud');

    await clickText('.trash-dialog .trash-row-path', 'Old plan');
    await waitFor(async () => (await text('.trash-dialog .trash-preview')) === '# Old plan\n\nDraft one\n', LONG, 'the preview from the service').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await text('.trash-dialog'))}`);
    });
    assert.equal(await (await $('.trash-dialog .trash-path')).getValue(), 'Old plan.md');
    assert.equal(await text('.trash-dialog .trash-place'), 'Team · Cloud · project members');
    assert.match(await text('.trash-dialog .trash-facts'), /Deleted.* · Ann/);
    await clickText('.trash-dialog .dialog-actions button', 'Restore');
    await waitFor(async () => (await app.browser.getTitle()) === 'Old plan · Quillfen', LONG, 'the restored page to open').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.trash-dialog')}`);
    });
    await waitFor(() => cloud.service.pageText(project, 'Old plan.md') === '# Old plan\n\nDraft one\n', LONG, 'the page back at the service');

    await openTrash();
    await clickText('.trash-dialog .trash-row-path', 'Scratch');
    await clickText('.trash-dialog .dialog-actions button', 'Delete forever', LONG);
    assert.equal(await text('.trash-dialog .trash-confirm h3'), 'Delete page forever?');
    const scratch = [...held.pages.values()].find((p) => p.path === 'Scratch.md');
    await clickText('.trash-dialog .trash-confirm button', 'Delete forever');
    await waitFor(() => scratch.purged === true, LONG, 'the page purged at the service');
    await waitFor(async () => (await text('.trash-dialog .trash-empty')) === 'Trash is empty', LONG, 'the empty trash').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.trash-dialog')}`);
    });
    await app.browser.keys('Escape');
  });

  test('My day lists Bob’s comment that mentions Ann; the Inbox shows the watched card he changed until "Mark all read"', async () => {
    card = await app.hook('cloudCard', 'Plans', 'Launch');
    await waitFor(() => held.tasks.has(card.card), LONG, 'the card at the service');
    await app.hook('inspectCard', card.card, card.board);
    await clickText('dialog[open] button', 'Watch card', LONG);
    await waitFor(async () => (await texts('dialog[open] button')).includes('Stop watching'), LONG, 'watching');
    await app.browser.keys('Escape');
    await synced();

    cloud.service.applyChange(project, { kind: 'comment', id: crypto.randomUUID(), task: card.card, body: 'Can you check this @ann?' }, bob.id);
    cloud.service.applyChange(project, { kind: 'task', id: card.card, patch: { title: 'Launch on Monday' }, expected: {} }, bob.id);
    await synced();

    await clickText('.sidebar .nav-label', 'My day', LONG);
    await (await $('.day-view')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await texts('.day-view [data-section="mentions"] .day-mention > span:first-child')).includes('Can you check this @ann?'), LONG, 'the mention').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.day-view')}`);
    });
    assert.deepEqual(await texts('.day-view [data-section="mentions"] .day-origin'), ['Launch on Monday']);

    await clickText('.sidebar .nav-label', 'Inbox', LONG);
    await (await $('.inbox-view')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await texts('.inbox-view [data-section="updates"] .card-line-name')).includes('Launch on Monday'), LONG, 'the card update').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.inbox-view')}`);
    });
    assert.deepEqual(await texts('.inbox-view [data-section="comments"] .day-mention > span:first-child'), ['Can you check this @ann?']);
    await crop('.inbox-view', 'inbox-updates');

    await clickText('.inbox-view button', 'Mark all read');
    await waitFor(async () => (await text('.inbox-view .day-empty')) === 'You’re all caught up', LONG, 'caught up');
    // "All" brings back the comments read before; a new change of the card brings the card back.
    await clickText('.inbox-view .day-filters label', 'All');
    await waitFor(async () => (await texts('.inbox-view [data-section="comments"] .day-mention > span:first-child')).length === 1, LONG, 'the older comment with All');
    await clickText('.inbox-view .day-filters label', 'All');
    cloud.service.applyChange(project, { kind: 'task', id: card.card, patch: { title: 'Launch on Tuesday' }, expected: {} }, bob.id);
    await waitFor(async () => (await texts('.inbox-view [data-section="updates"] .card-line-name')).includes('Launch on Tuesday'), LONG, 'the card back after another change');
    assert.equal(await text('.inbox-view [data-section="comments"]'), null);
  });

  test('My day of the personal space: "Include projects" saves the choice, the chosen project’s card opens in its project', async () => {
    await app.hook('refresh');
    await app.hook('openCloud', personal.id);
    await clickText('.sidebar .nav-label', 'My day', LONG);
    await waitFor(async () => (await text('.day-view .summary-empty')) === 'Choose projects for your overview.', LONG, 'the overview without projects').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.day-view')}`);
    });
    await clickText('.day-view .day-summary button', 'Include projects');
    await (await $('dialog.summary-dialog[open]')).waitForExist({ timeout: LONG });
    assert.deepEqual(await texts('dialog.summary-dialog .summary-projects label'), ['Team']);
    await (await $('dialog.summary-dialog .summary-projects input')).click();
    await (await $('dialog.summary-dialog button[type="submit"]')).click();
    await waitFor(() => JSON.stringify(ann.preferences?.summary) === JSON.stringify([project]), LONG, 'the choice in the account');
    await waitFor(async () => (await texts('.day-view .summary-item .card-line-name')).includes('Launch on Tuesday'), LONG, 'the card in the overview').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('.day-view')}`);
    });
    assert.equal(await app.browser.execute(() => [...document.querySelectorAll('.day-view .summary-item')].find((el) => el.textContent.includes('Launch on Tuesday'))?.querySelector('.card-line-place')?.textContent), 'Team · To do');
    await crop('.day-view', 'day-overview');

    await clickText('.day-view .summary-item .card-line-name', 'Launch on Tuesday');
    await waitFor(async () => (await app.hook('syncState'))?.project === project, LONG, 'the team project open');
    await waitFor(async () => (await app.browser.getTitle()) === 'Plans · Quillfen', LONG, 'its board');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog.card-dialog[open] .card-title-row textarea, dialog.card-dialog[open] .card-title-row input:not([type=checkbox])')?.value ?? null)) === 'Launch on Tuesday', LONG, 'the card opened').catch(async (e) => {
      throw new Error(`${e.message}: ${await text('dialog.card-dialog[open]')}`);
    });
  });
});
