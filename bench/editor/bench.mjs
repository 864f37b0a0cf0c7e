// Keystrokes in the block editor of the real testing program: 2,000 WebDriver keys per page (a
// 10,000-line page and a 1 MiB page, mixed kinds with one 2,000-line fence), a third at the
// start, the middle and the end, Enter and Backspace among them. Keys go in actions of 100, each
// key followed by a pause of a quick typist's pace, so that a key is timed on its own and not
// behind the keys the driver sent before it. Latency is keydown to a task after the next frame;
// the floor is the run's own page calls replayed on a copy of the page in
// the same web view. Also: the first frame of each page, undo, a save's main-thread time, and one
// key at a time through the view (no queue behind earlier keys): its main-thread cost; keys on the
// page with comment badges on many rows, and one badge changed at a time.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { result } from '../result.mjs';

import { page, mebibyte, pct } from './pages.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const KEYS = Number(process.env.BENCH_KEYS ?? 2000);
const BATCH = 100;
/** Between keys, in ms: about twelve keys a second. */
const PACE = Number(process.env.BENCH_PACE ?? 80);
const ENTER = '\uE007';
const BACKSPACE = '\uE003';
const CONTROL = '\uE009';

const f = (v) => `${v.toFixed(1)} ms`;

async function run(name, text) {
  const home = tempHome();
  const folder = join(home.root, 'bench');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'Page.md'), text);
  const app = await startApp(home);
  try {
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    const firstFrame = await app.hook('openEditor', 'Page.md');
    // Frames stall after the first input: warm up before timing.
    await app.hook('editorCaret', 0.5);
    await app.browser.action('key').down('w').up('w').down(BACKSPACE).up(BACKSPACE).perform();
    await new Promise((r) => setTimeout(r, 1500));
    await app.hook('editorBenchStart');
    let sent = 0;
    const typeKeys = async (share) => {
      for (let done = 0; done < share; done += BATCH) {
        let action = app.browser.action('key');
        for (let j = 0; j < Math.min(BATCH, share - done); j++) {
          const i = sent++;
          const key = i % 40 === 39 ? ENTER : i % 15 === 14 ? BACKSPACE : 'abcdefghij'[i % 10];
          action = action.down(key).up(key).pause(PACE);
        }
        await action.perform();
      }
    };
    for (const [k, at] of [0.02, 0.5, 0.98].entries()) {
      await app.hook('editorCaret', at);
      await typeKeys(Math.round(KEYS / 3) + (k === 2 ? KEYS - 3 * Math.round(KEYS / 3) : 0));
    }
    const typing = await app.hook('editorBenchStop');
    const floor = await app.hook('editorBenchReplay');
    // Undo: twenty steps back, timed the same way.
    await app.hook('editorBenchStart');
    for (let k = 0; k < 20; k++) await app.browser.action('key').down(CONTROL).down('z').up('z').up(CONTROL).perform();
    const undo = await app.hook('editorBenchStop');
    await app.hook('editorBenchReplay');
    // The main thread's own share of a key, one key at a time: the view's dispatch and the page calls in it.
    const probe = await app.hook('editorTypeProbe', 30);
    // Comment badges: keys in the middle of the page without and then with a badge on every
    // 20th row (the page view describes them anew whenever the workspace changes), and one badge
    // changed at a time on rows spread over the page.
    const share = Math.max(BATCH, Math.round(KEYS / 6));
    await app.hook('editorCaret', 0.5);
    await app.hook('editorBenchStart');
    await typeKeys(share);
    const plainKeys = (await app.hook('editorBenchStop')).latencies;
    const badged = await app.hook('editorBadges', 20);
    await app.hook('editorCaret', 0.5);
    await app.hook('editorBenchStart');
    await typeKeys(share);
    const badgedKeys = (await app.hook('editorBenchStop')).latencies;
    const badge = await app.hook('editorBadgeProbe', 40);
    await app.hook('editorBadges', 0);
    const current = await app.hook('text', 'Page.md');
    const save = await app.hook('timeSave', 'Page.md', current + 'x');
    const lat = typing.latencies;
    const p95 = pct(lat, 95);
    const floor95 = pct(floor, 95);
    console.log(
      `${name}: ${typing.keys} keys; latency p50 ${f(pct(lat, 50))}, p95 ${f(p95)}, max ${f(Math.max(...lat))}; ` +
        `floor p50 ${f(pct(floor, 50))}, p95 ${f(floor95)}; ratio p95 ${(p95 / Math.max(floor95, 0.001)).toFixed(1)}; ` +
        `goal p95 < 16 ms: ${p95 < 16 ? 'met' : 'missed'}`,
    );
    result({ measure: `block editor, ${name}: key to painted frame, p95`, value: p95, unit: 'ms', floor: floor95, goal: 'p95 < 16 ms', met: p95 < 16 });
    console.log(
      `${name}: first frame ${f(firstFrame)}; undo p50 ${f(pct(undo.latencies, 50))}, p95 ${f(pct(undo.latencies, 95))}; ` +
        `save: longest main-thread task ${f(save.longest)}, main thread in all ${f(save.total - save.host + save.handover)} (total ${f(save.total)})`,
    );
    console.log(
      `${name}: one key at a time, main thread: dispatch p50 ${f(pct(probe.sync, 50))}, p95 ${f(pct(probe.sync, 95))}; ` +
        `page calls in it p50 ${f(pct(probe.page, 50))}, p95 ${f(pct(probe.page, 95))}`,
    );
    const plain95 = pct(plainKeys, 95);
    const badged95 = pct(badgedKeys, 95);
    const badge95 = pct(badge.frame, 95);
    console.log(
      `${name}: ${share} keys with ${badged} rows badged p95 ${f(badged95)} vs ${f(plain95)} without; ` +
        `one badge changed: the editor's redraw p50 ${f(pct(badge.sync, 50))}, p95 ${f(pct(badge.sync, 95))}, to painted frame p50 ${f(pct(badge.frame, 50))}, p95 ${f(badge95)}`,
    );
    result({ measure: `block editor, ${name}: keys with a comment badge on every 20th row, p95`, value: badged95, unit: 'ms', floor: plain95, goal: '≤ 1.25× the same keys without badges', met: badged95 <= 1.25 * plain95 });
    result({ measure: `block editor, ${name}: one comment badge changed to painted frame, p95`, value: badge95, unit: 'ms', floor: plain95, goal: '≤ a key to painted frame, p95', met: badge95 <= plain95 });
  } finally {
    await app.stop();
    home.cleanup();
  }
}

await run('10,000 lines', page(10000));
if (!process.env.BENCH_ONLY_SMALL) await run('1 MiB', mebibyte());
