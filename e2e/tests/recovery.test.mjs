// A save that never reached the folder, in the real program: the commit fails once its intent is
// recorded, another program then changes the file, and the next start finds a recovery draft.
// "Project status" lists the draft's files, copies a text, saves the draft as a ZIP (checked on
// disk), refuses a ZIP that is not that copy, and archives the draft against the saved one; the
// folder then opens normally with the other program's text, the typed text in page history.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { armFaults } from '../lib/faults.mjs';
import { pressKeys } from '../lib/keys.mjs';

const LONG = 20000;
const FAULT = 'journal.after-intent';
const TYPED = 'a line typed';
const OUTSIDE = '# Welcome\n\nWritten by another program.\n';

describe('a save that never reached the folder', () => {
  let home;
  let app;
  let folder;
  let faults;
  const b = () => app.browser;
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const dialogText = () => b().execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const alertText = () => b().execute(() => document.querySelector('.workspace-alert .alert-text')?.textContent ?? null);
  const dialogButton = (label) => b().$(`//dialog[@open]//button[normalize-space(.)=${JSON.stringify(label)}]`);
  /** The draft's files listed in "Project status", each with its button's text or null. */
  const draftFiles = () =>
    b().execute(() => [...document.querySelectorAll('dialog[open] .status-recovery .paged-list li')].map((li) => [li.querySelector('.offline-path')?.textContent, li.querySelector('button')?.textContent ?? null]));
  const row = (text) => b().$(`//div[contains(@class,'block-content')][. = ${JSON.stringify(text)}]`);
  const clickIn = async (element) => b().action('pointer').move({ origin: element }).down().up().perform();
  const openPage = async () => {
    await app.hook('openEditor', 'Welcome.md');
    await (await b().$('.block-editor')).waitForExist({ timeout: LONG });
  };
  const start = async () => {
    app = await startApp(home);
    await waitFor(() => b().execute(() => typeof window.__quillfenTest === 'object'), LONG, 'the test hooks');
  };
  const local = async (command) => {
    const reply = await app.invoke('local', { command });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    return reply.value;
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    faults = armFaults(home, [FAULT]);
    folder = fixture(home, 'notes');
    await start();
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the failed save comes back as a draft that is copied, saved, checked and archived', async () => {
    await openPage();
    await clickIn(await row('This folder is a project.'));
    await waitFor(() => b().execute(() => !!document.querySelector('.ProseMirror-focused')), LONG, 'the editor focused');
    await pressKeys(b(), 'End', 'Enter', ...TYPED);
    await waitFor(() => disk('Welcome.md').includes(TYPED), LONG, 'the typed line saved');
    const before = disk('Welcome.md');
    // The next key's save fails once its intent is recorded.
    faults.fire(FAULT);
    await pressKeys(b(), '!');
    await waitFor(() => faults.fired(FAULT), LONG, 'the fault to fire');
    await waitFor(async () => (await app.hook('state')).readOnly, LONG, 'the project read-only after the failed save');
    assert.equal(disk('Welcome.md'), before);
    const draft = before.replace(TYPED, `${TYPED}!`);

    // Another program changes the file before the next start: the recorded save cannot finish.
    writeFileSync(join(folder, 'Welcome.md'), OUTSIDE);
    await app.stop();
    await start();
    await waitFor(async () => (await alertText()) === 'Save interrupted. Check the files and draft.', LONG, 'the recovery alert').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await app.hook('state'))}`);
    });
    const { pages } = await app.hook('state');
    const page = pages.find((entry) => entry.path === 'Welcome.md').id;

    await (await b().$('//div[contains(@class,"workspace-alert")]//button[normalize-space(.)="Resolve"]')).click();
    await waitFor(async () => (await dialogText())?.includes('Select the saved ZIP to verify it'), LONG, 'Project status with the draft');
    // The section comes right after the state line.
    assert.equal(await b().execute(() => document.querySelector('dialog[open] .status-state')?.nextElementSibling?.classList.contains('status-recovery')), true);
    assert.deepEqual(await draftFiles(), [
      ['Welcome.md', 'Copy draft'],
      [`.quillfen/pages/${page}.json`, 'Copy draft'],
    ]);

    // "Copy draft": another program owns the clipboard first, so the copy is what changes it.
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('before');
    const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 });
    try {
      await (await b().$('dialog[open] .status-recovery .paged-list li button')).click();
      await waitFor(() => clipboard() === draft, LONG, 'the draft’s text in the clipboard').catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(clipboard())}`);
      });
    } finally {
      owner.kill();
    }

    // "Save draft as ZIP" through the save dialog: the ZIP holds the typed text and the marker.
    const zip = join(home.root, 'Quillfen-recovery.zip');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([zip]));
    await (await dialogButton('Save draft as ZIP')).click();
    await waitFor(() => existsSync(zip), LONG, 'the saved ZIP');
    const entries = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n').sort();
    assert.deepEqual(entries, ['.quillfen/project.json', `.quillfen/pages/${page}.json`, 'Welcome.md'].sort());
    assert.equal(execFileSync('unzip', ['-p', zip, 'Welcome.md'], { encoding: 'utf8' }), draft);

    // The archive waits for a file; a ZIP other than the saved copy is refused and changes nothing.
    const archive = await dialogButton('Archive the draft');
    assert.equal(await archive.isEnabled(), false);
    const bytes = readFileSync(zip);
    bytes[bytes.length - 1] ^= 1;
    const wrong = join(home.root, 'other.zip');
    writeFileSync(wrong, bytes);
    const input = await b().$('dialog[open] .status-recovery input[type="file"]');
    await input.setValue(wrong);
    await waitFor(() => archive.isEnabled(), LONG, 'the archive enabled once a file is chosen');
    await archive.click();
    await waitFor(
      async () => (await b().execute(() => document.querySelector('dialog[open] .status-recovery .form-error')?.textContent)) === 'This isn’t the ZIP saved for this draft. Select the exact copy. The draft stays on this device.',
      LONG,
      'the wrong ZIP refused',
    );
    assert.equal((await app.hook('state')).recovery !== null, true);
    assert.equal(disk('Welcome.md'), OUTSIDE);

    // The saved copy: the draft is archived and the folder opens anew, writable.
    await input.setValue(zip);
    await archive.click();
    await waitFor(async () => {
      const state = await app.hook('state');
      return state && state.recovery === null && !state.readOnly;
    }, LONG, 'the folder opened again without the draft');
    // The window of the spent project went with it.
    await waitFor(async () => (await dialogText()) === null, LONG, 'the dialog closed');
    assert.equal(await alertText(), null);
    assert.equal(await app.hook('text', 'Welcome.md'), OUTSIDE);

    await openPage();
    await clickIn(await row('Written by another program.'));
    await waitFor(() => b().execute(() => !!document.querySelector('.ProseMirror-focused')), LONG, 'the editor focused');
    await pressKeys(b(), 'End', ...' and more');
    await waitFor(() => disk('Welcome.md') === '# Welcome\n\nWritten by another program. and more\n', LONG, 'the edit saved').catch(() => {
      assert.equal(JSON.stringify(disk('Welcome.md')), JSON.stringify('# Welcome\n\nWritten by another program. and more\n'));
    });

    const [[grant]] = await local({ kind: 'recent' });
    const history = await local({ kind: 'history', id: grant, path: 'Welcome.md' });
    assert.ok(
      history.some((entry) => entry.text === draft),
      JSON.stringify(history.map((entry) => entry.text)),
    );
  });
});
