// The card detail in the real testing program, on a project of 20 boards and 10,000 cards, 2,000
// of them with reminders and 50 rules on the first board; a 1 MiB page whose linked line has 300
// sub-items; a card of 20 checklists of 15 items and a 15,000-character description. Measured:
// - a tile's click to the painted dialog of that large card;
// - 1,000 keys (X key events, one continuous run) at the end of its description, against the
//   same keys into a plain text area holding the same text in a modal dialog: keydown to a task
//   after the next frame;
// - keys typed in the 1 MiB page beside the open panel of its linked card, against the same page
//   with the panel closed;
// - 100 ticks of the large card's items, against 100 ticks of a plain list of 300 check boxes in
//   a modal dialog: the click to a task after the next frame;
// - card queries in the search box: the last key to the frame that paints its hits;
// - the reminder scan of a pass over the 10,000 cards.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const BOARDS = 20;
const PER_BOARD = 500;
const CARDS = BOARDS * PER_BOARD;
const REMINDERS = 2000;
const RULES = 50;
const LABELS = 50;
const KEYS = Number(process.env.BENCH_KEYS ?? 1000);
const PAGE_KEYS = Number(process.env.BENCH_PAGE_KEYS ?? 200);
const TICKS = 100;
const DELAY = 90;
const DESCRIPTION = 15000;
const LIST_NAMES = ['Backlog', 'Next', 'Doing', 'Review', 'Done'];
const REMINDER_MINUTES = [0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10080];
const COLOURS = ['gray', 'brown', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink', 'red'];

const boardId = (b) => `7c3f0d20-6e5f-4d8b-9d21-00000000b${String(b).padStart(3, '0')}`;
const listId = (b, l) => `7c3f0d20-6e5f-4d8b-9d21-0000000a${String(b).padStart(2, '0')}${String(l).padStart(2, '0')}`;
const labelId = (k) => `7c3f0d20-6e5f-4d8b-9d21-0000000e${String(k).padStart(4, '0')}`;
const cardId = (k) => `7c3f0d20-6e5f-4d8b-9d21-${String(k).padStart(12, '0')}`;
const ruleId = (k) => `7c3f0d20-6e5f-4d8b-9d21-0000000f${String(k).padStart(4, '0')}`;
const BIG = cardId(CARDS);

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const p95 = (values) => pct(values, 0.95);
const ms = (v) => `${v.toFixed(1)} ms`;
const sleep = (t) => new Promise((r) => setTimeout(r, t));
const day = (offset) => {
  const at = new Date();
  at.setHours(12, 0, 0, 0);
  at.setDate(at.getDate() + offset);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
};

function makeProject(root) {
  mkdirSync(join(root, '.quillfen/boards'), { recursive: true });
  mkdirSync(join(root, '.quillfen/tasks'), { recursive: true });
  const json = (path, value) => writeFileSync(join(root, path), JSON.stringify(value, null, 2) + '\n');
  json('.quillfen/project.json', { id: '7c3f0d20-6e5f-4d8b-9d21-000000000f01', version: 1 });
  for (let b = 0; b < BOARDS; b++) {
    json(`.quillfen/boards/${boardId(b)}.json`, {
      data: {
        columns: {},
        fields: [],
        labels: b === 0 ? Array.from({ length: LABELS }, (_, k) => ({ color: COLOURS[k % 10], id: labelId(k), name: `Label ${k + 1}` })) : [],
        lists: LIST_NAMES.map((name, l) => ({ id: listId(b, l), name })),
        name: `Board ${String(b + 1).padStart(2, '0')}`,
      },
      id: boardId(b),
      version: 1,
    });
  }
  // Every fifth card has a reminder: due from ten days ago to forty days on, at a time.
  for (let k = 0; k < CARDS; k++) {
    const b = k % BOARDS;
    const row = Math.floor(k / BOARDS);
    const data = {
      boards: [boardId(b)],
      [`list:${boardId(b)}`]: listId(b, row % LIST_NAMES.length),
      order: 1024 * (row + 1),
      priority: ['low', 'normal', 'normal', 'high'][k % 4],
      status: ['todo', 'doing', 'done'][k % 3 === 2 ? 1 : 0],
      title: k % 7 === 0 ? `Card ${k} alpha report` : `Card ${k} of board ${b + 1}`,
      due: k % 2 === 0 ? day((k % 50) - 10) : null,
    };
    if (k % 5 === 0) {
      data.due = day((k % 50) - 10);
      data.dueTime = `${String(8 + (k % 10)).padStart(2, '0')}:${String(k % 60).padStart(2, '0')}`;
      data.reminder = REMINDER_MINUTES[k % REMINDER_MINUTES.length];
    }
    if (k % 3 === 0) data.description = `Notes for card ${k}: what to check before it moves on.`;
    json(`.quillfen/tasks/${cardId(k)}.json`, { block: null, data, id: cardId(k), page: null, version: 1 });
  }
  // The large card: first in the first list of the first board.
  const words = 'the quick brown fox jumps over a lazy dog while writing the notes of a long card ';
  const description = Array.from({ length: Math.ceil(DESCRIPTION / words.length) }, () => words).join('').slice(0, DESCRIPTION - 1) + '.';
  const checklists = Array.from({ length: 20 }, (_, l) => ({
    id: `7c3f0d20-6e5f-4d8b-9d21-0000000c${String(l).padStart(4, '0')}`,
    name: `Checklist ${l + 1}`,
    items: Array.from({ length: 15 }, (_, i) => ({ id: `7c3f0d20-6e5f-4d8b-9d21-00000d${String(l).padStart(3, '0')}${String(i).padStart(3, '0')}`, text: `Item ${i + 1} of list ${l + 1}`, checked: false })),
  }));
  json(`.quillfen/tasks/${BIG}.json`, {
    block: null,
    data: { boards: [boardId(0)], checklists, description, due: null, [`list:${boardId(0)}`]: listId(0, 0), order: 1, priority: 'normal', status: 'todo', title: 'Large card' },
    id: BIG,
    page: null,
    version: 1,
  });
  // The 1 MiB page: its first line a check item with 300 sub-items, then prose.
  const items = Array.from({ length: 300 }, (_, i) => `    - [ ] Packing item ${i + 1}`);
  const prose = [];
  let size = 0;
  for (let p = 0; size < 1024 * 1024; p++) {
    // Long paragraphs: the page stays within the rows the block editor takes.
    const line = `Paragraph ${p} of the large page, with words enough to fill a few lines of notes as people write them, about the trip, the packing, the tickets and what to do on the first day there.`;
    prose.push(line, '');
    size += line.length + 2;
  }
  writeFileSync(join(root, 'Large page.md'), `# Large page\n\n- [ ] Pack for the trip\n${items.join('\n')}\n\n${prose.join('\n')}`);
}

let windowId = '';
function xtype(text) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
  execFileSync('xdotool', ['type', '--delay', String(DELAY), text], { timeout: 900000 });
}

/** Until the keys still queued behind a slow one are handled: three quick frames in a row. */
async function drained(app) {
  for (let quick = 0, start = Date.now(); quick < 3 && Date.now() - start < 120000; ) {
    const took = await app.browser.executeAsync((done) => {
      const at = performance.now();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - at), 0));
    });
    quick = took < 60 ? quick + 1 : 0;
    await sleep(200);
  }
}

/** Keydown to a task after the next frame, for each key of one continuous run. */
async function keyRun(app, text) {
  await app.hook('latencyStart');
  xtype(text);
  await sleep(500);
  await drained(app);
  return app.hook('latencyStop');
}

/** Clicks `count` check boxes under `selector` one after another: each click to a task after the next frame. */
async function ticks(app, selector, count) {
  await app.browser.execute(() => {
    const out = [];
    window.__benchTicks = out;
    window.__benchTick = (event) => {
      if (!(event.target instanceof HTMLInputElement)) return;
      const at = performance.now();
      requestAnimationFrame(() => setTimeout(() => out.push(performance.now() - at), 0));
    };
    document.addEventListener('click', window.__benchTick, true);
  });
  const boxes = await app.browser.$$(selector);
  for (let k = 0; k < count; k++) {
    await boxes[k].scrollIntoView({ block: 'center' });
    await app.browser.action('pointer').move({ origin: boxes[k] }).down().up().perform();
    await sleep(60);
  }
  await sleep(300);
  return app.browser.execute(() => {
    document.removeEventListener('click', window.__benchTick, true);
    return window.__benchTicks;
  });
}

const line = (values) => `p50 ${ms(pct(values, 0.5))}, p95 ${ms(p95(values))}, max ${ms(Math.max(...values))} (${values.length})`;

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-cards-'));
const project = join(root, 'project');
makeProject(project);
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await app.browser.setTimeout({ script: 900000 });
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  await app.browser.execute(() => localStorage.setItem('qf:language', 'en'));
  await app.browser.refresh();
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([project]));
  const setup = Date.now();
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 180000, 'the first scan');
  const linked = await app.hook('bindChecks', 'Board 02', [{ path: 'Large page.md', patches: [{ [`list:${boardId(1)}`]: listId(1, 0) }] }]);
  if (linked !== 1) throw new Error(`linked ${linked} lines`);
  const rules = Array.from({ length: RULES }, (_, k) => ({ id: ruleId(k), enabled: true, when: { kind: 'label', value: labelId(k) }, then: { kind: 'due', days: k + 1 } }));
  await app.hook('addRules', 'Board 01', rules);
  await app.hook('flush');
  // The linked card is the one card file that names a page.
  const pageCard = readdirSync(join(project, '.quillfen/tasks'))
    .filter((name) => /^[0-9a-f-]{36}\.json$/.test(name))
    .map((name) => JSON.parse(readFileSync(join(project, '.quillfen/tasks', name), 'utf8')))
    .find((card) => card.page !== null)?.id;
  console.log(`set up: ${CARDS + 1} cards on ${BOARDS} boards, ${REMINDERS} with reminders, ${RULES} rules, the large page linked, in ${Date.now() - setup} ms`);
  const pid = await app.pid();
  windowId = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['mousemove', '--window', windowId, '700', '400']);
  console.log(`load: ${readFileSync('/proc/loadavg', 'utf8').trim()}; keys: xdotool type --delay ${DELAY}`);

  // The reminder scan of a pass.
  const scan = await app.hook('reminderScan', 20);
  console.log(`  reminder scan over ${CARDS + 1} cards: ${line(scan.ms)}; ${scan.due} due, one coming: ${scan.next}`);
  result({ measure: `cards, ${CARDS} cards, ${REMINDERS} with reminders: the reminder scan of a pass, p50`, value: pct(scan.ms, 0.5), unit: 'ms' });

  // The board, and the large card's tile to its painted dialog.
  const row = await app.browser.$('.nav-boards .board-item');
  await row.waitForExist({ timeout: 60000 });
  await (await row.$('button*=Board 01')).click();
  const tile = `.board-view .board-tile[data-card="${BIG}"] .tile-name`;
  await (await app.browser.$(tile)).waitForExist({ timeout: 60000 });
  await sleep(1500);
  const opens = [];
  for (let k = 0; k < 5; k++) {
    await app.browser.execute(() => {
      const out = { at: null, painted: null };
      window.__benchOpen = out;
      window.addEventListener(
        'click',
        () => {
          out.at = performance.now();
          const tick = () => {
            if (document.querySelector('dialog.card-dialog[open] .description-field') && document.querySelectorAll('dialog.card-dialog[open] .checklist-item').length >= 300) requestAnimationFrame((now) => (out.painted = now));
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        },
        { capture: true, once: true },
      );
    });
    await (await app.browser.$(tile)).click();
    const open = await waitFor(() => app.browser.execute(() => (window.__benchOpen.painted === null ? null : window.__benchOpen.painted - window.__benchOpen.at)), 30000, 'the painted dialog');
    opens.push(open);
    if (k < 4) {
      await (await app.browser.$('dialog.card-dialog[open] > .dialog-header .dialog-close')).click();
      await waitFor(() => app.browser.execute(() => !document.querySelector('dialog.card-dialog[open]')), 10000, 'the dialog closed');
      await sleep(500);
    }
  }
  console.log(`  tile click to the painted dialog of the large card: ${line(opens)}`);
  result({ measure: 'cards, a card of 20×15 items and 15,000 characters: tile click to painted dialog, p50', value: pct(opens, 0.5), unit: 'ms' });

  // Keys at the end of its description, then the same keys into a plain text area in a dialog.
  const words = 'the quick brown fox jumps over a lazy dog while typing notes ';
  const burst = Array.from({ length: KEYS }, (_, i) => words[i % words.length]).join('');
  await (await app.browser.$('dialog.card-dialog[open] .description-field')).click();
  await app.browser.execute(() => {
    const field = document.querySelector('dialog.card-dialog[open] .description-field');
    field.setSelectionRange(field.value.length, field.value.length);
  });
  // Frames stall for a moment after the first input: warm up first.
  xtype('ab');
  await sleep(800);
  execFileSync('xdotool', ['key', '--window', windowId, 'BackSpace', 'BackSpace']);
  await sleep(500);
  const described = await keyRun(app, burst);
  const typedLength = await app.browser.execute(() => document.querySelector('dialog.card-dialog[open] .description-field').value.length);
  // Escape drops the draft; a second one closes the card.
  execFileSync('xdotool', ['key', '--window', windowId, 'Escape']);
  await sleep(300);
  execFileSync('xdotool', ['key', '--window', windowId, 'Escape']);
  await waitFor(() => app.browser.execute(() => !document.querySelector('dialog.card-dialog[open]')), 10000, 'the card closed');
  await app.browser.execute((length) => {
    const dialog = document.createElement('dialog');
    dialog.id = 'bench-floor';
    dialog.className = 'dialog wide';
    const area = document.createElement('textarea');
    area.style.cssText = 'width:640px;height:240px';
    area.value = 'x'.repeat(length);
    dialog.append(area);
    document.body.append(dialog);
    dialog.showModal();
    area.focus();
    area.setSelectionRange(length, length);
  }, DESCRIPTION);
  xtype('ab');
  await sleep(800);
  const floorKeys = await keyRun(app, burst);
  await app.browser.execute(() => document.getElementById('bench-floor').remove());
  console.log(`  ${KEYS} keys at the end of the description: ${line(described)}; typed to ${typedLength} characters`);
  console.log(`    floor, a text area in a dialog: ${line(floorKeys)}`);
  result({ measure: `cards, ${KEYS} keys into a 15,000-character description, keydown to next frame p95`, value: p95(described), unit: 'ms', floor: p95(floorKeys), goal: '≤ 1.25× a text area in a dialog', met: p95(described) <= 1.25 * p95(floorKeys) });

  // 100 ticks of the large card's items, then of a plain list in a dialog.
  await app.hook('inspectCard', BIG, boardId(0));
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('dialog.card-dialog[open] .checklist-item input[type="checkbox"]').length >= 300), 30000, 'the items');
  await sleep(800);
  const ticked = await ticks(app, 'dialog.card-dialog[open] .checklist-item input[type="checkbox"]', TICKS);
  await app.hook('flush');
  await (await app.browser.$('dialog.card-dialog[open] > .dialog-header .dialog-close')).click();
  await waitFor(() => app.browser.execute(() => !document.querySelector('dialog.card-dialog[open]')), 10000, 'the card closed');
  await app.browser.execute(() => {
    const dialog = document.createElement('dialog');
    dialog.id = 'bench-floor';
    dialog.className = 'dialog wide';
    dialog.style.cssText = 'max-height:80vh;overflow:auto';
    const list = document.createElement('ul');
    for (let k = 0; k < 300; k++) {
      const item = document.createElement('li');
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      label.append(box, ` Item ${k + 1}`);
      item.append(label);
      list.append(item);
    }
    dialog.append(list);
    document.body.append(dialog);
    dialog.showModal();
  });
  const floorTicks = await ticks(app, '#bench-floor input[type="checkbox"]', TICKS);
  await app.browser.execute(() => document.getElementById('bench-floor').remove());
  console.log(`  ${TICKS} ticks of the large card's items: ${line(ticked)}`);
  console.log(`    floor, plain check boxes in a dialog: ${line(floorTicks)}`);
  result({ measure: `cards, ${TICKS} ticks of a card's checklist items, click to next frame p95`, value: p95(ticked), unit: 'ms', floor: p95(floorTicks), goal: '≤ 1.5× plain check boxes in a dialog', met: p95(ticked) <= 1.5 * p95(floorTicks) });

  // Keys in the large page, its linked card's panel closed and then open beside it.
  await app.hook('openTab', 'Large page.md');
  await waitFor(() => app.browser.execute(() => !!document.querySelector('.page-view .block-editor [data-block][data-kind="paragraph"]')), 60000, 'the large page').catch(async (error) => {
    const seen = await app.browser.execute(() => [document.title, document.querySelector('dialog[open]')?.className ?? null, document.querySelector('.workspace-view')?.innerHTML.slice(0, 600) ?? null]);
    throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
  });
  await sleep(2000);
  const caretIn = async () => {
    const id = await app.browser.execute(() => {
      const rows = [...document.querySelectorAll('.page-view .block-editor [data-block][data-kind="paragraph"]')];
      const row = rows[Math.min(rows.length - 1, 20)];
      row.scrollIntoView({ block: 'center' });
      return row.dataset.block;
    });
    await sleep(300);
    await (await app.browser.$(`.page-view [data-block="${id}"] .block-content`)).click();
    execFileSync('xdotool', ['key', '--window', windowId, 'End']);
    await sleep(500);
  };
  const pageBurst = burst.slice(0, PAGE_KEYS);
  // The page builds its rows while keys pause: a first run of keys and a rest before measuring.
  await caretIn();
  xtype(burst.slice(0, 20));
  await drained(app);
  await sleep(10000);
  const first = await keyRun(app, pageBurst);
  if (!pageCard) throw new Error('the linked card of the large page');
  await app.hook('inspectCard', pageCard, boardId(1));
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('.side-panel .page-checklist .checklist-item').length >= 300), 30000, 'the panel with its 300 items');
  await sleep(800);
  await caretIn();
  xtype(burst.slice(0, 20));
  await drained(app);
  await sleep(3000);
  const beside = await keyRun(app, pageBurst);
  // The panel closed again: the page's own cost, once more, after the same time in the page.
  await app.browser.execute(() => document.querySelector('.side-panel .panel-title button:last-of-type')?.click());
  await waitFor(() => app.browser.execute(() => !document.querySelector('.side-panel')), 10000, 'the panel closed');
  await caretIn();
  await sleep(3000);
  const again = await keyRun(app, pageBurst);
  // The faster of the two runs without the panel is the floor.
  const alone = p95(again) <= p95(first) ? again : first;
  console.log(`  ${PAGE_KEYS} keys in the 1 MiB page, its card's panel closed: ${line(first)}; again after the panel: ${line(again)}`);
  console.log(`    with the panel of its linked card (300 items) open beside it: ${line(beside)}`);
  result({ measure: `cards, ${PAGE_KEYS} keys in a 1 MiB page beside its linked card's panel, keydown to next frame p95`, value: p95(beside), unit: 'ms', floor: p95(alone), goal: '≤ 1.25× the panel closed', met: p95(beside) <= 1.25 * p95(alone) });
  await app.hook('flush');

  // Card queries: the last key to the frame that paints the query's own hits.
  const queries = ['name:alpha', 'name:card 17', 'board:board 07', 'list:review', 'status:doing', 'priority:high', 'has:description', 'label:label 3', 'name:report due', 'alpha report'];
  const found = [];
  for (const query of queries) {
    execFileSync('xdotool', ['key', '--window', windowId, 'ctrl+k']);
    await waitFor(() => app.browser.execute(() => document.activeElement?.matches('dialog[open] .search-input')), 10000, 'the search box');
    for (const key of query.slice(0, -1)) await app.browser.keys(key);
    await sleep(600);
    await app.browser.execute((text) => {
      const out = { at: null, seen: null, painted: null };
      window.__benchQuery = out;
      window.addEventListener(
        'keydown',
        () => {
          out.at = performance.now();
          const tick = () => {
            const results = document.querySelector('#search-results');
            const settled = results?.dataset.query === text && document.querySelector('.search-group[aria-label="Cards"] .search-result, .search-status:not(:empty)');
            if (settled) {
              out.seen = performance.now();
              requestAnimationFrame((now) => (out.painted = now));
            } else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        },
        { capture: true, once: true },
      );
    }, query);
    await app.browser.keys(query.slice(-1));
    found.push(await waitFor(() => app.browser.execute(() => (window.__benchQuery.painted === null ? null : window.__benchQuery.painted - window.__benchQuery.at)), 30000, `the hits of ${query}`));
    const hits = await app.browser.execute(() => document.querySelectorAll('.search-group[aria-label="Cards"] .search-result').length);
    // The box's own account of the last search: its script time and slices against its wall time.
    const own = await app.browser.execute((text) => {
      const entry = performance.getEntriesByName('quillfen:search').filter((each) => each.detail?.text === text).at(-1);
      const at = window.__benchQuery.at;
      return entry ? { start: entry.startTime - at, wall: entry.duration, script: entry.detail.script, slices: entry.detail.slices, seen: window.__benchQuery.seen - at } : null;
    }, query);
    const searched = own ? ` (its search from ${ms(own.start)} after the key, ${ms(own.wall)}: script ${ms(own.script)} in ${own.slices} slices; hits in the document by the frame at ${ms(own.seen)})` : '';
    console.log(`    ${query.padEnd(18)} ${ms(found.at(-1))}, ${hits} hits shown${searched}`);
    execFileSync('xdotool', ['key', '--window', windowId, 'Escape']);
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), 10000, 'the search closed');
    await sleep(300);
  }
  console.log(`  card queries, last key to painted hits: ${line(found)}`);
  result({ measure: `cards, ${CARDS} cards: card query, last key to painted hits, p95`, value: p95(found), unit: 'ms', goal: '< 50 ms', met: p95(found) < 50 });
} finally {
  await app?.stop();
  if (process.env.BENCH_KEEP) console.log(`kept ${home.root} and ${root}`);
  else {
    home.cleanup();
    rmSync(root, { recursive: true, force: true });
  }
}
