// Two programs in one page of a cloud project, against the stand-in service over HTTPS: Ann's
// program gets a key every 125 ms (8 a second) for BENCH_SECONDS (60) through WebDriver key
// actions into its editor; Bob's program has the page open and its editor's text is watched for
// each key's letter. Latency is Ann's keydown to the letter in Bob's editor, both read from the
// machine's clock (`performance.timeOrigin + now()` in each page).
// Floor, in the same run: two Node clients and the same stand-in, one posting the page updates
// Ann's program sent (the same bytes, in order, one every 125 ms, each after the one before is
// answered) as commands, the other on the live channel applying each frame's page state to its
// own document, timed from the update's turn to its letter in the other document.
// Goal: the p95 ≤ 3× the floor's p95 + 40 ms (the program's 30 ms save delay and 10 ms kick).
import { Agent, request } from 'node:https';
import { readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { pressChord } = await import('../../e2e/lib/keys.mjs');
const { joinCloud, startCloud, untilSynced, webYjs } = await import('../../e2e/lib/service.mjs');
const { default: WebSocket } = await import('../../e2e/node_modules/ws/wrapper.mjs');

const SECONDS = Number(process.env.BENCH_SECONDS ?? 60);
const INTERVAL = 125;
const KEYS = Math.round((SECONDS * 1000) / INTERVAL);
const letters = 'abcdefghijklmnopqrstuvwxyz';
const typed = Array.from({ length: KEYS }, (_, i) => letters[i % letters.length]).join('');
// The page's last row, which the keys go at the end of; each side reads the letters after it.
const LEAD = 'keys:';
const run = (text) => new RegExp(`${LEAD}([a-z]*)`).exec(text)?.[1] ?? '';

const Y = await webYjs();
const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
};
const ms = (v) => `${v.toFixed(1)} ms`;
const figures = (lat) => `p50 ${ms(pct(lat, 50))}, p95 ${ms(pct(lat, 95))}, max ${ms(Math.max(...lat))} (${lat.length})`;
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const sleep = (t) => new Promise((done) => setTimeout(done, t));

/** Calls `send(k)` for k = 0…count-1 at start + k × INTERVAL (at once when late); answers how late each was. */
async function paced(count, send) {
  const start = performance.now() + 200;
  const late = [];
  for (let k = 0; k < count; k++) {
    const due = start + k * INTERVAL;
    const wait = due - performance.now();
    if (wait > 0) await sleep(wait);
    late.push(performance.now() - due);
    await send(k, due);
  }
  return late;
}

const home = tempHome();
home.env.LANGUAGE = 'en';
const other = tempHome();
other.env.LANGUAGE = 'en';
const cloud = await startCloud(home);
const { service } = cloud;
const ann = service.addUser({ email: 'ann@example.com', password: 'pw-ann-typing', name: 'Ann' });
const bob = service.addUser({ email: 'bob@example.com', password: 'pw-bob-typing', name: 'Bob' });
const keyring = await joinCloud(other, cloud);
const apps = [];

/** The program half: Ann types, Bob watches; answers the latencies and the page updates Ann sent. */
async function programs() {
  const a = await startApp(home);
  apps.push(a);
  await a.hook('login', { email: ann.email, password: ann.password });
  const { project } = await a.hook('createCloud', 'Typing');
  const page = await a.hook('createPage', 'Typing.md', `# Typing\n\n${LEAD}`);
  await a.hook('openTab', 'Typing.md');
  await untilSynced(a, 'the page at the service');
  service.projects.get(project).members.set(bob.id, { role: 3 });
  const b = await startApp(other);
  apps.push(b);
  await b.hook('login', { email: bob.email, password: bob.password });
  await b.hook('openCloud', project);
  await b.hook('openTab', 'Typing.md');
  await untilSynced(b, 'Bob synced');
  await waitFor(() => [...service.liveChannels].filter((c) => c.joined && c.project === project).length === 2, 30000, 'both on the live channel');
  const editorText = (app) => app.browser.execute(() => [...document.querySelectorAll('.page-view .block-content')].map((row) => row.textContent).join('\n'));
  await waitFor(async () => (await editorText(b)).includes(LEAD), 30000, 'the page in Bob\'s editor');

  // Ann's caret at the end of the page, in her editor's own focus (two windows share the display).
  const editor = await a.browser.$('.page-view .ProseMirror');
  await a.browser.action('pointer').move({ origin: editor }).down().up().perform();
  await waitFor(() => a.browser.execute(() => !!document.activeElement?.closest('.ProseMirror')), 30000, 'Ann\'s editor focused');
  await pressChord(a.browser, ['Control'], 'End');
  await untilSynced(a, 'Ann synced before typing');

  await a.browser.execute(() => {
    const down = [];
    window.__typing = down;
    window.addEventListener('keydown', (e) => /^[a-z]$/.test(e.key) && down.push(performance.timeOrigin + performance.now()), true);
  });
  await b.browser.execute((lead) => {
    const arrived = [];
    window.__typing = arrived;
    const pattern = new RegExp(`${lead}([a-z]*)`);
    const read = () => {
      const text = [...document.querySelectorAll('.page-view .block-content')].map((row) => row.textContent).join('\n');
      const seen = pattern.exec(text)?.[1].length ?? 0;
      if (seen > arrived.length) {
        const now = performance.timeOrigin + performance.now();
        while (arrived.length < seen) arrived.push(now);
      }
    };
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, LEAD);

  const initial = Y.encodeStateAsUpdate(service.pageDoc(project, page));
  const logFrom = service.log.length;
  // When the service has applied each of the page's updates (its live frame goes out then), in
  // the same clock, to split the latency at the service.
  const applied = [];
  service.changeListeners.push((p, version, id) => p.id === project && id === page && applied.push(performance.timeOrigin + performance.now()));
  // When each of Ann's calls reached the service, to see what her exchange does before it sends.
  const calls = [];
  const dispatch = service.dispatch;
  service.dispatch = (method, path, query, headers, raw) => {
    if (headers['x-quillfen-account'] === ann.id) calls.push({ at: performance.timeOrigin + performance.now(), pull: path.endsWith('/changes'), command: method === 'POST' && path === `/projects/${project}/commands` });
    return dispatch(method, path, query, headers, raw);
  };
  const load = loadavg();
  const late = await paced(KEYS, (k) => a.browser.action('key').down(typed[k]).up(typed[k]).perform());
  const down = await waitFor(async () => {
    const list = await a.browser.execute(() => window.__typing);
    return list.length >= KEYS ? list : null;
  }, 30000, 'every keydown at Ann');
  const arrived = await waitFor(async () => {
    const list = await b.browser.execute(() => window.__typing);
    return list.length >= KEYS ? list : null;
  }, 30000, 'every letter at Bob').catch(async (e) => {
    const seen = await b.browser.execute(() => window.__typing.length);
    throw new Error(`${e.message}: Ann's editor ${JSON.stringify(await editorText(a))}, Bob's ${JSON.stringify(await editorText(b))} (${seen} seen), the service ${JSON.stringify(service.pageText(project, 'Typing.md'))}`);
  });
  const texts = [await editorText(a), await editorText(b)].map(run);
  if (texts[0] !== typed || texts[1] !== typed) throw new Error(`the typed run differs: Ann ${texts[0].length}, Bob ${texts[1].length} letters, ${KEYS} typed`);
  const latency = down.slice(0, KEYS).map((t, k) => arrived[k] - t);
  const updates = service.log
    .slice(logFrom)
    .filter((entry) => entry.method === 'POST' && entry.path === `/projects/${project}/commands` && entry.body?.change?.kind === 'page' && entry.body.change.id === page && entry.status === 200)
    .map((entry) => ({ visibility: entry.body.visibility, update: entry.body.change.update }));
  service.dispatch = dispatch;
  const pulls = (user) => service.log.slice(logFrom).filter((entry) => entry.path.includes('/changes') && entry.account === user.id).length;
  // Each key's latency split where the service applied the first update that holds its letter.
  const lengths = letterCounts(initial, updates);
  let split = null;
  const commands = calls.filter((call) => call.command);
  if (applied.length === updates.length && commands.length === updates.length) {
    split = { sent: [], there: [], on: [], pulled: 0, toPull: [], pullToCommand: [] };
    for (let k = 0, i = 0; k < KEYS; k++) {
      while (lengths[i] < k + 1) i++;
      split.sent.push(commands[i].at - down[k]);
      split.there.push(applied[i] - commands[i].at);
      split.on.push(arrived[k] - applied[i]);
      // A pull between the key and its command: the exchange's pull before it sends.
      const pull = calls.find((call) => call.pull && call.at > down[k] && call.at < commands[i].at);
      if (pull) {
        split.pulled++;
        split.toPull.push(pull.at - down[k]);
        split.pullToCommand.push(commands[i].at - pull.at);
      }
    }
  }
  return { latency, late, updates, initial, load, split, pulls: { ann: pulls(ann), bob: pulls(bob) } };
}

/** The letters after the lead once each update is applied in turn to `initial`. */
function letterCounts(initial, updates) {
  const scratch = new Y.Doc();
  Y.applyUpdate(scratch, initial);
  return updates.map(({ update }) => {
    Y.applyUpdate(scratch, Buffer.from(update, 'base64'));
    return run(scratch.getText('markdown').toString()).length;
  });
}

/** A JSON call of a Node client to the stand-in over HTTPS, as the program's relay makes it. */
function client(token, account) {
  const agent = new Agent({ ca: readFileSync(cloud.certs.ca), keepAlive: true });
  const origin = new URL(cloud.origin);
  return {
    agent,
    post(path, body) {
      const data = JSON.stringify(body ?? {});
      return new Promise((done, fail) => {
        const req = request(
          {
            host: origin.hostname,
            port: origin.port,
            path: `/v1${path}`,
            method: 'POST',
            agent,
            headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(data), 'x-quillfen': '1', 'x-quillfen-native': '1', 'x-quillfen-account': account, authorization: `Bearer ${token}` },
          },
          (res) => {
            const chunks = [];
            res.on('data', (c) => chunks.push(c));
            res.on('end', () => (res.statusCode === 200 ? done(JSON.parse(Buffer.concat(chunks).toString('utf8'))) : fail(new Error(`${path}: ${res.statusCode} ${Buffer.concat(chunks)}`))));
          },
        );
        req.on('error', fail);
        req.end(data);
      });
    },
  };
}

/** The floor half: the same updates between two Node clients through the stand-in. */
async function floor({ updates, initial }) {
  const project = service.createProject({ name: 'Floor', owner: ann.id });
  const page = randomUUID();
  service.applyPageUpdate(project.id, page, initial, { path: 'Typing.md' });
  // Updates that add no letter are sent but not timed.
  const lengths = letterCounts(initial, updates);
  if (lengths.at(-1) !== KEYS) throw new Error(`the updates give ${lengths.at(-1)} letters, not ${KEYS}`);

  const sender = client(service.openSession(ann, 'bench').token, ann.id);
  const watcher = client(service.openSession(ann, 'bench').token, ann.id);
  const { ticket } = await watcher.post(`/projects/${project.id}/ticket`);
  const doc = new Y.Doc();
  Y.applyUpdate(doc, initial);
  const arrived = [];
  const socket = new WebSocket(`${cloud.origin.replace('https:', 'wss:')}/v1/projects/${project.id}/live`, { ca: readFileSync(cloud.certs.ca) });
  socket.on('message', (data) => {
    const frame = JSON.parse(String(data));
    if (frame.page?.id !== page) return;
    Y.applyUpdate(doc, Buffer.from(frame.page.state, 'base64'));
    const seen = run(doc.getText('markdown').toString()).length;
    const now = performance.now();
    while (arrived.length < seen) arrived.push(now);
  });
  await new Promise((done, fail) => {
    socket.once('open', done);
    socket.once('error', fail);
  });
  socket.send(JSON.stringify({ ticket, protocol: 1 }));
  await waitFor(() => [...service.liveChannels].some((c) => c.joined && c.project === project.id), 30000, 'the Node client on the live channel');

  const turns = [];
  try {
    await paced(updates.length, async (k, due) => {
      turns[k] = due;
      await sender.post(`/projects/${project.id}/commands`, { id: randomUUID(), visibility: updates[k].visibility, change: { kind: 'page', id: page, update: updates[k].update } });
    });
    await waitFor(() => arrived.length >= KEYS, 30000, 'every letter at the Node client');
  } finally {
    socket.close();
    sender.agent.destroy();
    watcher.agent.destroy();
  }
  const latency = [];
  lengths.forEach((length, k) => {
    if (length > (k === 0 ? 0 : lengths[k - 1])) latency.push(arrived[length - 1] - turns[k]);
  });
  return latency;
}

try {
  console.log(`two programs typing in one cloud page: ${KEYS} keys, one every ${INTERVAL} ms (${SECONDS} s); load ${loadavg()}`);
  const typing = await programs();
  for (const app of apps.splice(0)) await app.stop();
  const lateP95 = pct(typing.late, 95);
  console.log(`  programs: keydown → Bob's text ${figures(typing.latency)}; ${typing.updates.length} page updates sent; change pulls: Ann ${typing.pulls.ann}, Bob ${typing.pulls.bob}; key sends late p95 ${ms(lateP95)}; load at the start ${typing.load}`);
  if (typing.split) {
    const { sent, there, on, pulled, toPull, pullToCommand } = typing.split;
    console.log(`  split: keydown → Ann's command at the service ${figures(sent)}; → applied ${figures(there)}; → Bob's text ${figures(on)}`);
    if (pulled > 0) console.log(`  a pull of Ann's came between key and command for ${pulled} keys: keydown → that pull at the service ${figures(toPull)}; → the command ${figures(pullToCommand)}`);
  }
  const base = await floor(typing);
  console.log(`  floor: the same ${typing.updates.length} updates between two Node clients ${figures(base)}; load ${loadavg()}`);
  const value = pct(typing.latency, 95);
  const floorP95 = pct(base, 95);
  result({ measure: `two programs typing 8 keys/s for ${SECONDS} s in one page: keydown → other's text, p95`, value, unit: 'ms', floor: floorP95, goal: '≤ 3× floor + 40 ms', met: value <= 3 * floorP95 + 40 });
} finally {
  for (const app of apps) await app.stop().catch(() => {});
  await cloud.stop();
  keyring.stop();
  home.cleanup();
  other.cleanup();
}
