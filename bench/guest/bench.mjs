// The guest view in the real testing program against the stand-in service: a page of 5,000 lines
// and a board of 2,000 cards, each opened from "Shared with me". Measured in the web view, each
// against a floor of the same texts as plain elements in the same web view (goal ≤ 2×):
// - first render: the click on the entry to the first frame with every line or card shown
//   (floor: the elements made and shown);
// - re-render after a new view: another visitor's change to the frame that shows it (floor: the
//   elements made again);
// - scrolling: p95 of the frame intervals while the view scrolls 120 frames.
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { installAccounts } = await import('../../e2e/lib/service/accounts.mjs');
const { startCloud } = await import('../../e2e/lib/service.mjs');

const LINES = 5000;
const CARDS = 2000;
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const PASSWORD = 'a long pass phrase';
const ms = (v) => `${v.toFixed(1)} ms`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const words = 'the of and notes page block list card board link idea draft plan week review garden seed bed'.split(' ');
const sentence = (k, n) => Array.from({ length: n }, (_, i) => words[(k * 7 + i * 3) % words.length]).join(' ');

function pageLines() {
  const lines = [];
  for (let k = 0; k < LINES; k++) {
    const r = k % 20;
    const text = r === 0 ? `## Section ${k / 20 + 1}` : r < 8 ? `${sentence(k, 12 + (k % 17))}.` : r < 13 ? `- ${sentence(k, 6)}` : r < 15 ? `- [ ] ${sentence(k, 5)}` : r === 15 ? `> ${sentence(k, 9)}` : r === 16 ? '' : `**${sentence(k, 3)}** and [[${sentence(k, 2)}]] ${sentence(k, 8)}`;
    lines.push({ text, editable: k % 3 === 0 });
  }
  return lines;
}

function boardView() {
  const statuses = ['todo', 'doing', 'done'];
  const cards = [];
  for (let k = 0; k < CARDS; k++) cards.push({ card: `c${k}`, title: `${sentence(k, 3 + (k % 5))} ${k + 1}`, status: statuses[k % 3], due: k % 4 === 0 ? `2030-0${1 + (k % 9)}-1${k % 10}` : null, assignee: k % 5 === 0 ? 'Olive' : null });
  return { name: 'Planting', columns: { todo: 'Ideas', doing: 'Growing' }, fields: [], cards };
}

// ---- measures in the web view ----

/** Clicks the shared entry and resolves at the first frame where `count` elements match `selector`. */
const openTimed = (browser, grant, selector, count) =>
  browser.executeAsync(
    (id, sel, n, done) => {
      const button = document.querySelector(`button[data-grant="${id}"]`);
      const start = performance.now();
      button.click();
      const look = () => (document.querySelectorAll(sel).length >= n ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(look));
      requestAnimationFrame(look);
    },
    grant.id,
    selector,
    count,
  );

/** Arms a watch for `text` in the element `selector`; `changed` then gives the time from arming to the frame showing it. */
const armChange = (browser, selector, text) =>
  browser.execute(
    (sel, wanted) => {
      const start = performance.now();
      window.__benchChanged = null;
      const look = () => (document.querySelector(sel)?.textContent?.includes(wanted) ? requestAnimationFrame(() => (window.__benchChanged = performance.now() - start)) : requestAnimationFrame(look));
      requestAnimationFrame(look);
    },
    selector,
    text,
  );
const changed = (browser, selector) =>
  waitFor(() => browser.execute(() => window.__benchChanged), 60000, 'the change shown').catch(async (error) => {
    const seen = await browser.execute((sel) => ({ text: document.querySelector(sel)?.textContent ?? null, state: document.querySelector('.guest-screen')?.dataset.guestState }), selector);
    throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
  });

/** p95 of frame intervals while the nearest scrolling box of `selector` scrolls 120 frames. */
const scrollP95 = (browser, selector) =>
  browser.executeAsync((sel, done) => {
    let box = document.querySelector(sel);
    while (box && !(box.scrollHeight > box.clientHeight + 10 && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
    box ??= document.scrollingElement;
    box.scrollTop = 0;
    const gaps = [];
    let last = null;
    let frames = 0;
    const step = (now) => {
      if (last !== null) gaps.push(now - last);
      last = now;
      box.scrollTop += 120;
      if (++frames < 121) requestAnimationFrame(step);
      else {
        gaps.sort((a, b) => a - b);
        box.scrollTop = 0;
        done(gaps[Math.floor(gaps.length * 0.95)]);
      }
    };
    requestAnimationFrame(step);
  }, selector);

/** The floor: the texts as plain elements over the window, made, shown, made again and scrolled. */
const floorOf = (browser, texts, columns) =>
  browser.executeAsync(
    (all, cols, done) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;inset:0;z-index:5000;background:#fff;overflow:auto;padding:1rem';
      document.body.append(box);
      const make = (list) => {
        if (!cols) return list.map((text) => Object.assign(document.createElement('p'), { textContent: text }));
        const lanes = Array.from({ length: cols }, () => document.createElement('ul'));
        list.forEach((text, k) => lanes[k % cols].append(Object.assign(document.createElement('li'), { textContent: text })));
        const grid = document.createElement('div');
        grid.style.cssText = `display:grid;grid-template-columns:repeat(${cols},1fr)`;
        grid.append(...lanes);
        return [grid];
      };
      (async () => {
        await frame();
        let start = performance.now();
        box.replaceChildren(...make(all));
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const first = performance.now() - start;
        start = performance.now();
        box.replaceChildren(...make(all.map((text, k) => (k === 0 ? `${text} again` : text))));
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const again = performance.now() - start;
        const gaps = [];
        let last = null;
        for (let k = 0; k < 121; k++) {
          const now = await new Promise((resolve) => requestAnimationFrame(resolve));
          if (last !== null) gaps.push(now - last);
          last = now;
          box.scrollTop += 120;
        }
        gaps.sort((a, b) => a - b);
        box.remove();
        done({ first, again, scroll: gaps[Math.floor(gaps.length * 0.95)] });
      })();
    },
    texts,
    columns,
  );

const home = tempHome();
home.env.LANGUAGE = 'en';
let cloud;
let app;
try {
  cloud = await startCloud(home, { areas: [installAccounts] });
  const service = cloud.service;
  service.origin = cloud.origin;
  const olive = service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
  const gus = service.addUser({ email: 'gus@example.com', password: PASSWORD, name: 'Gus', username: 'gus' });
  const project = service.createProject({ name: 'Garden', owner: olive.id });
  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await app.hook('login', { email: 'gus@example.com', password: PASSWORD });
  await app.browser.setTimeout({ script: 300000 });
  const b = app.browser;

  const cases = [
    { kind: 'page', count: LINES, selector: '.guest-row', view: { lines: pageLines() }, resource: 'page', target: 'p1', watch: '.guest-row[data-line="1"]', change: (view, mark) => (view.lines[1].text = mark), texts: (view) => view.lines.map((l) => l.text), columns: 0 },
    { kind: 'board', count: CARDS, selector: '.guest-card', view: boardView(), resource: 'board', target: 'b1', watch: 'button[data-card="c0"]', change: (view, mark) => (view.cards[0].title = mark), texts: (view) => view.cards.map((c) => c.title), columns: 3 },
  ];
  for (const c of cases) {
    const grant = service.addGrant({ project: project.id, kind: 'invite', email: 'gus@example.com', role: 1, resource: c.resource, target: c.target, login: true, view: structuredClone(c.view) });
    grant.accepted_by = gus.id;
    const firsts = [];
    const agains = [];
    const scrolls = [];
    const floors = [];
    for (let run = 0; run < RUNS; run++) {
      await b.execute(() => window.dispatchEvent(new Event('focus')));
      await waitFor(() => b.execute((id) => !!document.querySelector(`button[data-grant="${id}"]`), grant.id), 60000, 'the shared entry');
      firsts.push(await openTimed(b, grant, c.selector, c.count));
      await waitFor(() => b.execute(() => document.querySelector('.guest-screen')?.dataset.guestState === 'view'), 60000, 'the guest view');
      const mark = `changed by another visitor ${run}`;
      await armChange(b, c.watch, mark);
      service.changeGuestView(grant.id, (view) => c.change(view, mark));
      agains.push(await changed(b, c.watch));
      scrolls.push(await scrollP95(b, c.selector));
      floors.push(await floorOf(b, c.texts(service.guestViews.get(grant.id)), c.columns));
      console.log(`  ${c.kind} run ${run + 1}: first ${ms(firsts.at(-1))}, again ${ms(agains.at(-1))}, scroll p95 ${ms(scrolls.at(-1))}; plain ${ms(floors.at(-1).first)}, ${ms(floors.at(-1).again)}, ${ms(floors.at(-1).scroll)}`);
      await (await b.$('//button[normalize-space(.)="Projects" or @aria-label="Projects"]')).click();
      await waitFor(() => b.execute(() => !document.querySelector('.guest-screen')), 60000, 'the start screen');
    }
    const what = c.kind === 'page' ? `guest page, ${LINES} lines` : `guest board, ${CARDS} cards`;
    const floor = (key) => median(floors.map((f) => f[key]));
    for (const [label, values, key] of [
      ['first render', firsts, 'first'],
      ['re-render after a new view', agains, 'again'],
      ['scroll frame time p95', scrolls, 'scroll'],
    ]) {
      const value = median(values);
      result({ measure: `${what}: ${label}`, value, unit: 'ms', floor: floor(key), goal: '≤ 2× plain elements', met: value <= 2 * floor(key) });
    }
  }
} finally {
  await app?.stop();
  await cloud?.stop();
  home.cleanup();
}
