// The native cloud commands in the real program: sign-in with the token kept in a private
// keyring, resuming after a restart, sign-out, a file reply, and an update installed over a
// copy of the program, which then restarts in place.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { BIN, startApp as start, tempHome, waitFor } from '../lib/app.mjs';
import { json, makeCertificates, sha256, startKeyring, startStandIn } from '../lib/cloud.mjs';

// The program with its page's test hooks in place. The harness's readiness probe binds the
// driver's port for a moment, so the driver may find it taken: try again then.
async function startApp(home, options) {
  let app;
  for (let attempt = 1; !app; attempt++) {
    try {
      app = await start(home, options);
    } catch (error) {
      if (attempt === 3 || !String(error.message).includes('Unable to listen')) throw error;
    }
  }
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  return app;
}

const TOKEN = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z';
const PROFILE = {
  id: '0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10',
  session: '5a0f9e1c-2b7d-4c1e-8f3a-6d2e9b4c7a11',
  expires: '2099-01-01T00:00:00Z',
};

describe('cloud', () => {
  let home, keyring, standin, certs;
  const routes = new Map();
  let stub, feedKey;

  before(async () => {
    home = tempHome();
    certs = makeCertificates(join(home.root, 'certs'));
    keyring = await startKeyring(join(home.root, 'keyring'));
    standin = await startStandIn(certs, (req) => routes.get(`${req.method} ${req.url}`)?.(req));
    // The signed release: a stub that writes its pid and whether it took the instance lock.
    const src = join(home.root, 'stub.c');
    writeFileSync(src, `#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
int main(void) {
  char path[4096];
  snprintf(path, sizeof path, "%s/app.quillfen.workspace/instance.lock", getenv("XDG_RUNTIME_DIR"));
  int fd = open(path, O_RDWR);
  int locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  FILE* out = fopen(getenv("QUILLFEN_STUB_OUT"), "w");
  fprintf(out, "%d %d\\n", (int)getpid(), locked);
  fclose(out);
  return 0;
}
`);
    stub = join(home.root, 'stub');
    execFileSync('cc', ['-O1', '-o', stub, src]);
    const keys = join(home.root, 'keys');
    mkdirSync(keys);
    execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'k.pub'), '-s', join(keys, 'k.key')], { stdio: 'ignore' });
    execFileSync('minisign', ['-S', '-W', '-s', join(keys, 'k.key'), '-m', stub, '-t', 'version:0.2.0'], { stdio: 'ignore' });
    feedKey = readFileSync(join(keys, 'k.pub')).toString('base64');
    Object.assign(home.env, {
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
      QUILLFEN_TEST_CLOUD_ORIGIN: standin.origin,
      QUILLFEN_TEST_CA: certs.ca,
      QUILLFEN_TEST_UPDATE_FEED: `${standin.origin}/downloads/updates/{{target}}/{{arch}}/{{current_version}}`,
      QUILLFEN_TEST_UPDATE_PUBKEY: feedKey,
      QUILLFEN_STUB_OUT: join(home.root, 'stub.out'),
    });
  });

  after(async () => {
    await standin?.close();
    keyring?.stop();
    home?.cleanup();
  });

  test('sign-in keeps the token in the keyring only; a restart resumes; sign-out clears it', async () => {
    routes.set('POST /v1/auth/login', () => json(200, { token: TOKEN, user: { name: 'Ann' } }));
    routes.set('GET /v1/auth/me', () => json(200, { ...PROFILE, name: 'Ann' }));
    routes.set('POST /v1/auth/logout', () => json(200, { ok: true }));
    let app = await startApp(home);
    try {
      const env = await app.invoke('environment', {});
      assert.equal(env.value.api, standin.origin);
      assert.equal(env.value.updates, true);
      const signedIn = await app.hook('cloudApi', { method: 'POST', path: '/auth/login', body: { email: 'a@b.c', password: 'pw' } });
      assert.deepEqual(signedIn, { data: { user: { name: 'Ann' } }, status: 200 });
      assert.equal(JSON.stringify(signedIn).includes(TOKEN), false);
      assert.equal(keyring.lookup(sha256(standin.origin)), TOKEN);
      // The array form of the same call shape.
      const me = await app.hook('cloudApi', ['GET', '/auth/me', null, null, null, null, null, null]);
      assert.equal(me.status, 200);
      assert.equal(keyring.lookup(sha256(standin.origin + '#profile')),
        JSON.stringify([sha256(TOKEN), PROFILE.id, PROFILE.session, PROFILE.expires]));
      const sent = standin.requests.filter((r) => r.url === '/v1/auth/me');
      assert.equal(sent.at(-1).headers.authorization, `Bearer ${TOKEN}`);
      assert.equal(standin.requests.find((r) => r.url === '/v1/auth/login').headers.authorization, undefined);
    } finally {
      await app.stop();
    }

    app = await startApp(home);
    try {
      assert.equal(await app.hook('canResume', PROFILE), true);
      assert.equal(await app.hook('canResume', { ...PROFILE, session: PROFILE.id }), false);
      const out = await app.hook('cloudApi', { method: 'POST', path: '/auth/logout' });
      assert.equal(out.status, 200);
      assert.equal(keyring.lookup(sha256(standin.origin)), null);
      assert.equal(keyring.lookup(sha256(standin.origin + '#profile')), null);
      assert.equal(await app.hook('canResume', PROFILE), false);
    } finally {
      await app.stop();
    }
  });

  test('a file reply comes back byte for byte', async () => {
    const bytes = randomBytes(300_000);
    routes.set('GET /v1/export/archive', () => ({ status: 200, headers: { 'content-type': 'application/zip' }, body: bytes }));
    const app = await startApp(home);
    try {
      const reply = await app.hook('cloudApi', { method: 'GET', path: '/export/archive' });
      assert.equal(reply.status, 200);
      assert.equal(reply.type, 'application/zip');
      assert.ok(Buffer.from(reply.file, 'base64').equals(bytes));
      await assert.rejects(app.hook('cloudApi', { method: 'GET', path: '/export/../x' }), /denied/);
    } finally {
      await app.stop();
    }
  });

  test('an update installs over a copy of the program and restarts it in place', async () => {
    const folder = join(home.root, 'app');
    mkdirSync(folder);
    const program = join(folder, 'quillfen');
    copyFileSync(BIN, program);
    execFileSync('chmod', ['0755', program]);
    const stubBytes = readFileSync(stub);
    routes.set('GET /downloads/updates/linux/x86_64/0.1.3', () =>
      json(200, { version: '0.2.0', notes: 'Faster', url: `${standin.origin}/files/quillfen`, signature: readFileSync(`${stub}.minisig`, 'utf8') }));
    routes.set('GET /files/quillfen', () => ({ status: 200, headers: { 'content-type': 'application/octet-stream' }, body: stubBytes }));
    const app = await startApp(home, { binary: program });
    try {
      assert.deepEqual(await app.hook('update', { install: false, locale: 'en' }), { body: 'Faster', version: '0.2.0' });
      // The page looks for a release by itself too, in its own language.
      const feed = standin.requests.filter((r) => r.url.startsWith('/downloads/'));
      assert.ok(feed.some((r) => r.headers['accept-language'] === 'en'));
      assert.ok(feed.every((r) => !r.headers.authorization && !r.headers['x-quillfen']));
      const pid = await app.pid();
      // The install never answers: the program becomes the release.
      await app.browser.execute(() => {
        void window.__quillfenTest.update({ install: true, expected: '0.2.0', locale: 'en' });
      });
      const out = join(home.root, 'stub.out');
      await waitFor(() => existsSync(out) && readFileSync(out, 'utf8').includes('\n'), 20000, 'the restarted program');
      const [stubPid, locked] = readFileSync(out, 'utf8').trim().split(' ').map(Number);
      assert.equal(stubPid, pid, 'the same process');
      assert.equal(locked, 1, 'the new image takes the instance lock');
      assert.ok(readFileSync(program).equals(stubBytes));
      assert.deepEqual(readdirSync(folder), ['quillfen']);
    } finally {
      await app.stop();
    }
  });
});
