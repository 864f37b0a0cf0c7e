// Duplicate, Move to… and page templates on shared pages of a cloud project, in the real program
// against the stand-in over HTTPS: the service is asked before the preview, the copy, the move
// and the page from a template reach it with their cloud paths, and a change made on the
// service after the preview refuses the move.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { untilSynced, webYjs } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';
import { startSolo, stopTeam } from '../lib/team.mjs';

describe('shared page trees', () => {
  let solo, home, cloud, app, project, Y;
  const { clickText, text, texts } = viewHelpers(() => app.browser);
  const serviceText = (path) => cloud.service.pageText(project, path);
  const synced = () => untilSynced(app);

  const openMenu = async (label) => {
    await waitFor(() => app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === t), label), 20000, `the row ${label}`);
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), label);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click({ button: 'right' });
    await (await app.browser.$('.popover.menu')).waitForExist({ timeout: 5000 });
  };

  before(async () => {
    Y = await webYjs();
    solo = await startSolo({ name: 'Library' });
    ({ home, cloud, app, project } = solo);
    await app.hook('createPage', 'Plan.md', '# Plan\n\nNext: [step](Plan/Step.md)\n');
    await app.hook('createPage', 'Plan/Step.md', '# Step\n\n- [x] first\n\nUp: [plan](../Plan.md)\n');
    await app.hook('createPage', 'Index.md', '# Index\n\n[plan](Plan.md)\n');
    await synced();
  });

  after(() => stopTeam(solo));

  test('Duplicate with nested pages: the preview says where, the cloud tick, the copies at the service', async () => {
    await openMenu('Plan');
    await clickText('.popover.menu [role^="menuitem"]', 'Duplicate');
    const name = await app.browser.$('dialog[open] input:not([type])');
    await name.waitForExist({ timeout: 8000 });
    assert.ok((await text('dialog[open]')).includes('Wait for sync so access can be checked.'));
    await name.setValue('plan b');
    await clickText('dialog[open] .choice', 'Include nested pages (1)');
    await clickText('dialog[open] button', 'Preview');
    await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 20000, 'the preview');
    assert.equal(await text('dialog[open] .tree-summary'), 'Pages: 2 · Cloud · Library');
    const submit = await app.browser.$('dialog[open] button[type="submit"]');
    assert.equal(await submit.isEnabled(), false);
    assert.equal(await text('dialog[open] .choice'), 'I’ve checked the text and path. Save in the cloud project “Library”.');
    await (await app.browser.$('dialog[open] .choice input')).click();
    await submit.click();
    await waitFor(() => serviceText('plan b/Step.md') !== null, 30000, 'the copies at the service');
    assert.equal(serviceText('plan b.md'), '# Plan\n\nNext: [step](plan%20b/Step.md)\n');
    assert.equal(serviceText('plan b/Step.md'), '# Step\n\n- [x] first\n\nUp: [plan](../plan%20b.md)\n');
    assert.equal(serviceText('Plan.md'), '# Plan\n\nNext: [step](Plan/Step.md)\n', 'the source unchanged');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('plan b'), 10000, 'the copy open');
    await synced();
  });

  test('Move to…: a change at the service after the preview refuses; a fresh preview moves the page into a folder and rewrites its link', async () => {
    const preview = async () => {
      await openMenu('Index');
      await clickText('.popover.menu [role^="menuitem"]', 'Move to…');
      const name = await app.browser.$('dialog[open] input:not([type])');
      await name.waitForExist({ timeout: 8000 });
      assert.ok((await text('dialog[open] .field')).endsWith('· Cloud'));
      await name.setValue('start');
      await (await app.browser.$('dialog[open] select')).selectByAttribute('value', 'plan b');
      await clickText('dialog[open] button', 'Preview');
      await waitFor(async () => (await text('dialog[open] .tree-summary')) !== null, 20000, 'the move preview');
    };
    await preview();
    // Another device edits a page before the move is confirmed.
    const page = [...cloud.service.projects.get(project).pages.values()].find((p) => p.path === 'Plan.md');
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(page.doc));
    const before = Y.encodeStateVector(doc);
    doc.getText('markdown').insert(doc.getText('markdown').length, '\nadded elsewhere\n');
    cloud.service.applyPageUpdate(project, page.id, Y.encodeStateAsUpdate(doc, before));
    const moveButton = () => app.browser.$('dialog[open] button[type="submit"]');
    // The pull either makes the preview stale at once or the service refuses at the click.
    await waitFor(
      async () => {
        const button = await moveButton();
        if (await button.isEnabled()) await button.click();
        return (await text('dialog[open] [role="alert"]')) !== null;
      },
      30000,
      'the move refused',
    );
    assert.equal(serviceText('Index.md'), '# Index\n\n[plan](Plan.md)\n');
    assert.equal(serviceText('plan b/start.md'), null);
    await clickText('dialog[open] button', 'Back');
    await clickText('dialog[open] button', 'Cancel');

    await synced();
    await preview();
    await (await moveButton()).click();
    await waitFor(() => serviceText('plan b/start.md') !== null, 30000, 'the moved page at the service');
    assert.equal(serviceText('Index.md'), null);
    assert.equal(serviceText('plan b/start.md'), '# Index\n\n[plan](../Plan.md)\n');
    await synced();
  });

  test('a shared page saved as a template gives a shared page beside it, once the cloud tick is on', async () => {
    await app.hook('openTab', 'Plan.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Plan'), 10000, 'the page open');
    await (await app.browser.$('.icon-button[aria-label="New"]')).click();
    await (await app.browser.$('.popover.menu')).waitForExist({ timeout: 5000 });
    await clickText('.popover.menu [role^="menuitem"]', 'Page templates');
    await (await app.browser.$('dialog[open].page-templates, dialog[open] .page-templates')).waitForExist({ timeout: 8000 });
    await clickText('dialog[open] button', 'Save as template');
    await waitFor(async () => (await texts('dialog[open] .template-row .row-label')).includes('Plan.md'), 10000, 'the listed template');
    await clickText('dialog[open] .template-row .row-label', 'Plan.md');
    const name = await app.browser.$('dialog[open] input:not([type])');
    await name.waitForExist({ timeout: 10000 });
    await name.setValue('weekly');
    await waitFor(async () => (await text('dialog[open] .template-target')) === 'Cloud · weekly.md', 8000, 'the cloud target');
    const create = await app.browser.$('dialog[open] button[type="submit"]');
    assert.equal(await create.isEnabled(), false, 'Create waits for the tick');
    await clickText('dialog[open] .choice', 'I’ve checked the text and path. Save in the cloud project “Library”.');
    await create.click();
    await waitFor(() => serviceText('weekly.md') !== null, 30000, 'the new page at the service');
    // The link's block is left out of a template; the paragraph another device added stays.
    assert.equal(serviceText('weekly.md'), '# weekly\nadded elsewhere\n');
    await synced();
  });
});
