// Plugins in the real program: a built-in plugin installed and enabled, its section from the
// sidebar with new, edited and archived records (bytes on disk each time; a CRLF record keeps
// every byte outside its front matter), views and totals, a manifest chosen as a file, a page
// command with its path and preview, its actions from the command search, and uninstalling.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { viewHelpers } from '../lib/views.mjs';

const FOLDER = 'Plugins/quillfen.finances';
const CRLF_REST = '# Rent\r\n\r\nPaid by transfer.\r\nmixed\nends\r';
const CRLF = `\ufeff---\r\n# kept comment\r\nquillfen-section: quillfen.finances/transactions\r\ntitle: Rent\r\namount: 900\r\nkind: expense\r\ndate: 2026-05-01\r\nmine: [a, b]\r\n---\r\n${CRLF_REST}`;

describe('plugins', () => {
  let home;
  let app;
  let folder;
  const { clickText, crop, text, texts } = viewHelpers(() => app.browser);
  const $ = (s) => app.browser.$(s);
  const read = (path) => readFileSync(join(folder, path), 'utf8');

  const type = async (selector, value) => {
    const input = await $(selector);
    await input.waitForExist({ timeout: 5000 });
    await input.clearValue();
    await input.setValue(value);
  };
  const choose = async (selector, value) => {
    const select = await $(selector);
    await select.waitForExist({ timeout: 5000 });
    await select.selectByAttribute('value', value);
  };
  const openManager = async () => {
    await clickText('.navigation-scroll .nav-row .nav-label', 'Plugins');
    await (await $('dialog[open] .plugin-manager, dialog[open].plugin-manager')).waitForExist({ timeout: 8000 }).catch(() => undefined);
    await waitFor(async () => (await texts('dialog[open] h3')).includes('Installed'), 8000, 'the plugin manager');
  };
  const closeDialog = async () => {
    await clickText('dialog[open] .dialog-actions button', 'Close');
    await waitFor(async () => (await app.browser.$$('dialog[open]')).length === 0, 5000, 'the dialog closed');
  };
  const rowTitles = () => texts('.records-table tbody .record-open');

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'money');
    mkdirSync(join(folder, FOLDER), { recursive: true });
    writeFileSync(join(folder, 'Start.md'), '# Start\n');
    writeFileSync(join(folder, FOLDER, 'rent.md'), CRLF);
    writeFileSync(join(folder, FOLDER, 'broken.md'), '---\nquillfen-section: quillfen.finances/transactions\ntitle: Broken\narchived: "yes"\n---\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a built-in plugin: preview, install, enable; its section in the sidebar', async () => {
    await openManager();
    assert.ok((await texts('dialog[open] h3')).includes('From Quillfen'));
    assert.equal((await app.browser.$$('dialog[open] .plugin-item')).length, 5);
    const finances = await $('dialog[open] .plugin-item[data-plugin="quillfen.finances"] button');
    await finances.click();
    await waitFor(async () => (await text('dialog[open] .plugin-manifest'))?.includes('"quillfen.finances"'), 5000, 'the preview');
    assert.equal(await app.browser.$('dialog[open] .plugin-untrusted').isExisting(), false);
    await crop('dialog[open]', 'plugin-preview');
    await clickText('dialog[open] .dialog-actions button', 'Install');
    await waitFor(async () => (await texts('dialog[open] .plugin-item[data-plugin="quillfen.finances"] .records-subtitle')).includes('Disabled'), 5000, 'installed disabled');
    assert.equal((await texts('.plugin-sections .nav-label')).length, 0);
    await clickText('dialog[open] .plugin-item[data-plugin="quillfen.finances"] button', 'Enable');
    await waitFor(async () => (await texts('.plugin-sections .nav-label')).includes('Transactions'), 5000, 'the sidebar entry');
    await closeDialog();
  });

  test('the section: records, the unreadable page, totals, views', async () => {
    await clickText('.plugin-sections .nav-label', 'Transactions');
    await waitFor(async () => (await rowTitles()).includes('Rent'), 10000, 'the record');
    // The tab and the window are named after the section.
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Transactions'), 8000, 'the window titled by the section');
    assert.ok((await texts('.tab-strip .tab.selected .tab-target')).some((name) => name.includes('Transactions')));
    assert.match(await text('.records-invalid summary'), /Some pages have unreadable properties \(1\)\./);
    const totals = await texts('.records-total dd');
    assert.deepEqual(totals, ['1', '0', '-900']);
    await crop('.records', 'plugin-section-table');
    await choose('.records-view select', 'by-kind');
    await waitFor(async () => (await texts('.records-column h2')).length === 3, 5000, 'the board');
    assert.deepEqual(await texts('.records-column h2'), ['Income 0', 'Expense 1', 'Ungrouped 0']);
    await crop('.records', 'plugin-section-board');
    await choose('.records-view select', 'all');
  });

  test('the command search finds the section and opens it', async () => {
    await clickText('.tree [role="treeitem"] .tree-title', 'Start');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Start'), 8000, 'another tab');
    await app.browser.execute(() => document.activeElement?.blur());
    await app.browser.keys(['Control', 'k']);
    await (await $('.search-input')).waitForExist({ timeout: 5000 });
    let typing = app.browser.action('key');
    for (const k of 'transact') typing = typing.down(k).up(k);
    await typing.perform();
    const result = '[id="search-result-section%3Aquillfen.finances%2Ftransactions"]';
    await waitFor(async () => (await text(`${result} .search-detail`)) === 'Plugin section', 8000, 'the section result');
    await (await $(result)).click();
    await waitFor(async () => (await rowTitles()).includes('Rent'), 10000, 'the section open');
  });

  test('a new record: the page the format gives, on disk', async () => {
    await clickText('.records-toolbar button', 'New record');
    await type('dialog[open].record-dialog input[required], dialog[open] .record-dialog input[required]', 'Salary');
    const inputs = await app.browser.$$('dialog[open] .field input, dialog[open] .field select');
    // title, amount, kind, date, note
    await inputs[1].setValue('2500,5');
    await inputs[2].selectByAttribute('value', 'income');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => existsSync(join(folder, FOLDER, 'Salary.md')), 10000, 'the record file');
    await waitFor(() => read(`${FOLDER}/Salary.md`).includes('amount'), 10000, 'the record text');
    assert.equal(read(`${FOLDER}/Salary.md`), '---\nquillfen-section: "quillfen.finances/transactions"\ntitle: "Salary"\narchived: false\namount: 2500.5\nkind: "income"\n---\n# Salary\n\n');
    await waitFor(async () => (await rowTitles()).includes('Salary'), 8000, 'the new row');
    assert.deepEqual(await texts('.records-total dd'), ['2', '2,500.5', '1,600.5']);
  });

  test('an edit of a CRLF record changes only its front matter; archive hides it', async () => {
    await clickText('.records-table .record-open', 'Rent');
    const inputs = await app.browser.$$('dialog[open] .field input, dialog[open] .field select');
    await inputs[1].clearValue();
    await inputs[1].setValue('950');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => read(`${FOLDER}/rent.md`).includes('amount: 950'), 10000, 'the edit on disk');
    const after = read(`${FOLDER}/rent.md`);
    assert.equal(after, CRLF.replace('amount: 900', 'amount: 950'));
    assert.ok(after.endsWith(`---\r\n${CRLF_REST}`));
    await clickText('.records-table .record-open', 'Rent');
    await clickText('dialog[open] .dialog-actions button', 'Archive record');
    await waitFor(() => read(`${FOLDER}/rent.md`).includes('archived: true'), 10000, 'archived on disk');
    assert.equal(read(`${FOLDER}/rent.md`), CRLF.replace('amount: 900', 'amount: 950').replace('mine: [a, b]\r\n', 'mine: [a, b]\r\narchived: true\r\n'));
    await waitFor(async () => !(await rowTitles()).includes('Rent'), 5000, 'the row gone');
    await clickText('.records-toolbar button', 'Archive');
    await waitFor(async () => (await rowTitles()).includes('Rent'), 5000, 'the archive');
    await clickText('.records-toolbar button', 'Archive');
  });

  test('a manifest file: preview as third party, install; a page command with path and preview', async () => {
    const manifest = {
      id: 'my.notes',
      version: '1.0.0',
      name: 'Notes',
      description: 'Meeting notes',
      author: 'Someone',
      format: 1,
      commands: [
        { id: 'meeting', name: 'Meeting note', kind: 'page', fields: [{ id: 'topic', label: 'Topic', type: 'line', required: true }], path: 'Meetings/{{topic}}.md', body: '# {{topic}}\n\nTopic: {{topic:json}}\n' },
        { id: 'find', name: 'Find meetings', kind: 'search', query: 'path:Meetings' },
      ],
    };
    const file = join(home.root, 'notes.json');
    writeFileSync(file, JSON.stringify(manifest));
    await openManager();
    await (await $('dialog[open] [data-testid="plugin-json"]')).setValue(file);
    await waitFor(async () => (await text('dialog[open] .plugin-untrusted'))?.includes('Author: Someone'), 8000, 'the third-party preview');
    await clickText('dialog[open] .dialog-actions button', 'Install');
    await clickText('dialog[open] .plugin-item[data-plugin="my.notes"] button', 'Enable');
    await clickText('dialog[open] .plugin-item[data-plugin="my.notes"] .btn-link', 'Meeting note');
    await type('dialog[open] .field input', 'Q3 {plan}');
    await waitFor(async () => (await text('dialog[open] .plugin-path')) === 'Meetings/Q3 {plan}.md', 5000, 'the path');
    assert.equal(await text('dialog[open] .plugin-preview'), '# Q3 {plan}\n\nTopic: "Q3 {plan}"\n');
    await clickText('dialog[open] .dialog-actions button', 'Create');
    await waitFor(() => existsSync(join(folder, 'Meetings', 'Q3 {plan}.md')), 10000, 'the page on disk');
    assert.equal(read('Meetings/Q3 {plan}.md'), '# Q3 {plan}\n\nTopic: "Q3 {plan}"\n');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Q3'), 8000, 'the page opened');
  });

  test('plugin actions in the command search: a page command opens its form, a saved search fills the box', async () => {
    const search = async (query) => {
      await app.browser.execute(() => document.activeElement?.blur());
      await app.browser.keys(['Control', 'k']);
      await (await $('.search-input')).waitForExist({ timeout: 5000 });
      let typing = app.browser.action('key');
      for (const k of query) typing = typing.down(k).up(k);
      await typing.perform();
    };
    await search('> meeting');
    const meeting = '[id="search-result-action%3Amy.notes%2Fmeeting"]';
    await waitFor(async () => (await text(`${meeting} .search-detail`)) === 'Notes · my.notes', 8000, 'the page action');
    await (await $(meeting)).click();
    await type('dialog[open].plugin-command .field input', 'Retro');
    await waitFor(async () => (await text('dialog[open] .plugin-path')) === 'Meetings/Retro.md', 5000, 'the path');
    assert.equal(await text('dialog[open] .plugin-preview'), '# Retro\n\nTopic: "Retro"\n');
    await clickText('dialog[open] .dialog-actions button', 'Create');
    await waitFor(() => existsSync(join(folder, 'Meetings', 'Retro.md')), 10000, 'the page on disk');
    assert.equal(read('Meetings/Retro.md'), '# Retro\n\nTopic: "Retro"\n');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Retro'), 8000, 'the page opened');

    await search('> find meetings');
    const find = '[id="search-result-action%3Amy.notes%2Ffind"]';
    await waitFor(async () => (await text(`${find} .search-detail`)) === 'Notes · my.notes', 8000, 'the search action');
    await (await $(find)).click();
    await waitFor(async () => (await (await $('.search-input')).getValue()) === 'path:Meetings', 5000, 'the query in the box');
    await waitFor(async () => (await texts('.search-group[aria-label="Documents"] [data-result]')).length === 2, 8000, 'the pages it finds');
    await app.browser.keys('Escape');
    await waitFor(async () => (await app.browser.$$('.search-input')).length === 0, 5000, 'the search closed');
  });

  test('a reserved id is refused; uninstall keeps the pages', async () => {
    const file = join(home.root, 'fake.json');
    writeFileSync(file, JSON.stringify({ id: 'quillfen.fake', version: '1.0.0', name: 'Fake', description: 'x', format: 1, commands: [{ id: 's', name: 'S', kind: 'search', query: 'x' }] }));
    await openManager();
    await (await $('dialog[open] [data-testid="plugin-json"]')).setValue(file);
    await waitFor(async () => (await text('dialog[open] .form-error')) === 'quillfen.* is reserved. Choose another plugin ID.', 8000, 'the refusal');
    await clickText('dialog[open] .plugin-item[data-plugin="quillfen.finances"] button', 'Uninstall plugin');
    assert.equal(await text('dialog[open] p'), '“Finances” sections and commands will disappear. Your Markdown pages will remain.');
    await clickText('dialog[open] .dialog-actions button', 'Uninstall plugin');
    await waitFor(async () => (await texts('.plugin-sections .nav-label')).length === 0, 5000, 'the sidebar entry gone');
    assert.ok(existsSync(join(folder, FOLDER, 'rent.md')));
    assert.ok(existsSync(join(folder, FOLDER, 'Salary.md')));
  });
});
