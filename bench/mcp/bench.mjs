// Agent calls end to end: 1,000 sequential quillfen_list calls from the official SDK client
// through `quillfen --mcp`, the host and the page's link responder (20 files) and back, against
// the floor of the same calls as bare TLS echoes measured in the same run.
import { execFileSync } from 'node:child_process';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { connectBridge } = await import('../../e2e/lib/mcp.mjs');

const calls = Number(process.env.BENCH_CALLS ?? 1000);
const echo = process.env.BENCH_ECHO;

const files = Array.from({ length: 20 }, (_, i) => `notes/page-${String(i + 1).padStart(2, '0')}.md`);
const table = {
  _tools: { value: { ready: true, writable: false } },
  quillfen_list: { value: { paths: files, total: files.length, offset: 0 } },
};

const quantile = (sorted, q) => sorted[Math.floor(q * (sorted.length - 1))];

const home = tempHome();
const app = await startApp(home);
let transport;
try {
  await waitFor(() => app.browser.execute(() => Boolean(window.__quillfenLinks)), 15000, 'the link responder');
  const { config } = await app.browser.executeAsync(
    (table, done) => window.__quillfenLinks.open(15, table).then(done),
    table,
  );
  const bridge = await connectBridge(config, { name: 'bench' });
  transport = bridge.transport;
  const client = bridge.client;
  for (let i = 0; i < 50; i++) await client.callTool({ name: 'quillfen_list', arguments: {} });
  const times = [];
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    const result = await client.callTool({ name: 'quillfen_list', arguments: {} });
    times.push(performance.now() - start);
    if (result.isError || result.structuredContent.paths.length !== 20) throw new Error(`call ${i} failed`);
  }
  times.sort((a, b) => a - b);
  const floor = JSON.parse(execFileSync(echo, [String(calls)], { encoding: 'utf8' }));
  const p50 = quantile(times, 0.5);
  const p99 = quantile(times, 0.99);
  console.log(`${calls} quillfen_list calls (SDK client → bridge → host → page → back)`);
  console.log(`  end to end   p50 ${p50.toFixed(2)} ms, p99 ${p99.toFixed(2)} ms`);
  console.log(`  TLS echo     p50 ${floor.p50.toFixed(2)} ms, p99 ${floor.p99.toFixed(2)} ms (floor)`);
  console.log(`  ratio        p50 ${(p50 / floor.p50).toFixed(2)}x, p99 ${(p99 / floor.p99).toFixed(2)}x (goal: within 3x)`);
  result({ measure: 'agent call end to end (quillfen_list), p50', value: p50, unit: 'ms', floor: floor.p50, goal: 'within 3× the TLS echo', met: p50 <= 3 * floor.p50 });
  result({ measure: 'agent call end to end (quillfen_list), p99', value: p99, unit: 'ms', floor: floor.p99, goal: 'within 3× the TLS echo', met: p99 <= 3 * floor.p99 });
} finally {
  await transport?.close();
  await app.stop();
  home.cleanup();
}
