// Start-up of the real program against a floor: the same host embedding a static page. Each
// run starts the program under WebKitWebDriver through a launcher that records the moment of
// exec; the page marks `qf:interactive` on the first frame that shows the start screen with
// its list. Two seconds later the proportional set size of the program and all its
// descendants (the web engine's processes) is summed. Programs run one at a time, alternately.
//   node bench/startup/bench.mjs <program> <floor program> [runs]
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { result } from '../result.mjs';

const [program, floor, runsText = '7'] = process.argv.slice(2);
const runs = Number(runsText);
const launcher = resolve(new URL('.', import.meta.url).pathname, 'launch');
process.env.QUILLFEN_BIN = launcher;
const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const all = [root];
  for (let k = 0; k < all.length; k++) for (const [pid, ppid] of parent) if (ppid === all[k]) all.push(pid);
  return all;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

async function once(binary, home, { hooks = false, prepare } = {}) {
  const execFile = join(home.root, 'exec.txt');
  const pidFile = join(home.root, 'pid.txt');
  Object.assign(home.env, { QF_PROGRAM: binary, QF_EXEC_FILE: execFile, QF_PID_FILE: pidFile, QUILLFEN_TEST_HOOKS: hooks ? 'on' : 'off' });
  const app = await startApp(home);
  try {
    if (prepare) return await prepare(app);
    const mark = await waitFor(
      () => app.browser.execute(() => {
        const entry = performance.getEntriesByName('qf:interactive')[0];
        return entry ? { at: performance.timeOrigin + entry.startTime, navigation: performance.timeOrigin } : null;
      }),
      20000,
      'the interactive mark',
    );
    const exec = Number(readFileSync(execFile, 'utf8').trim()) * 1000;
    const pid = Number(readFileSync(pidFile, 'utf8').trim());
    await sleep(2000);
    const pss = pssKiB(descendants(pid));
    return { ready: mark.at - exec, beforeNavigation: mark.navigation - exec, pss };
  } finally {
    await app.stop();
    // The launcher's exec hides the program from the driver's process search: end it by the
    // id it left, and wait, so that the next start is not handed over to this one.
    const pid = Number(readFileSync(pidFile, 'utf8').trim());
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
    await waitFor(() => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    }, 10000, 'the program to end');
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
const mib = (kib) => `${Math.round(kib / 1024)} MiB`;

const homes = { real: tempHome(), floor: tempHome() };
try {
  // The first start of each program in a fresh home (the real one shows its welcome).
  const fresh = { real: await once(program, homes.real), floor: await once(floor, homes.floor) };

  // One recent folder, so the real start screen shows its list; opened with the test hooks.
  const folder = join(homes.real.root, 'Notes');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'Welcome.md'), '# Welcome\n');
  writeFileSync(homes.real.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  await once(program, homes.real, {
    hooks: true,
    prepare: async (app) => {
      await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
      await app.hook('openFolder');
      await app.hook('close');
      await sleep(500);
    },
  });

  const warm = { real: [], floor: [] };
  await once(program, homes.real);
  await once(floor, homes.floor);
  for (let k = 0; k < runs; k++) {
    warm.floor.push(await once(floor, homes.floor));
    warm.real.push(await once(program, homes.real));
  }
  const row = (label, list) =>
    `| ${label} | ${s(median(list.map((r) => r.ready)))} (${s(median(list.map((r) => r.beforeNavigation)))} of it before navigation) | ${mib(median(list.map((r) => r.pss)))} |`;
  console.log(`warm, median of ${runs}:`);
  console.log('| page | ready after exec | PSS |');
  console.log('|---|---|---|');
  console.log(row('static page (floor)', warm.floor));
  console.log(row('web client', warm.real));
  const gap = median(warm.real.map((r) => r.ready)) - median(warm.floor.map((r) => r.ready));
  const extra = median(warm.real.map((r) => r.pss)) - median(warm.floor.map((r) => r.pss));
  console.log(`above the floor: ${s(gap)}, ${mib(extra)}`);
  const ready = median(warm.real.map((r) => r.ready));
  const pss = median(warm.real.map((r) => r.pss));
  result({ measure: 'start-up, warm: ready after exec', value: ready, unit: 'ms', floor: median(warm.floor.map((r) => r.ready)) });
  result({ measure: 'start-up, warm: PSS of the program and its web processes', value: pss / 1024, unit: 'MiB', floor: median(warm.floor.map((r) => r.pss)) / 1024, goal: '≤ 25 MiB over the floor', met: extra / 1024 <= 25 });
  console.log(`first start in a fresh home: web client ${s(fresh.real.ready)}, ${mib(fresh.real.pss)}; floor ${s(fresh.floor.ready)}, ${mib(fresh.floor.pss)}`);
} finally {
  homes.real.cleanup();
  homes.floor.cleanup();
}
