// Save as HTML and print in the real program: the window menu saves the open page as one inert
// document through the save dialog, or prints it through GTK's print dialog to a PDF; both carry
// the page's text and structure and no address or path from the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, startPlain, tempHome, waitFor } from '../lib/app.mjs';
import { cachedValues } from '../lib/cache.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const PAGE = [
  '# Trip <plan>',
  '',
  'See [the map](https://maps.example.com/x?y=1) and ../private/notes.md, mail me@example.com.',
  '',
  '## Days',
  '',
  '3. Pack',
  '4. Go',
  '',
  '- [x] Tickets',
  '',
  '![Photo](img/trip.png)',
  '',
].join('\n');

describe('Save as HTML', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const menuEntry = async (label) => {
    await (await $('.window-menu-trigger')).click();
    const entry = await $(`[role="menuitem"]=${label}`);
    await entry.waitForExist({ timeout: 3000 });
    await entry.click();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boards');
    writeFileSync(join(folder, 'Trip.md'), PAGE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    const row = () => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Trip'));
    await waitFor(async () => (await row()) >= 0, 20000, 'Trip in the tree');
    await (await app.browser.$$('.tree [role="treeitem"]'))[await row()].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Trip'), 5000, 'Trip open');
    await (await $('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the saved document: policy, title, structure, nothing that leads anywhere', async () => {
    const out = join(home.root, 'saved');
    mkdirSync(out);
    const target = join(out, 'Trip <plan>.html');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    await menuEntry('Save as HTML');
    await waitFor(async () => existsSync(target) && readFileSync(target).length > 0, 8000, 'the saved file');
    const html = readFileSync(target, 'utf8');
    const lines = html.split('\n');
    assert.equal(lines[0], '<!doctype html>');
    assert.ok(lines.includes(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">`));
    assert.ok(lines.includes('<title>Trip &lt;plan&gt;</title>'));
    assert.ok(lines.includes('<h1>Trip &lt;plan&gt;</h1>'));
    const body = lines.slice(lines.indexOf('<h1>Trip &lt;plan&gt;</h1>') + 1, lines.indexOf('</main>'));
    assert.deepEqual(body, [
      '<nav aria-label="Contents"><strong>Contents</strong><ol><li><a href="#section-1">Days</a></li></ol></nav>',
      '<p>See the map and … mail …</p>',
      '<h2 id="section-1" tabindex="-1">Days</h2>',
      '<ol>',
      '<li value="3">Pack</li>',
      '<li value="4">Go</li>',
      '</ol>',
      '<ul>',
      '<li><span role="img" aria-label="Done">☑</span> Tickets</li>',
      '</ul>',
      '<p>Photo</p>',
    ]);
    assert.doesNotMatch(html, /https?:|example|private|img\/|<script/);
    assert.equal(readFileSync(join(folder, 'Trip.md'), 'utf8'), PAGE);
  });
});

// A web view under WebDriver ignores a page's print(), so the dialog is driven in a program
// started without a driver, which opens the project and page the driver run left open, with X
// input.
describe('Print or save as PDF', () => {
  let home;
  let folder;
  const pdf = () => join(home.root, 'printed.pdf');

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    // GTK's print dialog asks no print server, only its file printer.
    mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-print-backends=file\n');
    folder = fixture(home, 'boards');
    writeFileSync(join(folder, 'Trip.md'), PAGE);
    let app = await startApp(home);
    try {
      await openFolderInEnglish(app, home, folder);
      const row = () => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Trip'));
      await waitFor(async () => (await row()) >= 0, 20000, 'Trip in the tree');
      await (await app.browser.$$('.tree [role="treeitem"]'))[await row()].click();
      await waitFor(async () => (await app.browser.getTitle()).startsWith('Trip'), 5000, 'Trip open');
      await (await app.browser.$('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });

      // The entry and its warning in the window menu, and the command in the search box.
      await (await app.browser.$('.window-menu-trigger')).click();
      const entry = await app.browser.$('[role="menuitem"]=Print or save as PDF…');
      await entry.waitForExist({ timeout: 3000 });
      assert.equal(await entry.getAttribute('title'), 'No attachments, discussions or link URLs. Check the text before sharing.');
      await pressKeys(app.browser, 'Escape');
      await pressChord(app.browser, ['Control'], 'k');
      const box = await app.browser.$('.search-dialog input');
      await box.waitForExist({ timeout: 5000 });
      await box.setValue('> print');
      await waitFor(
        () => app.browser.execute(() => [...document.querySelectorAll('.search-result .search-name')].some((el) => el.textContent === 'Print or save as PDF…')),
        10000,
        'the print command',
      );
      // The tab a click opens is stored a moment after it is drawn (its write waits behind the
      // others): a program ended before that comes back on the page it opened first, Notes.
      const trip = (await app.hook('state')).pages.find((page) => page.path === 'Trip.md').id;
      await waitFor(
        () => Object.values(cachedValues(home, ':nav')).some((nav) => nav.tabs?.[nav.active]?.id === trip),
        10000,
        'Trip stored as the open tab',
      );
    } finally {
      await app.stop();
    }
  });

  after(() => home?.cleanup());

  /** Visible windows of the program whose name starts so. */
  const windows = (pid, name) => {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], { encoding: 'utf8' }).trim().split('\n');
      return ids.filter((id) => execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).startsWith(name));
    } catch {
      return [];
    }
  };
  // Without a window manager the keyboard follows the pointer: put it over the window too.
  const focus = async (id) => {
    await sleep(1200);
    execFileSync('xdotool', ['mousemove', '--window', id, '200', '200']);
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    await sleep(400);
  };
  const key = (...names) => execFileSync('xdotool', ['key', '--delay', '80', ...names]);

  // The command from the search box, typed; resolves once the print dialog has focus. The
  // plain program shows nothing to wait on until then (its window keeps the program's name), so
  // a try that opens no dialog is given up and made again: the project may still be opening.
  async function printFromSearch(program) {
    const [main] = await waitFor(() => windows(program.pid, 'Quillfen').length > 0 && windows(program.pid, 'Quillfen'), 60000, 'the window', () => program.exited && program.stderr);
    for (let attempt = 1; ; attempt++) {
      await focus(main);
      key('ctrl+k');
      await sleep(1000);
      execFileSync('xdotool', ['type', '--delay', '60', '> print or save']);
      await sleep(1500);
      key('Return');
      try {
        const [dialog] = await waitFor(() => windows(program.pid, 'Print\n').length > 0 && windows(program.pid, 'Print\n'), 15000, 'the print dialog');
        await focus(dialog);
        return;
      } catch (error) {
        // A loaded machine can take a minute and more to reopen the project.
        if (attempt === 8) throw error;
        key('Escape');
      }
    }
  }

  test('Escape in the print dialog writes nothing; Return prints the page to a PDF without its addresses', { timeout: 360_000 }, async () => {
    home.env.QUILLFEN_TEST_PRINT = pdf();
    // The project and its page come back at start.
    const program = startPlain(home);
    try {
      await printFromSearch(program);
      key('Escape');
      await waitFor(() => windows(program.pid, 'Print\n').length === 0, 10000, 'the dialog to close');
      await sleep(1500);
      assert.equal(existsSync(pdf()), false);

      await printFromSearch(program);
      key('Return');
      // Written once the dialog closes; read when its size holds.
      let size = -1;
      await waitFor(() => {
        if (!existsSync(pdf())) return false;
        const now = statSync(pdf()).size;
        const steady = now > 0 && now === size;
        size = now;
        return steady;
      }, 30000, 'the PDF');
      assert.equal(readFileSync(pdf()).subarray(0, 5).toString(), '%PDF-');
      const text = execFileSync('pdftotext', ['-layout', pdf(), '-'], { encoding: 'utf8' });
      for (const words of ['Trip <plan>', 'Contents', 'Days', 'Pack', 'Tickets', 'See the map and … mail …']) assert.ok(text.includes(words), `${words} in ${text}`);
      assert.doesNotMatch(text, /https?:|example|private|img\//);
      assert.equal(readFileSync(join(folder, 'Trip.md'), 'utf8'), PAGE);
    } finally {
      await program.stop();
    }
  });
});
