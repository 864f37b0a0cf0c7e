// Page documents against the real folder store: one read per load, the cache entry a first load
// writes and a later load restores, the budget of documents kept in memory with what it never
// releases, holds, and preloading in slices. Skipped when no testing build of the driver is at hand.

import { createHash } from 'node:crypto';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { docKey, docStateKey } from '../../store/cachekeys';
import type { Command } from '../files/folder';
import { findDriver, until } from '../testing/driver';
import { codeOf, TestProject, type CommitCommand } from '../testing/project';
import { PageDoc } from '../document/pagedoc';
import { DOCUMENT_BUDGET, PRELOAD_SLICE } from './documents';
import { readCachedDoc, restoreCachedDoc, type Work } from './work';
import { newId } from '../../shell/host/command';
import { formatJsonFile, HEADING_NAME_KEY, metadataPath, pageFile, projectMarker, projectMarkerPath } from '../files/sidefiles';
import { liveHeap } from '../testing/heap';

const binary = findDriver();
const sha256 = (text: string) => createHash('sha256').update(text).digest('hex');
if (!binary) console.warn('documents.driver.test: no quillfen_local_driver in build/*/native; skipping');

/** index.md, opened at startup, and `count` pages p000.md… of two paragraphs each. */
function pages(count: number): Record<string, string> {
  const files: Record<string, string> = { 'index.md': '# Index\n' };
  for (let k = 0; k < count; k++) files[`p${String(k).padStart(3, '0')}.md`] = `# ${k}\n\ntext of ${k}\n`;
  return files;
}

/** The page files read since the count: one entry per `read`, the path lists of `readMany`. */
function reads(sent: readonly Command[]): { read: string[]; many: string[][] } {
  const out = { read: [] as string[], many: [] as string[][] };
  for (const command of sent) {
    if (command.kind === 'read' && !command.path.startsWith('.quillfen/')) out.read.push(command.path);
    if (command.kind === 'readMany' && !command.fingerprints) out.many.push(command.paths);
  }
  return out;
}

describe.skipIf(!binary)('page documents on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  const cached = async (work: Work, id: string) =>
    JSON.parse((await work.db.get(work.prefix + docKey(id)))!) as { stateTag?: string; updates?: string; base?: string; baseHash?: string };
  /** The keys of the page's cached document that the store holds. */
  const keysOf = async (work: Work, id: string) =>
    (await Promise.all([docKey(id), docStateKey(id)].map(async (key) => ((await work.db.get(work.prefix + key)) === null ? [] : [key])))).flat();

  /** Loads the pages in order, waits for their first cache entries, and lets the budget act. */
  async function loadAll(work: Work, paths: readonly string[]): Promise<void> {
    for (const path of paths) await work.load(project.page(work, path));
    await work.serial.idle();
    work.documents.trim();
  }

  test('loads at once share one read; the first load stores the document with the file text, by its hash, as its base', async () => {
    project = new TestProject(binary!, pages(2));
    const work = await project.open();
    const id = project.page(work, 'p000.md');
    const since = project.host.sent.length;
    const [a, b] = await Promise.all([work.load(id), work.load(id)]);
    expect(a).toBe(b);
    expect(reads(project.host.sent.slice(since)).read).toEqual(['p000.md']);
    await work.serial.idle();
    expect(await cached(work, id)).toMatchObject({ baseHash: sha256('# 0\n\ntext of 0\n') });
    expect((await cached(work, id)).base).toBeUndefined();
    expect(work.disk.get('p000.md')).toMatchObject({ text: '# 0\n\ntext of 0\n' });
    expect(await work.load(id)).toBe(a);
  });

  test('a page that left memory is restored from its cache entry with its block ids; a damaged state falls back to the file', async () => {
    project = new TestProject(binary!, pages(2));
    const work = await project.open();
    work.documents.budget = { documents: 0, units: 0 };
    const id = project.page(work, 'p000.md');
    const doc = await work.load(id);
    doc.edit('# 0\n\ntext of 0, edited\n');
    const ids = doc.blocks.map((row) => row.id);
    await work.flush();
    work.documents.trim();
    expect(work.docs.has(id)).toBe(false);

    const again = await work.load(id);
    expect(again.text).toBe('# 0\n\ntext of 0, edited\n');
    expect(again.blocks.map((row) => row.id)).toEqual(ids);
    expect(work.conflicts).toEqual({});

    // A state that does not decode: the document is opened from the file instead.
    await work.flush();
    work.documents.trim();
    const other = project.page(work, 'p001.md');
    await work.db.save([{ key: work.prefix + docKey(other), value: JSON.stringify({ state: '/////w==', base: '# 1\n\ntext of 1\n' }) }]);
    expect((await work.load(other)).text).toBe('# 1\n\ntext of 1\n');
  });

  test.each([
    ['a page without a record', 'missing_page', (work: Work) => work.load('no-such-page')],
    ['a page with neither file nor cache entry', 'not_found', (work: Work) => {
      rmSync(join(project.root, 'p001.md'));
      return work.load(project.page(work, 'p001.md'));
    }],
    ['the text of a page without document', 'missing_page', (work: Work) => work.text(project.page(work, 'p001.md'))],
  ])('%s fails with %s', async (_name, code, run) => {
    project = new TestProject(binary!, pages(2));
    const work = await project.open();
    expect(await codeOf(() => run(work))).toBe(code);
  });

  test(`the budget keeps the ${DOCUMENT_BUDGET.documents} documents used last, besides those in use`, async () => {
    const count = DOCUMENT_BUDGET.documents + 8;
    project = new TestProject(binary!, pages(count));
    const work = await project.open();
    expect(work.documents.budget).toBe(DOCUMENT_BUDGET);
    const paths = Array.from({ length: count }, (_, k) => `p${String(k).padStart(3, '0')}.md`);
    const id = (k: number) => project.page(work, paths[k]!);
    const index = project.page(work, 'index.md');
    expect(work.active).toEqual({ kind: 'page', id: index });

    // In use: a held page, an unsaved one, a conflicted one; page 3 is used again at the end.
    const release = work.documents.hold(id(0));
    await loadAll(work, paths.slice(0, 4));
    work.beginCardStage();
    (await work.load(id(1))).edit('# 1\n\nunsaved\n');
    work.scanner.conflict(work.data.pages[id(2)]!, 'base\n', 'disk\n', 'conflict');
    await loadAll(work, [...paths.slice(4), paths[3]!]);

    const kept = (k: number) => work.docs.has(id(k));
    expect(work.docs.size).toBe(DOCUMENT_BUDGET.documents);
    expect([work.docs.has(index), kept(0), kept(1), kept(2), kept(3)]).toEqual([true, true, true, true, true]);
    // The least recently used of the rest left first.
    expect(paths.map((_, k) => k).filter((k) => !kept(k))).toEqual([4, 5, 6, 7, 8, 9, 10, 11, 12]);

    // Once saved and released, they may go too; the tab and the conflicted page stay.
    release();
    work.finishCardStage();
    await work.flush();
    await loadAll(work, paths.slice(4, 7));
    expect([work.docs.has(index), kept(0), kept(1), kept(2)]).toEqual([true, false, false, true]);
    expect(work.docs.size).toBe(DOCUMENT_BUDGET.documents);
  });

  test('a page held twice stays until both holds are released; releasing one twice counts once', async () => {
    project = new TestProject(binary!, pages(2));
    const work = await project.open();
    work.documents.budget = { documents: 0, units: 0 };
    const id = project.page(work, 'p000.md');
    const first = work.documents.hold(id);
    const second = work.documents.hold(id);
    await loadAll(work, ['p000.md', 'p001.md']);
    expect([work.docs.has(id), work.docs.has(project.page(work, 'p001.md'))]).toEqual([true, false]);
    first();
    first();
    work.documents.trim();
    expect(work.docs.has(id)).toBe(true);
    second();
    work.documents.trim();
    expect(work.docs.has(id)).toBe(false);
  });

  test('pages named by their heading keep no copy of their text: the name read from the file is a string of its own', async () => {
    // Lower-case Cyrillic prose: as read, two bytes a unit.
    const files: Record<string, string> = { [projectMarkerPath]: formatJsonFile(projectMarker(newId())) };
    const ids: string[] = [];
    let units = 0;
    for (let k = 0; k < 80; k++) {
      const id = newId();
      const path = `p${String(k).padStart(2, '0')}.md`;
      ids.push(id);
      files[path] = `# бюджет на год, страница ${k}\n\n` + 'заметка о бюджете и планах на год, без спешки. '.repeat(800);
      files[metadataPath('pages', id)] = formatJsonFile(pageFile({ version: 1, id, path, anchors: [], layout: { page: { props: { [HEADING_NAME_KEY]: '1' } } } }));
      units += files[path].length;
    }
    // Written first: writing makes each text flat, which the heap would count as held.
    project = new TestProject(binary!, files);
    const before = liveHeap();
    const work = await project.open();
    expect(work.data.pages[ids[5]!]!.headingName).toBe('бюджет на год, страница 5');
    // The page shown at opening has a document; the others hold only their records.
    expect((liveHeap() - before) / units).toBeLessThan(0.5);
    expect(Object.keys(files)).toHaveLength(161);
  });

  test(`preloading: fewer than 8 pages are left to their own loads; more are read in slices of ${PRELOAD_SLICE}`, async () => {
    project = new TestProject(binary!, pages(100));
    const work = await project.open();
    const list = work.pages.filter((page) => page.path !== 'index.md');
    let since = project.host.sent.length;
    expect((await work.preload(list.slice(0, 7))).size).toBe(0);
    expect(reads(project.host.sent.slice(since)).many).toEqual([]);

    // A page whose cached base differs from its file is left for its own load, which merges.
    const edited = list[50]!;
    await work.load(edited.id);
    await work.serial.idle();
    work.documents.budget = { documents: 0, units: 0 };
    work.documents.trim();
    project.write(edited.path, '# 50\n\ntext of 50\n\nfrom outside\n');
    work.documents.budget = DOCUMENT_BUDGET;

    const progress: [number, number][] = [];
    since = project.host.sent.length;
    const settled = await work.preload(list, (done, total) => progress.push([done, total]));
    expect(reads(project.host.sent.slice(since)).many.map((paths) => paths.length)).toEqual([48, 48, 4]);
    expect(progress.at(-1)).toEqual([100, 100]);
    expect(settled.size).toBe(99);
    expect(settled.has(edited.id)).toBe(false);
    expect(work.docs.size).toBeLessThanOrEqual(DOCUMENT_BUDGET.documents);
    await work.serial.idle();
    expect((await cached(work, list[99]!.id)).baseHash).toBe(sha256('# 99\n\ntext of 99\n'));
    expect((await work.load(edited.id)).text).toBe('# 50\n\ntext of 50\n\nfrom outside\n');
  });

  describe("a saved page's cache entry", () => {
    const saved = '# A\n\na line that only the file holds\n';
    const outside = saved + '\na line another program added\n';

    /** A project whose a.md was edited to `saved` and saved; the commit that saved it. */
    async function savedPage(): Promise<{ work: Work; id: string; commit: CommitCommand['commit'] }> {
      project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': '# A\n\nfirst text\n' });
      const work = await project.open();
      const id = project.page(work, 'a.md');
      (await work.load(id)).edit(saved);
      const commits = await project.commitsOf(() => work.flush());
      expect(commits).toHaveLength(1);
      return { work, id, commit: commits[0]!.commit };
    }

    test('the save carries the page text once: the entry names the written text by its hash', async () => {
      const { work, id, commit } = await savedPage();
      expect(JSON.stringify(commit).split('a line that only the file holds')).toHaveLength(2);
      const value = commit.cache!.find((edit) => edit.key === work.prefix + docKey(id))!.value!;
      expect(Object.keys(JSON.parse(value) as object).sort()).toEqual(['baseHash', 'stateTag']);
      // A small page takes its whole state with every save, under its own key.
      const state = commit.cache!.find((edit) => edit.key === work.prefix + docStateKey(id))!.value!;
      expect(JSON.parse(state)).toMatchObject({ tag: JSON.parse(value).stateTag });
      expect(await cached(work, id)).toMatchObject({ baseHash: sha256(saved) });
      expect(project.read('a.md')).toBe(saved);
    });

    /** Rewrites the page's entry in the layout of an earlier version, its state held inside. */
    async function earlierEntry(work: Work, id: string, layout: 'hash' | 'text'): Promise<void> {
      const { stateTag: _, baseHash, ...entry } = await cached(work, id);
      const { state } = JSON.parse((await work.db.get(work.prefix + docStateKey(id)))!) as { state: string };
      const old = layout === 'hash' ? { state, ...entry, baseHash } : { state, ...entry, base: saved };
      await work.db.save([
        { key: work.prefix + docKey(id), value: JSON.stringify(old) },
        { key: work.prefix + docStateKey(id), value: null },
      ]);
    }

    test.each([
      ['an entry of this version, the file unchanged', null, false],
      ['an entry of this version, the file changed while closed', null, true],
      ['an entry of the version before (state inside, base by hash), the file unchanged', 'hash', false],
      ['an entry of the version before, the file changed while closed', 'hash', true],
      ['an entry of an earlier version (state inside, the text held whole), the file unchanged', 'text', false],
      ['an entry of an earlier version, the file changed while closed', 'text', true],
    ] as const)('%s: the page reopens from it, an outside change merged on its base', async (_name, earlier, changed) => {
      const { work, id } = await savedPage();
      if (earlier) await earlierEntry(work, id, earlier);
      if (changed) project.write('a.md', outside);
      const again = await project.reopen();
      expect(project.page(again, 'a.md')).toBe(id);
      expect((await again.load(id)).text).toBe(changed ? outside : saved);
      await until(() => !again.busy, 8000, 'the merge to be saved');
      expect(again.conflicts).toEqual({});
      expect(again.readOnly).toBe(false);
      expect(project.read('a.md')).toBe(changed ? outside : saved);
      // The base found (held or by its hash) is the text the outside change replaced.
      const history = (await again.folder!.history('a.md')).map((entry) => entry.text);
      expect(history.includes(saved)).toBe(changed);
      // Saved again, the entry is of this version with its state beside it.
      again.docs.get(id)!.edit(again.docs.get(id)!.text + '\nmore\n');
      await again.flush();
      expect(Object.keys(await cached(again, id)).sort()).toEqual(['baseHash', 'stateTag']);
      expect(restoreCachedDoc(await readCachedDoc(again.db, again.prefix, id)).text).toBe(again.docs.get(id)!.text);
    });

    test.each([
      ['the state of a later save without its entry', 'other'],
      ['an entry without its state', 'none'],
    ] as const)('%s (writes torn apart): the page opens from its file and stores both keys anew', async (_name, torn) => {
      const { work, id } = await savedPage();
      const state = torn === 'none' ? null : JSON.stringify({ tag: 'not-the-entrys', state: '/////w==' });
      await work.db.save([{ key: work.prefix + docStateKey(id), value: state }]);
      const again = await project.reopen();
      expect((await again.load(id)).text).toBe(saved);
      expect(again.conflicts).toEqual({});
      await again.serial.idle();
      expect(restoreCachedDoc(await readCachedDoc(again.db, again.prefix, id)).text).toBe(saved);
      expect(project.read('a.md')).toBe(saved);
    });

    test('removing the page deletes both keys of its cached document', async () => {
      const { work, id } = await savedPage();
      expect(await keysOf(work, id)).toEqual([docKey(id), docStateKey(id)]);
      await work.removePage(id);
      await work.flush();
      expect(await keysOf(work, id)).toEqual([]);
      const again = await project.reopen();
      expect(await keysOf(again, id)).toEqual([]);
    });
  });

  describe('the first cache entry of a page opened from its file waits for the first frame', () => {
    const text = '# A\n\nfirst text\n';
    const edited = '# A\n\nedited before the frame\n';
    /** A visible window whose frames the test draws (each `frame()` one); the state snapshots taken. */
    async function opened(): Promise<{ work: Work; id: string; frame: () => void; hide: () => void; snapshots: () => number }> {
      project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': text });
      const work = await project.open();
      const frames: FrameRequestCallback[] = [];
      const window = { visibilityState: 'visible' };
      vi.stubGlobal('document', window);
      vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
      const snapshot = vi.spyOn(PageDoc.prototype, 'snapshot');
      return {
        work,
        id: project.page(work, 'a.md'),
        frame: () => frames.splice(0).forEach((callback) => callback(0)),
        hide: () => (window.visibilityState = 'hidden'),
        snapshots: () => snapshot.mock.calls.length,
      };
    }
    afterEach(() => {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    });

    test('opening takes no snapshot; after the frame and the next the entry is written with the file as its base', async () => {
      const { work, id, frame, snapshots } = await opened();
      await work.load(id);
      expect(snapshots()).toBe(0);
      expect(await work.db.get(work.prefix + docKey(id))).toBeNull();
      frame();
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(snapshots()).toBe(0);
      frame();
      await work.serial.idle();
      expect(snapshots()).toBe(1);
      expect(await cached(work, id)).toMatchObject({ baseHash: sha256(text) });
      expect(restoreCachedDoc(await readCachedDoc(work.db, work.prefix, id)).text).toBe(text);
    });

    // A long page's making holds the thread past the quarter second a frame was once waited for:
    // the clock alone does not take the snapshot while the window stays visible.
    test.each([
      ['the window stays visible: no frame, no snapshot', false, 0],
      ['the window is hidden: it draws no frame, the entry is written', true, 1],
    ])('a frame long in coming: %s', async (_name, hidden, taken) => {
      const { work, id, hide, snapshots } = await opened();
      await work.load(id);
      if (hidden) hide();
      await new Promise((resolve) => setTimeout(resolve, 600));
      await (hidden ? work.serial.idle() : Promise.resolve());
      expect(snapshots()).toBe(taken);
    });

    // A long page opened as its source first shows a placeholder while the code editor's code
    // loads: the frames drawn meanwhile are not the editor's, which the whole state would hold up.
    test('a view still loading its code: no snapshot until it is drawn, and then only after the frame and the next', async () => {
      const { work, id, frame, snapshots } = await opened();
      await work.load(id);
      const drawn = work.documents.undrawnView(id);
      const second = work.documents.undrawnView(id);
      const pause = () => new Promise((resolve) => setTimeout(resolve, 20));
      frame();
      frame();
      await pause();
      // A view released twice is let go once: the other still holds the page.
      second();
      second();
      await pause();
      frame();
      frame();
      await pause();
      expect(snapshots()).toBe(0);
      drawn();
      await pause();
      expect(snapshots()).toBe(0);
      frame();
      frame();
      await work.serial.idle();
      expect(snapshots()).toBe(1);
      expect(await cached(work, id)).toMatchObject({ baseHash: sha256(text) });
    });

    test('a save before the frame keeps its entry: the late one is not written over it', async () => {
      const { work, id, frame } = await opened();
      (await work.load(id)).edit(edited);
      const saved = work.flush();
      frame();
      frame();
      await saved;
      await work.serial.idle();
      expect(await cached(work, id)).toMatchObject({ baseHash: sha256(edited) });
      expect(restoreCachedDoc(await readCachedDoc(work.db, work.prefix, id)).text).toBe(edited);
      const again = await project.reopen();
      expect((await again.load(id)).text).toBe(edited);
      expect(again.conflicts).toEqual({});
    });

    test('stopped before the frame, the next opening finds no entry or the right one, and stores it', async () => {
      const { work, id } = await opened();
      await work.load(id);
      expect(await work.db.get(work.prefix + docKey(id))).toBeNull();
      vi.unstubAllGlobals();
      const again = await project.reopen();
      const left = await readCachedDoc(again.db, again.prefix, id);
      if (left !== null) expect(restoreCachedDoc(left).text).toBe(text);
      expect((await again.load(id)).text).toBe(text);
      await again.serial.idle();
      expect(await cached(again, id)).toMatchObject({ baseHash: sha256(text) });
      expect(again.conflicts).toEqual({});
    });
  });

  test('a large page saved while typing sends its whole state once, then only the changes', async () => {
    const text = ('a long line of words '.repeat(40) + '\n\n').repeat(200);
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'big.md': text });
    const work = await project.open();
    const id = project.page(work, 'big.md');
    const doc = await work.load(id);
    await work.serial.idle();
    const stateKey = work.prefix + docStateKey(id);
    const first = JSON.parse((await work.db.get(stateKey))!) as { tag: string; state: string };
    let typed = doc.text;
    for (const word of ['one', 'two', 'three']) {
      typed += word + '\n';
      doc.edit(typed);
      const [commit] = await project.commitsOf(() => work.flush());
      const edits = commit!.commit.cache!;
      expect(edits.map((edit) => edit.key)).not.toContain(stateKey);
      expect(edits.find((edit) => edit.key === work.prefix + docKey(id))!.value!.length).toBeLessThan(first.state.length / 100);
    }
    expect(await cached(work, id)).toMatchObject({ stateTag: first.tag, baseHash: sha256(typed) });
    const again = await project.reopen();
    expect((await again.load(id)).text).toBe(typed);
    expect(again.conflicts).toEqual({});
  });
});
