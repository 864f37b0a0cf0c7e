// The page indexer on a workspace over the real folder store: the testing driver program runs
// the host's `local` command on temporary folders of plain pages (no side files).

import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../shell/host/errors';
import { Folder, type Command, type ReadManyItem } from '../workspace/files/folder';
import { DriverHost, findDriver, until } from '../workspace/testing/driver';
import { attach, Work } from '../workspace/work/work';
import { PageIndexer, TYPING_IDLE_MS } from './indexer';
import { FOLD_SLICE } from '../workspace/search/texts';
import { liveHeap } from '../workspace/testing/heap';

const binary = findDriver();
if (!binary) console.warn('indexer.driver.test: no quillfen_local_driver in build/*/native (build it with QUILLFEN_TESTING=ON); skipping');

type ReadMany = Extract<Command, { kind: 'readMany' }>;

describe.skipIf(!binary)('PageIndexer through Work', () => {
  let temp: string;
  let host: DriverHost;
  let project: string;
  const open: { work: Work; indexer: PageIndexer }[] = [];

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-indexer-'));
    host = new DriverHost(binary!, join(temp, 'data'));
  });

  afterEach(async () => {
    for (const { work, indexer } of open.splice(0)) {
      indexer.stop();
      try {
        await work.close();
      } catch {
        // A test may leave a workspace that cannot save.
      }
    }
    await host.end();
    rmSync(temp, { recursive: true, force: true });
  });

  function write(path: string, text: string): void {
    mkdirSync(dirname(join(project, path)), { recursive: true });
    writeFileSync(join(project, path), text);
  }

  /** Opens a folder of the given pages and waits until the workspace has settled with the disk. */
  async function openProject(files: Record<string, string>, before?: (work: Work, indexer: PageIndexer) => void): Promise<{ work: Work; indexer: PageIndexer }> {
    project = join(temp, 'Notes');
    mkdirSync(project);
    for (const [path, text] of Object.entries(files)) write(path, text);
    await host.dialogs(project);
    const folder = await Folder.pick(undefined, host.driver);
    const work = await Work.fromFolder(host.store, folder!, null);
    const indexer = new PageIndexer(work);
    open.push({ work, indexer });
    before?.(work, indexer);
    await work.startup();
    await work.observe();
    await until(() => !work.busy && work.scanner.idle, 8000, 'the first saves');
    return { work, indexer };
  }

  const paths = (indexer: PageIndexer, text: string) => indexer.query(text).hits.map((hit) => hit.path).sort();
  const readsSince = (since: number) => (host.kinds('readMany', since) as ReadMany[]).filter((c) => !c.fingerprints).map((c) => c.paths);

  /** Replaces the folder's readMany with one the test settles by hand. */
  function holdReads(work: Work): { calls: { paths: string[]; release: (fail?: boolean) => Promise<void> }[] } {
    const folder = work.folder!;
    const real = folder.readMany.bind(folder);
    const held: { calls: { paths: string[]; release: (fail?: boolean) => Promise<void> }[] } = { calls: [] };
    folder.readMany = (list: string[]) =>
      new Promise<ReadManyItem[]>((resolve, reject) => {
        held.calls.push({
          paths: list,
          release: async (fail = false) => {
            if (fail) reject(new QuillfenError('io'));
            else resolve(await real(list));
            await new Promise((r) => setTimeout(r, 0));
          },
        });
      });
    return held;
  }

  test('unopened pages are read in batches of 32; a page opened meanwhile is indexed from its document', async () => {
    const files: Record<string, string> = {};
    for (let k = 0; k < 100; k++) files[`p${String(k).padStart(3, '0')}.md`] = `page ${k} word${k}\n`;
    const { work, indexer } = await openProject(files);
    const opened = work.docs.size;
    const late = work.pages.find((page) => page.path === 'p099.md')!;
    const since = host.sent.length;
    indexer.start();
    expect(indexer.indexing).toBe(true);
    // Where the host's log stood when the late page's document was open: from then on the
    // indexer takes it from the document. A batch sent before may still read it from disk.
    let open = -1;
    const loading = work.load(late.id).then((loaded) => ((open = host.sent.length), loaded));
    await until(() => indexer.settled, 8000, 'the indexer');
    const doc = await loading;
    const batches = readsSince(since).filter((list) => list.length > 1);
    const read = batches.flat();
    // Pages held open at the start are indexed from their documents unless the budget lets one
    // go before the indexer reaches it, which a loaded machine may: then it is read like the rest.
    expect(batches[0]).toHaveLength(32);
    expect(batches.every((list) => list.length <= 32)).toBe(true);
    expect(new Set(read).size).toBe(read.length);
    expect(read.length).toBeGreaterThanOrEqual(99 - opened);
    expect(readsSince(open).flat()).not.toContain('p099.md');
    expect(paths(indexer, 'word57')).toEqual(['p057.md']);
    doc.edit('page 99 changed\n');
    expect(paths(indexer, 'changed')).toEqual(['p099.md']);
    expect(paths(indexer, 'word99')).toEqual([]);
    expect(indexer.indexing).toBe(false);
  });

  test('started while the folder is first looked at, it reads no page before that look has listed the folder', async () => {
    const files: Record<string, string> = {};
    for (let k = 0; k < 40; k++) files[`p${k}.md`] = `page ${k} plum${k}\n`;
    let since = 0;
    const { work, indexer } = await openProject(files, (_, started) => {
      since = host.sent.length;
      started.start();
    });
    expect(work.inspectingFolder).toBe(false);
    await until(() => indexer.settled, 8000, 'the indexer');
    const sent = host.sent.slice(since);
    const listed = sent.findIndex((command) => command.kind === 'tree');
    const firstBatch = sent.findIndex((command) => command.kind === 'readMany' && !command.fingerprints && command.paths.length > 1);
    expect(listed).toBeGreaterThanOrEqual(0);
    expect(firstBatch).toBeGreaterThan(listed);
    expect(paths(indexer, 'plum17')).toEqual(['p17.md']);
  });

  test('an outside edit of an unopened page is found by its new word, not its old, after its scan', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'b.md': 'the old kumquat\n' });
    indexer.start();
    await until(() => indexer.settled);
    expect(paths(indexer, 'kumquat')).toEqual(['b.md']);
    expect(work.docs.has(work.pages.find((page) => page.path === 'b.md')!.id)).toBe(false);
    write('b.md', 'a fresh persimmon, longer than before\n');
    await until(() => paths(indexer, 'persimmon').length === 1, 8000, 'the new word');
    expect(paths(indexer, 'kumquat')).toEqual([]);
    expect(work.indexText.get('b.md')).toBe('a fresh persimmon, longer than before\n');
  });

  test('a removed page leaves; a moved one is found at its new path', async () => {
    const { indexer } = await openProject({ 'a.md': '# A\n', 'gone.md': 'vanishing tangerine\n', 'old/move.md': 'wandering apricot\n' });
    indexer.start();
    await until(() => indexer.settled);
    expect(paths(indexer, 'tangerine')).toEqual(['gone.md']);
    rmSync(join(project, 'gone.md'));
    mkdirSync(join(project, 'new'));
    renameSync(join(project, 'old/move.md'), join(project, 'new/move.md'));
    await until(() => paths(indexer, 'tangerine').length === 0 && paths(indexer, 'apricot')[0] === 'new/move.md', 8000, 'the scan');
    expect(indexer.entries.stats.entries).toBe(2);
  });

  test('a failed batch is reported and its pages are read again after the next listing', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'b.md': 'quince\n', 'c.md': 'medlar\n' });
    const held = holdReads(work);
    indexer.start();
    await until(() => held.calls.length === 1);
    await held.calls[0]!.release(true);
    await until(() => indexer.settled);
    expect(work.notice).toBe('io');
    expect(paths(indexer, 'quince')).toEqual([]);
    // The next listing's test asks for nothing, yet the failed pages are read again.
    work.onIndexFiles!(work.pages.filter((page) => !work.docs.has(page.id)), () => false);
    await until(() => held.calls.length === 2);
    expect(held.calls[1]!.paths.sort()).toEqual(['b.md', 'c.md']);
    await held.calls[1]!.release();
    await until(() => indexer.settled);
    expect(paths(indexer, 'quince medlar | medlar')).toEqual(['c.md']);
    expect(paths(indexer, 'quince')).toEqual(['b.md']);
  });

  test('while paused, queued pages wait; the last release starts reading', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'b.md': 'loquat\n' });
    indexer.start();
    await until(() => indexer.settled);
    const first = work.pauseIndex!();
    const second = work.pauseIndex!();
    write('b.md', 'loquat and feijoa grow here\n');
    await until(() => indexer.indexing && work.scanner.idle, 8000, 'the queued page');
    const since = host.sent.length;
    first();
    first();
    await new Promise((r) => setTimeout(r, 100));
    expect(readsSince(since)).toEqual([]);
    expect(paths(indexer, 'feijoa')).toEqual([]);
    second();
    await until(() => paths(indexer, 'feijoa').length === 1, 8000, 'the read after the release');
  });

  test('a batch that arrives after stop changes nothing; stop clears only its own hooks', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'b.md': 'rambutan\n' });
    const held = holdReads(work);
    indexer.start();
    await until(() => held.calls.length === 1);
    expect(PageIndexer.of(work)).toBe(indexer);
    const other = () => {};
    indexer.stop();
    expect(PageIndexer.of(work)).toBeUndefined();
    attach(work, { onIndexFiles: other });
    await held.calls[0]!.release();
    expect(work.indexText.has('b.md')).toBe(false);
    expect(indexer.entries.stats.entries).toBe(0);
    expect(indexer.query('rambutan').hits).toEqual([]);
    expect([work.onIndex, work.pauseIndex, work.onIndexFiles]).toEqual([undefined, undefined, other]);
  });

  test('an indexer started on a workspace another one fills stops that one: each page is read once from then on', async () => {
    const files: Record<string, string> = {};
    for (let k = 0; k < 100; k++) files[`p${String(k).padStart(3, '0')}.md`] = `page ${k} word${k}\n`;
    const { work, indexer: first } = await openProject(files);
    first.start();
    const second = new PageIndexer(work);
    open.push({ work, indexer: second });
    const since = host.sent.length;
    second.start();
    expect(PageIndexer.of(work)).toBe(second);
    expect(first.available).toBe(false);
    await until(() => second.settled, 8000, 'the second indexer');
    // Let a first indexer still running read on.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const read = readsSince(since).flat();
    expect(new Set(read).size).toBe(read.length);
    expect(first.entries.stats.entries).toBe(0);
    expect(paths(second, 'word57')).toEqual(['p057.md']);
  });

  test('an open page being typed into is indexed once typing pauses; a search meanwhile finds what was typed', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'b.md': 'papaya\n' });
    indexer.start();
    await until(() => indexer.settled);
    const doc = await work.load(work.pages.find((page) => page.path === 'b.md')!.id);
    await new Promise((r) => setTimeout(r, TYPING_IDLE_MS + 50));
    const put = vi.spyOn(indexer.entries, 'put');
    let notified = 0;
    indexer.subscribe(() => notified++);
    for (const word of ['guava', 'guava lime', 'guava lime salak']) doc.edit(`papaya ${word}\n`);
    expect([put.mock.calls.length, notified]).toEqual([0, 0]);
    await new Promise((r) => setTimeout(r, TYPING_IDLE_MS + 50));
    expect(put.mock.calls.length).toBe(1);
    expect(notified).toBeGreaterThan(0);
    expect(paths(indexer, 'salak')).toEqual(['b.md']);
    // Read before the pause, the index already holds the typed words.
    doc.edit('papaya rollinia\n');
    expect(paths(indexer, 'rollinia')).toEqual(['b.md']);
    expect(paths(indexer, 'salak')).toEqual([]);
    // A page removed while its typing waits leaves at once, and the wait adds nothing back.
    doc.edit('papaya cherimoya\n');
    work.onIndex!('b.md', null, work.pages.find((page) => page.path === 'b.md')!);
    await new Promise((r) => setTimeout(r, TYPING_IDLE_MS + 50));
    expect(paths(indexer, 'cherimoya')).toEqual([]);
    expect(paths(indexer, 'papaya')).toEqual([]);
  });

  test(`a text of more than ${FOLD_SLICE} units is folded in slices after the search answers; a newer text replaces one still being folded`, async () => {
    const long = 'a filler line of words\n'.repeat(Math.ceil(FOLD_SLICE / 20)) + 'zucchini\n';
    expect(long.length).toBeGreaterThan(FOLD_SLICE);
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'long.md': long });
    indexer.start();
    await until(() => paths(indexer, 'zucchini').length === 1);
    const doc = await work.load(work.pages.find((page) => page.path === 'long.md')!.id);
    doc.edit(long + 'kiwano\n');
    // The search takes the typed text and answers from the last one while it is folded.
    expect(paths(indexer, 'kiwano')).toEqual([]);
    doc.edit(long + 'jabuticaba\n');
    expect(paths(indexer, 'jabuticaba')).toEqual([]);
    await until(() => paths(indexer, 'jabuticaba').length === 1);
    expect(paths(indexer, 'kiwano')).toEqual([]);
    expect(paths(indexer, 'zucchini')).toEqual(['long.md']);
  });

  test('a read from before a document edit does not overwrite the newer text', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n', 'b.md': 'durian\n' });
    const held = holdReads(work);
    indexer.start();
    await until(() => held.calls.length === 1);
    const page = work.pages.find((candidate) => candidate.path === 'b.md')!;
    (await work.load(page.id)).edit('mangosteen\n');
    await held.calls[0]!.release();
    await until(() => indexer.settled);
    expect(work.indexText.get('b.md')).toBe('mangosteen\n');
    expect(paths(indexer, 'mangosteen')).toEqual(['b.md']);
    expect(paths(indexer, 'durian')).toEqual([]);
  });

  test('each page read is held once, at a byte a unit: the links kept for the network hold no copy of its text', async () => {
    // Lower-case Cyrillic prose, held packed; as read, a text takes two bytes a unit.
    const files: Record<string, string> = {};
    let units = 0;
    for (let k = 0; k < 100; k++) {
      const text = `смотри [[страница о бюджете ${k}]] и [план](планы/годовой-план-${k}.md).\n` + 'заметка о бюджете и планах на год, без спешки. '.repeat(800);
      files[`p${String(k).padStart(2, '0')}.md`] = text;
      units += text.length;
    }
    const { indexer } = await openProject(files);
    const before = liveHeap();
    indexer.start();
    await until(() => indexer.settled, 20000, 'the indexer');
    expect(indexer.linkSource().links.size).toBe(100);
    expect((liveHeap() - before) / units).toBeLessThan(1.5);
  });

  test('the link network of the indexed texts', async () => {
    const { work, indexer } = await openProject({ 'a.md': '# A\n\n[[b]]\n', 'b.md': '[a](a.md)\n', 'c.md': 'alone\n' });
    indexer.start();
    await until(() => indexer.settled);
    const graph = indexer.graph();
    const id = (path: string) => work.pages.find((page) => page.path === path)!.id;
    expect([...graph.get(id('a.md'))!.outgoing]).toEqual([id('b.md')]);
    expect([...graph.get(id('a.md'))!.incoming]).toEqual([id('b.md')]);
    expect(graph.get(id('c.md'))!.incoming.size).toBe(0);
    expect(indexer.graph()).toBe(graph);
    // What the graph's worker is sent: every page, and the links of those that have any.
    const source = indexer.linkSource();
    expect([...source.links.keys()].sort()).toEqual(['a.md', 'b.md']);
    expect(structuredClone(source)).toEqual(source);

    // An edit that changes no link keeps the network; one that changes a link makes a new one.
    (await work.load(id('b.md'))).edit('[a](a.md) and more words\n');
    await until(() => indexer.settled && paths(indexer, 'words').length === 1);
    expect(indexer.graph()).toBe(graph);
    expect(indexer.linkSource()).toBe(source);
    (await work.load(id('c.md'))).edit('now [b](b.md)\n');
    await until(() => indexer.settled && paths(indexer, 'now').length === 1);
    const next = indexer.graph();
    expect(next).not.toBe(graph);
    expect(indexer.linkSource()).not.toBe(source);
    expect([...next.get(id('c.md'))!.outgoing]).toEqual([id('b.md')]);
    // A page that drops its only link leaves the network's links too.
    (await work.load(id('b.md'))).edit('no link now\n');
    await until(() => indexer.settled && paths(indexer, 'now').length === 2);
    expect(indexer.linkSource().links.has('b.md')).toBe(false);
    expect(indexer.graph().get(id('b.md'))!.outgoing.size).toBe(0);
  });
});
