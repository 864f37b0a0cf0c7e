// Collections in the real program: a new collection page, records made in it, the properties
// edited, a relation and a rollup to another collection, CSV imported twice (the second adds
// nothing) and a view exported and read back with csv-parse; bytes on disk each time.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { parse } from 'csv-parse/sync';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand } from '../lib/dialogs.mjs';
import { viewHelpers } from '../lib/views.mjs';

const AUTHORS_ID = '1c2d3e4f-7a43-4a8e-9f0e-4a1a2f7f9c11';
const AUTHORS = `---\nquillfen-collection: ${JSON.stringify({
  format: 1,
  id: AUTHORS_ID,
  section: { name: 'Authors', fields: [{ id: 'born', label: 'Born', type: 'number' }], views: [{ id: 'table', name: 'Table', type: 'table' }] },
})}\n---\n\n# Authors\n`;
const HERBERT = '---\nquillfen-section: "collection.1c2d3e4f-7a43-4a8e-9f0e-4a1a2f7f9c11/records"\ntitle: "Frank Herbert"\narchived: false\nborn: 1920\n---\n# Frank Herbert\n';

describe('collections', () => {
  let home;
  let app;
  let folder;
  let exportPath;
  const { clickText, crop, text, texts } = viewHelpers(() => app.browser);
  const $ = (s) => app.browser.$(s);
  const read = (path) => readFileSync(join(folder, path), 'utf8');
  const rowTitles = () => texts('.records-table tbody .record-open');
  const setField = async (index, value) => {
    const inputs = await app.browser.$$('dialog[open] .field input, dialog[open] .field select, dialog[open] .field textarea');
    await inputs[index].setValue(value);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'library');
    exportPath = join(home.root, 'Books-export.csv');
    mkdirSync(join(folder, 'Collections', 'Authors'), { recursive: true });
    writeFileSync(join(folder, 'Start.md'), '# Start\n');
    writeFileSync(join(folder, 'Collections', 'Authors.md'), AUTHORS);
    writeFileSync(join(folder, 'Collections', 'Authors', 'herbert.md'), HERBERT);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a new collection: the page on disk and its records view', async () => {
    await runCommand(app.browser, 'New collection');
    await (await $('dialog[open].new-collection')).waitForExist({ timeout: 8000 });
    await setField(0, 'Books');
    await setField(1, 'Pages');
    await (await app.browser.$$('dialog[open] .field select'))[0].selectByAttribute('value', 'number');
    await clickText('dialog[open] .dialog-actions button', 'Create');
    await waitFor(() => existsSync(join(folder, 'Collections', 'Books.md')), 10000, 'the collection page');
    const page = read('Collections/Books.md');
    const m = /^---\nquillfen-collection: (.*)\n---\n\n# Books\n$/.exec(page);
    assert.ok(m, page);
    const json = JSON.parse(m[1]);
    assert.equal(json.format, 1);
    assert.deepEqual(json.section.fields, [{ id: 'pages', label: 'Pages', type: 'number' }]);
    await waitFor(async () => (await text('.records-label')) === 'Books · Markdown collection', 10000, 'the collection view');
  });

  test('records: new, then the properties edited with a relation and a rollup', async () => {
    await clickText('.records-toolbar button', 'New record');
    await setField(0, 'Dune');
    await setField(1, '412');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => existsSync(join(folder, 'Collections', 'Books', 'Dune.md')), 10000, 'the record');
    const id = JSON.parse(/quillfen-collection: (.*)\n/.exec(read('Collections/Books.md'))[1]).id;
    assert.match(read('Collections/Books/Dune.md'), new RegExp(`^---\\nquillfen-section: "collection\\.${id}/records"\\ntitle: "Dune"\\narchived: false\\nquillfen-record-id: "[0-9a-f-]{36}"\\npages: 412\\n---\\n# Dune\\n\\n$`));
    await waitFor(async () => (await rowTitles()).includes('Dune'), 8000, 'the row');

    await clickText('.records-toolbar button', 'Edit collection properties');
    await clickText('dialog[open] .collection-add button', 'Add relation');
    const names = await app.browser.$$('dialog[open] .collection-property input[required]');
    await names[names.length - 1].setValue('Author');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => read('Collections/Books.md').includes('"columns"'), 10000, 'the relation saved');
    await waitFor(async () => (await texts('.records-table th')).includes('Author'), 8000, 'the relation column');
    await clickText('.records-toolbar button', 'Edit collection properties');
    await clickText('dialog[open] .collection-add button', 'Add rollup');
    const again = await app.browser.$$('dialog[open] .collection-property input[required]');
    await again[again.length - 1].setValue('Author born');
    const selects = await app.browser.$$('dialog[open] .collection-property[data-kind="rollup"] select');
    await selects[1].selectByAttribute('value', 'max');
    await (await app.browser.$$('dialog[open] .collection-property[data-kind="rollup"] select'))[2].selectByAttribute('value', 'born');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => read('Collections/Books.md').includes('"rollup"'), 10000, 'the rollup saved');

    await clickText('.records-table .record-open', 'Dune');
    const find = await $('dialog[open] .record-relation input[type="search"]');
    await find.waitForExist({ timeout: 8000 });
    await find.setValue('Frank');
    await clickText('dialog[open] .record-candidates button', 'Frank Herbert');
    await waitFor(async () => (await text('dialog[open] .record-links li'))?.startsWith('Frank Herbert'), 5000, 'linked');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => read('Collections/Books/Dune.md').includes('quillfen-relations'), 10000, 'the relation on disk');
    const herbert = read('Collections/Authors/herbert.md');
    const identity = /quillfen-record-id: "([0-9a-f-]{36})"/.exec(herbert)?.[1];
    assert.ok(identity, herbert);
    assert.equal(herbert, HERBERT.replace('---\n', `---\nquillfen-record-id: "${identity}"\n`));
    assert.match(read('Collections/Books/Dune.md'), new RegExp(`quillfen-relations: \\{ ?author: \\[ ?${identity} ?\\] ?\\}\\n---\\n`));
    await waitFor(async () => (await texts('.records-table tbody td')).includes('Frank Herbert'), 8000, 'the related title');
    assert.ok((await texts('.records-table tbody td')).includes('1,920'));
    await crop('.records', 'collection-table');
  });

  test('CSV import: one batch, the second adds nothing; the view exported and read back', async () => {
    const csv = join(home.root, 'books.csv');
    writeFileSync(csv, '\ufeffTitle,Pages,Body\r\nEmma,300,"A novel, in short"\r\n"=Formula",12,\r\n');
    await clickText('.records-toolbar button', 'Import CSV into collection');
    await (await $('dialog[open] [data-testid="collection-csv"]')).setValue(csv);
    await waitFor(async () => (await text('dialog[open] .collection-csv-counts'))?.startsWith('To add: 2. Already present: 0.'), 8000, 'the counts');
    await clickText('dialog[open] .dialog-actions button', 'Import');
    await waitFor(() => existsSync(join(folder, 'Collections', 'Books', 'Emma.md')) && existsSync(join(folder, 'Collections', 'Books', '=Formula.md')), 10000, 'the imported pages');
    assert.match(read('Collections/Books/Emma.md'), /\npages: 300\n---\n# Emma\n\nA novel, in short$/);
    await waitFor(async () => (await rowTitles()).length === 3, 8000, 'three rows');
    await clickText('.records-toolbar button', 'Import CSV into collection');
    await (await $('dialog[open] [data-testid="collection-csv"]')).setValue(csv);
    await waitFor(async () => (await text('dialog[open] .collection-csv-counts'))?.startsWith('To add: 0. Already present: 2.'), 8000, 'nothing to add');
    await clickText('dialog[open] .dialog-actions button', 'Cancel');
    assert.equal(readdirSync(join(folder, 'Collections', 'Books')).length, 3);

    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([exportPath]));
    await clickText('.records-toolbar button', 'Download current view as CSV');
    await waitFor(() => existsSync(exportPath), 10000, 'the export');
    const rows = parse(readFileSync(exportPath), { bom: true });
    assert.deepEqual(rows[0], ['Name', 'Pages', 'Author', 'Author born']);
    assert.deepEqual(
      rows.slice(1).sort((a, b) => a[0].localeCompare(b[0])),
      [
        ["'=Formula", '12', '', ''],
        ['Dune', '412', 'Frank Herbert', '1920'],
        ['Emma', '300', '', ''],
      ],
    );
  });
});
