// Search on a large folder project in the real testing program: how long the page indexer
// takes to fill the index against reading every page, what the index holds, the fixed
// queries of queries.json run as the command search runs them against `rg` on the same files,
// and re-indexing one long edited page. The page's test hooks time the work inside the web view.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const runs = 5;
const corpusTool = process.env.BENCH_CORPUS;
const queries = JSON.parse(readFileSync(new URL('./queries.json', import.meta.url), 'utf8'));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)];
const ms = (value) => `${value.toFixed(1)} ms`;

/** Peak and current resident memory of the program's web content process, in MiB. */
async function webMemory(app) {
  const program = await app.pid();
  const children = execFileSync('pgrep', ['-P', String(program)], { encoding: 'utf8' }).trim().split('\n');
  for (const pid of children) {
    let status;
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue;
    }
    if (!/^Name:\s*WebKitWebProces/m.test(status)) continue;
    const kib = (field) => Number(new RegExp(`^${field}:\\s*(\\d+)`, 'm').exec(status)[1]);
    return { peak: kib('VmHWM') / 1024, now: kib('VmRSS') / 1024 };
  }
  throw new Error('no web process found');
}

/** The literal words of a query for `rg`: excluded terms and OR, AND, "|" left out, field names dropped. */
function literals(query) {
  const out = [];
  for (const match of query.matchAll(/"([^"]*)"|(\S+)/g)) {
    const token = match[1] ?? match[2];
    if (match[2] !== undefined && (token.startsWith('-') || token === '|' || token === 'OR' || token === 'AND')) continue;
    out.push(token.replace(/^[a-z]+:/i, ''));
  }
  return out;
}

/** Milliseconds of one `rg -l -F -i` over the corpus, and how many files it listed. */
function ripgrep(words, dir) {
  const args = ['-l', '-F', '-i', '--no-messages', ...words.flatMap((word) => ['-e', word]), dir];
  const at = process.hrtime.bigint();
  const run = spawnSync('rg', args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  const took = Number(process.hrtime.bigint() - at) / 1e6;
  if (run.status !== 0 && run.status !== 1) throw new Error(`rg failed: ${run.stderr}`);
  return { ms: took, files: run.stdout.split('\n').filter(Boolean).length };
}

const home = tempHome();
const corpus = join(mkdtempSync(join(tmpdir(), 'quillfen-bench-')), 'project');
let app;
try {
  const made = execFileSync(corpusTool, ['--no-side-files', '--tags', '--code', '--images', corpus, String(pages)], { encoding: 'utf8' });
  console.log(`corpus: ${made.trim()}`);
  app = await startApp(home);
  const hook = (name, ...args) => app.hook(name, ...args);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus]));
  const opened = await hook('openFolder');
  if (opened.pages.length < pages) throw new Error(`only ${opened.pages.length} pages opened`);
  await waitFor(async () => (await hook('indexStatus')).settled, 600000, 'the first indexing');

  const indexing = await hook('timeIndexing');
  const memory = await webMemory(app);
  const s = indexing.status;
  console.log(`indexing ${indexing.pages} pages`);
  console.log(`  reading every page through the folder  ${ms(indexing.read)}`);
  console.log(`  a fresh indexer filling the index      ${ms(indexing.total)}, of it script ${ms(indexing.script)} (goal: script < reading)`);
  console.log(`  index: ${s.entries} entries, ${s.postings} postings, ${s.overflow} in the overflow`);
  console.log(`  web process: peak ${memory.peak.toFixed(0)} MiB, now ${memory.now.toFixed(0)} MiB`);
  result({ measure: `search index, ${indexing.pages} pages: script of a fresh indexer`, value: indexing.script, unit: 'ms', floor: indexing.read, goal: 'below reading every page', met: indexing.script < indexing.read });

  const rows = [];
  for (const { kind, query } of queries) {
    await hook('search', query);
    const times = [];
    let answer;
    for (let k = 0; k < runs; k++) {
      answer = await hook('search', query);
      times.push(answer.ms);
    }
    const words = literals(query);
    ripgrep(words, corpus);
    const rg = [];
    let files = 0;
    for (let k = 0; k < runs; k++) {
      const run = ripgrep(words, corpus);
      rg.push(run.ms);
      files = run.files;
    }
    rows.push({ kind, query, ms: median(times), hits: answer.hits.length, approximate: answer.approximate, rg: median(rg), files });
  }
  console.log(`queries (median of ${runs} after a warm-up; rg -l -F -i with the literal words, same files)`);
  for (const row of rows) {
    console.log(
      `  ${row.kind.padEnd(15)} ${JSON.stringify(row.query).padEnd(26)} ${ms(row.ms).padStart(9)}  ${String(row.hits).padStart(2)} hits${row.approximate ? ' ~' : '  '}  rg ${ms(row.rg).padStart(8)} ${String(row.files).padStart(5)} files  ×${(row.ms / row.rg).toFixed(2)}`,
    );
  }
  const times = rows.map((row) => row.ms);
  const worst = rows.reduce((a, b) => (b.ms / b.rg > a.ms / a.rg ? b : a));
  console.log(`  p50 ${ms(percentile(times, 50))}, p95 ${ms(percentile(times, 95))}, max ${ms(Math.max(...times))} (goal: p95 < 50 ms)`);
  console.log(`  worst against rg: ${JSON.stringify(worst.query)} ×${(worst.ms / worst.rg).toFixed(2)} (goal: every query ≤ ×2)`);
  result({ measure: `search engine, ${pages} pages: fixed queries, p95`, value: percentile(times, 95), unit: 'ms', goal: 'p95 < 50 ms', met: percentile(times, 95) < 50 });
  result({ measure: `search engine, ${pages} pages: worst query against rg (${JSON.stringify(worst.query)})`, value: worst.ms, unit: 'ms', floor: worst.rg, goal: 'every query ≤ 2× rg', met: worst.ms <= 2 * worst.rg });

  const path = opened.pages.find((page) => page.path.endsWith('.md')).path;
  const words = 'Нужно обсудить план на следующую неделю и проверить заметки. The project needs a clear plan for next week. ';
  const long = words.repeat(Math.ceil(32000 / words.length)).slice(0, 32000);
  // Each edit changes a word in the middle, as typing does; the clock is 1 ms coarse, so 50 are timed together.
  const edits = Array.from({ length: 50 }, (_, k) => `${long.slice(0, 16000)}${String(k).padStart(2, '0')}${long.slice(16002)}`);
  const reindex = [];
  for (let k = 0; k < 5; k++) reindex.push(await hook('timeReindex', path, edits));
  console.log(`re-indexing one edited 32,000-character page: ${ms(median(reindex))} per edit (median of 5 runs of 50; goal < 5 ms)`);
  result({ measure: 're-indexing one edited 32,000-character page, per edit', value: median(reindex), unit: 'ms', goal: '< 5 ms', met: median(reindex) < 5 });
  await hook('close');
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(join(corpus, '..'), { recursive: true, force: true });
}
