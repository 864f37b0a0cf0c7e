import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('a folder through the local command', () => {
  let home;
  let app;
  let folder;
  let folderId;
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
    folderId = id;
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

  test('an export picks its target first and writes it once, new and whole', async () => {
    const target = join(home.root, 'exports', 'board.csv');
    mkdirSync(join(home.root, 'exports'));
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    const picked = await local({ kind: 'pickExport', name: 'board.csv' });
    assert.equal(picked.ok, true, JSON.stringify(picked));
    assert.match(picked.value, /^[0-9a-f-]{36}$/);
    const body = '\ufeff"Title"\r\n"One"\r\n';
    const data = Buffer.from(body, 'utf8').toString('base64');
    const saved = await local({ kind: 'saveCopy', name: 'board.csv', data, token: picked.value });
    assert.deepEqual([saved.ok, saved.value], [true, true]);
    assert.equal(readFileSync(target, 'utf8'), body);
    // The token is spent: a second write is refused and the file stays as written.
    const again = await local({ kind: 'saveCopy', name: 'board.csv', data: Buffer.from('x').toString('base64'), token: picked.value });
    assert.equal(again.ok, false);
    assert.equal(readFileSync(target, 'utf8'), body);
  });

  test('an export’s pieces posted to the host land at their offsets; other requests are refused', async () => {
    const out = join(home.root, 'posted');
    mkdirSync(out);
    const pick = async (name) => {
      writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([join(out, name)]));
      const picked = await local({ kind: 'pickExport', name });
      assert.equal(picked.ok, true, JSON.stringify(picked));
      return picked.value;
    };
    // From the page: `size` bytes of `fill`; the host's answer, or the request's failure.
    const send = (path, size, fill, method = 'POST') =>
      app.browser.executeAsync(
        (path, size, fill, method, done) => {
          const body = method === 'POST' ? new Uint8Array(size).fill(fill) : undefined;
          fetch(path, { method, body, cache: 'no-store' }).then(
            async (response) => done({ status: response.status, text: await response.text() }),
            () => done({ failed: true }),
          );
        },
        path,
        size,
        fill,
        method,
      );
    const most = 4 << 20;
    const other = '9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d';
    const token = await pick('posted.zip');
    const steps = [
      ['the first piece', `/__export/${token}/0`, 3, 65, 'POST', { status: 200, text: '' }],
      ['a GET of a piece', `/__export/${token}/3`, 0, 0, 'GET', { failed: true }],
      ['another token', `/__export/${other}/3`, 1, 66, 'POST', { status: 400, text: 'bad_path' }],
      ['an offset with a leading zero', `/__export/${token}/03`, 1, 66, 'POST', { failed: true }],
      ['a piece over the most', `/__export/${token}/3`, most + 1, 66, 'POST', { status: 400, text: 'too_large' }],
      ['the most in one piece', `/__export/${token}/3`, most, 66, 'POST', { status: 200, text: '' }],
    ];
    for (const [what, path, size, fill, method, want] of steps) assert.deepEqual(await send(path, size, fill, method), want, what);
    const finished = await local({ kind: 'finishExport', token, name: 'posted.zip' });
    assert.deepEqual([finished.ok, finished.value], [true, true]);
    const bytes = readFileSync(join(out, 'posted.zip'));
    assert.equal(bytes.length, 3 + most);
    assert.ok(bytes.subarray(0, 3).every((b) => b === 65) && bytes.subarray(3).every((b) => b === 66));

    // A piece out of order drops the target: nothing is written.
    const second = await pick('skipped.zip');
    assert.deepEqual(await send(`/__export/${second}/0`, 2, 67), { status: 200, text: '' });
    assert.deepEqual(await send(`/__export/${second}/5`, 2, 67), { status: 400, text: 'bad_path' });
    assert.equal((await local({ kind: 'finishExport', token: second, name: 'skipped.zip' })).ok, false);
    assert.deepEqual(readdirSync(out), ['posted.zip']);
  });

  test('show opens a page, reveals a folder and refuses to start a program', async () => {
    const id = folderId;
    writeFileSync(join(folder, 'run.sh'), '#!/bin/sh\necho hi\n');
    chmodSync(join(folder, 'run.sh'), 0o755);
    writeFileSync(join(folder, 'tool.md'), '#!/bin/sh\necho hi\n');
    writeFileSync(home.env.QUILLFEN_TEST_OPENER, '');
    const cases = [
      [{ path: 'Welcome.md', open: true }, true],
      [{ path: 'journal', open: false }, true],
      [{ path: 'journal', open: true }, false],
      [{ path: 'run.sh', open: true }, false],
      [{ path: 'tool.md', open: true }, false],
      [{ path: 'missing.md', open: false }, false],
    ];
    for (const [args, ok] of cases) {
      const reply = await local({ kind: 'show', id, ...args });
      assert.equal(reply.ok, ok, JSON.stringify([args, reply]));
    }
    const log = readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8').trim().split('\n');
    assert.deepEqual(log, [`open ${join(folder, 'Welcome.md')}`, `reveal ${join(folder, 'journal')}`]);
    assert.equal(existsSync(join(folder, 'run.sh')), true);
  });
});
