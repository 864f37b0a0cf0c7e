// The board view on a large board in the real testing program: 20 lists and 10,000 cards, 1,000
// of them linked to the check items of 200 pages, with labels, due dates and cards that share
// their order (ties). The first program links the check items and makes the first drops this
// home sees, the first of them reported (cold): the software GL driver compiles the shaders of a
// drop's drawing the first time and keeps them in its disk cache under the home's cache folder,
// as it does on a user's machine, so the measured program starts as a user's next session does.
// Measured, in a program that reopens the project from the device cache:
// - the sidebar click to the first frame with tiles;
// - the wheel down a column and across the lists, against a static board of the same tiles
//   (every tile in the document, nothing windowed) scrolled alike in the same run: frame
//   intervals, busy time per frame and the most tiles ever in the document;
// - a card dragged 17 lists to the right while the lists scroll by themselves at the edge,
//   against the static board scrolled by script at the same speed, and the drop to the frame
//   that shows the card in its new list;
// - Update of a bulk edit of the 1,000 cards a search leaves: the click to the frame without
//   the dialog, the commits of the save, and the save against the same writes sent as one
//   commit to a copy of the project.
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';
import { cacheSettled, cacheText, shaderCache } from '../shaders.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const LISTS = 20;
const CARDS = 10000;
const PAGES = 200;
const PER_PAGE = 5;
const LINKED = PAGES * PER_PAGE;
const FREE = CARDS - LINKED;
const LABELS = 10;
const COLOURS = ['gray', 'brown', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink', 'red'];
const BOARD = '7b2e0c10-5d4e-4c7a-8c10-000000000b01';
const listId = (k) => `7b2e0c10-5d4e-4c7a-8c10-0000000a${String(k).padStart(4, '0')}`;
const labelId = (k) => `7b2e0c10-5d4e-4c7a-8c10-0000000e${String(k).padStart(4, '0')}`;
const cardId = (k) => `7b2e0c10-5d4e-4c7a-8c10-${String(k).padStart(12, '0')}`;

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const p95 = (values) => pct(values, 0.95);
const ms = (v) => `${v.toFixed(1)} ms`;

/** What a card of the board holds on it: its list, its place (every 25th shares the one before it), labels, due date, priority. */
function placed(k) {
  const list = k % LISTS;
  const row = Math.floor(k / LISTS);
  const order = 1024 * (row - (row % 25 === 24 ? 1 : 0) + 1);
  const data = { [`list:${BOARD}`]: listId(list), [`order:${BOARD}`]: order, priority: ['low', 'normal', 'normal', 'high'][k % 4] };
  if (k % 3 !== 0) data[`labels:${BOARD}`] = Array.from({ length: 1 + (k % 3) }, (_, j) => labelId((k + j * 3) % LABELS));
  data.due = k % 4 === 1 ? null : `2030-${String(1 + (k % 12)).padStart(2, '0')}-${String(1 + (k % 28)).padStart(2, '0')}`;
  return data;
}

function makeProject(root) {
  mkdirSync(join(root, '.quillfen/boards'), { recursive: true });
  mkdirSync(join(root, '.quillfen/tasks'), { recursive: true });
  mkdirSync(join(root, 'Notes'), { recursive: true });
  const json = (path, value) => writeFileSync(join(root, path), JSON.stringify(value, null, 2) + '\n');
  json('.quillfen/project.json', { id: '7b2e0c10-5d4e-4c7a-8c10-000000000f01', version: 1 });
  json(`.quillfen/boards/${BOARD}.json`, {
    data: {
      columns: {},
      fields: [],
      labels: Array.from({ length: LABELS }, (_, k) => ({ color: COLOURS[k], id: labelId(k), name: `Label ${k + 1}` })),
      lists: Array.from({ length: LISTS }, (_, k) => ({ id: listId(k), name: `List ${String(k + 1).padStart(2, '0')}` })),
      name: 'Big board',
    },
    id: BOARD,
    version: 1,
  });
  // The free cards; every ninth one's title holds "alpha", a thousand in all, for the bulk edit.
  for (let k = 0; k < FREE; k++) {
    const title = k % 9 === 0 ? `Card ${k} alpha` : `Card ${k} of the big board`;
    json(`.quillfen/tasks/${cardId(k)}.json`, { block: null, data: { boards: [BOARD], order: 1024 * (k + 1), status: ['todo', 'doing', 'done'][k % 3], title, ...placed(k) }, id: cardId(k), page: null, version: 1 });
  }
  for (let p = 0; p < PAGES; p++) {
    const items = Array.from({ length: PER_PAGE }, (_, j) => `- [ ] Linked task ${p}.${j} from a page of notes`);
    writeFileSync(join(root, `Notes/Note ${String(p).padStart(3, '0')}.md`), `# Note ${p}\n\nSome text of note ${p}.\n\n${items.join('\n')}\n`);
  }
}

/** Frame intervals and busy time per frame from now on, and the most tiles in the document. */
const recordFrames = (app) =>
  app.browser.execute(() => {
    const frames = [];
    const busy = [];
    let tiles = 0;
    let last = performance.now();
    let running = true;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      const start = performance.now();
      setTimeout(() => busy.push(performance.now() - start), 0);
      tiles = Math.max(tiles, document.querySelectorAll('.board-view:not(#bench-floor) .board-tile').length);
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.__benchFrames = () => {
      running = false;
      return { frames: frames.slice(3), busy: busy.slice(3), tiles };
    };
  });
const stopFrames = (app) => app.browser.execute(() => window.__benchFrames());

/** Wheel steps over `selector`, down or across, with the frames they drew. */
async function wheel(app, selector, steps, across) {
  await recordFrames(app);
  const target = await app.browser.$(selector);
  for (let k = 0; k < steps; k++) await app.browser.action('wheel').scroll({ origin: target, deltaX: across ? 240 : 0, deltaY: across ? 0 : 240, duration: 50 }).perform();
  await new Promise((r) => setTimeout(r, 300));
  const seen = await stopFrames(app);
  const at = await app.browser.execute((s) => [document.querySelector(s).scrollTop, document.querySelector(s).scrollLeft], selector);
  return { ...seen, reached: across ? at[1] : at[0] };
}

/**
 * Scrolls `selector` across by `speed` px per second, set by script, for `duration` ms and at
 * least until it has drawn `least` frames beyond the first three: the static board takes
 * seconds a frame, and a figure needs frames to read.
 */
const slide = (app, selector, speed, duration, least = 8) =>
  app.browser.executeAsync(
    (sel, speed, duration, least, done) => {
      const el = document.querySelector(sel);
      el.scrollLeft = 0;
      const frames = [];
      const busy = [];
      const began = performance.now();
      let last = began;
      const tick = (now) => {
        frames.push(now - last);
        el.scrollLeft += (speed * Math.min(40, now - last)) / 1000;
        last = now;
        const start = performance.now();
        setTimeout(() => busy.push(performance.now() - start), 0);
        if (now - began < duration || frames.length < 3 + least) requestAnimationFrame(tick);
        else setTimeout(() => done({ frames: frames.slice(3), busy: busy.slice(3), reached: el.scrollLeft }), 50);
      };
      requestAnimationFrame(tick);
    },
    selector,
    speed,
    duration,
    least,
  );

/** Times from the next `type` event on the window to the first frame once `present` is in the document and `absent` is not. */
const armPaint = (app, type, { present, absent = null }) =>
  app.browser.execute(
    (type, present, absent) => {
      const ready = () => document.querySelector(present) !== null && (absent === null || document.querySelector(absent) === null);
      const out = { at: null, painted: null, task: null };
      window.__benchPaint = out;
      window.addEventListener(
        type,
        (event) => {
          // From the event's own time: the view's listeners, added earlier, run before this one.
          const now = performance.now();
          out.at = event.timeStamp > 0 && event.timeStamp <= now ? event.timeStamp : now;
          // The event's own task (its handlers and the render they cause) ends before a timer's.
          setTimeout(() => (out.task = performance.now() - out.at), 0);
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
    present,
    absent,
  );
/** The event task of the last paint timed: its handlers and the render they caused. */
let lastTask = NaN;
const painted = async (app, what) => {
  const out = await waitFor(
    () => app.browser.execute(() => (window.__benchPaint.painted === null || window.__benchPaint.task === null ? null : window.__benchPaint)),
    30000,
    what,
  );
  lastTask = out.task;
  return out.painted - out.at;
};

/** The screen: the lists in view, and the tiles of a list in view, plus what is drawn beyond. */
const screen = (app) =>
  app.browser.execute(() => {
    const area = document.querySelector('.board-view .board-lists');
    const box = area.getBoundingClientRect();
    const lists = [...area.querySelectorAll(':scope > [data-group]')];
    const inView = lists.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.right > box.left && r.left < box.right;
    }).length;
    const list = lists[0].querySelector('.column-cards');
    const tile = list.querySelector('.board-tile');
    return { inView, pitch: tile.getBoundingClientRect().height + 8, height: list.clientHeight, width: lists[0].getBoundingClientRect().width, scroll: area.scrollWidth, view: box.width, right: box.right, top: box.top };
  });

/**
 * The drag: the first card of the first list, held at the right edge until the 18th list is
 * under the pointer, and let go there. Its frames, how long it was held, and the drop to the
 * frame that shows the card in that list, with the drop's event task. `letGo` runs just before the
 * release.
 */
async function dragAcross(app, geometry, letGo = () => {}) {
  const card = await app.browser.execute(() => document.querySelector('.board-view .board-lists > [data-group] .board-tile').getAttribute('data-card'));
  const target = await app.browser.execute(() => document.querySelectorAll('.board-view .board-lists > [data-group]')[17].getAttribute('data-group'));
  const x = Math.round(geometry.right - 3);
  const y = Math.round(geometry.top + 200);
  const mouse = (actions) => app.browser.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
  const from = await app.browser.$(`.board-view .board-tile[data-card="${card}"]`);
  await recordFrames(app);
  const began = Date.now();
  await mouse([
    { type: 'pointerMove', origin: from, x: 0, y: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', origin: from, x: 0, y: 12, duration: 60 },
    { type: 'pointerMove', origin: 'viewport', x, y, duration: 200 },
  ]);
  const under = () =>
    app.browser.execute(
      (x, id) => {
        const el = document.querySelector(`.board-view [data-group="${id}"]`).getBoundingClientRect();
        return x >= el.left + 20 && x <= el.right;
      },
      x,
      target,
    );
  while (!(await under())) {
    if (Date.now() - began > 180000) throw new Error('the lists did not scroll to the 18th');
    await mouse([{ type: 'pause', duration: 50 }]);
  }
  const held = Date.now() - began;
  const drag = await stopFrames(app);
  await armPaint(app, 'pointerup', { present: `.board-view [data-group="${target}"] [data-card="${card}"]` });
  letGo();
  await mouse([{ type: 'pointerUp', button: 0 }]);
  await app.browser.releaseActions();
  const drop = await painted(app, 'the dropped card').catch(async (error) => {
    const seen = await app.browser.execute((id) => ({ in: document.querySelector(`[data-card="${id}"]`)?.closest('[data-group]')?.getAttribute('data-group'), left: document.querySelector('.board-view .board-lists').scrollLeft, toast: document.querySelector('.toast')?.textContent }), card);
    throw new Error(`${error.message}: held ${held} ms; the card ${JSON.stringify(seen)}, wanted in ${target}`);
  });
  return { card, target, held, drag, drop, task: lastTask };
}

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-board-'));
const project = join(root, 'project');
const copy = join(root, 'copy');
makeProject(project);
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  // The first program opens the folder and links a thousand check items as cards, as the card
  // view does; the measured program reopens the project from the device cache.
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([project]));
  const setup = Date.now();
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 120000, 'the first scan');
  const notes = Array.from({ length: PAGES }, (_, p) => ({ path: `Notes/Note ${String(p).padStart(3, '0')}.md`, patches: Array.from({ length: PER_PAGE }, (_, j) => placed(FREE + p * PER_PAGE + j)) }));
  await app.browser.setTimeout({ script: 600000 });
  let linked = 0;
  for (let k = 0; k < PAGES; k += 20) linked += await app.hook('bindChecks', 'Big board', notes.slice(k, k + 20));
  if (linked !== LINKED) throw new Error(`linked ${linked} check items`);
  await app.hook('flush');
  console.log(`set up: the folder opened and ${LINKED} check items linked in ${Date.now() - setup} ms`);
  // The drops of this home before the measured program: the measured drag and drop, made on the
  // board as it opens and undone, so that program finds the board as made; the board's tab is
  // closed again, so that program does not reopen on it. Which of a drop's shaders the driver
  // meets varies with the frames it happens to draw, so one drop left some to the measured drop
  // now and then: they are made again, at least three and until one adds nothing to the cache
  // (at most six). A user's next session finds the driver's cache so.
  await app.browser.setWindowSize(1440, 900);
  const opening = await app.browser.$('.nav-boards .board-item');
  await opening.waitForExist({ timeout: 60000 });
  await (await opening.$('button*=Big board')).click();
  await (await app.browser.$('.board-view .board-tile')).waitForExist({ timeout: 60000 });
  await waitFor(() => app.browser.execute(() => !document.querySelector('.board-view .tile-name.loading')), 30000, 'the linked pages of the tiles in view');
  await new Promise((r) => setTimeout(r, 1000));
  const cold = await cacheSettled(home);
  const warmUp = [];
  for (let before = cold; warmUp.length < 6; ) {
    await app.browser.execute(() => (document.querySelector('.board-view .board-lists').scrollLeft = 0));
    await new Promise((r) => setTimeout(r, 500));
    const made = await dragAcross(app, await screen(app));
    await new Promise((r) => setTimeout(r, 1000));
    await (await app.browser.$('//*[contains(@class, "toast")]//button[normalize-space(.)="Undo"]')).click();
    await app.hook('flush');
    const undone = JSON.parse(readFileSync(join(project, `.quillfen/tasks/${made.card}.json`), 'utf8')).data;
    if (undone[`list:${BOARD}`] !== listId(0) || undone[`order:${BOARD}`] !== placed(0)[`order:${BOARD}`]) throw new Error(`drop ${warmUp.length + 1} was not undone: ${JSON.stringify(undone)}`);
    const after = await cacheSettled(home);
    warmUp.push({ ...made, added: after.files - before.files });
    before = after;
    if (warmUp.length >= 3 && warmUp.at(-1).added === 0) break;
  }
  const firstDrop = warmUp[0];
  await app.browser.keys(['Control', 'w']);
  await waitFor(() => app.browser.execute(() => !document.querySelector('.board-view')), 30000, 'the board closed');
  await app.hook('flush');
  const warm = await cacheSettled(home);
  console.log(`the first drop of this home ${ms(firstDrop.drop)} (event task ${ms(firstDrop.task)}); ${warmUp.length} drops before the measured program (${warmUp.map((held) => held.drop.toFixed(0)).join(', ')} ms), each adding ${warmUp.map((held) => held.added).join(', ')} files to the GL driver's shader cache (${cacheText(cold)} before the first, ${cacheText(warm)} after the board closed)`);
  await app.stop();

  // What the killed program left running winds down first.
  await new Promise((r) => setTimeout(r, 3000));
  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await app.browser.setTimeout({ script: 600000 });
  const row = await app.browser.$('.nav-boards .board-item');
  await row.waitForExist({ timeout: 60000 });
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 120000, 'the reopened project');
  await new Promise((r) => setTimeout(r, 1000));
  console.log(`${LISTS} lists, ${CARDS} cards (${LINKED} linked over ${PAGES} pages), ${LABELS} labels`);
  // What this machine gives a window that does nothing, to read the figures below against.
  await recordFrames(app);
  await new Promise((r) => setTimeout(r, 2000));
  const idle = await stopFrames(app);
  console.log(`  idle window: frame p50 ${ms(pct(idle.frames, 0.5))}, p95 ${ms(p95(idle.frames))}; busy p95 ${ms(p95(idle.busy))}`);

  await armPaint(app, 'click', { present: '.board-view .board-tile' });
  await (await row.$('button*=Big board')).click();
  const open = await painted(app, 'the painted tiles');
  console.log(`  sidebar click to painted tiles ${ms(open)}`);
  result({ measure: `board, ${CARDS} cards in ${LISTS} lists: sidebar click to painted tiles`, value: open, unit: 'ms', goal: '< 500 ms', met: open < 500 });
  await waitFor(() => app.browser.execute(() => !document.querySelector('.board-view .tile-name.loading')), 30000, 'the linked pages of the tiles in view');
  await new Promise((r) => setTimeout(r, 1000));

  const geometry = await screen(app);
  const overscan = 480;
  const limit = (geometry.inView + 2) * (Math.ceil((geometry.height + 2 * overscan) / geometry.pitch) + 2);
  console.log(`  screen: ${geometry.inView} lists of ${Math.round(geometry.width)} px in view, ${Math.round(geometry.height / geometry.pitch)} tiles of ${Math.round(geometry.pitch)} px a list; drawn at most a list either side and ${overscan} px above and below: ${limit} tiles`);

  const first = '.board-view .board-lists > [data-group] .column-cards';
  const down = await wheel(app, first, 60, false);
  await app.browser.execute((s) => (document.querySelector(s).scrollTop = 0), first);
  const across = await wheel(app, '.board-view .board-lists', 30, true);
  await app.browser.execute(() => (document.querySelector('.board-view .board-lists').scrollLeft = 0));

  // The floor: the same lists with every tile in the document, copied from the drawn ones.
  const built = await app.browser.execute(() => {
    const area = document.querySelector('.board-view .board-lists');
    const floor = document.createElement('div');
    floor.id = 'bench-floor';
    floor.className = 'collection board-view standalone';
    floor.style.cssText = 'position:fixed;inset:0;z-index:5000;background:var(--canvas, #fff);display:flex;flex-direction:column';
    const lists = area.cloneNode(false);
    lists.classList.add('bench-floor-lists');
    lists.style.cssText = 'flex:1;min-height:0';
    let count = 0;
    // Tiles of the lists in view stand in for those of the lists the board does not draw.
    const pool = [...area.querySelectorAll('.column-cards > .board-tile')];
    for (const section of area.querySelectorAll(':scope > [data-group]')) {
      const column = section.cloneNode(false);
      column.removeAttribute('data-group');
      column.append(section.querySelector('.column-heading').cloneNode(true));
      const cards = document.createElement('div');
      cards.className = 'column-cards';
      const own = [...section.querySelectorAll('.column-cards > .board-tile')];
      const drawn = own.length > 0 ? own : pool;
      const total = Number(section.querySelector('.column-count').textContent);
      const parts = [];
      for (let k = 0; k < total; k++) parts.push(drawn[k % drawn.length].outerHTML.replace(/data-card="[^"]*"/, ''));
      cards.innerHTML = parts.join('');
      count += total;
      column.append(cards);
      lists.append(column);
    }
    floor.append(lists);
    document.body.append(floor);
    return count;
  });
  await new Promise((r) => setTimeout(r, 1500));
  const floorFirst = '#bench-floor .bench-floor-lists > section .column-cards';
  const floorDown = await wheel(app, floorFirst, 60, false);
  const floorAcross = await wheel(app, '#bench-floor .bench-floor-lists', 30, true);
  console.log(`  wheel, 60 steps down the first list and 30 across (static board of ${built} tiles as the floor)`);
  const line = (name, run) => `    ${name.padEnd(13)} frame p50 ${ms(pct(run.frames, 0.5))}, p95 ${ms(p95(run.frames))}; busy p95 ${ms(p95(run.busy))}; reached ${Math.round(run.reached)} px`;
  console.log(`${line('board down', down)}; most tiles ${down.tiles}`);
  console.log(line('floor down', floorDown));
  console.log(`${line('board across', across)}; most tiles ${across.tiles}`);
  console.log(line('floor across', floorAcross));
  const frames = [...down.frames, ...across.frames];
  const floorFrames = [...floorDown.frames, ...floorAcross.frames];
  const busy = [...down.busy, ...across.busy];
  const tiles = Math.max(down.tiles, across.tiles);
  result({ measure: `board, ${CARDS} cards: wheel down a list and across, frame p95`, value: p95(frames), unit: 'ms', floor: p95(floorFrames), goal: '≤ 1.25× a static board', met: p95(frames) <= 1.25 * p95(floorFrames) });
  result({ measure: `board, ${CARDS} cards: wheel down a list and across, busy per frame p95`, value: p95(busy), unit: 'ms', goal: '< 8 ms', met: p95(busy) < 8 });
  result({ measure: `board, ${CARDS} cards: most tiles in the document while scrolling`, value: tiles, unit: 'tiles', goal: `≤ a screen plus overscan (${limit})`, met: tiles <= limit });

  // The floor leaves the document while the board is dragged: hidden, its 10,000 tiles would
  // still be walked by every change of the document's style the drag makes, which no board has.
  await app.browser.execute(() => {
    window.__benchFloor = document.getElementById('bench-floor');
    window.__benchFloor.remove();
  });
  await new Promise((r) => setTimeout(r, 500));
  // The drag, as the first program made it once.
  const speed = 80 + 560 * (1 - 3 / 56) ** 2;
  const before = shaderCache(home);
  let released = before;
  const { held, drag, drop, task } = await dragAcross(app, geometry, () => (released = shaderCache(home)));
  const during = await cacheSettled(home);
  await app.browser.execute(() => document.body.append(window.__benchFloor));
  await new Promise((r) => setTimeout(r, 1000));
  const floorSlide = await slide(app, '#bench-floor .bench-floor-lists', speed, held);
  console.log(`  drag over 17 lists, auto-scrolling ${Math.round(speed)} px/s for ${held} ms`);
  console.log(`    board frame p50 ${ms(pct(drag.frames, 0.5))}, p95 ${ms(p95(drag.frames))}; busy p95 ${ms(p95(drag.busy))}; most tiles ${drag.tiles}`);
  console.log(`    floor frame p50 ${ms(pct(floorSlide.frames, 0.5))}, p95 ${ms(p95(floorSlide.frames))}; busy p95 ${ms(p95(floorSlide.busy))} (scrolled by script alike to ${Math.round(floorSlide.reached)} px in ${floorSlide.frames.length} frames)`);
  console.log(`    drop to painted card ${ms(drop)} (event task ${ms(task)}); the GL driver's shader cache grew by ${released.files - before.files} files in the drag, ${during.files - released.files} from the drop on`);
  console.log(`    the first drop of this home (in the set-up program) ${ms(firstDrop.drop)} (event task ${ms(firstDrop.task)})`);
  result({ measure: `board, ${CARDS} cards: a card dragged over 17 lists while they scroll, frame p95`, value: p95(drag.frames), unit: 'ms', floor: p95(floorSlide.frames), goal: '≤ 1.25× a static board', met: p95(drag.frames) <= 1.25 * p95(floorSlide.frames) });
  result({ measure: `board, ${CARDS} cards: drop to painted card`, value: drop, unit: 'ms', goal: '< 100 ms', met: drop < 100 });
  result({ measure: `board, ${CARDS} cards: the first drop of a fresh home (the GL driver compiling its shaders), drop to painted card`, value: firstDrop.drop, unit: 'ms' });
  await app.browser.execute(() => document.getElementById('bench-floor').remove());
  await app.hook('flush');

  // The bulk edit: a search leaves the thousand "alpha" cards, all to do; all of them start.
  await (await app.browser.$('.board-view .board-filter-trigger')).click();
  await (await app.browser.$('.board-filter input[type=search]')).waitForExist({ timeout: 5000 });
  await app.browser.keys('alpha');
  await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.board-view .column-count')].reduce((sum, el) => sum + Number(el.textContent), 0) === 1000), 10000, 'the thousand cards');
  await app.browser.keys('Escape');
  await (await app.browser.$('.board-view .board-select-trigger')).click();
  await (await app.browser.$('dialog[open] .bulk-cards')).waitForExist({ timeout: 10000 });
  const selectVisible = await app.browser.$('//dialog[@open]//button[normalize-space(.)="Select visible"]');
  await selectVisible.click();
  const status = (await app.browser.$$('dialog[open] select'))[0];
  await status.selectByAttribute('value', 'doing');
  await waitFor(async () => /^Update \d+/.test(await app.browser.execute(() => document.querySelector('dialog[open] button[type=submit]').textContent)), 10000, 'the count to update');
  const updating = await app.browser.execute(() => document.querySelector('dialog[open] button[type=submit]').textContent);
  await app.hook('flush');
  cpSync(project, copy, { recursive: true });
  await app.hook('recordSaves');
  await armPaint(app, 'click', { present: '.toast', absent: 'dialog[open]' });
  await (await app.browser.$('dialog[open] button[type=submit]')).click();
  const update = await painted(app, 'the updated board');
  const toast = await app.browser.execute(() => document.querySelector('.toast .toast-label')?.textContent);
  await app.hook('flush');
  const saves = await app.hook('recordedSaves');
  const commits = saves.commits.filter((commit) => commit.writes.length > 0);
  const writes = commits.flatMap((commit) => commit.writes);
  const saved = saves.passes.reduce((sum, pass) => sum + pass, 0);
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([copy]));
  const alone = await app.hook('commitElsewhere', writes);
  console.log(`  bulk edit: ${updating} → "${toast}"`);
  console.log(`    Update to painted board ${ms(update)}`);
  const committing = commits.reduce((sum, commit) => sum + commit.ms, 0);
  console.log(`    save: ${commits.length} commit of ${writes.length} writes in ${saves.passes.length} pass, ${ms(saved)} (of it the commit with its cache changes ${ms(committing)}); the same writes as one commit to a copy ${ms(alone)}`);
  result({ measure: `board, bulk edit of 1,000 filtered cards: Update to paint`, value: update, unit: 'ms', goal: '< 500 ms', met: update < 500 });
  result({ measure: `board, bulk edit of 1,000 filtered cards: commits of the save`, value: commits.length, unit: 'commits', goal: 'one commit', met: commits.length === 1 && writes.length >= 1000 });
  result({ measure: `board, bulk edit of 1,000 filtered cards: save`, value: saved, unit: 'ms', floor: alone, goal: '≤ 1.5× one commit of its writes to a copy', met: saved <= 1.5 * alone });
} finally {
  await app?.stop();
  if (process.env.BENCH_KEEP) console.log(`kept ${home.root} and ${root}`);
  else {
    home.cleanup();
    rmSync(root, { recursive: true, force: true });
  }
}
