// A save that fails in the real window: the disk refuses the commit, the alert bar says so, and
// "Resolve" opens "Project status" with the error, "Copy draft" (the page's text on the
// clipboard, byte for byte) and "Try again", which writes the file. A fault that ends the folder
// store's work for the run instead leaves "Try again" failing, and says so.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { armFaults } from '../lib/faults.mjs';
import { pressKeys } from '../lib/keys.mjs';

const LONG = 30000;
// The disk refuses the commit before anything of it is recorded; a crash-like fault once it is.
const REFUSED = 'journal.before-intent';
const FAULT = 'journal.after-intent';
const BEFORE = '# Plan\n\ntyped here\n';
const TYPED = '# Plan\n\ntyped here and more\n';
const STATUS = 'dialog[aria-label="Project status"]';
const IO = 'Folder unavailable. Check your drive and save a copy.';
const STORAGE = 'Couldn’t save on this device. Copy your text.';

describe('a failed save in "Project status"', () => {
  let home;
  let app;
  let folder;
  let faults;
  const disk = () => readFileSync(join(folder, 'Plan.md'), 'utf8');
  const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 });
  // WebDriver reads no text of an element in the top layer, where a modal dialog is.
  const inStatus = (selector) => app.browser.execute((s) => [...document.querySelectorAll(s)].map((el) => el.textContent), `${STATUS} ${selector}`);
  // A real click: the clipboard takes a write only in answer to the user's gesture.
  const press = async (label) => (await app.browser.$(`//dialog[@aria-label="Project status"]//*[contains(@class, "status-save-error")]//button[normalize-space()="${label}"]`)).click();

  /** Opens the page, the caret at the end of the line that reads `line`. */
  async function typeAt(line) {
    await (await app.browser.$('.tree [role="treeitem"]')).click();
    const row = await waitFor(async () => {
      for (const candidate of await app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()) === line) return candidate;
      return null;
    }, 10000, `the line ${line}`);
    await app.browser.action('pointer').move({ origin: row }).down().up().perform();
    await pressKeys(app.browser, 'End');
    await waitFor(() => app.browser.execute(() => document.hasFocus() && !!document.activeElement?.closest('.ProseMirror')), 5000, 'the editor focused');
  }

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    faults = armFaults(home, [REFUSED, FAULT]);
    folder = join(home.root, 'Notes');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Plan.md'), BEFORE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1, LONG, 'the tree');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the disk refuses the commit: the alert, "Resolve", the error; "Copy draft" and "Try again" keep the typed text', async () => {
    await typeAt('typed here');
    faults.fire(REFUSED);
    await pressKeys(app.browser, ...' and more');
    await waitFor(async () => (await app.hook('state')).error === 'io', LONG, 'the save failed');
    assert.equal(faults.fired(REFUSED), true);
    assert.equal(await app.hook('text', 'Plan.md'), TYPED);
    assert.equal(disk(), BEFORE);

    const alert = await app.browser.$('.workspace-alert');
    await alert.waitForExist({ timeout: 5000 });
    assert.equal((await alert.getText()).includes(IO), true);
    await (await alert.$('button=Resolve')).click();
    await waitFor(async () => (await inStatus('.status-save-error')).length === 1, 10000, 'the failed save in Project status');
    assert.deepEqual(await inStatus('.status-save-error p'), [IO]);
    assert.deepEqual(await inStatus('.status-save-error button'), ['Copy draft', 'Try again']);

    // Another program owns the clipboard first, so the copy is what changes it.
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('before');
    try {
      await waitFor(() => clipboard() === 'before', 5000, 'the other program’s clipboard');
      await press('Copy draft');
      await waitFor(() => clipboard() === TYPED, LONG, 'the draft on the clipboard');
    } finally {
      owner.kill();
    }
    assert.deepEqual(await inStatus('.status-save-error [role="alert"]'), []);

    await press('Try again');
    await waitFor(async () => disk() === TYPED && !(await app.hook('state')).busy, LONG, 'the typed text on disk').catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(disk())}`);
    });
    const state = await app.hook('state');
    assert.equal(state.error, null);
    assert.equal(state.readOnly, false);
    await waitFor(async () => (await inStatus('.status-save-error')).length === 0, 10000, 'the section gone');
    assert.equal(await app.browser.execute(() => document.querySelector('.workspace-alert')?.textContent ?? null), null);

    // Typing saves again.
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute((s) => document.querySelector(s) === null, STATUS), 10000, 'the dialog closed');
    await typeAt('typed here and more');
    await pressKeys(app.browser, '!');
    await waitFor(async () => disk() === TYPED.replace('and more', 'and more!') && !(await app.hook('state')).busy, LONG, 'the key saved').catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(disk())}`);
    });
  });

  // Last: the store takes no command after it until the program starts again.
  test('after a fault that ends the folder store’s work, "Try again" reports the failure and the text stays', async () => {
    const typed = TYPED.replace('and more', 'and more!');
    await typeAt('typed here and more!');
    faults.fire(FAULT);
    await pressKeys(app.browser, '?');
    await waitFor(async () => (await app.hook('state')).error === 'storage', LONG, 'the save failed');
    assert.equal(disk(), typed);
    await (await (await app.browser.$('.workspace-alert')).$('button=Resolve')).click();
    await waitFor(async () => (await inStatus('.status-save-error')).length === 1, 10000, 'the failed save in Project status');
    await press('Try again');
    await waitFor(async () => (await inStatus('.status-save-error [role="alert"]')).length === 1, LONG, 'the retry’s failure');
    assert.deepEqual(await inStatus('.status-save-error [role="alert"]'), [STORAGE]);
    assert.equal(await app.browser.execute((s) => document.querySelector(s)?.getAttribute('aria-busy'), `${STATUS} .status-save-error`), 'false');
    const state = await app.hook('state');
    assert.equal(state.error, 'storage');
    assert.equal(state.readOnly, true);
    assert.deepEqual(await inStatus('.status-save-error button'), ['Copy draft', 'Try again']);
    assert.equal(await app.hook('text', 'Plan.md'), typed.replace('and more!', 'and more!?'));
    assert.equal(disk(), typed);
  });
});
