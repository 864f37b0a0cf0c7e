// Keys through X, as a real keyboard sends them, into the page open in the window: `xdotool type
// --delay 90` (eleven keys a second, a fast typist) in one continuous run per page, so a key that
// costs more than its interval shows as a growing queue. Pages of 300, 3,000 and 10,000 lines and
// 1 MiB (mixed kinds, one 2,000-line fence, tables). Floors in the same run and web view: the same
// keys into a plain text area holding the same text (keystrokes) and the code editor alone with
// the same text (opening and the source editor). Latency is keydown to a task after the next frame.
// Each page reports its figures (bench/result.mjs) with their floor and goal: keys, their growth,
// first frame, undo, the save's main thread, the source editor's keys and the switch to it, the
// longest frame gap once its tab is closed, and the first frame of the page opened again.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { page, mebibyte, pct } from './pages.mjs';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const KEYS = Number(process.env.BENCH_KEYS ?? 160);
const DELAY = 90;
const SIZES = (process.env.BENCH_SIZES ?? '300,3000,10000,1MiB').split(',');
const words = 'the quick brown fox jumps over a lazy dog while typing notes ';
const burst = Array.from({ length: KEYS }, (_, i) => words[i % words.length]).join('');
// Undo steps typed after the burst: two words each.
const UNDO_STEPS = Number(process.env.BENCH_UNDO_STEPS ?? 20);
const steps = ['the quick ', 'brown fox ', 'jumps over ', 'a lazy ', 'dog while ', 'typing notes '];

const f = (v) => `${Math.round(v)} ms`;
const median = (v) => pct(v, 50);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Figures of one run of keys: p50, p95, max and the growth of the last 20 keys over the first 20. */
function figures(lat) {
  const growth = lat.length >= 40 ? median(lat.slice(-20)) / Math.max(0.001, median(lat.slice(0, 20))) : NaN;
  return { n: lat.length, p50: pct(lat, 50), p95: pct(lat, 95), max: Math.max(...lat), growth };
}
const line = (x) => `p50 ${f(x.p50)}, p95 ${f(x.p95)}, max ${f(x.max)}, last/first 20 ${x.growth.toFixed(2)} (${x.n} keys)`;

let windowId = '';
function xtype(text) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
  execFileSync('xdotool', ['type', '--delay', String(DELAY), text], { timeout: 600000 });
}
function xkey(keys, delay = DELAY) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
  execFileSync('xdotool', ['key', '--delay', String(delay), ...keys]);
}

/** Until the keys still queued behind a slow one are handled: three quick frames in a row. */
async function drained(app) {
  for (let quick = 0, start = Date.now(); quick < 3 && Date.now() - start < 120000; ) {
    const took = await app.browser.executeAsync((done) => {
      const at = performance.now();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - at), 0));
    });
    quick = took < 60 ? quick + 1 : 0;
    await sleep(200);
  }
}

async function xtimed(app, type) {
  await app.hook('latencyStart');
  type();
  await sleep(500);
  await drained(app);
  return app.hook('latencyStop');
}

const home = tempHome();
const folder = join(home.root, 'bench');
mkdirSync(folder, { recursive: true });
const texts = {};
for (const size of SIZES) {
  texts[size] = size === '1MiB' ? mebibyte() : page(Number(size));
  writeFileSync(join(folder, `P${size}.md`), texts[size]);
}
// The page the window opens by itself, first in the folder: none of the pages timed.
writeFileSync(join(folder, 'A start.md'), '# Start\n\nThe pages to time follow.\n');
const app = await startApp(home);
const out = [];
const say = (s) => {
  console.log(s);
  out.push(s);
};
try {
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  await app.hook('openFolder');
  // The window opens the folder's first page by itself: the figures below are of each page's own
  // opening, not of one racing that page's first drawing (or the page view's first loading), nor
  // of a page already shown.
  await waitFor(() => app.browser.execute(() => !!document.querySelector('.page-view [data-block], .page-view .cm-content')), 60000, "the window's first page").catch(() => {});
  await drained(app);
  await sleep(1500);
  const pid = await app.pid();
  windowId = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['mousemove', '--window', windowId, '400', '300']);
  say(`load: ${readFileSync('/proc/loadavg', 'utf8').trim()}; keys: xdotool type --delay ${DELAY}, ${KEYS} per run`);
  // Opening: the tab's first frame with the page's rows, then the code editor alone with the
  // same text. The rows are looked for from the start, not once the opening's promise is
  // answered: that also waits for the tab's record to be written, which the window need not
  // wait for before drawing.
  const opened = (path) =>
    app.browser.executeAsync((path, done) => {
      const start = performance.now();
      const shown = () => [...document.querySelectorAll('.page-view .block-editor [data-block]')].slice(0, 8).some((row) => row.textContent.includes('Bench page'));
      let failed = null;
      window.__quillfenTest.openTab(path).catch((e) => (failed = String(e)));
      const check = () => {
        if (failed) done(failed);
        else if (shown()) requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
        else requestAnimationFrame(check);
      };
      check();
    }, path);
  for (const size of SIZES) {
    const path = `P${size}.md`;
    const open = await opened(path);
    if (typeof open !== 'number') throw new Error(`${path} did not open: ${open}`);
    await sleep(1500);
    // The caret at the end of a prose row in the middle of the page, by a real click.
    const id = await app.browser.execute(() => {
      const rows = [...document.querySelectorAll('.page-view .block-editor [data-block][data-kind="paragraph"]')];
      const row = rows[Math.floor(rows.length / 2)];
      row.scrollIntoView({ block: 'center' });
      return row.dataset.block;
    });
    await sleep(300);
    await (await app.browser.$(`.page-view [data-block="${id}"] .block-content`)).click();
    xkey(['End']);
    const untyped = await app.hook('text', path);
    await sleep(500);
    const keys = figures(await xtimed(app, () => xtype(burst)));
    say(`${size} lines: block editor keys ${line(keys)}`);
    await sleep(800);
    // Undo: steps of typing after the burst (itself one step: its keys come 90 ms apart), each
    // a few words typed after a pause longer than the history joins (500 ms), then one press
    // for each step and the burst, so that every timed press undoes typing. Each press gives
    // two keydowns, its Control and its z: only the z's are the undo's.
    for (let k = 0; k < UNDO_STEPS; k++) {
      xtype(steps[k % steps.length]);
      await drained(app);
      await sleep(300);
    }
    const presses = UNDO_STEPS + 1;
    const pressed = await xtimed(app, () => xkey(Array(presses).fill('ctrl+z'), 400));
    const text = await app.hook('text', path);
    // Every step undone and no more, each press timed: else the figure is of something else.
    const sound = text === untyped && pressed.length === 2 * presses;
    const undo = figures(sound ? pressed.filter((_, k) => k % 2 === 1) : [NaN]);
    if (!sound) say(`  undo not measured: ${pressed.length} keydowns for ${presses} presses; ${text === untyped ? '' : 'not '}back to the text before the keys`);
    const save = await app.hook('timeSave', path, text + 'x');
    // Source view of the same page.
    const toSource = await app.browser.executeAsync((done) => {
      const start = performance.now();
      // Blocks, then Source, whatever the interface language.
      document.querySelectorAll('.page-mode button')[1].click();
      const check = () => {
        if (document.querySelector('.source-editor .cm-content')) requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
        else requestAnimationFrame(check);
      };
      check();
    });
    await sleep(1000);
    await (await app.browser.$('.source-editor .cm-content')).click();
    const source = figures(await xtimed(app, () => xtype(burst)));
    // One key at a time through the code editor: its dispatch on the main thread, page writes included.
    const sourceOne = await app.hook('sourceTypeProbe', path, 30);
    // Back to blocks, then the tab closed: the time until the window's next frame.
    await app.browser.execute(() => document.querySelectorAll('.page-mode button')[0].click());
    await sleep(800);
    // The longest frame gap in the second after the click: the editor's teardown, wherever it runs.
    const teardown = await app.browser.executeAsync((done) => {
      let last = performance.now();
      let longest = 0;
      const end = last + 1000;
      const tick = () => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        if (now < end) requestAnimationFrame(tick);
        else done(longest);
      };
      requestAnimationFrame(tick);
      document.querySelector('.tab.selected .tab-close').click();
    });
    await sleep(300);
    // Opened again, its tab closed a moment ago (its document still in memory), then closed.
    const again = await opened(path);
    if (typeof again !== 'number') throw new Error(`${path} did not open again: ${again}`);
    await sleep(1000);
    await app.browser.execute(() => document.querySelector('.tab.selected .tab-close').click());
    await sleep(300);
    // Floors: a text area and the code editor alone, each holding the page's text.
    const plain = texts[size].replaceAll('\r\n', '\n');
    await app.hook('sourceFloor', 'textarea', plain);
    xtype('warm ');
    await drained(app);
    const area = figures(await xtimed(app, () => xtype(burst)));
    // Ended as the page's opening and switch are: the page's rows are seen in a frame's callback,
    // and their figure is taken in a task after the next frame's, once the frame that shows them
    // is drawn; the code editor's view is made, then the same two frames. Ending at the first
    // frame's task (as before) left out the floor's own drawing, 60-220 ms at load 45, which
    // the page's figures count. That earlier end is shown beside it.
    const floorOpen = await app.browser.executeAsync((text, done) => {
      const start = performance.now();
      window.__quillfenTest.sourceFloor('codemirror', text).then(() =>
        requestAnimationFrame(() => {
          let first = 0;
          setTimeout(() => (first = performance.now() - start), 0);
          requestAnimationFrame(() => setTimeout(() => done({ drawn: performance.now() - start, first }), 0));
        }),
      );
    }, plain);
    const cmOpen = floorOpen.drawn;
    // Its caret placed as the page's source editor's was, by a click in the middle of the screen
    // with lines below it, not left at the end of the text, where nothing below the typed line
    // moves when it wraps.
    await (await app.browser.$('.cm-content')).click();
    xtype('warm ');
    await drained(app);
    const cm = figures(await xtimed(app, () => xtype(burst)));
    const cmOne = await app.hook('sourceTypeProbe', null, 30);
    await app.hook('sourceFloorClose');
    const loadNow = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
    const row = (measure, value, floor, goal, met) => result({ measure: `${size} lines: ${measure}`, value, unit: 'ms', floor, goal, met, load: Number(loadNow) });
    row('block editor keys p95', keys.p95, area.p95, '≤ 1.25× the text area', keys.p95 <= 1.25 * area.p95);
    result({ measure: `${size} lines: block editor keys, last 20 / first 20 median`, value: keys.growth, goal: '≤ 1.2', met: keys.growth <= 1.2, load: Number(loadNow) });
    row('first frame', open, cmOpen, '≤ 2× the code editor alone opening', open <= 2 * cmOpen);
    row('first frame, opened again', again, cmOpen, undefined, undefined);
    row('undo p95', undo.p95, keys.p95, '≤ 1.5× the keys p95', undo.p95 <= 1.5 * keys.p95);
    // The goal is of each task: the save hands the thread back between slices. Its main-thread
    // time in all (with what runs between the slices: the window's own frames) is shown beside it.
    row('save, longest main-thread task', save.longest, undefined, 'no task over 8 ms', save.longest <= 8);
    row('save, main thread in all', save.total - save.host + save.handover, undefined, undefined, undefined);
    row('source editor keys p95', source.p95, cm.p95, '≤ 1.25× the code editor alone', source.p95 <= 1.25 * cm.p95);
    row('source editor, one key: dispatch p50', pct(sourceOne.sync, 50), pct(cmOne.sync, 50), undefined, undefined);
    row('source editor, one key: key to next frame p50', pct(sourceOne.frame, 50), pct(cmOne.frame, 50), undefined, undefined);
    row('switch to source', toSource, cmOpen, '≤ 1.5× the code editor alone opening', toSource <= 1.5 * cmOpen);
    row('tab closed: longest frame gap', teardown, undefined, undefined, undefined);
    say(`  block editor keys p95 ${(keys.p95 / area.p95).toFixed(2)}x the text area (goal 1.25x, growth 1.2)`);
    say(`  text area floor    ${line(area)}`);
    say(`  open ${f(open)} vs code editor alone ${f(cmOpen)} (${(open / cmOpen).toFixed(2)}x, goal 2x; the floor to its first frame's task ${f(floorOpen.first)})`);
    say(`  opened again, its tab closed a moment ago: ${f(again)} (${(again / cmOpen).toFixed(2)}x the code editor alone)`);
    say(`  undo               p50 ${f(undo.p50)}, p95 ${f(undo.p95)}, max ${f(undo.max)} (${undo.n} presses, each undoing a step of typing); p95 ${(undo.p95 / keys.p95).toFixed(2)}x the keys (goal 1.5x)`);
    say(`  save: longest main-thread task ${f(save.longest)} (goal 8 ms); main thread in all ${f(save.total - save.host + save.handover)} (total ${f(save.total)})`);
    say(`  source editor keys ${line(source)}; ${(source.p95 / cm.p95).toFixed(2)}x the code editor alone (goal 1.25x)`);
    say(`  one key at a time: dispatch p50 ${f(pct(sourceOne.sync, 50))} (the page's write ${f(pct(sourceOne.page, 50))}) vs ${f(pct(cmOne.sync, 50))} alone; to its next frame p50 ${f(pct(sourceOne.frame, 50))} vs ${f(pct(cmOne.frame, 50))}`);
    say(`  code editor alone  ${line(cm)}; switch to source ${f(toSource)} (${(toSource / cmOpen).toFixed(2)}x its open, goal 1.5x)`);
    say(`  tab closed: longest frame gap ${f(teardown)}`);
  }
  say(`load after: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await app.stop();
  home.cleanup();
}
