// A card's dates and reminders in the real program, in Berlin's time zone: the form refuses the
// local time a clock change skips, a repeating card completed moves to its next day, a passed
// reminder raises its toast once and again after its moment changes, and not after a restart.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { startApp, waitFor } from '../lib/app.mjs';
import { cardSuite } from '../lib/cards.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BACKLOG = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a01';
const DOING = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a02';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';

describe('dates and reminders of a card', () => {
  const c = cardSuite({ env: { TZ: 'Europe/Berlin' } });
  const { $, cardFile, expectCard, text, toast, click, clickText, choose, openCard, closeCard, theme, shoot, typeSegments } = c;
  /** A date as month, day and year. */
  const typeDate = (selector, day) => {
    const [year, month, date] = day.split('-');
    return typeSegments(selector, [month, date, year]);
  };
  /** A time as hour of the 12-hour clock, minutes and AM or PM. */
  const typeTime = (selector, time) => {
    const [hours, minutes] = time.split(':').map(Number);
    return typeSegments(selector, [String(hours % 12 === 0 ? 12 : hours % 12).padStart(2, '0'), String(minutes).padStart(2, '0'), hours < 12 ? 'A' : 'P']);
  };
  const schedule = 'dialog.card-schedule[open]';

  const plan = { boards: [LAUNCH], due: null, [`list:${LAUNCH}`]: BACKLOG, order: 2048, priority: 'normal', status: 'todo', title: 'Draft plan' };

  test('the web view keeps the program’s time zone', async () => {
    assert.equal(await c.app.browser.execute(() => new Date(2027, 2, 28, 2, 30).getHours()), 3);
  });

  test('"Dates and reminders" refuses 02:30 on the day Berlin skips it, and saves a time, a reminder and a repeat', async () => {
    await openCard(PLAN);
    await clickText('dialog.card-dialog', 'Dates and reminders');
    await waitFor(async () => (await text(schedule)) !== null, 5000, 'the form');
    assert.ok((await text(schedule)).includes('Set a due date to choose a time and reminder.'));
    await typeDate(`${schedule} input[aria-label="Due date"]`, '2027-03-28');
    await waitFor(async () => (await text(schedule)).includes('Reminders use 09:00 if no time is set.'), 5000, 'the due date taken');
    await typeTime(`${schedule} input[type="time"]`, '02:30');
    await waitFor(async () => (await text(schedule)).includes('This local time does not exist on that date.'), 5000, 'the skipped time refused');
    assert.equal(await c.app.browser.execute((s) => document.querySelector(`${s} button[type="submit"]`).disabled, schedule), true);
    await shoot('card-dates-dark', schedule);
    await theme('light');
    await shoot('card-dates-light', schedule);
    await theme('dark');
    await typeTime(`${schedule} input[type="time"]`, '03:30');
    await waitFor(async () => !(await text(schedule)).includes('does not exist'), 5000, 'the time accepted');
    await choose(`${schedule} .field-row:nth-of-type(2) label:nth-of-type(1) select`, '60');
    await choose(`${schedule} .field-row:nth-of-type(2) label:nth-of-type(2) select`, 'daily');
    const hints = await text(schedule);
    // An hour before 03:30 that day is 01:30: the hour from 02:00 to 03:00 does not happen.
    assert.ok(hints.includes('In-app reminder · Mar 28, 2027, 01:30 AM'), hints);
    assert.ok(hints.includes('Completing this card sets the next due date, changes its status to “To do” and unchecks its checklist items.'), hints);
    await click(`${schedule} button[type="submit"]`);
    await waitFor(async () => (await text(schedule)) === null, 5000, 'the form closed');
    await expectCard(PLAN, { ...plan, due: '2027-03-28', dueTime: '03:30', reminder: 60, repeat: 'daily' });
    assert.equal(await text('dialog.card-dialog .card-due-summary'), '03:30 · 1 hour before · Daily');
  });

  test('completing the repeating card moves it to its next day and keeps it open', async () => {
    await click('dialog.card-dialog .card-complete');
    await expectCard(PLAN, { ...plan, due: '2027-03-29', dueTime: '03:30', reminder: 60, repeat: 'daily' });
    assert.equal(await c.app.browser.execute(() => document.querySelector('dialog.card-dialog .card-complete').checked), false);
    await closeCard();
  });

  test('a reminder whose moment passed toasts once when the card is closed, and again after its moment changes', async () => {
    const now = await c.app.browser.execute(() => {
      const at = new Date(Date.now() - 60_000);
      const pad = (n) => String(n).padStart(2, '0');
      return { day: `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`, time: `${pad(at.getHours())}:${pad(at.getMinutes())}` };
    });
    await openCard(BUILD);
    await clickText('dialog.card-dialog', 'Dates and reminders');
    await waitFor(async () => (await text(schedule)) !== null, 5000, 'the form');
    await typeDate(`${schedule} input[aria-label="Due date"]`, now.day);
    await typeTime(`${schedule} input[type="time"]`, now.time);
    await waitFor(() => c.app.browser.execute((s) => document.querySelector(`${s} input[type="time"]`).value !== '', schedule), 5000, 'the time typed');
    await choose(`${schedule} .field-row:nth-of-type(2) label:nth-of-type(1) select`, '0');
    await click(`${schedule} button[type="submit"]`);
    await waitFor(async () => (await text(schedule)) === null, 5000, 'the form closed');
    await waitFor(() => cardFile(BUILD).data.reminder === 0, 5000, 'the reminder on disk');
    // No toast while the card's dialog is open.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await toast(), null);
    await closeCard();
    await waitFor(async () => (await toast()) === 'Reminder: Build site', 10000, 'the reminder toast');
    await clickText('.toast', 'Close');
    await new Promise((r) => setTimeout(r, 2500));
    assert.equal(await toast(), null, 'shown once');

    await openCard(BUILD);
    await clickText('dialog.card-dialog', 'Dates and reminders');
    await waitFor(async () => (await text(schedule)) !== null, 5000, 'the form');
    await choose(`${schedule} .field-row:nth-of-type(2) label:nth-of-type(1) select`, '5');
    await click(`${schedule} button[type="submit"]`);
    await waitFor(() => cardFile(BUILD).data.reminder === 5, 5000, 'the new reminder on disk');
    await closeCard();
    await waitFor(async () => (await toast()) === 'Reminder: Build site', 10000, 'the reminder toast again');
    // Its Open opens the card.
    await clickText('.toast', 'Open');
    await waitFor(async () => (await text('dialog.card-dialog[open] .dialog-header h2')) === 'Launch / Doing now', 5000, 'the card opened');
    await closeCard();
  });

  test('My day lists the reminder whose moment came under "Reminders", and it opens the card', async () => {
    await clickText('.sidebar', 'My day', '.nav-label');
    const list = '.day-view .reminder-list';
    await waitFor(async () => (await text(list)) !== null, 10000, 'the reminders');
    const rows = await c.app.browser.execute((s) => [...document.querySelectorAll(`${s} .row-label`)].map((label) => label.textContent), list);
    assert.deepEqual(rows, ['Build site']);
    await shoot('card-reminders-dark', list);
    await clickText(list, 'Build site', '.row-label');
    await waitFor(async () => (await text('dialog.card-dialog[open] .dialog-header h2')) === 'Launch / Doing now', 5000, 'the card opened');
    await closeCard();
    await c.openBoard();
  });

  test('after a restart the shown reminder is not raised again', async () => {
    // The navigation record with the shown reminder is saved at once; give the save its moment.
    await new Promise((r) => setTimeout(r, 800));
    await c.app.stop();
    c.app = await startApp(c.home);
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 20000 });
    await new Promise((r) => setTimeout(r, 4000));
    assert.equal(await toast(), null);
    assert.equal(cardFile(BUILD).data[`list:${LAUNCH}`], DOING);
  });
});
