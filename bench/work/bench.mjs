// The workspace on a large folder project in the real testing program: the first opening of a
// generated project, its reopening from the device cache in a fresh program, and the save of one
// edited page. The page's test hooks time the steps inside the web view; the peak memory is the
// web process's high-water mark of resident memory.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const saves = Number(process.env.BENCH_SAVES ?? 7);
const corpusTool = process.env.BENCH_CORPUS;

const hook = (app, name, ...args) => app.hook(name, ...args);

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

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

async function session(home, corpus, label) {
  const app = await startApp(home);
  try {
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus]));
    const opened = await hook(app, 'openFolder');
    if (opened.pages.length < pages) throw new Error(`only ${opened.pages.length} pages opened`);
    if (opened.readOnly) throw new Error(`opened read-only: ${opened.error ?? opened.recovery}`);
    const path = opened.pages.find((page) => page.path.endsWith('.md')).path;
    const base = await hook(app, 'text', path);
    const timings = [];
    for (let k = 0; k < saves; k++) timings.push(await hook(app, 'timeSave', path, `${base}\nedit ${label} ${k}\n`));
    const memory = await webMemory(app);
    await hook(app, 'close');
    const t = opened.timings;
    console.log(`${label}: ${opened.pages.length} pages`);
    console.log(`  usable after      ${ms(t.startup)} (workspace object after ${ms(t.open)})`);
    console.log(`  folder reconciled ${ms(t.observe)}`);
    console.log(
      `  one-page save     script ${ms(median(timings.map((s) => s.total - s.host)))} (median of ${saves}), host ${ms(median(timings.map((s) => s.host)))}`,
    );
    console.log(`  web process       peak ${memory.peak.toFixed(0)} MiB, now ${memory.now.toFixed(0)} MiB`);
  } finally {
    await app.stop();
  }
}

const home = tempHome();
const corpus = join(mkdtempSync(join(tmpdir(), 'quillfen-bench-')), 'project');
try {
  const made = execFileSync(corpusTool, [corpus, String(pages)], { encoding: 'utf8' });
  console.log(`corpus: ${made.trim()}`);
  await session(home, corpus, 'first open');
  await session(home, corpus, 'reopen from the device cache');
} finally {
  home.cleanup();
  rmSync(join(corpus, '..'), { recursive: true, force: true });
}
