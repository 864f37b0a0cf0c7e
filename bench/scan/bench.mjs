// The folder scan of a large project while the window is otherwise idle, in the real testing
// program: 20,000 one-paragraph pages in 40 folders, opened and indexed. A 4 ms timer in the page
// records the longest stretch the main thread was held (the longest task), median of 5 rounds:
// - the window regains focus and the whole folder is listed and compared, nothing changed;
// - another program appends a line to a page that is not open (its word is searchable after).
// The floor is the same timer over the same stretch with nothing happening.
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor, openFolderInEnglish } = await import('../../e2e/lib/app.mjs');

const PAGES = Number(process.env.BENCH_PAGES ?? 20000);
const FOLDERS = 40;
const ROUNDS = 5;
const SETTLE = 3000;
const pause = (time) => new Promise((done) => setTimeout(done, time));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const name = (k) => `n${String(k).padStart(5, '0')}`;

function corpus(folder) {
  for (let f = 0; f < FOLDERS; f++) mkdirSync(join(folder, `f${f}`), { recursive: true });
  for (let k = 0; k < PAGES; k++) {
    const next = (k * 7919 + 1) % PAGES;
    writeFileSync(join(folder, `f${k % FOLDERS}`, `${name(k)}.md`), `# ${name(k)}\n\nNotes, see [${name(next)}](../f${next % FOLDERS}/${name(next)}.md).\n`);
  }
}

const WATCH = () => {
  const held = { max: 0, last: performance.now(), done: false };
  window.__held = held;
  const tick = () => {
    const now = performance.now();
    held.max = Math.max(held.max, now - held.last);
    held.last = now;
    if (!held.done) setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
};
const HELD = () => {
  window.__held.done = true;
  return window.__held.max;
};

const home = tempHome();
home.env.LANGUAGE = 'en';
const folder = join(home.root, 'project');
mkdirSync(folder, { recursive: true });
corpus(folder);
const app = await startApp(home);
const browser = app.browser;
try {
  await openFolderInEnglish(app, home, folder);
  await (await browser.$('.workspace .sidebar')).waitForExist({ timeout: 120000 });
  await waitFor(async () => (await app.hook('indexStatus'))?.settled, 600000, 'the index');
  await pause(SETTLE);

  const idle = [];
  const focus = [];
  const edit = [];
  for (let round = 0; round < ROUNDS; round++) {
    await browser.execute(WATCH);
    await pause(SETTLE);
    idle.push(await browser.execute(HELD));

    await browser.execute(WATCH);
    await browser.execute(() => window.dispatchEvent(new Event('focus')));
    await pause(SETTLE);
    focus.push(await browser.execute(HELD));

    const word = `outside${round}word`;
    await browser.execute(WATCH);
    appendFileSync(join(folder, 'f1', `${name(1)}.md`), `\nAlso ${word}.\n`);
    await pause(SETTLE);
    edit.push(await browser.execute(HELD));
    // Asked only after the timer stopped: a search of the whole index is a long task of its own.
    await waitFor(async () => (await app.hook('search', word))?.hits?.length > 0, 120000, 'the outside edit in the index');
    await pause(1000);
  }
  console.log(`idle ${idle.map(Math.round)} ms, focus ${focus.map(Math.round)} ms, outside edit ${edit.map(Math.round)} ms`);
  const floor = median(idle);
  result({ measure: `folder scan, ${PAGES} pages: window focused, nothing changed: longest main-thread task`, value: median(focus), unit: 'ms', floor });
  result({ measure: `folder scan, ${PAGES} pages: an unopened page edited in place by another program: longest main-thread task`, value: median(edit), unit: 'ms', floor });
} finally {
  await app.stop();
  home.cleanup();
}
