// Starts the real program under WebKitWebDriver with a private home, data and runtime folder,
// and ends it (and anything it left) when the test is done.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remote } from 'webdriverio';

export const BIN = process.env.QUILLFEN_BIN;
if (!BIN) throw new Error('QUILLFEN_BIN is not set');

export function tempHome() {
  const root = mkdtempSync(join(tmpdir(), 'quillfen-e2e-'));
  const home = {
    root,
    home: join(root, 'home'),
    data: join(root, 'data'),
    runtime: join(root, 'run'),
  };
  mkdirSync(home.home, { recursive: true });
  mkdirSync(home.runtime, { recursive: true, mode: 0o700 });
  home.env = {
    ...process.env,
    HOME: home.home,
    XDG_DATA_HOME: home.data,
    XDG_RUNTIME_DIR: home.runtime,
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    QUILLFEN_TEST_DIALOGS: join(root, 'dialogs.json'),
    QUILLFEN_TEST_OPENER: join(root, 'opened.log'),
  };
  // The web view's helper processes can still be writing their storage for a moment after the
  // program was killed: retry, and leave a temp folder behind rather than fail a passed test.
  home.cleanup = () => {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      // left for the system's temp cleaning
    }
  };
  return home;
}

// Copies a folder of e2e/fixtures into the temp root and returns its path.
export function fixture(home, name) {
  const target = join(home.root, 'fixture-' + name);
  cpSync(new URL(`../fixtures/${name}`, import.meta.url), target, { recursive: true });
  return target;
}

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

// `gone` ends the wait early: it returns a reason once waiting longer is pointless.
async function waitFor(test, timeout, what, gone = () => null) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      const value = await test();
      if (value) return value;
    } catch {
      // not yet
    }
    const reason = gone();
    if (reason) throw new Error(`gave up waiting for ${what}: ${reason}`);
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} after ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The first start of the web engine on a new machine builds its caches and can take far longer
// than any later one; a start that passes this is broken, not slow.
const START_MS = Number(process.env.QUILLFEN_E2E_START_MS) || 90000;

// Runs the program to its end without a driver; resolves with its exit code and output.
export function runProgram(args, env, timeout = 20000) {
  return new Promise((resolve) => {
    const child = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

/** The processes started by `pid`, and theirs. */
function descendants(pid) {
  let children = [];
  try {
    children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    // none
  }
  return children.flatMap((child) => [child, ...descendants(child)]);
}

// What every process the driver started is doing, for a start that hangs: the stack of each
// thread (where a debugger is installed), else its state and kernel wait. Never fails.
function stacksOf(pid) {
  const gdb = (() => {
    try {
      execFileSync('gdb', ['--version'], { stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  })();
  return descendants(pid)
    .map((each) => {
      let name = '?';
      try {
        name = readFileSync(`/proc/${each}/cmdline`, 'utf8').split('\0').join(' ').trim();
      } catch {
        return `${each}: gone`;
      }
      let what;
      try {
        what = gdb
          ? execFileSync('gdb', ['-batch', '-nx', '-p', String(each), '-ex', 'thread apply all bt 30'], { encoding: 'utf8', timeout: 30000, stdio: ['ignore', 'pipe', 'ignore'] })
          : `state ${readFileSync(`/proc/${each}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[0]}, waiting in ${readFileSync(`/proc/${each}/wchan`, 'utf8')}`;
      } catch (error) {
        what = `(no stack: ${String(error.message).split('\n')[0]})`;
      }
      return `--- ${each}: ${name}\n${what.trim()}`;
    })
    .join('\n');
}

// Ends the program and the web view's helper processes with it: one still running holds the
// storage and the single-instance lock, so the next start would hand over to a dying program
// and end, leaving its driver without a page. Waits until all are gone.
async function endFamily(pid) {
  const family = [pid, ...descendants(pid)];
  for (const each of family) {
    try {
      process.kill(each, 'SIGKILL');
    } catch {
      // gone
    }
  }
  // (A zombie has let go of everything: it only waits for its parent.)
  const ended = (each) => {
    try {
      return readFileSync(`/proc/${each}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
    } catch {
      return true;
    }
  };
  await waitFor(() => family.every(ended), 30000, 'the program to end').catch(() => {});
}

/**
 * The program started without a driver, for what a web view under automation does not do
 * (it ignores a page's print()): the test drives it with X input and reads the outcome on disk.
 */
export function startPlain(home, args = []) {
  const child = spawn(BIN, args, { env: home.env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  return {
    pid: child.pid,
    get stderr() {
      return stderr;
    },
    get exited() {
      return child.exitCode !== null || child.signalCode !== null;
    },
    stop: () => endFamily(child.pid),
  };
}

export async function startApp(home, options = {}) {
  // Another process may take the chosen port before the driver binds it: choose again.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startOnce(home, options);
    } catch (error) {
      const again = ['Unable to listen', 'the driver lost its session', 'session did not start'].some((reason) => String(error.message).includes(reason));
      // Said in the run's output, so that a start given up and made again is not hidden.
      process.stderr.write(`start attempt ${attempt} failed: ${String(error.message).split('\n')[0]}\n`);
      if (attempt === 3 || !again) throw error;
    }
  }
}

/** Whether something accepts connections on the loopback port. */
function accepting(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

async function startOnce(home, { args = [], binary = BIN, url = null } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: home.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let driverLog = '';
  let ended = null;
  driver.stdout.on('data', (d) => (driverLog += d));
  driver.stderr.on('data', (d) => (driverLog += d));
  driver.on('error', (error) => (ended = `could not start: ${error.message}`));
  driver.on('exit', (code, signal) => (ended = `WebKitWebDriver ended (${signal ?? `exit code ${code}`})`));
  // Every failure to start says what the driver itself printed, and leaves nothing running: a
  // program the driver started and lost would hold the home's instance lock, and every later
  // start in that home would hand over to it and end.
  const failed = async (error) => {
    await endFamily(driver.pid);
    const log = driverLog.trim();
    return new Error(`${error.message}\n--- WebKitWebDriver output ---\n${log === '' ? '(none)' : log}`);
  };
  try {
    // Connecting, not listening: a probe that bound the port itself could take it from the driver.
    await waitFor(
      () => accepting(port),
      START_MS,
      'WebKitWebDriver',
      () => ended,
    );
  } catch (error) {
    throw await failed(error);
  }
  let browser;
  try {
    browser = await remote({
      hostname: '127.0.0.1',
      port,
      logLevel: 'silent',
      connectionRetryCount: 0,
      connectionRetryTimeout: START_MS,
      capabilities: {
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
      },
    });
  } catch (error) {
    // Rare (about one start in 160 under load): the driver never answers the session request.
    // The stacks say where the program waits; the start is made again, as a lost session's is.
    const stacks = stacksOf(driver.pid);
    process.stderr.write(`session did not start; the driver's processes:\n${stacks === '' ? '(none)' : stacks}\n`);
    throw await failed(new Error(`session did not start: ${error.message}`));
  }
  const app = {
    browser,
    home,
    // The page's own command call, as the web client makes it. Resolves {ok: true, value, json}
    // with the answer and its JSON text as the page received it, or {ok: false, rejection}.
    // (A result member named "error" would read as a driver failure.)
    async invoke(cmd, args) {
      return browser.executeAsync(
        (cmd, args, done) => {
          window.__QUILLFEN_INTERNALS__.invoke(cmd, args).then(
            (value) => done({ ok: true, value, json: JSON.stringify(value) }),
            (rejection) => done({ ok: false, rejection }),
          );
        },
        cmd,
        args,
      );
    },
    // Calls one of the page's test hooks (testing programs only); resolves with its value, or
    // fails with its error code.
    async hook(name, ...args) {
      // The page installs its hooks once its script ran, which may come after the title is set.
      await waitFor(() => browser.execute(() => typeof window.__quillfenTest === 'object'), START_MS, 'the test hooks', () => ended);
      const reply = await browser.executeAsync(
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
    async pid() {
      const { execFileSync } = await import('node:child_process');
      const out = execFileSync('pgrep', ['-f', '-P', String(driver.pid), binary], { encoding: 'utf8' });
      return Number(out.trim().split('\n')[0]);
    },
    async stop() {
      let pid = null;
      try {
        pid = await app.pid();
      } catch {
        // already gone
      }
      try {
        await browser.deleteSession();
      } catch {
        // the program may have ended the session itself
      }
      if (pid) await endFamily(pid);
      driver.kill('SIGKILL');
    },
  };
  try {
    // Our page, loaded: its title is the program's until a project window names its project,
    // which a project reopened from the cache at start may do before the first look.
    // The driver can lose the automation session while the program starts (the program stays
    // up, idle, its page out of the driver's reach): that start is given up at once and made
    // again, as a start whose port was taken is.
    let lost = null;
    // Another browser (`binary`) with the web build at `url` instead of the program's own page.
    const origin = url === null ? null : new URL(url).origin;
    if (url !== null) await browser.url(url);
    await waitFor(
      () =>
        browser.execute((o) => (o === null ? location.protocol === 'quillfen:' : location.origin === o) && document.readyState === 'complete', origin).catch((error) => {
          // The driver's reason (a crash or a hang of the page, say) tells such starts apart.
          const why = /session deleted because of [^.]*/.exec(String(error))?.[0];
          if (String(error).includes('invalid session id')) lost = `the driver lost its session${why ? ` (${why})` : ''}`;
          throw error;
        }),
      START_MS,
      'the page',
      () => ended ?? lost,
    );
  } catch (error) {
    await app.stop();
    throw await failed(error);
  }
  return app;
}

/** Switches the interface to English: the choice is stored, then the page loaded again. */
export async function inEnglish(app) {
  await app.browser.execute(() => localStorage.setItem('qf:language', 'en'));
  await app.browser.refresh();
}

// Switches the interface to English, then opens `folder` through the start screen's
// "Open folder", with the folder dialog scripted to answer it.
export async function openFolderInEnglish(app, home, folder) {
  await inEnglish(app);
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  const open = await app.browser.$('button=Open folder');
  await open.waitForClickable({ timeout: 20000 });
  await open.click();
}

export { waitFor };
