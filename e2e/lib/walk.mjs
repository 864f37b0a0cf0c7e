// Walks entries of the project window as a new user would: each entry of a menu, bar or
// footer is pressed from a settled window and must open a dialog, a tab, a panel or a menu, or
// change what the window or the page shows, the clipboard or the files the program hands on.
// An entry whose target is not built has to stay hidden; this is how that is kept.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from './app.mjs';
import { pressChord, pressKeys } from './keys.mjs';
import { untilSynced } from './service.mjs';
import { startSolo, stopTeam } from './team.mjs';

// How long an entry may take to show what it did (a dialog loaded on first use among them).
const EFFECT_MS = 3000;
const START = 'Start · Quillfen';

// What the user sees, read in the page. Menus are kept apart: pressing an entry closes its menu,
// which alone is no effect, while a menu that opens in its place is one.
function seen() {
  const text = (selector) => [...document.querySelectorAll(selector)].map((el) => el.innerText).join('\n');
  const view = document.querySelector('.workspace-view');
  const marks = view
    ? [...view.querySelectorAll('strong, em, u, s, del, code, mark, sup, sub, a, [data-color], [data-tint], .block[data-kind], .block-selected, .collapsed')]
        .map((el) => `${el.tagName}:${el.dataset.kind ?? ''}:${el.dataset.color ?? ''}:${el.dataset.tint ?? ''}:${el.classList.contains('block-selected')}`)
        .join(',')
    : '';
  const menus = '.popover, .block-menu, .text-menu, .kind-menu, .format-menu, .folder-contents';
  const pressed = [...document.querySelectorAll('[aria-pressed="true"]')].filter((el) => !el.closest(menus)).map((el) => el.getAttribute('aria-label') ?? el.textContent);
  const mode = document.querySelector('.workspace');
  return {
    rest: JSON.stringify({
      title: document.title,
      dialogs: text('dialog[open]'),
      panel: text('.side-panel'),
      toast: text('.toast'),
      view: view?.innerText ?? '',
      marks,
      sidebar: text('.sidebar'),
      tabs: text('.tab-strip'),
      path: text('.page-path'),
      find: text('.page-find'),
      pressed,
      layout: `${mode?.className ?? ''} ${document.querySelector('.sidebar') ? 'sidebar' : ''} ${document.querySelector('.mobile-tools') ? 'tools' : ''}`,
      selection: String(window.getSelection()),
    }),
    menus: text(menus),
  };
}

// An effect that is no use: a scrim over the window with no panel on it, a tab of a view that
// is not there.
function deadEnd() {
  if (document.querySelector('.panel-scrim') && !document.querySelector('.side-panel')) return 'a scrim and no panel';
  const slot = document.querySelector('.workspace-view [data-slot]');
  if (slot) return `a tab "${slot.getAttribute('data-slot')}" saying "${slot.textContent.trim()}"`;
  const dialog = document.querySelector('dialog[open]');
  if (dialog && dialog.querySelector('.loading') && dialog.innerText.trim().length < 40) return 'a dialog that stays loading';
  return null;
}

// Marks the visible, enabled entries under `selector` and returns their names in order.
function mark(selector) {
  document.querySelectorAll('[data-walk]').forEach((el) => el.removeAttribute('data-walk'));
  const shown = [...document.querySelectorAll(selector)].filter((el) => {
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && !el.disabled && el.getAttribute('aria-disabled') !== 'true' && !el.closest('[inert]');
  });
  return shown.map((el, at) => {
    el.setAttribute('data-walk', String(at));
    return (el.getAttribute('aria-label') || el.innerText || el.title || '').trim().split('\n')[0];
  });
}

const treeRow = (title) => `//*[contains(@class,"tree")]//*[@role="treeitem"][. = "${title}" or . = "${title.replace(/\.txt$/, '')}"]`;

// WebKitWebDriver ends a right click with a release and a click of the main button; a real right
// click has neither, and the click would open the row under the menu's place.
function rightClickAsUsers() {
  let after = 0;
  document.addEventListener('contextmenu', () => (after = performance.now()), true);
  for (const type of ['mouseup', 'pointerup', 'click']) {
    document.addEventListener(type, (event) => {
      if (event.button === 0 && performance.now() - after < 100) event.stopImmediatePropagation();
    }, true);
  }
}


// The pages of the `entries` fixture, for a cloud project made with the same pages.
function fixturePages(root, under = '') {
  return readdirSync(join(root, under), { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? fixturePages(root, join(under, entry.name)) : [[join(under, entry.name), readFileSync(join(root, under, entry.name), 'utf8')]],
  );
}

/**
 * Starts the program on the `entries` fixture with the start page in front; returns the walker.
 * With `cloud`, the same pages are those of a new cloud project at the stand-in service instead.
 */
export async function startWalk({ cloud = false } = {}) {
  let counter = 0;
  const team = cloud ? await startSolo() : null;
  const home = team?.home ?? tempHome();
  home.env.LANGUAGE = 'en';
  const folder = fixture(home, 'entries');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, '[]');
  const app = team?.app ?? (await startApp(home));
  const b = () => app.browser;
  const keys = (...list) => pressKeys(b(), ...list);
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const opened = () => (existsSync(home.env.QUILLFEN_TEST_OPENER) ? readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8') : '');
  const clipboard = () => {
    try {
      return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 2000, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      return '';
    }
  };
  const setClipboard = async (text) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    child.stdin.end(text);
    await waitFor(() => clipboard() === text, 3000, 'the clipboard');
  };
  const outside = () => JSON.stringify({ clipboard: clipboard(), opened: opened(), dialogs: readFileSync(home.env.QUILLFEN_TEST_DIALOGS, 'utf8') });

  // A press of the main button where the element is shown, as a user's: whatever lies on top takes it.
  const press = async (el) => {
    await b().execute((target) => target.scrollIntoView({ block: 'nearest' }), el);
    try {
      await b().action('pointer').move({ origin: el }).down().up().perform();
    } catch (error) {
      if (process.env.QUILLFEN_E2E_SHOTS) await b().saveScreenshot(join(process.env.QUILLFEN_E2E_SHOTS, `press-${++counter}.png`));
      throw new Error(`${error.message}: ${await el.getHTML().catch(() => '?')}`.slice(0, 600));
    }
  };

  // Settles what the last entry started: nothing open, the page in blocks, the start page shown.
  const reset = async (phone = false) => {
    // A loaded machine may take a while to close what Escape closes: go on until nothing is open.
    for (let i = 0; i < 40; i++) {
      const open = await b().execute(
        () => !!document.querySelector('dialog[open], .popover, .block-menu, .text-menu, .kind-menu, .side-panel, .page-find, .with-drawer, .sidebar-customizer, .workspace-view [role="dialog"]'),
      );
      if (!open) break;
      // Escape in a dialog's search field only empties the field here: its close button then.
      if (i >= 2) await b().execute(() => document.querySelector('dialog[open] .dialog-header button')?.click());
      // An editor's dialog takes its Escape where the focus is inside it.
      await b().execute(() => document.querySelector('.workspace-view [role="dialog"] input, .workspace-view [role="dialog"] select')?.focus());
      await keys('Escape');
      await pause(150);
    }
    // Read in one look: the switch can be drawn again between two WebDriver calls.
    const shown = () => b().execute(() => document.querySelector('.page-mode button[aria-pressed="false"]')?.textContent?.trim() ?? null);
    if ((await shown()) === 'Blocks') {
      await waitFor(async () => {
        if ((await shown()) !== 'Blocks') return true;
        await (await b().$('.page-mode button[aria-pressed="false"]')).click().catch(() => {});
        return false;
      }, 30000, 'the page back in blocks');
    }
    if (!phone && !(await b().$('.sidebar').isExisting())) await pressChord(b(), ['Control', 'Shift'], '\\');
    await b().execute(() => document.querySelectorAll('.sidebar .nav-section-title[aria-expanded="false"]').forEach((el) => el.click()));
    // Two tabs, the start page in front.
    const tabs = await b().execute(() => [...document.querySelectorAll('.tab-strip .tab')].map((el) => el.innerText.trim()));
    for (const title of phone ? ['Start'] : ['Other', 'Start']) {
      if (title === 'Other' && tabs.includes('Other')) continue;
      if (title === 'Start' && (await b().getTitle()) === START) continue;
      await b().execute(() => document.activeElement?.blur());
      if (phone) {
        const projects = await b().$('.mobile-nav button');
        await projects.waitForExist({ timeout: 3000 });
        await projects.click();
      }
      const row = await b().$(treeRow(title));
      await row.waitForExist({ timeout: 5000 }).catch(async (error) => {
        throw new Error(`${error.message}; the sidebar shows ${JSON.stringify(await b().execute(() => document.querySelector('.sidebar')?.innerText))}`);
      });
      await press(row);
      await waitFor(async () => (await b().getTitle()) === `${title} · Quillfen`, 5000, title);
    }
    // An entry may have shown the page as a canvas: the toolbar's switch takes it back to blocks.
    const canvas = await b().$('.mode-tools button[aria-pressed="true"][aria-label="Blocks"]');
    if (await canvas.isExisting()) await canvas.click();
    await (await b().$('.workspace-view .block-editor')).waitForExist({ timeout: 10000 });
  };

  // Waits until what the window shows holds still, so a late effect of the last entry is not
  // taken for this one's.
  const settle = async () => {
    let last = null;
    for (let i = 0; i < 30; i++) {
      const now = JSON.stringify(await b().execute(seen));
      if (now === last) return;
      last = now;
      await pause(200);
    }
  };

  // Presses each entry that `open` shows under `selector`, one at a time from a settled window,
  // and names the ones that showed nothing.
  const walk = async ({ open, selector, skip = [], phone = false }) => {
    if (phone) await b().execute(() => document.activeElement?.blur());
    await reset(phone);
    await open();
    const names = await b().execute(mark, selector);
    assert.ok(names.length > 0, `entries under ${selector}`);
    const dead = [];
    const pressed = [];
    for (let at = 0; at < names.length; at++) {
      const name = names[at];
      if (skip.includes(name)) continue;
      const nth = names.slice(0, at).filter((held) => held === name).length;
      await reset(phone);
      await setClipboard(`walk ${++counter}`);
      writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([join(home.root, `saved-${counter}.out`)]));
      await open().catch(async (error) => {
        if (process.env.QUILLFEN_E2E_SHOTS) await b().saveScreenshot(join(process.env.QUILLFEN_E2E_SHOTS, `open-${counter}.png`));
        throw new Error(`after "${names[at - 1]}", the entries do not open again: ${error.message}`);
      });
      await settle();
      const now = await b().execute(mark, selector);
      const index = now.map((held, k) => [held, k]).filter(([held]) => held === name)[nth]?.[1];
      if (index === undefined) continue; // an earlier entry changed this one (a toggle); it was pressed under its other name
      const before = await b().execute(seen);
      const away = outside();
      await press(await b().$(`[data-walk="${index}"]`));
      pressed.push(name);
      let effect = false;
      const end = Date.now() + EFFECT_MS;
      while (!effect && Date.now() < end) {
        await pause(100);
        const after = await b().execute(seen);
        effect = after.rest !== before.rest || (after.menus !== '' && after.menus !== before.menus) || outside() !== away;
      }
      // A dialog loaded on first use shows its loading indicator for a moment.
      let trap = await b().execute(deadEnd);
      for (let wait = 0; trap && wait < EFFECT_MS / 100; wait++) {
        await pause(100);
        trap = await b().execute(deadEnd);
      }
      if (!effect) dead.push(`"${name}" opens nothing`);
      else if (trap) dead.push(`"${name}" leaves ${trap}`);
    }
    assert.deepEqual(dead, [], `pressed: ${JSON.stringify(pressed)}`);
    return pressed;
  };

  const rightClick = async (selector) => {
    const el = await b().$(selector);
    await el.waitForExist({ timeout: 5000 });
    await b().execute((target) => target.scrollIntoView({ block: 'center' }), el);
    await b().action('pointer').move({ origin: el }).down({ button: 2 }).up({ button: 2 }).perform();
  };
  const blockRow = (kind, at) => `(//*[contains(@class,"workspace-view")]//*[contains(@class,"block")][@data-kind="${kind}"]//*[contains(@class,"block-content")])[${at + 1}]`;
  // The caret into a block's text, and a key chord there.
  const into = async (kind, at) => {
    const row = await b().$(blockRow(kind, at));
    await row.waitForExist({ timeout: 5000 });
    // Near the top, so that the menu below it fits in the window.
    await b().execute((target) => target.scrollIntoView({ block: 'start' }), row);
    await pause(100);
    await press(row);
  };
  // A word of the page selected from the keyboard: the first of the first paragraph, or `skip`
  // words further on, so that each entry meets a word that the entries before left as it was.
  const selectWord = async (skip = 0) => {
    await into('paragraph', 0);
    await keys('Home');
    for (let k = 0; k < skip; k++) await pressChord(b(), ['Control'], 'ArrowRight');
    await pressChord(b(), ['Shift', 'Control'], 'ArrowRight');
    await waitFor(() => b().execute(() => String(window.getSelection()).trim().length > 0), 3000, 'a selected word');
  };

  // A line put on a board from its block menu ("Cards", made with the first line); returns once
  // the line shows its card's badge and the toast of it has gone.
  const putOnBoard = async (kind, at) => {
    const asked = () => b().execute(() => !!document.querySelector('dialog[open] .add-board-line'));
    // The row may be drawn anew while the page settles, taking its menu with it: asked again.
    await waitFor(async () => {
      if (await asked()) return true;
      await into(kind, at);
      await pressChord(b(), ['Control'], '/');
      const item = await b().$('//*[contains(@class,"block-menu")]//*[@role="menuitem"][contains(normalize-space(.), "Add to board")]');
      if (!(await item.waitForExist({ timeout: 3000 }).catch(() => false))) return false;
      await item.click();
      return waitFor(asked, 5000, 'the Add to board dialog').catch(() => false);
    }, 30000, 'the Add to board dialog');
    const badges = () => b().execute(() => document.querySelectorAll('.workspace-view .block-aside .task-badge').length);
    const before = await badges();
    // The first line makes the board; the next ones go on it.
    await b().execute(() => {
      const choices = [...document.querySelectorAll('dialog[open] label.choice')];
      choices.find((label) => label.textContent === 'Cards')?.querySelector('input:not(:checked)')?.click();
    });
    await (await b().$('dialog[open] button[type="submit"]')).click();
    await waitFor(async () => (await badges()) > before, 30000, "the line's card badge").catch(async (error) => {
      const dialog = await b().execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
      throw new Error(`${error.message}; the dialog reads ${JSON.stringify(dialog)}, ${await badges()} badges`);
    });
    await waitFor(() => b().execute(() => !document.querySelector('.toast')), 20000, 'the toast gone').catch(() => {});
  };

  if (team) {
    // A cloud project holds Markdown pages only.
    for (const [path, text] of fixturePages(folder).filter(([path]) => path.endsWith('.md'))) await app.hook('createPage', path, text);
    await untilSynced(app);
  } else {
    await openFolderInEnglish(app, home, folder);
  }
  await (await b().$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the tree');
  // Two tabs, the start page in front; in the folder project the notes folder open, its text file shown.
  await b().execute(rightClickAsUsers);
  await (await b().$(treeRow('Start'))).waitForExist({ timeout: 10000 });
  if (!team) {
    await (await b().$(treeRow('notes'))).click();
    await (await b().$(treeRow('todo.txt'))).waitForExist({ timeout: 5000 }).catch(async (error) => {
      throw new Error(`${error.message}; the tree shows ${JSON.stringify(await b().execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].map((el) => el.textContent)))}`);
    });
  }

  const stop = async () => {
    if (team) return stopTeam(team);
    await app.stop();
    home.cleanup();
  };
  return { app, home, folder, b, keys, pause, press, reset, walk, rightClick, into, selectWord, putOnBoard, treeRow, waitFor, stop };
}
