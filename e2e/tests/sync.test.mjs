// The cloud account and sync in the real program, against the stand-in service over HTTPS with a
// private keyring: what the page shows, what the service recorded, the bytes on disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { sha256 } from '../lib/cloud.mjs';
import { startCloud } from '../lib/service.mjs';

describe('cloud sync', () => {
  let home, cloud, ann;

  before(async () => {
    home = tempHome();
    cloud = await startCloud(home);
    ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
  });

  after(async () => {
    await cloud?.stop();
    home?.cleanup();
  });

  test('signing in keeps the token in the keyring; a restart resumes the account; signing out ends it', async () => {
    cloud.service.createProject({ name: 'Plans', owner: ann.id });
    let app = await startApp(home);
    try {
      const signedIn = await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
      assert.equal(signedIn.user.id, ann.id);
      assert.deepEqual(signedIn.projects.map((p) => p.name), ['Plans']);
      const [session] = cloud.service.sessions.values();
      assert.equal(session.device, 'Quillfen · linux');
      assert.equal(cloud.keyring.lookup(sha256(cloud.origin)), session.token);
      await assert.rejects(app.hook('login', { email: 'ann@example.com', password: 'wrong' }), /invalid_credentials/);
    } finally {
      await app.stop();
    }

    app = await startApp(home);
    try {
      const resumed = await waitFor(async () => {
        const state = await app.hook('account');
        return state.user && !state.unverified && !state.offline ? state : null;
      }, 30000, 'the account confirmed');
      assert.equal(resumed.user.name, 'Ann');
      const out = await app.hook('logout');
      assert.equal(out.user, null);
      assert.equal(cloud.service.sessions.size, 0);
      assert.equal(cloud.keyring.lookup(sha256(cloud.origin)), null);
    } finally {
      await app.stop();
    }

    app = await startApp(home);
    try {
      const state = await app.hook('account');
      assert.equal(state.user, null);
    } finally {
      await app.stop();
    }
  });
});
