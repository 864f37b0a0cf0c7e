// Key to first changed pixels on screen: an XTest key and an XShm watch of the caret's line
// (bench_key_pixels), so that the whole path of a key is timed, the web view's own share with it.
// Three targets on the same X server in the same run, each holding the same page's text with the
// caret at the end of the same prose line: the block editor with the page open, a plain text area
// in the same web view, and a native GTK text view (bench_text_view). Pages of 300 and 3,000
// lines (BENCH_PIXEL_SIZES picks others). Short pages must not pay more than the text area does.
// BENCH_PIXEL_TRACE=1 tells where each key's first changed pixels were.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { page, pct } from './pages.mjs';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const TOOLS = process.env.QUILLFEN_BENCH_TOOLS;
const KEYS = Number(process.env.BENCH_PIXEL_KEYS ?? 160);
const SIZES = (process.env.BENCH_PIXEL_SIZES ?? '300,3000').split(',').map(Number);
/** The pages that must not pay more than the text area. */
const SHORT = 300;
const words = 'the quick brown fox jumps over a lazy dog while typing notes ';
const burst = Array.from({ length: KEYS }, (_, i) => words[i % words.length]).join('');
// The tool's first three keys find the caret's line; the rest are timed.
const TIMED = KEYS - 3;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
const f = (v) => `${v.toFixed(1)} ms`;

/** Runs the key tool on a rectangle of a window; its latencies, or a thrown error. */
function keys(window, rect) {
  const r = rect.map((v) => Math.round(v)).join(',');
  const trace = process.env.BENCH_PIXEL_TRACE ? ['--trace', '1'] : [];
  const out = execFileSync(join(TOOLS, 'bench_key_pixels'), ['--window', String(window), '--rect', r, '--text', burst, ...trace], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
    timeout: 600000,
  });
  const run = JSON.parse(out);
  if (run.timeouts > 0) throw new Error(`${run.timeouts} of ${TIMED} keys changed no pixel in the caret's band ${run.band}`);
  if (run.latencies.length !== TIMED) throw new Error(`${run.latencies.length} keys timed, ${TIMED} sent`);
  return run.latencies;
}

const figures = (lat) => ({ min: Math.min(...lat), p50: pct(lat, 50), p95: pct(lat, 95), max: Math.max(...lat) });
const line = (x) => `min ${f(x.min)}, p50 ${f(x.p50)}, p95 ${f(x.p95)}, max ${f(x.max)}`;

/** The native floor: the text in a GTK text view, the caret at the end of line `at` (from 0). */
async function textView(text, at, file) {
  writeFileSync(file, text);
  const child = spawn(join(TOOLS, 'bench_text_view'), [file, String(at)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const next = () =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('bench_text_view did not answer')), 60000);
      lines.once('line', (l) => {
        clearTimeout(timer);
        resolve(l);
      });
    });
  try {
    const ready = (await next()).split(' ');
    if (ready[0] !== 'ready') throw new Error(`bench_text_view: ${ready.join(' ')}`);
    const latencies = keys(ready[1], ready.slice(2).map(Number));
    const typed = next();
    child.stdin.end();
    return { latencies, line: (await typed).replace(/^line /, '') };
  } finally {
    child.kill();
  }
}

const home = tempHome();
const folder = join(home.root, 'bench');
mkdirSync(folder, { recursive: true });
// No blinking caret: it would change pixels with no key.
mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink = false\n');
const texts = {};
for (const size of SIZES) {
  texts[size] = page(size);
  writeFileSync(join(folder, `P${size}.md`), texts[size]);
}
writeFileSync(join(folder, 'A start.md'), '# Start\n\nThe pages to time follow.\n');
const app = await startApp(home);
try {
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  await app.hook('openFolder');
  await waitFor(() => app.browser.execute(() => !!document.querySelector('.page-view [data-block], .page-view .cm-content')), 60000, "the window's first page");
  await sleep(1500);
  const pid = await app.pid();
  const xid = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], { encoding: 'utf8' }).trim().split('\n')[0];
  // The pointer out of the text: a hover would change pixels too.
  execFileSync('xdotool', ['mousemove', '--window', xid, '5', '5']);
  console.log(`load: ${readFileSync('/proc/loadavg', 'utf8').trim()}; ${KEYS} XTest keys per target, ${TIMED} timed, at most 11 a second`);
  for (const size of SIZES) {
    const path = `P${size}.md`;
    const text = texts[size];
    // The block editor with the page open, the caret at the end of a prose row in the middle of
    // those it has built, by a real click; the text area and the text view take the same line.
    await app.browser.executeAsync((path, done) => window.__quillfenTest.openTab(path).then(() => done(), (e) => done(String(e))), path);
    const rows = '.page-view .block-editor [data-block][data-kind="paragraph"]';
    await waitFor(() => app.browser.execute((rows) => [...document.querySelectorAll(rows)].some((row) => row.textContent.includes('Paragraph ')), rows), 60000, `${path}'s rows`);
    const [id, marker] = await app.browser.execute((rows) => {
      const prose = [...document.querySelectorAll(rows)].filter((row) => /^Paragraph \d+ with/.test(row.querySelector('.block-content')?.textContent ?? ''));
      const row = prose[Math.floor(prose.length / 2)];
      row.scrollIntoView({ block: 'center' });
      return [row.dataset.block, /^Paragraph \d+ with/.exec(row.querySelector('.block-content').textContent)[0]];
    }, rows);
    const all = text.split('\n');
    const at = all.findIndex((l) => l.startsWith(marker + ' '));
    const proseLine = all[at];
    await sleep(500);
    await (await app.browser.$(`.page-view [data-block="${id}"] .block-content`)).click();
    execFileSync('xdotool', ['windowfocus', '--sync', xid]);
    execFileSync('xdotool', ['key', 'End']);
    execFileSync('xdotool', ['mousemove', '--window', xid, '5', '5']);
    await sleep(1000);
    // The editor's part of the window: clipped to the frame it scrolls in, which leaves out the
    // page's header above it (its save state changes with every key, behind the editor's rows).
    const editorRect = await app.browser.execute(() => {
      const editor = document.querySelector('.page-view .block-editor');
      let r = editor.getBoundingClientRect();
      let [left, top, right, bottom] = [r.left, r.top, r.right, r.bottom];
      for (let node = editor.parentElement; node; node = node.parentElement) {
        if (!/auto|scroll|hidden|clip/.test(getComputedStyle(node).overflowY)) continue;
        // Its inside only: an overlay scrollbar fades in and out with no key.
        r = node.getBoundingClientRect();
        const [l, t] = [r.left + node.clientLeft, r.top + node.clientTop];
        [left, top, right, bottom] = [Math.max(left, l), Math.max(top, t), Math.min(right, l + node.clientWidth), Math.min(bottom, t + node.clientHeight)];
      }
      [left, top, right, bottom] = [Math.max(0, left), Math.max(0, top), Math.min(window.innerWidth, right), Math.min(window.innerHeight, bottom)];
      const k = window.devicePixelRatio;
      return [left * k, top * k, (right - left) * k, (bottom - top) * k];
    });
    const editorLoad = load();
    const editor = figures(keys(xid, editorRect));
    await waitFor(async () => (await app.hook('text', path)).includes(proseLine + burst), 30000, 'every key in the page');
    console.log(`${size} lines, caret at the end of line ${at + 1}: block editor ${line(editor)} (load ${editorLoad})`);

    // The text area floor in the same web view, the caret at the end of the same line.
    await app.hook('sourceFloor', 'textarea', text);
    await app.browser.execute((offset, share) => {
      const area = document.querySelector('textarea');
      area.focus();
      area.setSelectionRange(offset, offset);
      area.scrollTop = share * area.scrollHeight - area.clientHeight / 2;
    }, text.indexOf(proseLine) + proseLine.length, at / all.length);
    await sleep(1000);
    // The text's inside, without the right edge where the overlay scrollbar fades in and out
    // with no key (it takes no room, so clientWidth still holds it).
    const areaRect = await app.browser.execute(() => {
      const area = document.querySelector('textarea');
      const r = area.getBoundingClientRect();
      const [left, top] = [r.left + area.clientLeft, r.top + area.clientTop];
      const k = window.devicePixelRatio;
      return [left * k, top * k, (area.clientWidth - 16) * k, Math.min(area.clientHeight, window.innerHeight - top) * k];
    });
    const areaLoad = load();
    const area = figures(keys(xid, areaRect));
    const areaText = await app.browser.execute(() => document.querySelector('textarea').value);
    if (!areaText.includes(proseLine + burst)) throw new Error('the text area missed keys');
    await app.hook('sourceFloorClose');
    console.log(`${size} lines: text area         ${line(area)} (load ${areaLoad})`);

    // The native text view, on top of the program's window while it runs.
    const nativeLoad = load();
    const gtk = await textView(text, at, join(home.root, `native-${size}.md`));
    if (gtk.line !== proseLine + burst) throw new Error(`the text view missed keys: ${gtk.line}`);
    const native = figures(gtk.latencies);
    console.log(`${size} lines: GTK text view     ${line(native)} (load ${nativeLoad})`);
    console.log(
      `${size} lines: block editor p50 ${(editor.p50 / area.p50).toFixed(2)}x, p95 ${(editor.p95 / area.p95).toFixed(2)}x the text area; ` +
        `the web view's own share over the native floor: p50 ${f(area.p50 - native.p50)}, p95 ${f(area.p95 - native.p95)}`,
    );

    // `met` is given for the block editor's rows; their goal holds on short pages only.
    const row = (measure, value, floor, met, at) => {
      const goal = size <= SHORT && met !== undefined;
      result({ measure: `${size} lines: key to first changed pixels, ${measure}`, value, unit: 'ms', floor, goal: goal ? '≤ the text area' : undefined, met: goal ? met : undefined, load: at });
    };
    row('block editor p50', editor.p50, area.p50, editor.p50 <= area.p50, editorLoad);
    row('block editor p95', editor.p95, area.p95, editor.p95 <= area.p95, editorLoad);
    row('text area p50', area.p50, native.p50, undefined, areaLoad);
    row('text area p95', area.p95, native.p95, undefined, areaLoad);
    row('GTK text view p50', native.p50, undefined, undefined, nativeLoad);
    row('GTK text view p95', native.p95, undefined, undefined, nativeLoad);
    // The page's next size starts from a page of its own.
    await app.browser.execute(() => document.querySelector('.tab.selected .tab-close')?.click());
    await sleep(500);
  }
  console.log(`load after: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await app.stop();
  home.cleanup();
}
