import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startApp, tempHome } from '../lib/app.mjs';

const dist = fileURLToPath(new URL('../../web/dist', import.meta.url));

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    if (name.startsWith('.')) return [];
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

describe('embedded assets', () => {
  let home;
  let app;
  before(async () => {
    home = tempHome();
    app = await startApp(home);
  });
  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  // Fetches from inside the page, as the page's own loads do.
  function fetchInPage(path) {
    return app.browser.executeAsync((path, done) => {
      fetch(path).then(
        async (response) => {
          const bytes = new Uint8Array(await response.arrayBuffer());
          let binary = '';
          for (const b of bytes) binary += String.fromCharCode(b);
          done({
            status: response.status,
            type: response.headers.get('content-type'),
            csp: response.headers.get('content-security-policy'),
            body: btoa(binary),
          });
        },
        (e) => done({ status: 0, failure: String(e) }),
      );
    }, path);
  }

  test('every file of the build is served with its exact bytes and each script is hashed into the policy', async () => {
    const root = await fetchInPage('/');
    assert.equal(root.status, 200);
    assert.match(root.type, /^text\/html/);
    const sources = root.csp.match(/script-src ([^;]*)/)[1].split(' ');
    const hashes = sources.filter((s) => s.startsWith("'sha256-"));
    assert.ok(!root.csp.includes('nonce-'));

    const files = walk(dist).map((path) => '/' + relative(dist, path));
    const scripts = [];
    for (const file of files) {
      const served = await fetchInPage(file);
      const disk = readFileSync(join(dist, file));
      assert.equal(served.status, 200, file);
      assert.equal(Buffer.from(served.body, 'base64').equals(disk), true, file);
      if (file.endsWith('.js')) {
        assert.match(served.type, /^text\/javascript/, file);
        scripts.push(`'sha256-${createHash('sha256').update(disk).digest('base64')}'`);
      }
      const slashed = await fetchInPage(file + '/');
      assert.equal(Buffer.from(slashed.body, 'base64').equals(disk), true, file + '/');
    }
    assert.ok(files.includes('/index.html') && files.includes('/theme.js'));
    assert.deepEqual([...hashes].sort(), [...scripts].sort(), 'the policy names exactly the build scripts');
    assert.deepEqual(hashes, [...hashes].sort(), 'hashes are sorted');
  });

  test('a deep link falls back to the root page', async () => {
    const deep = await fetchInPage('/project/1234/page?x=1');
    assert.equal(Buffer.from(deep.body, 'base64').equals(readFileSync(join(dist, 'index.html'))), true);
  });
});
