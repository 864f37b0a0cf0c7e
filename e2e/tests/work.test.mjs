// A folder project in the real program: opened through the folder picker, edited through its
// page document, saved to disk, and followed when the file changes outside the program. There
// is no project window yet, so the page's test hooks stand in for the views.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('a folder project', () => {
  let home;
  let app;
  let folder;

  const hook = (name, ...args) => app.hook(name, ...args);

  const disk = (path) => readFileSync(join(folder, path), 'utf8');

  before(async () => {
    home = tempHome();
    folder = fixture(home, 'work');
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('opens through the picker with a page for every page file', async () => {
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    const state = await hook('openFolder');
    assert.equal(state.name, 'fixture-work');
    assert.deepEqual(state.pages.map((page) => page.path).sort(), ['Welcome.md', 'notes/Ideas.md']);
    assert.equal(state.readOnly, false);
    assert.equal(state.inspectingFolder, false);
    assert.equal(await hook('text', 'Welcome.md'), '# Welcome\n\nThe first paragraph.\n\nThe second paragraph.\n');
  });

  test('an edit reaches the disk after the save delay, with the project marker', async () => {
    const text = '# Welcome\n\nThe first paragraph, edited.\n\nThe second paragraph.\n';
    await hook('edit', 'Welcome.md', text);
    await waitFor(() => disk('Welcome.md') === text, 5000, 'the saved page');
    const marker = JSON.parse(disk('.quillfen/project.json'));
    assert.equal(marker.version, 1);
    assert.match(marker.id, /^[0-9a-f-]{36}$/);
    const state = await hook('state');
    assert.equal(state.error, null);
    const page = state.pages.find((p) => p.path === 'Welcome.md');
    assert.equal(existsSync(join(folder, '.quillfen', 'pages', `${page.id}.json`)), true);
  });

  test('a change made outside the program reaches the page document', async () => {
    await waitFor(async () => !(await hook('state')).busy, 5000, 'the saves');
    const outside = '# Welcome\n\nThe first paragraph, edited.\n\nThe second paragraph, changed outside.\n';
    writeFileSync(join(folder, 'Welcome.md'), outside);
    await waitFor(async () => (await hook('text', 'Welcome.md')) === outside, 10000, 'the page to follow the file');
    const state = await hook('state');
    assert.deepEqual(state.conflicts, []);
    assert.equal(state.readOnly, false);

    // The program's next edit is written over the file it found.
    const next = outside.replace('# Welcome', '# Welcome back');
    await hook('edit', 'Welcome.md', next);
    await waitFor(() => disk('Welcome.md') === next, 5000, 'the saved page');
    await hook('close');
  });

  // A long page's saves send what changed as patches of the files on disk; the folder store makes
  // the whole texts before it records the intent, so the bytes and a kill -9 are as for any save.
  test('a long page saves as its change: kilobytes a save, the files a whole save writes, kept through kill -9', async () => {
    let long = '\uFEFF# Long\r\n\r\n';
    for (let k = 0; long.length < 100_000; k++) long += `Paragraph ${k}: слово \u{1F600} text.\r\n\r\n`;
    writeFileSync(join(folder, 'Long.md'), long);
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await hook('openFolder');
    await waitFor(async () => (await hook('state')).pages.some((page) => page.path === 'Long.md'), 10000, 'the long page');
    // The commit messages the page sends to the host, by length.
    await app.browser.execute(() => {
      const port = window.webkit.messageHandlers.quillfen;
      const post = port.postMessage.bind(port);
      window.__commits = [];
      // A message with long strings goes as a list: its text first, the strings beside it.
      port.postMessage = (message) => {
        const parts = typeof message === 'string' ? [message] : message;
        if (parts[0].includes('"kind":"commit"')) window.__commits.push(parts.reduce((sum, part) => sum + part.length, 0));
        return post(message);
      };
    });
    let text = await hook('text', 'Long.md');
    assert.equal(text, long);
    const changes = [
      (now) => `${now}Typed at the end.\r\n`,
      (now) => now.replace('Paragraph 900:', 'Paragraph 900, edited:'),
      (now) => now.replace('# Long', '# Long page'),
    ];
    for (const change of changes) {
      await hook('edit', 'Long.md', change(text));
      text = await hook('text', 'Long.md');
      await waitFor(() => disk('Long.md') === text, 10000, 'the saved long page');
      await waitFor(async () => !(await hook('state')).busy, 10000, 'the save');
    }
    const sent = await app.browser.execute(() => window.__commits);
    assert.ok(sent.length >= changes.length, `commits: ${sent}`);
    // The first save writes the side file whole; each one after it carries only what changed.
    for (const length of sent.slice(1)) assert.ok(length < 10_000, `commit of ${length} characters: ${sent}`);
    const { pages } = await hook('state');
    const side = JSON.parse(disk(`.quillfen/pages/${pages.find((page) => page.path === 'Long.md').id}.json`));
    assert.equal(side.path, 'Long.md');

    process.kill(await app.pid(), 'SIGKILL');
    await app.stop();
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    const reopened = (await hook('state')) ?? (await hook('openFolder'));
    assert.equal(reopened.readOnly, false);
    assert.equal(reopened.recovery, null);
    assert.equal(await hook('text', 'Long.md'), text);
    assert.equal(disk('Long.md'), text);
    await hook('close');
  });

  test("the engine's base64 and the script's give the same text and bytes", async () => {
    // Every length modulo 3 at several sizes, up to a page's worth.
    const lengths = [0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 65535, 65536, 65537, 1 << 20];
    const bad = ['abc', 'ab=c', 'a===', '!!!!', 'YQ', 'YQ==YQ==', 'Y Q==', 'YQ==\n', '\tYQ=='];
    const result = await hook('base64', lengths, bad);
    assert.deepEqual(result, { engine: true, differ: [], accepted: [] });
  });
});
