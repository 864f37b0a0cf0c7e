// Card files in the real testing program against the stand-in service:
// - a board of 1,000 cloud cards, each with a cover, scrolled down its column by wheel, against a
//   board of 1,000 cards without covers scrolled alike in the same run: frame intervals, and how
//   many covers were downloaded against how many tiles came near the screen;
// - 32 files of 2 MiB through "Upload and attach" (the click to all 32 on the card on the
//   service), against the same bytes sent to the service from Node one after another.
import { randomBytes, randomUUID } from 'node:crypto';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { startCloud } = await import('../../e2e/lib/service.mjs');
const { cropPng } = await import('../../e2e/lib/png.mjs');

const CARDS = 1000;
const STEPS = 60;
const FILES = 32;
const FILE_BYTES = 2 * 1024 * 1024;
const CALLS = 16;
const LONG = 300_000;
const DIALOG = 'dialog.card-dialog[open]';

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const p95 = (values) => pct(values, 0.95);
const ms = (v) => `${v.toFixed(1)} ms`;
const sleep = (t) => new Promise((r) => setTimeout(r, t));

const recordFrames = (app) =>
  app.browser.execute(() => {
    const frames = [];
    let last = performance.now();
    let running = true;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.__benchFrames = () => {
      running = false;
      return frames.slice(3);
    };
  });

/** Wheel steps down the first column: its frames, how far it went, its height and a tile's. */
async function wheelDown(app) {
  const list = '.board-view .column-cards';
  await app.browser.execute((s) => (document.querySelector(s).scrollTop = 0), list);
  await sleep(500);
  await recordFrames(app);
  const target = await app.browser.$(list);
  for (let k = 0; k < STEPS; k++) await app.browser.action('wheel').scroll({ origin: target, deltaY: 240, duration: 50 }).perform();
  await sleep(300);
  const frames = await app.browser.execute(() => window.__benchFrames());
  const [reached, height, tile] = await app.browser.execute((s) => {
    const el = document.querySelector(s);
    return [el.scrollTop, el.clientHeight, el.querySelector('.board-tile').getBoundingClientRect().height];
  }, list);
  return { frames, reached, height, tile };
}

async function openBoard(app, name) {
  const index = await waitFor(() => app.browser.execute((n) => [...document.querySelectorAll('.nav-boards .nav-label')].findIndex((el) => el.textContent === n) + 1, name), LONG, `the board ${name} listed`);
  await (await app.browser.$$('.nav-boards .nav-label'))[index - 1].click();
  await (await app.browser.$('.board-view .board-tile')).waitForExist({ timeout: LONG });
}

/** PUT of one file's bytes to the service, as the program's upload sends it. */
function put(cloud, token, project, visibility, path, bytes) {
  const url = new URL(`${cloud.origin}/v1/projects/${project}/assets/${randomUUID()}`);
  return new Promise((resolve, reject) => {
    const call = request(
      url,
      {
        method: 'PUT',
        ca: readFileSync(cloud.certs.ca),
        headers: {
          authorization: `Bearer ${token}`,
          'x-quillfen': '1',
          'x-quillfen-path': Buffer.from(path).toString('base64'),
          'x-quillfen-visibility': String(visibility),
          'content-type': 'application/octet-stream',
          'content-length': bytes.length,
        },
      },
      (answer) => {
        answer.resume();
        answer.on('end', () => (answer.statusCode === 200 ? resolve() : reject(new Error(`PUT ${answer.statusCode}`))));
      },
    );
    call.on('error', reject);
    call.end(bytes);
  });
}

const home = tempHome();
home.env.LANGUAGE = 'en';
const cloud = await startCloud(home);
const { service } = cloud;
service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann Lee' });
const app = await startApp(home);
try {
  await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
  const { project } = await app.hook('createCloud', 'Team');
  const held = service.projects.get(project);
  const synced = async () => {
    const state = await app.hook('syncState');
    return state.state === 'synced' && state.queue.length === 0;
  };

  // ---- covers ----
  const titles = Array.from({ length: CARDS }, (_, n) => `Card ${n + 1}`);
  const covered = await app.hook('cloudCards', 'Covers', titles);
  await app.hook('cloudCards', 'Plain', titles);
  await waitFor(async () => (await synced()) && held.tasks.size >= 2 * CARDS, LONG, 'the cards on the service');
  console.log(`  ${2 * CARDS} cards on the service`);
  const ramp = { width: 480, height: 270, pixel: (x, y) => [x % 256, (x + y) % 256, 255 - (y % 256)] };
  const picture = cropPng(ramp, { x: 0, y: 0, width: 480, height: 270 });
  const assets = covered.cards.map((id, n) => {
    const asset = randomUUID();
    service.putAsset(project, asset, `Attachments/cover ${n + 1}.webp`, picture);
    service.applyChange(project, { kind: 'task', id, patch: { attachments: [asset] }, expected: {} });
    return asset;
  });
  await openBoard(app, 'Covers');
  // Every card has its cover once the last tile has drawn its own; the column grows as its tiles
  // are measured, so it is scrolled to its end again until then.
  const last = covered.cards.at(-1);
  await waitFor(
    () =>
      app.browser.execute((id) => {
        const list = document.querySelector('.board-view .column-cards');
        list.scrollTop = list.scrollHeight;
        return !!document.querySelector(`[data-card="${id}"] .card-cover[data-loaded]`);
      }, last),
    LONG,
    'the last cover',
  );
  console.log('  every card shows its cover');
  // The covers downloaded from the log's entry `from` on, by asset id.
  const downloads = (from) => new Set(service.log.slice(from).filter((entry) => entry.method === 'GET' && /\/assets\/[0-9a-f-]{36}$/.test(entry.path)).map((entry) => entry.path.slice(-36)));
  // The covers near the end may still be on their way: the wheel's count starts once none has come for a second.
  let quiet = service.log.length;
  for (;;) {
    await sleep(1000);
    if (downloads(quiet).size === 0) break;
    quiet = service.log.length;
  }
  const before = service.log.length;
  const withCovers = await wheelDown(app);
  const fetched = downloads(before);
  await openBoard(app, 'Plain');
  const plain = await wheelDown(app);
  // The tiles that came within the observer's half-screen margin of the view.
  const near = Math.ceil((withCovers.reached + 2 * withCovers.height) / withCovers.tile) + 1;
  console.log(`  wheel, ${STEPS} steps down a column of ${CARDS} cards (tile ${withCovers.tile.toFixed(0)} px with a cover, ${plain.tile.toFixed(0)} px without)`);
  console.log(`    covers     frame p50 ${ms(pct(withCovers.frames, 0.5))}, p95 ${ms(p95(withCovers.frames))}; reached ${Math.round(withCovers.reached)} px; ${fetched.size} covers downloaded, ${near} tiles near the view`);
  console.log(`    no covers  frame p50 ${ms(pct(plain.frames, 0.5))}, p95 ${ms(p95(plain.frames))}; reached ${Math.round(plain.reached)} px`);
  result({ measure: `board, ${CARDS} cards with covers: wheel down a column, frame p95`, value: p95(withCovers.frames), unit: 'ms', floor: p95(plain.frames), goal: '≤ 1.25× the same board without covers', met: p95(withCovers.frames) <= 1.25 * p95(plain.frames) });
  result({ measure: `board, ${CARDS} cards with covers: covers downloaded while scrolling`, value: fetched.size, unit: 'files', floor: near, goal: 'only covers near the screen', met: fetched.size <= near && !fetched.has(assets.at(-1)) });

  // ---- 32 uploads ----
  const files = join(home.root, 'uploads');
  mkdirSync(files, { recursive: true });
  const bodies = Array.from({ length: FILES }, () => randomBytes(FILE_BYTES));
  bodies.forEach((bytes, n) => writeFileSync(join(files, `file ${n + 1}.pdf`), bytes));
  const target = await app.hook('cloudCard', 'Uploads', 'Upload target');
  await waitFor(async () => (await synced()) && held.tasks.has(target.card), LONG, 'the upload card on the service');
  await app.hook('inspectCard', target.card, target.board);
  const attach = await waitFor(
    () => app.browser.execute((s) => [...document.querySelectorAll(`${s} .card-attachments button`)].findIndex((el) => el.textContent === 'Attach') + 1, DIALOG),
    LONG,
    'the Attach button',
  );
  await (await app.browser.$$(`${DIALOG} .card-attachments button`))[attach - 1].click();
  const picker = '.attach-dialog input[type=file]';
  await (await app.browser.$(picker)).waitForExist({ timeout: LONG });
  await app.browser.execute((s) => (document.querySelector(s).hidden = false), picker);
  for (let n = 0; n < FILES; n++) await (await app.browser.$(picker)).setValue(join(files, `file ${n + 1}.pdf`));
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('.attach-review .card-file-name').length), LONG, 'the files listed').then(async () => {
    await waitFor(async () => (await app.browser.execute(() => document.querySelectorAll('.attach-review .card-file-name').length)) === FILES, LONG, 'all files listed');
  });
  const upload = await waitFor(
    () => app.browser.execute(() => [...document.querySelectorAll('.attach-dialog .dialog-actions button')].findIndex((el) => el.textContent === 'Upload and attach') + 1),
    LONG,
    'Upload and attach',
  );
  const button = (await app.browser.$$('.attach-dialog .dialog-actions button'))[upload - 1];
  const started = performance.now();
  await button.click();
  await waitFor(() => held.tasks.get(target.card)?.data.attachments?.length === FILES, LONG, 'all attached on the service');
  const program = performance.now() - started;
  const sent = held.tasks.get(target.card).data.attachments.map((id) => held.assets.get(id).bytes);
  if (!sent.every((bytes, n) => bytes.equals(bodies[n]))) throw new Error('the uploaded bytes differ from the files');

  const token = [...service.sessions.entries()].find(([, session]) => session.user === service.projects.get(project).owner)[0];
  const direct = performance.now();
  for (const [n, bytes] of bodies.entries()) await put(cloud, token, project, held.visibility, `Direct/file ${n + 1}.pdf`, bytes);
  const node = performance.now() - direct;
  console.log(`  ${FILES} files of 2 MiB: "Upload and attach" ${ms(program)} to all attached; the same bytes from Node ${ms(node)}`);
  result({ measure: `${FILES} files of 2 MiB: "Upload and attach" to all attached`, value: program, unit: 'ms', floor: node, goal: '≤ 1.5× the same bytes sent from Node', met: program <= 1.5 * node });

  // The upload step's own call, split out: one body through the client, the host and the relay,
  // against the same PUT from Node, in turn.
  const calls = { program: [], node: [] };
  for (let n = 0; n < CALLS; n++) {
    calls.program.push(await app.hook('cloudUpload', project, randomUUID(), `Split/file ${n + 1}.pdf`, held.visibility, FILE_BYTES));
    const at = performance.now();
    await put(cloud, token, project, held.visibility, `Split/node ${n + 1}.pdf`, bodies[n % FILES]);
    calls.node.push(performance.now() - at);
  }
  console.log(`  one 2 MiB upload call: program p50 ${ms(pct(calls.program, 0.5))}, p90 ${ms(pct(calls.program, 0.9))}; the same PUT from Node p50 ${ms(pct(calls.node, 0.5))}, p90 ${ms(pct(calls.node, 0.9))} (${CALLS} each)`);
} finally {
  await app.stop();
  await cloud.stop();
  if (process.env.BENCH_KEEP !== '1') home.cleanup();
}
