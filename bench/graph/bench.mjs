// The link graph in the real testing program on a generated project (20,000 pages, about 60,000
// links: hubs with their clusters, chains of 30, 2,000 unlinked pages, tags). After the index
// settles: the press on the sidebar entry to the first drawn graph and the longest time the
// window could not answer meanwhile, and in the 2 s after it (the opening turn); then 300 frames
// each of pan and orbit driven by pointer events, one move per frame: frame interval p95 against
// the floor (the same frame's nodes and links drawn as plainly as the path allows, in the same
// view, for 300 frames) and the renderer's `draw` p95; the web processes' peak memory against the
// graph closed; the longest task while an outside edit that changes no link reaches the open
// graph. The same in GTK's HighContrast theme (Canvas 2D).
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { random } from '../random.mjs';
import { result } from '../result.mjs';
import { projectLinks } from './links.mjs';

const { startApp, tempHome, waitFor, openFolderInEnglish } = await import('../../e2e/lib/app.mjs');

const PAGES = Number(process.env.BENCH_PAGES ?? 20000);
const pct = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] ?? NaN;

function corpus(folder) {
  const draw = random(11);
  const name = (k) => `n${String(k).padStart(5, '0')}`;
  const links = Array.from({ length: PAGES }, () => new Set());
  const linked = PAGES - Math.round(PAGES / 10);
  projectLinks({ linked, inner: 2, cross: PAGES / 4, draw, link: (from, to) => links[from].add(to) });
  for (let f = 0; f < 40; f++) mkdirSync(join(folder, `f${f}`), { recursive: true });
  for (let k = 0; k < PAGES; k++) {
    const out = [...links[k]].filter((t) => t !== k).map((t) => `[${name(t)}](../f${t % 40}/${name(t)}.md)`);
    const tag = k < linked && draw() < 0.2 ? ` #t${k % 40}` : '';
    writeFileSync(join(folder, `f${k % 40}`, `${name(k)}.md`), `# ${name(k)}\n\nNotes${tag}\n\n${out.join('\n')}\n`);
  }
}

/** The resident memory of the program's web view processes, in MiB. */
function webMemory(program) {
  let total = 0;
  const walk = (pid) => {
    let children = [];
    try {
      children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
    } catch {
      return;
    }
    for (const child of children) {
      try {
        const status = readFileSync(`/proc/${child}/status`, 'utf8');
        if (/^Name:\s*WebKit/m.test(status)) total += Number(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? 0) / 1024;
      } catch {
        // The process ended meanwhile.
      }
      walk(child);
    }
  };
  walk(program);
  return total;
}

/** The longest gap between 4 ms timers in the page, from `start` until `stop` is called. */
const STALL = `
  window.__graphStall = { max: 0, last: performance.now(), done: false };
  const tick = () => {
    const s = window.__graphStall;
    const now = performance.now();
    s.max = Math.max(s.max, now - s.last);
    s.last = now;
    if (!s.done) setTimeout(tick, 4);
  };
  setTimeout(tick, 4);`;

async function measure(label, env) {
  const home = tempHome();
  home.env.LANGUAGE = 'en';
  Object.assign(home.env, env);
  const folder = join(home.root, 'project');
  mkdirSync(folder, { recursive: true });
  corpus(folder);
  const app = await startApp(home);
  const b = app.browser;
  try {
    await openFolderInEnglish(app, home, folder);
    await (await b.$('.workspace .sidebar')).waitForExist({ timeout: 120000 });
    await waitFor(async () => (await app.hook('indexStatus'))?.settled, 600000, 'the index');
    const program = await app.pid();
    const closed = webMemory(program);
    let peak = closed;
    const sampler = setInterval(() => (peak = Math.max(peak, webMemory(program))), 100);
    const first = await b.executeAsync((done) => {
      const stall = { max: 0, last: performance.now(), over: 0 };
      const tick = () => {
        const now = performance.now();
        stall.max = Math.max(stall.max, now - stall.last);
        if (now - stall.last > 100) stall.over++;
        stall.last = now;
        if (!stall.done) setTimeout(tick, 4);
      };
      setTimeout(tick, 4);
      const start = performance.now();
      [...document.querySelectorAll('.sidebar .nav-label')].find((e) => e.textContent === 'Project graph').click();
      // Then the 2 s after it, which hold the opening turn (1.48 s from the scene's arrival).
      let first = null;
      const check = () => {
        const now = performance.now();
        const canvas = document.querySelector('.graph-canvas-host canvas[data-drawn="true"]');
        const summary = document.querySelector('.graph-summary')?.textContent ?? '';
        if (!first && canvas && summary && !summary.startsWith('Indexing')) {
          first = { ms: now - start, stall: stall.max, renderer: canvas.dataset.renderer, summary };
          stall.max = 0;
          stall.over = 0;
        }
        if (first && now - start >= first.ms + 2000) {
          stall.done = true;
          done({ ...first, after: stall.max, over: stall.over });
        } else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
    console.log(label, JSON.stringify(first));
    result({ measure: `graph ${label}, ${PAGES} pages: sidebar press to first drawn graph`, value: first.ms, unit: 'ms', goal: '≤ 2 s', met: first.ms <= 2000 });
    result({ measure: `graph ${label}, ${PAGES} pages: longest main-thread task while opening`, value: first.stall, unit: 'ms', goal: '≤ 100 ms', met: first.stall <= 100 });
    result({ measure: `graph ${label}, ${PAGES} pages: longest main-thread task in the 2 s after the first drawing (the opening turn)`, value: first.after, unit: 'ms', goal: '≤ 100 ms', met: first.after <= 100 });
    result({ measure: `graph ${label}, ${PAGES} pages: main-thread tasks over 100 ms in those 2 s`, value: first.over, unit: 'tasks', goal: 'none', met: first.over === 0 });
    await waitFor(async () => (await b.execute(() => document.querySelector('.graph-canvas-host canvas')?.dataset.renderer)) === (env.GTK_THEME ? 'canvas2d' : 'webgl2'), 60000, 'the renderer');
    await waitFor(async () => (await b.execute(() => document.querySelector('.graph-view')?.getAttribute('aria-busy'))) === null, 600000, 'the layout');
    const frames = {};
    for (const gesture of ['pan', 'orbit']) {
      await app.hook('graphDraws');
      // Started in the page and polled: 300 slow frames outlast one WebDriver request.
      await b.execute((kind) => {
        const done = (value) => (window.__graphGesture = value);
        window.__graphGesture = null;
        const plane = document.querySelector('.graph-plane');
        const r = plane.getBoundingClientRect();
        const at = (x, y, type, buttons) => plane.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: r.left + x, clientY: r.top + y, pointerId: 7, button: 0, buttons, shiftKey: kind === 'pan', isPrimary: true }));
        const frames = [];
        let x = r.width / 2;
        let last = 0;
        at(x, r.height / 2, 'pointerdown', 1);
        const step = (now) => {
          if (last) frames.push(now - last);
          last = now;
          x += frames.length % 60 < 30 ? 4 : -4;
          at(x, r.height / 2 + (frames.length % 7), 'pointermove', 1);
          if (frames.length < 300) requestAnimationFrame(step);
          else {
            at(x, r.height / 2, 'pointerup', 0);
            done({ frames });
          }
        };
        requestAnimationFrame(step);
      }, gesture);
      const run = await waitFor(() => b.execute(() => window.__graphGesture), 1800000, `300 frames of ${gesture}`);
      frames[gesture] = { frames: run.frames, draws: await app.hook('graphDraws') };
      console.log(label, gesture, `median ${pct(run.frames, 0.5).toFixed(1)} ms, ${frames[gesture].draws.length} draws`);
    }
    // The floor's own context is not the graph's memory.
    clearInterval(sampler);
    // Started in the page and polled, as the gestures are.
    await b.execute(() => {
      window.__graphFloor = null;
      void window.__quillfenTest.graphFloor(300).then((run) => (window.__graphFloor = run ?? { failed: true }));
    });
    const floor = await waitFor(() => b.execute(() => window.__graphFloor), 1800000, 'the floor');
    const floorP95 = pct(floor.frames, 0.95);
    console.log(label, `floor (${floor.renderer}): frame p95 ${floorP95.toFixed(1)} ms, draw p95 ${pct(floor.draws, 0.95).toFixed(1)} ms`);
    for (const [gesture, run] of Object.entries(frames)) {
      const p95 = pct(run.frames, 0.95);
      const draw = pct(run.draws, 0.95);
      result({ measure: `graph ${label}, ${PAGES} pages: ${gesture}, 300 frames: frame interval p95`, value: p95, unit: 'ms', floor: floorP95, goal: '≤ 1.5× floor', met: p95 <= 1.5 * floorP95 });
      result({ measure: `graph ${label}, ${PAGES} pages: ${gesture}, 300 frames: draw p95`, value: draw, unit: 'ms', goal: '≤ 8 ms', met: draw <= 8 });
    }
    const grown = peak - closed;
    console.log(label, `web processes ${closed.toFixed(0)} MiB with the graph closed, peak ${peak.toFixed(0)} MiB`);
    result({ measure: `graph ${label}, ${PAGES} pages: web processes' peak memory over the graph closed`, value: grown, unit: 'MiB', goal: '≤ +200 MiB', met: grown <= 200 });

    // An outside edit that changes no link: the page learns of it and the graph keeps its scene.
    const word = `untouched${label.length}`;
    // The probe below asks the page's search until the edit is found; its first call of the run
    // (code made, a query over every page) would land inside the measured window as the edit's.
    await app.hook('search', word);
    await b.execute(STALL);
    appendFileSync(join(folder, 'f1', 'n00001.md'), `\nAlso ${word}.\n`);
    await waitFor(async () => (await app.hook('search', word))?.hits?.length > 0, 120000, 'the edit in the index');
    const edit = await b.execute(() => {
      window.__graphStall.done = true;
      return { stall: window.__graphStall.max, busy: document.querySelector('.graph-view')?.getAttribute('aria-busy') };
    });
    console.log(label, 'outside edit', JSON.stringify(edit));
    result({ measure: `graph ${label}, ${PAGES} pages: longest task while an outside edit that changes no link arrives`, value: edit.stall, unit: 'ms', goal: '≤ 16 ms', met: edit.stall <= 16 });
  } finally {
    await app.stop();
    home.cleanup();
  }
}

// BENCH_GRAPH_PATHS=webgl2 or canvas2d measures one drawing path only.
const paths = (process.env.BENCH_GRAPH_PATHS ?? 'webgl2,canvas2d').split(',');
if (paths.includes('webgl2')) await measure('(WebGL2)', {});
if (paths.includes('canvas2d')) await measure('(HighContrast, Canvas 2D)', { GTK_THEME: 'HighContrast' });
