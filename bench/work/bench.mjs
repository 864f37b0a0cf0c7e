// The workspace on a large folder project in the real testing program: the program with no
// project open (the floor), the first opening of a generated project, its reopening from the
// device cache in a fresh program, the save of one edited page and of an edited 1 MiB page. The
// page's test hooks time the steps inside the web view; the peak memory is the web process's
// high-water mark of resident memory.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { printHeap } from '../heap.mjs';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pages = Number(process.env.BENCH_PAGES ?? 10000);
const saves = Number(process.env.BENCH_SAVES ?? 7);
const corpusTool = process.env.BENCH_CORPUS;

const hook = (app, name, ...args) => app.hook(name, ...args);

/** The highest resident size of each web process before its high-water mark was last reset, in MiB. */
const peaksBefore = new Map();

/** Peak and current resident memory of the program's web content process, in MiB; its `pid`. */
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
    return { pid, peak: Math.max(kib('VmHWM') / 1024, peaksBefore.get(pid) ?? 0), now: kib('VmRSS') / 1024 };
  }
  throw new Error('no web process found');
}

/**
 * The page's heap by owner. Walking it makes garbage of its own (some 140 MiB at 10,000 pages,
 * collected within seconds): the peak so far is kept, and once the resident size is back near
 * where it was the kernel's high-water mark is reset, so that no peak taken later counts the walk.
 */
async function heapWalk(app) {
  const before = await webMemory(app);
  const report = await hook(app, 'heapByOwner');
  for (let waited = 0; waited < 10000; waited += 250) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    if ((await webMemory(app)).now <= before.now + 16) break;
  }
  peaksBefore.set(before.pid, before.peak);
  writeFileSync(`/proc/${before.pid}/clear_refs`, '5');
  return report;
}

/** Types `count` keys at the end of the open page's editor, as a user would. */
async function typeKeys(app, count) {
  const editable = '.work-area .ProseMirror, .work-area .cm-content';
  await waitFor(() => app.browser.execute((sel) => !!document.querySelector(sel), editable), 60000, 'the page editor');
  await app.browser.execute((sel) => {
    const view = document.querySelector(sel);
    view.focus();
    const range = document.createRange();
    range.selectNodeContents(view.lastElementChild ?? view);
    range.collapse(false);
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }, editable);
  for (let k = 0; k < count; k++) await app.browser.keys(k % 10 === 9 ? ' ' : String.fromCharCode(97 + (k % 26)));
}

/** The host calls of each save by command: the first save's, then the median of all. */
function printCalls(label, perSave) {
  console.log(`  ${label}:`);
  const KiB = (chars) => `${(chars / 1024).toFixed(1)} Ki`;
  const commands = [...new Set(perSave.flatMap((calls) => calls.map((call) => call.command)))].sort();
  for (const command of commands) {
    const of = (calls) => calls.find((call) => call.command === command) ?? { calls: 0, message: 0, beside: 0, besideChars: 0, answer: 0, failed: 0 };
    const first = of(perSave[0]);
    const mid = (field) => median(perSave.map((calls) => of(calls)[field]));
    const shown = (call) => `${call.calls} calls, message ${KiB(call.message)}, beside ${call.beside} (${KiB(call.besideChars)}), answer ${KiB(call.answer)}${call.failed ? `, ${call.failed} failed` : ''}`;
    console.log(`    ${command.padEnd(24)} ${shown(first)}; median ${shown({ calls: mid('calls'), message: mid('message'), beside: mid('beside'), besideChars: mid('besideChars'), answer: mid('answer'), failed: mid('failed') })}`);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;
const LARGE = 'large/one mebibyte.md';
const script = (timing) => timing.total - timing.host;
const mainThread = (timing) => timing.total - timing.host + timing.handover;

/** A 1 MiB page made of the corpus's own pages, so that it reads like the others. */
function writeLargePage(corpus, texts) {
  let text = '';
  for (let k = 0; text.length < 1 << 20; k++) text += texts[k % texts.length] + '\n';
  mkdirSync(join(corpus, 'large'), { recursive: true });
  writeFileSync(join(corpus, LARGE), text.slice(0, 1 << 20));
}

async function hooksReady(app) {
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
}

/** The program's web process with no project open. */
async function floor(home) {
  const app = await startApp(home);
  try {
    await hooksReady(app);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const memory = await webMemory(app);
    console.log(`no project open`);
    console.log(`  web process       peak ${memory.peak.toFixed(0)} MiB, now ${memory.now.toFixed(0)} MiB`);
    return memory.peak;
  } finally {
    await app.stop();
  }
}

async function session(home, corpus, label, floorPeak, typing = false) {
  const app = await startApp(home);
  try {
    await hooksReady(app);
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([corpus]));
    const opened = await hook(app, 'openFolder');
    if (opened.pages.length < pages) throw new Error(`only ${opened.pages.length} pages opened`);
    if (opened.readOnly) throw new Error(`opened read-only: ${opened.error ?? opened.recovery}`);
    const path = opened.pages.find((page) => page.path.endsWith('.md')).path;
    const base = await hook(app, 'text', path);
    const timings = [];
    for (let k = 0; k < saves; k++) timings.push(await hook(app, 'timeSave', path, `${base}\nedit ${label} ${k}\n`));
    const reconciled = await webMemory(app);
    await waitFor(async () => (await hook(app, 'indexStatus')).settled, 180000, 'the page index');
    const indexedMemory = await webMemory(app);
    const indexedHeap = await heapWalk(app);
    printHeap(`${label}, reconciled and indexed`, indexedHeap);
    // Typing at the end of a 1 MiB page: each save follows one more line.
    const large = await hook(app, 'text', LARGE);
    const largeTimings = [];
    const largeCalls = [];
    let typed = large;
    await hook(app, 'hostCalls', true);
    for (let k = 0; k < saves; k++) {
      typed += `typed line ${label} ${k}\n`;
      largeTimings.push(await hook(app, 'timeSave', LARGE, typed));
      largeCalls.push(await hook(app, 'hostCalls', k < saves - 1));
    }
    const savedHeap = await heapWalk(app);
    // 80 keys typed at the end of the long page in its editor; the last session only, since the
    // page's tab is restored with the project.
    let openedHeap = null;
    let openedMemory = null;
    let typedHeap = null;
    let typedMemory = null;
    if (typing) {
      await hook(app, 'openTab', LARGE);
      await typeKeys(app, 1);
      await hook(app, 'flush');
      openedMemory = await webMemory(app);
      openedHeap = await heapWalk(app);
      await typeKeys(app, 80);
      await hook(app, 'flush');
      await new Promise((resolve) => setTimeout(resolve, 2500));
      typedMemory = await webMemory(app);
      typedHeap = await heapWalk(app);
    }
    const state = await hook(app, 'state');
    const memory = await webMemory(app);
    await hook(app, 'close');
    const t = opened.timings;
    console.log(`${label}: ${opened.pages.length} pages`);
    console.log(`  usable after      ${ms(t.startup)} (workspace object after ${ms(t.open)})`);
    console.log(`  folder reconciled ${ms(t.observe)}`);
    console.log(`  documents         ${opened.documents} in memory after reconciliation, ${state.documents} at the end`);
    console.log(
      `  one-page save     script ${ms(median(timings.map(script)))} (median of ${saves}), host ${ms(median(timings.map((s) => s.host)))}`,
    );
    console.log(
      `  1 MiB page save   longest task ${ms(median(largeTimings.map((s) => s.longest)))} (median of ${saves}; the longest ${ms(Math.max(...largeTimings.map((s) => s.longest)))}), main thread in all ${ms(median(largeTimings.map(mainThread)))}, script ${ms(median(largeTimings.map(script)))}, host ${ms(median(largeTimings.map((s) => s.host)))}`,
    );
    console.log(
      `  web process       peak ${reconciled.peak.toFixed(0)} MiB after reconciliation (${(reconciled.peak - floorPeak).toFixed(0)} over the floor), ${memory.peak.toFixed(0)} MiB at the end, now ${memory.now.toFixed(0)} MiB`,
    );
    console.log(`  web process now   ${reconciled.now.toFixed(0)} MiB reconciled, ${indexedMemory.now.toFixed(0)} MiB indexed`);
    printHeap('after the saves', savedHeap, indexedHeap);
    printCalls(`host calls of each 1 MiB page save (the first; the median of ${saves})`, largeCalls);
    if (typing) {
      console.log(`  web process now   ${openedMemory.now.toFixed(0)} MiB with the 1 MiB page in its editor, ${typedMemory.now.toFixed(0)} MiB after 80 keys in it`);
      printHeap('the 1 MiB page in its editor', openedHeap, savedHeap);
      printHeap('after 80 keys in it', typedHeap, openedHeap);
    }
    // The goal is about each task: the save's script in all is spread over many of them.
    const largeSave = median(largeTimings.map((s) => s.longest));
    result({ measure: `${label}, ${pages} pages: usable after`, value: t.startup, unit: 'ms', goal: '< 1 s', met: t.startup < 1000 });
    result({ measure: `${label}, ${pages} pages: folder reconciled`, value: t.observe, unit: 'ms', goal: '< 1 s', met: t.observe < 1000 });
    result({ measure: `${label}: 1 MiB page save, longest main-thread task (median of ${saves} saves)`, value: largeSave, unit: 'ms', goal: 'no task over 8 ms', met: largeSave <= 8 });
    result({ measure: `${label}, ${pages} pages: web process after reconciliation`, value: reconciled.peak, unit: 'MiB', floor: floorPeak, goal: '≤ 150 MiB over the floor', met: reconciled.peak - floorPeak <= 150 });
    result({ measure: `${label}, ${pages} pages: web process at the end (1 MiB page saved)`, value: memory.peak, unit: 'MiB', floor: floorPeak, goal: '≤ 250 MiB over the floor', met: memory.peak - floorPeak <= 250 });
  } finally {
    await app.stop();
  }
}

const home = tempHome();
const corpus = join(mkdtempSync(join(tmpdir(), 'quillfen-bench-')), 'project');
try {
  const made = execFileSync(corpusTool, [corpus, String(pages)], { encoding: 'utf8' });
  const sample = execFileSync('find', [corpus, '-name', '*.md', '-not', '-path', '*/.quillfen/*'], { encoding: 'utf8' }).trim().split('\n').slice(0, 400);
  writeLargePage(corpus, sample.map((path) => readFileSync(path, 'utf8')));
  console.log(`corpus: ${made.trim()}; and ${LARGE}`);
  const floorPeak = await floor(home);
  await session(home, corpus, 'first open', floorPeak);
  await session(home, corpus, 'reopen from the device cache', floorPeak, true);
} finally {
  home.cleanup();
  rmSync(join(corpus, '..'), { recursive: true, force: true });
}
