// Page operations against the real folder store: renames with their link updates, removal into
// the trash and restoring from it, each as the commits and the bytes they leave on disk.

import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { metadataPath } from '../files/sidefiles';
import { findDriver, until } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';
import { PageDoc } from '../document/pagedoc';
import { TRASH_MS } from './trash';

const binary = findDriver();
if (!binary) console.warn('operations.driver.test: no quillfen_local_driver in build/*/native; skipping');

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

describe.skipIf(!binary)('page operations on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    vi.useRealTimers();
    await project?.end();
  });

  const linking: [string, string, string][] = [
    ['wiki.md', 'see [[My Target]] here\n', 'see [[Moved Page]] here\n'],
    ['folder.md', 'see [[a/My Target]]\n', 'see [[b/Moved Page]]\n'],
    ['ext.md', 'see [[a/My Target.md]]\n', 'see [[b/Moved Page.md]]\n'],
    ['hash.md', 'see [[My Target#Part]]\n', 'see [[Moved Page#Part]]\n'],
    ['pipe.md', 'see [[My Target|the label]]\n', 'see [[Moved Page|the label]]\n'],
    ['embed.md', '![[My Target]]\n', '![[Moved Page]]\n'],
    ['deep/percent.md', 'see [t](../a/My%20Target.md)\n', 'see [t](../b/Moved%20Page.md)\n'],
    ['deep/angle.md', 'see [t](<../a/My Target.md>)\n', 'see [t](<../b/Moved%20Page.md>)\n'],
  ];
  const untouched: [string, string][] = [
    ['code.md', '```\n[[My Target]]\n```\n'],
    ['plain.md', 'links to [[Elsewhere]] only\n'],
    ['Elsewhere.md', '# Elsewhere\n'],
  ];

  test('a rename across folders is one commit: new file, old deletion, every linking page rewritten', async () => {
    const target = '# Target\n\nnext to [[Elsewhere]], [up](../Elsewhere.md) and [sib](sibling.md)\n';
    project = new TestProject(binary!, {
      'a/My Target.md': target,
      'a/sibling.md': 'beside\n',
      ...Object.fromEntries(linking.map(([path, before]) => [path, before])),
      ...Object.fromEntries(untouched),
    });
    const work = await project.open();
    const id = project.page(work, 'a/My Target.md');
    const plain = project.page(work, 'plain.md');
    const code = project.page(work, 'code.md');

    const plan = await work.renamePlan(id, 'b/Moved Page.md');
    const held = work.disk.get('a/My Target.md')!;
    expect(plan.changes.map((change) => work.data.pages[change.id]!.path).sort()).toEqual(['a/My Target.md', ...linking.map(([path]) => path)].sort());
    expect(work.docs.has(plain)).toBe(false);
    expect(work.docs.has(code)).toBe(false);

    const wiki = project.page(work, 'wiki.md');
    const ids = (await work.load(wiki)).blocks.map((row) => row.id);
    const sent = await project.commitsOf(() => work.rename(plan, true));
    expect(work.docs.get(wiki)!.blocks.map((row) => row.id)).toEqual(ids);
    expect(sent).toHaveLength(1);
    const writes = sent[0]!.commit.writes;
    expect(writes.find((write) => write.path === 'b/Moved Page.md')).toMatchObject({ expected: null });
    expect(writes.find((write) => write.path === 'a/My Target.md')).toMatchObject({ expected: held.hash, expectedId: held.fileId, text: null });
    expect(writes.some((write) => write.path === metadataPath('pages', id))).toBe(true);

    expect(project.exists('a/My Target.md')).toBe(false);
    // The moved page's own relative link follows it; the wiki link by name needs no change.
    expect(project.read('b/Moved Page.md')).toBe('# Target\n\nnext to [[Elsewhere]], [up](../Elsewhere.md) and [sib](../a/sibling.md)\n');
    for (const [path, , after] of linking) expect(project.read(path), path).toBe(after);
    for (const [path, text] of untouched) expect(project.read(path), path).toBe(text);
    expect(work.data.pages[id]!.path).toBe('b/Moved Page.md');
    expect(work.inUse('a/My Target.md')).toBe(false);
  });

  test('rename refusals: taken, bad and unchanged paths; an outside edit after the plan writes nothing', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'see [[A]]\n', 'c/d.md': 'x\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    const table: [string, string][] = [
      ['b.md', 'already_exists'],
      ['A.MD', 'already_exists'],
      ['c', 'bad_path'],
      ['c/d.md/e.md', 'already_exists'],
      ['x/\u202Eevil.md', 'bad_path'],
      ['a/.md', 'bad_path'],
    ];
    for (const [next, code] of table) expect(await codeOf(() => work.renamePlan(a, next)), next).toBe(code);

    const plan = await work.renamePlan(a, 'Z.md');
    project.write('B.md', 'see [[A]] changed\n');
    await work.reconcileDisk(true);
    await work.flush();
    const since = project.host.sent.length;
    expect(await codeOf(() => work.rename(plan, true))).toBe('stale_edit');
    expect(project.commits(since)).toHaveLength(0);
    expect(project.read('A.md')).toBe('# A\n');
    expect(project.exists('Z.md')).toBe(false);
  });

  test('a linking page in conflict is listed as unwritable: links block the rename, a rename without them lands', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'see [[A]] base\n', 'C.md': 'and [[A]]\n' });
    const work = await project.open();
    const [a, b, c] = ['A.md', 'B.md', 'C.md'].map((path) => project.page(work, path));
    (await work.load(b!)).edit('see [[A]] mine\n');
    project.host.before('commit', () => project.write('B.md', 'see [[A]] theirs\n'));
    // The refused save is merged with the file: the overlap is that page's conflict.
    await work.flush();
    expect(work.readOnly).toBe(false);
    expect(work.canWritePage(b!)).toBe(false);

    const plan = await work.renamePlan(a!, 'Z.md');
    expect(plan.unwritable).toEqual([b]);
    expect(plan.changes.map((change) => change.id)).toEqual([c]);
    const since = project.host.sent.length;
    expect(await codeOf(() => work.rename(plan, true))).toBe('stale_edit');
    expect(project.commits(since)).toHaveLength(0);

    await work.rename(await work.renamePlan(a!, 'Z.md'), false);
    expect(project.exists('A.md')).toBe(false);
    expect(project.read('Z.md')).toBe('# A\n');
    expect([project.read('B.md'), project.read('C.md')]).toEqual(['see [[A]] theirs\n', 'and [[A]]\n']);
  });

  test('names the program makes may not hold bidirectional controls; a file that has them stays usable', async () => {
    const odd = 'od\u202Ed.md';
    project = new TestProject(binary!, { 'A.md': '# A\n', [odd]: 'old\n', 'gone.md': 'gone\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    const item = await work.removePage(project.page(work, 'gone.md'));
    const page = (path: string) => ({ id: crypto.randomUUID(), path, doc: PageDoc.open('x\n') });
    const refusals: [string, () => Promise<unknown>, string][] = [
      ['create', () => work.createPage('new\u2066.md', 'x\n', false), 'bad_path'],
      ['child', () => work.createChild(a, 'kid\u202A'), 'bad_path'],
      ['folder', () => work.mkdir('dir\u2069'), 'bad_path'],
      ['rename', () => work.renamePlan(a, 'A\u202B.md'), 'bad_path'],
      ['attach', () => work.attachFile('pic\u202D.png', new Uint8Array([1, 2, 3]), false), 'unsupported'],
      ['restore', () => work.restoreFromTrash(item, 'back\u202C.md'), 'bad_path'],
      ['install', () => work.installDirectory('In', [page('In/one\u2067.md')], [], () => undefined), 'already_exists'],
    ];
    const since = project.host.sent.length;
    for (const [what, run, code] of refusals) expect(await codeOf(run), what).toBe(code);
    expect(project.commits(since)).toHaveLength(0);

    const id = project.page(work, odd);
    (await work.load(id)).edit('edited\n');
    await work.flush();
    expect(project.read(odd)).toBe('edited\n');
  });

  test('a page created at a path whose deletion is still waiting is refused, not sent', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    const plan = await work.renamePlan(a, 'B.md');
    let release!: () => void;
    project.host.before('commit', () => new Promise<void>((resolve) => (release = resolve)));
    const renaming = work.rename(plan, false);
    await until(() => release !== undefined, 4000, 'the rename commit');
    expect(work.inUse('A.md')).toBe(true);
    expect(await codeOf(() => work.createPage('A.md', 'new\n', false))).toBe('already_exists');
    release();
    await renaming;
    expect(work.inUse('A.md')).toBe(false);
    expect(project.exists('A.md')).toBe(false);
    expect(project.read('B.md')).toBe('# A\n');
  });

  test('removal: one commit deletes the file and keeps the page; reopen lists it; restore brings back the same bytes and block ids', async () => {
    const text = '\uFEFF# Kept\r\n\r\nfirst line\r\n\r\n- [ ] a task\r\n';
    project = new TestProject(binary!, { 'Kept.md': text, 'other.md': 'x\n' });
    let work = await project.open();
    const id = project.page(work, 'Kept.md');
    const ids = (await work.load(id)).blocks.map((row) => row.id);
    const held = work.disk.get('Kept.md')!;
    expect(held.hash).toBe(sha256(text));

    const sent = await project.commitsOf(() => work.removePage(id));
    expect(sent).toHaveLength(1);
    expect(sent[0]!.commit.writes.find((write) => write.path === 'Kept.md')).toMatchObject({ expected: held.hash, expectedId: held.fileId, text: null });
    expect(sent[0]!.commit.cache!.some((change) => change.key.includes(':trash:') && change.value !== null)).toBe(true);
    expect(project.exists('Kept.md')).toBe(false);
    expect(work.data.pages[id]).toBeUndefined();

    work = await project.reopen();
    const list = await work.listTrash();
    expect(list.pages.map((item) => [item.id, item.path])).toEqual([[id, 'Kept.md']]);
    expect(await work.previewTrashed(list.pages[0]!)).toBe(text);

    project.write('Kept.md', 'someone else\n');
    await work.reconcileDisk(true);
    expect(await codeOf(() => work.restoreFromTrash(list.pages[0]!, 'Kept.md'))).toBe('path_taken');
    await work.restoreFromTrash(list.pages[0]!, 'back/Kept.md');
    expect(project.read('back/Kept.md')).toBe(text);
    expect((await work.load(id)).blocks.map((row) => row.id)).toEqual(ids);
    expect((await work.listTrash()).pages).toEqual([]);
  });

  test('removing a page whose file changed on disk since it was read fails and leaves the file', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'b\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    await work.load(a);
    project.host.before('read', () => project.write('A.md', '# A changed\n'));
    expect(await codeOf(() => work.removePage(a))).toBe('stale_edit');
    expect(project.read('A.md')).toBe('# A changed\n');
    expect(work.data.pages[a]).toBeDefined();
  });

  test('trash entries expire after thirty days to the millisecond, at start-up; purge drops one at once', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const start = Date.parse('2026-03-01T10:00:00Z');
    vi.setSystemTime(start);
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': '# B\n', 'C.md': 'c\n' });
    let work = await project.open();
    await work.removePage(project.page(work, 'A.md'));
    vi.setSystemTime(start + 1000);
    const b = project.page(work, 'B.md');
    await work.removePage(b);
    const items = (await work.listTrash()).pages;
    expect(items.map((item) => item.path)).toEqual(['B.md', 'A.md']);

    vi.setSystemTime(start + TRASH_MS);
    work = await project.reopen();
    expect((await work.listTrash()).pages.map((item) => item.path)).toEqual(['B.md']);
    const [item] = (await work.listTrash()).pages;
    await work.purgeFromTrash(item!);
    expect((await work.listTrash()).pages).toEqual([]);
    expect(await codeOf(() => work.restoreFromTrash(item!, 'B.md'))).toBe('trash_changed');
  });

  test('a file that appears where a new page must be created becomes that page\'s conflict; the rest lands', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'b\n' });
    const work = await project.open();
    const b = project.page(work, 'B.md');
    await work.load(b);
    project.host.before('commit', () => project.write('New.md', 'outside\n'));
    const created = await work.createPage('New.md', 'mine\n', false);
    (await work.load(b)).edit('b edited\n');
    await work.flush();
    expect(work.readOnly).toBe(false);
    expect(work.conflicts[created.id]).toMatchObject({ draft: 'mine\n', disk: 'outside\n' });
    expect(project.read('New.md')).toBe('outside\n');
    expect(project.read('B.md')).toBe('b edited\n');
  });

  test('switching tabs after a failed save reports the failure and still switches', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': '# B\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    const b = project.page(work, 'B.md');
    await work.open({ kind: 'page', id: a });
    project.host.failAfter('commit', 'io: the disk went away');
    (await work.load(a)).edit('# A\n\nunsaved\n');
    await until(() => work.error !== null, 8000, 'the failed save');
    await work.open({ kind: 'page', id: b });
    expect(work.active).toEqual({ kind: 'page', id: b });
    await work.closeTab(work.nav.active);
    expect(work.active).toEqual({ kind: 'page', id: a });
  });

  test('a listing taken before a rename commit and answered after it is dropped, leaving no ghost page', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'other.md': 'x\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    const plan = await work.renamePlan(a, 'moved/B.md');
    project.host.after('tree', () => work.rename(plan, false));
    await work.reconcileDisk(true);
    await until(() => !work.busy && work.scanner.idle, 8000, 'the scan again');
    await work.reconcileDisk(true);
    expect(work.pages.map((page) => page.path).sort()).toEqual(['moved/B.md', 'other.md']);
    expect(work.pages.some((page) => page.missing)).toBe(false);
    expect(work.inUse('A.md')).toBe(false);
  });

  test('a crash in the middle of a rename commit leaves all of it or none, and no page at the old path', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'see [[A]]\n', 'C.md': 'and [a](A.md)\n' });
    const work = await project.open();
    const plan = await work.renamePlan(project.page(work, 'A.md'), 'sub/Z.md');
    await project.host.fault('journal.after-file', 'exit');
    await work.rename(plan, true).catch(() => undefined);
    await project.host.gone();
    const reopened = await project.reopen();
    await until(() => !reopened.busy, 8000, 'the replay');
    const paths = reopened.pages.filter((page) => !page.missing).map((page) => page.path).sort();
    if (project.exists('A.md')) {
      expect([project.read('A.md'), project.read('B.md'), project.read('C.md'), project.exists('sub/Z.md')]).toEqual(['# A\n', 'see [[A]]\n', 'and [a](A.md)\n', false]);
      expect(paths).toEqual(['A.md', 'B.md', 'C.md']);
    } else {
      expect([project.read('sub/Z.md'), project.read('B.md'), project.read('C.md')]).toEqual(['# A\n', 'see [[Z]]\n', 'and [a](sub/Z.md)\n']);
      expect(paths).toEqual(['B.md', 'C.md', 'sub/Z.md']);
    }
  });

  test('an outside edit landing just before the rename commit is merged with the link update, and the rename lands', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'see [[A]]\n\nend\n' });
    const work = await project.open();
    const plan = await work.renamePlan(project.page(work, 'A.md'), 'Z.md');
    project.host.before('commit', () => project.write('B.md', 'see [[A]]\n\nend, edited outside\n'));
    const since = project.host.sent.length;
    await work.rename(plan, true);
    expect(project.commits(since)).toHaveLength(2);
    await until(() => !work.busy, 8000, 'the save');
    expect(work.readOnly).toBe(false);
    expect(project.read('B.md')).toBe('see [[Z]]\n\nend, edited outside\n');
    expect(project.read('Z.md')).toBe('# A\n');
    expect(project.exists('A.md')).toBe(false);
  });

  test('a removal whose save fails hands its trash entry over; retrying it deletes the file', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'B.md': 'b\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    project.host.failAfter('commit', 'io: the disk went away');
    let handed: unknown;
    expect(await codeOf(() => work.removePage(a, (entry) => (handed = entry)))).toBe('io');
    expect(handed).toMatchObject({ id: a, path: 'A.md' });
    await work.retryDeletion(handed as Parameters<typeof work.retryDeletion>[0]);
    await until(() => !work.busy, 8000, 'the retried save');
    expect(project.exists('A.md')).toBe(false);
    expect(work.readOnly).toBe(false);
  });

  test('installing a folder of pages: one save, refused when the folder exists', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n', 'Taken/x.md': 'x\n' });
    const work = await project.open();
    const page = (path: string, text: string) => ({ id: crypto.randomUUID(), path, doc: PageDoc.open(text) });
    expect(await codeOf(() => work.installDirectory('taken', [page('taken/one.md', '1\n')], [], () => undefined))).toBe('stale_edit');
    await work.installDirectory('Import', [page('Import/one.md', '# One\n'), page('Import/sub/two.md', '# Two\n')], [], () => undefined);
    expect([project.read('Import/one.md'), project.read('Import/sub/two.md')]).toEqual(['# One\n', '# Two\n']);
    expect(work.pages.map((p) => p.path).sort()).toEqual(['Import/one.md', 'Import/sub/two.md', 'Taken/x.md', 'a.md']);
  });

  test('installed media are writes of the pages’ one commit: a failure there leaves no byte, the reopened project finishes it', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const png = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3);
    const files = [{ path: 'Import/img/one.png', body: Buffer.from(png).toString('base64'), size: png.length }];
    const pages = [{ id: crypto.randomUUID(), path: 'Import/one.md', doc: PageDoc.open('# One\n\n![](img/one.png)\n') }];

    const since = project.host.sent.length;
    await project.host.fault('journal.after-intent', 'throw');
    expect(await codeOf(() => work.installDirectory('Import', pages, files, () => undefined))).toBe('storage');
    expect(project.host.kinds('addMedia', since)).toEqual([]);
    const [commit] = project.commits(since) as { commit: { writes: { path: string }[] } }[];
    expect(commit!.commit.writes.map((w) => w.path)).toEqual(expect.arrayContaining(['Import/one.md', 'Import/img/one.png']));
    expect(project.exists('Import')).toBe(false);

    // The recorded intent is the whole change: the next opening writes pages and media together.
    const again = await project.reopen();
    await until(() => !again.busy, 8000, 'the finished install');
    expect(project.read('Import/one.md')).toBe('# One\n\n![](img/one.png)\n');
    expect(new Uint8Array(readFileSync(join(project.root, 'Import/img/one.png')))).toEqual(png);
  });
});

