// My day in the real program, on a folder project with boards and cards written as side files:
// the sections by due date, "Show completed", cards archived or on a closed board left out, a
// card linked to a page line showing that line and leading to it; a cropped screenshot.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const OPEN = 'c0a8d1e2-0000-4000-8000-0000000000b1';
const CLOSED = 'c0a8d1e2-0000-4000-8000-0000000000b2';
const LIST = 'c0a8d1e2-0000-4000-8000-0000000000a1';

/** The local day `days` from today, as the program reads due dates. */
function day(days) {
  const date = new Date();
  date.setDate(date.getDate() + days);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
let serial = 0;
function cardFile(fields, place = { page: null, block: null }) {
  serial++;
  const id = `c0a8d1e2-0000-4000-8000-${String(serial).padStart(12, '0')}`;
  return {
    id,
    body: json({
      block: place.block,
      data: { boards: [OPEN], due: null, [`list:${OPEN}`]: LIST, order: serial * 1024, priority: 'normal', status: 'todo', ...fields },
      id,
      page: place.page,
      version: 1,
    }),
  };
}

describe('My day', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const { texts, text, clickText, crop } = viewHelpers(b);
  const sections = () =>
    b().execute(() =>
      [...document.querySelectorAll('.day-view .day-section')].map((section) => ({
        key: section.dataset.section,
        heading: section.querySelector('h2 span').textContent,
        count: section.querySelector('.day-count').textContent,
        cards: [...section.querySelectorAll('.card-line-name')].map((el) => el.textContent),
      })),
    );
  const writeCard = (card) => writeFileSync(join(folder, '.quillfen', 'tasks', `${card.id}.json`), card.body);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'project');
    mkdirSync(join(folder, '.quillfen', 'boards'), { recursive: true });
    mkdirSync(join(folder, '.quillfen', 'tasks'), { recursive: true });
    writeFileSync(join(folder, '.quillfen', 'project.json'), json({ id: 'c0a8d1e2-0000-4000-8000-0000000000f1', version: 1 }));
    writeFileSync(join(folder, 'Tasks.md'), '# Tasks\n\n- [ ] Water plants\n- [ ] Other line\n');
    const board = (id, name, closed) => json({ data: { columns: {}, fields: [], labels: [], lists: [{ id: LIST, name: 'To do' }], name, ...(closed ? { closed: true } : {}) }, id, version: 1 });
    writeFileSync(join(folder, '.quillfen', 'boards', `${OPEN}.json`), board(OPEN, 'Launch', false));
    writeFileSync(join(folder, '.quillfen', 'boards', `${CLOSED}.json`), board(CLOSED, 'Old plans', true));
    for (const card of [
      cardFile({ title: 'Pay invoice', due: day(-1) }),
      cardFile({ title: 'Call the printer', due: day(0) }),
      cardFile({ title: 'Plan the trip', due: day(3), dueTime: '10:30' }),
      cardFile({ title: 'Book flights', due: day(3), dueTime: '08:00' }),
      cardFile({ title: 'Read the brief' }),
      cardFile({ title: 'Sent the report', due: day(-1), status: 'done' }),
      cardFile({ title: 'Archived card', [`archived:${OPEN}`]: true }),
      cardFile({ title: 'Closed board card', boards: [CLOSED], [`list:${OPEN}`]: undefined, [`list:${CLOSED}`]: LIST }),
      cardFile({ title: 'Loose idea', boards: [], [`list:${OPEN}`]: undefined }),
    ]) {
      writeCard(card);
    }
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await texts('.tree [role="treeitem"]')).length === 1, LONG, 'the tree');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the sidebar opens My day: sections by due date with their counts, archived and closed-board cards left out', async () => {
    await clickText('.sidebar .nav-label', 'My day');
    await (await b().$('.day-view')).waitForExist({ timeout: LONG });
    assert.equal(await text('.day-view h1'), 'My day');
    const weekday = new Intl.DateTimeFormat('en', { weekday: 'long', day: 'numeric', month: 'long' }).format(new Date());
    assert.equal(await text('.day-view .day-date'), weekday);
    assert.deepEqual(await sections(), [
      { key: 'overdue', heading: 'Overdue', count: '1', cards: ['Pay invoice'] },
      { key: 'today', heading: 'Today', count: '1', cards: ['Call the printer'] },
      { key: 'later', heading: 'Later', count: '2', cards: ['Book flights', 'Plan the trip'] },
      { key: 'noDate', heading: 'No due date', count: '2', cards: ['Read the brief', 'Loose idea'] },
    ]);
    const places = await b().execute(() => Object.fromEntries([...document.querySelectorAll('.day-view .card-line')].map((line) => [line.querySelector('.card-line-name').textContent, line.querySelector('.card-line-place')?.textContent ?? null])));
    assert.equal(places['Loose idea'], 'No board');
    assert.equal(places['Pay invoice'], 'Launch');
    assert.equal(await b().execute(() => document.querySelector('.day-view [data-section="overdue"] .card-line-due').classList.contains('overdue')), true);
    assert.equal(await b().execute(() => document.querySelector('.day-view [data-section="today"] .card-line-due').textContent), 'Today');
    // Without a cloud project there is no "My tasks" filter.
    assert.deepEqual(await texts('.day-view .day-filters label'), ['Show completed']);
  });

  test('"Show completed" adds the done card due yesterday under Later, and takes it away again', async () => {
    await clickText('.day-view .day-filters label', 'Show completed');
    await waitFor(async () => (await sections()).find((s) => s.key === 'later')?.count === '3', 5000, 'the done card');
    assert.deepEqual((await sections()).find((s) => s.key === 'later').cards, ['Sent the report', 'Book flights', 'Plan the trip']);
    assert.equal(await b().execute(() => [...document.querySelectorAll('.day-view .card-line.done .card-line-name')].map((el) => el.textContent).join()), 'Sent the report');
    await crop('.day-view', 'my-day');
    await clickText('.day-view .day-filters label', 'Show completed');
    await waitFor(async () => (await sections()).find((s) => s.key === 'later')?.count === '2', 5000, 'the done card to go');
  });

  test('a card linked to a page line shows the line, and "Go to source block" opens the page', async () => {
    // The page's side file gives the line's id once the page is saved.
    await app.hook('edit', 'Tasks.md', '# Tasks\n\n- [ ] Water plants\n- [ ] Other line\n\n');
    await app.hook('flush');
    const dir = join(folder, '.quillfen', 'pages');
    const side = readdirSync(dir).map((name) => JSON.parse(readFileSync(join(dir, name), 'utf8'))).find((page) => page.path === 'Tasks.md');
    assert.ok(side, 'the page side file');
    // The third block of the page is the first check line: its id is the third anchor. Side
    // files changed while the project is open make it read-only, so it is closed first.
    const lineId = side.anchors[2].id;
    const linked = cardFile({ due: day(2) }, { page: side.id, block: lineId });
    await app.hook('close');
    writeCard(linked);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => !(await app.hook('state'))?.awaitingDisk, LONG, 'the project again');
    await clickText('.sidebar .nav-label', 'My day');
    await waitFor(async () => (await sections()).find((s) => s.key === 'later')?.cards.includes('Water plants'), LONG, 'the linked card').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await sections())}`);
    });
    const source = await b().execute((id) => document.querySelector(`.day-view .card-line[data-card="${id}"] .card-line-source`)?.getAttribute('aria-label'), linked.id);
    assert.equal(source, 'Go to source block · Tasks.md');
    await b().execute((id) => document.querySelector(`.day-view .card-line[data-card="${id}"] .card-line-source`).click(), linked.id);
    await waitFor(async () => (await b().getTitle()) === 'Tasks · Quillfen', 8000, 'the page to open');
  });
});
