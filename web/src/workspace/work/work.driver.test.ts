// The workspace against the real folder store: the host's `local` command run by the testing
// driver program on temporary folders, with real files, a real device database and the real
// watcher. Skipped when no testing build of the driver is at hand.

import { createHash } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { unzipSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { RecoveryJournal } from '../records/journal';
import { docKey, RECOVERY } from '../../store/cachekeys';
import { Folder, type Command } from '../files/folder';
import { metadataPath, projectMarkerPath } from '../files/sidefiles';
import { DriverHost, findDriver, until } from '../testing/driver';
import type { DocumentBudget } from './documents';
import { attach, Work } from './work';
import { codeOf } from '../testing/codes';

const binary = findDriver();
if (!binary) console.warn('work.driver.test: no quillfen_local_driver in build/*/native (build it with QUILLFEN_TESTING=ON); skipping');

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

function makeProject(root: string, files: Record<string, string>): string {
  const project = join(root, 'Notes');
  mkdirSync(project, { recursive: true });
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(project, path)), { recursive: true });
    writeFileSync(join(project, path), text);
  }
  return project;
}

type CommitCommand = Extract<Command, { kind: 'commit' }>;

// Every scenario also runs with the document budget at its minimum: only documents in use stay,
// so pages are released and loaded again wherever the workspace allows it.
const MIN_BUDGET: DocumentBudget = { documents: 0, units: 0 };

describe.skipIf(!binary).each([
  ['the default budget', null],
  ['the budget at its minimum', MIN_BUDGET],
] as const)('Work on the real folder store, %s', (_name, budget) => {
  let temp: string;
  let host: DriverHost;
  let project: string;
  const open: Work[] = [];

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-work-'));
    host = new DriverHost(binary!, join(temp, 'data'));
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

  /** Waits for the watcher's events of the last save and the scan they start. */
  async function settled(work: Work): Promise<void> {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await until(() => !work.busy && work.scanner.idle, 8000, 'the scans');
  }

  function budgeted(work: Work): Work {
    if (budget) work.documents.budget = budget;
    return work;
  }

  /** Opens the folder the way the session does and waits for the first reconciliation. */
  async function start(folder: Folder, on: DriverHost = host): Promise<Work> {
    const work = budgeted(await Work.fromFolder(on.store, folder, null));
    open.push(work);
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    return work;
  }

  async function pick(): Promise<Work> {
    await host.dialogs(project);
    const folder = await Folder.pick(undefined, host.driver);
    return start(folder!);
  }

  async function reopen(id: string, on: DriverHost = host): Promise<Work> {
    return start(await Folder.reopen(id, on.driver), on);
  }

  function commits(since: number): CommitCommand[] {
    return host.kinds('commit', since) as CommitCommand[];
  }

  /** Edits the page's document as a view would and waits for the save timer's commit. */
  async function edit(work: Work, id: string, text: string): Promise<CommitCommand> {
    const since = host.sent.length;
    (await work.load(id)).edit(text);
    await until(() => commits(since).length > 0 && !work.busy, 8000, 'the save');
    const sent = commits(since);
    expect(sent).toHaveLength(1);
    return sent[0]!;
  }

  test('the first save is one commit with the marker first; an unchanged page writes only its cache entry', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\nfirst\n', 'notes/b.md': 'b\n' });
    const work = await pick();
    const page = work.page!;
    expect(page.path).toBe('a.md');
    expect(work.pages.map((p) => p.path).sort()).toEqual(['a.md', 'notes/b.md']);
    const fileId = work.disk.get('a.md')!.fileId;

    const commit = await edit(work, page.id, '# A\n\nsecond\n');
    const writes = commit.commit.writes;
    expect(writes.map((w) => w.path)).toEqual([projectMarkerPath, 'a.md', metadataPath('pages', page.id)]);
    expect(writes[0]).toMatchObject({ expected: null });
    expect(JSON.parse(writes[0]!.text!)).toEqual({ version: 1, id: work.data.id });
    expect(writes[1]).toMatchObject({ expected: sha256('# A\n\nfirst\n'), expectedId: fileId, text: '# A\n\nsecond\n' });
    expect(writes[2]).toMatchObject({ expected: null });
    const keys = commit.commit.cache!.map((c) => c.key);
    expect(keys).toContain(work.prefix + docKey(page.id));
    expect(keys).toContain(work.prefix + 'index');
    expect(keys[keys.length - 1]).toBe(work.prefix + RECOVERY);
    expect(disk('a.md')).toBe('# A\n\nsecond\n');
    expect(JSON.parse(disk(projectMarkerPath))).toEqual({ version: 1, id: work.data.id });
    expect(work.disk.get('a.md')).toMatchObject({ hash: sha256('# A\n\nsecond\n'), text: '# A\n\nsecond\n' });

    // The watcher's events for the written files lead to a scan that finds nothing to do.
    await new Promise((r) => setTimeout(r, 400));
    await until(() => !work.busy && work.scanner.idle);
    const since = host.sent.length;
    work.model.pageChanged('user', page.id);
    await work.flush();
    expect(commits(since)).toHaveLength(0);
    const stores = host.kinds('store', since) as Extract<Command, { kind: 'store' }>[];
    expect(stores).toHaveLength(1);
    expect(stores[0]!.changes.map((c) => c.key)).toContain(work.prefix + docKey(page.id));
    expect(work.readOnly).toBe(false);
  });

  // How other programs write a file: in place, by appending, by a new file renamed over it (an
  // editor's or sync tool's safe save, `sed -i`), or by deleting it and writing it again.
  const outsideWrites: [string, (path: string, text: string) => void][] = [
    ['written in place', (path, text) => writeFileSync(path, text)],
    ['appended to', (path, text) => appendFileSync(path, text.slice(readFileSync(path, 'utf8').length))],
    ['replaced by a renamed file', (path, text) => {
      writeFileSync(path + '.tmp', text);
      renameSync(path + '.tmp', path);
    }],
    ['deleted and created again', (path, text) => {
      rmSync(path);
      writeFileSync(path, text);
    }],
  ];

  test.each(outsideWrites)('a save refused because the file was %s meanwhile is merged with it and saved again', async (_kind, write) => {
    project = makeProject(temp, { 'a.md': '# A\n\nalpha\n\nbeta\n', 'b.md': 'b\n' });
    const work = await pick();
    const id = work.page!.id;
    await edit(work, id, '# A\n\nalpha\n\nbeta\n\ngamma\n');
    await settled(work);

    // The file changes outside while an edit of the program waits for its save: the commit is
    // refused, the file read again and merged, and the merge written over the file it found.
    const outside = '# A\n\nalpha\n\nbeta\n\ngamma\n\ndelta\n';
    write(join(project, 'a.md'), outside);
    (await work.load(id)).edit('# A\n\nALPHA\n\nbeta\n\ngamma\n');
    const since = host.sent.length;
    await work.flush();
    const merged = '# A\n\nALPHA\n\nbeta\n\ngamma\n\ndelta\n';
    expect(work.readOnly).toBe(false);
    expect(work.error).toBeNull();
    expect(work.conflicts[id]).toBeUndefined();
    expect(work.text(id)).toBe(merged);
    expect(disk('a.md')).toBe(merged);
    const sent = commits(since).map((c) => c.commit.writes.find((w) => w.path === 'a.md'));
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({ expected: sha256(outside), text: merged });
    // The journaled refusal is retired by the save that followed it.
    expect(await host.store.get(work.prefix + RECOVERY)).toBeNull();
    // What the file held before the other program wrote it stays in page history.
    expect((await work.folder!.history('a.md')).map((entry) => entry.text)).toContain('# A\n\nalpha\n\nbeta\n\ngamma\n');

    // The other pages were never held up, and a later outside edit still reaches the document.
    await edit(work, work.pages.find((page) => page.path === 'b.md')!.id, 'b two\n');
    writeFileSync(join(project, 'a.md'), merged + '\nepsilon\n');
    await until(() => (work.text(id).endsWith('epsilon\n') ? true : undefined), 8000, 'the outside edit');
    expect(work.conflicts[id]).toBeUndefined();
  });

  test('an overlapping outside edit becomes that page\'s conflict, the project still writable; resolving with both keeps both texts', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\nsame line\n', 'b.md': 'b\n' });
    const work = await pick();
    const id = work.page!.id;
    await edit(work, id, '# A\n\nsame line\n\n');
    await settled(work);
    writeFileSync(join(project, 'a.md'), '# A\n\ndisk line\n\n');
    (await work.load(id)).edit('# A\n\nmy line\n\n');
    await work.flush();

    const held = work.conflicts[id]!;
    expect(held).toMatchObject({ reason: 'conflict', base: '# A\n\nsame line\n\n', draft: '# A\n\nmy line\n\n', disk: '# A\n\ndisk line\n\n' });
    expect(work.readOnly).toBe(false);
    expect(work.canWritePage(id)).toBe(false);
    expect(work.text(id)).toBe('# A\n\nmy line\n\n');
    expect(disk('a.md')).toBe('# A\n\ndisk line\n\n');
    const b = work.pages.find((page) => page.path === 'b.md')!.id;
    expect(work.canWritePage(b)).toBe(true);
    await edit(work, b, 'b two\n');
    expect(disk('b.md')).toBe('b two\n');
    expect(await host.store.get(work.prefix + RECOVERY)).toBeNull();

    await work.resolveFile(id, 'both');
    expect(work.conflicts[id]).toBeUndefined();
    expect(work.text(id)).toBe('# A\n\ndisk line\n\n');
    const copy = work.pages.find((page) => page.path === 'a 2.md')!;
    // A page not in use may have left memory: it is loaded again to be read.
    await work.load(copy.id);
    expect(work.text(copy.id)).toBe('# A\n\nmy line\n\n');
    await until(() => !work.busy);
    expect(disk('a.md')).toBe('# A\n\ndisk line\n\n');
    expect(disk('a 2.md')).toBe('# A\n\nmy line\n\n');
  });

  test('a commit that fails in the folder store leaves the project read-only; the next opening shows the change for review and archiving', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n' });
    let work = await pick();
    const id = work.page!.id;
    const grant = work.folder!.selection.id;
    await edit(work, id, '# A\n\ntwo\n');

    // A fault once the intent is recorded: the native side refuses every later command of
    // this run, as the program does after a fault, so nothing more can be saved.
    await host.fault('journal.after-intent', 'throw');
    (await work.load(id)).edit('# A\n\nthree\n\n- item\n');
    expect(await codeOf(() => work.flush())).toBe('storage');
    expect(work.readOnly).toBe(true);
    expect(work.error).toBe('storage');
    expect(await codeOf(() => work.flush())).toBe('storage');
    open.splice(open.indexOf(work), 1);
    await host.end();

    // Another program edits the file before the next start: the recorded change can no
    // longer be finished and comes back as a draft.
    writeFileSync(join(project, 'a.md'), 'by hand\n');
    host = new DriverHost(binary!, join(temp, 'data'));
    work = await reopen(grant);
    expect(work.recovery?.reason).toMatch(/^conflict/);
    expect(work.cachedRecovery).toBe(false);
    expect(work.readOnly).toBe(true);
    expect(work.recoveryArchive).toBe('zip');

    const review = await work.reviewRecovery();
    expect(review.writes.map((w) => w.path)).toEqual(['a.md', metadataPath('pages', id)]);
    expect(await work.recoveryText('a.md')).toBe('# A\n\nthree\n\n- item\n');
    expect(await codeOf(() => work.recoveryText('none.md'))).toBe('unsupported');
    const copy = await work.recoveryBackup();
    expect(copy.type).toBe('application/zip');
    const bytes = new Uint8Array(await copy.arrayBuffer());
    const entries = unzipSync(bytes);
    expect(Object.keys(entries).sort()).toEqual([projectMarkerPath, metadataPath('pages', id), 'a.md'].sort());
    expect(new TextDecoder().decode(entries['a.md'])).toBe('# A\n\nthree\n\n- item\n');
    expect(new Uint8Array(await (await work.recoveryBackup()).arrayBuffer())).toEqual(bytes);

    const damaged = bytes.slice();
    damaged[damaged.length - 1]! ^= 1;
    expect(await codeOf(() => work.archiveRecovery(new Blob([damaged])))).toBe('recovery_copy');
    expect(await codeOf(() => work.archiveRecovery(null))).toBe('recovery_copy');
    await work.archiveRecovery(copy);
    await work.close();

    work = await reopen(grant);
    expect(work.recovery).toBeNull();
    expect(work.readOnly).toBe(false);
    expect(work.text(id)).toBe('by hand\n');
    const history = await work.folder!.history('a.md');
    expect(history.map((entry) => entry.text)).toContain('# A\n\nthree\n\n- item\n');
    await edit(work, id, 'by hand\n\nand more\n');
    expect(disk('a.md')).toBe('by hand\n\nand more\n');
  });

  test('a draft the folder store can finish once the file is put back: retrying settles it and the page follows', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n' });
    let work = await pick();
    const id = work.page!.id;
    const grant = work.folder!.selection.id;
    await edit(work, id, '# A\n\ntwo\n');
    await host.fault('journal.after-intent', 'throw');
    (await work.load(id)).edit('# A\n\nthree\n\n- item\n');
    expect(await codeOf(() => work.flush())).toBe('storage');
    open.splice(open.indexOf(work), 1);
    await host.end();

    writeFileSync(join(project, 'a.md'), 'by hand\n');
    host = new DriverHost(binary!, join(temp, 'data'));
    work = await reopen(grant);
    expect(work.recovery?.reason).toMatch(/^conflict/);
    // The page shows its last saved text while the folder holds another.
    expect(work.text(id)).toBe('# A\n\ntwo\n');

    writeFileSync(join(project, 'a.md'), '# A\n\ntwo\n');
    await work.retry();
    expect(work.recovery).toBeNull();
    expect(work.readOnly).toBe(false);
    expect(disk('a.md')).toBe('# A\n\nthree\n\n- item\n');
    expect(work.conflicts[id]).toBeUndefined();
    expect(work.text(id)).toBe('# A\n\nthree\n\n- item\n');
    const commit = await edit(work, id, '# A\n\nfour\n');
    expect(commit.commit.writes.find((w) => w.path === 'a.md')).toMatchObject({ expected: sha256('# A\n\nthree\n\n- item\n') });
  });

  /** Ends the folder store while a refused save of the page is settled: its change stays journaled. */
  async function crashOnRefusal(work: Work, id: string, outside: string, text: string): Promise<void> {
    host.before('commit', () => writeFileSync(join(project, 'a.md'), outside));
    // The refusal is journaled, then the folder store is asked for its copy: the program ends.
    host.before('recover', async () => {
      await host.end();
    });
    (await work.load(id)).edit(text);
    expect(await codeOf(() => work.flush())).not.toBe('passed');
    open.splice(open.indexOf(work), 1);
    await host.end();
    host = new DriverHost(binary!, join(temp, 'data'));
  }

  test('a refused save left in the journal by a crash is merged at the next opening, or becomes the page\'s conflict', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n\nend\n', 'b.md': 'b\n' });
    let work = await pick();
    const a = work.page!.id;
    const grant = work.folder!.selection.id;
    await edit(work, a, '# A\n\ntwo\n\nend\n');
    await settled(work);
    await crashOnRefusal(work, a, '# A\n\ntwo\n\nend\n\nfrom outside\n', '# A\n\nmine\n\nend\n');

    // The journal's change meets the file changed outside: the two are merged, nothing waits
    // for review, and the merge reaches the file.
    work = await reopen(grant);
    expect(work.recovery).toBeNull();
    expect(work.readOnly).toBe(false);
    await work.load(a);
    expect(work.text(a)).toBe('# A\n\nmine\n\nend\n\nfrom outside\n');
    await until(() => !work.busy);
    expect(disk('a.md')).toBe('# A\n\nmine\n\nend\n\nfrom outside\n');
    expect(await host.store.get(work.prefix + RECOVERY)).toBeNull();
    await settled(work);

    // An overlapping outside edit: the page holds the journal's text as its draft.
    await crashOnRefusal(work, a, '# A\n\ntheirs\n\nend\n\nfrom outside\n', '# A\n\nours\n\nend\n\nfrom outside\n');
    work = await reopen(grant);
    expect(work.recovery).toBeNull();
    expect(work.readOnly).toBe(false);
    await work.load(a);
    expect(work.conflicts[a]).toMatchObject({
      reason: 'conflict',
      draft: '# A\n\nours\n\nend\n\nfrom outside\n',
      disk: '# A\n\ntheirs\n\nend\n\nfrom outside\n',
    });
    expect(disk('a.md')).toBe('# A\n\ntheirs\n\nend\n\nfrom outside\n');
    const b = work.pages.find((page) => page.path === 'b.md')!.id;
    await edit(work, b, 'b two\n');
    await work.resolveFile(a, 'draft');
    await until(() => !work.busy);
    expect(disk('a.md')).toBe('# A\n\nours\n\nend\n\nfrom outside\n');
    await settled(work);

    // A journal whose change still fits the folder is replayed at opening as it stands.
    await crashOnRefusal(work, a, 'by hand\n', '# A\n\nlast\n\nend\n\nfrom outside\n');
    writeFileSync(join(project, 'a.md'), '# A\n\nours\n\nend\n\nfrom outside\n');
    work = await reopen(grant);
    expect(work.recovery).toBeNull();
    expect(disk('a.md')).toBe('# A\n\nlast\n\nend\n\nfrom outside\n');
    await work.load(a);
    expect(work.text(a)).toBe('# A\n\nlast\n\nend\n\nfrom outside\n');
    expect(await host.store.get(work.prefix + RECOVERY)).toBeNull();
  });

  test('a journal older than the folder store\'s draft does not block archiving the draft, and becomes the page\'s draft after', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n' });
    let work = await pick();
    const id = work.page!.id;
    const grant = work.folder!.selection.id;
    await edit(work, id, '# A\n\ntwo\n');
    // A refused save is journaled; the merged save that follows it then fails once recorded.
    await settled(work);
    writeFileSync(join(project, 'a.md'), '# A\n\ntwo\n\noutside\n');
    host.before('recover', () => host.fault('journal.after-intent', 'throw'));
    (await work.load(id)).edit('# A\n\nmine\n');
    expect(await codeOf(() => work.flush())).toBe('storage');
    open.splice(open.indexOf(work), 1);
    await host.end();

    writeFileSync(join(project, 'a.md'), 'by hand\n');
    host = new DriverHost(binary!, join(temp, 'data'));
    work = await reopen(grant);
    expect(work.cachedRecovery).toBe(false);
    const review = await work.reviewRecovery();
    expect(review.cached).toBeNull();
    expect(await work.recoveryText('a.md')).toBe('# A\n\nmine\n\noutside\n');
    await work.archiveRecovery(await work.recoveryBackup());
    await work.close();

    // The older journal, refused by the file written by hand, becomes the page's draft at the
    // next opening; the project is writable and the user keeps either text.
    work = await reopen(grant);
    expect(work.recovery).toBeNull();
    expect(work.readOnly).toBe(false);
    await work.load(id);
    expect(work.conflicts[id]).toMatchObject({ reason: 'conflict', draft: '# A\n\nmine\n', disk: 'by hand\n' });
    await work.resolveFile(id, 'disk');
    expect(work.text(id)).toBe('by hand\n');
    const history = (await work.folder!.history('a.md')).map((entry) => entry.text);
    expect(history).toEqual(expect.arrayContaining(['# A\n\nmine\n', '# A\n\nmine\n\noutside\n']));
  });

  test('a commit the folder store finished although its caller heard a failure: retrying finds it on disk', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n' });
    const work = await pick();
    const id = work.page!.id;
    await edit(work, id, '# A\n\ntwo\n');
    host.failAfter('commit', 'io');
    (await work.load(id)).edit('# A\n\nthree\n\n- item\n');
    expect(await codeOf(() => work.flush())).toBe('io');
    expect(work.readOnly).toBe(true);
    expect(disk('a.md')).toBe('# A\n\nthree\n\n- item\n');

    await work.retry();
    expect(work.readOnly).toBe(false);
    expect(work.conflicts[id]).toBeUndefined();
    expect(work.text(id)).toBe('# A\n\nthree\n\n- item\n');
    const commit = await edit(work, id, '# A\n\nfour\n');
    expect(commit.commit.writes.find((w) => w.path === 'a.md')).toMatchObject({ expected: sha256('# A\n\nthree\n\n- item\n') });
    expect(disk('a.md')).toBe('# A\n\nfour\n');
  });

  test('a crash in the middle of a save loses nothing: the next opening finishes it', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n' });
    const work = await pick();
    const id = work.page!.id;
    const grant = work.folder!.selection.id;
    await edit(work, id, '# A\n\ntwo\n');
    await host.fault('journal.after-file', 'exit');
    (await work.load(id)).edit('# A\n\nthree\n\n- four\n');
    expect(await codeOf(() => work.flush())).not.toBe('passed');
    expect(await host.gone()).toBe(99);
    open.splice(open.indexOf(work), 1);

    host = new DriverHost(binary!, join(temp, 'data'));
    const again = await reopen(grant);
    expect(again.recovery).toBeNull();
    expect(disk('a.md')).toBe('# A\n\nthree\n\n- four\n');
    expect(again.text(id)).toBe('# A\n\nthree\n\n- four\n');
    expect(again.conflicts[id]).toBeUndefined();
  });

  test('a crash while the folder store applied a journaled save, then an outside edit: the next opening merges the journal, no review', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n\nend\n' });
    const work = await pick();
    const id = work.page!.id;
    const grant = work.folder!.selection.id;
    const prefix = work.prefix;
    await edit(work, id, '# A\n\ntwo\n\nend\n');
    await settled(work);
    await host.fault('journal.after-file', 'exit');
    const since = host.sent.length;
    (await work.load(id)).edit('# A\n\nthree\n\n- four\n\nend\n');
    expect(await codeOf(() => work.flush())).not.toBe('passed');
    expect(await host.gone()).toBe(99);
    open.splice(open.indexOf(work), 1);
    // The save's change was journaled as a refused save is before it is settled.
    const sent = commits(since).at(-1)!.commit;
    host = new DriverHost(binary!, join(temp, 'data'));
    await new RecoveryJournal(host.store, prefix, true).save({ writes: sent.writes, edits: sent.cache ?? [] }, { project: work.data.id, initial: false });
    appendFileSync(join(project, 'a.md'), '\nfrom outside\n');

    // The folder store's copy cannot be finished over the outside edit; the journal holds the
    // same change, so it is merged with the file instead of waiting for review.
    const again = await reopen(grant);
    expect(again.recovery).toBeNull();
    expect(again.readOnly).toBe(false);
    await again.load(id);
    expect(again.text(id)).toBe('# A\n\nthree\n\n- four\n\nend\n\nfrom outside\n');
    await until(() => !again.busy);
    expect(disk('a.md')).toBe('# A\n\nthree\n\n- four\n\nend\n\nfrom outside\n');
    expect(again.conflicts[id]).toBeUndefined();
  });

  test('a page moved outside keeps its identity and its document', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\ntext\n', 'b.md': 'b\n' });
    const work = await pick();
    const id = work.page!.id;
    await edit(work, id, '# A\n\ntext 2\n');
    const doc = await work.load(id);
    mkdirSync(join(project, 'sub'));
    renameSync(join(project, 'a.md'), join(project, 'sub', 'moved.md'));
    await until(() => (work.data.pages[id]!.path === 'sub/moved.md' ? true : undefined), 8000, 'the move');
    expect(work.docs.get(id)).toBe(doc);
    expect(work.conflicts[id]).toBeUndefined();
    expect(work.pages.filter((page) => page.path.endsWith('moved.md'))).toHaveLength(1);
    expect(work.disk.get('sub/moved.md')?.text).toBe('# A\n\ntext 2\n');
    await until(() => !work.busy);

    const commit = await edit(work, id, '# A\n\ntext 3\n');
    expect(commit.commit.writes.find((w) => w.path === 'sub/moved.md')).toMatchObject({ expected: sha256('# A\n\ntext 2\n') });
    expect(disk('sub/moved.md')).toBe('# A\n\ntext 3\n');
    expect(existsSync(join(project, 'a.md'))).toBe(false);
    expect(JSON.parse(disk(metadataPath('pages', id))).path).toBe('sub/moved.md');
  });

  test('more than 4,096 waiting paths become one full scan that re-indexes every page', async () => {
    project = makeProject(temp, { 'a.md': 'a\n', 'b.md': 'b\n', 'c.md': 'c\n' });
    const work = await pick();
    await until(() => work.scanner.idle);
    const id = work.folder!.selection.id;

    host.emit({ id, paths: ['b.md'], scan: true });
    expect([work.scanner.waiting.all, work.scanner.waiting.paths.size]).toEqual([false, 1]);
    host.emit({ id: 'another folder', paths: Array.from({ length: 5000 }, (_, k) => `x${k}.md`), scan: true });
    expect(work.scanner.waiting.paths.size).toBe(1);

    const seen: boolean[][] = [];
    attach(work, { onIndexFiles: (pages, filter) => void seen.push(pages.map(filter)) });
    const since = host.sent.length;
    host.emit({ id, paths: Array.from({ length: 4096 }, (_, k) => `many/p${k}.md`), scan: true });
    expect(work.scanner.waiting.all).toBe(true);
    expect(work.scanner.waiting.paths.size).toBe(0);
    expect(work.scanner.waiting.verify).toBe(true);
    await until(() => seen.length > 0, 8000, 'the full scan');
    expect(host.kinds('tree', since)).toHaveLength(1);
    // Every unloaded page is asked to be indexed again, the ones with index text too.
    expect(seen[0]!.length).toBe(2);
    expect(seen[0]!.every(Boolean)).toBe(true);

    const flagged: string[][] = [];
    host.emit({ id, paths: ['b.md'], scan: false });
    attach(work, { onDiskEvent: (paths) => void flagged.push(paths) });
    host.emit({ id, paths: ['c.md'], scan: false });
    expect(flagged).toEqual([['c.md']]);
    expect(work.scanner.waiting.paths.has('c.md')).toBe(false);
  });

  // A large project's every outside edit would otherwise list the whole folder in one long task.
  test.each([
    ['an edit in place lists only the edited pages\' folders', (root: string) => writeFileSync(join(root, 'notes/b.md'), 'b, longer now\n'), ['notes/b.md'], 0],
    ['a new file lists the whole folder', (root: string) => writeFileSync(join(root, 'notes/new.md'), 'new\n'), ['notes/new.md'], 1],
    ['a removed file lists the whole folder', (root: string) => rmSync(join(root, 'notes/b.md')), ['notes/b.md'], 1],
    [
      'a file replaced by another lists the whole folder',
      (root: string) => {
        writeFileSync(join(root, 'notes/b.md.new'), 'replaced\n');
        renameSync(join(root, 'notes/b.md.new'), join(root, 'notes/b.md'));
      },
      ['notes/b.md'],
      1,
    ],
  ] as const)('an outside change of an unloaded page: %s', async (_name, change, paths, trees) => {
    project = makeProject(temp, { 'a.md': 'a\n', 'notes/b.md': 'b\n', 'notes/c.md': 'c\n' });
    const work = await pick();
    await until(() => !work.busy && work.scanner.idle);
    const id = work.folder!.selection.id;
    const indexed: string[][] = [];
    attach(work, { onIndexFiles: (pages, filter) => void indexed.push(pages.filter(filter).map((page) => page.path)) });
    const since = host.sent.length;
    change(project);
    host.emit({ id, paths: [...paths], scan: true });
    await until(() => indexed.length > 0 || work.pages.some((page) => page.path === 'notes/new.md' || page.missing), 8000, 'the scan');
    await until(() => !work.busy && work.scanner.idle);
    expect(host.kinds('tree', since)).toHaveLength(trees);
    if (trees === 0) {
      expect(host.kinds('list', since)).toEqual([expect.objectContaining({ path: 'notes' })]);
      expect(indexed).toEqual([['notes/b.md']]);
      expect(work.files.find((entry) => entry.path === 'notes/b.md')?.size).toBe('b, longer now\n'.length);
      const b = work.pages.find((page) => page.path === 'notes/b.md')!;
      expect((await work.load(b.id)).text).toBe('b, longer now\n');
    }
  });

  test('changes made while the project was closed: an edited page merges, a removed one goes missing', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\none\n', 'b.md': 'b\n' });
    let work = await pick();
    const a = work.page!.id;
    const b = work.pages.find((page) => page.path === 'b.md')!.id;
    const grant = work.folder!.selection.id;
    await edit(work, a, '# A\n\ntwo\n');
    await work.close();

    writeFileSync(join(project, 'a.md'), '# A\n\ntwo\n\nthree from outside\n');
    rmSync(join(project, 'b.md'));
    const reopened = budgeted(await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), null));
    open.push(reopened);
    work = reopened;
    expect(work.initialTree).toBe(true);
    // The active page was read at once, and its cached base went to page history.
    expect(work.text(a)).toBe('# A\n\ntwo\n\nthree from outside\n');
    expect((await work.folder!.history('a.md')).map((entry) => entry.text)).toContain('# A\n\ntwo\n');
    await work.startup();
    await work.observe();
    expect(work.initialTree).toBe(false);
    expect(work.data.pages[b]!.missing).toBe(true);
    expect(Object.keys(work.conflicts)).toEqual([]);
  });

  test('a loaded page whose file is deleted gets a conflict; keeping the disk state leaves it missing', async () => {
    project = makeProject(temp, { 'a.md': '# A\n\nkeep me\n', 'b.md': 'b\n' });
    const work = await pick();
    const id = work.page!.id;
    await work.load(id);
    rmSync(join(project, 'a.md'));
    await until(() => work.conflicts[id], 8000, 'the conflict');
    expect(work.conflicts[id]).toMatchObject({ reason: 'file_removed', disk: null, draft: '# A\n\nkeep me\n' });
    await until(() => !work.busy);
    expect(existsSync(join(project, 'a.md'))).toBe(false);

    await work.resolveFile(id, 'disk');
    expect(work.data.pages[id]!.missing).toBe(true);
    expect(work.conflicts[id]).toBeUndefined();
    expect((await work.folder!.history('a.md')).map((entry) => entry.text)).toContain('# A\n\nkeep me\n');
  });

  test('the folder disappearing while open makes the project read-only', async () => {
    project = makeProject(temp, { 'a.md': 'a\n' });
    const work = await pick();
    renameSync(project, join(temp, 'elsewhere'));
    work.scanner.request(true, false);
    await until(() => work.error, 8000, 'the scan error');
    expect(['io', 'folder_replaced']).toContain(work.error);
    expect(work.readOnly).toBe(true);
  });

  test.each([
    [256, false],
    [257, true],
  ])('a cached record of %i pages defers the page side files: %s', async (count, deferred) => {
    const files: Record<string, string> = {};
    for (let k = 0; k < count; k++) files[`p${k}.md`] = `page ${k}\n`;
    project = makeProject(temp, files);
    let work = await pick();
    const grant = work.folder!.selection.id;
    expect(work.pages).toHaveLength(count);
    // A first save gives the folder its project marker, which the deferral needs.
    await edit(work, work.page!.id, 'page 0 edited\n');
    await work.close();
    work = budgeted(await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), null));
    open.push(work);
    expect(work.deferredMetadata).toBe(deferred);
    expect(work.awaitingDisk).toBe(true);
    await work.startup();
    await work.observe();
    expect([work.deferredMetadata, work.awaitingDisk, work.readOnly]).toEqual([false, false, false]);
  });

  test('close twice sends one close and returns the same promise', async () => {
    project = makeProject(temp, { 'a.md': '# A\n' });
    const work = await pick();
    (await work.load(work.page!.id)).edit('# A\n\nlast words\n');
    const since = host.sent.length;
    const first = work.close();
    const second = work.close();
    expect(second).toBe(first);
    await first;
    expect(work.isClosed).toBe(true);
    await work.close();
    expect(host.kinds('close', since)).toHaveLength(1);
    expect(disk('a.md')).toBe('# A\n\nlast words\n');
  });
});
