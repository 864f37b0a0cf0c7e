// The search box in the real testing program on a large folder project: each fixed query of
// queries.json typed into the box character by character with WebDriver key actions. Inside
// the web view, each keystroke's own frame and the frame that shows the results for the
// whole query are timed from the keystroke's event time; the same keys in command mode,
// where almost nothing is searched, give the floor of keys, frames and painting here.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const corpusTool = process.env.BENCH_CORPUS;
const queries = JSON.parse(readFileSync(new URL('./queries.json', import.meta.url), 'utf8'));
// A fast typist's pace between keys.
const PACE = 60;

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)];
const ms = (value) => `${value.toFixed(1)} ms`;

const home = tempHome();
const corpus = join(mkdtempSync(join(tmpdir(), 'quillfen-bench-')), 'project');
let app;
try {
  const made = execFileSync(corpusTool, ['--no-side-files', '--tags', '--code', '--images', corpus, String(pages)], { encoding: 'utf8' });
  console.log(`corpus: ${made.trim()}`);
  app = await startApp(home);
  const browser = app.browser;
  await waitFor(() => browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus]));
  await app.hook('openFolder');
  await (await browser.$('.workspace .sidebar')).waitForExist({ timeout: 60000 });
  await waitFor(async () => (await app.hook('indexStatus')).settled, 600000, 'the first indexing');

  await browser.keys(['Control', 'k']);
  await (await browser.$('dialog.search-dialog[open] .search-input')).waitForExist({ timeout: 10000 });
  // Per keystroke: its event time, the start of its own frame (nothing may run before it) and
  // the moment after that frame was painted; per change of the list, the moment after the
  // frame that painted it.
  await browser.execute(() => {
    const bench = (window.__searchBench = { keys: [], frames: [], painted: [], results: [] });
    // A timer set in a frame's callback fires after that frame is painted, and before the
    // search's own timer set later in the same frame.
    const afterPaint = (record) => setTimeout(() => record(performance.now()), 0);
    // The frame that paints a change of the list is the first whose layout comes after it: a
    // change made in a task is painted by the next frame, one made in a frame's callbacks by
    // that frame. A resize observer reports right after a frame's layout, so a hidden mark
    // resized at each change reports in the frame that paints it. It takes a new width at each
    // change: two changes painted by one frame would otherwise resize it and back, and report nothing.
    const mark = document.createElement('div');
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;visibility:hidden;pointer-events:none';
    document.body.append(mark);
    const waiting = [];
    let changes = 1;
    new ResizeObserver(() => {
      for (const record of waiting.splice(0)) afterPaint(record);
    }).observe(mark);
    const input = document.querySelector('.search-input');
    input.addEventListener('keydown', (event) => {
      bench.keys.push(event.timeStamp);
      const k = bench.keys.length - 1;
      requestAnimationFrame(() => {
        bench.frames[k] = performance.now() - event.timeStamp;
        afterPaint((now) => (bench.painted[k] = now - event.timeStamp));
      });
    }, true);
    const list = document.querySelector('#search-results');
    new MutationObserver(() => {
      const query = list.dataset.query;
      waiting.push((at) => bench.results.push({ query, at }));
      mark.style.width = `${(changes = (changes % 4096) + 1)}px`;
    }).observe(list, { attributes: true, childList: true, subtree: true, characterData: true });
  });

  /** Types every fixed query, with the prefix, into the emptied box; per query the timings. */
  const typeAll = async (prefix) => {
    const rows = [];
    for (const { kind, query: typed } of queries) {
      const query = prefix + typed;
      await browser.keys(['Control', 'a']);
      await browser.keys('Backspace');
      await waitFor(() => browser.execute(() => document.querySelector('#search-results').dataset.query === ''), 5000, 'the empty box');
      await browser.execute(() => {
        Object.assign(window.__searchBench, { keys: [], frames: [], painted: [], results: [] });
        performance.clearMeasures('quillfen:search');
        performance.clearMarks('quillfen:search-start');
      });
      let action = browser.action('key');
      for (const ch of query) action = action.down(ch).up(ch).pause(PACE);
      await action.perform();
      await waitFor(() => browser.execute((q) => window.__searchBench.results.some((r) => r.query === q), query), 10000, `the results for ${query}`);
      const run = await browser.execute((q) => {
        const bench = window.__searchBench;
        const last = bench.keys.at(-1);
        const shown = bench.results.find((r) => r.query === q && r.at >= last);
        const present = (values) => values.filter((value) => value !== undefined);
        return {
          latency: shown ? shown.at - last : null,
          frames: present(bench.frames),
          painted: present(bench.painted),
          // A search runs in slices: its script time, and the wall time from its start to its end.
          searches: performance.getEntriesByName('quillfen:search').map((entry) => entry.detail?.script ?? entry.duration),
          walls: performance.getEntriesByName('quillfen:search').map((entry) => entry.duration),
          slices: performance.getEntriesByName('quillfen:search').map((entry) => entry.detail?.slices ?? 1),
          count: document.querySelectorAll('.search-result').length,
        };
      }, query);
      rows.push({ kind, query, ...run });
    }
    return rows;
  };
  const summary = (values) => `p50 ${ms(percentile(values, 50))}, p95 ${ms(percentile(values, 95))}, max ${ms(Math.max(...values))}`;

  // One pass to warm the engine's and the box's code paths; then the box in command mode, which
  // scores a few dozen names: the floor of key, frame and paint here; then the measured pass.
  const load = () => loadavg().map((value) => value.toFixed(1)).join(' ');
  const loadBefore = load();
  await typeAll('');
  const floor = await typeAll('>');
  const rows = await typeAll('');
  const latencies = rows.map((row) => row.latency).filter((value) => value !== null);
  console.log(`the search box on ${pages} pages: ${queries.length} queries typed key by key, ${PACE} ms apart`);
  for (const row of rows) console.log(`  ${row.kind.padEnd(15)} ${JSON.stringify(row.query).padEnd(26)} ${row.latency === null ? 'n/a' : ms(row.latency).padStart(9)}  ${String(row.count).padStart(3)} results`);
  console.log(`  last key to painted results: ${summary(latencies)}${latencies.length < rows.length ? ` (${rows.length - latencies.length} not seen)` : ''} (goal: p95 < 50 ms)`);
  console.log(`  the search itself per run (${rows.flatMap((row) => row.searches).length} runs), script: ${summary(rows.flatMap((row) => row.searches))}; start to end: ${summary(rows.flatMap((row) => row.walls))}; slices: ${summary(rows.flatMap((row) => row.slices)).replaceAll(' ms', '')}`);
  console.log(`  each key to the start of its own frame (${rows.flatMap((row) => row.frames).length} keys): ${summary(rows.flatMap((row) => row.frames))}; to its frame painted: ${summary(rows.flatMap((row) => row.painted))}`);
  console.log(`  floor, the same keys after ">" (commands only): last key to painted results ${summary(floor.map((row) => row.latency).filter((value) => value !== null))}; key to its frame ${summary(floor.flatMap((row) => row.frames))}, painted ${summary(floor.flatMap((row) => row.painted))}`);
  const bound = percentile(floor.flatMap((row) => row.painted), 50) + 16;
  const painted = rows.flatMap((row) => row.painted);
  const late = painted.filter((value) => value > bound).length;
  console.log(`  keys painted later than the floor's median + 16 ms (${ms(bound)}): ${late} of ${painted.length} (goal: none)`);
  const floorLatency = floor.map((row) => row.latency).filter((value) => value !== null);
  result({ measure: `search box, ${pages} pages: last key to painted results, p95`, value: percentile(latencies, 95), unit: 'ms', floor: percentile(floorLatency, 95), goal: 'p95 < 50 ms', met: percentile(latencies, 95) < 50 });
  result({ measure: `search box, ${pages} pages: keys painted later than the floor's median + 16 ms`, value: late, unit: `of ${painted.length}`, goal: 'none', met: late === 0 });
  console.log(`  machine load (1, 5, 15 min): before ${loadBefore}, after ${load()} on ${availableParallelism()} cores`);
  await app.hook('close');
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(join(corpus, '..'), { recursive: true, force: true });
}
