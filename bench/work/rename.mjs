// A rename with its link updates on a 10,000-page project in the real testing program: one hub
// page linked from 1,000 pages across folders is renamed back and forth. Each rename (plan and
// commit, until saved) is paired with its floor: the same commit, captured as it was sent,
// sent through the folder adapter to an identical copy of the project (opened as a folder
// only, with no workspace on it). Pairs alternate.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const pairs = Number(process.env.BENCH_PAIRS ?? 5);
const corpusTool = process.env.BENCH_CORPUS;
const HUB = ['Hub page.md', 'Hub moved.md'];
// The project window runs the page indexer from the start, so the plan finds every page's text
// in the index; BENCH_INDEX=0 plans without it (every page file is read).
const indexed = process.env.BENCH_INDEX !== '0';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

async function webPeak(app) {
  const program = await app.pid();
  for (const pid of execFileSync('pgrep', ['-P', String(program)], { encoding: 'utf8' }).trim().split('\n')) {
    try {
      const status = execFileSync('cat', [`/proc/${pid}/status`], { encoding: 'utf8' });
      if (/^Name:\s*WebKitWebProces/m.test(status)) return Number(/^VmHWM:\s*(\d+)/m.exec(status)[1]) / 1024;
    } catch {
      // gone
    }
  }
  return NaN;
}

async function open(app, home, folder) {
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  const state = await app.hook('openFolder');
  if (!state || state.readOnly) throw new Error(`could not open ${folder}: ${JSON.stringify(state && { error: state.error, recovery: state.recovery })} ${JSON.stringify(await app.hook("session"))}`);
  await waitFor(async () => (await app.hook('state'))?.busy === false, 60000, 'the first saves');
}

const home = tempHome();
const root = mkdtempSync(join(tmpdir(), 'quillfen-rename-'));
const a = join(root, 'project');
const b = join(root, 'copy');
const app = { value: null };
try {
  execFileSync(corpusTool, ['--hub', '--no-side-files', a, String(pages)]);
  execFileSync('cp', ['-a', a, b]);
  app.value = await startApp(home);
  await waitFor(() => app.value.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  const renames = [];
  const floors = [];
  let documents = 0;
  let changes = 0;
  for (let k = 0; k < pairs; k++) {
    const [from, to] = k % 2 === 0 ? HUB : [HUB[1], HUB[0]];
    await open(app.value, home, a);
    if (indexed) {
      await app.value.hook('search', 'hub');
      await waitFor(async () => (await app.value.hook('indexStatus')).settled, 120000, 'the page index');
    }
    const timing = await app.value.hook('timeRename', from, to);
    if (timing.commits.length !== 1) throw new Error(`the rename sent ${timing.commits.length} commits`);
    renames.push(timing);
    documents = timing.documents;
    changes = timing.changes;
    await app.value.hook('close');
    const [commit] = timing.commits;
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([b]));
    floors.push(await app.value.hook('timeCommit', commit.writes, commit.cache, timing.folder));
  }
  const total = renames.map((timing) => timing.plan + timing.rename);
  const peak = await webPeak(app.value);
  console.log(`rename of a page linked from 1,000 pages (${pages} pages, ${indexed ? 'page index filled' : 'no page index'}, median of ${pairs} pairs)`);
  console.log(`  rename            ${ms(median(total))} (plan ${ms(median(renames.map((t) => t.plan)))}, rename and save ${ms(median(renames.map((t) => t.rename)))})`);
  console.log(`  plain commit      ${ms(median(floors))} (${renames[0].commits[0].writes.length} writes)`);
  console.log(`  ratio             ${(median(total) / median(floors)).toFixed(2)}x`);
  result({ measure: `rename of a page linked from 1,000 pages (${pages} pages)`, value: median(total), unit: 'ms', floor: median(floors) });
  console.log(`  pages changed     ${changes}; documents in memory after the plan ${documents}`);
  console.log(`  web process       peak ${peak.toFixed(0)} MiB`);
} finally {
  await app.value?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
