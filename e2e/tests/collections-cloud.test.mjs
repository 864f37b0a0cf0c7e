// A collection shared in a cloud project, edited in the real program against the stand-in over
// HTTPS: its properties, a new record and an edited one reach the service at once, each under
// the page's version, and nothing waits in the queue; a definition changed on the service
// since the dialog opened is refused, not merged.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { untilSynced, webYjs } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';
import { startSolo, stopTeam } from '../lib/team.mjs';

const ID = '6b1f0c2e-2d4a-4c8e-9b1a-3f5e7d9c1a20';
const AUTHORS = `---\nquillfen-collection: ${JSON.stringify({
  format: 1,
  id: ID,
  section: { name: 'Authors', fields: [{ id: 'born', label: 'Born', type: 'number' }], views: [{ id: 'table', name: 'Table', type: 'table' }] },
})}\n---\n\n# Authors\n`;
const HERBERT = `---\nquillfen-section: "collection.${ID}/records"\ntitle: "Frank Herbert"\narchived: false\nborn: 1920\n---\n# Frank Herbert\n`;

describe('a shared collection', () => {
  let solo, home, cloud, app, project, Y;
  const { clickText, text, texts } = viewHelpers(() => app.browser);
  const $ = (s) => app.browser.$(s);
  const serviceText = (path) => cloud.service.pageText(project, path);
  const servicePaths = () => [...cloud.service.projects.get(project).pages.values()].filter((p) => !p.deleted).map((p) => p.path);
  const setField = async (index, value) => {
    const inputs = await app.browser.$$('dialog[open] .field input, dialog[open] .field select, dialog[open] .field textarea');
    await inputs[index].setValue(value);
  };
  const synced = () => untilSynced(app);
  /** Every queued entry the program reports while `action` runs: none should be a page change. */
  const watchQueue = async (action) => {
    const seen = [];
    let on = true;
    const poll = (async () => {
      while (on) {
        const state = await app.hook('syncState');
        for (const entry of state?.queue ?? []) seen.push(entry.kind);
        await new Promise((r) => setTimeout(r, 20));
      }
    })();
    try {
      await action();
    } finally {
      on = false;
      await poll;
    }
    return seen;
  };

  before(async () => {
    Y = await webYjs();
    solo = await startSolo({ name: 'Library' });
    ({ home, cloud, app, project } = solo);
    await app.hook('createPage', 'Collections/Authors/herbert.md', HERBERT);
    await app.hook('createPage', 'Collections/Authors.md', AUTHORS);
    await synced();
    await app.hook('openTab', 'Collections/Authors.md');
    await waitFor(async () => (await text('.records-label'))?.startsWith('Authors'), 20000, 'the collection view');
    await waitFor(async () => (await texts('.records-table tbody .record-open')).includes('Frank Herbert'), 20000, 'the record row');
  });

  after(() => stopTeam(solo));

  test('properties, a new record and an edited record go to the service at once', async () => {
    await clickText('.records-toolbar button', 'Edit collection properties');
    await waitFor(async () => (await text('dialog[open] .field-hint')) === 'Changes apply to all views after sync. Existing values and notes stay intact.', 8000, 'the shared hint');
    const queued = await watchQueue(async () => {
      const name = await $('dialog[open] .field input[required]');
      await name.setValue('Writers');
      await clickText('dialog[open] .dialog-actions button', 'Save');
      await waitFor(() => serviceText('Collections/Authors.md')?.includes('"Writers"'), 20000, 'the definition at the service');
      await waitFor(async () => !(await app.browser.$('dialog[open]').isExisting()), 10000, 'the dialog closed');

      await clickText('.records-toolbar button', 'New record');
      await setField(0, 'Ursula Le Guin');
      await setField(1, '1929');
      const saveDisabled = () => app.browser.execute(() => [...document.querySelectorAll('dialog[open] .dialog-actions button')].find((b) => b.textContent === 'Save')?.disabled);
      assert.equal(await saveDisabled(), true, 'a new shared record waits for the cloud box');
      await clickText('dialog[open] .record-cloud', 'Create the record in the cloud');
      await waitFor(async () => (await saveDisabled()) === false, 8000, 'Save enabled');
      await clickText('dialog[open] .dialog-actions button', 'Save');
      await waitFor(() => servicePaths().some((p) => p.startsWith('Collections/Authors/Ursula Le Guin')), 20000, 'the new record at the service');
      await waitFor(async () => (await texts('.records-table tbody .record-open')).includes('Ursula Le Guin'), 20000, 'the new row');

      await clickText('.records-table .record-open', 'Frank Herbert');
      await (await $('dialog[open] .field input')).waitForExist({ timeout: 8000 });
      await setField(1, '1921');
      await clickText('dialog[open] .dialog-actions button', 'Save');
      await waitFor(() => serviceText('Collections/Authors/herbert.md')?.includes('born: 1921'), 20000, 'the edit at the service');
    });
    assert.deepEqual(queued.filter((kind) => kind === 'page'), [], 'no page change was queued');
    const made = servicePaths().find((p) => p.startsWith('Collections/Authors/Ursula Le Guin'));
    // A shared collection's record name carries a suffix so two devices never pick the same one.
    assert.match(made, /^Collections\/Authors\/Ursula Le Guin — [0-9a-f]{8}\.md$/);
    assert.match(serviceText(made), new RegExp(`^---\\nquillfen-section: "collection\\.${ID}/records"\\ntitle: "Ursula Le Guin"\\narchived: false\\nquillfen-record-id: "[0-9a-f-]{36}"\\nborn: 1929\\n---\\n# Ursula Le Guin\\n`));
    assert.equal(serviceText('Collections/Authors/herbert.md'), HERBERT.replace('born: 1920', 'born: 1921'));
    await waitFor(async () => (await texts('.records-table tbody td')).includes('1,921'), 10000, 'the edited value shown');
    await synced();
  });

  test('a definition changed on the service after the dialog opened is refused and left as the service has it', async () => {
    await clickText('.records-toolbar button', 'Edit collection properties');
    const name = await $('dialog[open] .field input[required]');
    await name.waitForExist({ timeout: 8000 });
    // Another device renames the collection while the dialog is open.
    const page = [...cloud.service.projects.get(project).pages.values()].find((p) => p.path === 'Collections/Authors.md');
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(page.doc));
    const before = Y.encodeStateVector(doc);
    const markdown = doc.getText('markdown');
    const at = markdown.toString().indexOf('"Writers"');
    doc.transact(() => {
      markdown.delete(at, '"Writers"'.length);
      markdown.insert(at, '"Poets"');
    });
    cloud.service.applyPageUpdate(project, page.id, Y.encodeStateAsUpdate(doc, before));
    await name.setValue('Novelists');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(async () => (await text('dialog[open] [role="alert"]')) !== null, 20000, 'the refusal').catch(async (e) => {
      throw new Error(`${e.message}: ${serviceText('Collections/Authors.md')} ${await app.browser.execute(() => document.querySelector('dialog[open]')?.textContent ?? 'no dialog')}`);
    });
    assert.ok(serviceText('Collections/Authors.md').includes('"Poets"'));
    assert.ok(!serviceText('Collections/Authors.md').includes('Novelists'));
    await clickText('dialog[open] .dialog-actions button', 'Cancel');
    await waitFor(async () => (await text('.records-label'))?.startsWith('Poets'), 20000, 'the service name shown');
    await synced();
  });

  test('a CSV import goes to the service at once after the cloud box is ticked; the same file again adds nothing', async () => {
    const csv = join(home.root, 'authors.csv');
    writeFileSync(csv, 'Title,Born\r\nOctavia Butler,1947\r\nIain Banks,1954\r\n');
    const before = servicePaths().length;
    const queued = await watchQueue(async () => {
      await clickText('.records-toolbar button', 'Import CSV into collection');
      await (await $('dialog[open] [data-testid="collection-csv"]')).setValue(csv);
      await waitFor(async () => (await text('dialog[open] .collection-csv-counts'))?.startsWith('To add: 2. Already present: 0.'), 8000, 'the counts');
      const importButton = () => app.browser.execute(() => [...document.querySelectorAll('dialog[open] .dialog-actions button')].find((b) => b.textContent === 'Import')?.disabled);
      assert.equal(await importButton(), true, 'Import waits for the cloud box');
      await clickText('dialog[open] .collection-csv-cloud', 'Create the record in the cloud');
      await waitFor(async () => (await importButton()) === false, 8000, 'Import enabled');
      await clickText('dialog[open] .dialog-actions button', 'Import');
      await waitFor(() => servicePaths().length === before + 2, 20000, 'the rows at the service');
      await waitFor(async () => !(await app.browser.$('dialog[open]').isExisting()), 10000, 'the dialog closed');
    });
    assert.deepEqual(queued.filter((kind) => kind === 'page'), [], 'no page change was queued');
    const butler = servicePaths().find((p) => p.startsWith('Collections/Authors/Octavia Butler — '));
    assert.match(butler, /^Collections\/Authors\/Octavia Butler — [0-9a-f]{8}\.md$/);
    assert.match(serviceText(butler), new RegExp(`^---\\nquillfen-section: "collection\\.${ID}/records"\\ntitle: "Octavia Butler"\\narchived: false\\nquillfen-record-id: "[0-9a-f-]{36}"\\nborn: 1947\\n---\\n# Octavia Butler\\n`));
    await waitFor(async () => (await texts('.records-table tbody .record-open')).includes('Iain Banks'), 20000, 'the imported rows shown');

    await clickText('.records-toolbar button', 'Import CSV into collection');
    await (await $('dialog[open] [data-testid="collection-csv"]')).setValue(csv);
    await waitFor(async () => (await text('dialog[open] .collection-csv-counts'))?.startsWith('To add: 0. Already present: 2.'), 8000, 'nothing to add');
    await clickText('dialog[open] .dialog-actions button', 'Cancel');
    assert.equal(servicePaths().length, before + 2);
    await synced();
  });
});
