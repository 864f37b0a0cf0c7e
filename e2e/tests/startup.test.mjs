import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { runProgram, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('the window and its page', () => {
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

  test('shows the embedded client with the version it reads from the host', async () => {
    const url = await app.browser.getUrl();
    assert.equal(url, 'quillfen://localhost/index.html');
    const settings = await app.browser.$('.start-settings');
    await settings.waitForDisplayed({ timeout: 10000 });
    await settings.click();
    const dialog = await app.browser.$('dialog.settings-dialog');
    await dialog.waitForDisplayed({ timeout: 5000 });
    assert.match(await dialog.getText(), /0\.1\.3/);
    await app.browser.keys('Escape');
    const size = await app.browser.execute(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(size, [1280, 824]);
  });

  test('environment answers byte for byte', async () => {
    const reply = await app.invoke('environment', {});
    assert.equal(reply.ok, true);
    assert.equal(reply.json, '{"api":null,"platform":"linux","updates":false,"version":"0.1.3"}');
  });

  test('unknown names, case variants and bad arguments are rejected with the framework texts', async () => {
    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['Environment', {}, 'Command Environment not found'],
      ['local2', {}, 'Command local2 not found'],
      ['local', {}, 'invalid args `command` for command `local`: command local missing required key command'],
      ['external', { url: 'mailto:someone@example.com' }, 'invalid_url'],
      ['external', { url: 'https://user@example.com/' }, 'invalid_url'],
      ['plugin:dialog|open', {}, 'Command plugin:dialog|open not allowed by ACL'],
      ['plugin:process|restart', {}, 'Command plugin:process|restart not allowed by ACL'],
      ['plugin:opener|open_url', { url: 'https://example.com/' }, 'Command plugin:opener|open_url not allowed by ACL'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await app.invoke(cmd, args), { ok: false, rejection: text }, cmd);
    }
  });

  test('external opens the normalised form of an http URL', async () => {
    const reply = await app.invoke('external', { url: 'HTTP://EXAMPLE.com' });
    assert.equal(reply.ok, true);
    assert.equal(reply.value, null);
    const { readFileSync } = await import('node:fs');
    assert.equal(readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8'), 'open http://example.com/\n');
  });

  test('the content security policy refuses inline and foreign scripts', async () => {
    const result = await app.browser.executeAsync((done) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(inline);
      const foreign = document.createElement('script');
      foreign.src = 'https://scripts.example.com/x.js';
      foreign.onerror = () => setTimeout(() => done({ inline: window.__inlineRan === true, violations }), 200);
      document.head.appendChild(foreign);
    });
    assert.equal(result.inline, false);
    assert.ok(result.violations.includes('inline'), JSON.stringify(result.violations));
    assert.ok(result.violations.some((v) => v.startsWith('https://scripts.example.com')), JSON.stringify(result.violations));
  });

  test('a second start hands over and exits 0 while the first window stays', async () => {
    const second = await runProgram([], home.env);
    assert.equal(second.code, 0, second.stderr);
    assert.equal(await app.browser.getTitle(), 'Quillfen');
    assert.deepEqual((await app.invoke('environment', {})).ok, true);
  });
});

describe('process start-up without a window', () => {
  test('--mcp without a link exits 1 and touches nothing', async () => {
    const home = tempHome();
    try {
      const env = { ...home.env };
      delete env.QUILLFEN_MCP;
      delete env.DISPLAY;
      const result = await runProgram(['--mcp'], env);
      assert.equal(result.code, 1);
      assert.equal(existsSync(home.data), false);
      assert.equal(existsSync(join(home.runtime, 'app.quillfen.workspace')), false);
      const bad = await runProgram(['--mcp'], { ...env, QUILLFEN_MCP: 'not base64url!' });
      assert.equal(bad.code, 1);
    } finally {
      home.cleanup();
    }
  });

  // Another process holds the instance lock and never listens, as one still starting or already
  // ending does: a start waits for the lock, takes it once free, and fails (not exits 0 with no
  // window) when it stays held.
  test('a start while the lock is held by a process that does not answer', async () => {
    const home = tempHome();
    const folder = join(home.runtime, 'app.quillfen.workspace');
    mkdirSync(folder, { mode: 0o700 });
    const hold = (seconds) => {
      const holder = spawn('flock', ['-o', join(folder, 'instance.lock'), 'sleep', String(seconds)], { stdio: 'ignore' });
      return { holder, gone: new Promise((resolve) => holder.on('exit', resolve)) };
    };
    let held = null;
    let app = null;
    try {
      held = hold(60);
      await waitFor(() => !runsFree(folder), 10000, 'the lock held');
      const refused = await runProgram([], home.env, 30000);
      assert.equal(refused.code, 101, refused.stderr);
      assert.match(refused.stderr, /^Quillfen failed to start: .*does not answer/m);
      held.holder.kill();
      await held.gone;

      held = hold(2);
      await waitFor(() => !runsFree(folder), 10000, 'the lock held');
      app = await startApp(home);
      assert.equal(await app.browser.getTitle(), 'Quillfen');
      await held.gone;
    } finally {
      held?.holder.kill();
      await app?.stop();
      home.cleanup();
    }
  });

  test('start-up failures end with 101 and their fixed message', async () => {
    const home = tempHome();
    try {
      const noDisplay = { ...home.env };
      delete noDisplay.DISPLAY;
      delete noDisplay.WAYLAND_DISPLAY;
      const headless = await runProgram([], noDisplay);
      assert.equal(headless.code, 101);
      assert.match(headless.stderr, /^Quillfen failed to start: /m);

      // The data folder's parent is a file, so the set-up hook cannot create it.
      writeFileSync(join(home.root, 'blocker'), '');
      const blocked = await runProgram([], { ...home.env, XDG_DATA_HOME: join(home.root, 'blocker') });
      assert.equal(blocked.code, 101);
      assert.match(blocked.stderr, /^Failed to setup app: error encountered during setup hook: /m);
    } finally {
      home.cleanup();
    }
  });
});

/** Whether nobody holds the instance lock in `folder`. */
function runsFree(folder) {
  try {
    execFileSync('flock', ['-n', join(folder, 'instance.lock'), 'true']);
    return true;
  } catch {
    return false;
  }
}
