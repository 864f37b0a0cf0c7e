// Saving against the real folder store: what one flush sends in its one commit, when side files
// travel with their pages, and a commit refused because another program wrote one of its files
// just before it. Skipped when no testing build of the driver is at hand.

import { renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { docKey, NAV, RECOVERY } from '../../store/cachekeys';
import { PATCH_UNITS } from '../files/patch';
import { HASH_RUN } from '../files/text';
import { formatJsonFile, metadataPath, projectMarkerPath, type PageMetadata } from '../files/sidefiles';
import { PageDoc } from '../document/pagedoc';
import { DriverHost, findDriver, until } from '../testing/driver';
import { codeOf, TestProject, type CommitCommand } from '../testing/project';
import type { Work } from './work';

const binary = findDriver();
if (!binary) console.warn('save.driver.test: no quillfen_local_driver in build/*/native; skipping');

/** Runs `task` just before the folder store is sent its `n`th single read from now. */
function afterReads(host: DriverHost, n: number, task: () => void): void {
  host.before('read', n <= 1 ? task : () => afterReads(host, n - 1, task));
}

/** Types a key into the page just before each of the next `n` commits is sent: no save finds nothing waiting after it. */
function typeBeforeCommits(host: DriverHost, n: number, type: () => void): void {
  host.before('commit', () => {
    type();
    if (n > 1) typeBeforeCommits(host, n - 1, type);
  });
}

/** The outside paragraph merged with the typed change of a.md, and the other page saved with it. */
function merged(work: Work, p: TestProject, id: string): void {
  expect(work.conflicts).toEqual({});
  expect(work.readOnly).toBe(false);
  expect(work.text(id)).toBe('ONE\n\ntwo\n\nfrom outside\n');
  expect(p.read('a.md')).toBe('ONE\n\ntwo\n\nfrom outside\n');
  expect(p.read('b.md')).toBe('b, edited\n');
}

describe.skipIf(!binary)('saving on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  /** Waits for the watcher's events of the last save and the scans they start. */
  async function settled(work: Work): Promise<void> {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await until(() => !work.busy && work.scanner.idle, 8000, 'the scans');
  }

  test('one flush sends every change in one commit: the marker first, pages with their side files, boards and cards, the cache last', async () => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'a\n', 'b.md': 'b\n' });
    const work = await project.open();
    const [a, b] = [project.page(work, 'a.md'), project.page(work, 'b.md')];
    (await work.load(a)).edit('a, edited\n');
    (await work.load(b)).edit('b, edited\n');
    const board = work.saveBoard('Plans');
    const card = work.createCard(board.id, 'First card');
    const commits = await project.commitsOf(() => work.flush());
    expect(commits).toHaveLength(1);
    const writes = commits[0]!.commit.writes;
    expect(writes[0]).toMatchObject({ path: projectMarkerPath, expected: null });
    expect(writes.map((w) => w.path).sort()).toEqual(
      [projectMarkerPath, 'a.md', 'b.md', metadataPath('pages', a), metadataPath('pages', b), metadataPath('boards', board.id), metadataPath('tasks', card.id)].sort(),
    );
    expect(writes.find((w) => w.path === metadataPath('tasks', card.id))!.text).toContain('First card');
    const keys = commits[0]!.commit.cache!.map((c) => c.key);
    expect(keys).toEqual(expect.arrayContaining([work.prefix + docKey(a), work.prefix + docKey(b), work.prefix + NAV]));
    expect(keys.at(-1)).toBe(work.prefix + RECOVERY);
    expect([project.read('a.md'), project.read('b.md')]).toEqual(['a, edited\n', 'b, edited\n']);
    expect(JSON.parse(project.read(metadataPath('boards', board.id))).data.name).toBe('Plans');
    expect(work.busy).toBe(false);
  });

  test.each([
    // The side file's anchors carry a signature of each block's text.
    ['a text edit writes the page file and its side file', (work: Work, id: string) => work.docs.get(id)!.edit('a\n\nmore\n'), ['a.md', 'side']],
    ['an icon writes the side file alone', (work: Work, id: string) => work.docs.get(id)!.configure('page', { icon: '🌟' }), ['side']],
  ] as const)('after the first save, %s', async (_name, change, expected) => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'a\n' });
    const work = await project.open();
    const id = project.page(work, 'a.md');
    (await work.load(id)).edit('a\n\n');
    await work.flush();
    await settled(work);
    change(work, id);
    const commits = await project.commitsOf(() => work.flush());
    expect(commits).toHaveLength(1);
    const side = metadataPath('pages', id);
    expect(commits[0]!.commit.writes.map((w) => (w.path === side ? 'side' : w.path))).toEqual(expected);
    expect(project.read('a.md')).toBe(work.text(id));
    expect(JSON.parse(project.read(side)).path).toBe('a.md');
  });

  // While a commit is written, the pages changed since its save was taken are built for the next
  // save; that save takes what was built only while nothing it was built from moved.
  type Change = (a: PageDoc, b: PageDoc) => void;
  const none: Change = () => {};
  test.each<[string, Change, Change, string[]]>([
    ['nothing moved since', none, none, ['a, edited\n', 'b, edited\n']],
    ['the page typed into again', none, (_a, b) => b.edit('b, edited twice\n'), ['a, edited\n', 'b, edited twice\n']],
    ['the page of the commit being written typed into again', (a) => a.edit('a, edited twice\n'), none, ['a, edited twice\n', 'b, edited\n']],
  ])('a page changed while a commit is written goes with the next save: %s', async (_name, before, after, expected) => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'a\n', 'b.md': 'b\n' });
    const work = await project.open();
    const [a, b] = [project.page(work, 'a.md'), project.page(work, 'b.md')];
    const [docA, docB] = [await work.load(a), await work.load(b)];
    await work.flush();
    await settled(work);
    docA.edit('a, edited\n');
    // b.md (and `before`) change after the first save was taken, before its commit is sent;
    // `after` once that commit is on disk, before its answer, when the next save's parts are built.
    project.host.before('commit', () => {
      docB.edit('b, edited\n');
      before(docA, docB);
    });
    project.host.after('commit', async () => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      after(docA, docB);
    });
    const commits = await project.commitsOf(() => work.flush());
    const pages = commits.map((c) => c.commit.writes.map((w) => w.path).filter((path) => path.endsWith('.md')));
    expect(pages).toEqual([['a.md'], expected[0] === 'a, edited\n' ? ['b.md'] : ['a.md', 'b.md']]);
    expect([project.read('a.md'), project.read('b.md')]).toEqual(expected);
    for (const [id, path] of [[a, 'a.md'], [b, 'b.md']] as const) {
      expect(work.text(id)).toBe(project.read(path));
      expect(project.read(metadataPath('pages', id))).toBe(formatJsonFile(work.metadata.get(id)));
    }
    expect(work.conflicts).toEqual({});
    expect(work.busy).toBe(false);
  });

  // The watcher reports a save's own writes; the scan it starts asks a long page's file for its
  // hash and finds it as written, reading none of it back (a whole page at every save); a later
  // outside edit is still read and merged.
  test.each([
    ['a plain text', 'A long line of the page. '],
    ['a text of two-, three- and four-byte characters and a byte order mark', '\uFEFFслово, 語, \u{1F600}\r\n'],
  ])('the scan after a long page is saved reads none of it back: %s', async (_name, line) => {
    const text = `${line.repeat(Math.ceil((2 * PATCH_UNITS) / line.length))}\n`;
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'long.md': text });
    const work = await project.open();
    const id = project.page(work, 'long.md');
    const doc = await work.load(id);
    await settled(work);
    for (const typed of ['first\n', 'second\n']) {
      const since = project.host.sent.length;
      doc.edit(`${work.text(id)}${typed}`);
      await work.flush();
      await settled(work);
      expect(project.read('long.md')).toBe(work.text(id));
      const sent = project.host.sent.slice(since);
      const whole = sent.flatMap((command) => (command.kind === 'read' ? [command.path] : command.kind === 'readMany' && !command.fingerprints ? command.paths : []));
      expect(whole, typed).not.toContain('long.md');
      expect(sent.filter((command) => command.kind === 'readMany' && command.fingerprints && command.paths.includes('long.md')), typed).toHaveLength(1);
    }
    // Another program appends a paragraph: the page's file is read and the paragraph merged.
    project.write('long.md', `${project.read('long.md')}\nfrom outside\n`);
    await until(() => work.text(id).endsWith('\nfrom outside\n'), 8000, 'the outside edit');
    expect(work.text(id)).toContain('second\n');
    expect(work.conflicts).toEqual({});
  });

  /**
   * A project whose a.md is loaded and saved once with a card on a board, the reports of that
   * save taken: the folders of side files, boards and cards are made (a new folder asks for a
   * whole scan).
   */
  async function savedOnce(files: Record<string, string>): Promise<{ work: Work; id: string; doc: PageDoc }> {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'a\n', ...files });
    const work = await project.open();
    const id = project.page(work, 'a.md');
    const doc = await work.load(id);
    doc.edit(`${work.text(id)}first\n`);
    work.createCard(work.saveBoard('Plans').id, 'First card');
    await work.flush();
    await settled(work);
    return { work, id, doc };
  }

  // Each save's writes come back from the watcher. Found as written (the one request asks for
  // the written files' hashes), nothing is read back, saved or drawn for them.
  test.each<[string, Record<string, string>, (work: Work, id: string) => void]>([
    ['a page typed into: its file and side file', {}, (work, id) => work.docs.get(id)!.edit(`${work.text(id)}typed\n`)],
    ['an icon: the side file alone', {}, (work, id) => work.docs.get(id)!.configure('page', { icon: '🌟' })],
    ['a long page typed into', { 'a.md': `${'A long line of the page. '.repeat(Math.ceil((2 * PATCH_UNITS) / 25))}\n` }, (work, id) => work.docs.get(id)!.edit(`${work.text(id)}typed\n`)],
    ["a card added to a board: its side file and the board's", {}, (work) => work.createCard(Object.keys(work.data.boards)[0]!, 'Second card')],
  ])("a save's own writes reported by the watcher: %s", async (_name, files, change) => {
    const { work, id } = await savedOnce(files);
    change(work, id);
    const since = project.host.sent.length;
    await work.flush();
    const drawn = work.revision;
    await settled(work);
    const sent = project.host.sent.slice(since);
    const [commit, ...after] = sent.filter((command) => ['read', 'readMany', 'list', 'tree', 'commit'].includes(command.kind));
    expect(commit!.kind).toBe('commit');
    const written = (commit as CommitCommand).commit.writes.map((write) => write.path).sort();
    expect(after.map((command) => (command.kind === 'readMany' && command.fingerprints ? [...command.paths].sort() : command))).toEqual([written]);
    expect(work.revision).toBe(drawn);
    expect(project.read('a.md')).toBe(work.text(id));
  });

  // Another program changes a file of the save just written, before its answer: its report comes
  // with the save's own, and the change is taken as any outside change.
  test.each<[string, (p: TestProject, id: string) => void, (work: Work, p: TestProject, id: string) => Promise<void> | void]>([
    [
      'the page edited',
      (p) => p.write('a.md', `${p.read('a.md')}\nfrom outside\n`),
      (work, p, id) => {
        expect(work.text(id)).toBe('a\n\nfirst\n\ntyped\n\nfrom outside\n');
        expect(p.read('a.md')).toBe(work.text(id));
        expect(work.conflicts).toEqual({});
      },
    ],
    [
      'the page put back as the same bytes in another file',
      (p) => {
        writeFileSync(join(p.root, 'a.md.new'), p.read('a.md'));
        renameSync(join(p.root, 'a.md.new'), join(p.root, 'a.md'));
      },
      async (work, _p, id) => {
        let fileId: string | undefined;
        for await (const [item] of work.folder!.fingerprints(['a.md'])) fileId = item!.file!.fileId;
        expect(work.data.pages[id]!.fileId).toBe(fileId);
        expect(work.disk.get('a.md')!.fileId).toBe(fileId);
        expect(work.conflicts).toEqual({});
      },
    ],
    ['the side file edited', (p, id) => p.write(metadataPath('pages', id), '{}\n'), (work) => expect(work.error).toBe('metadata_changed')],
    ['the page removed', (p) => rmSync(join(p.root, 'a.md')), (work, _p, id) => expect(work.conflicts[id]).toMatchObject({ reason: 'file_removed' })],
  ])("an outside change reported with a save's own writes is taken: %s", async (_name, outside, check) => {
    const { work, id, doc } = await savedOnce({});
    project.host.after('commit', () => outside(project, id));
    doc.edit('a\n\nfirst\n\ntyped\n');
    await work.flush();
    await settled(work);
    await check(work, project, id);
  });

  // A long page's saves send what changed: the page and its side file as patches of the files
  // the folder holds, which the store makes whole. The bytes on disk are a whole save's.
  test('a long page and its side file travel as patches; the files hold what a whole save writes', async () => {
    let text = '\uFEFF';
    for (let k = 0; text.length < 2 * PATCH_UNITS; k++) text += `Paragraph ${k}: слово \u{1F600} text\r\n\r\n`;
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'long.md': text });
    const work = await project.open();
    const id = project.page(work, 'long.md');
    const side = metadataPath('pages', id);
    const doc = await work.load(id);
    doc.edit(`${text}first\r\n`);
    await work.flush();
    await settled(work);
    const onDisk = (): void => {
      expect(project.read('long.md')).toBe(work.text(id));
      expect(project.read(side)).toBe(formatJsonFile(work.metadata.get(id)));
    };
    onDisk();
    const edits: [string, (now: string) => string][] = [
      ['a line typed at the end', (now) => `${now}typed\r\n`],
      ['a word changed in the middle', (now) => now.replace('Paragraph 700:', 'Paragraph 700, edited:')],
      ['a paragraph added at the start', (now) => `\uFEFFNew start\r\n\r\n${now.slice(1)}`],
      ['a paragraph removed', (now) => now.replace('Paragraph 9: слово \u{1F600} text\r\n\r\n', '')],
    ];
    for (const [name, change] of edits) {
      doc.edit(change(work.text(id)));
      const commits = await project.commitsOf(() => work.flush());
      expect(commits, name).toHaveLength(1);
      const writes = commits[0]!.commit.writes;
      expect(writes.map((write) => (write.path === side ? 'side' : write.path)), name).toEqual(['long.md', 'side']);
      for (const write of writes) {
        expect(write.patch, `${name}: ${write.path}`).toBeDefined();
        expect(write.text!.length, `${name}: ${write.path}`).toBeLessThan(2000);
      }
      onDisk();
    }
    // Another program edits another paragraph just before a save: the patch is refused as a
    // stale write would be, the edit merged, and the merged page saved.
    project.host.before('commit', () => project.write('long.md', project.read('long.md').replace('Paragraph 1000:', 'Paragraph 1000, from outside:')));
    doc.edit(`${work.text(id)}typed again\r\n`);
    await work.flush();
    await settled(work);
    expect(work.readOnly).toBe(false);
    expect(work.conflicts).toEqual({});
    expect(work.text(id)).toContain('Paragraph 1000, from outside:');
    expect(work.text(id)).toMatch(/typed again\r\n$/);
    onDisk();
    // A patch made from a text that is not the file's is refused by the store; the commit goes
    // again whole and the files are still right.
    const edited = (now: string): string => now.replace('Paragraph 800:', 'Paragraph 800, edited:');
    const disk = work.disk.get('long.md')!;
    work.disk.set('long.md', { ...disk, text: edited(disk.text!) });
    doc.edit(`${edited(work.text(id))}last\r\n`);
    const commits = await project.commitsOf(() => work.flush());
    expect(commits.map((commit) => commit.commit.writes.find((write) => write.path === 'long.md')!.patch !== undefined)).toEqual([true, false]);
    onDisk();
  });

  test('the first save of a long page after a first opening sends its side file as a patch of the file read; one written otherwise goes whole', async () => {
    let text = '';
    for (let k = 0; text.length < 2 * PATCH_UNITS; k++) text += `Paragraph ${k}: слово text\n\n`;
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'long.md': text });
    let work = await project.open();
    const id = project.page(work, 'long.md');
    const side = metadataPath('pages', id);
    (await work.load(id)).edit(`${text}first\n`);
    await work.flush();
    await settled(work);
    const sideWrites = async (change: (now: string) => string) => {
      const doc = await work.load(id);
      doc.edit(change(doc.text));
      const commits = await project.commitsOf(() => work.flush());
      expect(project.read(side)).toBe(formatJsonFile(work.metadata.get(id)));
      expect(project.read('long.md')).toBe(work.text(id));
      return commits.map((commit) => commit.commit.writes.find((write) => write.path === side)!);
    };
    // Another device's first opening reads the side file whole.
    const firstOpening = async (data: string) => {
      await work.close();
      await project.host.end();
      project.host = new DriverHost(binary!, join(project.temp, data));
      work = await project.open();
    };
    // As this program wrote it: a patch, a few lines long.
    await firstOpening('second data');
    const [patched] = await sideWrites((now) => now.replace('Paragraph 300:', 'Paragraph 300, edited:'));
    expect(patched!.patch).toBeDefined();
    expect(patched!.text!.length).toBeLessThan(2000);
    // Written by another program with other spacing: the store refuses the patch, the file goes whole.
    const written = project.read(side);
    project.write(side, JSON.stringify(JSON.parse(written), null, 4) + '\n');
    await firstOpening('third data');
    const sent = await sideWrites((now) => `${now}last\n`);
    expect(sent.map((write) => write.patch !== undefined)).toEqual([true, false]);
  });

  // A long page's side file is built in a task after the save took its moment: a key typed in
  // between is the next save's, and the side file written is the one of the text written with it.
  test("a long page typed into between its save's moment and its side file's build: the files written are of that moment", async () => {
    let text = '';
    for (let k = 0; k < 2100; k++) text += `Paragraph ${k}.\n\n`;
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'long.md': text });
    const work = await project.open();
    const id = project.page(work, 'long.md');
    const side = metadataPath('pages', id);
    const doc = await work.load(id);
    doc.edit(`${text}first\n`);
    await work.flush();
    await settled(work);
    doc.edit(`${doc.text}second\n`);
    const moment = doc.text;
    // Due before the save's own turns, after its moment is taken in the flush's first task.
    setTimeout(() => doc.edit(doc.text.replace('Paragraph 2099.', 'Paragraph 2099, typed.')), 0);
    // What the first commit left on disk, read as the second is sent.
    let landed: { text: string; side: string } | null = null;
    project.host.before('commit', () => project.host.before('commit', () => void (landed = { text: project.read('long.md'), side: project.read(side) })));
    expect(await project.commitsOf(() => work.flush())).toHaveLength(2);
    expect(landed!.text).toBe(moment);
    const file = JSON.parse(landed!.side) as PageMetadata;
    expect(landed!.side).toBe(formatJsonFile(PageDoc.open(landed!.text, file).metadata(id, 'long.md')));
    await settled(work);
    expect(project.read('long.md')).toContain('Paragraph 2099, typed.');
    expect(project.read(side)).toBe(formatJsonFile(work.metadata.get(id)));
  });

  // A program writes one of the commit's files just before the commit reaches the folder store.
  const refusals = [
    {
      // Found gone by the reads that follow the refusal, longer than a moment on a busy machine.
      name: 'deleted the page file and created it again five reads later: merged and sent again',
      outside: (p: TestProject) => {
        rmSync(join(p.root, 'a.md'));
        afterReads(p.host, 5, () => p.write('a.md', 'one\n\ntwo\n\nfrom outside\n'));
      },
      after: merged,
    },
    {
      // Read after it was emptied and before it was written, as a program writing in place leaves it.
      name: 'emptied the page file and wrote it a read later: merged and sent again',
      outside: (p: TestProject) => {
        p.write('a.md', '');
        afterReads(p.host, 1, () => p.write('a.md', 'one\n\ntwo\n\nfrom outside\n'));
      },
      after: merged,
    },
    {
      name: 'edited another paragraph of the page: merged and sent again with the other page',
      outside: (p: TestProject) => p.write('a.md', 'one\n\ntwo\n\nfrom outside\n'),
      after: merged,
    },
    {
      name: 'deleted the page file: file_removed, the file not written again, the other page saved',
      outside: (p: TestProject) => rmSync(join(p.root, 'a.md')),
      after: (work: Work, p: TestProject, id: string) => {
        expect(work.conflicts[id]).toMatchObject({ reason: 'file_removed', disk: null, draft: 'ONE\n\ntwo\n' });
        expect(work.readOnly).toBe(false);
        expect(p.exists('a.md')).toBe(false);
        expect(p.read('b.md')).toBe('b, edited\n');
      },
    },
    {
      name: 'changed the page\'s side file: the change is kept for review, the project read-only',
      outside: (p: TestProject, work: Work, id: string) => p.write(metadataPath('pages', id), p.read(metadataPath('pages', id)).replace('"version"', '"version" ')),
      after: (work: Work, p: TestProject) => {
        expect(work.readOnly).toBe(true);
        expect(work.error).toMatch(/^conflict/);
        expect(p.read('a.md')).toBe('one\n\ntwo\n');
      },
      failed: true,
    },
  ];

  test.each(refusals.map((row) => [row.name, row] as const))('a commit refused because another program %s', async (_name, { outside, after, failed }) => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'one\n', 'b.md': 'b\n' });
    const work = await project.open();
    const [a, b] = [project.page(work, 'a.md'), project.page(work, 'b.md')];
    (await work.load(a)).edit('one\n\ntwo\n');
    await work.load(b);
    await work.flush();
    await settled(work);

    project.host.before('commit', () => outside(project, work, a));
    work.docs.get(a)!.edit('ONE\n\ntwo\n');
    work.docs.get(b)!.edit('b, edited\n');
    const since = project.host.sent.length;
    const code = await codeOf(() => work.flush());
    expect(code).toBe(failed ? work.error : 'passed');
    const sent = project.commits(since);
    expect(sent.length).toBe(failed ? 1 : 2);
    after(work, project, a);
    // A settled refusal retires its journal entry; one left for review keeps it.
    expect(await work.db.get(work.prefix + RECOVERY)).toSatisfy((entry) => (failed ? entry !== null : entry === null));
  });

  // The scan reads the page's file while a commit that writes it is under way: the scan's
  // conflict explains the refusal, the other page is sent again, the project stays writable.
  test('a commit refused after a scan gave its page a conflict meanwhile settles with the conflict', async () => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'one\n', 'b.md': 'b\n' });
    const work = await project.open();
    const [a, b] = [project.page(work, 'a.md'), project.page(work, 'b.md')];
    await work.load(a);
    await work.load(b);
    await settled(work);

    // Another program writes a.md; the scan asks for its hash, finds it changed, and is held at
    // its read of the file until the save's commit is about to go.
    let read!: () => void;
    let held = false;
    const reading = new Promise<void>((resolve) => (read = resolve));
    project.host.before('readMany', () =>
      project.host.before('readMany', () => {
        held = true;
        return reading;
      }),
    );
    project.write('a.md', 'one, from outside\n');
    await until(() => held, 8000, 'the held scan');

    project.host.before('commit', async () => {
      rmSync(join(project.root, 'a.md'));
      read();
      await until(() => work.conflicts[a], 8000, 'the conflict of the scan');
    });
    work.docs.get(a)!.edit('one, edited\n');
    work.docs.get(b)!.edit('b, edited\n');
    expect(await codeOf(() => work.flush())).toBe('passed');
    await settled(work);
    expect(work.conflicts[a]).toMatchObject({ reason: 'file_removed', disk: null, draft: 'one, edited\n' });
    expect(work.readOnly).toBe(false);
    expect(work.error).toBeNull();
    expect(project.exists('a.md')).toBe(false);
    expect(project.read('b.md')).toBe('b, edited\n');
  });
  test.each([
    ['saveNow resolves once the changes made before it are saved, while the typing goes on', (work: Work) => work.saveNow(), false],
    ['a flush saves until the typing stops', (work: Work) => work.flush(), true],
  ] as const)('%s', async (_name, save, untilStopped) => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'a\n' });
    const work = await project.open();
    const id = project.page(work, 'a.md');
    const doc = await work.load(id);
    doc.edit('a\n\nfirst\n');
    await work.flush();
    let keys = 0;
    typeBeforeCommits(project.host, 6, () => doc.edit(`a\n\nfirst${'x'.repeat(++keys)}\n`));
    doc.edit('a\n\nsecond\n');
    const commits = await project.commitsOf(() => save(work));
    // The change made before the call is on disk; saveNow did not wait for the keys typed since.
    expect(project.read('a.md')).not.toBe('a\n\nfirst\n');
    expect(keys === 6).toBe(untilStopped);
    expect(commits.length >= 7).toBe(untilStopped);
    await work.flush();
    expect(project.read('a.md')).toBe(`a\n\nfirst${'x'.repeat(keys)}\n`);
  });
  // A slice due between a key and the frame that shows it held that frame back: while frames are
  // drawn, a long page's save hands the thread back until after the next frame.
  test.each([
    ['in a visible window, until after the next frame', 'visible', true],
    ['in a hidden window, which draws none, to a later task', 'hidden', false],
  ] as const)("a long page's save hands the thread back %s", async (_name, visibilityState, framed) => {
    let text = '';
    for (let k = 0; text.length < 3 * HASH_RUN; k++) text += `Paragraph ${k}: слово text\n\n`;
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'long.md': text });
    const work = await project.open();
    const id = project.page(work, 'long.md');
    const doc = await work.load(id);
    await work.flush();
    await settled(work);
    let frames = 0;
    vi.stubGlobal('document', { visibilityState });
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) =>
      setTimeout(() => {
        frames++;
        callback(0);
      }, 0),
    );
    try {
      doc.edit(text.replace('Paragraph 700:', 'Paragraph 700, typed:'));
      await work.flush();
      expect(frames > 0).toBe(framed);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(project.read('long.md')).toBe(work.text(id));
    expect(project.read(metadataPath('pages', id))).toBe(formatJsonFile(work.metadata.get(id)));
  });
  // An agent's call comes between a key and the frame that shows it: its save waits for that frame.
  test.each([
    ['in a visible window, after the next frame', 'visible', true],
    ['in a hidden window, which draws none, at once', 'hidden', false],
  ] as const)('saveNow commits %s', async (_name, visibilityState, framed) => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': 'a\n' });
    const work = await project.open();
    const doc = await work.load(project.page(work, 'a.md'));
    await work.flush();
    const seen: string[] = [];
    vi.stubGlobal('document', { visibilityState });
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) =>
      setTimeout(() => {
        seen.push('frame');
        callback(0);
      }, 0),
    );
    try {
      project.host.before('commit', () => void seen.push('commit'));
      doc.edit('a\n\ntyped\n');
      await work.saveNow();
      // One commit, after a frame where frames are drawn; a loaded machine may draw another
      // frame before the commit, which is still after the first.
      expect(seen.filter((step) => step === 'commit')).toEqual(['commit']);
      expect(seen.indexOf('commit') > 0).toBe(framed);
      if (!framed) expect(seen).toEqual(['commit']);
      expect(project.read('a.md')).toBe('a\n\ntyped\n');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
