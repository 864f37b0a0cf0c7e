// Start-up of the real program against a floor: the same host embedding a static page. Each
// run starts the program under WebKitWebDriver through a launcher that records the moment of
// exec; the page marks `qf:interactive` on the first frame that shows the start screen with
// its list. The memory of the program and all its descendants (the web engine's processes) is
// read twice: two seconds later as the proportional set size (PSS), and once the start has
// settled as the resident pages, each counted once. PSS divides a library's page among every
// process of the machine that maps it, so the same program reads tens of MiB lower while other
// programs with a web view run; the pages counted once do not depend on what else runs. In the
// first seconds the web process still gives back memory its start used (a few MiB by ten
// seconds in), so the settled reading comes later. Programs run one at a time, alternately.
//   node bench/startup/bench.mjs <program> <floor program> [runs]
import { closeSync, mkdirSync, openSync, readFileSync, readSync, readdirSync, writeFileSync } from 'node:fs';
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

const PAGE = 4096;
const SETTLED_MS = 15000;

/**
 * The resident memory of the processes in KiB, each page once: a process's anonymous pages are
 * its own; a page of a file or of shared memory counts once however many of them map it (and
 * whatever other program maps it too). The page flags of /proc/<pid>/pagemap say which pages
 * of a file mapping are present and which of those are the file's (the others are private
 * copies).
 */
function residentKiB(pids) {
  let own = 0;
  const shared = new Set();
  for (const pid of pids) {
    let smaps;
    let pagemap;
    try {
      smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
      pagemap = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue; // ended meanwhile
    }
    try {
      let mapping = null;
      const count = () => {
        if (!mapping || mapping.rss === 0) return;
        if (mapping.inode === '0') {
          own += mapping.rss;
          return;
        }
        const pages = (mapping.end - mapping.start) / PAGE;
        const entries = Buffer.alloc(pages * 8);
        readSync(pagemap, entries, 0, entries.length, (mapping.start / PAGE) * 8);
        for (let k = 0; k < pages; k++) {
          const flags = entries.readUInt32LE(k * 8 + 4);
          if (!(flags & 0x80000000)) continue; // not present
          if (flags & 0x20000000) shared.add(`${mapping.file}:${mapping.offset / PAGE + k}`);
          else own += PAGE / 1024;
        }
      };
      for (const line of smaps.split('\n')) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ ([0-9a-f]+) (\S+) (\d+)/.exec(line);
        if (head) {
          count();
          const [, start, end, offset, device, inode] = head;
          mapping = { start: parseInt(start, 16), end: parseInt(end, 16), offset: parseInt(offset, 16), file: `${device}:${inode}`, inode, rss: 0 };
          continue;
        }
        const rss = /^Rss:\s+(\d+) kB/.exec(line);
        if (rss && mapping) mapping.rss = Number(rss[1]);
      }
      count();
    } finally {
      closeSync(pagemap);
    }
  }
  return own + (shared.size * PAGE) / 1024;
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
    const marked = Date.now();
    await sleep(2000);
    const pss = pssKiB(descendants(pid));
    await sleep(marked + SETTLED_MS - Date.now());
    const resident = residentKiB(descendants(pid));
    return { ready: mark.at - exec, beforeNavigation: mark.navigation - exec, pss, resident };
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
  const at = (list, key) => median(list.map((r) => r[key]));
  const row = (label, list) =>
    `| ${label} | ${s(at(list, 'ready'))} (${s(at(list, 'beforeNavigation'))} of it before navigation) | ${mib(at(list, 'pss'))} | ${mib(at(list, 'resident'))} |`;
  console.log(`warm, median of ${runs}:`);
  console.log(`| page | ready after exec | PSS at 2 s | resident at ${SETTLED_MS / 1000} s, each page once |`);
  console.log('|---|---|---|---|');
  console.log(row('static page (floor)', warm.floor));
  console.log(row('web client', warm.real));
  const over = (key) => at(warm.real, key) - at(warm.floor, key);
  console.log(`above the floor: ${s(over('ready'))}, PSS ${mib(over('pss'))}, resident ${mib(over('resident'))}`);
  result({ measure: 'start-up, warm: ready after exec', value: at(warm.real, 'ready'), unit: 'ms', floor: at(warm.floor, 'ready') });
  // The goal stays on PSS as it was set; the pages counted once are shown beside it, as the
  // figure other programs on the machine do not move.
  result({
    measure: 'start-up, warm: PSS of the program and its web processes',
    value: at(warm.real, 'pss') / 1024,
    unit: 'MiB',
    floor: at(warm.floor, 'pss') / 1024,
    goal: '≤ 25 MiB over the floor',
    met: over('pss') / 1024 <= 25,
  });
  result({ measure: 'start-up, warm: resident memory of the program and its web processes, each page once, settled', value: at(warm.real, 'resident') / 1024, unit: 'MiB', floor: at(warm.floor, 'resident') / 1024 });
  console.log(`first start in a fresh home: web client ${s(fresh.real.ready)}, ${mib(fresh.real.pss)}; floor ${s(fresh.floor.ready)}, ${mib(fresh.floor.pss)}`);
} finally {
  homes.real.cleanup();
  homes.floor.cleanup();
}
