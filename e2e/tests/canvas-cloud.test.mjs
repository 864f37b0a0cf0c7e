// Canvases in a cloud project, in the real program against the stand-in over HTTPS: a new
// canvas and an imported one reach the service as shared pages with their cards' layout, the
// import once its contents are consented to; a file card the shared page cannot reach refuses
// the import, and nothing is created; in a linked folder, "Only on this device" keeps a canvas
// off the service, and a shared canvas cannot show that page.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { runCommand } from '../lib/dialogs.mjs';
import { linkToFolder, untilSynced } from '../lib/service.mjs';
import { startSolo, stopTeam } from '../lib/team.mjs';

const LONG = 30000;

describe('canvases in a cloud project', () => {
  let solo, home, cloud, app, project;
  const $ = (selector) => app.browser.$(selector);
  const dialog = async (title) => {
    await waitFor(() => app.browser.execute((t) => document.querySelector('dialog[open] h2')?.textContent === t, title), LONG, `the dialog ${title}`);
    return $('dialog[open]');
  };
  const closed = () => waitFor(async () => !(await $('dialog[open]').isExisting()), LONG, 'the dialog closed');
  const serviceText = (path) => cloud.service.pageText(project, path);
  /** The page's layout entries at the service, parsed. */
  const serviceLayout = (path) => {
    const page = [...cloud.service.projects.get(project).pages.values()].find((p) => !p.deleted && p.path === path);
    return page ? Object.fromEntries(Object.entries(page.doc.getMap('layout').toJSON()).map(([key, value]) => [key, JSON.parse(value)])) : null;
  };
  const props = (layout, name) =>
    Object.values(layout ?? {})
      .map((entry) => entry.props?.[name])
      .filter(Boolean)
      .map((value) => JSON.parse(value));
  const choose = async (name, canvas) => {
    const file = join(home.root, name);
    writeFileSync(file, JSON.stringify(canvas, null, 2) + '\n');
    await runCommand(app.browser, 'Import .canvas');
    const box = await dialog('Import .canvas');
    await (await box.$('input[type=file]')).setValue(file);
    await waitFor(async () => (await box.getText()).includes(`Cards: ${canvas.nodes.length} · connections: ${canvas.edges.length}`), LONG, 'the counts');
    return box;
  };

  before(async () => {
    solo = await startSolo({ name: 'Studio' });
    ({ home, cloud, app, project } = solo);
    await app.hook('createPage', 'Plan.md', '# Plan\n\n## Goals\n\nShip it.\n');
    await untilSynced(app);
    // The project window mounts a moment after the project opens: its tree lists the page then.
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].some((row) => row.textContent === 'Plan')), LONG, 'the project window');
  });

  after(() => stopTeam(solo));

  test('a new canvas is a shared page that opens on the canvas', async () => {
    await runCommand(app.browser, 'New canvas');
    const box = await dialog('New canvas');
    await (await box.$('input:not([type])')).setValue('Board');
    assert.equal(await box.$('input[type=checkbox]').isExisting(), false, 'an empty canvas needs no consent');
    await (await box.$('button=Create')).click();
    await closed();
    await (await $('.canvas-view')).waitForExist({ timeout: LONG });
    await waitFor(() => serviceLayout('Board.md')?.page?.props?.['quillfen.canvas.default'] === '1', LONG, 'the canvas at the service');
    assert.equal(serviceText('Board.md'), '');
  });

  test('an import into shared pages waits for consent; its cards and connection reach the service', async () => {
    const canvas = {
      nodes: [
        { id: 'n1', type: 'text', text: 'Hello', x: 0, y: 0, width: 286, height: 168 },
        { id: 'n2', type: 'file', file: 'Plan.md', subpath: '#Goals', x: 400, y: 0, width: 286, height: 168 },
      ],
      edges: [{ id: 'e1', fromNode: 'n1', toNode: 'n2', label: 'why' }],
    };
    const box = await choose('Trip.canvas', canvas);
    const create = await box.$('button=Create');
    const consent = await box.$('label.choice=Create in the cloud. Project members can see the contents.');
    await consent.waitForExist({ timeout: LONG });
    assert.equal(await create.isEnabled(), false, 'not before the consent');
    await (await consent.$('input[type=checkbox]')).click();
    await waitFor(() => create.isEnabled(), LONG, 'Create enabled');
    await create.click();
    await closed();
    await (await $('.canvas-view')).waitForExist({ timeout: LONG });
    await waitFor(() => props(serviceLayout('Trip.md'), 'canvas.edge').length === 1, LONG, 'the canvas at the service');
    assert.equal(serviceText('Trip.md'), 'Hello\n\n[Plan](<./Plan.md#Goals>)');
    const layout = serviceLayout('Trip.md');
    assert.deepEqual(props(layout, 'canvas.1').map((l) => [l.id, l.type, l.x]), [['n1', 'text', 0], ['n2', 'file', 400]]);
    assert.equal(props(layout, 'canvas.edge')[0].edge.label, 'why');
  });

  test('a file card the shared page cannot reach refuses the import; nothing is created', async () => {
    const canvas = { nodes: [{ id: 'p', type: 'file', file: 'img/none.png', x: 0, y: 0, width: 200, height: 200 }], edges: [] };
    const box = await choose('Far.canvas', canvas);
    await (await (await box.$('label.choice=Create in the cloud. Project members can see the contents.')).$('input[type=checkbox]')).click();
    await (await box.$('button=Create')).click();
    await waitFor(async () => (await (await box.$('[role="alert"]')).isExisting()) && (await (await box.$('[role="alert"]')).getText()) === 'Choose boards and pages with matching access or make a copy.', LONG, 'the refusal');
    await (await box.$('button=Cancel')).click();
    await closed();
    await untilSynced(app);
    assert.equal(serviceText('Far.md'), null);
  });

  test('in a linked folder "Only on this device" keeps a canvas off the service; a shared canvas cannot show it', async () => {
    const folder = join(home.root, 'studio');
    await linkToFolder(app, home, 'Studio', folder);
    await waitFor(() => existsSync(join(folder, 'Trip.md')), LONG, 'the project in the folder');
    await runCommand(app.browser, 'New canvas');
    const box = await dialog('New canvas');
    await (await box.$('input:not([type])')).setValue('Mine');
    await (await (await box.$('label.choice=Only on this device')).$('input[type=checkbox]')).click();
    await (await box.$('button=Create')).click();
    await closed();
    await waitFor(() => existsSync(join(folder, 'Mine.md')), LONG, 'the local canvas on disk');
    await untilSynced(app);
    assert.equal(serviceText('Mine.md'), null, 'not at the service');
    assert.equal(readFileSync(join(folder, 'Mine.md'), 'utf8'), '');

    const shared = await choose('Peek.canvas', { nodes: [{ id: 'm', type: 'file', file: 'Mine.md', x: 0, y: 0, width: 286, height: 168 }], edges: [] });
    await (await (await shared.$('label.choice=Create in the cloud. Project members can see the contents.')).$('input[type=checkbox]')).click();
    await (await shared.$('button=Create')).click();
    await waitFor(async () => (await (await shared.$('[role="alert"]')).isExisting()) && (await (await shared.$('[role="alert"]')).getText()) === 'Choose boards and pages with matching access or make a copy.', LONG, 'the refusal');
    await (await shared.$('button=Cancel')).click();
    await closed();
    assert.equal(existsSync(join(folder, 'Peek.md')), false);
    assert.equal(serviceText('Peek.md'), null);
  });
});
