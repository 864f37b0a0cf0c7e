// "Review selection" of "Sync with cloud" on a 10,000-page folder in the real testing program,
// signed in against the stand-in service: the click to the review shown, against reading every
// page with its hash through the host in the same run (goal ≤ 3×); the web process's peak
// growth meanwhile against the floor's own, each peak reset first through clear_refs (goal ≤ 3×).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { statusMiB, webProcess } from '../process.mjs';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { installAccounts } = await import('../../e2e/lib/service/accounts.mjs');
const { installLinks } = await import('../../e2e/lib/service/links.mjs');
const { startCloud } = await import('../../e2e/lib/service.mjs');

const PAGES = Number(process.env.BENCH_PAGES ?? 10000);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const PASSWORD = 'a long pass phrase';
const DIALOG = '//dialog[@open and contains(@class, "sync-dialog")]';
const ms = (v) => `${v.toFixed(0)} ms`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (time) => new Promise((done) => setTimeout(done, time));

const peak = (pid) => statusMiB(pid, 'VmHWM');

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-review-'));
const home = tempHome();
home.env.LANGUAGE = 'en';
let cloud;
let app;
try {
  cloud = await startCloud(home, { areas: [installAccounts, installLinks] });
  cloud.service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
  const folder = join(root, 'Notes');
  execFileSync(process.env.BENCH_CORPUS, [folder, String(PAGES)]);
  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  await app.browser.setTimeout({ script: 600000 });
  await app.hook('login', { email: 'olive@example.com', password: PASSWORD });
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 300000, 'the first scan');
  await waitFor(async () => (await app.hook('state'))?.busy === false, 300000, 'the first saves');
  const web = await webProcess(app);
  if (!web) throw new Error('no web process');
  const b = app.browser;
  const reviews = [];
  const floors = [];
  const growths = [];
  const floorGrowths = [];
  for (let run = 0; run < RUNS; run++) {
    // The floor's peak is taken as the review's is: reset first, read after.
    writeFileSync(`/proc/${web}/clear_refs`, '5');
    const floorBefore = peak(web);
    floors.push((await app.hook('timeReadPages')).ms);
    floorGrowths.push(peak(web) - floorBefore);
    const share = await b.$('button.share');
    await share.waitForClickable({ timeout: 60000 });
    await share.click();
    const review = await b.$(`${DIALOG}//button[normalize-space(.)="Review selection"]`);
    await review.waitForClickable({ timeout: 60000 });
    await pause(500);
    writeFileSync(`/proc/${web}/clear_refs`, '5');
    const before = peak(web);
    const at = performance.now();
    await review.click();
    // Polled closely: the wait's own step would round the figure.
    for (const end = Date.now() + 600000; !(await b.execute((path) => !!document.evaluate(path, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue, `${DIALOG}//input[@name="cloud-name"]`)); ) {
      const error = await b.execute(() => document.querySelector('dialog[open] .form-error')?.textContent ?? null);
      if (error) throw new Error(`bench/guest: the review refused: ${error}`);
      if (Date.now() > end) throw new Error('timed out waiting for the review');
      await pause(20);
    }
    reviews.push(performance.now() - at);
    growths.push(peak(web) - before);
    console.log(`  run ${run + 1}: Review selection ${ms(reviews.at(-1))}, peak growth ${growths.at(-1).toFixed(0)} MiB; read and hash ${ms(floors.at(-1))}, peak growth ${floorGrowths.at(-1).toFixed(0)} MiB`);
    await b.keys('Escape');
    await waitFor(() => b.execute(() => !document.querySelector('dialog[open]')), 30000, 'the dialog closed');
  }
  result({ measure: `Sync with cloud, ${PAGES} pages: Review selection to the review`, value: median(reviews), unit: 'ms', floor: median(floors), goal: '≤ 3× reading and hashing the pages', met: median(reviews) <= 3 * median(floors) });
  const growth = Math.max(...growths);
  const floorGrowth = Math.max(...floorGrowths);
  result({ measure: `Sync with cloud, ${PAGES} pages: web process peak growth while reviewing`, value: growth, unit: 'MiB', floor: floorGrowth, goal: '≤ 3× reading and hashing the pages', met: growth <= 3 * floorGrowth });
} finally {
  await app?.stop();
  await cloud?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
