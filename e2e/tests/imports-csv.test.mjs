// A board from a CSV file in the real program: the file chosen in the dialog, columns mapped
// with the selects, the review paged by ten, and the board's files on disk only after
// "Create board". A hostile file is refused with its record and column and writes nothing.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand, shootElement } from '../lib/dialogs.mjs';

describe('a board from CSV', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const sideFiles = (kind) => (existsSync(join(folder, '.quillfen', kind)) ? readdirSync(join(folder, '.quillfen', kind)).filter((n) => n.endsWith('.json')).sort() : []);
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  const clickText = async (text) => {
    const element = await (await $('dialog[open]')).$(`button=${text}`);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  /** Chooses an option of a select by its visible text, with the pointer and keys. */
  const choose = async (selector, label) => {
    const select = await $(selector);
    await select.scrollIntoView({ block: 'center' });
    await select.selectByVisibleText(label);
    await waitFor(() => app.browser.execute((s, l) => document.querySelector(s)?.selectedOptions[0]?.textContent === l, selector, label), 3000, `${label} chosen`);
  };
  const columnSelect = (n) => `dialog[open] [data-column="${n}"] select`;
  const shoot = (name) => shootElement(app.browser, 'dialog[open]', name, { settle: true });
  const openDialog = async () => {
    await runCommand(app.browser, 'Board from CSV');
    await waitFor(async () => (await dialogText())?.includes('Use a comma-separated UTF-8 CSV'), 8000, 'the CSV dialog');
  };
  const pick = async (name, text) => {
    const path = join(home.root, name);
    writeFileSync(path, text);
    await (await $('dialog[open] input[type=file]')).setValue(path);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'notes');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a hostile CSV is refused with its record and column, and nothing is written', async () => {
    const before = [sideFiles('boards'), sideFiles('tasks')];
    await openDialog();
    const wide = Array.from({ length: 79 }, (_, i) => `c${i}`).join(',');
    await pick('wide.csv', `${wide}\n${wide}\n`);
    await waitFor(async () => (await dialogText()).includes('Record 1, Column 79. Limit: 2 MiB, 500 data rows and 78 columns.'), 5000, 'the limit error');
    await pick('quote.csv', 'Title,B\n"open,x\n');
    await waitFor(async () => (await dialogText()).includes('Record 2, Column 1. Check commas, quotes and column counts.'), 5000, 'the format error');
    assert.deepEqual([sideFiles('boards'), sideFiles('tasks')], before);
    await app.browser.keys('Escape');
    await waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');
  });

  test('columns mapped, the review paged by ten, the board created on disk and opened', async () => {
    const rows = Array.from({ length: 12 }, (_, i) => `Task ${i + 1},${i % 3 === 0 ? 'Open' : i % 3 === 1 ? 'Closed' : ''},"${i + 1},5",note ${i},"- [x] first\n- [ ] second"`);
    await openDialog();
    await pick('Sprint.csv', `\ufeffTitle,State,Cost,Notes,Steps\r\n${rows.join('\r\n')}\r\n`);
    await waitFor(async () => (await dialogText()).includes('Sprint.csv · Rows: 12'), 5000, 'the file read');
    assert.equal(await app.browser.execute(() => document.querySelector('dialog[open] input:not([type])')?.value ?? document.querySelector('dialog[open] .field input[maxlength="160"]').value), 'Sprint');

    await choose(columnSelect(1), 'Title');
    await choose(columnSelect(2), 'Status');
    await choose(columnSelect(3), 'Number');
    await choose(columnSelect(4), 'Skip column');
    await choose(columnSelect(5), 'Checklist');
    // Status values must all be mapped, the empty one too.
    await choose('dialog[open] [data-column="2"] select[aria-label="Open"]', 'In progress');
    await choose('dialog[open] [data-column="2"] select[aria-label="Closed"]', 'Done');
    await clickText('Preview');
    await waitFor(async () => (await dialogText()).includes('Record 4, Column 2. Map every value, including blanks, or select Text.'), 5000, 'the mapping error');
    await choose('dialog[open] [data-column="2"] select[aria-label="Empty cell"]', 'To do');
    await shoot('csv-mapping');
    assert.deepEqual([sideFiles('boards').length, sideFiles('tasks').length], [0, 0]);

    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes('Cards: 12 · fields: 1'), 5000, 'the review');
    const review = await dialogText();
    assert.match(review, /All data will stay in the local folder without syncing\./);
    assert.match(review, /Each row becomes a standalone card\. Links and formulas stay as text\./);
    assert.match(review, /No priority column: “Normal”\./);
    assert.match(review, /4\. Notes · 12 filled/);
    const range = () => app.browser.execute(() => document.querySelector('[data-testid="csv-range"]').textContent);
    const titles = () => app.browser.execute(() => [...document.querySelectorAll('[data-testid="csv-preview"] tbody td:first-child')].map((td) => td.textContent));
    assert.equal(await range(), '1–10 / 12');
    assert.deepEqual((await titles()).slice(0, 2), ['Task 1', 'Task 2']);
    await shoot('csv-review');
    await clickText('Next');
    assert.equal(await range(), '11–12 / 12');
    assert.deepEqual(await titles(), ['Task 11', 'Task 12']);
    const create = await (await $('dialog[open]')).$('button=Create board');
    assert.equal(await create.isEnabled(), false, 'Create waits for the skip confirmation');
    await click('dialog[open] .choice input[type=checkbox]');
    assert.deepEqual([sideFiles('boards').length, sideFiles('tasks').length], [0, 0]);
    await create.click();

    await waitFor(async () => (await dialogText()) === null, 8000, 'the dialog to close');
    await waitFor(() => sideFiles('boards').length === 1 && sideFiles('tasks').length === 12, 8000, 'the board files');
    const board = JSON.parse(readFileSync(join(folder, '.quillfen/boards', sideFiles('boards')[0]), 'utf8'));
    assert.equal(board.data.name, 'Sprint');
    assert.deepEqual(board.data.fields.map((f) => [f.name, f.kind]), [['Cost', 'number']]);
    const cards = sideFiles('tasks').map((name) => JSON.parse(readFileSync(join(folder, '.quillfen/tasks', name), 'utf8')).data);
    const first = cards.find((card) => card.title === 'Task 1');
    assert.equal(first.status, 'doing');
    assert.equal(first[`field:${board.data.fields[0].id}`], 1.5);
    assert.deepEqual(first.checklists.map((list) => [list.name, list.items.map((item) => [item.text, item.checked])]), [['Steps', [['first', true], ['second', false]]]]);
    assert.equal(cards.find((card) => card.title === 'Task 2').status, 'done');
    assert.equal(cards.find((card) => card.title === 'Task 3').status, 'todo');
    assert.ok(cards.every((card) => !('Notes' in card) && !JSON.stringify(card).includes('note ')));
    // Its tab is the one now open.
    await waitFor(() => app.browser.execute((name) => [...document.querySelectorAll('.tab.selected')].some((tab) => tab.textContent.includes(name)), 'Sprint'), 8000, 'the board tab');
  });

  test('as a page with checkboxes: one new root page whose items are the cards', async () => {
    const boards = sideFiles('boards');
    const tasks = sideFiles('tasks');
    await openDialog();
    await pick('Errands.csv', 'Title,State\nBuy [x] paper,done\n*Call* the bank!,\nhttps://example.com/form,\n');
    await waitFor(async () => (await dialogText()).includes('Errands.csv · Rows: 3'), 5000, 'the file read');
    await click('//dialog[@open]//label[.//*[normalize-space(.)="Page with checkboxes (.md)"]]//input');
    const root = await $('//dialog[@open]//label[.//*[normalize-space(.)="Root page (.md)"]]//input');
    assert.equal(await root.getValue(), 'Errands');
    const roles = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] [data-column="1"] select option')].map((o) => o.textContent));
    assert.ok(!roles.includes('Description') && !roles.includes('Checklist'), `no description or checklist role on a page: ${roles}`);
    await choose(columnSelect(1), 'Title');
    await choose(columnSelect(2), 'Status');
    await choose('dialog[open] [data-column="2"] select[aria-label="done"]', 'Done');
    await choose('dialog[open] [data-column="2"] select[aria-label="Empty cell"]', 'To do');
    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes('Tasks: 3 · fields: 0'), 5000, 'the review');
    const review = await dialogText();
    assert.match(review, /Errands\.md/);
    assert.match(review, /Each row becomes a task on the new page\. Links and formulas stay as text\./);
    await shoot('csv-page-review');
    assert.equal(existsSync(join(folder, 'Errands.md')), false, 'nothing before Create board');
    await clickText('Create board');
    await waitFor(async () => (await dialogText()) === null, 8000, 'the dialog to close');
    await waitFor(() => existsSync(join(folder, 'Errands.md')) && sideFiles('boards').length === boards.length + 1 && sideFiles('tasks').length === tasks.length + 3, 8000, 'the page and board files');
    // Every punctuation mark is escaped: one item per row, and the address stays text.
    assert.equal(readFileSync(join(folder, 'Errands.md'), 'utf8'), '# Errands\n\n- [x] Buy \\[x\\] paper\n- [ ] \\*Call\\* the bank\\!\n- [ ] https\\:\\/\\/example\\.com\\/form');
    const made = sideFiles('tasks').filter((name) => !tasks.includes(name)).map((name) => JSON.parse(readFileSync(join(folder, '.quillfen/tasks', name), 'utf8')));
    assert.equal(new Set(made.map((card) => card.page)).size, 1, 'all tied to the one page');
    assert.ok(made.every((card) => card.page && card.block && card.data.title === undefined));
    assert.deepEqual(made.map((card) => [card.data.order, card.data.status]).sort(), [[1024, 'done'], [2048, 'todo'], [3072, 'todo']]);
    await waitFor(() => app.browser.execute((name) => [...document.querySelectorAll('.tab.selected')].some((tab) => tab.textContent.includes(name)), 'Errands'), 8000, 'the board tab');
  });
});
