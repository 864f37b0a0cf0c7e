// Agent tools end to end on a 10,000-page folder: a read link over Notes made through the
// dialogs, then 1,000 calls of the official SDK client (400 read, 400 list, 200 search) started
// from the copied configuration. The floor is the same schedule of calls answered at once by
// the page's link responder with the same payloads, in the same run: what the executor's own
// work adds is the difference. Also in the same run: the link's preview and opening against a
// bare full reconciliation of the same folder (three links made through the dialogs, a
// reconciliation before each and after the last), keys typed in a page open in the block
// editor while six SDK clients loop reads over the link against the same keys without them (in
// alternating batches), and the web process's peak size.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { result } from '../result.mjs';
import { statusMiB, webProcess } from '../process.mjs';

const { openFolderInEnglish, startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { connectBridge } = await import('../../e2e/lib/mcp.mjs');
const { agentHelpers } = await import('../../e2e/lib/agents.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const calls = Number(process.env.BENCH_CALLS ?? 1000);
const LONG = 600000;
const QUERIES = ['plan', 'review', 'quarterly', 'встреча', 'библиотека', 'сервер'];

/** Tool of the i-th call: two reads, two lists and a search in every five. */
const toolOf = (i) => ['quillfen_read', 'quillfen_read', 'quillfen_list', 'quillfen_list', 'quillfen_search'][i % 5];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const median = (list) => quantile([...list].sort((a, b) => a - b), 0.5);
const KEYS = Number(process.env.BENCH_KEYS ?? 600);
const BATCH = 100;
/** Between keys, in ms: about twelve keys a second, as bench/editor types. */
const PACE = 80;
const BACKSPACE = '\uE003';
const READERS = 6;
/** BENCH_ONLY=links, calls or keys (comma separated) runs only those parts; the peak is always read. */
const only = new Set((process.env.BENCH_ONLY ?? 'links,calls,keys').split(',').map((part) => part.trim()));
// The calls and the keys need one link; only the links part times more.
const LINKS = only.has('links') ? 3 : 1;
// A fixed sequence, so that both runs make the same calls.
let seed = 7;
const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);

const home = tempHome();
home.env.LANGUAGE = 'en';
const project = join(home.root, 'Project');
mkdirSync(project, { recursive: true });
execFileSync(process.env.BENCH_CORPUS, ['--no-side-files', join(project, 'Notes'), String(pages), '1']);
const folders = Number(execFileSync('sh', ['-c', `find "${join(project, 'Notes')}" -mindepth 1 -type d | wc -l`], { encoding: 'utf8' }).trim());
const app = await startApp(home);
const bridges = [];
try {
  await openFolderInEnglish(app, home, project);
  await (await app.browser.$('.connect-agents')).waitForExist({ timeout: LONG });
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  // The 120 calls a minute a link allows would pace the run, not time it.
  await app.hook('agentCallLimit', 100000);
  await app.hook('agentTimes');
  const h = agentHelpers(app.browser);
  // Preview and opening, each link through the dialogs; the reconciliations between them.
  const reconciliations = [];
  const previews = [];
  const opens = [];
  let bridge = null;
  let linkConfig = null;
  for (let k = 0; k < LINKS; k++) {
    reconciliations.push(await app.hook('timeReconcile'));
    await h.createLink({ name: `Bench ${k + 1}`, rules: { Notes: false } });
    const times = await app.hook('agentTimes');
    if (times.preview.length !== 1 || times.open.length !== 1) throw new Error(`link ${k + 1}: ${JSON.stringify(times)}`);
    previews.push(times.preview[0]);
    opens.push(times.open[0]);
    if (k === 0) {
      const connected = await h.connectFromClipboard();
      bridge = connected.bridge;
      bridges.push(bridge);
      linkConfig = JSON.parse(connected.text).mcpServers[connected.name];
    }
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), LONG, 'the dialog closed');
  }
  reconciliations.push(await app.hook('timeReconcile'));
  const { client } = bridge;
  const call = async (name, args) => (await client.callTool({ name, arguments: args })).structuredContent;
  const all = [];
  for (let offset = 0; ; offset += 50) {
    const page = await call('quillfen_list', { offset, limit: 50 });
    all.push(...page.files.map((file) => file.path));
    if (!page.more) break;
  }
  if (all.length !== pages) throw new Error(`the link lists ${all.length} pages`);
  if (only.has('calls')) await waitFor(async () => !(await call('quillfen_search', { query: 'plan' })).error, LONG, 'the index');

  const schedule = Array.from({ length: calls }, (_, i) => {
    const name = toolOf(i);
    if (name === 'quillfen_read') return { name, args: { path: all[Math.floor(random() * all.length)] } };
    if (name === 'quillfen_list') return { name, args: { offset: Math.floor(random() * (all.length - 20)), limit: 20 } };
    return { name, args: { query: QUERIES[i % QUERIES.length] } };
  });
  const timed = async (c, list) => {
    const times = { quillfen_read: [], quillfen_list: [], quillfen_search: [] };
    const payloads = {};
    for (const { name, args } of list) {
      const start = performance.now();
      const answer = await c.callTool({ name, arguments: args });
      times[name].push(performance.now() - start);
      if (answer.isError) throw new Error(`${name} ${JSON.stringify(args)}: ${JSON.stringify(answer.structuredContent)}`);
      payloads[name] ??= answer.structuredContent;
    }
    for (const list of Object.values(times)) list.sort((a, b) => a - b);
    return { times, payloads };
  };
  let measured = null;
  let floor = null;
  if (only.has('calls')) {
    // Warm both paths before timing.
    await timed(client, schedule.slice(0, 50));
    measured = await timed(client, schedule);

    const table = { _tools: { value: { ready: true, writable: false } } };
    for (const [name, value] of Object.entries(measured.payloads)) table[name] = { value };
    const { config } = await app.browser.executeAsync((table, done) => window.__quillfenLinks.open(15, table).then(done), table);
    const floorBridge = await connectBridge(config, { name: 'floor' });
    bridges.push(floorBridge);
    await timed(floorBridge.client, schedule.slice(0, 50));
    floor = await timed(floorBridge.client, schedule);
  }

  // Keys in a page open in the block editor, in batches without and with six clients reading.
  const readers = [];
  for (let k = 0; k < READERS; k++) {
    const reader = await connectBridge(linkConfig, { name: `reader ${k + 1}` });
    bridges.push(reader);
    readers.push(reader.client);
  }
  const reads = schedule.filter((c) => c.name === 'quillfen_read');
  let looping = false;
  let readsDone = 0;
  const loop = async (c, k) => {
    for (let i = k; looping; i += READERS) {
      const { args } = reads[i % reads.length];
      const answer = await c.callTool({ name: 'quillfen_read', arguments: args });
      if (answer.isError) throw new Error(`read ${JSON.stringify(args)}: ${JSON.stringify(answer.structuredContent)}`);
      readsDone++;
    }
  };
  const typed = all[Math.floor(all.length / 2)];
  const typedFile = join(project, typed);
  const typedBytes = readFileSync(typedFile).length;
  await app.hook('openEditor', typed);
  await app.hook('editorCaret', 0.5);
  // Frames stall after the first input: warm up before timing.
  await app.browser.action('key').down('w').up('w').down(BACKSPACE).up(BACKSPACE).perform();
  await new Promise((r) => setTimeout(r, 1500));
  let sent = 0;
  const typeBatch = async () => {
    let action = app.browser.action('key');
    for (let j = 0; j < BATCH; j++) {
      const i = sent++;
      const key = i % 15 === 14 ? BACKSPACE : 'abcdefghij'[i % 10];
      action = action.down(key).up(key).pause(PACE);
    }
    await app.hook('editorBenchStart');
    await action.perform();
    return (await app.hook('editorBenchStop')).latencies;
  };
  const quietKeys = [];
  const readingKeys = [];
  let readingTime = 0;
  let readsTyping = 0;
  for (let batch = 0; only.has('keys') && batch < Math.max(1, Math.round(KEYS / BATCH)); batch++) {
    quietKeys.push(...(await typeBatch()));
    looping = true;
    const before = readsDone;
    const loops = readers.map((c, k) => loop(c, k));
    // Every client has its reads going before the keys start.
    await waitFor(async () => readsDone - before >= 2 * READERS, LONG, 'the reads looping');
    const at = performance.now();
    const counted = readsDone;
    try {
      readingKeys.push(...(await typeBatch()));
    } finally {
      readingTime += performance.now() - at;
      readsTyping += readsDone - counted;
      looping = false;
      await Promise.all(loops);
    }
  }
  if (only.has('keys')) {
    // Every key is on disk: a letter adds a byte, a backspace takes the letter before it back.
    await waitFor(async () => !(await app.hook('state')).busy, LONG, 'the typed page saved');
    const backspaces = Math.floor(sent / 15);
    const bytes = readFileSync(typedFile).length;
    if (bytes !== typedBytes + sent - 2 * backspaces) throw new Error(`${typed}: ${bytes} bytes on disk after ${sent} keys from ${typedBytes}`);
  }
  const web = await webProcess(app);
  const peak = web ? statusMiB(web, 'VmHWM') : NaN;

  console.log(`${calls} calls on a ${pages}-page project (${folders} folders) over a read link of Notes (${[...only].join(', ')}; load ${load()})`);
  for (const [name, label] of measured ? [['quillfen_read', 'read'], ['quillfen_list', 'list'], ['quillfen_search', 'search']] : []) {
    const t = measured.times[name];
    const f = floor.times[name];
    const p50 = quantile(t, 0.5);
    const p95 = quantile(t, 0.95);
    const p99 = quantile(t, 0.99);
    console.log(`  ${label.padEnd(7)} p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, p99 ${p99.toFixed(2)} ms; floor p50 ${quantile(f, 0.5).toFixed(2)}, p95 ${quantile(f, 0.95).toFixed(2)}, p99 ${quantile(f, 0.99).toFixed(2)} (${t.length} calls)`);
    if (label === 'search') {
      result({ measure: `agent ${label}, ${pages} pages, p95`, value: p95, unit: 'ms', floor: quantile(f, 0.95), goal: 'p95 ≤ floor + 25 ms', met: p95 <= quantile(f, 0.95) + 25 });
    } else {
      result({ measure: `agent ${label}, ${pages} pages, p50`, value: p50, unit: 'ms', floor: quantile(f, 0.5), goal: 'p50 ≤ 2× floor', met: p50 <= 2 * quantile(f, 0.5) });
      result({ measure: `agent ${label}, ${pages} pages, p99`, value: p99, unit: 'ms', floor: quantile(f, 0.99), goal: 'p99 ≤ 3× floor', met: p99 <= 3 * quantile(f, 0.99) });
    }
  }
  const fmt = (list) => list.map((v) => v.toFixed(0)).join(', ');
  const bare = median(reconciliations);
  if (only.has('links')) console.log(`  full reconciliation ${fmt(reconciliations)} ms (median ${bare.toFixed(0)}); preview ${fmt(previews)} ms; open ${fmt(opens)} ms (${LINKS} links)`);
  for (const [label, list] of only.has('links') ? [['preview', previews], ['open', opens]] : []) {
    const value = median(list);
    result({ measure: `agent link ${label}, ${pages} pages, median of ${LINKS}`, value, unit: 'ms', floor: bare, goal: '≤ 1.3× a bare full reconciliation', met: value <= 1.3 * bare });
  }
  if (only.has('keys')) {
    quietKeys.sort((a, b) => a - b);
    readingKeys.sort((a, b) => a - b);
    const quiet95 = quantile(quietKeys, 0.95);
    const reading95 = quantile(readingKeys, 0.95);
    console.log(
      `  keys in ${typed}: with ${READERS} clients reading p50 ${quantile(readingKeys, 0.5).toFixed(1)} ms, p95 ${reading95.toFixed(1)} ms (${readingKeys.length} keys, ` +
        `${(readsTyping / (readingTime / 1000)).toFixed(0)} reads/s); without p50 ${quantile(quietKeys, 0.5).toFixed(1)} ms, p95 ${quiet95.toFixed(1)} ms (${quietKeys.length} keys)`,
    );
    result({ measure: `block editor keys to painted frame while ${READERS} agent reads loop, ${pages} pages, p95`, value: reading95, unit: 'ms', floor: quiet95, goal: '≤ 1.25× the same keys without the reads', met: reading95 <= 1.25 * quiet95 });
  }
  console.log(`  web process peak ${peak.toFixed(0)} MiB`);
  result({ measure: `agent run, ${pages} pages: web process peak`, value: peak, unit: 'MiB' });
} finally {
  for (const bridge of bridges) await bridge.client.close().catch(() => {});
  await app.stop();
  home.cleanup();
}
