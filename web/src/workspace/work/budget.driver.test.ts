// The document budget and the reconciliation without documents, against the real folder store:
// a project of a few hundred pages with side files, documents released and loaded again, and
// the page files a reopening reads. Skipped when no testing build of the driver is at hand.

import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { newId } from '../../shell/host/command';
import { docKey } from '../../store/cachekeys';
import { Folder, type Command } from '../files/folder';
import { formatJsonFile, metadataPath, pageFile, projectMarker, projectMarkerPath } from '../files/sidefiles';
import { DriverHost, findDriver, until } from '../testing/driver';
import type { DocumentBudget } from './documents';
import { readCachedDoc, restoreCachedDoc, Work } from './work';

const binary = findDriver();
if (!binary) console.warn('budget.driver.test: no quillfen_local_driver in build/*/native (build it with QUILLFEN_TESTING=ON); skipping');

const PAGES = 300;
const SMALL: DocumentBudget = { documents: 4, units: 1 << 20 };

/** A page's text: a heading and paragraphs that an outside edit can change one by one. */
const pageText = (k: number) => `# Page ${k}\n\nfirst paragraph of ${k}\n\nsecond paragraph of ${k}\n`;
/** The page's text after the program's edit and the outside edit of the merge test. */
const mergedText = (k: number) => pageText(k).replace('first paragraph', 'FIRST PARAGRAPH').replace('second paragraph', 'second paragraph, edited here,');

/** A project whose every page has a side file, as one that has been used before. */
function makeProject(root: string, count: number): string {
  const project = join(root, 'Notes');
  const write = (path: string, text: string) => {
    mkdirSync(dirname(join(project, path)), { recursive: true });
    writeFileSync(join(project, path), text);
  };
  write(projectMarkerPath, formatJsonFile(projectMarker(newId())));
  for (let k = 0; k < count; k++) {
    const path = `folder ${k % 7}/page ${k}.md`;
    const id = newId();
    write(path, pageText(k));
    write(metadataPath('pages', id), formatJsonFile(pageFile({ version: 1, id, path, anchors: [], layout: {} })));
  }
  return project;
}

/** The page files (not side files) that the commands read, in order. */
function pageReads(sent: readonly Command[]): string[] {
  const out: string[] = [];
  for (const command of sent) {
    if (command.kind === 'read') out.push(command.path);
    else if (command.kind === 'readMany' && !command.fingerprints) out.push(...command.paths);
  }
  return out.filter((path) => !path.startsWith('.quillfen/'));
}

describe.skipIf(!binary)('the document budget on the real folder store', () => {
  let temp: string;
  let host: DriverHost;
  let project: string;
  const open: Work[] = [];

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-budget-'));
    host = new DriverHost(binary!, join(temp, 'data'));
    project = makeProject(temp, PAGES);
  });

  afterEach(async () => {
    for (const work of open.splice(0)) {
      try {
        await work.close();
      } catch {
        // A test may leave a workspace that cannot save.
      }
    }
    await host.end();
    rmSync(temp, { recursive: true, force: true });
  });

  const disk = (path: string) => readFileSync(join(project, path), 'utf8');

  /** Opens the folder with the budget given and waits for the first reconciliation. */
  async function start(folder: Folder, budget: DocumentBudget): Promise<Work> {
    const work = await Work.fromFolder(host.store, folder, null);
    open.push(work);
    work.documents.budget = budget;
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    return work;
  }

  async function pick(budget: DocumentBudget): Promise<Work> {
    await host.dialogs(project);
    return start((await Folder.pick(undefined, host.driver))!, budget);
  }

  async function reopen(grant: string, budget: DocumentBudget): Promise<Work> {
    const work = await start(await Folder.reopen(grant, host.driver), budget);
    expect(work.readOnly).toBe(false);
    return work;
  }

  const idOf = (work: Work, path: string) => work.pages.find((page) => page.path === path)!.id;

  /** Loads every page as an operation over the whole project would, and lets the budget act. */
  async function loadAll(work: Work, except?: string): Promise<void> {
    for (const page of work.pages) if (page.id !== except) await work.load(page.id);
    // A page stays until its first cache entry is written.
    await work.serial.idle();
    work.documents.trim();
  }

  test('outside edits to every page are merged within the budget; a released page loads again with its text', async () => {
    let work = await pick(SMALL);
    const grant = work.folder!.selection.id;
    await loadAll(work);
    expect(work.docs.size).toBeLessThanOrEqual(SMALL.documents);
    await work.close();

    for (let k = 0; k < PAGES; k++) writeFileSync(join(project, `folder ${k % 7}/page ${k}.md`), pageText(k) + `\nadded outside to ${k}\n`);
    work = await reopen(grant, SMALL);
    expect(work.docs.size).toBeLessThanOrEqual(SMALL.documents);
    // Which few pages the merge leaves held depends on timing; any other one was released.
    const k = [...Array(PAGES).keys()].find((k) => !work.docs.has(idOf(work, `folder ${k % 7}/page ${k}.md`)))!;
    const id = idOf(work, `folder ${k % 7}/page ${k}.md`);
    expect((await work.load(id)).text).toBe(pageText(k) + `\nadded outside to ${k}\n`);
    expect(Object.keys(work.conflicts)).toEqual([]);
  });

  test.each([
    ['the least recently used go', 0],
    // Nothing else can go: the page just read stays all the same.
    ['the budget is taken by held pages', SMALL.documents],
  ])('pages only looked at keep to the budget, no save needed: %s', async (_, holding) => {
    const work = await pick(SMALL);
    const tab = work.page!.id;
    await work.load(tab);
    const others = work.pages.filter((page) => page.id !== tab);
    const holds = others.slice(0, holding).map((page) => work.documents.hold(page.id));
    for (const page of others.slice(0, holding)) await work.load(page.id);
    const looked = others.slice(holding, holding + 12);
    for (const page of looked) {
      const doc = await work.load(page.id, undefined, true);
      expect(work.docs.get(page.id)).toBe(doc);
      expect(doc.text).toBe(disk(page.path));
      expect(work.docs.size).toBeLessThanOrEqual(Math.max(SMALL.documents, holding + 2));
    }
    expect(work.docs.has(tab)).toBe(true);
    for (const page of others.slice(0, holding)) expect(work.docs.has(page.id)).toBe(true);
    // A page that went reads again with its text.
    expect(work.docs.has(looked[0]!.id)).toBe(false);
    expect((await work.load(looked[0]!.id, undefined, true)).text).toBe(disk(looked[0]!.path));
    expect(work.busy).toBe(false);
    for (const release of holds) release();
  });

  test('an edited page that was released comes back with its text and block ids, the edit on disk', async () => {
    const work = await pick(SMALL);
    await loadAll(work);
    const path = 'folder 2/page 9.md';
    const id = idOf(work, path);
    const doc = await work.load(id);
    // While a card operation stages its marks, the edit is not saved: the page stays.
    work.beginCardStage();
    doc.edit(pageText(9) + '\nwritten in the program\n');
    const ids = doc.blocks.map((row) => row.id);
    await loadAll(work, id);
    expect(work.docs.get(id)).toBe(doc);
    work.finishCardStage();
    await work.flush();
    await loadAll(work, id);
    expect(work.docs.has(id)).toBe(false);
    expect(disk(path)).toBe(pageText(9) + '\nwritten in the program\n');

    const again = await work.load(id);
    expect(again).not.toBe(doc);
    expect(again.text).toBe(pageText(9) + '\nwritten in the program\n');
    expect(again.blocks.map((row) => row.id)).toEqual(ids);
  });

  test('an outside edit to a released page merges as it would into a loaded one', async () => {
    const work = await pick(SMALL);
    const paths = ['folder 4/page 11.md', 'folder 5/page 12.md'];
    const [released, loaded] = paths.map((path) => idOf(work, path)) as [string, string];
    const before = new Map<string, string[]>();
    for (const id of [released, loaded]) {
      const doc = await work.load(id);
      doc.edit(doc.text.replace('second paragraph', 'second paragraph, edited here,'));
      before.set(id, doc.blocks.map((row) => row.id));
    }
    await work.flush();
    const held = work.documents.hold(loaded);
    await loadAll(work, released);
    // A loaded machine may still be writing the page's first cache entry, which keeps it a moment.
    await until(() => (work.documents.trim(), !work.docs.has(released)) || undefined, 8000, 'the page released');
    expect(work.docs.has(loaded)).toBe(true);

    // The same outside edit to another paragraph of both pages.
    for (const path of paths) writeFileSync(join(project, path), disk(path).replace('first paragraph', 'FIRST PARAGRAPH'));
    await until(() => (work.docs.get(loaded)?.text.includes('FIRST') ? true : undefined), 8000, 'the merge');
    await until(() => !work.busy && work.scanner.idle, 8000, 'the scans');
    const after = new Map<string, string[]>();
    for (const [k, id] of [released, loaded].entries()) {
      const doc = await work.load(id);
      expect(doc.text).toBe(mergedText(11 + k));
      after.set(id, doc.blocks.map((row) => row.id));
    }
    // The blocks that keep their ids are the same in both.
    const kept = (id: string) => before.get(id)!.map((block, k) => after.get(id)![k] === block);
    expect(kept(released)).toEqual(kept(loaded));
    expect(kept(released)[0]).toBe(true);
    expect(Object.keys(work.conflicts)).toEqual([]);
    expect(paths.map(disk)).toEqual([mergedText(11), mergedText(12)]);
    held();
  });

  test('a reopening with nothing changed reads no page file; touching one file reads exactly that one', async () => {
    let work = await pick(SMALL);
    const grant = work.folder!.selection.id;
    const active = work.page!.path;
    // Pages used before have cached documents; the others have nothing of the program's to merge.
    const [touched, other] = ['folder 1/page 1.md', 'folder 1/page 8.md', 'folder 1/page 15.md'].filter((path) => path !== active);
    for (const path of [touched!, other!]) await work.load(idOf(work, path));
    await work.close();

    const watch = async () => {
      const opened = await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), null);
      open.push(opened);
      opened.documents.budget = SMALL;
      await opened.startup();
      const since = host.sent.length;
      await opened.observe();
      await until(() => !opened.busy, 8000, 'the first saves');
      return { opened, reads: pageReads(host.sent.slice(since)) };
    };
    let seen = await watch();
    expect(seen.reads).toEqual([]);
    work = seen.opened;
    expect(work.page!.path).toBe(active);
    await work.close();

    writeFileSync(join(project, touched!), disk(touched!) + '\ntouched\n');
    // A file without a cached document is not read: the listing is all its record needs.
    writeFileSync(join(project, 'folder 2/page 2.md'), disk('folder 2/page 2.md') + '\ntouched\n');
    seen = await watch();
    expect(seen.reads).toEqual([touched]);
    // The page the first opening showed is left out above: the touched one is page 8 when it was page 1.
    const k = Number(/page (\d+)\.md$/.exec(touched!)![1]);
    expect((await seen.opened.load(idOf(seen.opened, touched!))).text).toBe(pageText(k) + '\ntouched\n');
  });

  const TASK = '- [ ] a linked task';
  /** Opens the project with a line of one page linked to a card, saved. */
  async function linkTask() {
    const path = 'folder 3/page 3.md';
    writeFileSync(join(project, path), `${pageText(3)}\n${TASK}\n`);
    const work = await pick(SMALL);
    const id = idOf(work, path);
    const block = (await work.load(id)).blocks.find((row) => row.raw === TASK)!;
    const card = work.bind(id, block.id, [work.saveBoard('Plans').id]);
    await work.flush();
    return { work, id, card, path };
  }

  test.each([
    ['the folder as it was: no document, no page file read', null, 'todo'],
    ['an outside edit: the page is read and merged', (text: string) => text + '\nadded outside\n', 'todo'],
    ['its line ticked outside: the card follows', (text: string) => text.replace(TASK, '- [x] a linked task'), 'done'],
    ["the linked line gone outside: the page's conflict holds it", (text: string) => text.replace(`${TASK}\n`, ''), 'todo'],
  ] as const)("a released page linked to a card, at the poll's scan: %s", async (_, edit, status) => {
    const { work, id, card, path } = await linkTask();
    for (const page of work.pages.filter((page) => page.id !== id && page.id !== work.page?.id).slice(0, SMALL.documents + 1)) await work.load(page.id);
    await until(() => {
      work.documents.trim();
      return !work.docs.has(id);
    }, 8000, 'the linked page released');
    const before = disk(path);
    if (edit) writeFileSync(join(project, path), edit(before));
    await until(() => work.scanner.idle && !work.busy, 8000, 'the scans of the outside edit');
    const since = host.sent.length;
    work.scanner.request(true, false);
    await until(() => work.scanner.idle && !work.busy, 8000, "the poll's scan");
    if (!edit) {
      // Nothing to merge: the page gets no document and its file is not read.
      expect(work.docs.has(id)).toBe(false);
      expect(pageReads(host.sent.slice(since))).toEqual([]);
    }
    expect(work.data.tasks[card.id]!.data.status).toBe(status);
    const reason = work.conflicts[id]?.reason;
    if (edit && !edit(before).includes(TASK.slice(6))) expect(reason).toBe('ambiguous_block');
    else {
      expect(reason).toBeUndefined();
      expect((await work.load(id)).text).toBe(disk(path));
      expect(disk(path)).toBe(edit ? edit(before) : before);
    }
  });

  test.each([
    ['the file as the card has it: no document, and the next scan reads no page file', null, undefined],
    // The page is loaded, as one with a cached document is: its document keeps the card's status.
    ["its line ticked: the index shows the card's status", (text: string) => text.replace(TASK, '- [x] a linked task'), undefined],
    ["its line gone: the page's conflict holds the card", (text: string) => text.replace(`${TASK}\n`, ''), 'ambiguous_block'],
  ] as const)('a page linked to a card, first opened on another device, its file edited before: %s', async (_, edit, reason) => {
    const linked = await linkTask();
    const { id, card, path } = linked;
    await linked.work.close();
    // Another device: no record, document or stamp of the project in its cache.
    await host.end();
    host = new DriverHost(binary!, join(temp, 'other device'));
    const before = disk(path);
    if (edit) writeFileSync(join(project, path), edit(before));
    const work = await pick(SMALL);
    expect(work.data.tasks[card.id]!.data.status).toBe('todo');
    expect(work.conflicts[id]?.reason).toBe(reason);
    if (edit) {
      if (!reason) expect(work.indexText.get(path)).toBe(before);
      return;
    }
    expect(work.docs.has(id)).toBe(false);
    const since = host.sent.length;
    work.scanner.request(true, false);
    await until(() => work.scanner.idle && !work.busy, 8000, "the poll's scan");
    expect(pageReads(host.sent.slice(since))).toEqual([]);
    expect((await work.load(id)).text).toBe(before);
  });

  test("a large page's cache entry is its last whole state with the changes since, until it is left alone", async () => {
    const path = 'large.md';
    const paragraphs = Array.from({ length: 3000 }, (_, k) => `paragraph ${k} of a long page\n`).join('\n');
    writeFileSync(join(project, path), `# Large\n\n${paragraphs}`);
    const work = await pick(SMALL);
    const id = idOf(work, path);
    const doc = await work.load(id);
    const entry = async () => JSON.parse((await host.store.get(work.prefix + docKey(id)))!) as { stateTag: string; updates?: string; baseHash?: string };
    for (let k = 0; k < 3; k++) {
      doc.edit(doc.text + `typed ${k}\n`);
      await work.flush();
    }
    const typed = doc.text;
    const held = await entry();
    expect(held.updates).toBeDefined();
    expect(held.baseHash).toBe(createHash('sha256').update(typed).digest('hex'));
    expect(disk(path)).toBe(typed);

    // Released and loaded again, the page holds the state and the changes.
    await loadAll(work, id);
    // On a loaded machine the loading can outlast the pause after which the page's entry is made
    // whole again: that save holds the page when the budget acts, later pages go instead and the
    // budget is met. Once the save is done, one page more releases it, the least recently used.
    await work.flush();
    await work.load(work.pages.find((page) => page.id !== id && !work.docs.has(page.id))!.id);
    work.documents.trim();
    expect(work.docs.has(id)).toBe(false);
    const again = await work.load(id);
    expect(again.text).toBe(typed);
    // Left alone, the page's entry becomes one whole state again.
    again.edit(typed + 'one more\n');
    const end = Date.now() + 8000;
    for (let now = await entry(); now.updates !== undefined || now.baseHash !== createHash('sha256').update(typed + 'one more\n').digest('hex'); now = await entry()) {
      if (Date.now() > end) throw new Error('timed out waiting for the whole state');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(restoreCachedDoc(await readCachedDoc(host.store, work.prefix, id)).text).toBe(typed + 'one more\n');
  });

  test.each([
    ['a page of megabytes', ('a long line of words '.repeat(100) + '\n\n').repeat(1_100), 0],
    // Its whole state is still a call of tens of milliseconds.
    ['a page of a mebibyte', ('a line of words '.repeat(6) + '\n\n').repeat(10_500), 0],
    // A canvas of thousands of cards: its text is short of that, its layout is megabytes.
    ['a page of megabytes of layout', ('a card of a few words\n\n').repeat(4_000), 4_000],
  ])('%s is not compacted when left alone, which would hold the window: its entry keeps the changes', async (_, text, laid) => {
    const path = 'huge.md';
    writeFileSync(join(project, path), text);
    const work = await pick(SMALL);
    const id = idOf(work, path);
    // Held as an open tab holds it: a released document takes no whole state.
    const release = work.documents.hold(id);
    const doc = await work.load(id);
    // Typed into once its first entry is written, as a window writes it after the page's first frame.
    if (laid > 0) {
      const place = (k: number) => ({ props: { 'canvas.1': JSON.stringify({ x: k, y: k, width: 300, height: 200, note: 'n'.repeat(800) }) } });
      doc.compose(new Map(Array.from({ length: laid }, (_, k) => [doc.rowAt(k * 2)!.id, place(k)])));
      await work.flush();
    }
    await work.serial.idle();
    doc.edit(doc.text + 'typed\n');
    await work.flush();
    // Longer than the pause after which a smaller page takes its whole state again.
    await new Promise((resolve) => setTimeout(resolve, 2_500));
    await work.flush();
    const value = (await host.store.get(work.prefix + docKey(id)))!;
    expect((JSON.parse(value) as { updates?: string }).updates).toBeDefined();
    expect(restoreCachedDoc(await readCachedDoc(host.store, work.prefix, id)).text).toBe(doc.text);
    release();
  });
});
