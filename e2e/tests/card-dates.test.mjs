// A card's dates and reminders in the real program, in Berlin's time zone: the form refuses the
// local time a clock change skips, a repeating card completed moves to its next day, a passed
// reminder raises its toast once and again after its moment changes, and not after a restart.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BACKLOG = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a01';
const DOING = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a02';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const BUILD = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c03';

describe('dates and reminders of a card', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const $ = (selector) => app.browser.$(selector);
  const cardFile = (id) => {
    const text = readFileSync(join(folder, `.quillfen/tasks/${id}.json`), 'utf8');
    const value = JSON.parse(text);
    assert.equal(text, JSON.stringify(value, null, 2) + '\n');
    return value;
  };
  const expectCard = async (id, data) => {
    const wanted = { block: null, data, id, page: null, version: 1 };
    await waitFor(() => JSON.stringify(cardFile(id)) === JSON.stringify(wanted), 5000, `card ${id} on disk`).catch(() => assert.deepEqual(cardFile(id), wanted));
  };
  const text = (selector) => app.browser.execute((s) => document.querySelector(s)?.innerText ?? null, selector);
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  const clickText = async (within, label) => {
    const index = await waitFor(
      () => app.browser.execute((w, t) => [...document.querySelectorAll(`${w} button`)].findIndex((b) => b.textContent.trim() === t) + 1, within, label),
      5000,
      `${within} “${label}”`,
    );
    await (await app.browser.$$(`${within} button`))[index - 1].click();
  };
  const choose = (selector, option) =>
    app.browser.execute((s, v) => {
      const select = document.querySelector(s);
      select.value = v;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, selector, option);
  /**
   * Types into a date or time input one segment at a time, as a person does, and leaves it;
   * each segment is reached from the first, since a segment typed whole moves on by itself.
   */
  const typeSegments = async (selector, segments) => {
    await click(selector);
    for (const [k, keys] of segments.entries()) {
      await pressKeys(app.browser, 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', ...Array(k).fill('ArrowRight'));
      await app.browser.keys(keys);
    }
    // The input reports its value when it is left.
    await pressKeys(app.browser, 'Tab');
  };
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
  const openCard = async (id) => {
    await click(`.board-tile[data-card="${id}"] .tile-name`);
    await waitFor(async () => (await text('dialog.card-dialog[open]')) !== null, 5000, 'the card dialog');
  };
  const closeCard = async () => {
    await click('dialog.card-dialog[open] > .dialog-header .dialog-close');
    await waitFor(async () => (await text('dialog.card-dialog[open]')) === null, 5000, 'the card dialog closed');
  };
  const theme = (name) => app.browser.execute((v) => document.documentElement.setAttribute('data-theme', v), name);
  const shoot = async (name, selector) => {
    await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const box = await app.browser.execute((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
    }, selector);
    assert.ok(box.width > 100 && box.height > 100, `${selector} is drawn`);
    const png = cropPng(await screenshot(app.browser), { x: Math.round(box.x * box.scale), y: Math.round(box.y * box.scale), width: Math.round(box.width * box.scale), height: Math.round(box.height * box.scale) });
    if (shots) {
      mkdirSync(shots, { recursive: true });
      writeFileSync(join(shots, `${name}.png`), png);
    }
  };
  const schedule = 'dialog.card-schedule[open]';
  const toast = () => app.browser.execute(() => document.querySelector('.toast .toast-label')?.textContent ?? null);
  const openBoard = async () => {
    await clickText('.nav-boards', 'Launch');
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 20000 });
  };

  const plan = { boards: [LAUNCH], due: null, [`list:${LAUNCH}`]: BACKLOG, order: 2048, priority: 'normal', status: 'todo', title: 'Draft plan' };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    home.env.TZ = 'Europe/Berlin';
    folder = fixture(home, 'carddetail');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await openBoard();
    await theme('dark');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the web view keeps the program’s time zone', async () => {
    assert.equal(await app.browser.execute(() => new Date(2027, 2, 28, 2, 30).getHours()), 3);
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
    assert.equal(await app.browser.execute((s) => document.querySelector(`${s} button[type="submit"]`).disabled, schedule), true);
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
    assert.equal(await app.browser.execute(() => document.querySelector('dialog.card-dialog .card-complete').checked), false);
    await closeCard();
  });

  test('a reminder whose moment passed toasts once when the card is closed, and again after its moment changes', async () => {
    const now = await app.browser.execute(() => {
      const at = new Date(Date.now() - 60_000);
      const pad = (n) => String(n).padStart(2, '0');
      return { day: `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`, time: `${pad(at.getHours())}:${pad(at.getMinutes())}` };
    });
    await openCard(BUILD);
    await clickText('dialog.card-dialog', 'Dates and reminders');
    await waitFor(async () => (await text(schedule)) !== null, 5000, 'the form');
    await typeDate(`${schedule} input[aria-label="Due date"]`, now.day);
    await typeTime(`${schedule} input[type="time"]`, now.time);
    await waitFor(() => app.browser.execute((s) => document.querySelector(`${s} input[type="time"]`).value !== '', schedule), 5000, 'the time typed');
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

  test('after a restart the shown reminder is not raised again', async () => {
    // The navigation record with the shown reminder is saved at once; give the save its moment.
    await new Promise((r) => setTimeout(r, 800));
    await app.stop();
    app = await startApp(home);
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 20000 });
    await new Promise((r) => setTimeout(r, 4000));
    assert.equal(await toast(), null);
    assert.equal(cardFile(BUILD).data[`list:${LAUNCH}`], DOING);
  });
});
