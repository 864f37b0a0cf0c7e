// Board copies, board templates and list copies in the real program: what each dialog shows and
// the board and card files each writes, the source's files byte for byte unchanged.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers } from '../lib/boards.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LAUNCH = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0b01';
const BACKLOG = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0a01';

/** The value with every object's members in name order. */
const sorted = (value) =>
  Array.isArray(value) ? value.map(sorted) : value && typeof value === 'object' ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])])) : value;

describe('board copies', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const { $, read, boardFile, cardFile, cardFiles, click, clickText, menuItem, dialogText, closedDialog, columns } = boardHelpers(
    () => app,
    () => folder,
  );
  const boardIds = () => readdirSync(join(folder, '.quillfen/boards')).filter((name) => name.endsWith('.json')).map((name) => name.slice(0, -5)).sort();
  const sourceBytes = () => [`.quillfen/boards/${LAUNCH}.json`, ...cardFiles().map((name) => `.quillfen/tasks/${name}`)].map((path) => [path, readFileSync(join(folder, path))]);
  const input = (label) => app.browser.$(`//dialog[@open]//label[.//*[normalize-space(.)=${JSON.stringify(label)}]]//input`);
  const shoot = async (name, selector) => {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const image = await screenshot(app.browser);
    const box = await app.browser.execute((selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
    }, selector);
    const s = box.scale;
    writeFileSync(join(shots, `${name}.png`), cropPng(image, { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) }));
  };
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
});
