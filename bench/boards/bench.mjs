// The board's other views on the boards corpus (bench/boards/corpus.mjs) in the real testing
// program, which reopens the project from the device cache:
// - the first paint of each view from the view switch on the 10,000-card board;
// - the table with a search, one rule (Cost > 500), Sum under Cost and Average under Hours,
//   wheel-scrolled from top to bottom, against a floor of static plain rows of the same content
//   (every row in the document, nothing windowed) scrolled the same way in the same run: frame
//   intervals, busy time per frame and the most rows ever in the document;
// - the timeline (days) of the 5,000 dated cards scrolled down and along the rail, against
//   static rows with their markers placed absolutely, alike;
// - a keystroke in the search of the filter menu, and "Next period" of the timeline, each to
//   the frame that shows it; the web process's peak memory.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';
import { linkCorpus, writeBoardsCorpus } from './corpus.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const p95 = (values) => pct(values, 0.95);
const ms = (v) => `${v.toFixed(1)} ms`;
const pause = (time) => new Promise((done) => setTimeout(done, time));
// The rows the views build beyond the visible ones (12 above, 30 below: shell/ui/virtual.ts).
const OVERSCAN = 42;
const TABLE_ROW = 40;
const TIMELINE_ROW = 44;

async function webPeak(app) {
  const program = await app.pid();
  for (const pid of execFileSync('pgrep', ['-P', String(program)], { encoding: 'utf8' }).trim().split('\n')) {
    let status;
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue;
    }
    if (/^Name:\s*WebKitWebProces/m.test(status)) return Number(/^VmHWM:\s*(\d+)/m.exec(status)[1]) / 1024;
  }
  return NaN;
}

/** The device database the program left under the home's data folder. */
function database(home) {
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        const found = walk(path);
        if (found) return found;
      } else if (entry.name === 'workspace.sqlite3') return path;
    }
    return null;
  };
  const found = walk(home.data);
  if (!found) throw new Error('bench/boards: no device database');
  return found;
}

/** Sets view options of board instances in the stopped program's navigation record. */
function storeViews(home, views) {
  const db = database(home);
  const navs = JSON.parse(execFileSync('sqlite3', ['-readonly', '-json', db, "SELECT key, value FROM cache WHERE key LIKE '%:nav'"], { encoding: 'utf8', maxBuffer: 1 << 28 }) || '[]');
  if (navs.length !== 1) throw new Error(`bench/boards: ${navs.length} navigation records`);
  const nav = JSON.parse(navs[0].value);
  nav.views = { ...nav.views, ...views };
  const quote = (text) => `'${text.replaceAll("'", "''")}'`;
  execFileSync('sqlite3', [db, `UPDATE cache SET value = ${quote(JSON.stringify(nav))} WHERE key = ${quote(navs[0].key)}`]);
}

/** Frame intervals and busy time per frame from now on, and the most elements of `rows` in the document. */
const recordFrames = (app, rows) =>
  app.browser.execute((rows) => {
    const frames = [];
    const busy = [];
    let most = 0;
    let last = performance.now();
    let running = true;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      const start = performance.now();
      setTimeout(() => busy.push(performance.now() - start), 0);
      most = Math.max(most, document.querySelectorAll(rows).length);
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.__benchFrames = () => {
      running = false;
      return { frames: frames.slice(3), busy: busy.slice(3), most };
    };
  }, rows);
const stopFrames = (app) => app.browser.execute(() => window.__benchFrames());

/** Wheel steps over `selector` (down, or across by `across` px a step) until its end or `limit` steps, with the frames they drew. */
async function wheel(app, selector, rows, { down = 0, across = 0, limit }) {
  await recordFrames(app, rows);
  const target = await app.browser.$(selector);
  const end = () =>
    app.browser.execute(
      (s, down) => {
        const el = document.querySelector(s);
        return down ? el.scrollTop + el.clientHeight >= el.scrollHeight - 1 : el.scrollLeft + el.clientWidth >= el.scrollWidth - 1;
      },
      selector,
      down !== 0,
    );
  let steps = 0;
  while (steps < limit && !(await end())) {
    await app.browser.action('wheel').scroll({ origin: target, deltaX: across, deltaY: down, duration: 60 }).perform();
    steps++;
  }
  await pause(300);
  const seen = await stopFrames(app);
  const at = await app.browser.execute((s) => [document.querySelector(s).scrollTop, document.querySelector(s).scrollLeft], selector);
  return { ...seen, steps, reached: down ? at[0] : at[1] };
}

/**
 * Times from the next `type` event on the window to the first frame once the page shows what
 * `ready` names: `present` (a selector, or several) in the document, an input's `value` ([selector, text]),
 * or an attribute `changed` from what it was ([selector, attribute, before]).
 */
const armPaint = (app, type, ready) =>
  app.browser.execute(
    (type, ready) => {
      const test = () => {
        if (ready.present && [ready.present].flat().some((selector) => document.querySelector(selector) === null)) return false;
        if (ready.value && document.querySelector(ready.value[0])?.value !== ready.value[1]) return false;
        if (ready.changed && document.querySelector(ready.changed[0])?.getAttribute(ready.changed[1]) === ready.changed[2]) return false;
        return true;
      };
      const out = { at: null, painted: null, task: null };
      window.__benchPaint = out;
      window.addEventListener(
        type,
        () => {
          out.at = performance.now();
          // The event's own task (its handlers and the render they cause) ends before a timer's.
          setTimeout(() => (out.task = performance.now() - out.at), 0);
          const tick = () => {
            if (test()) requestAnimationFrame((now) => (out.painted = now));
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        },
        { capture: true, once: true },
      );
    },
    type,
    ready,
  );
const tasks = [];
const painted = async (app, what) => {
  const out = await waitFor(() => app.browser.execute(() => (window.__benchPaint.painted === null || window.__benchPaint.task === null ? null : window.__benchPaint)), 30000, what);
  tasks.push(out.task);
  return out.painted - out.at;
};
/** The event tasks of the paints timed since the last call, p50 and p95. */
const taskTimes = () => {
  const held = tasks.splice(0);
  return `event task p50 ${ms(pct(held, 0.5))}, p95 ${ms(p95(held))}`;
};

/** The floor of a view: its scroller copied without its rows, then every one of `count` rows copied from the drawn ones, as static rows. */
const buildFloor = (app, scroller, row, count, placed) =>
  app.browser.execute(
    (scroller, row, count, placed) => {
      const source = document.querySelector(scroller);
      const box = source.getBoundingClientRect();
      const floor = source.cloneNode(false);
      floor.id = 'bench-floor';
      floor.style.cssText += `;position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;z-index:5000;background:var(--canvas, #fff);overflow:auto`;
      const drawn = [...source.querySelectorAll(row)];
      const html = drawn.map((el) => el.outerHTML.replace(/data-card="[^"]*"/, ''));
      // Everything of the scroller but its rows (head, background layers) comes along.
      const inner = placed ? source.firstElementChild.cloneNode(false) : floor;
      if (placed) floor.append(inner);
      for (const child of placed ? source.firstElementChild.children : source.children) {
        if (child.matches(row)) continue;
        const copy = child.cloneNode(!child.querySelector(row));
        inner.append(copy);
        if (child.querySelector(row)) {
          copy.style.height = 'auto';
          const parts = [];
          for (let k = 0; k < count; k++) parts.push(html[k % html.length].replace(/style="[^"]*"/, 'style="position:relative;top:auto"'));
          copy.innerHTML = parts.join('');
        }
      }
      if (placed) {
        // Rows placed one under the other as the view places them (the first drawn is the first
        // row: the view is at its top), each with its marker where it was drawn.
        const top = drawn[0].offsetTop;
        const pitch = drawn[1].offsetTop - top;
        const parts = [];
        for (let k = 0; k < count; k++) parts.push(html[k % html.length].replace(/top:\s*[\d.]+px/, `top:${top + k * pitch}px`));
        inner.insertAdjacentHTML('beforeend', parts.join(''));
      }
      source.closest('.board-view').append(floor);
      return document.querySelectorAll(`#bench-floor ${row}`).length;
    },
    scroller,
    row,
    count,
    placed,
  );

const line = (name, run) => `    ${name.padEnd(16)} frame p50 ${ms(pct(run.frames, 0.5))}, p95 ${ms(p95(run.frames))}; busy p95 ${ms(p95(run.busy))}; ${run.steps} steps to ${Math.round(run.reached)} px`;

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-boards-'));
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  const corpus = writeBoardsCorpus(join(root, 'project'));
  const { board, dated } = corpus;
  const cost = `field:${board.fields[1].id}`;
  const hours = `field:${board.fields[3].id}`;
  // The first program opens the folder and links the check items as cards; the measured one
  // reopens the project from the device cache with the views set there.
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus.root]));
  const setup = Date.now();
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 120000, 'the first scan');
  await linkCorpus(app, corpus);
  console.log(`set up: the folder opened and ${board.linked} check items linked in ${Date.now() - setup} ms`);
  await app.stop();
  await pause(3000);
  storeViews(home, {
    [board.id]: { view: 'table', query: 'board', rules: { join: 'and', items: [{ field: cost, op: 'gt', value: '500' }] }, table: { totals: { [cost]: 'sum', [hours]: 'average' } } },
    [dated.id]: { view: 'timeline', timeline: { scale: 'days' } },
  });

  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await app.browser.setTimeout({ script: 600000 });
  const nav = await app.browser.$('.nav-boards');
  await nav.waitForExist({ timeout: 60000 });
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 120000, 'the reopened project');
  await pause(1000);
  console.log(`"${board.name}": ${board.cards} cards (${board.linked} linked, ${board.archived} archived) in ${board.lists.length} lists, ${board.labels.length} labels, ${board.fields.length} fields; "${dated.name}": ${dated.cards} dated cards`);
  await recordFrames(app, '.none');
  await pause(2000);
  const idle = await stopFrames(app);
  console.log(`  idle window: frame p50 ${ms(pct(idle.frames, 0.5))}, p95 ${ms(p95(idle.frames))}; busy p95 ${ms(p95(idle.busy))}`);

  // The table as stored: search "board", Cost > 500, Sum under Cost.
  const tableRows = '.board-table:not(#bench-floor) .table-body .table-row';
  await armPaint(app, 'click', { present: [tableRows, '.board-table .table-foot'] });
  await (await nav.$(`button*=${board.name}`)).click();
  const opened = await painted(app, 'the painted table');
  console.log(`  sidebar click to the painted table ${ms(opened)}`);
  result({ measure: `board views, ${board.cards} cards: sidebar click to a painted table with a search, a rule and totals`, value: opened, unit: 'ms' });
  await waitFor(() => app.browser.execute(() => !document.querySelector('.board-table .loading, .board-table .tile-name.loading')), 30000, 'the linked rows in view');
  const shape = await app.browser.execute(() => {
    const table = document.querySelector('.board-table');
    return { rows: Number(table.getAttribute('aria-rowcount')) - 1, height: table.clientHeight, foot: [...document.querySelectorAll('.board-table .table-foot .total-value')].map((el) => el.textContent).filter(Boolean) };
  });
  const tableLimit = Math.ceil(shape.height / TABLE_ROW) + 1 + OVERSCAN;
  console.log(`  table: ${shape.rows} rows, ${Math.round(shape.height)} px high (at most ${tableLimit} rows built); footer ${shape.foot.join(', ')}`);

  const table = await wheel(app, '.board-table:not(#bench-floor)', tableRows, { down: 720, limit: 400 });
  await app.browser.execute(() => (document.querySelector('.board-table').scrollTop = 0));
  const floorCount = await buildFloor(app, '.board-table', '.table-body > .table-row', shape.rows, false);
  await pause(1500);
  const tableFloor = await wheel(app, '#bench-floor', '.none', { down: 720, limit: 400 });
  await app.browser.execute(() => document.getElementById('bench-floor').remove());
  console.log(`  wheel down the table to its end (static table of ${floorCount} rows as the floor)`);
  console.log(`${line('table', table)}; most rows ${table.most}`);
  console.log(line('floor', tableFloor));
  result({ measure: `board views, table of ${shape.rows} rows: wheel from top to bottom, frame p95`, value: p95(table.frames), unit: 'ms', floor: p95(tableFloor.frames), goal: '≤ 1.25× static rows', met: p95(table.frames) <= 1.25 * p95(tableFloor.frames) });
  result({ measure: `board views, table of ${shape.rows} rows: wheel from top to bottom, busy per frame p95`, value: p95(table.busy), unit: 'ms', goal: '< 8 ms', met: p95(table.busy) < 8 });
  result({ measure: `board views, table of ${shape.rows} rows: most rows in the document while scrolling`, value: table.most, unit: 'rows', goal: `≤ a screen plus overscan (${tableLimit})`, met: table.most <= tableLimit });

  // A keystroke in the search: the query typed anew and taken back, each key to its frame.
  await app.browser.execute(() => (document.querySelector('.board-table').scrollTop = 0));
  await (await app.browser.$('.board-view .board-filter-trigger')).click();
  const search = await app.browser.$('.board-filter input[type=search]');
  await search.waitForExist({ timeout: 5000 });
  const keys = [];
  const press = async (key, expected) => {
    await armPaint(app, 'keydown', { value: ['.board-filter input[type=search]', expected] });
    await app.browser.keys(key);
    keys.push(await painted(app, `the search "${expected}"`));
  };
  taskTimes();
  for (let round = 0; round < 3; round++) {
    let value = await search.getValue();
    while (value !== '') {
      value = value.slice(0, -1);
      await press('Backspace', value);
    }
    for (const letter of 'board') {
      value += letter;
      await press(letter, value);
    }
  }
  await app.browser.keys('Escape');
  console.log(`  search keystroke to painted frame: p50 ${ms(pct(keys, 0.5))}, p95 ${ms(p95(keys))} over ${keys.length} keys (${taskTimes()})`);
  result({ measure: `board views, ${board.cards} cards: a search keystroke to its painted frame, p95`, value: p95(keys), unit: 'ms', goal: '< 50 ms', met: p95(keys) < 50 });

  // The first paint of each view from the switch.
  const views = [
    ['List', '.board-list .card-row'],
    ['Gallery', '.board-gallery .card-row'],
    ['Calendar', '.board-calendar .calendar-grid'],
    ['Timeline', '.board-timeline .timeline-row'],
    ['Board', '.board-view .board-tile'],
    ['Table', '.board-table .table-body .table-row'],
  ];
  for (const [name, ready] of views) {
    await armPaint(app, 'click', { present: ready });
    await (await app.browser.$(`//div[contains(@class, "board-view-switch")]//button[normalize-space(.)="${name}"]`)).click();
    const first = await painted(app, `the painted ${name}`);
    console.log(`  switch to ${name}: first paint ${ms(first)}`);
    result({ measure: `board views, ${board.cards} cards: switch to ${name}, first paint`, value: first, unit: 'ms' });
    await pause(1000);
  }

  // The timeline of the dated board, stored in days.
  const timelineRows = '.timeline-scroll:not(#bench-floor) .timeline-row';
  await armPaint(app, 'click', { present: timelineRows });
  await (await nav.$(`button*=${dated.name}`)).click();
  const timelineOpen = await painted(app, 'the painted timeline');
  console.log(`  sidebar click to the painted timeline ${ms(timelineOpen)}`);
  result({ measure: `board views, ${dated.cards} dated cards: sidebar click to a painted timeline`, value: timelineOpen, unit: 'ms' });
  await pause(1000);
  const rail = await app.browser.execute(() => {
    const el = document.querySelector('.timeline-scroll');
    return { height: el.clientHeight, rows: document.querySelector('.board-timeline .timeline-corner').textContent };
  });
  const timelineLimit = Math.ceil(rail.height / TIMELINE_ROW) + 1 + OVERSCAN;
  const down = await wheel(app, '.timeline-scroll:not(#bench-floor)', timelineRows, { down: 720, limit: 150 });
  await app.browser.execute(() => (document.querySelector('.timeline-scroll').scrollTop = 0));
  const along = await wheel(app, '.timeline-scroll:not(#bench-floor)', timelineRows, { across: 240, limit: 40 });
  await app.browser.execute(() => (document.querySelector('.timeline-scroll').scrollLeft = 0));
  const floorRows = await buildFloor(app, '.timeline-scroll', '.timeline-row', dated.cards, true);
  await pause(1500);
  const floorDown = await wheel(app, '#bench-floor', '.none', { down: 720, limit: down.steps });
  await app.browser.execute(() => (document.getElementById('bench-floor').scrollTop = 0));
  const floorAlong = await wheel(app, '#bench-floor', '.none', { across: 240, limit: 40 });
  await app.browser.execute(() => document.getElementById('bench-floor').remove());
  console.log(`  timeline (${rail.rows}): wheel down and along the rail (static rows of ${floorRows} with their markers as the floor; at most ${timelineLimit} rows built)`);
  console.log(`${line('timeline down', down)}; most rows ${down.most}`);
  console.log(line('floor down', floorDown));
  console.log(`${line('timeline along', along)}; most rows ${along.most}`);
  console.log(line('floor along', floorAlong));
  const timelineFrames = [...down.frames, ...along.frames];
  const timelineFloor = [...floorDown.frames, ...floorAlong.frames];
  result({ measure: `board views, timeline of ${dated.cards} dated cards (days): wheel down and along, frame p95`, value: p95(timelineFrames), unit: 'ms', floor: p95(timelineFloor), goal: '≤ 1.25× static rows', met: p95(timelineFrames) <= 1.25 * p95(timelineFloor) });
  result({ measure: `board views, timeline of ${dated.cards} dated cards (days): wheel down and along, busy per frame p95`, value: p95([...down.busy, ...along.busy]), unit: 'ms', goal: '< 8 ms', met: p95([...down.busy, ...along.busy]) < 8 });
  const most = Math.max(down.most, along.most);
  result({ measure: `board views, timeline of ${dated.cards} dated cards: most rows in the document while scrolling`, value: most, unit: 'rows', goal: `≤ a screen plus overscan (${timelineLimit})`, met: most <= timelineLimit });

  // "Next period", each press to the frame with the new window.
  const periods = [];
  taskTimes();
  const next = await app.browser.$('.timeline-controls button[aria-label="Next period"]');
  for (let k = 0; k < 20; k++) {
    const before = await app.browser.execute(() => document.querySelector('.timeline-head .timeline-column')?.getAttribute('data-date'));
    await armPaint(app, 'click', { changed: ['.timeline-head .timeline-column', 'data-date', before] });
    await next.click();
    periods.push(await painted(app, 'the next period'));
  }
  console.log(`  Next period to painted frame: p50 ${ms(pct(periods, 0.5))}, p95 ${ms(p95(periods))} over ${periods.length} presses (${taskTimes()})`);
  result({ measure: `board views, timeline of ${dated.cards} dated cards: "Next period" to its painted frame, p95`, value: p95(periods), unit: 'ms', goal: '< 50 ms', met: p95(periods) < 50 });

  const peak = await webPeak(app);
  console.log(`  web process peak ${peak.toFixed(0)} MiB`);
  result({ measure: `board views, ${board.cards + dated.cards} cards: web process peak`, value: peak, unit: 'MiB' });
} finally {
  await app?.stop();
  if (process.env.BENCH_KEEP) console.log(`kept ${home.root} and ${root}`);
  else {
    home.cleanup();
    rmSync(root, { recursive: true, force: true });
  }
}
