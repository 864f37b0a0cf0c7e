// Keystrokes in the source editor of the real testing program: a 1 MiB page with CR LF line
// ends, 50 warm-up keys, then 1,000 keys typed by WebDriver while the page saves. Latency is
// keydown to a task posted from the next animation frame. In the same run and web view: the
// code editor alone (same extensions, same text) as the floor, and a plain text area as the
// environment. Also: opening the page and switching to source (a page too long for the block
// editor opens as its source), each to its first frame against the code editor alone opening the
// same text; one undo; and saves while typing.
import { statSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const KEYS = Number(process.env.BENCH_KEYS ?? 1000);
const WARM = 50;
const BATCH = 25;
const ENTER = '\uE007';
const BACKSPACE = '\uE003';
const CONTROL = '\uE009';

function mebibyte() {
  const lines = ['# Source bench'];
  let n = 0;
  const kinds = [
    (k) => `Paragraph ${k} with **bold**, *italic*, \`code\` and a [link](https://example.com/${k}).`,
    (k) => `## Section ${k}`,
    (k) => `- bullet item ${k}`,
    (k) => `- [ ] task ${k}`,
    (k) => `> quote ${k}`,
    (k) => `Plain line ${k} of ordinary prose, long enough to wrap once in a reading column of text.`,
    () => '',
  ];
  let size = 0;
  while (size < 1 << 20) {
    const line = kinds[n % kinds.length](n);
    lines.push(line);
    size += line.length + 2;
    n++;
  }
  return lines.join('\r\n');
}

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
};
const f = (v) => `${v.toFixed(1)} ms`;
const summary = (lat) => `p50 ${f(pct(lat, 50))}, p95 ${f(pct(lat, 95))}, max ${f(Math.max(...lat))}`;

async function type(app, count, offset = 0) {
  for (let done = 0; done < count; done += BATCH) {
    let action = app.browser.action('key');
    for (let j = 0; j < Math.min(BATCH, count - done); j++) {
      const i = offset + done + j;
      const key = i % 40 === 39 ? ENTER : i % 15 === 14 ? BACKSPACE : 'abcdefghij'[i % 10];
      action = action.down(key).up(key);
    }
    await action.perform();
  }
}

async function timed(app, count) {
  await type(app, WARM);
  await new Promise((r) => setTimeout(r, 1000));
  await app.hook('latencyStart');
  await type(app, count, WARM);
  return app.hook('latencyStop');
}

const home = tempHome();
const folder = join(home.root, 'bench');
mkdirSync(folder, { recursive: true });
const text = mebibyte();
writeFileSync(join(folder, 'Page.md'), text);
// A folder of one page opens that page by itself; a second keeps the timed opening the bench's own.
writeFileSync(join(folder, 'Other.md'), '# Other\n');
const app = await startApp(home);
try {
  const $ = (selector) => app.browser.$(selector);
  await app.browser.execute(() => localStorage.setItem('qf:language', 'en'));
  await app.browser.refresh();
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  await (await $('button=Open folder')).waitForClickable({ timeout: 20000 });
  await (await $('button=Open folder')).click();
  await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 2, 30000, 'the tree');
  // Timed in the page, from the start to a task after the frame that shows `selector`, as the
  // code editor alone is below.
  const until = (selector, act, arg) =>
    app.browser.executeAsync(
      (selector, act, arg, done) => {
        const start = performance.now();
        if (act === 'open') window.__quillfenTest.openTab(arg).catch(() => {});
        else document.querySelectorAll('.page-mode button')[1].click();
        const check = () => (document.querySelector(selector) ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0)) : requestAnimationFrame(check));
        check();
      },
      selector,
      act,
      arg,
    );
  // A page of more rows than the block editor takes opens as its source, with a notice in place
  // of the mode buttons: its opening is timed to the source editor, and there is no switch.
  const open = await until('.page-view .block-editor [data-block], .source-editor .cm-content', 'open', 'Page.md');
  const asSource = await (await $('.page-mode-note')).isExisting();
  let toSource = null;
  if (!asSource) toSource = await until('.source-editor .cm-content', 'switch');
  await (await $('.source-editor .cm-content')).click();
  await app.browser.keys([CONTROL, 'End']);
  await app.browser.keys([CONTROL]);
  const page = join(folder, 'Page.md');
  const saves = new Set();
  const watch = setInterval(() => {
    try {
      saves.add(statSync(page).mtimeMs);
    } catch {}
  }, 20);
  const before = statSync(page).mtimeMs;
  const typing = await timed(app, KEYS);
  await new Promise((r) => setTimeout(r, 1500));
  clearInterval(watch);
  saves.delete(before);
  await app.hook('latencyStart');
  await app.browser.action('key').down(CONTROL).down('z').up('z').up(CONTROL).perform();
  const undo = await app.hook('latencyStop');
  const editorText = text.replaceAll('\r\n', '\n');
  await app.hook('sourceFloor', 'codemirror', editorText);
  const floor = await timed(app, KEYS);
  await app.hook('sourceFloor', 'textarea', editorText);
  const area = await timed(app, KEYS);
  await app.hook('sourceFloorClose');
  // The code editor alone opening the same text, to a task after its second frame (as in
  // bench/editor): the floor of the page's opening as its source, or of the switch to it.
  const floorOpen = await app.browser.executeAsync((text, done) => {
    const start = performance.now();
    window.__quillfenTest.sourceFloor('codemirror', text).then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0))));
  }, editorText);
  await app.hook('sourceFloorClose');
  const p95 = pct(typing, 95);
  const floor95 = pct(floor, 95);
  console.log(`1 MiB CR LF page, ${typing.length} keys: source editor ${summary(typing)}`);
  console.log(`  code editor alone ${summary(floor)}; text area ${summary(area)}`);
  console.log(`  ratio p95 ${(p95 / Math.max(floor95, 0.001)).toFixed(2)}; goal p95 < 16 ms and <= 1.5x: ${p95 < 16 && p95 <= 1.5 * floor95 ? 'met' : 'missed'}`);
  result({ measure: 'source editor, 1 MiB CR LF page: key to painted frame, p95', value: p95, unit: 'ms', floor: floor95, goal: 'p95 < 16 ms and ≤ 1.5× the code editor alone', met: p95 < 16 && p95 <= 1.5 * floor95 });
  console.log(`  open ${f(open)} (to the page's first frame${asSource ? ', opened as its source' : ''}), switch to source ${toSource === null ? 'none (too many rows for blocks)' : f(toSource)}, the code editor alone opening ${f(floorOpen)}; one undo ${summary(undo)}, saves while typing ${saves.size}`);
  const [measure, value] = asSource ? ['open as its source', open] : ['switch to source', toSource];
  result({ measure: `source editor, 1 MiB CR LF page: ${measure}`, value, unit: 'ms', floor: floorOpen, goal: '≤ 1.5× the code editor alone opening', met: value <= 1.5 * floorOpen });
} finally {
  await app.stop();
  home.cleanup();
}
