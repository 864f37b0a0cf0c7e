// Pages shaped to defeat a parser, each beside a page of ordinary text of the same size: the
// project opened with it (its pages are read once the tree shows), the page opened from the tree,
// keys typed at its end, switched to its source, keys typed there (a page too long for blocks
// opens as its source: only its keys there are typed). A
// timer chain in the page notes the longest gap between its turns, which is the longest time the
// window could not answer anything (a script call, a key, a paint); each step lasts until the page
// has been quiet for a while, so deferred work (the outline, the index, the side file) counts too.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { result } from '../result.mjs';
import { execFileSync } from 'node:child_process';

const { startApp, tempHome, waitFor, openFolderInEnglish } = await import('../../e2e/lib/app.mjs');

const KEYS = Number(process.env.BENCH_KEYS ?? 20);
const QUIET_MS = 2000;
// A gap longer than this means work is still going on; shorter ones (a caret blink over a huge
// line, a collection) may recur for as long as the page is open.
const BUSY_MS = 150;
const STEP_MS = 240_000;
const CONTROL = '\uE009';

/** Ordinary prose lines of about the given size. */
function ordinary(size) {
  const words = 'the notes of a week with plans and a review of each idea before the draft is done'.split(' ');
  const lines = [];
  let length = 0;
  for (let n = 0; length < size; n++) {
    let line = '';
    for (let w = 0; line.length < 70; w++) line += (line ? ' ' : '') + words[(n * 7 + w * 3) % words.length];
    if (n % 9 === 0) line = `## ${line.slice(0, 30)}`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n').slice(0, size);
}

const MB15 = 15_000_000;
const shapes = [
  ['one line of 15 MB', () => ordinary(MB15).replaceAll('\n', ' ')],
  ['"*a" x 100,000', () => '*a'.repeat(100_000)],
  ['"- " x 100,000', () => '- '.repeat(100_000)],
  ['">" x 100,000', () => '>'.repeat(100_000)],
  ['"[" x 100,000', () => '['.repeat(100_000)],
];
const only = process.env.BENCH_SHAPES?.split(',').map(Number);

/** Starts the page's gap monitor (once) and clears its maximum. */
async function resetStall(app) {
  await app.browser.execute((BUSY_MS) => {
    if (!window.__stall) {
      const s = (window.__stall = { max: 0, last: performance.now(), at: performance.now() });
      const tick = () => {
        const now = performance.now();
        if (now - s.last > s.max) s.max = now - s.last;
        if (now - s.last > BUSY_MS) s.at = now;
        s.last = now;
        setTimeout(tick, 4);
      };
      setTimeout(tick, 4);
    }
    window.__stall.max = 0;
    window.__stall.at = performance.now();
  }, BUSY_MS);
}

/**
 * Waits until the page had no gap over BUSY_MS for QUIET_MS, then answers the longest gap; a page
 * still busy after STEP_MS answers its longest gap so far as a lower bound (a negative number).
 */
async function stall(app) {
  try {
    await waitFor(
      () => app.browser.execute((quiet) => performance.now() - window.__stall.at > quiet, QUIET_MS),
      STEP_MS,
      'a quiet page',
    );
  } catch {
    return -(await app.browser.execute(() => window.__stall.max));
  }
  return app.browser.execute(() => window.__stall.max);
}

/** The longest gap since the last reset, and a reset. */
async function takeStall(app) {
  return app.browser.execute(() => {
    const max = window.__stall.max;
    window.__stall.max = 0;
    return max;
  });
}

/**
 * Puts the caret at the end of the editor under `selector` and types KEYS keys at a typist's pace:
 * the longest gap within each key's turn (the key and what it set off before the next one), the
 * 95th percentile of those, and the longest gap of the whole step.
 */
async function typeAtEnd(app, selector) {
  await app.browser.execute((selector) => document.querySelector(selector).focus(), selector);
  await app.browser.keys([CONTROL, 'End']);
  await app.browser.keys([CONTROL]);
  await stall(app);
  await resetStall(app);
  const keys = [];
  let max = 0;
  for (let k = 0; k < KEYS; k++) {
    await app.browser.keys('x');
    await new Promise((r) => setTimeout(r, 100));
    const gap = await takeStall(app);
    keys.push(gap);
    max = Math.max(max, gap);
  }
  // What the last keys set off (a save, the index) ends the step.
  const rest = await stall(app);
  max = Math.max(max, Math.abs(rest));
  keys.push(Math.abs(rest));
  keys.sort((a, b) => a - b);
  const p95 = keys[Math.min(keys.length - 1, Math.ceil(keys.length * 0.95) - 1)];
  return { p95, max: rest < 0 ? -max : max };
}

async function measure(name, text) {
  const home = tempHome();
  const folder = join(home.root, 'bench');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'Page.md'), text);
  const app = await startApp(home);
  const $ = (selector) => app.browser.$(selector);
  try {
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1, 60000, 'the tree');
    // The project reads its pages once the tree is shown: the page's document is made then.
    await resetStall(app);
    const project = await stall(app);
    await resetStall(app);
    let start = Date.now();
    await (await app.browser.$$('.tree [role="treeitem"]'))[0].click();
    await (await $('.page-mode')).waitForExist({ timeout: STEP_MS });
    const shown = Date.now() - start;
    const open = await stall(app);
    // A page too long for blocks opens as its source: there is no block editor to type in.
    const inSource = await app.browser.execute(() => !!document.querySelector('.source-editor .cm-content'));
    let blocks = null;
    let switched = null;
    let source = null;
    if (!inSource) {
      blocks = await typeAtEnd(app, '.ProseMirror');
      await resetStall(app);
      start = Date.now();
      await (await (await $('.page-mode')).$('button=Source')).click();
      await (await $('.source-editor .cm-content')).waitForExist({ timeout: STEP_MS });
      switched = Date.now() - start;
      source = await stall(app);
    }
    const typing = await typeAtEnd(app, '.source-editor .cm-content');
    return { name, size: text.length, project, shown, open, blocks, switched, source, typing, load: loadAverage() };
  } finally {
    await app.stop();
    home.cleanup();
  }
}

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
// A step still busy when it was given up shows its longest gap so far after a ">"; a step the page
// has not (a page that opened as its source has no block editor and no switch) shows "-".
const ms = (v) => (v === null ? '-' : v < 0 ? `>${Math.round(-v)}` : `${Math.round(v)}`).padStart(6);
const keys = (r) => (r === null ? `${ms(null)} ${ms(null)}` : `${ms(r.p95)} ${ms(r.max)}`);
console.log(`load: ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
console.log(`main-thread stalls in ms: the longest of each step, and of the ${KEYS} keys typed in each editor the 95th percentile of each key's longest`);
console.log('shape                          size  project   open (shown)  blocks p95    max  source (shown) source p95    max  load average');
let worst = 0;
for (const [k, [name, make]] of shapes.entries()) {
  if (only && !only.includes(k)) continue;
  const text = make();
  for (const [label, body] of [[name, text], ['  ordinary text, same size', ordinary(text.length)]]) {
    let r;
    try {
      r = await measure(label, body);
    } catch (error) {
      // A window that stops answering script calls altogether ends its run, not the benchmark.
      console.log(`${label.padEnd(26)} ${String(body.length).padStart(9)}  gave up: ${String(error.message).split('\n')[0]}`);
      if (label === name) worst = Infinity;
      continue;
    }
    const stalls = [r.project, r.open, r.source, r.blocks?.max, r.typing.max].filter((v) => v !== null && v !== undefined);
    if (label === name) worst = Math.max(worst, ...stalls.map(Math.abs));
    console.log(
      `${label.padEnd(26)} ${String(r.size).padStart(9)} ${ms(r.project)}  ${ms(r.open)} (${ms(r.shown)}) ${keys(r.blocks)} ${ms(r.source)} (${ms(r.switched)}) ${keys(r.typing)}  ${r.load}`,
    );
  }
}
console.log(`worst stall on a hostile shape: ${Math.round(worst)} ms; goal at most 200 ms: ${worst <= 200 ? 'met' : 'missed'}`);
result({ measure: 'hostile page shapes: worst main-thread stall', value: worst, unit: 'ms', goal: '≤ 200 ms', met: worst <= 200 });
console.log(`load: ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
