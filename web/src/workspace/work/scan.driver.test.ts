// Reconciling the model with the folder, against the real folder store: one line per way the
// folder can change under an open project, each run once as the watcher reports it and once by
// a full scan. Skipped when no testing build of the driver is at hand.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { Folder } from '../files/folder';
import { metadataPath } from '../files/sidefiles';
import { DriverHost, findDriver, until } from '../testing/driver';
import { Work, type WorkUser } from './work';

const binary = findDriver();
if (!binary) console.warn('scan.driver.test: no quillfen_local_driver in build/*/native (build it with QUILLFEN_TESTING=ON); skipping');

const user: WorkUser = { id: 'user-1', session: 's' };

/** What a line of the table sees: the open project and its folder. */
interface Scene {
  work: Work;
  root: string;
  /** The id of the page that had this path when the project was opened. */
  id: (path: string) => string;
  disk: (path: string) => string;
  write: (path: string, text: string) => void;
  /** Runs `task` just before the folder store is sent its `n`th single read from now. */
  afterReads: (n: number, task: () => void) => void;
}

interface Case {
  name: string;
  files: Record<string, string>;
  /**
   * Linked to a cloud project whose one scope is the folder `shared/`; its pages are shared.
   * `role` is the user's role in it (3 may edit).
   */
  linked?: { role: number };
  /** Done before the folder changes: loading pages, edits left unsaved. */
  before?: (scene: Scene) => Promise<void>;
  /** What another program does to the folder. */
  outside: (scene: Scene) => void;
  after: (scene: Scene) => Promise<void> | void;
}

/** An edit of the page's document that is not saved yet: a card stage holds its marks back. */
async function draft(scene: Scene, path: string, text: string): Promise<void> {
  scene.work.beginCardStage();
  (await scene.work.load(scene.id(path))).edit(text);
}

/** Lets the held draft go to the folder. */
async function release(scene: Scene): Promise<void> {
  scene.work.finishCardStage();
  await scene.work.flush();
}

const noConflicts = (work: Work) => expect(work.conflicts).toEqual({});
const pageAt = (work: Work, path: string) => work.pages.filter((page) => page.path === path);

/** Replaces the file by another one renamed over it: a new file identity. */
function replaceFile(scene: Scene, path: string, text: string): void {
  const full = join(scene.root, path);
  writeFileSync(full + '.new', text);
  renameSync(full + '.new', full);
}

const cases: Case[] = [
  {
    name: 'a new file becomes a page',
    files: { 'index.md': 'index\n' },
    outside: (s) => s.write('notes/new.md', '# New\n'),
    after: async ({ work }) => {
      const [page] = pageAt(work, 'notes/new.md');
      expect(page).toMatchObject({ shared: false, version: 0 });
      expect(page!.missing).toBeUndefined();
      expect((await work.load(page!.id)).text).toBe('# New\n');
      noConflicts(work);
    },
  },
  {
    name: 'a removed file of a page not in memory: the page goes missing',
    files: { 'index.md': 'index\n', 'b.md': 'b\n' },
    outside: (s) => rmSync(join(s.root, 'b.md')),
    after: ({ work, id }) => {
      expect(work.data.pages[id('b.md')]!.missing).toBe(true);
      noConflicts(work);
    },
  },
  {
    name: 'a removed file of a loaded page: file_removed, and the file is not written again',
    files: { 'index.md': 'index\n', 'b.md': 'b text\n' },
    before: async ({ work, id }) => void (await work.load(id('b.md'))),
    outside: (s) => rmSync(join(s.root, 'b.md')),
    after: ({ work, id, root }) => {
      expect(work.conflicts[id('b.md')]).toMatchObject({ reason: 'file_removed', base: 'b text\n', draft: 'b text\n', disk: null });
      expect(work.readOnly).toBe(false);
      expect(existsSync(join(root, 'b.md'))).toBe(false);
    },
  },
  {
    // The scan reads the file in between, longer than a moment on a busy machine.
    name: 'a loaded page whose file is deleted and created again five reads later: merged, no conflict',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    before: (s) => draft(s, 'b.md', 'ONE\n'),
    outside: (s) => {
      rmSync(join(s.root, 'b.md'));
      s.afterReads(5, () => s.write('b.md', 'one\n\nfrom outside\n'));
    },
    after: async (s) => {
      await release(s);
      expect(s.work.text(s.id('b.md'))).toBe('ONE\n\nfrom outside\n');
      expect(s.disk('b.md')).toBe('ONE\n\nfrom outside\n');
      noConflicts(s.work);
    },
  },
  {
    // Taken as read, the empty text would replace the page's, and the next key would be saved over the file.
    name: 'a loaded page whose file is read emptied, before the program writing it in place is done: the page takes the written text',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    before: async ({ work, id }) => void (await work.load(id('b.md'))),
    outside: (s) => {
      s.write('b.md', '');
      s.afterReads(1, () => s.write('b.md', 'one\n\nfrom outside\n'));
    },
    after: ({ work, id, disk }) => {
      expect(work.text(id('b.md'))).toBe('one\n\nfrom outside\n');
      expect(disk('b.md')).toBe('one\n\nfrom outside\n');
      noConflicts(work);
    },
  },
  {
    name: 'the same with a change typed meanwhile: merged, no conflict',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    before: (s) => draft(s, 'b.md', 'ONE\n'),
    outside: (s) => {
      s.write('b.md', '');
      s.afterReads(1, () => s.write('b.md', 'one\n\nfrom outside\n'));
    },
    after: async (s) => {
      await release(s);
      expect(s.work.text(s.id('b.md'))).toBe('ONE\n\nfrom outside\n');
      expect(s.disk('b.md')).toBe('ONE\n\nfrom outside\n');
      noConflicts(s.work);
    },
  },
  {
    name: 'a moved file keeps its page: found by its file identity',
    files: { 'index.md': 'index\n', 'b.md': 'b\n' },
    outside: (s) => {
      mkdirSync(join(s.root, 'sub'));
      renameSync(join(s.root, 'b.md'), join(s.root, 'sub', 'c.md'));
    },
    after: async ({ work, id }) => {
      expect(work.data.pages[id('b.md')]!.path).toBe('sub/c.md');
      expect(work.data.pages[id('b.md')]!.missing).toBeUndefined();
      expect(work.pages).toHaveLength(2);
      expect((await work.load(id('b.md'))).text).toBe('b\n');
      noConflicts(work);
    },
  },
  {
    name: 'a file moved to a path that another page holds in another letter case is no move',
    files: { 'index.md': 'index\n', 'b.md': 'b\n', 'C.md': 'c\n' },
    outside: (s) => renameSync(join(s.root, 'b.md'), join(s.root, 'c.md')),
    after: ({ work, id }) => {
      expect(work.data.pages[id('b.md')]).toMatchObject({ path: 'b.md', missing: true });
      expect(work.data.pages[id('C.md')]!.path).toBe('C.md');
      expect(pageAt(work, 'c.md')).toEqual([]);
      expect(work.skipped.has('c.md')).toBe(true);
    },
  },
  {
    name: 'a loaded page whose file is replaced by another file: the new text is merged in',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    before: async ({ work, id }) => void (await work.load(id('b.md'))),
    outside: (s) => replaceFile(s, 'b.md', 'one\n\ntwo\n'),
    after: ({ work, id }) => {
      expect(work.text(id('b.md'))).toBe('one\n\ntwo\n');
      expect(work.data.pages[id('b.md')]!.fileId).toBe(work.disk.get('b.md')!.fileId);
      noConflicts(work);
    },
  },
  {
    name: 'edited outside while its document is open: the document takes the text',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    before: async ({ work, id }) => void (await work.load(id('b.md'))),
    outside: (s) => s.write('b.md', 'one\n\nfrom outside\n'),
    after: ({ work, id, disk }) => {
      expect(work.text(id('b.md'))).toBe('one\n\nfrom outside\n');
      expect(disk('b.md')).toBe('one\n\nfrom outside\n');
      noConflicts(work);
    },
  },
  {
    name: 'edited outside, never opened: nothing is loaded, the next load reads the file',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    outside: (s) => s.write('b.md', 'one\n\nfrom outside\n'),
    after: async ({ work, id }) => {
      expect(work.docs.has(id('b.md'))).toBe(false);
      expect((await work.load(id('b.md'))).text).toBe('one\n\nfrom outside\n');
      noConflicts(work);
    },
  },
  {
    name: 'edited outside after its document left memory: the next load merges with the cached one',
    files: { 'index.md': 'index\n', 'b.md': 'one\n\ntwo\n' },
    before: async ({ work, id }) => {
      work.documents.budget = { documents: 0, units: 0 };
      const doc = await work.load(id('b.md'));
      doc.edit('ONE\n\ntwo\n');
      await work.flush();
      await work.serial.idle();
      work.documents.trim();
      expect(work.docs.has(id('b.md'))).toBe(false);
    },
    outside: (s) => s.write('b.md', 'ONE\n\ntwo\n\nthree\n'),
    after: async ({ work, id }) => {
      expect((await work.load(id('b.md'))).text).toBe('ONE\n\ntwo\n\nthree\n');
      noConflicts(work);
    },
  },
  {
    name: 'edited outside while an edit waits to be saved: the two are merged and saved',
    files: { 'index.md': 'index\n', 'b.md': 'one\n\ntwo\n' },
    before: (s) => draft(s, 'b.md', 'ONE\n\ntwo\n'),
    outside: (s) => s.write('b.md', 'one\n\ntwo\n\nthree\n'),
    after: async (s) => {
      expect(s.work.text(s.id('b.md'))).toBe('ONE\n\ntwo\n\nthree\n');
      noConflicts(s.work);
      await release(s);
      expect(s.disk('b.md')).toBe('ONE\n\ntwo\n\nthree\n');
    },
  },
  {
    name: 'edited outside over the same line as a waiting edit: conflict, the file untouched',
    files: { 'index.md': 'index\n', 'b.md': 'one\n' },
    before: (s) => draft(s, 'b.md', 'mine\n'),
    outside: (s) => s.write('b.md', 'theirs\n'),
    after: async (s) => {
      const id = s.id('b.md');
      expect(s.work.conflicts[id]).toMatchObject({ reason: 'conflict', base: 'one\n', draft: 'mine\n', disk: 'theirs\n' });
      expect(s.work.canWritePage(id)).toBe(false);
      expect(s.work.readOnly).toBe(false);
      await release(s);
      expect(s.disk('b.md')).toBe('theirs\n');
      expect(s.work.text(id)).toBe('mine\n');
    },
  },
  {
    name: 'a page side file changed outside: metadata_changed, the project read-only',
    files: { 'index.md': 'index\n' },
    before: async ({ work, id }) => {
      (await work.load(id('index.md'))).edit('index\n\nsaved once\n');
      await work.flush();
    },
    outside: (s) => {
      const path = metadataPath('pages', s.id('index.md'));
      s.write(path, s.disk(path).replace('"version"', '"version" '));
    },
    after: ({ work }) => {
      expect(work.error).toBe('metadata_changed');
      expect(work.readOnly).toBe(true);
    },
  },
  {
    name: 'a folder removed: its pages go missing and the folder leaves the tree',
    files: { 'index.md': 'index\n', 'notes/a.md': 'a\n', 'notes/deep/b.md': 'b\n' },
    outside: (s) => rmSync(join(s.root, 'notes'), { recursive: true }),
    after: ({ work, id }) => {
      expect([work.data.pages[id('notes/a.md')]!.missing, work.data.pages[id('notes/deep/b.md')]!.missing]).toEqual([true, true]);
      expect(work.folders).toEqual([]);
      noConflicts(work);
    },
  },
  {
    name: 'a shared page whose file is replaced by another file: private_replacement',
    files: { 'index.md': 'index\n', 'shared/s.md': 'shared text\n' },
    linked: { role: 3 },
    before: async ({ work, id }) => void (await work.load(id('shared/s.md'))),
    outside: (s) => replaceFile(s, 'shared/s.md', 'a private file\n'),
    after: ({ work, id, disk }) => {
      expect(work.conflicts[id('shared/s.md')]).toMatchObject({
        reason: 'private_replacement',
        base: 'shared text\n',
        draft: 'shared text\n',
        disk: 'a private file\n',
      });
      expect(work.text(id('shared/s.md'))).toBe('shared text\n');
      expect(disk('shared/s.md')).toBe('a private file\n');
    },
  },
  {
    name: 'a private page\'s file moved over a shared page\'s: private_replacement, the private page missing',
    files: { 'index.md': 'index\n', 'shared/s.md': 'shared text\n', 'notes/p.md': 'private text\n' },
    linked: { role: 3 },
    before: async ({ work, id }) => void (await work.load(id('shared/s.md'))),
    outside: (s) => renameSync(join(s.root, 'notes/p.md'), join(s.root, 'shared/s.md')),
    after: ({ work, id }) => {
      expect(work.conflicts[id('shared/s.md')]).toMatchObject({
        reason: 'private_replacement',
        base: 'shared text\n',
        draft: 'shared text\n',
        disk: 'private text\n',
      });
      expect(work.data.pages[id('notes/p.md')]!.missing).toBe(true);
      expect(work.data.pages[id('shared/s.md')]!.path).toBe('shared/s.md');
    },
  },
  {
    name: 'a shared page whose file moves out of every scope: left_scope, the page stays where it was',
    files: { 'index.md': 'index\n', 'shared/s.md': 'shared text\n' },
    linked: { role: 3 },
    before: async ({ work, id }) => void (await work.load(id('shared/s.md'))),
    outside: (s) => renameSync(join(s.root, 'shared/s.md'), join(s.root, 'outside.md')),
    after: ({ work, id }) => {
      const page = work.data.pages[id('shared/s.md')]!;
      expect(work.conflicts[page.id]).toMatchObject({ reason: 'left_scope', base: 'shared text\n', disk: null, movedTo: 'outside.md' });
      expect(page.path).toBe('shared/s.md');
      expect(page.fileId).toBeUndefined();
      expect(work.text(page.id)).toBe('shared text\n');
    },
  },
  {
    name: 'an outside edit of a shared page the user may only read: read_only',
    files: { 'index.md': 'index\n', 'shared/s.md': 'shared text\n' },
    linked: { role: 1 },
    before: async ({ work, id }) => void (await work.load(id('shared/s.md'))),
    outside: (s) => s.write('shared/s.md', 'shared text\n\nadded outside\n'),
    after: ({ work, id }) => {
      expect(work.conflicts[id('shared/s.md')]).toMatchObject({ reason: 'read_only', base: 'shared text\n', disk: 'shared text\n\nadded outside\n' });
      expect(work.text(id('shared/s.md'))).toBe('shared text\n');
    },
  },
];

describe.skipIf(!binary).each([
  ['as the watcher reports it', false],
  ['by a full scan', true],
] as const)('a folder changed outside, %s', (_name, full) => {
  let temp: string;
  let host: DriverHost;
  const open: Work[] = [];

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-scan-'));
    host = new DriverHost(binary!, join(temp, 'data'));
  });

  afterEach(async () => {
    for (const work of open.splice(0)) await work.close().catch(() => undefined);
    await host.end();
    rmSync(temp, { recursive: true, force: true });
  });

  async function start(folder: Folder, who: WorkUser | null): Promise<Work> {
    const work = await Work.fromFolder(host.store, folder, who);
    open.push(work);
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    return work;
  }

  /** Waits for the watcher's events and the scans they start. */
  async function settled(work: Work): Promise<void> {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await until(() => !work.busy && work.scanner.idle, 8000, 'the scans');
  }

  /**
   * Opens the folder; a linked project is opened once to record the link and its shared pages
   * (with their cached documents), as the cloud link leaves them, and then opened again.
   */
  async function openProject(root: string, linked: Case['linked']): Promise<Work> {
    await host.dialogs(root);
    let work = await start((await Folder.pick(undefined, host.driver))!, linked ? user : null);
    if (!linked) return work;
    const grant = work.folder!.selection.id;
    work.model.link('remote', { id: work.data.id, account: user.id, visibility: 1, role: linked.role }, [{ folder: 'shared', name: '' }]);
    for (const page of work.pages) {
      if (!page.path.startsWith('shared/')) continue;
      await work.load(page.id);
      work.model.page('remote', page, { shared: true, version: 1 }, 'later');
      // Its side file is written with the project marker that a linked folder needs.
      work.model.pageChanged('remote', page.id, 'later');
    }
    work.changed();
    await work.flush();
    await work.close();
    open.splice(open.indexOf(work), 1);
    work = await start(await Folder.reopen(grant, host.driver), user);
    expect(work.connection).toMatchObject({ role: linked.role });
    expect(work.pages.filter((page) => page.shared).map((page) => page.path)).toEqual(Object.keys(linkedFiles(work)));
    return work;
  }

  const linkedFiles = (work: Work) => Object.fromEntries(work.pages.filter((page) => page.path.startsWith('shared/')).map((page) => [page.path, page]));

  test.each(cases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const root = join(temp, 'Notes');
    for (const [path, text] of Object.entries(c.files)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const work = await openProject(root, c.linked);
    const ids = new Map(work.pages.map((page) => [page.path, page.id]));
    const scene: Scene = {
      work,
      root,
      id: (path) => ids.get(path) ?? expect.fail(`no page ${path}`),
      disk: (path) => readFileSync(join(root, path), 'utf8'),
      write: (path, text) => {
        mkdirSync(dirname(join(root, path)), { recursive: true });
        writeFileSync(join(root, path), text);
      },
      afterReads: function afterReads(n, task) {
        host.before('read', n <= 1 ? task : () => afterReads(n - 1, task));
      },
    };
    await c.before?.(scene);
    await settled(work);
    c.outside(scene);
    if (full) await work.reconcileDisk(true).catch(() => undefined);
    await settled(work);
    await c.after(scene);
  });

  // Files another program rewrote in place: the listing takes their new entries, and what the
  // scans know of each file by path is the listing's own entry, as a full scan leaves it.
  test.each<[string, string[][], string[]]>([
    ['a page not in memory', [['a/one.md']], []],
    ['a loaded page', [['a/one.md']], ['a/one.md']],
    ['two pages in two folders at once', [['a/one.md', 'b/three.md']], ['b/three.md']],
    ['one page, then another in the next scan', [['a/one.md'], ['a/two.md']], ['a/two.md']],
    ['the same page twice, a scan each', [['b/three.md'], ['b/three.md']], []],
  ])('rewritten in place: %s', async (_name, rounds, loaded) => {
    const root = join(temp, 'Notes');
    const files = { 'index.md': '# Index\n', 'a/one.md': '# One\n', 'a/two.md': '# Two\n', 'b/three.md': '# Three\n' };
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const work = await openProject(root, undefined);
    const id = (path: string) => work.pages.find((page) => page.path === path)!.id;
    for (const path of loaded) await work.load(id(path));
    await settled(work);
    const entries = () => work.files.filter((entry) => !entry.dir);
    // Read before each round, as every scan reads it.
    const agree = () => {
      for (const entry of entries()) expect(work.documents.listedEntry(entry.path)).toBe(entry);
    };
    agree();
    for (const [k, paths] of rounds.entries()) {
      for (const path of paths) writeFileSync(join(root, path), `${readFileSync(join(root, path), 'utf8')}\nround ${k}, from outside\n`);
      if (full) await work.reconcileDisk(true);
      await settled(work);
      agree();
    }
    for (const path of loaded) expect(work.text(id(path))).toBe(readFileSync(join(root, path), 'utf8'));
    const listed = entries().map(({ path, size, modified, fileId }) => ({ path, size, modified, fileId }));
    await work.reconcileDisk(true);
    await settled(work);
    expect(entries().map(({ path, size, modified, fileId }) => ({ path, size, modified, fileId }))).toEqual(listed);
    agree();
    noConflicts(work);
  });

  // An outside edit, a change of the pages here, another outside edit: the second scan looks
  // the pages up by path as they are after the change, not as the first scan found them.
  test.each<[string, (work: Work, loaded: string) => Promise<string>]>([
    [
      'the page renamed here',
      async (work, loaded) => {
        await work.rename(await work.renamePlan(loaded, 'b/moved.md'), false);
        return loaded;
      },
    ],
    ['a page made here', async (work) => (await work.createPage('b/new.md', '# New\n', false)).id],
  ])('outside edits of loaded pages before and after %s reach their documents', async (_name, change) => {
    const root = join(temp, 'Notes');
    for (const [path, text] of Object.entries({ 'index.md': '# Index\n', 'a/one.md': '# One\n', 'b/three.md': '# Three\n' })) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const work = await openProject(root, undefined);
    const one = work.pages.find((page) => page.path === 'a/one.md')!.id;
    await work.load(one);
    await settled(work);
    const edit = async (id: string) => {
      const path = join(root, work.data.pages[id]!.path);
      writeFileSync(path, `${readFileSync(path, 'utf8')}\nfrom outside\n`);
      if (full) await work.reconcileDisk(true);
      await settled(work);
      expect(work.text(id)).toBe(readFileSync(path, 'utf8'));
    };
    await edit(one);
    const id = await change(work, one);
    await work.flush();
    await settled(work);
    await work.load(id);
    await edit(id);
    noConflicts(work);
  });

  test('a scan that finds the folder as it was leaves the window as drawn; a new file redraws it', async () => {
    const root = join(temp, 'Notes');
    mkdirSync(join(root, 'notes'), { recursive: true });
    writeFileSync(join(root, 'index.md'), '# Index\n');
    writeFileSync(join(root, 'notes', 'a.md'), '# A\n');
    // A second file whose name differs from a page's only in case stays skipped, scan after scan.
    writeFileSync(join(root, 'Index.md'), '# Other\n');
    const work = await openProject(root, undefined);
    await settled(work);
    const [twin] = [...work.skipped];
    expect(['index.md', 'Index.md']).toContain(twin);
    expect([work.skipped.size, pageAt(work, twin!)]).toEqual([1, []]);
    const [view, files, tree] = [work.snapshot(), work.files, work.treeVersion];
    // As a window focus or the poll asks for it.
    await work.reconcileDisk(true);
    await settled(work);
    expect([work.snapshot(), work.files, work.treeVersion]).toEqual([view, files, tree]);
    expect(work.files).toBe(files);
    expect([...work.skipped]).toEqual([twin]);

    writeFileSync(join(root, 'notes', 'b.md'), '# B\n');
    if (full) await work.reconcileDisk(true);
    await until(() => pageAt(work, 'notes/b.md').length === 1, 8000, 'the new page');
    await settled(work);
    expect(work.snapshot()).not.toBe(view);
    expect(work.files.map((entry) => entry.path)).toContain('notes/b.md');
  });
});
