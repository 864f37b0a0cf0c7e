// Board export, board copy and list move on the boards corpus (bench/boards/corpus.mjs) in the
// real testing program:
// - "Export board" of the 10,000-card board with archived cards, per format: the preparation
//   (with the longest frame gap while it runs) and "Download" to the host's answer, split into
//   build, verify and save; against a floor of the same entry texts packed by one zipSync (CSV
//   and JSON: the text) and written by the host's save, in the same run;
// - "Create board" of a copy with cards, the move of a 2,500-card list to another board and its
//   undo: click to the end of the commit, against the same side files sent as one plain commit
//   to another folder.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';
import { linkCorpus, writeBoardsCorpus } from '../boards/corpus.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const pause = (time) => new Promise((done) => setTimeout(done, time));
const ms = (v) => `${v.toFixed(0)} ms`;

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-copies-'));
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
const dialogs = (answers) => writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify(answers));
const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
const click = async (selector) => {
  const element = await app.browser.$(selector);
  await element.waitForClickable({ timeout: 60000 });
  await element.click();
};
const menuItem = async (label) => {
  const item = await app.browser.$(`//*[@role="menu"]//button[.//*[normalize-space(.)=${JSON.stringify(label)}]]`);
  await item.waitForClickable({ timeout: 10000 });
  await item.click();
};
const button = async (label) => {
  const found = await app.browser.$(`//dialog[@open]//button[normalize-space(.)=${JSON.stringify(label)}]`);
  await waitFor(() => found.isEnabled(), 300000, `${label} enabled`);
  return found;
};
const closed = () => waitFor(async () => (await dialogText()) === null, 300000, 'the dialog to close');

/** The longest frame interval from now until `stopGaps`. */
const startGaps = () =>
  app.browser.execute(() => {
    let last = performance.now();
    let most = 0;
    let running = true;
    const tick = (now) => {
      most = Math.max(most, now - last);
      last = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.__benchGaps = () => {
      running = false;
      return most;
    };
  });
const stopGaps = () => app.browser.execute(() => window.__benchGaps());

/** Click to commit, and the same writes as one plain commit to an empty folder. */
async function againstFloor(label, act, project) {
  // The floor's folder holds the side files as they stand before the step, so that the same
  // writes find the files they expect.
  const elsewhere = join(root, `floor-${label.replace(/\W+/g, '-')}`);
  mkdirSync(elsewhere, { recursive: true });
  if (project) cpSync(join(project, '.quillfen'), join(elsewhere, '.quillfen'), { recursive: true });
  mkdirSync(join(elsewhere, '.quillfen'), { recursive: true });
  writeFileSync(join(elsewhere, '.quillfen/project.json'), `${JSON.stringify({ id: crypto.randomUUID(), version: 1 }, null, 2)}\n`);
  await app.hook('armClickToCommit');
  await act();
  // An error the dialog shows instead of committing ends the benchmark.
  let waiting = true;
  const refused = (async () => {
    while (waiting) {
      const error = await app.browser.execute(() => document.querySelector('dialog[open] .form-error')?.textContent ?? null);
      if (error) throw new Error(`bench/copies: ${label}: ${error}`);
      await pause(250);
    }
  })();
  const { ms: value, sent, writes } = await Promise.race([app.hook('clickToCommit'), refused]).finally(() => (waiting = false));
  commits.push({ label, value, sent, writes, elsewhere });
}

/** The floors last: a folder picked for them is the host's open folder from then on. */
async function floors() {
  for (const { label, value, sent, writes, elsewhere } of commits) {
    dialogs([elsewhere]);
    const floor = await app.hook('commitElsewhere', writes);
    // Click to the commit sent is the window's share; the rest is the host's commit.
    console.log(`  ${label}: ${writes.length} files, click to commit ${ms(value)} (sent after ${ms(sent)}), plain commit ${ms(floor)}`);
    result({ measure: `${label}: click to commit`, value, unit: 'ms', floor, goal: '≤ 2× floor', met: value <= 2 * floor });
  }
}
const commits = [];

try {
  const corpus = writeBoardsCorpus(join(root, 'project'));
  const { board, dated } = corpus;
  app = await startApp(home);
  await app.browser.setWindowSize(1440, 900);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  dialogs([corpus.root]);
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 180000, 'the first scan');
  await linkCorpus(app, corpus);
  await app.browser.setTimeout({ script: 600000 });
  console.log(`"${board.name}": ${board.cards} cards (${board.linked} linked, ${board.archived} archived); "${dated.name}": ${dated.cards} cards`);

  const openBoard = async (name) => {
    await click(`//*[contains(@class,"nav-boards")]//button[.//*[normalize-space(.)=${JSON.stringify(name)}]]`);
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.board-view .board-name')?.textContent ?? '')) === name, 60000, `the board ${name}`);
  };
  await openBoard(board.name);
  await pause(1000);

  // Export, each format, archived cards included.
  const out = join(root, 'exports');
  mkdirSync(out);
  for (const [format, label] of [
    ['zip', 'ZIP · Quillfen project'],
    ['json', 'JSON · Board data'],
    ['csv', 'CSV · Card table'],
  ]) {
    await click('.board-options-trigger');
    await menuItem('Export board');
    await waitFor(async () => (await dialogText())?.includes('Cards: '), 300000, 'the first preparation');
    await (await app.browser.$(`//dialog[@open]//label[.//*[contains(normalize-space(.), ${JSON.stringify(label)})]]//input`)).click();
    await startGaps();
    await (await app.browser.$('//dialog[@open]//label[.//*[normalize-space(.)="Include archived lists and cards"]]//input')).click();
    await waitFor(async () => (await dialogText())?.includes('Archived included'), 300000, 'the preparation with archived cards');
    const gap = await stopGaps();
    const target = join(out, `export.${format}`);
    dialogs([target]);
    await (await button(`Download ${format.toUpperCase()}`)).click();
    await closed();
    await waitFor(() => existsSync(target), 60000, 'the exported file');
    const marks = await app.hook('exportMarks');
    const plan = marks.planned - marks.plan;
    const build = marks.verify - marks.build;
    const verify = marks.save - marks.verify;
    const save = marks.saved - marks.save;
    const download = marks.saved - marks.download;
    const bytes = readFileSync(target);
    dialogs([join(out, `floor.${format}`)]);
    const floor = await app.hook('exportFloor', `floor.${format}`, format, bytes.toString('base64'));
    console.log(`  export ${format}: ${(bytes.length / 1048576).toFixed(1)} MiB; plan ${ms(plan)} (longest frame gap ${ms(gap)}); Download ${ms(download)}: build ${ms(build)}, verify ${ms(verify)}, save ${ms(save)}; floor ${ms(floor)}`);
    result({ measure: `board export, ${board.cards} cards with archived, ${format.toUpperCase()}: Download to the host's answer`, value: download, unit: 'ms', floor, goal: '≤ 3× floor', met: download <= 3 * floor });
    result({ measure: `board export, ${board.cards} cards, ${format.toUpperCase()}: longest frame gap while preparing`, value: gap, unit: 'ms', goal: '≤ 200 ms', met: gap <= 200 });
    console.log(`  export ${format}: plan ${ms(plan)}`);
    await pause(500);
  }

  // Copy of the board with its cards.
  await click('.board-options-trigger');
  await menuItem('Copy board');
  await waitFor(async () => (await dialogText())?.includes('Cards: '), 300000, 'the copy preview');
  await againstFloor(`board copy, ${board.cards} cards with cards`, async () => (await button('Create board')).click());
  await closed();

  // The move of a 2,500-card list to the dated board, and its undo.
  await openBoard(board.name);
  await pause(1000);
  const list = board.lists[0];
  await click(`.board-view [data-group="${list.id}"] .column-menu`);
  await menuItem('Move list to another board');
  await waitFor(async () => (await dialogText())?.includes('Choose board'), 60000, 'the move dialog');
  await (await app.browser.$('//dialog[@open]//label[.//*[normalize-space(.)="Choose board"]]//select')).selectByVisibleText(dated.name);
  await waitFor(async () => /Cards: \d+/.test((await dialogText()) ?? ''), 60000, 'the move plan');
  const count = Number(/Cards: (\d+)/.exec(await dialogText())[1]);
  await againstFloor(`list move, ${count} cards`, async () => (await button('Move')).click(), corpus.root);
  await closed();
  const undo = await app.browser.$('//*[contains(@class,"toast")]//button[normalize-space(.)="Undo"]');
  await undo.waitForClickable({ timeout: 60000 });
  await againstFloor(`list move undo, ${count} cards`, () => undo.click(), corpus.root);
  await floors();
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
