// What the board suites share: the columns as the user sees them, clicks by selector, menu item
// or text, mouse drags, and which card files a step wrote.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './app.mjs';

export function boardHelpers(app, folder) {
  const b = () => app().browser;
  const $ = (selector) => b().$(selector);
  const read = (path) => readFileSync(join(folder(), path), 'utf8');
  const boardFile = (id) => JSON.parse(read(`.quillfen/boards/${id}.json`));
  const cardFile = (id) => JSON.parse(read(`.quillfen/tasks/${id}.json`));
  // A save writes through a temporary file beside the card files: only card files count.
  const cardFiles = () => readdirSync(join(folder(), '.quillfen/tasks')).filter((name) => name.endsWith('.json')).sort();
  /** The columns under `within` as the user sees them: key, name and the names of their tiles. */
  const columns = (within = '.board-view') =>
    b().execute(
      (within) =>
        [...document.querySelectorAll(`${within} [data-group]`)].map((column) => ({
          key: column.getAttribute('data-group'),
          name: column.querySelector('.column-name')?.textContent ?? '',
          cards: [...column.querySelectorAll('.board-tile .tile-name')].map((name) => name.textContent),
        })),
      within,
    );
  const toast = () => b().execute(() => document.querySelector('.toast .toast-label')?.textContent ?? null);
  const dialogText = () => b().execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const closedDialog = () => waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');
  /** Clicks the element the selector finds, once it can be clicked. */
  const click = async (selector) => {
    const element = await $(selector);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  /** Clicks the button under `within` whose text holds `text`. */
  const clickText = async (within, text) => {
    const element = await (await $(within)).$(`button*=${text}`);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };
  const menuItem = async (label) => {
    const item = await b().$(`//*[@role="menu"]//button[.//*[normalize-space(.)=${JSON.stringify(label)}]]`);
    await item.waitForClickable({ timeout: 3000 });
    await item.click();
  };
  const idOf = async (title) => (await app().hook('ids')).cards[title];
  /** A mouse drag from the middle of one element to a point beside the middle of another. */
  const drag = async (from, to, dy = 0, dx = 0, hold = 120) => {
    await b()
      .action('pointer')
      .move({ origin: await $(from) })
      .down()
      .move({ origin: await $(from), y: 10, duration: 60 })
      .move({ origin: await $(to), x: dx, y: dy, duration: 200 })
      .pause(hold)
      .up()
      .perform();
  };
  /** Every card file's text, to see which ones a step wrote. */
  const cardTexts = () => Object.fromEntries(cardFiles().map((name) => [name, read(`.quillfen/tasks/${name}`)]));
  const changedCards = (before) =>
    Object.entries(cardTexts())
      .filter(([name, text]) => before[name] !== text)
      .map(([name]) => name.replace(/\.json$/, ''));
  const marks = () => b().execute(() => document.querySelectorAll('.drag-over, .drop-above, .drop-below, .board-ghost, [data-drag-scroll]').length);
  return { $, read, boardFile, cardFile, cardFiles, columns, toast, dialogText, closedDialog, click, clickText, menuItem, idOf, drag, cardTexts, changedCards, marks };
}

/** Clicks the sidebar's board `name` until the board view shows its columns (the entry may come late). */
export function openSidebarBoard(browser, name, timeout = 30000) {
  return waitFor(async () => {
    const clicked = await browser.execute((label) => {
      const button = [...document.querySelectorAll('.nav-boards button')].find((el) => el.textContent.trim() === label);
      button?.click();
      return !!button;
    }, name);
    // Columns alone could be the board shown before: the title names the board that is open.
    return clicked && (await browser.execute((label) => !!document.querySelector('.board-view [data-group]') && document.title.startsWith(label), name));
  }, timeout, 'the board open');
}

export const column = (key, within = '.board-view') => `${within} [data-group="${key}"]`;
export const tile = (id) => `.board-tile[data-card="${id}"]`;
