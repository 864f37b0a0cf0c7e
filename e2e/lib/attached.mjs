// The real program started by the test itself, with WebKitWebDriver attached to it through the
// web engine's remote inspector. A WebDriver session ends when the web process it drives dies;
// attached this way, a new session can take over the same running program afterwards.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { remote } from 'webdriverio';
import { BIN, waitFor } from './app.mjs';

const START_MS = Number(process.env.QUILLFEN_E2E_START_MS) || 90000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function startAttached(home) {
  const inspector = await freePort();
  const program = spawn(BIN, ['--automation'], {
    env: { ...home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let ended = null;
  program.on('exit', (code, signal) => (ended = `the program ended (${signal ?? `exit code ${code}`})`));
  let driver = null;

  const app = {
    program,
    browser: null,
    home,
    /** A new WebDriver session on the running program (the old one, if any, is dropped). */
    async attach() {
      driver?.kill('SIGKILL');
      const port = await freePort();
      driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
        env: home.env,
        stdio: 'ignore',
      });
      app.browser = await waitFor(
        () =>
          remote({
            hostname: '127.0.0.1',
            port,
            logLevel: 'silent',
            connectionRetryCount: 0,
            capabilities: { 'webkitgtk:browserOptions': {} },
          }),
        START_MS,
        'a WebDriver session on the program',
        () => ended,
      );
      await waitFor(async () => (await app.browser.getTitle()) === 'Quillfen', START_MS, 'the page', () => ended);
      return app.browser;
    },
    // As app.mjs's hook: one of the page's test hooks; its value, or its error code thrown.
    async hook(name, ...args) {
      await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), START_MS, 'the test hooks', () => ended);
      const reply = await app.browser.executeAsync(
        (name, args, done) => {
          window.__quillfenTest[name](...args).then(
            (value) => done({ ok: true, value: value ?? null }),
            (error) => done({ ok: false, code: String(error && error.message) }),
          );
        },
        name,
        args,
      );
      if (!reply.ok) throw new Error(`${name}: ${reply.code}`);
      return reply.value;
    },
    async stop() {
      try {
        await app.browser?.deleteSession();
      } catch {
        // the session may be gone with its web process
      }
      driver?.kill('SIGKILL');
      program.kill('SIGKILL');
    },
  };
  try {
    await app.attach();
  } catch (error) {
    await app.stop();
    throw error;
  }
  return app;
}
