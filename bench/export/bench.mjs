// Exports and moves in the real testing program, each against a floor taken in the same run:
// - Export project of the 10,000-page corpus with attachments: the click on "Export project" to
//   the file written, against `zip -r -5 -q` of the same folder (goal ≤ 3×); the web process's
//   peak growth meanwhile, the peak reset first through clear_refs (goal ≤ 5× the ZIP + 100 MiB),
//   and the growth still resident 2 s after the file is written; then once more, the first export
//   after the project was closed and opened again;
// - "Move to…" of a hub linked from 199 pages of a 1,000-page project, preview and move until
//   saved, against the rename of the same hub with its link updates (goal ≤ 3×); renames and
//   moves alternate, the medians are compared.
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { statusMiB, webProcess } from '../process.mjs';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const corpusTool = process.env.BENCH_CORPUS;
const PAGES = Number(process.env.BENCH_PAGES ?? 10000);
const MOVE_PAGES = 1000;
const LINKING = 199;
const PAIRS = Number(process.env.BENCH_PAIRS ?? 3);
const ms = (v) => `${v.toFixed(0)} ms`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (time) => new Promise((done) => setTimeout(done, time));

const status = statusMiB;

async function open(app, home, folder) {
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  const state = await app.hook('openFolder');
  if (!state || state.readOnly) throw new Error(`could not open ${folder}`);
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 300000, 'the first scan');
  await waitFor(async () => (await app.hook('state'))?.busy === false, 300000, 'the first saves');
}

const pages = (root) => {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name.startsWith('.')) continue;
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.md')) out.push(relative(root, path));
    }
  };
  walk(root);
  return out.sort();
};

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-export-'));
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  await app.browser.setTimeout({ script: 600000 });

  // ---- Export project ----
  const corpus = join(root, 'corpus');
  execFileSync(corpusTool, ['--images', corpus, String(PAGES)]);
  await open(app, home, corpus);
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const zips = [];
  const floors = [];
  const growths = [];
  let web = await webProcess(app);
  if (!web) throw new Error('no web process');
  /** One export with attachments, click to file written: its time, the web process's peak growth and the ZIP's size. */
  const exportOnce = async (zip) => {
    await app.hook('showPopup', { type: 'settings' });
    const row = await app.browser.$('//dialog[@open]//button[contains(., "Export project")]');
    await row.waitForClickable({ timeout: 60000 });
    await row.click();
    await waitFor(async () => (await dialogText())?.includes('Before publishing to Git'), 60000, 'the export view');
    const box = await app.browser.$('//dialog[@open]//label[contains(., "Attachments")]//input');
    if (!(await box.isSelected())) await box.click();
    await waitFor(() => box.isSelected(), 10000, 'Attachments ticked');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([zip]));
    const button = await app.browser.$('//dialog[@open]//button[normalize-space(.)="Export project"]');
    await button.waitForClickable({ timeout: 60000 });
    await pause(500);
    writeFileSync(`/proc/${web}/clear_refs`, '5');
    const before = status(web, 'VmHWM');
    const at = performance.now();
    await button.click();
    // Polled closely: the wait's own step would round the figure.
    for (const end = Date.now() + 600000; !(await dialogText())?.includes('Downloaded'); ) {
      if (Date.now() > end) throw new Error('timed out waiting for the export');
      await pause(20);
    }
    const time = performance.now() - at;
    const growth = status(web, 'VmHWM') - before;
    // What is still resident a moment later tells garbage the collector had not yet taken from
    // memory the export keeps.
    await pause(2000);
    const kept = status(web, 'VmRSS') - before;
    if (!existsSync(zip)) throw new Error('no export written');
    const size = statSync(zip).size / 1048576;
    execFileSync('unzip', ['-tqq', zip]);
    await app.browser.keys('Escape');
    await waitFor(async () => (await dialogText()) === null, 30000, 'the settings closed');
    return { time, growth, kept, size };
  };
  const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const floor = (run) => {
    const floorZip = join(root, `floor-${run}.zip`);
    const started = performance.now();
    execFileSync('zip', ['-r', '-5', '-q', floorZip, '.'], { cwd: corpus });
    rmSync(floorZip);
    return performance.now() - started;
  };
  for (let run = 0; run < PAIRS; run++) {
    floors.push(floor(run));
    const zip = join(root, `export-${run}.zip`);
    const { time, growth, kept, size } = await exportOnce(zip);
    zips.push(time);
    growths.push(growth);
    console.log(`  export ${run + 1}: ${ms(time)}, ZIP ${size.toFixed(1)} MiB, peak growth ${growth.toFixed(0)} MiB (${kept.toFixed(0)} MiB still resident 2 s later); zip -r -5 ${ms(floors.at(-1))}; load ${load()}`);
    rmSync(zip);
    if (run === PAIRS - 1) {
      const most = Math.max(...growths);
      result({ measure: `Export project, ${PAGES} pages with attachments: click to file written`, value: median(zips), unit: 'ms', floor: median(floors), goal: '≤ 3× zip -r -5', met: median(zips) <= 3 * median(floors) });
      result({ measure: `Export project, ${PAGES} pages: web process peak growth (ZIP ${size.toFixed(1)} MiB)`, value: most, unit: 'MiB', goal: '≤ 5× ZIP + 100 MiB', met: most <= 5 * size + 100 });
    }
  }
  // The first export of a later session: the project closed and opened again on this device.
  await app.hook('close');
  await open(app, home, corpus);
  web = (await webProcess(app)) ?? web;
  const reopenedFloor = floor(PAIRS);
  const reopened = await exportOnce(join(root, 'export-reopened.zip'));
  console.log(`  export after reopening: ${ms(reopened.time)}, peak growth ${reopened.growth.toFixed(0)} MiB; zip -r -5 ${ms(reopenedFloor)}; load ${load()}`);
  result({ measure: `Export project, ${PAGES} pages, first of a session after reopening: click to file written`, value: reopened.time, unit: 'ms', floor: reopenedFloor });
  await app.hook('close');

  // ---- Move to… against the rename of the same hub ----
  const project = join(root, 'moves');
  // The hub and one page in the target folder make it 1,000 pages, the most a move reads.
  execFileSync(corpusTool, [project, String(MOVE_PAGES - 2)]);
  const all = pages(project);
  const hub = 'Hub page.md';
  writeFileSync(join(project, hub), '# Hub page\n\nThe page that many pages link to.\n');
  for (let k = 0; k < LINKING; k++) {
    const page = all[Math.floor((k * all.length) / LINKING)];
    const link = relative(dirname(join(project, page)), join(project, hub)).split('/').map(encodeURIComponent).join('/');
    appendFileSync(join(project, page), `\nSee [the hub](${link}).\n`);
  }
  mkdirSync(join(project, 'Archive'), { recursive: true });
  writeFileSync(join(project, 'Archive', 'Index.md'), '# Index\n');
  await open(app, home, project);
  await app.hook('search', 'hub');
  await waitFor(async () => (await app.hook('indexStatus')).settled, 300000, 'the page index');
  // The echo of the last commit's files reaches the records after it ends; a move prepared
  // meanwhile is refused as stale, as a user's would be.
  const settled = async () => {
    await waitFor(async () => {
      const state = await app.hook('state');
      return state && !state.busy && !state.awaitingDisk;
    }, 120000, 'the project settled');
    await pause(3000);
  };
  const renames = [];
  const moves = [];
  let at = hub;
  for (let k = 0; k < PAIRS; k++) {
    const folder = at.includes('/') ? at.slice(0, at.lastIndexOf('/')) : '';
    const renamed = `${folder ? `${folder}/` : ''}Hub ${k % 2 ? 'page' : 'moved'}.md`;
    await settled();
    const rename = await app.hook('timeRename', at, renamed);
    renames.push(rename.plan + rename.rename);
    const target = folder === '' ? 'Archive' : '';
    await settled();
    const move = await app.hook('timeMove', renamed, target);
    if (move.commits !== 1) throw new Error(`the move sent ${move.commits} commits`);
    moves.push(move.preview + move.move);
    at = `${target ? `${target}/` : ''}${renamed.slice(renamed.lastIndexOf('/') + 1)}`;
    console.log(`  pair ${k + 1}: rename ${ms(renames.at(-1))} (${rename.changes} pages), move ${ms(moves.at(-1))} (preview ${ms(move.preview)}, ${move.changes} pages)`);
  }
  result({ measure: `Move to…, hub linked from ${LINKING} pages of ${MOVE_PAGES}: preview and move until saved`, value: median(moves), unit: 'ms', floor: median(renames), goal: '≤ 3× the rename of it', met: median(moves) <= 3 * median(renames) });
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
