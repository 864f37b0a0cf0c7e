// Agent tools end to end on a 10,000-page folder: a read link over Notes made through the
// dialogs, then 1,000 calls of the official SDK client (400 read, 400 list, 200 search) started
// from the copied configuration. The floor is the same schedule of calls answered at once by
// the page's link responder with the same payloads, in the same run: what the executor's own
// work adds is the difference.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { openFolderInEnglish, startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { connectBridge } = await import('../../e2e/lib/mcp.mjs');
const { agentHelpers } = await import('../../e2e/lib/agents.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const calls = Number(process.env.BENCH_CALLS ?? 1000);
const LONG = 600000;
const QUERIES = ['plan', 'review', 'quarterly', 'встреча', 'библиотека', 'сервер'];

/** Tool of the i-th call: two reads, two lists and a search in every five. */
const toolOf = (i) => ['quillfen_read', 'quillfen_read', 'quillfen_list', 'quillfen_list', 'quillfen_search'][i % 5];
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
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
  const h = agentHelpers(app.browser);
  await h.createLink({ name: 'Bench', rules: { Notes: false } });
  const { bridge } = await h.connectFromClipboard();
  bridges.push(bridge);
  await app.browser.keys('Escape');
  const { client } = bridge;
  const call = async (name, args) => (await client.callTool({ name, arguments: args })).structuredContent;
  const all = [];
  for (let offset = 0; ; offset += 50) {
    const page = await call('quillfen_list', { offset, limit: 50 });
    all.push(...page.files.map((file) => file.path));
    if (!page.more) break;
  }
  if (all.length !== pages) throw new Error(`the link lists ${all.length} pages`);
  await waitFor(async () => !(await call('quillfen_search', { query: 'plan' })).error, LONG, 'the index');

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
  // Warm both paths before timing.
  await timed(client, schedule.slice(0, 50));
  const measured = await timed(client, schedule);

  const table = { _tools: { value: { ready: true, writable: false } } };
  for (const [name, value] of Object.entries(measured.payloads)) table[name] = { value };
  const { config } = await app.browser.executeAsync((table, done) => window.__quillfenLinks.open(15, table).then(done), table);
  const floorBridge = await connectBridge(config, { name: 'floor' });
  bridges.push(floorBridge);
  await timed(floorBridge.client, schedule.slice(0, 50));
  const floor = await timed(floorBridge.client, schedule);

  console.log(`${calls} calls on a ${pages}-page project (${folders} folders) over a read link of Notes`);
  for (const [name, label] of [['quillfen_read', 'read'], ['quillfen_list', 'list'], ['quillfen_search', 'search']]) {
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
} finally {
  for (const bridge of bridges) await bridge.client.close().catch(() => {});
  await app.stop();
  home.cleanup();
}
