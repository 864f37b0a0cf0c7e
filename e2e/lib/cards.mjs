// What the card suites share: the program started on the `carddetail` fixture, the card and
// board files read back whole, clicks by selector or text, the card's dialog opened and closed,
// date inputs typed as a person does, and screenshots cropped to one element.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, before } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from './app.mjs';
import { pressKeys } from './keys.mjs';
import { cropPng, screenshot } from './png.mjs';

export const CARD_DIALOG = 'dialog.card-dialog[open]';

/**
 * Registers the suite's `before` and `after`: a private home in English (plus `env`), the
 * `carddetail` fixture opened after its first scan, the board `board` shown unless it is null,
 * the dark theme. The returned object holds `home`, `folder` and `app` (a test that restarts
 * the program puts the new one in `app`; `after` stops whichever runs) and the helpers.
 */
export function cardSuite({ env = {}, board = 'Launch' } = {}) {
  const suite = { home: null, folder: null, app: null };
  Object.assign(suite, cardHelpers(suite));
  before(async () => {
    suite.home = tempHome();
    Object.assign(suite.home.env, { LANGUAGE: 'en' }, env);
    suite.folder = fixture(suite.home, 'carddetail');
    suite.app = await startApp(suite.home);
    await openFolderInEnglish(suite.app, suite.home, suite.folder);
    await (await suite.$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await suite.app.hook('state')).awaitingDisk, 15000, 'the first scan');
    if (board !== null) await suite.openBoard(board);
    await suite.theme('dark');
  });
  after(async () => {
    await suite.app?.stop();
    suite.home?.cleanup();
  });
  return suite;
}

function cardHelpers(suite) {
  const b = () => suite.app.browser;
  const $ = (selector) => b().$(selector);
  const read = (path) => readFileSync(join(suite.folder, path), 'utf8');
  /** A side file as the program writes it: two-space JSON, one final line feed, nothing else. */
  const sideFile = (path) => {
    const text = read(path);
    const value = JSON.parse(text);
    assert.equal(text, JSON.stringify(value, null, 2) + '\n', `${path} is written whole`);
    return value;
  };
  const cardFile = (id) => sideFile(`.quillfen/tasks/${id}.json`);
  const boardFile = (id) => sideFile(`.quillfen/boards/${id}.json`);
  /** Waits for an unlinked card's whole record to hold `data`, and shows the difference if not. */
  const expectCard = async (id, data) => {
    const wanted = { block: null, data, id, page: null, version: 1 };
    await waitFor(() => isDeepStrictEqual(cardFile(id), wanted), 5000, `card ${id} on disk`).catch(() => assert.deepEqual(cardFile(id), wanted));
  };
  /** The rendered text under `selector` (WebDriver's own reads no text in the top layer), or null. */
  const text = (selector) => b().execute((s) => document.querySelector(s)?.innerText ?? null, selector);
  const value = (selector) => b().execute((s) => document.querySelector(s)?.value ?? null, selector);
  /** The label of the toast under `within`, or null. */
  const toast = (within = '') => b().execute((w) => document.querySelector(`${w} .toast .toast-label`)?.textContent ?? null, within);
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  /** Clicks the first `tag` under `within` whose text is `label`, once there is one. */
  const clickText = async (within, label, tag = 'button') => {
    const index = await waitFor(
      () => b().execute((w, t, g) => [...document.querySelectorAll(`${w} ${g}`)].findIndex((el) => el.textContent.trim() === t) + 1, within, label, tag),
      5000,
      `${within} ${tag} “${label}”`,
    );
    const element = (await b().$$(`${within} ${tag}`))[index - 1];
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  /** Sets a select to the option of value `option` and reports the change, as the pointer does. */
  const choose = (selector, option) =>
    b().execute((s, v) => {
      const select = document.querySelector(s);
      select.value = v;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, selector, option);
  /** Picks the option whose text is `option` in the `index`-th select that `selector` finds. */
  const pick = (selector, option, index = 0) =>
    b().execute((s, o, k) => {
      const select = document.querySelectorAll(s)[k];
      select.value = [...select.options].find((entry) => entry.textContent === o).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, selector, option, index);
  /** Puts `value` in a number or text input the way typing does, so React sees it. */
  const fill = (selector, value) =>
    b().execute((s, v) => {
      const input = document.querySelector(s);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, selector, value);
  const openBoard = async (name = 'Launch') => {
    await clickText('.nav-boards', name);
    await (await $('.board-view [data-group]')).waitForExist({ timeout: 20000 });
  };
  const openCard = async (id) => {
    await click(`.board-tile[data-card="${id}"] .tile-name`);
    await waitFor(async () => (await text(CARD_DIALOG)) !== null, 5000, 'the card dialog');
  };
  const closeCard = async () => {
    await click(`${CARD_DIALOG} > .dialog-header .dialog-close`);
    await waitFor(async () => (await text(CARD_DIALOG)) === null, 5000, 'the card dialog closed');
  };
  const theme = (name) => b().execute((v) => document.documentElement.setAttribute('data-theme', v), name);
  /**
   * A window screenshot cropped to the element (element screenshots come back black here), kept
   * as `<name>.png` under QUILLFEN_E2E_SHOTS when that is set.
   */
  const shoot = async (name, selector) => {
    await b().executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const box = await b().execute((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
    }, selector);
    assert.ok(box.width > 100 && box.height > 60, `${selector} is drawn: ${JSON.stringify(box)}`);
    const s = box.scale;
    const png = cropPng(await screenshot(b()), { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) });
    const shots = process.env.QUILLFEN_E2E_SHOTS;
    if (shots) {
      mkdirSync(shots, { recursive: true });
      writeFileSync(join(shots, `${name}.png`), png);
    }
  };
  /**
   * Types into a date or time input one segment at a time, as a person does, and leaves it;
   * each segment is reached from the first, since a segment typed whole moves on by itself.
   */
  const typeSegments = async (selector, segments) => {
    await click(selector);
    for (const [k, keys] of segments.entries()) {
      await pressKeys(b(), 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', ...Array(k).fill('ArrowRight'));
      await b().keys(keys);
    }
    // The input reports its value when it is left.
    await pressKeys(b(), 'Tab');
  };
  return { $, read, sideFile, cardFile, boardFile, expectCard, text, value, toast, click, clickText, choose, pick, fill, openBoard, openCard, closeCard, theme, shoot, typeSegments };
}
