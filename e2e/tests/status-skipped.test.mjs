// "Couldn’t check" in "Project status" of a local folder: a second file whose name differs from a
// page's only in letter case, and a folder the program may not read. Root reads every folder
// whatever its mode, so run as root the program goes without the capabilities that let it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { BIN, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { viewHelpers } from '../lib/views.mjs';

/**
 * A launcher of the program that drops the capabilities overriding file modes. The program is
 * reached through a link whose path starts with the launcher's, so the harness, which finds the
 * program by the binary it was given, still finds it after the launcher gave way to it.
 */
function withoutOverride(home) {
  const launcher = join(home.root, 'quillfen-confined');
  symlinkSync(BIN, `${launcher}.bin`);
  writeFileSync(launcher, `#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search -- "${launcher}.bin" "$@"\n`, { mode: 0o755 });
  return launcher;
}

describe('paths the scan could not check', () => {
  let home, folder, app;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'Notes');
    mkdirSync(join(folder, 'Locked'), { recursive: true });
    writeFileSync(join(folder, 'Note.md'), '# Note\n\nupper\n');
    writeFileSync(join(folder, 'note.md'), '# note\n\nlower\n');
    writeFileSync(join(folder, 'Locked', 'inside.md'), '# Inside\n');
    chmodSync(join(folder, 'Locked'), 0o000);
    // Another user is kept out by the mode alone, and may not change capabilities.
    app = await startApp(home, { binary: process.getuid() === 0 ? withoutOverride(home) : BIN });
  });

  after(async () => {
    await app?.stop();
    if (folder) chmodSync(join(folder, 'Locked'), 0o755);
    home?.cleanup();
  });

  test('a case twin of a page and an unreadable folder are listed under "Couldn’t check"', async () => {
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => {
      const state = await app.hook('state');
      return state && !state.awaitingDisk && state.scanIdle;
    }, 30000, 'the first scan');
    const pages = (await app.hook('state')).pages.map((page) => page.path);
    // Which of the two the folder lists first is the system's; that one is the page.
    const held = pages.filter((path) => path.toLowerCase() === 'note.md');
    assert.equal(held.length, 1, JSON.stringify(pages));
    assert.ok(!pages.includes('Locked/inside.md'));
    const twin = held[0] === 'Note.md' ? 'note.md' : 'Note.md';

    const { texts, crop } = viewHelpers(() => app.browser);
    await (await app.browser.$('button.save-state')).click();
    const rows = () => texts('.project-status .status-skipped li');
    await waitFor(async () => (await rows()).length === 2, 30000, 'the skipped paths listed');
    assert.deepEqual((await rows()).sort(), ['Locked', twin].sort());
    assert.deepEqual(await texts('.project-status .status-skipped .status-section-title'), ['Couldn’t check']);
    await crop('.project-status', 'status-skipped');
  });
});
