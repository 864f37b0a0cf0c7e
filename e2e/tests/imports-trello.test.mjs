// A board from Trello in the real program, in the New York time zone: a board JSON and a
// Workspace ZIP made by the zip tool, each reviewed and created, its side files checked on
// disk and its tab opened. A zip-slip archive is refused and the folder stays unchanged.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand, shootElement } from '../lib/dialogs.mjs';

const BOARD = 'aaaaaaaaaaaaaaaaaaaaaaaa';
const board = (name, id = BOARD) => ({
  id,
  name,
  lists: [
    { id: 'l1', name: 'To do', pos: 1, idBoard: id },
    { id: 'l2', name: 'No list', pos: 2, idBoard: id },
  ],
  labels: [{ id: 'g1', name: '', color: 'sky_dark', idBoard: id }],
  cards: [
    { id: 'c1', name: 'Call the printer', idList: 'l1', pos: 1, due: '2024-03-10T15:30:00.000Z', dueReminder: 60, idLabels: ['g1'], idChecklists: ['k1'] },
    { id: 'c2', name: 'Ship', idList: 'l2', pos: 1, due: '2024-03-20', dueReminder: 45, closed: true },
  ],
  checklists: [{ id: 'k1', idCard: 'c1', name: 'Steps', checkItems: [{ id: 'i1', name: 'Quote', state: 'complete', pos: 1 }] }],
  actions: [{ type: 'commentCard' }],
});

describe('a board from Trello', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const sideFiles = (kind) => (existsSync(join(folder, '.quillfen', kind)) ? readdirSync(join(folder, '.quillfen', kind)).filter((n) => n.endsWith('.json')).sort() : []);
  const readJson = (...parts) => JSON.parse(readFileSync(join(folder, '.quillfen', ...parts), 'utf8'));
  const clickText = async (text) => {
    const element = await (await $('dialog[open]')).$(`button=${text}`);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  const shoot = (name) => shootElement(app.browser, 'dialog[open]', name, { settle: true });
  const openDialog = async () => {
    await runCommand(app.browser, 'Import from Trello');
    await waitFor(async () => (await dialogText())?.includes('Choose a board JSON file or a Trello Workspace ZIP.'), 8000, 'the Trello dialog');
  };
  const pick = async (kind, path) => (await $(`dialog[open] [data-testid="trello-${kind}"]`)).setValue(path);
  const closeDialog = async () => {
    await app.browser.keys('Escape');
    await waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    home.env.TZ = 'America/New_York';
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

  test('a zip-slip archive and a JSON with a repeated key are refused; the folder is unchanged', async () => {
    const tree = join(home.root, 'slip', 'inner');
    mkdirSync(tree, { recursive: true });
    writeFileSync(join(home.root, 'slip', 'evil.json'), JSON.stringify(board('Evil')));
    // zip keeps "../" in a name given on its command line.
    execFileSync('zip', ['-q', join(home.root, 'slip.zip'), '../evil.json'], { cwd: tree });
    const before = JSON.stringify([sideFiles('boards'), sideFiles('tasks'), readdirSync(folder).sort()]);
    await openDialog();
    await pick('zip', join(home.root, 'slip.zip'));
    await waitFor(async () => (await dialogText()).includes('../evil.json: Unsafe path, reserved name or file system link in the ZIP. Check the export.'), 8000, 'the path error');
    writeFileSync(join(home.root, 'twice.json'), '{"name":"A","name":"B","lists":[],"cards":[]}');
    await pick('json', join(home.root, 'twice.json'));
    await waitFor(async () => (await dialogText()).includes('Export a single Trello board with its lists and cards as JSON.'), 8000, 'the format error');
    assert.equal(JSON.stringify([sideFiles('boards'), sideFiles('tasks'), readdirSync(folder).sort()]), before);
    await closeDialog();
  });

  test('a board JSON: the review, then the board and its cards on disk, its tab open', async () => {
    writeFileSync(join(home.root, 'launch.json'), JSON.stringify(board('Launch')));
    await openDialog();
    await pick('json', join(home.root, 'launch.json'));
    await waitFor(async () => (await dialogText()).includes('launch.json · Cards: 2'), 8000, 'the file checked');
    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes('Creates a new board with standalone cards.'), 5000, 'the review');
    const review = await dialogText();
    assert.match(review, /fixture-notes \/ Launch/);
    assert.match(review, /Local folder, no sync/);
    assert.match(review, /Call the printer · 2024-03-10 11:30/);
    assert.match(review, /No list \(2\)/);
    assert.match(review, /America\/New_York/);
    assert.match(review, /Skipped reminders: 1/);
    await shoot('trello-review');
    const create = await (await $('dialog[open]')).$('button=Create board');
    assert.equal(await create.isEnabled(), false);
    await (await $('dialog[open] .choice input[type=checkbox]')).click();
    assert.equal(sideFiles('boards').length, 0);
    await create.click();
    await waitFor(async () => (await dialogText()) === null, 8000, 'the dialog to close');
    await waitFor(() => sideFiles('boards').length === 1 && sideFiles('tasks').length === 2, 8000, 'the side files');
    const file = readJson('boards', sideFiles('boards')[0]);
    assert.equal(file.data.name, 'Launch');
    assert.deepEqual(file.data.lists.map((l) => l.name), ['To do', 'No list (2)']);
    assert.deepEqual(file.data.labels.map((l) => [l.name, l.color]), [['Sky', 'teal']]);
    const cards = sideFiles('tasks').map((n) => readJson('tasks', n).data);
    const call = cards.find((c) => c.title === 'Call the printer');
    assert.equal(call.due, '2024-03-10');
    assert.equal(call.dueTime, '11:30');
    assert.equal(call.reminder, 60);
    assert.deepEqual(call.checklists[0].items.map((i) => [i.text, i.checked]), [['Quote', true]]);
    const ship = cards.find((c) => c.title === 'Ship');
    assert.equal(ship[`archived:${file.id}`], true);
    assert.equal(ship.reminder, undefined);
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.tab.selected')].some((tab) => tab.textContent.includes('Launch'))), 8000, 'the board tab');
  });

  test('a Workspace ZIP: one board chosen, copies of one board skipped, other files counted', async () => {
    const dir = join(home.root, 'workspace');
    mkdirSync(join(dir, 'boards'), { recursive: true });
    mkdirSync(join(dir, 'attachments'), { recursive: true });
    writeFileSync(join(dir, 'boards', 'one.json'), JSON.stringify(board('Roadmap', 'bbbbbbbbbbbbbbbbbbbbbbbb')));
    writeFileSync(join(dir, 'boards', 'two.json'), JSON.stringify(board('Team', 'cccccccccccccccccccccccc')));
    writeFileSync(join(dir, 'boards', 'copy.json'), JSON.stringify(board('Copy', 'dddddddddddddddddddddddd')));
    writeFileSync(join(dir, 'boards', 'copy2.json'), JSON.stringify(board('Copy again', 'dddddddddddddddddddddddd')));
    writeFileSync(join(dir, 'attachments', 'a.png'), 'png');
    execFileSync('zip', ['-q', '-r', join(home.root, 'workspace.zip'), 'boards', 'attachments'], { cwd: dir });
    await openDialog();
    await pick('zip', join(home.root, 'workspace.zip'));
    await waitFor(async () => (await dialogText()).includes('workspace.zip · Boards available: 2'), 8000, 'the ZIP checked');
    const text = await dialogText();
    assert.match(text, /Skipped files: 2/);
    assert.match(text, /Other files left unopened: 1/);
    const team = await (await $('dialog[open]')).$('label*=Team');
    await team.click();
    await shoot('trello-source');
    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes('boards/two.json'), 5000, 'the review');
    assert.match(await dialogText(), /Other boards excluded: 1/);
    await (await $('dialog[open] .choice input[type=checkbox]')).click();
    await clickText('Create board');
    await waitFor(async () => (await dialogText()) === null, 8000, 'the dialog to close');
    await waitFor(() => sideFiles('boards').length === 2, 8000, 'the second board');
    assert.ok(sideFiles('boards').some((n) => readJson('boards', n).data.name === 'Team'));
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.tab.selected')].some((tab) => tab.textContent.includes('Team'))), 8000, 'the board tab');
  });
});
