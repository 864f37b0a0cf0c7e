// The project overview in the real program: its pages (six and "Library"), open boards and
// open cards with "My day"; and an empty project's start form, whose "New page" writes a page
// and whose "Keyboard shortcuts" opens the help; a cropped screenshot.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const OPEN = 'd1b2c3d4-0000-4000-8000-0000000000b1';
const CLOSED = 'd1b2c3d4-0000-4000-8000-0000000000b2';

const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
const card = (n, title, data = {}) => {
  const id = `d1b2c3d4-0000-4000-8000-${String(n).padStart(12, '0')}`;
  return [id, json({ block: null, data: { boards: [OPEN], due: null, order: n * 1024, priority: 'normal', status: 'todo', title, ...data }, id, page: null, version: 1 })];
};

describe('project overview', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const { texts, text, clickText, crop } = viewHelpers(b);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'Garden');
    mkdirSync(join(folder, '.quillfen', 'boards'), { recursive: true });
    mkdirSync(join(folder, '.quillfen', 'tasks'), { recursive: true });
    mkdirSync(join(folder, 'beds'));
    writeFileSync(join(folder, '.quillfen', 'project.json'), json({ id: 'd1b2c3d4-0000-4000-8000-0000000000f1', version: 1 }));
    for (const name of ['Roses', 'Tulips', 'Herbs', 'Compost', 'Tools', 'Seeds']) writeFileSync(join(folder, `${name}.md`), `# ${name}\n`);
    writeFileSync(join(folder, 'beds', 'North.md'), '# North\n');
    const board = (id, name, closed) => json({ data: { columns: {}, fields: [], labels: [], lists: [], name, ...(closed ? { closed: true } : {}) }, id, version: 1 });
    writeFileSync(join(folder, '.quillfen', 'boards', `${OPEN}.json`), board(OPEN, 'Planting', false));
    writeFileSync(join(folder, '.quillfen', 'boards', `${CLOSED}.json`), board(CLOSED, 'Last year', true));
    for (const [id, body] of [card(1, 'Water the roses', { due: '2030-05-02' }), card(2, 'Buy seeds', { due: '2030-05-01' }), card(3, 'Dig beds', { status: 'done' }), card(4, 'Old chore', { boards: [CLOSED] })]) {
      writeFileSync(join(folder, '.quillfen', 'tasks', `${id}.json`), body);
    }
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await texts('.tree [role="treeitem"]')).length > 0, LONG, 'the tree');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the overview tab: six of seven pages and "Library", open boards, open cards by due date, "My day"', async () => {
    await clickText('.sidebar .nav-label', 'Project overview');
    await (await b().$('.project-overview')).waitForExist({ timeout: LONG });
    assert.equal(await text('.project-overview h1'), 'Garden');
    assert.equal(await text('.project-overview .overview-hint'), 'Pages, boards and linked notes in one project.');
    assert.equal(await text('.overview-pages .overview-count'), '7');
    assert.equal((await texts('.overview-pages .overview-name')).length, 6);
    assert.deepEqual(await texts('.overview-boards .overview-name'), ['Planting']);
    assert.deepEqual(await texts('.overview-cards .card-line-name'), ['Buy seeds', 'Water the roses']);
    assert.equal(await text('.overview-cards .overview-count'), '2');
    assert.equal(await b().execute(() => document.querySelector('.project-overview').classList.contains('start-view')), false);
    await crop('.workspace-view', 'project-overview');
    // The window and its tab are named in the user's language, not by the view's kind.
    const named = (name) =>
      waitFor(async () => (await b().getTitle()) === `${name} · Quillfen` && (await text('.tab.selected .tab-target'))?.trim() === name, LONG, `the tab “${name}”`).catch(async (e) => {
        throw new Error(`${e.message}: ${await b().getTitle()} / ${await text('.tab.selected .tab-target')}`);
      });
    await named('Project overview');
    await clickText('.overview-pages button', 'Library');
    await (await b().$('.page-library')).waitForExist({ timeout: LONG });
    await named('Library');
    await clickText('.sidebar .nav-label', 'Project overview');
    await clickText('.overview-cards button', 'My day');
    await (await b().$('.day-view')).waitForExist({ timeout: LONG });
    await named('My day');
  });

  test('an empty project opens on the start form: "New page" writes a page, "Keyboard shortcuts" opens the help', async () => {
    await app.hook('close');
    const empty = join(home.root, 'Empty');
    mkdirSync(empty);
    await openFolderInEnglish(app, home, empty);
    await (await b().$('.project-overview.empty.start-view')).waitForExist({ timeout: LONG });
    assert.equal(await text('.project-overview h1'), 'Empty');
    assert.equal(await text('.overview-pages .overview-empty'), 'Project documents and notes will appear here.');
    assert.equal(await text('.overview-boards .overview-empty'), 'Project boards will appear here.');
    assert.equal(await text('.overview-cards .overview-empty'), 'There are no open cards yet.');
    assert.ok((await texts('.overview-footer button')).includes('Keyboard shortcuts'));
    await crop('.project-overview', 'start-form');
    await clickText('.overview-footer button', 'Keyboard shortcuts');
    await waitFor(() => b().execute(() => !!document.querySelector('dialog.keyboard-help[open]')), LONG, 'the help');
    await b().keys('Escape');
    await waitFor(() => b().execute(() => !document.querySelector('dialog.keyboard-help[open]')), 5000, 'the help to close');
    await clickText('.overview-actions button', 'New page');
    await waitFor(() => readdirSync(empty).some((name) => name.endsWith('.md')), LONG, 'the new page on disk');
    await (await b().$('.workspace-view .block-editor')).waitForExist({ timeout: LONG });
  });
});
