// The board's other views and its filters in the real program: rules and sorting, the table,
// list, gallery, calendar and timeline, saved views, each clicked and typed through as a user
// would, with the card files checked on disk.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { boardHelpers } from '../lib/boards.mjs';
import { cachedValues } from '../lib/cache.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

const PLANS = '5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0b01';
const card = (n) => `5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0c0${n}`;
const BRIEF = card(1);
const LOGIN = card(2);
const PARTY = card(3);
const CHAIRS = card(4);
const SOMEDAY = card(5);
const NOTES = 'field:5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0f01';
const COST = 'field:5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0f02';
const PAID = 'field:5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0f03';

/** The local date of a moment, as the program's "today" reads it. */
function localDay(at = new Date()) {
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
}

/** The date `n` days after a date, by the calendar. */
function plusDays(date, n) {
  const at = new Date(`${date}T00:00:00Z`);
  at.setUTCDate(at.getUTCDate() + n);
  return at.toISOString().slice(0, 10);
}

describe('board views', () => {
  let home;
  let app;
  let folder;
  const h = boardHelpers(() => app, () => folder);
  const v = viewHelpers(() => app.browser);
  const { $, click, cardFile } = h;
  /** The titles the view shows, in order: tiles, rows or list items. */
  const shownTitles = () => app.browser.execute(() => [...document.querySelectorAll('.board-view [data-card] .tile-name, .board-view [data-card] .card-title')].map((el) => el.textContent));
  const chips = () => v.texts('.board-chips .board-chip > span');
  /** Switches the board to a view by its name in the switch. */
  const view = async (name, ready) => {
    await v.clickText('.board-view-switch button', name);
    await (await $(ready)).waitForExist({ timeout: 10000 });
  };
  // The driver's own typing drops the second of two equal letters in a row ("three" arrives as
  // "thre"); each letter pressed and let go in turn arrives whole.
  const type = (text) => pressKeys(app.browser, ...text);
  const cell = (label) => `.board-table [aria-label=${JSON.stringify(label)}]`;
  const select = async (selector, text) => {
    const element = await $(selector);
    await element.waitForExist({ timeout: 3000 });
    await element.selectByVisibleText(text);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boardviews');
    // "Write brief" is due today wherever and whenever the suite runs.
    const brief = join(folder, `.quillfen/tasks/${BRIEF}.json`);
    writeFileSync(brief, readFileSync(brief, 'utf8').replace('"TODAY"', JSON.stringify(localDay())));
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await h.clickText('.nav-boards', 'Plans');
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('rules and sorting: an OR group inside AND with today and a number, labels "Has", two sort keys; chips; Clear filters', async () => {
    await click('.board-filter-trigger');
    await click('.board-rules-trigger');
    await waitFor(() => v.text('dialog[open] h2').then((title) => title === 'Rules and sorting'), 5000, 'the dialog');
    const root = 'dialog[open] .rules-group[data-depth="1"]';
    // AND [ labels has Bug, OR [ due is today, Cost > 30 ] ]
    await v.clickText(`${root} > .rules-row button`, 'Condition');
    await select(`${root} > .condition-row select[aria-label="Field"]`, 'Labels');
    assert.deepEqual(await v.texts(`${root} > .condition-row select[aria-label="Operator"] option`), ['Has', 'Does not have', 'Is empty', 'Is set']);
    assert.equal(await $(`${root} > .condition-row select[aria-label="Value"]`).getValue(), '5c3e9a40-7b1d-4f2a-8e61-1d2c3b4a0e01');
    await v.clickText(`${root} > .rules-row button`, 'Group');
    const nested = `${root} > .rules-group[data-depth="2"]`;
    assert.equal(await $(`${nested} select`).getValue(), 'or');
    await v.clickText(`${nested} > .rules-row button`, 'Condition');
    await select(`${nested} > .condition-row select[aria-label="Field"]`, 'Due date');
    assert.equal(await $(`${nested} > .condition-row select[aria-label="Value"]`).getValue(), 'today');
    await v.clickText(`${nested} > .rules-row button`, 'Condition');
    const cost = `${nested} > .condition-row:nth-of-type(3)`;
    await select(`${cost} select[aria-label="Field"]`, 'Cost');
    await select(`${cost} select[aria-label="Operator"]`, '>');
    // Apply waits for a value.
    assert.equal(await $('dialog[open] button[type="submit"]').isEnabled(), false);
    assert.equal(await v.text('dialog[open] .form-error'), 'Check the fields and empty groups.');
    await click(`${cost} input[aria-label="Value"]`);
    await type('30');
    // Cost descending, then title.
    await v.clickText('dialog[open] button', 'Add sort');
    await select('dialog[open] .sort-row select[aria-label="Sort field"]', 'Cost');
    await select('dialog[open] .sort-row select[aria-label="Direction"]', 'Descending');
    await v.clickText('dialog[open] button', 'Add sort');
    await select('dialog[open] .sort-row:nth-of-type(2) select[aria-label="Sort field"]', 'Title');
    await click('dialog[open] button[type="submit"]');
    await h.closedDialog();
    await waitFor(async () => JSON.stringify(await shownTitles()) === JSON.stringify(['Fix login', 'Write brief']), 5000, 'the rules and sort applied');
    assert.deepEqual(await chips(), ['Rules: 3', 'Sort by: 2']);
    assert.equal(await app.browser.execute(() => document.querySelector('.board-filter-trigger').getAttribute('aria-pressed')), 'true');
    // Reopened, the dialog shows the rules as applied.
    await click('.board-filter-trigger');
    await click('.board-rules-trigger');
    await waitFor(async () => (await v.texts('dialog[open] .condition-row select[aria-label="Field"]')).length === 3, 5000, 'the conditions shown again');
    assert.equal(await $('dialog[open] .rules-group[data-depth="2"] .condition-row:nth-of-type(3) input[aria-label="Value"]').getValue(), '30');
    await v.clickText('dialog[open] button', 'Cancel');
    await h.closedDialog();
    await h.clickText('.board-chips', 'Clear filters');
    await waitFor(async () => (await chips()).length === 0, 5000, 'the chips gone');
    assert.deepEqual(await shownTitles(), ['Write brief', 'Fix login', 'Plan party', 'Order chairs', 'Someday']);
    // Nothing of the cards changed on disk.
    assert.equal(cardFile(LOGIN).data[COST], 40);
    assert.ok(cardFile(PARTY) && cardFile(CHAIRS));
  });

  test('table: selects, text, number and check cells written to the card files; Escape and a cleared cell', async () => {
    await view('Table', '.board-table .table-body .table-row');
    assert.deepEqual(await v.texts('.board-table .table-body .card-title'), ['Write brief', 'Fix login', 'Plan party', 'Order chairs', 'Someday']);
    assert.deepEqual(await v.texts('.board-table .table-head [role="columnheader"]'), ['Card', 'Status', 'Due date', 'Priority', 'Notes', 'Cost', 'Paid', 'Review']);
    await select(cell('Status: Write brief'), 'In progress');
    await waitFor(() => cardFile(BRIEF).data.status === 'doing', 5000, 'the status on disk');
    await select(cell('Priority: Order chairs'), 'High');
    await waitFor(() => cardFile(CHAIRS).data.priority === 'high', 5000, 'the priority on disk');

    // A text: Shift+Enter breaks the line, Enter commits.
    await click(cell('Notes: Write brief'));
    await type('alpha');
    await pressChord(app.browser, ['Shift'], 'Enter');
    await type('beta');
    // The area grows over the rows below while typed in; the rows stay where they were.
    const grown = await app.browser.execute((s) => document.querySelector(s).getBoundingClientRect().height, cell('Notes: Write brief'));
    assert.ok(grown > 40, `the text area grew: ${grown}`);
    assert.equal(await app.browser.execute(() => document.querySelector('.board-table .table-body .table-row:nth-child(2)').style.top), '40px');
    await pressKeys(app.browser, 'Enter');
    await waitFor(() => cardFile(BRIEF).data[NOTES] === 'alpha\nbeta', 5000, 'the text on disk');

    // A stored CR LF text keeps its line ends; leaving the cell commits.
    await click(cell('Notes: Order chairs'));
    await pressChord(app.browser, ['Control'], 'End');
    await pressChord(app.browser, ['Shift'], 'Enter');
    await type('line three');
    // Keys reach the page after the driver returns: the click must not overtake them.
    await waitFor(async () => (await $(cell('Notes: Order chairs')).getValue()).endsWith('three'), 5000, 'the typed line');
    await click(cell('Status: Plan party'));
    await waitFor(() => cardFile(CHAIRS).data[NOTES] === 'line one\r\nline two\r\nline three', 5000, 'the CR LF text on disk');

    // Escape puts the stored text back and writes nothing.
    const before = h.cardTexts();
    await click(cell('Notes: Plan party'));
    await type('junk');
    await pressKeys(app.browser, 'Escape');
    await waitFor(async () => (await app.browser.execute(() => document.activeElement?.tagName)) !== 'TEXTAREA', 5000, 'the cell left');
    assert.equal(await $(cell('Notes: Plan party')).getValue(), '');
    assert.deepEqual(h.changedCards(before), []);

    // A cleared text writes null.
    await click(cell('Notes: Write brief'));
    await pressChord(app.browser, ['Control'], 'a');
    await pressKeys(app.browser, 'Backspace', 'Enter');
    await waitFor(() => cardFile(BRIEF).data[NOTES] === null, 5000, 'the cleared text on disk as null');

    // A number, typed over, and a check.
    await click(cell('Cost: Plan party'));
    await pressChord(app.browser, ['Control'], 'a');
    await type('15.5');
    await pressKeys(app.browser, 'Enter');
    await waitFor(() => cardFile(PARTY).data[COST] === 15.5, 5000, 'the number on disk');
    await click(cell('Paid: Write brief'));
    await waitFor(() => cardFile(BRIEF).data[PAID] === true, 5000, 'the check on disk');
    // A number that is no number is marked and not written.
    await click(cell('Cost: Fix login'));
    await pressChord(app.browser, ['Control'], 'a');
    await type('-');
    await pressKeys(app.browser, 'Enter');
    await waitFor(async () => (await h.toast()) === 'Check the field value.', 5000, 'the refusal');
    assert.equal(await $(cell('Cost: Fix login')).getAttribute('aria-invalid'), 'true');
    assert.equal(cardFile(LOGIN).data[COST], 40);
    await pressKeys(app.browser, 'Escape');
    assert.equal(await $(cell('Cost: Fix login')).getValue(), '40');
    await v.clickText('.toast button', 'Close');
  });

  test('table: "Columns and totals" hides a column and totals the shown rows in the footer; a field renamed from its heading', async () => {
    await click('.table-columns-trigger');
    await waitFor(() => v.text('dialog[open] h2').then((title) => title === 'Columns and totals'), 5000, 'the dialog');
    await click('dialog[open] [aria-label="Show: Priority"]');
    await select('dialog[open] [aria-label="Total: Cost"]', 'Sum');
    await select('dialog[open] [aria-label="Total: Paid"]', 'Checked');
    await select('dialog[open] [aria-label="Total: Due date"]', 'Earliest date');
    assert.deepEqual(await v.texts('dialog[open] [aria-label="Total: Notes"] option'), ['No total', 'Filled', 'Empty']);
    await v.clickText('dialog[open] button', 'Apply');
    await h.closedDialog();
    assert.ok(!(await v.texts('.board-table .table-head [role="columnheader"]')).includes('Priority'));
    const footer = () => app.browser.execute(() => Object.fromEntries([...document.querySelectorAll('.board-table .table-foot .total')].filter((el) => el.textContent).map((el) => [el.dataset.column, el.textContent])));
    assert.deepEqual(await footer(), { due: 'Earliest date' + 'Jan 10, 2020', [COST]: 'Sum60.5', [PAID]: 'Checked2' });
    // Totals count only the rows the filters show.
    await click('.board-filter-trigger');
    await click('.board-filter input[type=search]');
    await type('login');
    await waitFor(async () => (await footer())[COST] === 'Sum40', 5000, 'the total of the one row shown');
    await pressKeys(app.browser, 'Escape');
    await waitFor(async () => !(await app.browser.execute(() => !!document.querySelector('.board-filter'))), 5000, 'the filter menu closed');
    await h.clickText('.board-chips', 'Clear filters');
    await waitFor(async () => (await footer())[COST] === 'Sum60.5', 5000, 'the total of every row');
    await app.browser.execute(() => (document.querySelector('.board-table').scrollLeft = 0));
    await v.crop('.board-table-view', 'table');

    await click('.board-table .heading-button[aria-label="Field “Cost”"]');
    await waitFor(() => v.text('dialog[open] h2').then((title) => title === 'Field “Cost”'), 5000, 'the field dialog');
    await click('dialog[open] input');
    await pressChord(app.browser, ['Control'], 'a');
    await type('Price');
    await select('dialog[open] select', '1');
    await click('dialog[open] button[type="submit"]');
    await h.closedDialog();
    await waitFor(() => h.boardFile(PLANS).data.fields[0].name === 'Price', 5000, 'the renamed field first on disk');
    assert.deepEqual((await v.texts('.board-table .table-head [role="columnheader"]')).slice(3, 5), ['Price', 'Notes']);
  });

  /** A pointer drag from the middle of one element to the middle of another, or by an offset. */
  const dragTo = async (from, to, dx = 0) => {
    const source = await $(from);
    let action = app.browser.action('pointer').move({ origin: source }).down().move({ origin: source, x: 8, y: 6, duration: 60 });
    action = to ? action.move({ origin: await $(to), duration: 250 }) : action.move({ origin: source, x: dx, duration: 250 });
    await action.pause(80).up().perform();
  };

  test('calendar: the month bar and Today; a tile dragged to a day and to "No due date"; a drop on its own day writes nothing', async () => {
    const today = localDay();
    await view('Calendar', '.board-calendar.wide .calendar-grid');
    const month = () => v.text('.calendar-month');
    const shown = await month();
    const tilesOn = (date) => v.texts(`.calendar-cell[data-date="${date}"] .tile-name`);
    assert.deepEqual(await tilesOn(today), ['Write brief']);
    assert.deepEqual(await v.texts('.calendar-undated .tile-name'), ['Plan party']);
    await click('.calendar-bar [aria-label="Next month"]');
    await waitFor(async () => (await month()) !== shown, 5000, 'the next month');
    await click('.calendar-bar [aria-label="Previous month"]');
    await click('.calendar-bar [aria-label="Previous month"]');
    await click('.calendar-today');
    await waitFor(async () => (await month()) === shown, 5000, 'back to this month');

    const before = h.cardTexts();
    await dragTo(`.calendar-cell[data-date="${today}"] .board-tile`, `.calendar-cell[data-date="${today}"] .cell-head`);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(h.changedCards(before), [], 'a drop on its own day writes nothing');

    const next = plusDays(today, 2);
    await dragTo(`.calendar-cell[data-date="${today}"] .board-tile`, `.calendar-cell[data-date="${next}"]`);
    await waitFor(() => cardFile(BRIEF).data.due === next, 5000, 'the due date moved on disk');
    assert.deepEqual(await tilesOn(next), ['Write brief']);
    await v.crop('.board-calendar', 'calendar-wide');
    await app.browser.execute(() => document.querySelector('.calendar-undated').scrollIntoView({ block: 'nearest' }));
    await dragTo(`.calendar-cell[data-date="${next}"] .board-tile`, '.calendar-undated .calendar-heading');
    await waitFor(() => cardFile(BRIEF).data.due === null, 5000, 'the due date cleared on disk');
    await dragTo(`.calendar-undated .board-tile[data-card="${BRIEF}"]`, `.calendar-cell[data-date="${today}"]`);
    await waitFor(() => cardFile(BRIEF).data.due === today, 5000, 'the due date back on disk');
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.calendar-ghost').length), 0);
  });

  test('calendar: the compact layout under 700 pixels with arrow keys and the chosen day’s agenda', async () => {
    const today = localDay();
    const size = await app.browser.getWindowSize();
    await app.browser.setWindowSize(860, size.height);
    try {
      await (await $('.board-calendar.compact .calendar-days')).waitForExist({ timeout: 5000 });
      const selected = () => app.browser.execute(() => document.querySelector('.calendar-day[aria-pressed="true"]')?.dataset.date);
      assert.equal(await selected(), today);
      assert.deepEqual(await v.texts('.calendar-agenda .tile-name'), ['Write brief']);
      assert.equal(await app.browser.execute((d) => !!document.querySelector(`.calendar-day[data-date="${d}"] .due-mark`), today), true);
      await click(`.calendar-day[data-date="${today}"]`);
      await pressKeys(app.browser, 'ArrowRight');
      await waitFor(async () => (await selected()) === plusDays(today, 1), 5000, 'a day on');
      assert.equal(await app.browser.execute(() => document.activeElement?.dataset.date), plusDays(today, 1));
      await pressKeys(app.browser, 'ArrowDown');
      await waitFor(async () => (await selected()) === plusDays(today, 8), 5000, 'a week on');
      await pressKeys(app.browser, 'ArrowUp', 'ArrowLeft');
      await waitFor(async () => (await selected()) === today, 5000, 'back to today');
      assert.match(await v.text('.calendar-agenda .calendar-heading'), /· 1 cards$/);
      await v.crop('.board-calendar', 'calendar-compact');
    } finally {
      await app.browser.setWindowSize(size.width, size.height);
    }
  });

  test('timeline: toggles, scales, periods, the due button’s keys with the announcement, a marker dragged and clicked, and the window at 9999-12-31', async () => {
    const today = localDay();
    await view('Timeline', '.board-timeline .timeline-row');
    const rows = () => v.texts('.timeline-row .timeline-title');
    assert.deepEqual(await rows(), ['Write brief', 'Fix login', 'Plan party', 'Order chairs', 'Someday']);
    await v.clickText('.timeline-controls button', 'Overdue (1)');
    await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(['Fix login']), 5000, 'the overdue row');
    await v.clickText('.timeline-controls button', 'Overdue (1)');
    await v.clickText('.timeline-controls button', 'No due date (1)');
    await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(['Plan party']), 5000, 'the undated row');
    await v.clickText('.timeline-controls button', 'No due date (1)');
    await waitFor(async () => (await rows()).length === 5, 5000, 'every row');
    const columns = () => app.browser.execute(() => [...document.querySelectorAll('.timeline-column')].map((el) => el.dataset.date));
    assert.equal((await columns()).length, 63);
    assert.equal(await app.browser.execute(() => document.querySelector('.timeline-column.current')?.dataset.date), today);
    // The day columns are one layer behind the rows, not cells in each.
    assert.equal(await app.browser.execute(() => document.querySelectorAll('.timeline-row .timeline-column, .timeline-row [data-date]').length), 0);
    await v.crop('.board-timeline', 'timeline-days');
    await v.clickText('.timeline-scale button', 'Weeks');
    await waitFor(async () => (await columns()).length === 25, 5000, 'the weeks scale');
    await v.crop('.board-timeline', 'timeline-weeks');
    await v.clickText('.timeline-scale button', 'Days');
    await waitFor(async () => (await columns()).length === 63, 5000, 'the days scale');
    const first = (await columns())[0];
    // "Write brief" is due today: its marker stands in today's column of every window.
    const briefPlace = () =>
      app.browser.execute((id) => {
        const marker = document.querySelector(`.timeline-row[data-card="${id}"] .timeline-marker`)?.getBoundingClientRect();
        const column = document.querySelector('.timeline-column.current')?.getBoundingClientRect();
        return marker && column ? [Math.round(marker.left), Math.round(column.left)] : null;
      }, BRIEF);
    const [atFirst, todayFirst] = await briefPlace();
    assert.equal(atFirst, todayFirst, 'the marker in its day');
    await click('.timeline-controls [aria-label="Next period"]');
    await waitFor(async () => (await columns())[0] === plusDays(first, 7), 5000, 'a week later');
    const [atNext, todayNext] = await briefPlace();
    assert.equal(atNext, todayNext, 'the marker moved with its day');
    await click('.timeline-controls [aria-label="Previous period"]');
    await click('.timeline-controls [aria-label="Previous period"]');
    await waitFor(async () => (await columns())[0] === plusDays(first, -7), 5000, 'a week earlier');
    const [atEarlier, todayEarlier] = await briefPlace();
    assert.equal(atEarlier, todayEarlier, 'the marker moved back with its day');
    await v.clickText('.timeline-controls button', 'Today');
    await waitFor(async () => (await columns())[0] === first, 5000, 'back around today');

    // Keys on the due button of an undated card: from today, a day, a week, back, Home, Delete.
    const due = `.timeline-row[data-card="${PARTY}"] .timeline-due`;
    const live = () => v.text('.board-timeline [role="status"]');
    await click(due);
    const steps = [
      [['ArrowRight'], plusDays(today, 1)],
      [['Shift', 'ArrowRight'], plusDays(today, 8)],
      [['ArrowLeft'], plusDays(today, 7)],
      [['Home'], today],
    ];
    for (const [keys, expected] of steps) {
      if (keys.length === 2) await pressChord(app.browser, [keys[0]], keys[1]);
      else await pressKeys(app.browser, keys[0]);
      await waitFor(() => cardFile(PARTY).data.due === expected, 5000, `${keys.join('+')} to ${expected} on disk`);
      // The announcement follows the save, so the previous step's text can still stand when the file lands.
      const said = `Plan party: ${new Intl.DateTimeFormat('en', { dateStyle: 'full', timeZone: 'UTC' }).format(new Date(`${expected}T00:00:00Z`))}`;
      await waitFor(async () => (await live()) === said, 5000, `the announcement of ${expected}`);
      assert.equal(await app.browser.execute(() => document.activeElement?.closest('.timeline-row')?.dataset.card), PARTY, 'the due button keeps the focus');
    }
    await pressKeys(app.browser, 'Delete');
    await waitFor(() => cardFile(PARTY).data.due === null, 5000, 'the date removed on disk');
    await waitFor(async () => (await live()) === 'Plan party: No due date', 5000, 'the announcement of no date');
    const before = h.cardTexts();
    await pressKeys(app.browser, 'Delete');
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(h.changedCards(before), [], 'Delete without a date writes nothing');

    // The marker dragged two days on, then clicked: the dialog's Tomorrow and Save.
    const marker = `.timeline-row[data-card="${BRIEF}"] .timeline-marker`;
    await dragTo(marker, null, 104);
    await waitFor(() => cardFile(BRIEF).data.due === plusDays(today, 2), 5000, 'the dragged date on disk');
    await click(`.timeline-row[data-card="${BRIEF}"] .timeline-marker`);
    await waitFor(() => v.text('dialog[open] h2').then((title) => title === 'Write brief'), 5000, 'the due dialog');
    assert.equal(await $('dialog[open] button[type="submit"]').isEnabled(), false);
    await v.clickText('dialog[open] button', 'Tomorrow');
    await click('dialog[open] button[type="submit"]');
    await h.closedDialog();
    await waitFor(() => cardFile(BRIEF).data.due === plusDays(today, 1), 5000, 'tomorrow on disk');

    // Someday is due 9999-12-28: its window ends at 9999-12-31, and no period lies beyond.
    await click(`.timeline-row[data-card="${SOMEDAY}"] [aria-label="Show due date"]`);
    await waitFor(async () => (await columns()).at(-1) === '9999-12-31', 5000, 'the last window');
    assert.equal((await columns()).length, 61);
    await click('.timeline-controls [aria-label="Next period"]');
    await waitFor(() => $('.timeline-controls [aria-label="Next period"]').then((button) => button.isEnabled()).then((on) => !on), 5000, 'no period beyond');
    assert.equal((await columns()).at(-1), '9999-12-31');
    await v.clickText('.timeline-controls button', 'Today');
  });
  test('My views: saved, marked when changed, duplicated, renamed, applied from the sidebar and a section, deleted; kept on this device across a restart', async () => {
    const trigger = () => v.text('.named-views-trigger .named-views-name');
    const marked = () => app.browser.execute(() => !!document.querySelector('.named-views-trigger .named-views-modified[aria-label="Modified"]'));
    const listed = () => v.texts('dialog[open] .named-views-list .row-label');
    const openViews = async () => {
      await click('.named-views-trigger');
      await waitFor(async () => (await v.text('dialog[open] h2')) === 'My views', 5000, 'the My views dialog');
    };
    const closeViews = async () => {
      await v.clickText('dialog[open] .dialog-actions button', 'Close');
      await h.closedDialog();
    };
    const named = async (text) => {
      const input = await $('dialog[open] input[placeholder="For example, Due today"]');
      await input.setValue(text);
      await waitFor(async () => (await input.getValue()) === text, 5000, 'the typed name');
    };
    const stored = () => Object.values(cachedValues(home, 'nav'))[0];
    const cards = h.cardTexts();

    await view('Table', '.board-table .table-body .table-row');
    await click('.board-filter-trigger');
    await (await $('.board-filter input[type=search]')).waitForExist({ timeout: 5000 });
    await type('brief');
    await waitFor(async () => JSON.stringify(await shownTitles()) === '["Write brief"]', 5000, 'the search applied');
    await pressKeys(app.browser, 'Escape');
    assert.equal(await trigger(), 'My views');

    // Saved under a name: the button names it.
    await openViews();
    assert.equal(await v.text('dialog[open] .dialog-message'), 'Only on this device. Saves layout, search, filters and order. Each embed opens its own copy.');
    assert.equal(await v.text('dialog[open] .field-hint'), 'No saved views yet.');
    await named('Brief');
    await click('dialog[open] button[type="submit"]');
    await waitFor(async () => (await trigger()) === 'Brief', 5000, 'the saved view applied');
    assert.deepEqual(await listed(), ['Brief']);
    await closeViews();

    // Another layout: "•" marks the view modified; Duplicate saves the copy under " (2)" and applies it.
    await view('List', '.board-list .card-row');
    await waitFor(marked, 5000, 'the modified mark');
    await openViews();
    assert.equal(await v.text('dialog[open] .field-hint'), 'Saving replaces this view’s settings. Select it above to restore the saved settings.');
    await v.clickText('dialog[open] .dialog-actions button', 'Duplicate');
    await waitFor(async () => JSON.stringify(await listed()) === '["Brief","Brief (2)"]', 5000, 'the copy');
    assert.equal(await trigger(), 'Brief (2)');
    assert.equal(await marked(), false);
    // Renamed: a name of another view in other letters is refused, a new one replaces the name.
    await named('BRIEF');
    assert.equal(await v.text('dialog[open] .form-error'), 'That name is already in use.');
    assert.equal(await $('dialog[open] button[type="submit"]').isEnabled(), false);
    await named('Brief list');
    await click('dialog[open] button[type="submit"]');
    await waitFor(async () => JSON.stringify(await listed()) === '["Brief","Brief list"]', 5000, 'the renamed copy');

    // A click on a view applies it: the table and the search come back.
    await v.clickText('dialog[open] .named-views-list .row-label', 'Brief');
    await waitFor(async () => (await trigger()) === 'Brief', 5000, 'the first view applied');
    await v.clickText('dialog[open] .named-views-actions button', 'Pin to sidebar');
    await waitFor(async () => (await v.texts('dialog[open] .named-views-actions button')).includes('Unpin from sidebar'), 5000, 'the pin');
    await closeViews();
    await (await $('.board-table .table-body .table-row')).waitForExist({ timeout: 5000 });
    await waitFor(async () => JSON.stringify(await v.texts('.nav-boards .nav-view .nav-label')) === '["Brief"]', 5000, 'the sidebar row');

    // Cleared filters leave the view; its sidebar row applies it again.
    await h.clickText('.board-chips', 'Clear filters');
    await waitFor(marked, 5000, 'the modified mark');
    await v.clickText('.nav-boards .nav-view .nav-label', 'Brief');
    await waitFor(async () => JSON.stringify(await shownTitles()) === '["Write brief"]' && !(await marked()), 5000, 'the view applied from the sidebar');

    // "Add to section" shows once the sidebar has a section of its own.
    await click('.sidebar-customize-trigger');
    await click('.customize-add[data-list="sections"]');
    await h.menuItem('Create section');
    const section = await $('dialog[open] input');
    await section.waitForExist({ timeout: 3000 });
    await section.setValue('Views');
    await pressKeys(app.browser, 'Enter');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.customize-group[aria-label="Sections"]')?.textContent.includes('Views')), 3000, 'the new section');
    await v.clickText('.sidebar-customizer button', 'Done');
    await waitFor(() => app.browser.execute(() => !document.querySelector('.sidebar-customizer')), 3000, 'customising to end');
    await openViews();
    await v.clickText('dialog[open] .named-views-actions button', 'Add to section');
    await v.clickText('dialog[open] .rows .row-label', 'Views');
    await waitFor(async () => (await v.texts('.nav-section[aria-label="Views"] .nav-row')).some((label) => label.includes('Brief')), 5000, 'the view pinned to the section');

    // Deleted after a question: the instance that showed it shows no view.
    await openViews();
    await v.clickText('dialog[open] .named-views-list .row-label', 'Brief list');
    await waitFor(async () => (await trigger()) === 'Brief list', 5000, 'the copy applied');
    await v.clickText('dialog[open] .named-views-actions button', 'Delete view');
    await waitFor(async () => (await v.text('dialog[open] .dialog-message')) === 'Delete “Brief list” on this device? The board and tasks will remain.', 5000, 'the question');
    await click('dialog[open] button[type="submit"]');
    await waitFor(async () => JSON.stringify(await listed()) === '["Brief"]', 5000, 'the view deleted');
    assert.equal(await trigger(), 'My views');
    await v.clickText('dialog[open] .named-views-list .row-label', 'Brief');
    await waitFor(async () => (await trigger()) === 'Brief', 5000, 'the view applied again');
    await closeViews();

    // On disk, in the device cache: the one view with its options, and the board showing it.
    await app.hook('flush');
    await new Promise((r) => setTimeout(r, 800));
    await app.stop();
    const nav = stored();
    const [saved] = nav.namedViews[PLANS];
    assert.deepEqual(
      nav.namedViews[PLANS].map((held) => [held.name, held.pinned]),
      [['Brief', true]],
    );
    assert.equal(saved.options.view, 'table');
    assert.equal(saved.options.query, 'brief');
    assert.equal(saved.options.boardId, PLANS);
    assert.equal('presetId' in saved.options, false);
    assert.equal(nav.views[PLANS].presetId, saved.id);
    assert.ok(nav.sidebarLayout.customSections.some((held) => held.pins.some((pin) => pin.view === saved.id)));

    app = await startApp(home);
    await (await $('.board-view .named-views-trigger')).waitForExist({ timeout: 20000 });
    await waitFor(async () => (await trigger()) === 'Brief' && !(await marked()) && JSON.stringify(await shownTitles()) === '["Write brief"]', 10000, 'the applied view after the restart');
    assert.deepEqual(await v.texts('.nav-boards .nav-view .nav-label'), ['Brief']);
    await openViews();
    assert.deepEqual(await listed(), ['Brief']);
    await closeViews();
    // Saved views live on this device only: no card or board file changed.
    assert.deepEqual(h.changedCards(cards), []);
    await h.clickText('.board-chips', 'Clear filters');
    await waitFor(async () => (await chips()).length === 0, 5000, 'the chips gone');
  });

  test('list and gallery: a linked card completed ticks its line and its card file; Go to source opens the line; the gallery shows field values', async () => {
    // A line of Errands becomes a card of Plans, as the page's block menu makes it. (This comes
    // last: after the right click the web view holds the right button as pressed, so later
    // pointer drags would not start.)
    const index = await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Errands'));
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    const line = await waitFor(async () => {
      for (const candidate of await app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()).startsWith('Call the plumber')) return candidate;
      return null;
    }, 10000, 'the check line');
    await app.browser.action('pointer').move({ origin: line }).down({ button: 2 }).up({ button: 2 }).perform();
    await v.clickText('.workspace-view button, [role="menu"] button', 'Add to board');
    await waitFor(() => v.text('dialog[open] h2').then((title) => title === 'Add to board'), 5000, 'the Add to board dialog');
    await app.browser.execute(() => [...document.querySelectorAll('dialog[open] label.choice')].find((l) => l.textContent === 'Plans').querySelector('input').click());
    // Card files only; a save's temporary file may stand beside them for a moment.
    const files = () => h.cardFiles().filter((name) => /^[0-9a-f-]{36}\.json$/.test(name));
    const cards = files();
    await click('dialog[open] button[type="submit"]');
    await waitFor(() => files().length === cards.length + 1, 5000, 'the linked card’s file');
    const linked = files().find((name) => !cards.includes(name)).replace('.json', '');

    await h.clickText('.nav-boards', 'Plans');
    await view('List', '.board-list .card-row');
    await waitFor(async () => (await v.texts('.board-list .card-title')).includes('Call the plumber'), 10000, 'the linked row with its line’s text');
    // A card made from a line takes order 0, before the others.
    assert.deepEqual(await v.texts('.board-list .card-title'), ['Call the plumber', 'Write brief', 'Fix login', 'Plan party', 'Order chairs', 'Someday']);
    const row = (id) => `.board-list .card-row[data-card="${id}"]`;
    assert.deepEqual(await v.texts(`${row(LOGIN)} .card-label`), ['Bug', 'Idea']);
    assert.equal(await v.text(`${row(LOGIN)} .row-status`), 'To do');
    assert.equal(await app.browser.execute((s) => document.querySelector(`${s} .tile-badge.due`)?.classList.contains('overdue'), row(LOGIN)), true);

    await click(`${row(linked)} .row-check`);
    await waitFor(() => h.read('Errands.md') === '# Errands\n\n- [x] Call the plumber\n- [ ] Buy stamps\n' && cardFile(linked).data.status === 'done', 5000, 'the line ticked and the card done on disk');
    await click(`${row(PARTY)} .row-check`);
    await waitFor(() => cardFile(PARTY).data.status === 'done', 5000, 'the free card done on disk');
    assert.equal(await $(`${row(PARTY)} .row-check`).getAttribute('aria-label'), 'Reopen');

    await v.clickText(`${row(linked)} .row-source button`, 'Go to source');
    await waitFor(() => app.browser.execute(() => !document.querySelector('.board-view') && !!document.querySelector('.workspace-view .ProseMirror')?.textContent.includes('Call the plumber')), 5000, 'the page opened');
    await h.clickText('.nav-boards', 'Plans');
    await (await $('.board-list .card-row')).waitForExist({ timeout: 10000 });

    await view('Gallery', '.board-gallery .card-row');
    const fields = (id) => v.texts(`.board-gallery .card-row[data-card="${id}"] .row-field`);
    // Cost was renamed Price and moved first above.
    assert.deepEqual(await fields(PARTY), ['Price15.5', 'PaidYes', 'ReviewJun 15, 2030']);
    assert.deepEqual(await fields(CHAIRS), ['Notesline one line two line three']);
    await v.crop('.board-gallery', 'gallery');
  });
});
