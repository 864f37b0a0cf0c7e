// The web process killed under the window while the user types: the window loads its page
// again, the project comes back open with what reached the disk, the window says what happened
// in one line, and the keys typed next land on disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, tempHome, waitFor } from '../lib/app.mjs';
import { startAttached } from '../lib/attached.mjs';

const LONG = 30000;
const NOTICE = 'The window restarted after a crash. Everything saved is in place.';

describe('a web process that dies', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const disk = () => readFileSync(join(folder, 'Welcome.md'), 'utf8');

  /** The web view's own process: a child of the program. */
  const webProcess = async () => {
    const out = execFileSync('pgrep', ['-P', String(app.program.pid), '-f', 'WebKitWebProcess'], { encoding: 'utf8' });
    const pids = out.trim().split('\n').filter(Boolean).map(Number);
    assert.equal(pids.length, 1, `one web process, found ${out}`);
    return pids[0];
  };
  const openPage = async () => {
    await app.hook('openTab', 'Welcome.md');
    const editor = await b().$('.workspace-view .ProseMirror');
    await editor.waitForExist({ timeout: LONG });
    await editor.click();
    await waitFor(() => b().execute(() => !!document.querySelector('.ProseMirror-focused')), LONG, 'the editor focused');
    await b().keys(['Control', 'End']);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'notes');
    app = await startAttached(home);
    await openFolderInEnglish(app, home, folder);
    await (await b().$('.workspace .sidebar')).waitForExist({ timeout: LONG });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('kill -9 while typing: the page loads again, says so, and the next keys land on disk', async () => {
    await openPage();
    await b().keys(' saved');
    await waitFor(() => disk().includes(' saved'), LONG, 'the first words on disk');
    const dead = await webProcess();
    // Keys still arriving as the process goes.
    await b().keys(' typing');
    process.kill(dead, 'SIGKILL');

    // A new web process with the page loaded again; the old one is gone, and the driver's
    // session with it.
    await waitFor(async () => {
      const pid = await webProcess().catch(() => null);
      return pid !== null && pid !== dead;
    }, LONG, 'a new web process');
    await app.attach();
    // The project is open again, and the window says why it started over.
    await (await b().$('.workspace .sidebar')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await b().execute(() => document.querySelector('.toast-label')?.textContent)) === NOTICE, LONG, 'the notice');
    assert.equal(await b().execute(() => location.hash), '');
    // What reached the disk before the crash is still there, byte for byte.
    assert.ok(disk().includes(' saved'), disk());

    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the scan after the reload');
    await openPage();
    await b().keys(' after');
    await waitFor(() => disk().includes(' after'), LONG, 'the keys typed after the reload on disk').catch(() => {
      assert.fail(JSON.stringify(disk()));
    });
    assert.ok(disk().includes(' saved'));
  });
});
