// Reopening a large folder project from the device cache, against the real folder store: what
// the reconciliation reads. A project whose files are as they were reads no page side file and
// no page file; a page changed outside reads that page's files and no other. Skipped when no
// testing build of the driver is at hand.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { newId } from '../../shell/host/command';
import { SIDE_FILES, docKey } from '../../store/cachekeys';
import { Folder, type Command } from '../files/folder';
import { formatJsonFile, isPageSummary, metadataPath, pageFile, projectMarker, projectMarkerPath } from '../files/sidefiles';
import { DriverHost, findDriver, until } from '../testing/driver';
import { DEFER_PAGES } from './open';
import { Work } from './work';

const binary = findDriver();
if (!binary) console.warn('reopen.driver.test: no quillfen_local_driver in build/*/native (build it with QUILLFEN_TESTING=ON); skipping');

// Above the count at which page side files are read after opening.
const PAGES = DEFER_PAGES + 44;
const pageText = (k: number) => `# Page ${k}\n\nText of page ${k}.\n`;
const pagePath = (k: number) => `folder ${k % 5}/page ${k}.md`;

interface Reads {
  /** Files whose text was read, in order. */
  texts: string[];
  /** Files whose hash alone was read. */
  hashes: string[];
}

function readsOf(sent: readonly Command[]): Reads {
  const out: Reads = { texts: [], hashes: [] };
  for (const command of sent) {
    if (command.kind === 'read') out.texts.push(command.path);
    else if (command.kind === 'readMany') (command.fingerprints ? out.hashes : out.texts).push(...command.paths);
  }
  return out;
}

const pageSides = (paths: readonly string[]) => paths.filter((path) => path.startsWith('.quillfen/pages/'));
/** The page side files read, but that of the page shown at opening, which is read with its page. */
const otherSides = (work: Work, paths: readonly string[]) => pageSides(paths).filter((path) => path !== metadataPath('pages', work.page!.id));
/** The page files read, but that of the page shown at opening. */
const otherFiles = (work: Work, paths: readonly string[]) => paths.filter((path) => !path.startsWith('.quillfen/') && path !== work.page!.path);

describe.skipIf(!binary)('reopening from the device cache on the real folder store', () => {
  let temp: string;
  let host: DriverHost;
  let project: string;
  const ids: string[] = [];
  const open: Work[] = [];

  const write = (path: string, text: string) => {
    mkdirSync(dirname(join(project, path)), { recursive: true });
    writeFileSync(join(project, path), text);
  };
  const side = (k: number, icon?: string) =>
    formatJsonFile(pageFile({ version: 1, id: ids[k]!, path: pagePath(k), anchors: [], layout: icon ? { page: { icon } } : {} }));

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-reopen-'));
    host = new DriverHost(binary!, join(temp, 'data'));
    project = join(temp, 'Notes');
    ids.length = 0;
    write(projectMarkerPath, formatJsonFile(projectMarker(newId())));
    for (let k = 0; k < PAGES; k++) {
      ids.push(newId());
      write(pagePath(k), pageText(k));
      write(metadataPath('pages', ids[k]!), side(k));
    }
  });

  afterEach(async () => {
    for (const work of open.splice(0)) await work.close().catch(() => {});
    await host.end();
    rmSync(temp, { recursive: true, force: true });
  });

  async function settle(work: Work): Promise<Work> {
    open.push(work);
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    expect(work.readOnly).toBe(false);
    return work;
  }

  /** Picks the folder, loads the pages given (so they have cached documents) and closes it. */
  async function firstOpen(loaded: number[]): Promise<string> {
    await host.dialogs(project);
    const work = await settle(await Work.fromFolder(host.store, (await Folder.pick(undefined, host.driver))!, null));
    for (const k of loaded) await work.load(ids[k]!);
    const grant = work.folder!.selection.id;
    await work.close();
    return grant;
  }

  /** Reopens the folder and reports what the opening and its first reconciliation read. */
  async function reopen(grant: string): Promise<{ work: Work; reads: Reads }> {
    const since = host.sent.length;
    const work = await settle(await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), null));
    expect(work.deferredMetadata).toBe(false);
    return { work, reads: readsOf(host.sent.slice(since)) };
  }

  test('with nothing changed, no page side file and no page file is read but those of the page shown', async () => {
    const grant = await firstOpen([3, 4]);
    for (let round = 0; round < 2; round++) {
      const { work, reads } = await reopen(grant);
      expect(otherSides(work, reads.texts)).toEqual([]);
      expect(otherSides(work, reads.hashes)).toEqual([]);
      expect(otherFiles(work, reads.texts)).toEqual([]);
      // The side files still stand behind every page.
      expect(work.metadata.size).toBe(PAGES);
      await work.close();
    }
  });

  test('a page changed outside reads its own files and no other', async () => {
    const grant = await firstOpen([3, 4]);
    write(pagePath(3), pageText(3) + '\nadded outside\n');
    write(metadataPath('pages', ids[3]!), side(3, '🌟'));
    // A page without a cached document changed outside is known from the listing alone.
    write(pagePath(9), pageText(9) + '\nadded outside\n');
    const { work, reads } = await reopen(grant);
    expect(otherSides(work, reads.texts)).toEqual([metadataPath('pages', ids[3]!)]);
    expect(otherSides(work, reads.hashes)).toEqual([metadataPath('pages', ids[3]!)]);
    expect(otherFiles(work, reads.texts)).toEqual([pagePath(3)]);
    expect((await work.load(ids[3]!)).text).toBe(pageText(3) + '\nadded outside\n');
    await work.close();

    // The merge wrote the page's side file again, which the next opening reads once; then nothing.
    let again = await reopen(grant);
    expect(otherSides(again.work, again.reads.texts)).toEqual([metadataPath('pages', ids[3]!)]);
    await again.work.close();
    again = await reopen(grant);
    expect(otherSides(again.work, again.reads.texts)).toEqual([]);
    // The page file the merge wrote may be compared once more; no other is read.
    expect(otherFiles(again.work, again.reads.texts).filter((path) => path !== pagePath(3))).toEqual([]);
  });

  test('a page not in use holds its side file in short: opened from its file it reads the rest and keeps its block ids', async () => {
    await host.dialogs(project);
    let work = await settle(await Work.fromFolder(host.store, (await Folder.pick(undefined, host.driver))!, null));
    const grant = work.folder!.selection.id;
    // Two pages of several blocks, so that their side files hold anchors; a card linked to a line of the second.
    const blockIds: string[][] = [];
    for (const k of [5, 6]) {
      const doc = await work.load(ids[k]!);
      doc.edit(`${pageText(k)}
## Part two

More of page ${k}.
`);
      blockIds.push(doc.blocks.map((row) => row.id));
    }
    work.bind(ids[6]!, blockIds[1]![3]!, [work.saveBoard('Work', false).id]);
    await work.flush();
    const prefix = work.prefix;
    await work.close();
    // The side files written since the last record are read once; then none.
    await (await reopen(grant)).work.close();
    // Without its cached document, page 5 is made from its file.
    await host.store.save([{ key: prefix + docKey(ids[5]!), value: null }]);

    const { work: again, reads } = await reopen(grant);
    work = again;
    expect(otherSides(work, reads.texts)).toEqual([]);
    expect(isPageSummary(work.metadata.get(ids[5]!))).toBe(true);
    expect(work.metadata.get(ids[5]!)!.anchors).toEqual([]);
    // The page whose line a card is linked to keeps its anchors, read from the record.
    expect(isPageSummary(work.metadata.get(ids[6]!))).toBe(false);
    expect(work.metadata.get(ids[6]!)!.anchors.map((anchor) => anchor.id)).toContain(blockIds[1]![3]);

    const since = host.sent.length;
    const doc = await work.load(ids[5]!);
    expect(pageSides(readsOf(host.sent.slice(since)).texts)).toEqual([metadataPath('pages', ids[5]!)]);
    expect(doc.blocks.map((row) => row.id)).toEqual(blockIds[0]);
    expect(isPageSummary(work.metadata.get(ids[5]!))).toBe(false);
  });

  test('a first opening reads each side file once and keeps whole only those of pages a card links to a line of', async () => {
    await host.dialogs(project);
    const work = await settle(await Work.fromFolder(host.store, (await Folder.pick(undefined, host.driver))!, null));
    const blockIds: string[][] = [];
    for (const k of [5, 6]) {
      const doc = await work.load(ids[k]!);
      doc.edit(`${pageText(k)}\n## Part two\n\nMore of page ${k}.\n`);
      blockIds.push(doc.blocks.map((row) => row.id));
    }
    work.bind(ids[6]!, blockIds[1]![3]!, [work.saveBoard('Work', false).id]);
    await work.flush();
    await work.close();

    // Another device's first opening of the same folder: every side file is read, the card file with them.
    const other = new DriverHost(binary!, join(temp, 'other data'));
    try {
      await other.dialogs(project);
      const first = await Work.fromFolder(other.store, (await Folder.pick(undefined, other.driver))!, null);
      open.push(first);
      await first.startup();
      await first.observe();
      const sides = pageSides(readsOf(other.sent).texts);
      expect(sides).toHaveLength(PAGES);
      expect(new Set(sides).size).toBe(PAGES);
      expect(isPageSummary(first.metadata.get(ids[5]!))).toBe(true);
      expect(isPageSummary(first.metadata.get(ids[6]!))).toBe(false);
      expect(first.metadata.get(ids[6]!)!.anchors.map((anchor) => anchor.id)).toContain(blockIds[1]![3]);
      // A page held in short reads the rest of its side file when it is opened, and keeps its block ids.
      expect((await first.load(ids[5]!)).blocks.map((row) => row.id)).toEqual(blockIds[0]);
      expect((await first.load(ids[6]!)).blocks.map((row) => row.id)).toEqual(blockIds[1]);
      await first.close();
    } finally {
      await other.end();
    }
  });

  test('side files added or removed outside are found; a damaged record reads them all again', async () => {
    const grant = await firstOpen([]);
    const added = newId();
    write('new page.md', 'new\n');
    write(metadataPath('pages', added), formatJsonFile(pageFile({ version: 1, id: added, path: 'new page.md', anchors: [], layout: {} })));
    rmSync(join(project, metadataPath('pages', ids[7]!)));
    let { work, reads } = await reopen(grant);
    expect(otherSides(work, reads.texts)).toEqual([metadataPath('pages', added)]);
    expect(work.metadata.has(added)).toBe(true);
    expect(work.metadata.has(ids[7]!)).toBe(false);
    await work.close();

    await host.store.save([{ key: work.prefix + SIDE_FILES, value: '{"chunks":1' }]);
    ({ work, reads } = await reopen(grant));
    expect(otherSides(work, reads.texts)).toHaveLength(PAGES - 1);
    expect(work.metadata.size).toBe(PAGES);
  });
});
