// A long table in the real program: it builds only the rows around the view (a window that moves
// in batches of 36 rows), the rows a scroll brings into view are there in the next frames, the
// rest of the window follows, and a row built that way writes its card like any other.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers } from '../lib/boards.mjs';
import { viewHelpers } from '../lib/views.mjs';

const PLANS = '5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0b01';
const LIST = '5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0a01';
const BRIEF = '5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0c01';
const PAID = 'field:5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0f03';
const EXTRA = 400;
const extra = (k) => `5c3e9a40-7b1d-4f2a-8e61-${String(k).padStart(12, '0')}`;

describe('a long board table', () => {
  let home;
  let app;
  let folder;
  const h = boardHelpers(() => app, () => folder);
  const v = viewHelpers(() => app.browser);

  /** The rows the table has built: index (from 0) and title, in document order, and the rows it should build where it is scrolled. */
  const rows = () =>
    app.browser.execute(() => {
      const table = document.querySelector('.board-table');
      const count = Number(table.getAttribute('aria-rowcount')) - 1;
      const first = Math.floor(table.scrollTop / 40);
      const end = Math.min(count, Math.max(first + 1, Math.ceil((table.scrollTop + table.clientHeight) / 40)));
      const built = [...table.querySelectorAll('.table-body > .table-row')].map((row) => ({
        index: Number(row.getAttribute('aria-rowindex')) - 2,
        top: row.style.top,
        title: row.querySelector('.card-title').textContent,
      }));
      const start = Math.max(0, first - (first % 36) - 6);
      return { built, visible: [first, end], window: [start, Math.min(count, start + Math.ceil(table.clientHeight / 40) + 1 + 42)] };
    });
  const indexes = (from, to) => Array.from({ length: to - from }, (_, k) => from + k);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boardviews');
    // The fixture's one dated card is due on a day its own suite sets; any calendar day reads here.
    const brief = join(folder, `.quillfen/tasks/${BRIEF}.json`);
    writeFileSync(brief, readFileSync(brief, 'utf8').replace('"TODAY"', '"2027-01-04"'));
    // The fixture's five cards come first, then the extra ones in their order.
    for (let k = 0; k < EXTRA; k++) {
      const data = { boards: [PLANS], due: null, [`list:${PLANS}`]: LIST, order: 1024 * (k + 100), priority: 'normal', status: 'todo', title: `Row ${k}` };
      writeFileSync(join(folder, `.quillfen/tasks/${extra(k)}.json`), `${JSON.stringify({ block: null, data, id: extra(k), page: null, version: 1 }, null, 2)}\n`);
    }
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await app.browser.$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await h.clickText('.nav-boards', 'Plans');
    await (await app.browser.$('.board-view [data-group]')).waitForExist({ timeout: 10000 });
    await v.clickText('.board-view-switch button', 'Table');
    await (await app.browser.$('.board-table .table-body .table-row')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('builds the window around the view, the visible rows first after a scroll, each row in its place', async () => {
    const settled = async (what) => {
      let seen;
      await waitFor(async () => {
        seen = await rows();
        return seen.built.length === seen.window[1] - seen.window[0];
      }, 10000, what);
      assert.deepEqual(seen.built.map((row) => row.index), indexes(...seen.window));
      assert.deepEqual(seen.built.map((row) => row.top), seen.built.map((row) => `${row.index * 40}px`));
      const extras = seen.built.filter((row) => row.index >= 5);
      assert.deepEqual(extras.map((row) => row.title), extras.map((row) => `Row ${row.index - 5}`));
      return seen;
    };
    const top = await settled('the window at the top');
    assert.equal(top.window[0], 0);
    assert.ok(top.window[1] < EXTRA, `a window, not every row: ${top.window}`);

    // A few frames after a jump the visible rows are built, and no row outside the window is.
    for (const row of [300, 120, 380]) {
      await app.browser.executeAsync((row, done) => {
        document.querySelector('.board-table').scrollTop = row * 40;
        requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      }, row);
      const now = await rows();
      const built = now.built.map((item) => item.index);
      assert.deepEqual(built.filter((index) => index >= now.visible[0] && index < now.visible[1]), indexes(...now.visible), `the rows in view at row ${row}`);
      assert.ok(built.every((index) => index >= now.window[0] && index < now.window[1]), `only the window's rows at row ${row}: ${built}`);
      await settled(`the window at row ${row}`);
    }
  });

  test('a row built after a scroll writes its card', async () => {
    await app.browser.execute(() => (document.querySelector('.board-table').scrollTop = 200 * 40));
    const label = 'Paid: Row 198';
    const box = await app.browser.$(`.board-table [aria-label=${JSON.stringify(label)}]`);
    await box.waitForClickable({ timeout: 5000 });
    await box.click();
    await waitFor(() => JSON.parse(readFileSync(join(folder, `.quillfen/tasks/${extra(198)}.json`), 'utf8')).data[PAID] === true, 5000, 'the check on disk');
  });
});
