// The personal inbox of 5,000 cards in the real testing program, against the stand-in service:
// - keystrokes in the capture field and in the filter's search field, keydown to the next frame,
//   against the same keys in a plain input added to the same page (rounds taken in turn, so the
//   machine's load falls on all three alike);
// - "Archive displayed cards" over 1,000 shown cards: the confirm click to the frame that no
//   longer shows them, and the service holding all 1,000 archived.
import { randomUUID } from 'node:crypto';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');
const { startCloud } = await import('../../e2e/lib/service.mjs');

const CARDS = 5000;
const ERRANDS = 1000;
const ROUNDS = 6;
const LONG = 300_000;
const BOARD = '.inbox-view .inbox-board';
const PLAIN = 'bench-plain-input';

// How many rows the inbox shows, by its "Archive displayed cards (n)": a long inbox draws only
// the rows near the screen.
const shows = (app, n) => app.browser.execute((s, n) => document.querySelector(`${s} .inbox-displayed`)?.textContent === `Archive displayed cards (${n})` && !!document.querySelector(`${s} .inbox-row`), BOARD, n);

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const p95 = (values) => pct(values, 0.95);
const ms = (v) => `${v.toFixed(1)} ms`;

// Each keydown's time to the frame after it: the next animation frame, then a task after that
// frame's rendering.
const watchKeys = (app) =>
  app.browser.execute(() => {
    window.__benchKeys = [];
    if (window.__benchWatching) return;
    window.__benchWatching = true;
    const channel = new MessageChannel();
    const waiting = [];
    channel.port1.onmessage = () => {
      const start = waiting.shift();
      if (start !== undefined) window.__benchKeys.push(performance.now() - start);
    };
    window.addEventListener(
      'keydown',
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => {
          waiting.push(start);
          channel.port2.postMessage(0);
        });
      },
      true,
    );
  });

/** Types `keys` one at a time into the element `selector` (focused first); their keydown-to-frame times. */
async function typeInto(app, selector, keys) {
  await app.browser.execute((s) => document.querySelector(s).focus(), selector);
  await watchKeys(app);
  for (const key of keys) await app.browser.keys(key);
  await waitFor(() => app.browser.execute((n) => window.__benchKeys.length >= n, keys.length), LONG, 'every key framed');
  return app.browser.execute(() => window.__benchKeys.slice());
}

const home = tempHome();
home.env.LANGUAGE = 'en';
const cloud = await startCloud(home);
const { service } = cloud;
const ann = service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann Lee' });
const personal = service.createProject({ name: 'Ann’s space', owner: ann.id, personal: true });
const start = Date.now() - CARDS * 1000;
const errands = new Set();
for (let n = 0; n < CARDS; n++) {
  const id = randomUUID();
  const errand = n % (CARDS / ERRANDS) === 0;
  if (errand) errands.add(id);
  const patch = { title: errand ? `Errand ${n}: pick up the parcel` : `Idea ${n}: sketch the next step`, inboxAt: start + n * 1000, boards: [] };
  if (n % 3 === 0) patch.description = `Notes for item ${n}`;
  service.applyChange(personal.id, { kind: 'task', id, patch, expected: {} }, ann.id);
}
console.log(`  ${CARDS} inbox cards on the service, ${errands.size} of them errands`);

const app = await startApp(home);
try {
  await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
  await app.hook('openCloud', personal.id);
  await waitFor(async () => {
    await app.browser.execute(() => [...document.querySelectorAll('.nav-item[data-order-key="inbox"] .nav-label')].find((el) => el.textContent === 'Inbox')?.click());
    return shows(app, CARDS);
  }, LONG, 'every inbox row');
  console.log(`  the inbox shows ${CARDS} rows, ${await app.browser.execute((s) => document.querySelectorAll(`${s} .inbox-row`).length, BOARD)} of them drawn`);

  // The plain input: an uncontrolled field of the same page, beside the inbox.
  await app.browser.execute((id) => {
    const input = document.createElement('input');
    input.id = id;
    input.style.cssText = 'position:fixed;right:8px;bottom:8px;width:200px;z-index:9999';
    document.body.append(input);
  }, PLAIN);
  await app.browser.execute((s) => [...document.querySelectorAll(`${s} .inbox-filter-toggle`)][0].click(), BOARD);
  await waitFor(() => app.browser.execute((s) => !!document.querySelector(`${s} .inbox-filters input[type="search"]`), BOARD), LONG, 'the search field');

  const word = [...'idea 12'];
  const back = Array(word.length).fill('\uE003');
  const times = { plain: [], capture: [], filter: [] };
  for (let round = 0; round < ROUNDS; round++) {
    times.plain.push(...(await typeInto(app, `#${PLAIN}`, [...word, ...back])));
    times.capture.push(...(await typeInto(app, `${BOARD} .inbox-capture input`, [...word, ...back])));
    // The search word narrows the rows to a few hundred, and clearing it shows all again.
    times.filter.push(...(await typeInto(app, `${BOARD} .inbox-filters input[type="search"]`, [...word, ...back])));
  }
  const floor = p95(times.plain);
  for (const [kind, label] of [['capture', 'capture field'], ['filter', 'filter search']]) {
    const value = p95(times[kind]);
    console.log(`  ${label}: keydown to next frame p50 ${ms(pct(times[kind], 0.5))}, p95 ${ms(value)}; plain input p95 ${ms(floor)} (${times[kind].length} keys each)`);
    result({ measure: `inbox, ${CARDS} cards: ${label} keystroke, keydown to next frame, p95`, value, unit: 'ms', floor, goal: '≤ 1.5× a plain input in the same page', met: value <= 1.5 * floor });
  }

  // ---- archive 1,000 displayed cards ----
  await app.browser.execute((s) => {
    const field = document.querySelector(`${s} .inbox-filters input[type="search"]`);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'errand');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, BOARD);
  await waitFor(() => shows(app, ERRANDS), LONG, 'the errands shown');
  await app.browser.execute((s) => document.querySelector(`${s} .inbox-displayed`).click(), BOARD);
  await waitFor(() => app.browser.execute((n) => document.querySelectorAll('.inbox-confirm-list li').length === n, ERRANDS), LONG, 'the confirmation');
  // Confirmed once the dialog is on screen, as a reader would: a click while its opening is still
  // being drawn times that drawing too, and a quicker archive only shows more of it.
  await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  await new Promise((r) => setTimeout(r, 1000));
  // The confirm click's time to the first frame after the shown rows are gone.
  await app.browser.execute((s) => {
    window.__benchArchive = null;
    const button = document.querySelector('dialog[open] .dialog-actions .btn-primary');
    button.addEventListener(
      'click',
      (event) => {
        const begun = event.timeStamp;
        const check = () => {
          if (document.querySelectorAll(`${s} .inbox-row`).length === 0) {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => (window.__benchArchive = performance.now() - begun);
            channel.port2.postMessage(0);
          } else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      },
      { capture: true, once: true },
    );
  }, BOARD);
  await (await app.browser.$('dialog[open] .dialog-actions .btn-primary')).click();
  const archive = await waitFor(() => app.browser.execute(() => window.__benchArchive), LONG, 'the archived rows gone');
  await waitFor(() => [...errands].every((id) => service.projects.get(personal.id).tasks.get(id)?.data.inboxArchived === true), LONG, 'the errands archived on the service');
  console.log(`  archive ${ERRANDS} displayed: confirm to paint ${ms(archive)}; all ${ERRANDS} archived on the service`);
  result({ measure: `inbox, ${CARDS} cards: archive ${ERRANDS} displayed, confirm to paint`, value: archive, unit: 'ms', goal: '< 300 ms', met: archive < 300 });
} finally {
  await app.stop();
  await cloud.stop();
  if (process.env.BENCH_KEEP !== '1') home.cleanup();
}
