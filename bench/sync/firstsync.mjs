// The first sync of a cloud project of 10,000 pages in the real testing program against the
// stand-in service, until the project reads `synced`:
// - into a replica: the project opened from the account's list (`openCloud`);
// - into an empty folder: "Link to a folder" in the project switcher, which downloads it.
// Floor, in a program of its own: the same changes pages fetched through the host's `api`
// relay and left unapplied, plus one commit of the files the download wrote (the same paths and
// texts) into another empty folder (goal ≤ 2×). Each program is fresh, with its own cache and
// keyring; the web process's peak (VmHWM) of each is held against the floor's (goal ≤ floor +
// 300 MiB). Pages come from BENCH_STATES (bench/sync/run makes them).
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { randomUUID } from 'node:crypto';
import { result } from '../result.mjs';
import { statusMiB, webProcess } from '../process.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { press } = await import('../../e2e/lib/forms.mjs');
const { installAccounts } = await import('../../e2e/lib/service/accounts.mjs');
const { installLinks } = await import('../../e2e/lib/service/links.mjs');
const { joinCloud, startCloud } = await import('../../e2e/lib/service.mjs');

const RUNS = Number(process.env.BENCH_RUNS ?? 1);
const LIMIT = 600_000;
const PASSWORD = 'a long pass phrase';
const states = JSON.parse(readFileSync(process.env.BENCH_STATES, 'utf8'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
const mib = (v) => `${v.toFixed(0)} MiB`;

const home = tempHome();
home.env.LANGUAGE = 'en';
const cloud = await startCloud(home, { areas: [installAccounts, installLinks] });
const { service } = cloud;
const olive = service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
const project = service.createProject({ name: 'Library', owner: olive.id });
for (const { path, update } of states) service.applyPageUpdate(project.id, randomUUID(), Buffer.from(update, 'base64'), { path });
console.log(`first sync of ${states.length} pages (${(states.reduce((n, page) => n + page.update.length, 0) / 1048576).toFixed(1)} MiB of states in base64)`);

/** A fresh program with a home, cache and keyring of its own, signed in as Olive. */
async function program() {
  const own = tempHome();
  own.env.LANGUAGE = 'en';
  const keyring = await joinCloud(own, cloud);
  const app = await startApp(own);
  // The floor's commit of 20,000 files is one hook call: it may take longer than a script is given.
  await app.browser.setTimeout({ script: LIMIT });
  await app.hook('login', { email: 'olive@example.com', password: PASSWORD });
  return {
    app,
    home: own,
    async peak() {
      const pid = await webProcess(app);
      return pid === null ? NaN : statusMiB(pid, 'VmHWM');
    },
    async stop() {
      await app.stop();
      keyring.stop();
      own.cleanup();
    },
  };
}

const synced = (app) =>
  waitFor(
    async () => {
      const state = await app.hook('syncState');
      return state?.project === project.id && state.state === 'synced' && state.queue.length === 0 && state.lastSync !== null && state.cursor >= project.version ? state : null;
    },
    LIMIT,
    'synced',
  );

async function intoReplica() {
  const p = await program();
  try {
    const start = performance.now();
    await p.app.hook('openCloud', project.id);
    await synced(p.app);
    return { time: performance.now() - start, peak: await p.peak() };
  } finally {
    await p.stop();
  }
}

function filesOf(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else out.push(path);
    }
  };
  walk(root);
  return out;
}

async function intoFolder() {
  const p = await program();
  try {
    const folder = join(p.home.root, 'Library');
    mkdirSync(folder);
    const b = p.app.browser;
    // The start screen lists the account's projects.
    const more = await waitFor(async () => {
      const found = await b.$('button[aria-label="More · Library"]');
      if (await found.isExisting()) return found;
      await p.app.hook('refresh');
      return null;
    }, 30000, 'Library in the switcher');
    await more.click();
    writeFileSync(p.home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await (await b.$('//button[normalize-space()="Link to a folder"]')).waitForDisplayed({ timeout: 30000 });
    const start = performance.now();
    await press(b, 'Link to a folder');
    await synced(p.app);
    const time = performance.now() - start;
    const peak = await p.peak();
    const pages = filesOf(folder).filter((path) => path.endsWith('.md')).length;
    if (pages !== states.length) throw new Error(`the folder holds ${pages} pages, not ${states.length}`);
    // The files as written, for the floor's commit.
    const files = filesOf(folder)
      .map((path) => relative(folder, path))
      .filter((path) => path.endsWith('.md') || (path.startsWith('.quillfen/') && path.endsWith('.json')))
      .map((path) => ({ path, expected: null, text: readFileSync(join(folder, path), 'utf8') }));
    return { time, peak, files };
  } finally {
    await p.stop();
  }
}

async function floor(files) {
  const p = await program();
  try {
    const b = p.app.browser;
    await b.execute(
      (id, account) => {
        window.__benchFloor = null;
        const hooks = window.__quillfenTest;
        const start = performance.now();
        let cursor = 0;
        let pages = 0;
        const step = () =>
          hooks.cloudApi({ method: 'GET', path: `/projects/${id}/changes?after=${cursor}`, account }).then((reply) => {
            if (reply.status !== 200) throw new Error(`status ${reply.status}`);
            pages += reply.data.pages.length;
            cursor = reply.data.cursor;
            if (reply.data.more) return step();
            window.__benchFloor = { time: performance.now() - start, pages };
          });
        step().catch((e) => (window.__benchFloor = { error: String(e) }));
      },
      project.id,
      olive.id,
    );
    const pulled = await waitFor(() => b.execute(() => window.__benchFloor), LIMIT, 'the changes pages');
    if (pulled.error || pulled.pages !== states.length) throw new Error(`the floor's pull: ${JSON.stringify(pulled)}`);
    const target = join(p.home.root, 'Copy');
    mkdirSync(target);
    writeFileSync(p.home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    const commit = await p.app.hook('timeCommit', files, [], 'none');
    return { api: pulled.time, commit, peak: await p.peak() };
  } finally {
    await p.stop();
  }
}

const runs = [];
try {
  for (let k = 0; k < RUNS; k++) {
    const replica = await intoReplica();
    const folder = await intoFolder();
    const base = await floor(folder.files);
    runs.push({ replica, folder, base });
    console.log(
      `  run ${k + 1}: replica ${s(replica.time)} (peak ${mib(replica.peak)}), folder ${s(folder.time)} (peak ${mib(folder.peak)}); ` +
        `floor: changes pages ${s(base.api)} + commit of ${folder.files.length} files ${s(base.commit)} (peak ${mib(base.peak)}); ` +
        `the replica is ${(replica.time / base.api).toFixed(1)}× the changes pages alone`,
    );
  }
} finally {
  await cloud.stop();
  home.cleanup();
}

const api = median(runs.map((run) => run.base.api));
const commit = median(runs.map((run) => run.base.commit));
const floorPeak = median(runs.map((run) => run.base.peak));
for (const [name, key] of [
  ['a replica', 'replica'],
  ['an empty folder', 'folder'],
]) {
  const time = median(runs.map((run) => run[key].time));
  const peak = median(runs.map((run) => run[key].peak));
  const floorTime = api + commit;
  result({ measure: `first sync of ${states.length} pages into ${name}: open to synced`, value: time, unit: 'ms', floor: floorTime, goal: '≤ 2× the changes pages + one commit', met: time <= 2 * floorTime });
  result({ measure: `first sync of ${states.length} pages into ${name}: web process peak`, value: peak, unit: 'MiB', floor: floorPeak, goal: '≤ floor + 300 MiB', met: peak <= floorPeak + 300 });
}
