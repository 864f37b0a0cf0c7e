// The canvas in the real testing program: a generated .canvas file of 5,000 cards of every kind
// and 10,000 connections (about 3.5 MiB) imported through "Choose file". Measured:
// - Create to the first frame with cards, and a reopen (another tab, then the canvas) to it;
// - 300 frames of pan and of zoom at scales 1 and about 0.26, against a floor in the same view:
//   the cards the gestures bring into view as plain positioned divs and their connections in
//   one SVG path, from the pose the gestures start at, moved by the same steps (zoom about the
//   plane's centre, within its scale limits);
// - the card elements in the document against the cards in view;
// - a card dragged and let go to the frame that shows it where it was dropped, and the longest
//   frame of the 3 s after (the move's write and the page read again);
// - the side file's bytes;
// - the web process's peak over all of it, against its size before the import.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { random } from '../random.mjs';
import { statusMiB, webProcess } from '../process.mjs';
import { result } from '../result.mjs';

const { openFolderInEnglish, startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { runCommand } = await import('../../e2e/lib/dialogs.mjs');

const CARDS = 5000;
const EDGES = 10000;
const FRAMES = 300;
const PAGES = 40;
const IMAGES = 10;
/** The plane's scale limits (views/plane/pose.ts). */
const SCALES = { min: 0.001, max: 5 };

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const p95 = (values) => pct(values, 0.95);
const ms = (v) => `${v.toFixed(1)} ms`;

function makeProject(root) {
  mkdirSync(join(root, 'Pages'), { recursive: true });
  mkdirSync(join(root, 'img'), { recursive: true });
  for (let p = 0; p < PAGES; p++) writeFileSync(join(root, `Pages/Page ${p}.md`), `# Page ${p}\n\nWhat page ${p} is about, in a sentence or two.\n\n## Goals\n\nMore text.\n`);
  const png = readFileSync(new URL('../../e2e/fixtures/media/cover.png', import.meta.url));
  for (let k = 0; k < IMAGES; k++) writeFileSync(join(root, `img/pic ${k}.png`), png);
  writeFileSync(join(root, 'Other.md'), '# Other\n');
}

function makeCanvas() {
  const next = random(7);
  const nodes = [];
  const columns = 70;
  for (let k = 0; k < CARDS; k++) {
    const at = { id: `card-${k.toString(16).padStart(6, '0')}`, x: (k % columns) * 340, y: Math.floor(k / columns) * 240, width: 300, height: 200 };
    const kind = k % 20;
    if (kind < 12) {
      const words = Array.from({ length: 60 + Math.floor(next() * 40) }, (_, j) => ['plan', 'idea', 'note', 'step', 'draft', 'review'][(k + j) % 6]).join(' ');
      nodes.push({ ...at, type: 'text', text: `# Card ${k}\n\n${words}\n- item one\n- item two` });
    } else if (kind < 15) nodes.push({ ...at, type: 'link', url: `https://example.org/articles/${k}?ref=canvas` });
    else if (kind < 17) nodes.push({ ...at, type: 'file', file: `Pages/Page ${k % PAGES}.md`, ...(k % 2 ? { subpath: '#Goals' } : {}) });
    else if (kind < 19) nodes.push({ ...at, type: 'file', file: `img/pic ${k % IMAGES}.png`, color: String(1 + (k % 6)) });
    else nodes.push({ ...at, type: 'group', label: `Group ${k}`, width: 320, height: 220 });
  }
  const edges = Array.from({ length: EDGES }, (_, k) => {
    const from = Math.floor(next() * CARDS);
    const to = Math.min(CARDS - 1, from + 1 + Math.floor(next() * 3));
    const edge = { id: `edge-${k.toString(16).padStart(6, '0')}`, fromNode: nodes[from].id, toNode: nodes[to].id };
    if (k % 5 === 0) edge.label = `step ${k}`;
    return edge;
  });
  return JSON.stringify({ nodes, edges }, null, 2) + '\n';
}

/**
 * Frame intervals while the view is moved once per frame, for FRAMES frames. Started in the page
 * and polled: one script waiting out hundreds of slow frames could lose its answer under load.
 */
async function framesWhile(app, mode, floor) {
  await app.browser.execute(
    (mode, floor, count, limits) => {
      window.__benchFrames = null;
      const done = (frames) => (window.__benchFrames = frames);
      const plane = document.querySelector('.canvas-plane');
      const box = plane.getBoundingClientRect();
      const layer = floor ? document.getElementById('bench-floor-layer') : null;
      const start = floor ? Number(layer.dataset.scale) : 1;
      let offset = 0;
      let scale = start;
      const frames = [];
      let last = performance.now();
      let k = 0;
      const step = () => {
        const pan = mode === 'pan';
        const delta = pan ? (k % 120 < 60 ? 12 : -12) : k % 60 < 30 ? -40 : 40;
        if (floor) {
          // The plane's own wheel step, kept within its scale limits, about the plane's centre.
          if (pan) offset -= delta;
          else scale = Math.min(limits.max, Math.max(limits.min, scale * Math.exp(delta * 0.0024 * -1)));
          layer.style.transform = `translate(${offset}px, 0) scale(${scale / start})`;
        } else {
          const init = pan ? { deltaX: delta, deltaY: 0, shiftKey: true } : { deltaX: 0, deltaY: delta };
          plane.dispatchEvent(new WheelEvent('wheel', { ...init, clientX: box.x + box.width / 2, clientY: box.y + box.height / 2, bubbles: true, cancelable: true }));
        }
      };
      const began = performance.now();
      const tick = (now) => {
        frames.push(now - last);
        last = now;
        // A frame rate this slow is figure enough: the run stops after 20 s.
        if (k++ < count && now - began < 20000) {
          step();
          requestAnimationFrame(tick);
        } else done(frames.slice(3));
      };
      requestAnimationFrame(tick);
    },
    mode,
    floor,
    FRAMES,
    SCALES,
  );
  return waitFor(() => app.browser.execute(() => window.__benchFrames), 120000, `${FRAMES} frames of ${mode}`);
}

/**
 * The smallest scale the zoom gesture reaches from `scale` (the plane's wheel step within its
 * limits), and how far the pan goes: the floor holds every card the gestures bring into view.
 */
function reach(scale) {
  let least = scale;
  for (let k = 0; k < FRAMES; k++) {
    const delta = k % 60 < 30 ? -40 : 40;
    scale = Math.min(SCALES.max, Math.max(SCALES.min, scale * Math.exp(-delta * 0.0024)));
    least = Math.min(least, scale);
  }
  return { least, pan: 60 * 12 };
}

/**
 * The floor: the cards the gestures show as plain divs and their connections in one SVG, in a
 * layer over the plane that the gestures move as the plane moves its own (about its centre).
 */
/** The canvas layer's place and scale now (its transform). */
const layerPose = (app) =>
  app.browser.execute(() => {
    const real = document.querySelector('.canvas-plane .canvas-layer');
    const [, tx, ty, s] = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(real.style.transform).map(Number);
    return { tx, ty, s };
  });

/** Built at the pose the plane's own gestures started from, `at`: a gesture cut short ends elsewhere. */
async function buildFloor(app, canvas, at) {
  const { least, pan } = reach(at.s);
  return app.browser.execute(
    (canvas, least, pan, { tx, ty, s }) => {
      const plane = document.querySelector('.canvas-plane');
      const box = plane.getBoundingClientRect();
      const centre = { x: (box.width / 2 - tx) / s, y: (box.height / 2 - ty) / s };
      const half = { x: box.width / 2 / least, y: box.height / 2 / least };
      const area = { x0: centre.x - half.x, y0: centre.y - half.y, x1: centre.x + Math.max(half.x, (box.width / 2 + pan) / s), y1: centre.y + half.y };
      const plain = !!document.querySelector('.canvas-view[data-plain]');
      const shown = canvas.nodes.filter((n) => n.x <= area.x1 && n.x + n.width >= area.x0 && n.y <= area.y1 && n.y + n.height >= area.y0);
      const floor = document.createElement('div');
      floor.id = 'bench-floor';
      floor.style.cssText = 'position:absolute;inset:0;overflow:hidden;background:var(--canvas,#fff);z-index:10';
      const layer = document.createElement('div');
      layer.id = 'bench-floor-layer';
      layer.dataset.scale = String(s);
      layer.style.cssText = 'position:absolute;inset:0;transform-origin:50% 50%';
      const inner = document.createElement('div');
      inner.style.cssText = `position:absolute;left:0;top:0;transform-origin:0 0;transform:translate(${tx}px, ${ty}px) scale(${s})`;
      const byId = new Map(shown.map((n) => [n.id, n]));
      const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
      svg.setAttribute('style', 'position:absolute;left:0;top:0;overflow:visible');
      svg.setAttribute('width', '1');
      svg.setAttribute('height', '1');
      const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
      let d = '';
      for (const e of canvas.edges) {
        const a = byId.get(e.fromNode);
        const b = byId.get(e.toNode);
        if (a && b) d += `M${a.x + a.width} ${a.y + a.height / 2}L${b.x} ${b.y + b.height / 2}`;
      }
      path.setAttribute('d', d);
      path.setAttribute('style', 'fill:none;stroke:#888;stroke-width:2');
      svg.appendChild(path);
      inner.appendChild(svg);
      for (const n of shown) {
        const div = document.createElement('div');
        div.style.cssText = `position:absolute;left:${n.x}px;top:${n.y}px;width:${n.width}px;height:${n.height}px;box-sizing:border-box;border:2px solid #999;border-radius:10px;background:#fff;overflow:hidden;padding:10px;font-size:14px`;
        if (!plain) div.textContent = n.text;
        inner.appendChild(div);
      }
      layer.appendChild(inner);
      floor.appendChild(layer);
      plane.appendChild(floor);
      return shown.length;
    },
    canvas,
    least,
    pan,
    at,
  );
}

/** Times from the next `type` event to the first frame that shows `what`: the cards, or the dropped card. */
const armPaint = (app, type, what) =>
  app.browser.execute(
    (type, what) => {
      const out = { at: null, painted: null };
      window.__benchPaint = out;
      const ready = () => {
        if (what === 'cards') return document.querySelector('.canvas-view .canvas-card') !== null;
        const card = document.querySelector(`.canvas-view [data-card="${window.__benchCard}"]`);
        return !!card && card.style.left !== window.__benchLeft && !document.querySelector('.canvas-view[data-dragging]');
      };
      window.addEventListener(
        type,
        (event) => {
          const now = performance.now();
          out.at = event.timeStamp > 0 && event.timeStamp <= now ? event.timeStamp : now;
          const tick = () => {
            if (ready()) requestAnimationFrame((now) => (out.painted = now));
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        },
        { capture: true, once: true },
      );
    },
    type,
    what,
  );
const painted = async (app, what) => {
  const out = await waitFor(() => app.browser.execute(() => (window.__benchPaint.painted === null ? null : window.__benchPaint)), 60000, what);
  return out.painted - out.at;
};

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-canvas-'));
const project = join(root, 'project');
makeProject(project);
const file = join(root, 'big.canvas');
const canvasText = makeCanvas();
writeFileSync(file, canvasText);
// What the floor needs of each card: its place and a text of its kind.
const plainCanvas = (({ nodes, edges }) => ({
  nodes: nodes.map((n) => ({ id: n.id, x: n.x, y: n.y, width: n.width, height: n.height, text: (n.text ?? n.label ?? n.url ?? n.file ?? '').slice(0, 720) })),
  edges: edges.map((e) => ({ fromNode: e.fromNode, toNode: e.toNode })),
}))(JSON.parse(canvasText));
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  console.log(`canvas: ${CARDS} cards, ${EDGES} connections, ${(statSync(file).size / 1048576).toFixed(2)} MiB`);
  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await app.browser.setTimeout({ script: 600000 });
  await openFolderInEnglish(app, home, project);
  await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === 'Other')), 60000, 'the tree');

  // The web process's peak from here on, against its size with the project open and no canvas.
  const web = await webProcess(app);
  const before = statusMiB(web, 'VmRSS');
  writeFileSync(`/proc/${web}/clear_refs`, '5');
  await runCommand(app.browser, 'Import .canvas');
  await (await app.browser.$('dialog[open] input[type=file]')).setValue(file);
  const create = await (await app.browser.$('dialog[open]')).$('button=Create');
  await waitFor(() => create.isEnabled(), 60000, 'the file read');
  await armPaint(app, 'click', 'cards');
  await create.click();
  const imported = await painted(app, 'the imported canvas').catch(async (error) => {
    throw new Error(`${error.message}; the dialog says ${JSON.stringify(await app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null))}`);
  });
  console.log(`  Create to the first frame with cards ${ms(imported)}`);
  result({ measure: `canvas, ${CARDS} cards and ${EDGES} connections: import (Create to first frame)`, value: imported, unit: 'ms', goal: '≤ 3 s', met: imported <= 3000 });
  await app.hook('flush');
  const sideDir = join(project, '.quillfen', 'pages');
  const sideBytes = Math.max(...readdirSync(sideDir).map((name) => statSync(join(sideDir, name)).size));
  console.log(`  side file ${sideBytes} bytes`);
  result({ measure: `canvas, ${CARDS} cards: side file`, value: sideBytes, unit: 'bytes' });

  // Reopen: another page, then the canvas again.
  const row = async (title) => {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    return (await app.browser.$$('.tree [role="treeitem"]'))[index];
  };
  await (await row('Other')).click();
  await waitFor(() => app.browser.execute(() => !document.querySelector('.canvas-view')), 10000, 'the other page');
  await armPaint(app, 'click', 'cards');
  await (await row('big')).click();
  const reopened = await painted(app, 'the reopened canvas');
  console.log(`  reopen to the first frame with cards ${ms(reopened)}`);
  result({ measure: `canvas, ${CARDS} cards: reopen to first frame`, value: reopened, unit: 'ms', goal: '≤ 1 s', met: reopened <= 1000 });

  const scaleNow = () => app.browser.execute(() => parseFloat(document.querySelector('.view-scale').textContent) / 100);
  const settle = () => new Promise((r) => setTimeout(r, 500));
  for (const [name, target] of [
    ['1', 1],
    ['0.26', 0.26],
  ]) {
    // Keys go to the plane; a click there could land on a selected card's toolbar and open it.
    await app.browser.execute(() => document.querySelector('.canvas-plane').focus());
    await app.browser.keys(['Escape']);
    if (target === 1) await (await app.browser.$('.view-scale')).click();
    else {
      await app.browser.keys(['Home']);
      for (let k = 0; k < 60 && (await scaleNow()) < 0.2; k++) await app.browser.keys(['+']);
    }
    await settle();
    const scale = await scaleNow();
    const counts = await app.browser.execute(() => {
      const box = document.querySelector('.canvas-plane').getBoundingClientRect();
      const all = [...document.querySelectorAll('.canvas-view .canvas-card')];
      const visible = all.filter((el) => {
        const r = el.getBoundingClientRect();
        return r.right > box.left && r.left < box.right && r.bottom > box.top && r.top < box.bottom;
      }).length;
      return { elements: all.length, visible };
    });
    const start = await layerPose(app);
    const pan = await framesWhile(app, 'pan', false);
    await settle();
    const zoom = await framesWhile(app, 'zoom', false);
    await settle();
    const drawn = await buildFloor(app, plainCanvas, start);
    const floorPan = await framesWhile(app, 'pan', true);
    const floorZoom = await framesWhile(app, 'zoom', true);
    await app.browser.execute(() => document.getElementById('bench-floor').remove());
    console.log(`  at scale ${scale.toFixed(3)}: ${counts.elements} card elements for ${counts.visible} in view; floor of ${drawn} cards`);
    console.log(`    pan frame p95 ${ms(p95(pan))} (floor ${ms(p95(floorPan))}); zoom frame p95 ${ms(p95(zoom))} (floor ${ms(p95(floorZoom))})`);
    result({ measure: `canvas, ${CARDS} cards at scale ${name}: pan, frame p95`, value: p95(pan), unit: 'ms', floor: p95(floorPan), goal: '≤ 1.5× floor', met: p95(pan) <= 1.5 * p95(floorPan) });
    result({ measure: `canvas, ${CARDS} cards at scale ${name}: zoom, frame p95`, value: p95(zoom), unit: 'ms', floor: p95(floorZoom), goal: '≤ 1.5× floor', met: p95(zoom) <= 1.5 * p95(floorZoom) });
    result({ measure: `canvas, ${CARDS} cards at scale ${name}: card elements in the document`, value: counts.elements, unit: 'elements', floor: counts.visible, goal: '≤ visible + 10 %', met: counts.elements <= Math.ceil(counts.visible * 1.1) });
  }

  // A drag and release at scale 1: the release to the frame that shows the card where it went.
  await (await app.browser.$('.view-scale')).click();
  await settle();
  const box = await app.browser.execute(() => {
    const plane = document.querySelector('.canvas-plane').getBoundingClientRect();
    const card = [...document.querySelectorAll('.canvas-view .canvas-card:not([data-kind="group"])')].find((el) => {
      const r = el.getBoundingClientRect();
      return r.left > plane.left + 40 && r.top > plane.top + 40 && r.right < plane.right - 200 && r.bottom < plane.bottom - 200;
    });
    const r = card.getBoundingClientRect();
    window.__benchCard = card.dataset.card;
    window.__benchLeft = card.style.left;
    return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + 20) };
  });
  await app.browser
    .action('pointer', { parameters: { pointerType: 'mouse' } })
    .move({ x: box.x, y: box.y })
    .down()
    .move({ x: box.x + 5, y: box.y, duration: 50 })
    .move({ x: box.x + 120, y: box.y + 40, duration: 300 })
    .perform();
  await armPaint(app, 'pointerup', 'dropped');
  // The frames after the release: the longest one holds the move's write and the page's reading.
  await app.browser.execute(() => {
    const out = { frames: [], done: false };
    window.__benchAfter = out;
    window.addEventListener(
      'pointerup',
      () => {
        const began = performance.now();
        let last = began;
        const tick = (now) => {
          out.frames.push(now - last);
          last = now;
          if (now - began < 3000) requestAnimationFrame(tick);
          else out.done = true;
        };
        requestAnimationFrame(tick);
      },
      { capture: true, once: true },
    );
  });
  await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).up().perform();
  const drop = await painted(app, 'the dropped card');
  console.log(`  release to drawn ${ms(drop)}`);
  result({ measure: `canvas, ${CARDS} cards: drag released to drawn`, value: drop, unit: 'ms', goal: '≤ 50 ms', met: drop <= 50 });
  const after = await waitFor(() => app.browser.execute(() => (window.__benchAfter.done ? window.__benchAfter.frames : null)), 60000, 'the frames after the release');
  const save = Math.max(...after);
  console.log(`  longest frame in the 3 s after the release (the move's save) ${ms(save)}`);
  result({ measure: `canvas, ${CARDS} cards: drag released, longest frame of its save`, value: save, unit: 'ms', goal: '≤ 100 ms', met: save <= 100 });
  const peak = statusMiB(web, 'VmHWM');
  console.log(`  web process ${before.toFixed(0)} MiB before the import, peak ${peak.toFixed(0)} MiB`);
  result({ measure: `canvas, ${CARDS} cards: web process peak (import, reopen, gestures, drag)`, value: peak, unit: 'MiB', floor: before });
  await app.hook('flush');
} finally {
  await app?.stop();
  home.cleanup();
  if (!process.env.BENCH_KEEP) rmSync(root, { recursive: true, force: true });
}
