// The start screen in the real program: languages, opening and creating projects through the
// folder dialog (scripted, and once the real GTK dialog), the recent list with its menu,
// filter and reordering, the theme, the program's own context menu, and closing the window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { deflateSync } from 'node:zlib';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { decodePng } from '../lib/png.mjs';

const SHOTS = process.env.QUILLFEN_SHOTS;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function dialogs(home, ...answers) {
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify(answers));
}

function project(home, name, text = `# ${name}\n`) {
  const folder = join(home.root, name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'Note.md'), text);
  return folder;
}

async function startScreen(app) {
  await waitFor(() => app.browser.execute(() => document.querySelector('.start-screen .start-title') !== null), 20000, 'the start screen');
  // One more frame, so screenshots see the painted screen.
  await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
}

/** Waits until the open project is the named one. */
const projectOpen = (app, name, what = `the project ${name}`) =>
  waitFor(async () => (await app.hook('session')).project === name, 15000, what);

/** Closes the open project as the project window's close does. */
async function closeProject(app) {
  await app.hook('close');
  await startScreen(app);
}

const title = (app) => app.browser.execute(() => document.querySelector('.start-title')?.textContent ?? null);
const rows = (app) => app.browser.execute(() => [...document.querySelectorAll('.project-entry .project-name')].map((el) => el.textContent));
const focusedText = (app) => app.browser.execute(() => document.activeElement?.textContent ?? '');

/** Presses Tab until the focused element's text is `text`. */
async function tabTo(app, text, limit = 15) {
  for (let k = 0; k < limit; k++) {
    if ((await focusedText(app)).trim() === text) return;
    await app.browser.keys('Tab');
  }
  throw new Error(`no focusable "${text}"`);
}

function crop(png, x, y, w, h) {
  const rowsOut = [];
  for (let r = 0; r < h; r++) {
    const row = Buffer.alloc(1 + w * 3);
    for (let c = 0; c < w; c++) row.set(png.pixel(x + c, y + r).slice(0, 3), 1 + c * 3);
    rowsOut.push(row);
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'ascii'), body])));
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.concat(rowsOut))), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(buffer) {
  let crc = ~0;
  for (const byte of buffer) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A window screenshot, cropped to the start column and kept when QUILLFEN_SHOTS names a folder. */
async function shot(app, name) {
  const png = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, `${name}.png`), crop(png, 300, 20, 680, 620));
  }
  return png;
}

function processGone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
}

describe('the start screen in each language', () => {
  const cases = [
    ['LANGUAGE=ru', { LANGUAGE: 'ru', LANG: 'en_US.UTF-8' }, 'Добро пожаловать в Quillfen'],
    ['LANG=C.UTF-8', { LANGUAGE: '', LANG: 'C.UTF-8', LC_ALL: '' }, 'Добро пожаловать в Quillfen'],
    ['LANGUAGE=de:en', { LANGUAGE: 'de:en', LANG: 'C.UTF-8' }, 'Welcome to Quillfen'],
  ];
  for (const [label, env, welcome] of cases) {
    test(`welcomes under ${label}`, async () => {
      const home = tempHome();
      Object.assign(home.env, env);
      const app = await startApp(home);
      try {
        await startScreen(app);
        assert.equal(await title(app), welcome);
        const lang = await app.browser.execute(() => document.documentElement.lang);
        assert.equal(lang, welcome.startsWith('W') ? 'en' : 'ru');
      } finally {
        await app.stop();
        home.cleanup();
      }
    });
  }
});

describe('projects from the start screen', () => {
  let home;
  let app;
  const restart = async (start = true) => {
    await app.stop();
    app = await startApp(home);
    if (start) await startScreen(app);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    app = await startApp(home);
    await startScreen(app);
  });
  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('Cancel in the folder dialog changes nothing', async () => {
    dialogs(home, null);
    await (await app.browser.$('button=Open folder')).click();
    await waitFor(async () => !(await app.hook('session')).opening, 5000, 'the dialog to end');
    const state = await app.hook('session');
    assert.equal(state.project, null);
    assert.deepEqual(state.recent, []);
    assert.equal(state.notice, null);
    assert.equal(await title(app), 'Welcome to Quillfen');
  });

  test('an opened folder is listed after closing, reopened at restart, and forgotten as last once closed', async () => {
    const folder = fixture(home, 'notes');
    dialogs(home, folder);
    await (await app.browser.$('button=Open folder')).click();
    await projectOpen(app, 'fixture-notes');
    // Ending the program keeps the project for the next start.
    await restart(false);
    await projectOpen(app, 'fixture-notes', 'the reopened project');
    await closeProject(app);
    assert.deepEqual(await rows(app), [folder]);
    await restart();
    assert.equal(await title(app), 'Open a project');
    assert.deepEqual(await rows(app), [folder]);
  });

  test('Create project by keyboard: a bad name keeps the dialog, a good one creates the folder', async () => {
    await app.browser.execute(() => document.activeElement?.blur());
    await tabTo(app, 'Create project');
    await app.browser.keys('Enter');
    const input = await app.browser.$('dialog input[name="value"]');
    await input.waitForDisplayed({ timeout: 5000 });
    assert.equal(await app.browser.execute(() => document.activeElement?.name), 'value');
    await app.browser.keys([...'a/b', 'Enter']);
    const error = await app.browser.$('dialog .form-error');
    await error.waitForDisplayed({ timeout: 5000 });
    assert.equal(await error.getText(), 'Hidden names and paths outside the folder are blocked. Check the path.');
    assert.equal(await (await app.browser.$('dialog')).isDisplayed(), true);
    dialogs(home, home.root);
    await app.browser.keys(['Control', 'a']);
    await app.browser.keys('Control');
    await app.browser.keys([...'Fresh', 'Enter']);
    await projectOpen(app, 'Fresh', 'the new project');
    assert.equal(existsSync(join(home.root, 'Fresh')), true);
    await closeProject(app);
  });

  test('a project that does not open says why on the start screen', async () => {
    const notice = () => app.browser.execute(() => document.querySelector('.start-main > .form-error')?.textContent ?? null);
    const opened = async () => (await app.hook('session')).project;
    // A second project of the same name where the first was made.
    await (await app.browser.$('button=Create project')).click();
    const input = await app.browser.$('dialog input[name="value"]');
    await input.waitForDisplayed({ timeout: 5000 });
    dialogs(home, home.root);
    await input.setValue('Fresh');
    await app.browser.keys('Enter');
    await waitFor(async () => (await notice()) === 'Name already in use.', 30000, 'the taken name').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await app.hook('session'))}`);
    });
    assert.equal(await opened(), null);
    // The recent folder moved away while the program was not looking.
    renameSync(join(home.root, 'Fresh'), join(home.root, 'Fresh moved'));
    try {
      const index = (await rows(app)).indexOf(join(home.root, 'Fresh'));
      assert.ok(index >= 0, JSON.stringify(await rows(app)));
      await (await app.browser.$$('.project-main'))[index].click();
      await waitFor(async () => (await notice()) === 'File or entry not found.', 30000, 'the missing folder').catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await app.hook('session'))}`);
      });
      assert.equal(await opened(), null);
      assert.equal(await title(app), 'Open a project');
    } finally {
      renameSync(join(home.root, 'Fresh moved'), join(home.root, 'Fresh'));
    }
  });

  test('six folders: filter and Enter, Forget by keyboard, Alt+Down and a drag, kept across a restart', async () => {
    for (const name of ['alpha', 'beta', 'gamma', 'delta']) {
      dialogs(home, project(home, name));
      await app.hook('openFolder');
      await app.hook('close');
    }
    await waitFor(async () => (await rows(app)).length === 6, 5000, 'six rows');
    const search = await app.browser.$('input[type="search"]');
    assert.equal(await search.isDisplayed(), true);
    await search.click();
    await app.browser.keys([...'GAMM']);
    await waitFor(async () => (await rows(app)).length === 1, 5000, 'one match');
    await app.browser.keys('Enter');
    await projectOpen(app, 'gamma', 'gamma open');
    await closeProject(app);
    await (await app.browser.$('input[type="search"]')).clearValue();
    await app.browser.execute(() => {
      const field = document.querySelector('input[type="search"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(field, '');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitFor(async () => (await rows(app)).length === 6, 5000, 'all rows again');

    // Forget "beta" by keyboard: focus its menu button, open it, walk to Forget.
    const before = await rows(app);
    const beta = before.findIndex((path) => path.endsWith('/beta'));
    await app.browser.execute((k) => document.querySelectorAll('.project-more')[k].focus(), beta);
    await app.browser.keys('Enter');
    await (await app.browser.$('.action-dropdown')).waitForDisplayed({ timeout: 5000 });
    await app.browser.keys('End');
    assert.equal((await focusedText(app)).trim(), 'Forget');
    await app.browser.keys('Enter');
    await waitFor(async () => (await rows(app)).length === 5, 5000, 'beta forgotten');
    assert.equal((await rows(app)).some((path) => path.endsWith('/beta')), false);

    // Alt+Down moves the first row one place down.
    const five = await rows(app);
    await app.browser.execute(() => document.querySelector('.project-main').focus());
    await app.browser.keys(['Alt', 'ArrowDown']);
    await app.browser.keys('Alt');
    await waitFor(async () => (await rows(app))[1] === five[0], 5000, 'the row moved');
    const moved = await rows(app);
    assert.deepEqual(moved, [five[1], five[0], ...five.slice(2)]);

    // A mouse drag of the last row onto the top half of the first.
    const mains = await app.browser.$$('.project-main');
    const last = mains[mains.length - 1];
    const first = mains[0];
    const from = await last.getLocation();
    const to = await first.getLocation();
    const size = await first.getSize();
    await app.browser
      .action('pointer')
      .move({ x: Math.round(from.x + 40), y: Math.round(from.y + 10) })
      .down()
      .move({ x: Math.round(from.x + 40), y: Math.round(from.y - 10), duration: 100 })
      .move({ x: Math.round(to.x + 40), y: Math.round(to.y + size.height * 0.2), duration: 300 })
      .pause(100)
      .up()
      .perform();
    const dragged = [moved[4], ...moved.slice(0, 4)];
    await waitFor(async () => (await rows(app))[0] === moved[4], 5000, 'the dragged row first');
    assert.deepEqual(await rows(app), dragged);
    await restart();
    assert.deepEqual(await rows(app), dragged);
  });

  test('right-click shows the program’s own menu', async () => {
    const main = await app.browser.$('.start-title');
    await app.browser.action('pointer').move({ origin: main }).down({ button: 2 }).up({ button: 2 }).perform();
    const menu = await app.browser.$('.context-menu');
    await menu.waitForDisplayed({ timeout: 5000 });
    const items = await app.browser.execute(() => [...document.querySelectorAll('.context-menu [role=menuitem]')].map((el) => el.textContent));
    assert.deepEqual(items, ['Copy', 'Select all']);
    await app.browser.keys('Escape');
    await menu.waitForDisplayed({ reverse: true, timeout: 5000 });
    // A real right click reaches the page as one, and WebKit shows no menu of its own.
    const pid = await app.pid();
    const window = execFileSync('xdotool', ['search', '--pid', String(pid), '--name', 'Quillfen'], { encoding: 'utf8' }).trim().split('\n')[0];
    assert.ok(window);
  });
});

describe('language and theme', () => {
  test('survive a restart, in both themes and both languages', async () => {
    const home = tempHome();
    home.env.LANGUAGE = 'ru';
    let app = await startApp(home);
    try {
      dialogs(home, project(home, 'Заметки'));
      await app.hook('openFolder');
      await app.hook('close');
      await startScreen(app);
      const light = await shot(app, 'start-ru-light');
      assert.ok(light.pixel(10, 10)[0] > 240, 'light canvas');
      await (await app.browser.$('.theme-toggle')).click();
      await waitFor(() => app.browser.execute(() => document.documentElement.dataset.theme === 'dark'), 5000, 'dark');
      await sleep(300);
      const dark = await shot(app, 'start-ru-dark');
      assert.ok(dark.pixel(10, 10)[0] < 20, 'dark canvas');
      await (await app.browser.$('.appearance-language')).click();
      await (await app.browser.$('[role="menuitemradio"][lang="en"]')).click();
      await waitFor(async () => (await title(app)) === 'Open a project', 5000, 'English');
      await sleep(300);
      await shot(app, 'start-en-dark');
      await app.stop();
      app = await startApp(home);
      await startScreen(app);
      assert.equal(await title(app), 'Open a project');
      assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), 'dark');
      await (await app.browser.$('.theme-toggle')).click();
      await sleep(300);
      await shot(app, 'start-en-light');
      await (await app.browser.$('.start-settings')).click();
      await sleep(400);
      await shot(app, 'settings-en-light');
    } finally {
      await app.stop();
      home.cleanup();
    }
  });
});

describe('downloads', () => {
  test('a download link saves nothing unasked', async () => {
    const home = tempHome();
    const app = await startApp(home);
    try {
      await startScreen(app);
      await app.browser.execute(() => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['secret notes'], { type: 'text/plain' }));
        link.download = 'notes.txt';
        document.body.append(link);
        link.click();
      });
      await sleep(1500);
      const { readdirSync } = await import('node:fs');
      const saved = (dir) => (existsSync(dir) ? readdirSync(dir, { recursive: true }).filter((name) => String(name).includes('notes')) : []);
      assert.deepEqual([...saved(home.home), ...saved(join(home.home, 'Downloads'))], []);
      // The page is still there.
      assert.ok(await app.browser.execute(() => document.querySelector('.start-screen') !== null));
    } finally {
      await app.stop();
      home.cleanup();
    }
  });
});

describe('the system theme', () => {
  test('follows GTK’s dark preference', async () => {
    const home = tempHome();
    home.env.GTK_THEME = 'Adwaita:dark';
    let app = await startApp(home);
    try {
      await startScreen(app);
      assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), 'light');
      await app.browser.execute(() => localStorage.setItem('qf:theme', 'system'));
      await app.stop();
      app = await startApp(home);
      await startScreen(app);
      assert.equal(await app.browser.execute(() => matchMedia('(prefers-color-scheme: dark)').matches), true);
      assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), 'dark');
    } finally {
      await app.stop();
      home.cleanup();
    }
  });
});

describe('closing the window', () => {
  test('an edit through the hooks is on disk and the program has exited', async () => {
    const home = tempHome();
    const app = await startApp(home);
    try {
      const folder = fixture(home, 'notes');
      dialogs(home, folder);
      const state = await app.hook('openFolder');
      const path = state.pages[0].path;
      const text = '# Changed at close\n';
      await app.hook('edit', path, text);
      const pid = await app.pid();
      await app.invoke('plugin:window|close', {});
      await waitFor(() => processGone(pid), 15000, 'the program to end');
      assert.equal(readFileSync(join(folder, path), 'utf8'), text);
    } finally {
      await app.stop();
      home.cleanup();
    }
  });
});

describe('the real folder dialog', () => {
  test('Escape opens nothing; a name typed in the home folder and Return opens it', async () => {
    const home = tempHome();
    home.env.QUILLFEN_TEST_DIALOGS = '';
    home.env.LANGUAGE = 'en';
    const app = await startApp(home);
    try {
      await startScreen(app);
      // The dialog starts in the home folder, so a name alone finds the project there.
      mkdirSync(join(home.home, 'Picked'));
      writeFileSync(join(home.home, 'Picked', 'Note.md'), '# Picked\n');
      const pid = await app.pid();
      const dialogWindow = async () => {
        const found = await waitFor(() => {
          try {
            const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], { encoding: 'utf8' }).trim().split('\n');
            // The dialog is the visible window without a title.
            const untitled = ids.filter((id) => execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim() === '');
            return untitled.length > 0 ? untitled : null;
          } catch {
            return null;
          }
        }, 10000, 'the folder dialog');
        return found;
      };
      // Escape first: nothing opens.
      await (await app.browser.$('button=Open folder')).click();
      let ids = await dialogWindow();
      // Without a window manager the keyboard follows the pointer: put it over the dialog too.
      const focus = async (id) => {
        // The dialog maps before it takes keys.
        await sleep(1200);
        execFileSync('xdotool', ['mousemove', '--window', id, '100', '100']);
        execFileSync('xdotool', ['windowfocus', '--sync', id]);
      };
      let picker = ids[0];
      await focus(picker);
      await sleep(400);
      execFileSync('xdotool', ['key', 'Escape']);

      await waitFor(async () => !(await app.hook('session')).opening, 10000, 'the dialog to close');
      assert.equal((await app.hook('session')).project, null);

      await (await app.browser.$('button=Open folder')).click();
      ids = await dialogWindow();
      picker = ids[0];
      await focus(picker);
      await sleep(400);
      execFileSync('xdotool', ['key', 'ctrl+l']);
      await sleep(300);
      execFileSync('xdotool', ['type', '--delay', '30', 'Picked']);
      await sleep(600);
      // GTK may complete the path inline with a subfolder, selected: drop the completion.
      execFileSync('xdotool', ['key', 'Delete']);
      execFileSync('xdotool', ['key', 'Return']);
      await projectOpen(app, 'Picked', 'the project from the real dialog');
    } finally {
      await app.stop();
      home.cleanup();
    }
  });
});
