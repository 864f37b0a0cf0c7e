// The project export against the real folder store: every entry of the ZIP holds the bytes the
// folder holds at that path, so unpacking it gives the project back.

import { cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { PageDoc } from '../document/pagedoc';
import type { PageMetadata } from '../files/sidefiles';
import type { FolderDriver } from '../files/folder';
import { findDriver, until } from '../testing/driver';
import { TestProject } from '../testing/project';
import type { PassingPage } from '../work/documents';
import { TextSides } from '../work/textsides';
import type { Work } from '../work/work';
import { sideFileIsText, type SideCheck } from './sides';
import { exportEntries } from './project';
import { pack } from './pack';

const binary = findDriver();
if (!binary) console.warn('project.driver.test: no quillfen_local_driver in build/*/native; skipping');

const PNG = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3);

describe.skipIf(!binary)('a project export on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test.each([
    ['with attachments', true],
    ['without attachments', false],
  ])('%s: exported bytes equal the folder’s', async (_, attachments) => {
    project = new TestProject(binary!, { 'Home.md': '# Home\n\n![](img/a.png)\n', 'notes/Plan.md': '- [ ] one\n- two\r\n' });
    mkdirSync(join(project.root, 'img'));
    writeFileSync(join(project.root, 'img/a.png'), PNG);
    const work = await project.open();
    const board = work.saveBoard('Plan', false);
    work.createCard(board.id, 'Card');
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    const { entries } = await exportEntries(work, attachments, undefined, () => {});
    const files = unzipSync(new Uint8Array(await pack(entries).arrayBuffer()));
    const names = Object.keys(files);
    expect(names[0]).toBe('.quillfen/project.json');
    expect(names.includes('img/a.png')).toBe(attachments);
    expect(names.filter((n) => n.startsWith('.quillfen/boards/'))).toHaveLength(1);
    expect(names.filter((n) => n.startsWith('.quillfen/tasks/'))).toHaveLength(1);
    expect(names.filter((n) => n.endsWith('.md'))).toEqual(expect.arrayContaining(['Home.md', 'notes/Plan.md']));
    for (const name of names) {
      const onDisk = join(project.root, name);
      if (existsSync(onDisk)) expect([name, files[name]]).toEqual([name, new Uint8Array(readFileSync(onDisk))]);
      else {
        // A page without layout or anchors worth keeping has no side file on disk; the export
        // still carries one, naming the page.
        expect(name).toMatch(/^\.quillfen\/pages\//);
        const side = JSON.parse(new TextDecoder().decode(files[name]));
        expect(work.pages.find((page) => page.id === side.id)?.path).toBe(side.path);
      }
    }
    expect(names.filter((name) => existsSync(join(project.root, name))).length).toBeGreaterThanOrEqual(names.length - 2);
  });

  test('a project larger than the document budget is exported whole without holding every page', async () => {
    const files: Record<string, string> = {};
    for (let k = 0; k < 150; k++) files[`notes/${Math.floor(k / 30)}/Page ${k}.md`] = `# Page ${k}\n\ntext ${k}\n`;
    project = new TestProject(binary!, files);
    const work = await project.open();
    await until(() => !work.busy, 8000, 'the first save');
    work.documents.budget = { documents: 8, units: 16 << 20 };
    work.documents.trim();
    let most = 0;
    const load = work.load.bind(work);
    work.load = async (id: string) => {
      const doc = await load(id);
      most = Math.max(most, work.docs.size);
      return doc;
    };
    const { entries } = await exportEntries(work, false, undefined, () => {});
    const unpacked = unzipSync(new Uint8Array(await pack(entries).arrayBuffer()));
    for (const [path, text] of Object.entries(files)) expect([path, new TextDecoder().decode(unpacked[path])]).toEqual([path, text]);
    // The budget plus one slice at most; page by page alone kept all 150.
    expect(most).toBeLessThanOrEqual(8 + 48);
  });

  /**
   * A project of `count` pages whose side files are those their documents give, as a project in
   * use has them, opened afresh as on another device: no page is open.
   */
  async function usedProject(count: number, text = (k: number) => `# Page ${k}\n\ntext ${k}\n\n- item\n`): Promise<Work> {
    const files: Record<string, string> = {};
    for (let k = 0; k < count; k++) files[`notes/Page ${k}.md`] = text(k);
    project = new TestProject(binary!, files);
    let work = await project.open();
    await until(() => !work.busy, 8000, 'the first save');
    const { entries: first } = await exportEntries(work, false, undefined, () => {});
    await work.close();
    for (const [path, entry] of first) if (path.startsWith('.quillfen/')) project.write(path, entry as string | Uint8Array);
    const before = project;
    project = new TestProject(binary!, {});
    cpSync(before.root, project.root, { recursive: true });
    await before.end();
    work = await project.open();
    await until(() => !work.busy && !work.awaitingDisk, 8000, 'the project opened again');
    return work;
  }

  const archive = async (work: Work) => new Uint8Array(await pack((await exportEntries(work, false, undefined, () => {})).entries).arrayBuffer());

  test('pages read in passing give the archive loading them gives, and an open page’s unsaved text wins', async () => {
    const work = await usedProject(60);
    const open = work.pages.find((page) => page.path === 'notes/Page 3.md')!;
    (await work.load(open.id)).edit('# Page 3\n\nunsaved\n');

    let passed = 0;
    const passingRead = work.passingRead.bind(work);
    work.passingRead = async (list) => {
      const read = await passingRead(list);
      passed += read.filter(Boolean).length;
      return read;
    };
    const held = work.docs.size;
    const passing = await archive(work);
    expect(passed).toBeGreaterThanOrEqual(55);
    expect(work.docs.size).toBeLessThanOrEqual(held + 8);
    work.passingRead = async (list) => list.map(() => null);
    expect(await archive(work)).toEqual(passing);
    expect(new TextDecoder().decode(unzipSync(passing)['notes/Page 3.md'])).toBe('# Page 3\n\nunsaved\n');
  });

  test('pages read as bytes give the texts, side files and archive of pages read as texts: a leading mark, line ends and every script kept', async () => {
    const texts = ['\uFEFF# Страница\r\n\r\nтекст 🌿\r\n\r\n- пункт\r\n', '# Page\n\ntext\n\n- item\n', '\uFEFF\uFEFF# Двойной знак\n\nà é\u0301 𝔘\n'];
    const work = await usedProject(24, (k) => texts[k % texts.length]!.replace(/\r?\n/, (end) => ` ${k}${end}`));
    const driver = project.host.driver as { fetchHeld?: FolderDriver['fetchHeld'] };
    const fetchHeld = driver.fetchHeld;
    const asTexts = async <T,>(run: () => Promise<T>): Promise<T> => {
      delete driver.fetchHeld;
      try {
        return await run();
      } finally {
        driver.fetchHeld = fetchHeld;
      }
    };
    const pages = work.pages.filter((page) => page.path.startsWith('notes/'));
    const sent = project.host.sent.length;
    const bytes = await work.passingRead(pages, { bytes: true });
    expect(project.host.kinds('readHeld', sent)).toHaveLength(1);
    expect(project.host.kinds('readMany', sent)).toHaveLength(0);
    const read = await asTexts(() => work.passingRead(pages));
    const encoded = (file: string | Uint8Array) => (typeof file === 'string' ? new TextEncoder().encode(file) : file);
    expect(bytes.filter(Boolean).length).toBeGreaterThanOrEqual(20);
    for (const [k, page] of pages.entries()) {
      const got = bytes[k];
      expect([page.path, got === null]).toEqual([page.path, read[k] === null]);
      if (!got) continue;
      const disk = new Uint8Array(readFileSync(join(project.root, page.path)));
      expect([page.path, got.text, got.file, got.metadata]).toEqual([page.path, read[k]!.text, read[k]!.file, read[k]!.metadata]);
      expect([page.path, got.text]).toEqual([page.path, new TextDecoder('utf-8', { ignoreBOM: true }).decode(disk)]);
      expect([page.path, got.pageFile]).toEqual([page.path, disk]);
      expect([page.path, encoded(got.sideFile)]).toEqual([page.path, encoded(read[k]!.sideFile)]);
    }
    // A side file on disk that is the one its text gives goes out as it was read.
    expect(bytes.some((got) => got?.sideFile instanceof Uint8Array)).toBe(true);
    // The first export makes every side file, the next takes those found as written; read as
    // texts, both give the same archive.
    const first = await archive(work);
    const second = await archive(work);
    const fromTexts = await asTexts(() => archive(work));
    expect(Buffer.from(second).equals(Buffer.from(first))).toBe(true);
    expect(Buffer.from(fromTexts).equals(Buffer.from(first))).toBe(true);
    const unpacked = unzipSync(first);
    for (const page of pages) expect([page.path, unpacked[page.path]]).toEqual([page.path, new Uint8Array(readFileSync(join(project.root, page.path)))]);
  });

  test('a side file found to be the one its page’s text gives is taken as written; one left from an older text is made again', async () => {
    const work = await usedProject(60);
    const made = vi.spyOn(PageDoc, 'sideFileOf');
    try {
      const first = await archive(work);
      expect(made.mock.calls.length).toBeGreaterThanOrEqual(55);
      made.mockClear();
      expect(await archive(work)).toEqual(first);
      expect(made).not.toHaveBeenCalled();

      const page = work.pages.find((candidate) => candidate.path === 'notes/Page 7.md')!;
      const sidePath = `.quillfen/pages/${page.id}.json`;
      const side = project.read(sidePath);
      project.write(page.path, '# Changed\n\nnew text\n\n- item\n- another\n');
      // The write is taken in before the export, not raced by the watcher's report of it.
      await work.reconcileDisk(true);
      await until(() => !work.busy && !work.awaitingDisk, 8000, 'the edit seen');
      // The side file on disk is still the one of the page as it was.
      expect(project.read(sidePath)).toBe(side);
      const again = unzipSync(await archive(work));
      expect(new Set(made.mock.calls.map((call) => call[2]))).toEqual(new Set([page.id]));
      work.passingRead = async (list) => list.map(() => null);
      const loaded = unzipSync(await archive(work));
      // Loading gives the same archive, but for the ids of lines new to the page (fresh each time).
      expect(Object.keys(again)).toEqual(Object.keys(loaded));
      for (const name of Object.keys(loaded)) if (name !== sidePath) expect([name, again[name]]).toEqual([name, loaded[name]]);
      const signatures = (bytes: Uint8Array) => (JSON.parse(new TextDecoder().decode(bytes)) as PageMetadata).anchors.map((anchor) => anchor.signature);
      expect(signatures(again[sidePath]!)).toEqual(signatures(loaded[sidePath]!));
      expect(signatures(again[sidePath]!)).not.toEqual(signatures(new TextEncoder().encode(side)));
    } finally {
      made.mockRestore();
    }
  });

  test('side files told elsewhere to be the ones their texts give are taken as written without a parse here; the others, or all when nothing is told, are made here', async () => {
    const work = await usedProject(60);
    const edited = work.pages.find((candidate) => candidate.path === 'notes/Page 7.md')!;
    project.write(edited.path, '# Changed\n\nnew text\n');
    await work.reconcileDisk(true);
    await until(() => !work.busy && !work.awaitingDisk, 8000, 'the edit seen');
    const pages = work.pages.filter((page) => page.path.startsWith('notes/'));
    const made = vi.spyOn(PageDoc, 'sideFileOf');
    try {
      // Each row on a fresh read: what was found is forgotten between them.
      const rows: [string, ((checks: SideCheck[]) => Promise<boolean[] | null>) | undefined][] = [
        ['told', async (checks) => checks.map(sideFileIsText)],
        ['not told', undefined],
        ['no answer', async () => null],
        ['a failed answer', async () => Promise.reject(new Error('gone'))],
      ];
      const results: Record<string, { here: string[]; read: (PassingPage | null)[] }> = {};
      for (const [name, tell] of rows) {
        (work.documents as unknown as { textSides: TextSides }).textSides = new TextSides(work.db, work.prefix);
        let elsewhere = 0;
        const sides = tell && (async (checks: SideCheck[]) => {
          const before = made.mock.calls.length;
          try {
            return await tell(checks);
          } finally {
            elsewhere += made.mock.calls.length - before;
          }
        });
        made.mockClear();
        const read = await work.passingRead(pages, { bytes: true, sides });
        expect([name, elsewhere > 0]).toEqual([name, name === 'told']);
        results[name] = { here: made.mock.calls.map((call) => call[2]).slice(elsewhere), read };
      }
      const { told, 'not told': alone } = results as Record<string, { here: string[]; read: (PassingPage | null)[] }>;
      for (const name of ['no answer', 'a failed answer']) expect([name, results[name]!.here]).toEqual([name, alone!.here]);
      // Here only what was not found elsewhere: the edited page, and pages whose side file is not read.
      const asRead = pages.filter((_, k) => told!.read[k]?.sideFile instanceof Uint8Array).map((page) => page.id);
      expect(asRead.length).toBeGreaterThanOrEqual(50);
      expect(told!.here).toContain(edited.id);
      expect(told!.here.filter((id) => asRead.includes(id))).toEqual([]);
      expect(alone!.here.length - told!.here.length).toBe(asRead.length);
      const sideText = (read: PassingPage | null) => (read ? new TextDecoder().decode(typeof read.sideFile === 'string' ? new TextEncoder().encode(read.sideFile) : read.sideFile) : null);
      // The same side files, but for the ids of the edited page's new lines (fresh each time).
      const signed = (text: string | null) => (JSON.parse(text!) as PageMetadata).anchors.map((anchor) => anchor.signature);
      for (const [k, page] of pages.entries()) {
        if (page.id === edited.id) expect(signed(sideText(told!.read[k]!))).toEqual(signed(sideText(alone!.read[k]!)));
        else expect([page.path, sideText(told!.read[k]!)]).toEqual([page.path, sideText(alone!.read[k]!)]);
      }
      expect(asRead).not.toContain(edited.id);
    } finally {
      made.mockRestore();
    }
  });

  test('a page opened while its side file is being told elsewhere is left to be loaded', async () => {
    const work = await usedProject(60);
    const pages = work.pages.filter((page) => page.path.startsWith('notes/'));
    const alone = await work.passingRead(pages, { bytes: true });
    const opened = pages.find((page, k) => alone[k]?.sideFile instanceof Uint8Array)!;
    // Forgotten again: the next read compares every side file anew.
    (work.documents as unknown as { textSides: TextSides }).textSides = new TextSides(work.db, work.prefix);
    const read = await work.passingRead(pages, {
      bytes: true,
      sides: async (checks) => {
        await work.load(opened.id);
        return checks.map(sideFileIsText);
      },
    });
    expect(read[pages.indexOf(opened)]).toBeNull();
    expect(read.filter(Boolean).length).toBeGreaterThanOrEqual(50);
  });

  test('what an export found of the side files holds in the next session, but for a page edited meanwhile', async () => {
    let work = await usedProject(60);
    const first = unzipSync(await archive(work));
    const page = work.pages.find((candidate) => candidate.path === 'notes/Page 7.md')!;
    const sidePath = `.quillfen/pages/${page.id}.json`;
    await work.close();
    project.write(page.path, '# Changed\n\nnew text\n');
    work = await project.reopen();
    await until(() => !work.busy && !work.awaitingDisk, 8000, 'the project opened again');
    const made = vi.spyOn(PageDoc, 'sideFileOf');
    try {
      const again = unzipSync(await archive(work));
      expect(made.mock.calls.every((call) => call[2] === page.id)).toBe(true);
      expect(Object.keys(again)).toEqual(Object.keys(first));
      for (const name of Object.keys(first)) if (name !== page.path && name !== sidePath) expect([name, again[name]]).toEqual([name, first[name]]);
      // The edited page's side file is made of its new text (four blocks), not taken as it was.
      expect((JSON.parse(new TextDecoder().decode(again[sidePath])) as PageMetadata).anchors).toHaveLength(4);
    } finally {
      made.mockRestore();
    }
  });
});
