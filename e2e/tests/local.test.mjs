import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('a folder through the local command', () => {
  let home;
  let app;
  let folder;
  before(async () => {
    home = tempHome();
    folder = fixture(home, 'notes');
    app = await startApp(home);
  });
  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  const local = (command) => app.invoke('local', { command });

  test('pick, list, read, commit, and hear about an outside edit', async () => {
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    const picked = await local({ kind: 'pick' });
    assert.equal(picked.ok, true, JSON.stringify(picked));
    const { id } = picked.value;
    assert.match(id, /^[0-9a-f]{64}$/);

    const tree = await local({ kind: 'tree', id });
    assert.equal(tree.ok, true, JSON.stringify(tree));
    const paths = JSON.stringify(tree.value);
    assert.ok(paths.includes('Welcome.md') && paths.includes('journal/day-one.md'), paths);

    const read = await local({ kind: 'read', id, path: 'journal/day-one.md' });
    assert.equal(read.ok, true, JSON.stringify(read));
    assert.equal(read.value.text, '# Day one\r\n\r\nWritten with CRLF.\r\n');

    const next = '# Day one\r\n\r\nWritten with CRLF.\r\nAnd one more line.\r\n';
    const committed = await local({
      kind: 'commit',
      id,
      commit: { writes: [{ path: 'journal/day-one.md', expected: read.value.hash, text: next }] },
    });
    assert.equal(committed.ok, true, JSON.stringify(committed));
    assert.equal(readFileSync(join(folder, 'journal/day-one.md'), 'utf8'), next);

    // A stale expected hash is refused and leaves the file alone.
    const stale = await local({
      kind: 'commit',
      id,
      commit: { writes: [{ path: 'journal/day-one.md', expected: read.value.hash, text: 'lost' }] },
    });
    assert.equal(stale.ok, false);
    assert.match(stale.rejection, /^conflict/);
    assert.equal(readFileSync(join(folder, 'journal/day-one.md'), 'utf8'), next);

    await app.browser.executeAsync((done) => {
      const q = window.__QUILLFEN_INTERNALS__;
      window.__diskEvents = [];
      const handler = q.transformCallback((message) => window.__diskEvents.push(message.payload));
      q.invoke('plugin:event|listen', { event: 'disk-changed', handler: `__CHANNEL__:${handler}` }).then(done, done);
    });
    writeFileSync(join(folder, 'Welcome.md'), '# Welcome\n\nEdited outside.\n');
    const events = await waitFor(
      async () => {
        const got = await app.browser.execute(() => window.__diskEvents);
        return got.some((e) => e.id === id && e.paths.includes('Welcome.md')) ? got : null;
      },
      10000,
      'disk-changed for Welcome.md',
    );
    assert.ok(events.every((e) => typeof e.scan === 'boolean'));
  });
});
