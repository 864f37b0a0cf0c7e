// Board copies, board templates and list copies in the real program: what each dialog shows and
// the board and card files each writes, the source's files byte for byte unchanged.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import Ajv from 'ajv';
import { parse } from 'csv-parse/sync';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers } from '../lib/boards.mjs';
import { shootElement } from '../lib/dialogs.mjs';

const LAUNCH = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0b01';
const BACKLOG = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a01';

const UUID = '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
const name = (max) => ({ type: 'string', minLength: 1, maxLength: max * 2 });
/** The board JSON format, written from its description and not from the program's writer. */
const BOARD_SCHEMA = {
  type: 'object',
  additionalProperties: false,
  required: ['format', 'board', 'cards'],
  properties: {
    format: { const: 'quillfen-board-1' },
    board: {
      type: 'object',
      additionalProperties: false,
      required: ['id', 'version', 'data'],
      properties: {
        id: { type: 'string', pattern: UUID },
        version: { const: 1 },
        data: {
          type: 'object',
          additionalProperties: false,
          required: ['name', 'fields', 'columns'],
          properties: {
            name: name(160),
            fields: { type: 'array', maxItems: 64, items: { type: 'object', additionalProperties: false, required: ['id', 'name', 'kind'], properties: { id: { type: 'string', pattern: UUID }, name: name(100), kind: { enum: ['text', 'number', 'date', 'check'] } } } },
            closed: { type: 'boolean' },
            showCompletion: { type: 'boolean' },
            background: { type: ['string', 'null'] },
            description: { type: 'string' },
            columns: { type: 'object', additionalProperties: false, properties: { todo: { type: 'string' }, doing: { type: 'string' }, done: { type: 'string' } } },
            kanbanColumns: { type: 'array', items: { type: 'string' } },
            lists: { type: 'array', maxItems: 100, items: { type: 'object', additionalProperties: false, required: ['id', 'name'], properties: { id: { type: 'string', pattern: UUID }, name: name(100), closed: { type: 'boolean' }, color: { type: ['string', 'null'] } } } },
            labels: { type: 'array', maxItems: 64, items: { type: 'object', additionalProperties: false, required: ['id', 'name', 'color'], properties: { id: { type: 'string', pattern: UUID }, name: name(80), color: { type: 'string' } } } },
          },
        },
      },
    },
    cards: {
      type: 'array',
      items: {
        type: 'object',
        additionalProperties: false,
        required: ['version', 'id', 'page', 'block', 'data'],
        properties: {
          version: { const: 1 },
          id: { type: 'string', pattern: UUID },
          page: { const: null },
          block: { const: null },
          data: {
            type: 'object',
            required: ['status', 'priority', 'boards', 'due', 'order', 'title'],
            properties: {
              status: { enum: ['todo', 'doing', 'done'] },
              priority: { enum: ['low', 'normal', 'high'] },
              boards: { type: 'array', minItems: 1, maxItems: 1, items: { type: 'string', pattern: UUID } },
              due: { type: ['string', 'null'] },
              order: { type: 'number' },
              title: name(500),
              description: { type: 'string' },
              checklists: { type: 'array' },
            },
            not: { anyOf: [{ required: ['assignee'] }, { required: ['members'] }, { required: ['inboxAt'] }] },
            propertyNames: { pattern: '^(status|priority|boards|due|order|title|description|checklists|start|dueTime|reminder|repeat|(list|labels|order|tie|archived|field):[0-9a-f-]{36})$' },
          },
        },
      },
    },
    comments: { type: 'array', items: { type: 'object', additionalProperties: false, required: ['task', 'created', 'body', 'resolved'], properties: { task: { type: 'string', pattern: UUID }, created: { type: 'string' }, body: { type: 'string' }, resolved: { type: 'boolean' } } } },
  },
};

/** The value with every object's members in name order. */
const sorted = (value) =>
  Array.isArray(value) ? value.map(sorted) : value && typeof value === 'object' ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])])) : value;

describe('board copies', () => {
  let home;
  let app;
  let folder;
  const { $, read, boardFile, cardFile, cardFiles, click, clickText, menuItem, dialogText, closedDialog, columns } = boardHelpers(
    () => app,
    () => folder,
  );
  const boardIds = () => readdirSync(join(folder, '.quillfen/boards')).filter((name) => name.endsWith('.json')).map((name) => name.slice(0, -5)).sort();
  const sourceBytes = () => [`.quillfen/boards/${LAUNCH}.json`, ...cardFiles().map((name) => `.quillfen/tasks/${name}`)].map((path) => [path, readFileSync(join(folder, path))]);
  const input = (label) => app.browser.$(`//dialog[@open]//label[.//*[normalize-space(.)=${JSON.stringify(label)}]]//input`);
  const shoot = (name, selector) => shootElement(app.browser, selector, name);
  const openBoard = async (name) => {
    const row = await app.browser.$(`//*[contains(@class,"nav-boards")]//button[.//*[normalize-space(.)=${JSON.stringify(name)}]]`);
    await row.waitForClickable({ timeout: 5000 });
    await row.click();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.board-view .board-name')?.textContent ?? '')) === name, 10000, `the board ${name}`);
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 10000 });
  };
  const copyDialog = async () => {
    await click('.board-options-trigger');
    await menuItem('Copy board');
    await waitFor(async () => (await dialogText())?.includes('Cards: '), 10000, 'the copy preview');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boardview');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a board copied with its cards: the preview, then one new board file and new card files; the source untouched', async () => {
    await openBoard('Launch');
    const source = sourceBytes();
    const sourceCards = cardFiles();
    await copyDialog();
    const text = await dialogText();
    for (const part of ['Copy board', 'Source', 'Launch', 'On this device only', 'Preview · Board', 'Backlog', 'Write brief', 'Cards: 5', 'Archived cards skipped: 0', 'Lists: 3', 'Labels: 2', 'Unlinked copies: 0', 'Save as template', 'Create board']) {
      assert.ok(text.includes(part), `the dialog shows ${part}: ${text}`);
    }
    assert.equal(await (await input('Board name')).getValue(), 'Launch (copy)');
    await shoot('board-copy-preview', 'dialog.copy-dialog');
    await clickText('dialog[open] .dialog-actions', 'Create board');
    await closedDialog();
    await waitFor(() => boardIds().length === 2, 10000, 'the new board file');
    const made = boardIds().find((id) => id !== LAUNCH);
    const board = boardFile(made);
    assert.equal(board.data.name, 'Launch (copy)');
    assert.deepEqual(board.data.lists.map((list) => list.name), ['Backlog', 'Doing now', 'Shipped']);
    assert.ok(board.data.lists.every((list) => !list.id.startsWith('6a1f0c20')));
    await waitFor(() => cardFiles().length === sourceCards.length * 2, 10000, 'the new card files');
    const copies = cardFiles()
      .filter((name) => !sourceCards.includes(name))
      .map((name) => cardFile(name.slice(0, -5)));
    assert.deepEqual(copies.map((card) => card.data.title).sort(), ['Build site', 'Check links', 'Draft plan', 'Review copy', 'Write brief']);
    const brief = copies.find((card) => card.data.title === 'Write brief');
    assert.deepEqual(brief.data.boards, [made]);
    assert.equal(brief.data[`list:${made}`], board.data.lists[0].id);
    assert.deepEqual(brief.data[`labels:${made}`], board.data.labels.map((label) => label.id));
    assert.deepEqual([brief.data.description, brief.data.due, brief.data.priority], ['Two pages.', '2030-01-05', 'high']);
    // The copy opens, and the source files are byte for byte as before.
    await waitFor(async () => (await columns()).some((column) => column.key === board.data.lists[0].id), 10000, 'the copy to open');
    for (const [path, bytes] of source) assert.ok(readFileSync(join(folder, path)).equals(bytes), `${path} unchanged`);

    await openBoard('Launch');
    await copyDialog();
    assert.equal(await (await input('Board name')).getValue(), 'Launch (copy 2)');
    await clickText('dialog[open] .dialog-actions', 'Cancel');
    await closedDialog();
  });

  test('saved as a template, then a new board from it in the New board dialog', async () => {
    await openBoard('Launch');
    await copyDialog();
    await clickText('dialog[open]', 'Save as template');
    await waitFor(async () => (await dialogText())?.includes('Template saved.'), 5000, 'the template status');
    assert.ok((await dialogText()).includes('Remove from templates'));
    await clickText('dialog[open] .dialog-actions', 'Cancel');
    await closedDialog();
    await click('.nav-boards .nav-add');
    await waitFor(async () => (await dialogText())?.includes('New board'), 5000, 'the new board dialog');
    await clickText('dialog[open]', 'From template');
    await waitFor(async () => (await dialogText())?.includes('Board from template') && (await dialogText()).includes('Cards: 5'), 10000, 'the template dialog');
    assert.equal(await (await input('Board name')).getValue(), 'Launch (copy 2)');
    await (await input('Board name')).setValue('From Launch');
    await clickText('dialog[open] .dialog-actions', 'Create board');
    await closedDialog();
    await waitFor(() => boardIds().map((id) => boardFile(id).data.name).includes('From Launch'), 10000, 'the board from the template');
  });

  test('a list copied with its cards lands after its source, its cards numbered 1024, 2048, …', async () => {
    await openBoard('Launch');
    const before = cardFiles();
    await click(`.board-view [data-group="${BACKLOG}"] .column-menu`);
    await menuItem('Copy list');
    await waitFor(async () => (await dialogText())?.includes('Copy cards · 3'), 5000, 'the copy list dialog');
    assert.equal(await (await input('List name')).getValue(), 'Backlog (copy)');
    assert.ok((await dialogText()).includes('Includes filtered cards. Excludes archived cards, members, comments and page links.'));
    await shoot('copy-list', 'dialog.copy-dialog');
    await clickText('dialog[open] .dialog-actions', 'Copy');
    await closedDialog();
    await waitFor(() => boardFile(LAUNCH).data.lists.length === 4, 10000, 'the board file with the new list');
    const lists = boardFile(LAUNCH).data.lists;
    assert.deepEqual(lists.map((list) => list.name), ['Backlog', 'Backlog (copy)', 'Doing now', 'Shipped']);
    await waitFor(() => cardFiles().length === before.length + 3, 10000, 'the copied card files');
    const copies = cardFiles()
      .filter((name) => !before.includes(name))
      .map((name) => cardFile(name.slice(0, -5)))
      .sort((a, b) => a.data.order - b.data.order);
    assert.deepEqual(
      copies.map((card) => [card.data.title, card.data.order, card.data[`order:${LAUNCH}`], card.data[`list:${LAUNCH}`]]),
      [
        ['Write brief', 1024, 1024, lists[1].id],
        ['Draft plan', 2048, 2048, lists[1].id],
        ['Review copy', 3072, 3072, lists[1].id],
      ],
    );
    assert.equal(read(`.quillfen/boards/${LAUNCH}.json`).endsWith('\n'), true);
  });

  test('a list moved to another board: name, new labels, the toast; each step’s files on disk, undo restoring the records', async () => {
    await openBoard('Launch');
    const target = boardIds().find((id) => boardFile(id).data.name === 'From Launch');
    const moved = ['c01', 'c02', 'c03'].map((n) => `6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0${n}`);
    const files = [`.quillfen/boards/${LAUNCH}.json`, `.quillfen/boards/${target}.json`, ...moved.map((id) => `.quillfen/tasks/${id}.json`)];
    const bytes = () => files.map((path) => readFileSync(join(folder, path), 'utf8'));
    const before = bytes();
    await click(`.board-view [data-group="${BACKLOG}"] .column-menu`);
    await menuItem('Move list to another board');
    await waitFor(async () => (await dialogText())?.includes('Choose board'), 5000, 'the move dialog');
    const select = await app.browser.$('//dialog[@open]//label[.//*[normalize-space(.)="Choose board"]]//select');
    await select.selectByVisibleText('From Launch');
    await waitFor(async () => (await input('List name')).getValue().then((value) => value === 'Backlog (2)'), 5000, 'the free list name');
    const text = await dialogText();
    const positions = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] select')].at(-1).innerHTML);
    assert.ok(positions.includes('1. before Backlog') && positions.includes('at the end'), positions);
    for (const part of ['Move list to another board', 'Position', 'Cards: 3', 'Archived: 0', 'Write brief', 'New labels', 'Urgent (2), Design (2)']) assert.ok(text.includes(part), `the dialog shows ${part}: ${text}`);
    await shoot('move-list', 'dialog.move-dialog');
    await clickText('dialog[open] .dialog-actions', 'Move');
    await closedDialog();
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.toast .toast-label')?.textContent ?? '')) === 'Moved · From Launch', 5000, 'the toast');
    await waitFor(() => JSON.parse(bytes()[2]).data.boards[0] === target, 10000, 'the moved card files');
    const board = boardFile(target);
    assert.deepEqual(board.data.lists.map((list) => list.name), ['Backlog', 'Doing now', 'Shipped', 'Backlog (2)']);
    assert.deepEqual(board.data.labels.map((label) => label.name), ['Urgent', 'Design', 'Urgent (2)', 'Design (2)']);
    assert.ok(!boardFile(LAUNCH).data.lists.some((list) => list.id === BACKLOG));
    const brief = JSON.parse(bytes()[2]);
    assert.equal(brief.data[`list:${target}`], BACKLOG);
    assert.deepEqual(brief.data[`labels:${target}`], board.data.labels.slice(2).map((label) => label.id));
    assert.ok(!Object.keys(brief.data).some((key) => key.endsWith(LAUNCH)));
    await clickText('.toast', 'Undo');
    // The fixture's files were written by hand with sorted members: the program's own write
    // orders them its way, so the records are compared (the store tests compare the bytes).
    const records = () => bytes().map((text) => JSON.parse(text));
    await waitFor(() => JSON.stringify(records().map(sorted)) === JSON.stringify(before.map((text) => sorted(JSON.parse(text)))), 10000, 'the files as before the move');
  });

  test('Export board in each format through the save dialog: ZIP through unzip -t and opened, JSON by its schema, CSV read back', async () => {
    await openBoard('Launch');
    const out = join(home.root, 'exports');
    mkdirSync(out, { recursive: true });
    const dialogs = (answers) => writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify(answers));
    const download = async (label) => {
      const button = await app.browser.$(`//dialog[@open]//button[normalize-space(.)=${JSON.stringify(label)}]`);
      await waitFor(() => button.isEnabled(), 10000, `${label} enabled`);
      await button.click();
    };
    const format = async (label) => (await app.browser.$(`//dialog[@open]//label[.//*[contains(normalize-space(.), ${JSON.stringify(label)})]]//input`)).click();
    await click('.board-options-trigger');
    await menuItem('Export board');
    await waitFor(async () => (await dialogText())?.includes('Cards: 8'), 10000, 'the prepared export');
    const text = await dialogText();
    for (const part of ['ZIP · Quillfen project', 'JSON · Board data', 'CSV · Card table', 'Include archived lists and cards', 'Cards by list', 'Backlog · 3', 'Includes filtered-out cards and all board field values.']) assert.ok(text.includes(part), `the dialog shows ${part}: ${text}`);
    await shoot('export-board', 'dialog.export-dialog');

    // A cancelled save keeps the dialog and writes nothing.
    dialogs([null]);
    await download('Download ZIP');
    await waitFor(() => readFileSync(home.env.QUILLFEN_TEST_DIALOGS, 'utf8') === '[]', 8000, 'the save dialog answered');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok((await dialogText())?.includes('Export board'));
    assert.deepEqual(readdirSync(out), []);

    const zip = join(out, 'Launch.zip');
    dialogs([zip]);
    await download('Download ZIP');
    await closedDialog();
    await waitFor(() => existsSync(zip) && readFileSync(zip).length > 0, 8000, 'the ZIP');
    assert.match(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }), /No errors detected/);
    const unpacked = join(home.root, 'unpacked');
    mkdirSync(unpacked);
    execFileSync('unzip', ['-q', zip, '-d', unpacked]);
    const boards = readdirSync(join(unpacked, '.quillfen/boards'));
    assert.equal(boards.length, 1);
    assert.equal(readdirSync(join(unpacked, '.quillfen/tasks')).length, 8);
    const exported = JSON.parse(readFileSync(join(unpacked, '.quillfen/boards', boards[0]), 'utf8'));
    assert.equal(exported.data.name, 'Launch');
    assert.notEqual(exported.id, LAUNCH);

    await click('.board-options-trigger');
    await menuItem('Export board');
    await waitFor(async () => (await dialogText())?.includes('Cards: 8'), 10000, 'the prepared export');
    await format('JSON · Board data');
    const json = join(out, 'Launch.json');
    dialogs([json]);
    await download('Download JSON');
    await closedDialog();
    await waitFor(() => existsSync(json) && readFileSync(json).length > 0, 8000, 'the JSON');
    const body = readFileSync(json, 'utf8');
    assert.ok(body.endsWith('}\n'));
    const validate = new Ajv({ allErrors: true, strict: false }).compile(BOARD_SCHEMA);
    const value = JSON.parse(body);
    assert.ok(validate(value), JSON.stringify(validate.errors));
    assert.deepEqual(value.cards.map((card) => card.data.order), [1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192]);

    await click('.board-options-trigger');
    await menuItem('Export board');
    await waitFor(async () => (await dialogText())?.includes('Cards: 8'), 10000, 'the prepared export');
    await format('CSV · Card table');
    // The archive choice prepares again: "Download" waits for it.
    await (await app.browser.$('//dialog[@open]//label[.//*[normalize-space(.)="Include archived lists and cards"]]//input')).click();
    await waitFor(async () => (await dialogText())?.includes('Archived included'), 10000, 'the new preparation');
    const csv = join(out, 'Launch.csv');
    dialogs([csv]);
    await download('Download CSV');
    await closedDialog();
    await waitFor(() => existsSync(csv) && readFileSync(csv).length > 0, 8000, 'the CSV');
    const rows = parse(readFileSync(csv, 'utf8'), { bom: true, record_delimiter: '\r\n' });
    assert.deepEqual(rows[0].slice(0, 4), ['Title', 'List', 'Status', 'Priority']);
    assert.equal(rows.length, 9);
    const brief = rows.find((row) => row[0] === 'Write brief');
    assert.deepEqual([brief[1], brief[3], brief[4], brief[6], brief[10]], ['Backlog', 'high', 'Two pages.', '2030-01-05', 'Urgent; Design']);
    assert.deepEqual(rows.slice(1).map((row) => row[1]), ['Backlog', 'Backlog', 'Backlog', 'Backlog (copy)', 'Backlog (copy)', 'Backlog (copy)', 'Doing now', 'Doing now']);

    // The unpacked ZIP opens as a project with the board, its lists, labels and cards.
    const other = tempHome();
    other.env.LANGUAGE = 'en';
    const second = await startApp(other);
    try {
      await openFolderInEnglish(second, other, unpacked);
      const row = await second.browser.$('//*[contains(@class,"nav-boards")]//button[.//*[normalize-space(.)="Launch"]]');
      await row.waitForClickable({ timeout: 20000 });
      await row.click();
      await waitFor(
        async () =>
          JSON.stringify(await second.browser.execute(() => [...document.querySelectorAll('.board-view [data-group] .column-name')].map((name) => name.textContent))) ===
          JSON.stringify(['Backlog', 'Backlog (copy)', 'Doing now', 'Shipped']),
        15000,
        'the exported board’s lists',
      );
      const tiles = await second.browser.execute(() => [...document.querySelectorAll('.board-view .board-tile .tile-name')].map((name) => name.textContent));
      assert.equal(tiles.length, 8);
      assert.ok(tiles.includes('Write brief'));
      const labels = await second.browser.execute(() => [...document.querySelectorAll('.board-view .board-tile')].find((tile) => tile.textContent.includes('Write brief'))?.textContent ?? '');
      assert.ok(labels.includes('Urgent') && labels.includes('Design'), labels);
    } finally {
      await second.stop();
      other.cleanup();
    }
  });

  test('a list copied under the board’s "Card created" rule: the rule’s value in each new card file, the sources untouched', async () => {
    const DOING = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a02';
    await openBoard('Launch');
    await app.hook('addRules', 'Launch', [{ id: '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0f01', enabled: true, when: { kind: 'created' }, then: { kind: 'priority', value: 'low' } }]);
    const before = cardFiles();
    const sources = sourceBytes().filter(([path]) => path.includes('/tasks/'));
    await click(`.board-view [data-group="${DOING}"] .column-menu`);
    await menuItem('Copy list');
    await waitFor(async () => (await dialogText())?.includes('Copy cards · 2'), 5000, 'the copy list dialog');
    assert.equal(await (await input('List name')).getValue(), 'Doing now (copy)');
    await clickText('dialog[open] .dialog-actions', 'Copy');
    await closedDialog();
    await waitFor(() => cardFiles().length === before.length + 2, 10000, 'the copied card files');
    const list = boardFile(LAUNCH).data.lists.find((entry) => entry.name === 'Doing now (copy)');
    const copies = cardFiles()
      .filter((name) => !before.includes(name))
      .map((name) => cardFile(name.slice(0, -5)))
      .sort((a, b) => a.data.order - b.data.order);
    assert.deepEqual(
      copies.map((card) => [card.data.title, card.data.priority, card.data[`list:${LAUNCH}`]]),
      [
        ['Build site', 'low', list.id],
        ['Check links', 'low', list.id],
      ],
    );
    for (const [path, bytes] of sources) assert.ok(readFileSync(join(folder, path)).equals(bytes), `${path} untouched`);
  });
});
