// Page operations in the real program, through the page's test hooks until the project window
// drives them: a rename across folders rewrites the links on disk, a removed page survives a
// restart in the trash and comes back byte for byte, and the tabs come back without it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('page operations', () => {
  let home;
  let app;
  let folder;
  const hook = (name, ...args) => app.hook(name, ...args);
  const bytes = (path) => readFileSync(join(folder, path));

  async function start() {
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  }

  before(async () => {
    home = tempHome();
    folder = fixture(home, 'operations');
    await start();
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await hook('openFolder');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a rename across folders moves the file and rewrites the links to it', async () => {
    const ideas = bytes('notes/Ideas.md');
    await hook('rename', 'notes/Ideas.md', 'archive/Ideas.md');
    assert.equal(existsSync(join(folder, 'notes/Ideas.md')), false);
    assert.deepEqual(bytes('archive/Ideas.md'), ideas);
    assert.equal(bytes('Home.md').toString(), '# Home\n\nSee [[Ideas]] and [the ideas](archive/Ideas.md).\n');
  });

  test('a removed page stays in the trash over a restart and comes back with the same bytes; the tabs come back without it', async () => {
    const scratch = bytes('Scratch.md');
    await hook('openTab', 'Home.md');
    await hook('openTab', 'Scratch.md');
    await hook('openTab', 'archive/Ideas.md');
    await hook('remove', 'Scratch.md');
    assert.equal(existsSync(join(folder, 'Scratch.md')), false);
    assert.deepEqual(await hook('trash'), ['Scratch.md']);

    await app.stop();
    await start();
    await waitFor(async () => (await hook('state'))?.awaitingDisk === false, 15000, 'the project to reopen');
    const { tabs } = await hook('tabs');
    assert.deepEqual(tabs, ['Home.md', 'archive/Ideas.md']);
    assert.deepEqual(await hook('trash'), ['Scratch.md']);
    await hook('restore', 'Scratch.md', 'Scratch.md');
    assert.deepEqual(bytes('Scratch.md'), scratch);
    assert.deepEqual(await hook('trash'), []);
  });
});
