// The page tree of a large project in the real testing program. Opening: the time from the
// window receiving its workspace to the first frame with tree rows, and, reopened from the
// device cache in a fresh program, from page start to that frame. Scrolling: the whole expanded
// tree by wheel steps, then a static plain list of the same rows scrolled the same way in the
// same run (the floor); frame intervals from the page's animation frames, the busy
// time per frame, the most tree rows ever in the document, the web process's peak memory, and
// the scroll while the page indexer's first drain reads every page after the reopening; last, the
// reopened window's resident size and the owners of its page's heap, the script's part of it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { printHeap } from '../heap.mjs';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const folders = Number(process.env.BENCH_FOLDERS ?? 166);

function makeCorpus(root) {
  for (let f = 0; f < folders; f++) mkdirSync(join(root, `Folder ${String(f).padStart(3, '0')}`), { recursive: true });
  for (let p = 0; p < pages; p++) {
    const folder = `Folder ${String(p % folders).padStart(3, '0')}`;
    writeFileSync(join(root, folder, `Page ${p}.md`), `# Page ${p}\n\nSome text of page ${p} with a [[Page ${(p * 7) % pages}]] link.\n`);
  }
}

/** The web process's status fields (VmRSS, VmHWM) in MiB. */
async function webMemory(app) {
  const program = await app.pid();
  for (const pid of execFileSync('pgrep', ['-P', String(program)], { encoding: 'utf8' }).trim().split('\n')) {
    let status;
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue;
    }
    if (/^Name:\s*WebKitWebProces/m.test(status)) {
      const field = (name) => Number(new RegExp(`^${name}:\\s*(\\d+)`, 'm').exec(status)[1]) / 1024;
      return { pid, rss: field('VmRSS'), peak: field('VmHWM') };
    }
  }
  return { pid: 0, rss: NaN, peak: NaN };
}

/**
 * The web process's resident size sampled every 100 ms and kept per phase of the run, so that
 * the peak is named by what the window was doing when it was reached.
 */
function phases(pid) {
  const seen = new Map();
  let phase = 'start';
  const sample = () => {
    try {
      const rss = Number(/^VmRSS:\s*(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
      const held = seen.get(phase) ?? { first: rss, max: rss, last: rss };
      seen.set(phase, { first: held.first, max: Math.max(held.max, rss), last: rss });
    } catch {
      // ended
    }
  };
  const timer = setInterval(sample, 100);
  return {
    enter(name) {
      sample();
      phase = name;
      sample();
    },
    report() {
      clearInterval(timer);
      sample();
      for (const [name, { first, max, last }] of seen) console.log(`    ${name.padEnd(30)} ${first.toFixed(0).padStart(5)} → ${last.toFixed(0).padStart(5)} MiB, most ${max.toFixed(0)}`);
    },
  };
}

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const ms = (v) => `${v.toFixed(1)} ms`;

const marks = (app) =>
  app.browser.execute(() => {
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
    return { work: at('quillfen:room-work'), tree: at('quillfen:tree-painted') };
  });

/** Records animation-frame intervals, busy time per frame and the most tree rows, while `steps` wheel steps scroll. */
async function scroll(app, selector, steps, rowSelector, until = null) {
  await app.browser.execute(
    (rowSel) => {
      const frames = [];
      const busy = [];
      let maxRows = 0;
      let last = performance.now();
      let running = true;
      // Busy time: what the frame spent beyond an idle callback's reach, measured as the time from
      // the frame's start to the end of a task queued right after it.
      const tick = (now) => {
        frames.push(now - last);
        last = now;
        const start = performance.now();
        setTimeout(() => busy.push(performance.now() - start), 0);
        // Counted once the scroll has begun: the first frames may still show a keyboard jump's wider window.
        if (frames.length > 5) maxRows = Math.max(maxRows, document.querySelectorAll(rowSel).length);
        if (running) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      window.__benchScroll = { frames, busy, stop: () => (running = false), rows: () => maxRows };
    },
    rowSelector,
  );
  const target = await app.browser.$(selector);
  for (let k = 0; k < steps; k++) {
    await app.browser.action('wheel').scroll({ origin: target, deltaY: 240, duration: 50 }).perform();
    if (until && k % 20 === 19 && (await until())) break;
  }
  await new Promise((r) => setTimeout(r, 300));
  return app.browser.execute((sel) => {
    const s = window.__benchScroll;
    s.stop();
    return { frames: s.frames.slice(5), busy: s.busy.slice(5), rows: s.rows(), top: document.querySelector(sel)?.scrollTop ?? 0 };
  }, selector);
}

/**
 * Scrolls `selector` from the top to its end by `step` px per animation frame, set by script:
 * the same scroll for the tree and the floor, and one that reaches the end. (Wheel actions
 * here go through the web view's asynchronous scrolling, which drops many of them on a static
 * list: they are kept for the tree alone, with the distance they reached.)
 */
function scripted(app, selector, step, rowSelector) {
  return app.browser.executeAsync(
    (sel, px, rowSel, done) => {
      const el = document.querySelector(sel);
      el.scrollTop = 0;
      const frames = [];
      const busy = [];
      let maxRows = 0;
      let last = performance.now();
      const tick = (now) => {
        frames.push(now - last);
        last = now;
        const start = performance.now();
        setTimeout(() => busy.push(performance.now() - start), 0);
        // Counted once the scroll has begun: the first frames may still show a keyboard jump's wider window.
        if (frames.length > 5) maxRows = Math.max(maxRows, document.querySelectorAll(rowSel).length);
        if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
          setTimeout(() => done({ frames: frames.slice(5), busy: busy.slice(5), rows: maxRows, top: el.scrollTop }), 50);
          return;
        }
        el.scrollTop += px;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    },
    selector,
    step,
    rowSelector,
  );
}

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-window-'));
const corpus = join(root, 'project');
mkdirSync(corpus);
makeCorpus(corpus);
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  const before = await webMemory(app);
  const phase = phases(before.pid);
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus]));
  phase.enter('open to painted tree');
  await app.hook('openFolder');
  await waitFor(async () => (await marks(app)).tree !== null, 30000, 'the first tree');
  phase.enter('after the painted tree');
  const first = await marks(app);
  console.log(`${pages} pages in ${folders} folders`);
  console.log(`  first open: workspace to painted tree ${ms(first.tree - first.work)}`);
  result({ measure: `page tree, ${pages} pages: first open, workspace to painted tree`, value: first.tree - first.work, unit: 'ms' });

  // Expand every folder as a user would: collapse all from the tree's New menu, then from the
  // last row up, Arrow Right then Arrow Up.
  phase.enter('expanding every folder');
  await (await app.browser.$('.nav-section-tools button[aria-label="New"]')).click();
  await app.browser.execute(() => [...document.querySelectorAll('.popover.menu button')].find((b) => b.textContent === 'Collapse').click());
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('.tree [aria-expanded="true"]').length === 0), 5000, 'every folder closed');
  await app.browser.execute(() => document.querySelector('.tree [role="treeitem"]').focus());
  await app.browser.keys('End');
  for (let k = 0; k < folders; k++) {
    await app.browser.keys('ArrowRight');
    await app.browser.keys('ArrowUp');
  }
  await waitFor(() => app.browser.execute((n) => document.querySelector('.tree').getBoundingClientRect().height > n * 30, pages), 10000, 'every folder open').catch(async (e) => {
    throw new Error(`${e.message}: ${await app.browser.execute(() => [document.querySelectorAll('.tree [aria-expanded="true"]').length, document.querySelector('.tree').getBoundingClientRect().height, document.activeElement?.textContent, document.querySelectorAll('.tree-item').length].join(' '))}`);
  });
  phase.enter('every folder open, flushed');
  await app.hook('flush');
  await new Promise((r) => setTimeout(r, 500));

  // The rows a screen can show: a viewport not aligned to rows shows part of one more.
  const screen = await app.browser.execute(() => Math.ceil(document.querySelector('.navigation-scroll').clientHeight / document.querySelector('.tree-item').offsetHeight) + 1);
  const height = await app.browser.execute(() => document.querySelector('.tree').getBoundingClientRect().height);
  const steps = Math.ceil(height / 240);
  // Warm up: frames stall after the first input.
  await app.browser.action('wheel').scroll({ origin: await app.browser.$('.navigation-scroll'), deltaY: 10 }).perform();
  await new Promise((r) => setTimeout(r, 800));
  await app.browser.execute(() => (document.querySelector('.navigation-scroll').scrollTop = 0));
  phase.enter('wheel scroll of the tree');
  const tree = await scroll(app, '.navigation-scroll', steps, '.tree-item');
  await app.browser.setTimeout({ script: 180000 });
  phase.enter('scripted scroll of the tree');
  const treeScripted = await scripted(app, '.navigation-scroll', 240, '.tree-item');
  // The window's peak is read before the floor list exists: its 10,166 rows are the
  // benchmark's own, and counted here they were charged to the window.
  const { peak } = await webMemory(app);
  phase.enter('the floor list');

  // The floor: a static list of the same number of plain rows over the window, scrolled alike.
  await app.browser.execute((count) => {
    const list = document.createElement('div');
    list.id = 'bench-floor';
    list.style.cssText = 'position:fixed;inset:0 auto 0 0;width:300px;overflow:auto;z-index:5000;background:var(--sidebar)';
    const rows = [];
    for (let k = 0; k < count; k++) rows.push(`<div class="floor-row" style="height:32px;padding:0 8px;line-height:32px">Page ${k}</div>`);
    list.innerHTML = rows.join('');
    document.body.append(list);
  }, pages + folders);
  await new Promise((r) => setTimeout(r, 800));
  const floor = await scroll(app, '#bench-floor', steps, '.tree-item');
  const floorScripted = await scripted(app, '#bench-floor', 240, '.tree-item');
  await app.browser.execute(() => document.getElementById('bench-floor').remove());

  const p95 = (v) => pct(v, 0.95);
  console.log(`  scroll ${steps} wheel steps over ${Math.round(height)} px (screen ${screen} rows)`);
  console.log(`    tree  frame interval p50 ${ms(pct(tree.frames, 0.5))}, p95 ${ms(p95(tree.frames))}; busy per frame p95 ${ms(p95(tree.busy))}; most rows in the document ${tree.rows} (screen + 42 = ${screen + 42}); reached ${Math.round(tree.top)} px`);
  console.log(`    floor frame interval p50 ${ms(pct(floor.frames, 0.5))}, p95 ${ms(p95(floor.frames))}; busy per frame p95 ${ms(p95(floor.busy))}; reached ${Math.round(floor.top)} px`);
  console.log(`    ratio of p95 frame intervals ${(p95(tree.frames) / p95(floor.frames)).toFixed(2)} (the wheel reached ${Math.round(floor.top)} px of the floor)`);
  console.log('  scripted scroll, 240 px per frame to the end, floor then tree');
  console.log(`    tree  frame interval p50 ${ms(pct(treeScripted.frames, 0.5))}, p95 ${ms(p95(treeScripted.frames))}; busy per frame p95 ${ms(p95(treeScripted.busy))}; most rows ${treeScripted.rows}; ${treeScripted.frames.length} frames to ${Math.round(treeScripted.top)} px`);
  console.log(`    floor frame interval p50 ${ms(pct(floorScripted.frames, 0.5))}, p95 ${ms(p95(floorScripted.frames))}; busy per frame p95 ${ms(p95(floorScripted.busy))}; ${floorScripted.frames.length} frames to ${Math.round(floorScripted.top)} px`);
  console.log(`    ratio of p95 frame intervals ${(p95(treeScripted.frames) / p95(floorScripted.frames)).toFixed(2)}`);
  console.log(`  web process peak ${peak.toFixed(0)} MiB before the floor list (${before.peak.toFixed(0)} MiB with no project open), ${(await webMemory(app)).peak.toFixed(0)} MiB with it; resident size by phase:`);
  phase.report();
  result({ measure: `page tree, ${pages} pages: wheel scroll, p95 frame interval`, value: p95(tree.frames), unit: 'ms', floor: p95(floor.frames) });
  result({ measure: `page tree, ${pages} pages: scripted scroll, p95 frame interval`, value: p95(treeScripted.frames), unit: 'ms', floor: p95(floorScripted.frames) });
  result({ measure: `project window, ${pages} pages: web process peak`, value: peak, unit: 'MiB', floor: before.peak, goal: '≤ 250 MiB over the floor', met: peak - before.peak <= 250 });
  await app.stop();

  // Reopen: a fresh program reopens the last project from the device cache.
  app = await startApp(home);
  await waitFor(async () => (await marks(app)).tree !== null, 30000, 'the reopened tree');
  const again = await marks(app);
  console.log(`  reopen from the device cache: page start to painted tree ${ms(again.tree)} (workspace to tree ${ms(again.tree - again.work)})`);
  result({ measure: `page tree, ${pages} pages: reopen, page start to painted tree`, value: again.tree, unit: 'ms' });

  // The window's page indexer reads every page after the reopening: the expanded tree is
  // scrolled while that first drain runs, until it settles.
  const drainStart = Date.now();
  const settled = async () => (await app.hook('indexStatus')).settled;
  if (await settled()) {
    console.log('  scroll during the first drain: the drain had ended before the scroll began');
  } else {
    await app.browser.execute(() => (document.querySelector('.navigation-scroll').scrollTop = 0));
    const during = await scroll(app, '.navigation-scroll', steps, '.tree-item', settled);
    const drained = await settled();
    console.log(`  scroll during the first drain: frame interval p50 ${ms(pct(during.frames, 0.5))}, p95 ${ms(p95(during.frames))}; busy per frame p95 ${ms(p95(during.busy))}; ${during.frames.length} frames; drain ${drained ? 'ended' : 'still running'} after ${Date.now() - drainStart} ms of scrolling`);
  }
  await waitFor(settled, 120000, 'the first drain');
  const status = await app.hook('indexStatus');
  console.log(`  first drain done ${Date.now() - drainStart} ms after the painted tree; ${status.entries} pages indexed`);
  // Walked once every figure is taken: the walk's own garbage would count in them.
  console.log(`  web process now ${(await webMemory(app)).rss.toFixed(0)} MiB (the floor ${before.peak.toFixed(0)} MiB)`);
  printHeap('reopened, every page indexed', await app.hook('heapByOwner'));
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
