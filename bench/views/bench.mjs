// The library, My day and a page's history on a large project in the real testing program. The
// corpus is bench_make_corpus --props --cards: 10,000 pages with three properties each, 20 boards
// and 10,000 cards, 3,000 of them linked to check lines of 2,000 pages.
// Library: a seven-letter word typed key by key into the pages search of "All pages", keydown to
// the next frame after it, against a floor in the same web view: a plain input that filters and
// collator-sorts the same 10,000 names and draws 40 rows; word and floor take turns, so that both
// meet the same load. My day: the press of its sidebar entry to the frame
// that shows its cards, and the page documents loaded by it against the linked cards it drew.
// History: a 1 MiB page whose stored revision is 2,000 lines apart from it; the press on the
// revision to the frame that shows its diff, against the text-diff library's own line diff of
// the same two texts in the same web view (press and floor taking turns), and the longest time
// the window could not answer.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { result } from '../result.mjs';
import { installFilterFloor, removeFilterFloor, typeTimed } from '../floor.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const dir = process.env.BENCH_DIR ?? 'build/bench';
const pages = Number(process.env.BENCH_PAGES ?? 10000);
const QUERY = 'quarter';
const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const ms = (v) => `${v.toFixed(1)} ms`;
const median = (values) => pct(values, 0.5);
const HISTORY_PAGE = 'History bench.md';
const HISTORY_RUNS = 15;
/** Turns of the library's word and its floor's. */
const LIBRARY_ROUNDS = 5;
const here = dirname(fileURLToPath(import.meta.url));

/** A page of about 1 MiB of numbered prose lines, and the same page with 2,000 of them edited. */
function historyTexts() {
  const words = 'the notes of a week with plans and a review of each idea before the draft is done'.split(' ');
  const lines = [];
  for (let n = 0, size = 0; size < 1 << 20; n++) {
    let line = n % 40 === 0 ? `## Part ${n / 40 + 1}` : `${n + 1}.`;
    for (let w = 0; n % 40 !== 0 && line.length < 50; w++) line += ` ${words[(n * 7 + w * 3) % words.length]}`;
    lines.push(line);
    size += line.length + 1;
  }
  const step = Math.floor(lines.length / 2000);
  const edited = lines.map((line, i) => (i % step === step - 1 && (i + 1) / step <= 2000 ? `${line} and then some` : line));
  return { revision: `${lines.join('\n')}\n`, current: `${edited.join('\n')}\n`, lines: lines.length };
}

/** Starts the page's gap monitor (once) and clears its maximum: the longest wait between turns of a 4 ms timer chain. */
async function resetStall(app) {
  await app.browser.execute(() => {
    if (!window.__stall) {
      const s = (window.__stall = { max: 0, last: performance.now() });
      const tick = () => {
        const now = performance.now();
        if (now - s.last > s.max) s.max = now - s.last;
        s.last = now;
        setTimeout(tick, 4);
      };
      setTimeout(tick, 4);
    }
    window.__stall.max = 0;
    window.__stall.last = performance.now();
  });
}
const pause = (time) => new Promise((done) => setTimeout(done, time));

function corpusTool() {
  for (const path of [join(dir, 'bench', 'bench_make_corpus'), join(dir, 'bench_make_corpus')]) if (existsSync(path)) return path;
  throw new Error(`bench/views: no bench_make_corpus in ${dir}`);
}

/** Page names as the library shows them: the file name without its extension. */
function pageNames(root) {
  const names = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.name.startsWith('.')) continue;
      if (entry.isDirectory()) walk(join(folder, entry.name));
      else if (entry.name.endsWith('.md')) names.push(entry.name.slice(0, -3));
    }
  };
  walk(root);
  return names;
}

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-views-'));
const corpus = join(root, 'project');
const made = execFileSync(corpusTool(), ['--props', '--cards', corpus, String(pages)], { encoding: 'utf8' }).trim();
console.log(made);
const cardCount = Number(/([\d]+) cards/.exec(made)?.[1] ?? 0).toLocaleString('en');
const names = pageNames(corpus);
const history = historyTexts();
// The revision is the page as it is on disk at opening; the edit below stores it in the history.
writeFileSync(join(corpus, HISTORY_PAGE), history.revision);
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus]));
  // Opening 10,000 pages with their side files may take longer than the driver's default 30 s.
  await app.browser.setTimeout({ script: 120000 });
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 120000, 'the first scan');
  await waitFor(async () => (await app.hook('indexStatus')).settled, 180000, 'the index');
  const click = (label) =>
    app.browser.execute((text) => [...document.querySelectorAll('.sidebar .nav-row')].find((row) => row.querySelector('.nav-label')?.textContent === text).click(), label);

  // ---- My day: the entry's press to the frame that shows its cards ----
  const before = (await app.hook('state')).documents;
  const day = await app.browser.executeAsync((done) => {
    const row = [...document.querySelectorAll('.sidebar .nav-row')].find((el) => el.querySelector('.nav-label')?.textContent === 'My day');
    const start = performance.now();
    row.click();
    const look = () => {
      if (document.querySelector('.day-view .card-line')) setTimeout(() => done({ time: performance.now() - start }), 0);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  await pause(3000);
  const drawn = await app.browser.execute(() => document.querySelectorAll('.day-view .card-line').length);
  const linkedPages = await app.browser.execute(() => new Set([...document.querySelectorAll('.day-view .card-line .card-line-source')].map((el) => el.getAttribute('aria-label'))).size);
  const after = (await app.hook('state')).documents;
  console.log(`My day: open to painted cards ${ms(day.time)}; ${drawn} cards drawn, ${linkedPages} linked pages among them; page documents ${before} before, ${after} after`);
  result({ measure: `My day, ${pages.toLocaleString('en')} pages and ${cardCount} cards: open to painted cards`, value: day.time, unit: 'ms', goal: '≤ 300 ms', met: day.time <= 300 });
  result({ measure: 'My day: page documents loaded beyond the linked pages drawn', value: Math.max(0, after - before - linkedPages), goal: '0', met: after - before <= linkedPages });

  // ---- Library: keys into the pages search of "All pages" ----
  await click('Library');
  await waitFor(() => app.browser.execute(() => !!document.querySelector('.page-library')), 30000, 'the library');
  await app.browser.execute(() => [...document.querySelectorAll('.page-library .segmented button')].find((el) => el.textContent === 'All pages').click());
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('.page-library tbody tr').length === 40), 30000, 'the first rows');
  await app.browser.execute(() => document.querySelector('.page-library button[aria-label="Search pages"]').click());
  await waitFor(() => app.browser.execute(() => document.activeElement?.classList.contains('library-search')), 5000, 'the search field');
  // Warm up: frames stall after the first input.
  const warm = async () => {
    await app.browser.action('key').down('x').up('x').perform();
    await pause(800);
    await app.browser.action('key').down('\uE003').up('\uE003').perform();
    await pause(800);
  };
  await warm();
  // Turns of the word in the library and in the floor: a plain input over the window that
  // filters and sorts the same names, 40 rows drawn.
  const library = [];
  const floor = [];
  for (let round = 0; round < LIBRARY_ROUNDS; round++) {
    await app.browser.execute(() => document.querySelector('.page-library .library-search').focus());
    library.push(...(await typeTimed(app.browser, QUERY)));
    await installFilterFloor(app.browser, names, 40);
    if (round === 0) await warm();
    floor.push(...(await typeTimed(app.browser, QUERY)));
    await removeFilterFloor(app.browser);
    await pause(800);
  }
  await app.browser.execute(() => document.querySelector('.page-library .library-search').focus());
  for (const ch of QUERY) await app.browser.action('key').down(ch).up(ch).perform();
  await pause(800);
  const shown = await app.browser.execute(() => document.querySelectorAll('.page-library tbody tr').length);

  const p95 = (v) => pct(v, 0.95);
  console.log(`Library, ${pages} pages: "${QUERY}" typed key by key ${LIBRARY_ROUNDS} times, taking turns with the floor; keydown to the next frame`);
  console.log(`  library p50 ${ms(pct(library, 0.5))}, p95 ${ms(p95(library))} (${library.length} keys; ${shown} rows shown): ${library.map(Math.round).join(', ')} ms`);
  console.log(`  floor   p50 ${ms(pct(floor, 0.5))}, p95 ${ms(p95(floor))} (${floor.length} keys): ${floor.map(Math.round).join(', ')} ms`);
  console.log(`  ratio of p95 ${(p95(library) / p95(floor)).toFixed(2)}`);
  result({ measure: `Library, ${pages.toLocaleString('en')} pages: search key to next frame, p95`, value: p95(library), unit: 'ms', floor: p95(floor), goal: '≤ 1.5× floor', met: p95(library) <= 1.5 * p95(floor) });
  await app.browser.action('key').down('\uE00C').up('\uE00C').perform();

  // ---- History: a revision 2,000 lines apart from a 1 MiB page ----
  await app.hook('edit', HISTORY_PAGE, history.current);
  await app.hook('flush');
  await waitFor(async () => (await app.hook('history', HISTORY_PAGE)).includes(history.revision), 60000, 'the stored revision');
  await app.hook('openTab', HISTORY_PAGE);
  await waitFor(() => app.browser.execute(() => !!document.querySelector('.workspace-view .block-editor')), 120000, 'the page');
  const text = await app.hook('text', HISTORY_PAGE);
  const pageMode = async (label, ready) => {
    await app.browser.execute((name) => [...document.querySelectorAll('.page-mode button')].find((el) => el.textContent === name).click(), label);
    await waitFor(() => app.browser.execute((s) => !!document.querySelector(s), ready), 120000, `the page in ${label}`);
    await pause(3000);
  };
  const openHistory = async () => {
    await app.browser.execute(() => document.querySelector('.window-menu-trigger').click());
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.popover.menu')), 5000, 'the window menu');
    await app.browser.execute(() => [...document.querySelectorAll('.popover.menu [role^="menuitem"]')].find((el) => el.textContent === 'History').click());
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.history-panel .revision').length > 0), 60000, 'the revisions');
  };
  /**
   * The press on the oldest revision to the end of the first frame that shows its diff, and the
   * longest wait meanwhile: a frame callback finds the diff before that frame is painted, and the
   * task after it ends the measure, as the floor's frame callback and task after its answer do.
   */
  const diffRuns = async (runs) => {
    const times = [];
    const stalls = [];
    for (let run = 0; run < runs; run++) {
      await pause(1500);
      await resetStall(app);
      times.push(
        await app.browser.executeAsync((done) => {
          const rows = document.querySelectorAll('.history-panel .revision');
          const start = performance.now();
          rows[rows.length - 1].click();
          const look = () => {
            if (document.querySelector('.history-panel pre.line-diff')) setTimeout(() => done(performance.now() - start), 0);
            else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        }),
      );
      stalls.push(await app.browser.execute(() => window.__stall.max));
      await app.browser.execute(() => [...document.querySelectorAll('.history-panel .revision-head button')].find((el) => el.textContent === 'Back').click());
      await waitFor(() => app.browser.execute(() => document.querySelectorAll('.history-panel .revision').length > 0), 10000, 'the list again');
    }
    return { times, stalls };
  };
  // The floor: the library's line diff alone, in its asynchronous mode, on the same two texts,
  // to the frame after its answer, as the panel's measure ends.
  await app.browser.execute(readFileSync(join(here, '../../web/node_modules/diff/dist/diff.min.js'), 'utf8'));
  const plainRun = async () => {
    await pause(1500);
    return app.browser.executeAsync(
      (before, after, done) => {
        const start = performance.now();
        globalThis.Diff.diffLines(before, after, { callback: () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0)) });
      },
      text,
      history.revision,
    );
  };
  // The panel's own work with the page in the source editor, which draws only the lines in view,
  // press and floor taking turns.
  await pageMode('Source', '.source-editor .cm-content');
  await openHistory();
  const source = { times: [], stalls: [] };
  const plain = [];
  for (let run = 0; run < HISTORY_RUNS; run++) {
    const one = await diffRuns(1);
    source.times.push(...one.times);
    source.stalls.push(...one.stalls);
    plain.push(await plainRun());
  }
  // The same with the page in the block editor, for the record: there every paint of the window
  // lays out and paints the long page beside the panel as well.
  await app.browser.execute(() => document.querySelector('.history-panel .panel-title button').click());
  await waitFor(() => app.browser.execute(() => !document.querySelector('.history-panel')), 10000, 'the panel to close');
  await pageMode('Blocks', '.workspace-view .block-editor');
  await openHistory();
  const blocks = await diffRuns(3);
  const worst = Math.max(...source.stalls);
  const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
  console.log(`History, a ${history.revision.length}-byte page of ${history.lines} lines, 2,000 lines apart: press to painted diff, ${HISTORY_RUNS} runs taking turns with the floor`);
  console.log(`  source mode median ${ms(median(source.times))} (${list(source.times)}); longest wait ${ms(worst)} (${list(source.stalls)})`);
  console.log(`  block mode  median ${ms(median(blocks.times))} (${list(blocks.times)}); longest wait ${ms(Math.max(...blocks.stalls))} (${list(blocks.stalls)})`);
  console.log(`  floor       median ${ms(median(plain))} (${list(plain)}); ratio ${(median(source.times) / median(plain)).toFixed(2)}`);
  result({ measure: 'History, 1 MiB page, revision 2,000 lines apart: press to painted diff, median', value: median(source.times), unit: 'ms', floor: median(plain), goal: '≤ 1.3× floor', met: median(source.times) <= 1.3 * median(plain) });
  result({ measure: 'History, 1 MiB page: longest task while the diff is made and painted', value: worst, unit: 'ms', goal: '≤ 50 ms', met: worst <= 50 });
  result({ measure: 'History, 1 MiB page open in the block editor: press to painted diff, median', value: median(blocks.times), unit: 'ms' });
  console.log(`load: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
