// A folder project linked to the cloud, against the real folder store (the testing driver) and
// the in-process stand-in: publishing, what the cloud's edits, moves and removals do to the
// files, downloading into an empty folder. Skipped without a testing build of the driver.

import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { Folder } from '../../workspace/files/folder';
import type { CommitCommand } from '../../workspace/testing/project';
import { decodeBase64 } from '../../workspace/files/text';
import { DriverHost, findDriver, until } from '../../workspace/testing/driver';
import { Work } from '../../workspace/work/work';
import type { ApiClient } from '../api/client';
import { SyncEngine } from '../sync/engine';
import { relay, relayedApi, standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';
import { linkToCloud } from './publish';
import { codeOf } from '../../workspace/testing/codes';

const binary = findDriver();
if (!binary) console.warn('folder.driver.test: no quillfen_local_driver in build/*/native; skipping');

const QUICK = { events: null, firstRetryMs: 5, maxRetryMs: 40, followMs: 1, checkMs: 60_000 };

describe.skipIf(!binary)('a folder linked to the cloud', () => {
  let temp: string;
  let host: DriverHost;
  let service: Service;
  let api: ApiClient;
  let account: { id: string; session: string; expires: number };
  const works: Work[] = [];
  const engines: SyncEngine[] = [];
  const replicas: Replica[] = [];

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-link-'));
    host = new DriverHost(binary!, join(temp, 'data'));
    service = standIn();
    const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
    const relayed = relay(service);
    const session = service.openSession(ann);
    relayed.token = session.token;
    api = relayedApi(relayed, () => ann.id);
    account = { id: ann.id, session: session.id, expires: session.expires };
  });

  afterEach(async () => {
    for (const engine of engines.splice(0)) engine.stop();
    for (const r of replicas.splice(0)) await r.close().catch(() => {});
    for (const work of works.splice(0)) await work.close().catch(() => {});
    await host.end();
    rmSync(temp, { recursive: true, force: true });
  });

  function folderWith(name: string, files: Record<string, string | Uint8Array>): string {
    const root = join(temp, name);
    mkdirSync(root, { recursive: true });
    for (const [path, body] of Object.entries(files)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), body);
    }
    return root;
  }

  async function openFolder(root: string): Promise<Work> {
    await host.dialogs(root);
    const folder = await Folder.pick(undefined, host.driver);
    const work = await Work.fromFolder(host.store, folder!, { ...account });
    works.push(work);
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    return work;
  }

  function engineFor(work: Work, options = {}): SyncEngine {
    const engine = new SyncEngine(work, api, 'https://service', { ...QUICK, ...options });
    engines.push(engine);
    return engine;
  }

  async function settled(work: Work): Promise<void> {
    await new Promise((resolve) => setTimeout(resolve, 300));
    await until(() => !work.busy && work.scanner.idle, 8000, 'the saves and scans');
  }

  const create = (name: string) => async () => (await api.create({ id: crypto.randomUUID(), name })) as never;

  async function published(root: string, folders: string[]): Promise<{ work: Work; engine: SyncEngine; project: string }> {
    const work = await openFolder(root);
    const preview = await work.previewFolders(folders);
    await work.publish(create('Docs'), preview.scopes, [], [], preview.versions);
    const engine = engineFor(work);
    await engine.sync();
    await settled(work);
    return { work, engine, project: work.connection!.id };
  }

  test('publishing a folder sends its pages and keeps the others local', async () => {
    const root = folderWith('Notes', { 'docs/a.md': '\uFEFF# A\r\n\r\nfirst\r\n', 'docs/b.md': '# B\n', 'private.md': '# Mine\n', 'docs/board.canvas': '{}' });
    const work = await openFolder(root);
    const preview = await work.previewFolders(['docs']);
    expect(preview.pages.map((page) => page.path).sort()).toEqual(['docs/a.md', 'docs/b.md']);
    expect(preview.excluded).toEqual(['docs/board.canvas']);
    await work.publish(create('Docs'), preview.scopes, [], [], preview.versions);
    expect(work.connection).toMatchObject({ cursor: 0, account: account.id });
    expect(work.pages.find((page) => page.path === 'private.md')!.shared).toBe(false);
    await engineFor(work).sync();
    const project = work.connection!.id;
    expect(service.pageText(project, 'docs/a.md')).toBe('\uFEFF# A\r\n\r\nfirst\r\n');
    expect(service.pageText(project, 'docs/b.md')).toBe('# B\n');
    expect(service.pageText(project, 'private.md')).toBeNull();
    expect(work.state).toBe('synced');
  });

  test('a folder of more pages than the documents kept in memory is reviewed and published whole', async () => {
    const files: Record<string, string> = {};
    for (let k = 0; k < 150; k++) files[`docs/p${k}.md`] = k % 2 ? `# Page ${k}\r\n\r\nline ${k}\r\n` : `\uFEFF# Page ${k}\n`;
    files['docs/p3.md'] = '# Page 3\n\n- [ ] water the beds\n';
    const root = folderWith('Notes', files);
    const work = await openFolder(root);
    // A card on a line of a page whose document the budget lets go before the review ends.
    const page = work.pages.find((held) => held.path === 'docs/p3.md')!;
    const board = work.saveBoard('Garden', false);
    const card = work.bind(page.id, (await work.load(page.id)).blocks.find((row) => row.kind === 'check')!.id, [board.id]);
    await settled(work);
    const preview = await work.previewFolders(['docs']);
    expect(preview.pages).toHaveLength(150);
    expect([...preview.versions.values()].every((version) => version.text === files[version.path])).toBe(true);
    await work.publish(create('Docs'), preview.scopes, [], [board.id], preview.versions);
    await engineFor(work).sync();
    const project = work.connection!.id;
    for (const [path, text] of Object.entries(files)) expect(service.pageText(project, path)).toBe(text);
    const sent = (service.projects.get(project) as { tasks: Map<string, { page: string; block: string }> }).tasks.get(card.id);
    expect(sent).toMatchObject({ page: page.id, block: card.block });
  });

  test('an outside edit stops publishing, before the cloud project is made and after', async () => {
    const root = folderWith('Notes', { 'docs/a.md': '# A\n' });
    const work = await openFolder(root);
    let preview = await work.previewFolders(['docs']);
    writeFileSync(join(root, 'docs/a.md'), '# A changed\n');
    let made = 0;
    const counting = async () => {
      made++;
      return create('Docs')();
    };
    expect(await codeOf(() => work.publish(counting, preview.scopes, [], [], preview.versions))).toBe('stale_edit');
    expect(made).toBe(0);
    await settled(work);
    preview = await work.previewFolders(['docs']);
    const late = async () => {
      const project = await create('Docs')();
      writeFileSync(join(root, 'docs/a.md'), '# A again\n');
      return project;
    };
    expect(await codeOf(() => work.publish(late, preview.scopes, [], [], preview.versions))).toBe('stale_edit');
    expect(work.connection).toBeFalsy();
  });

  test('the cloud’s edit, move and removal reach the files', async () => {
    const root = folderWith('Notes', { 'a.md': '\uFEFF# A\r\n\r\nfirst\r\n', 'b.md': '# B\n' });
    const { work, engine, project } = await published(root, ['']);
    const other = await openReplica(service, project, { idle: true });
    replicas.push(other);
    await other.engine.sync();
    const a = other.work.pages.find((page) => page.path === 'a.md')!;
    (await other.work.load(a.id)).edit('\uFEFF# A\r\n\r\nsecond line\r\n');
    await other.work.flush();
    await other.engine.sync();
    await engine.sync();
    await settled(work);
    expect(readFileSync(join(root, 'a.md'), 'utf8')).toBe('\uFEFF# A\r\n\r\nsecond line\r\n');

    await other.work.rename(await other.work.renamePlan(a.id, 'moved/a.md'), false);
    await other.work.flush();
    await other.engine.sync();
    await engine.sync();
    await settled(work);
    expect(existsSync(join(root, 'a.md'))).toBe(false);
    expect(readFileSync(join(root, 'moved/a.md'), 'utf8')).toBe('\uFEFF# A\r\n\r\nsecond line\r\n');
    expect(work.data.pages[a.id]!.path).toBe('moved/a.md');

    const b = other.work.pages.find((page) => page.path === 'b.md')!;
    await other.work.removePage(b.id);
    await other.engine.sync();
    await engine.sync();
    await settled(work);
    // The file stays as a local page under a new id, remembering the cloud page it came from.
    expect(readFileSync(join(root, 'b.md'), 'utf8')).toBe('# B\n');
    const kept = work.pages.find((page) => page.path === 'b.md')!;
    expect(kept).toMatchObject({ shared: false, detached: true, version: 0, detachedFrom: b.id });
    expect(work.data.pages[b.id]).toBeUndefined();

    // The cloud brings the page back while the copy is unchanged: the copy is that page again.
    const held = service.projects.get(project).pages.get(b.id);
    held.deleted = false;
    held.version = ++service.projects.get(project).version;
    await engine.sync();
    await settled(work);
    expect(work.pathConflict).toBeNull();
    expect(work.data.pages[b.id]).toMatchObject({ path: 'b.md', shared: true });
    expect(work.pages.filter((page) => page.path === 'b.md').map((page) => page.id)).toEqual([b.id]);
    expect(readFileSync(join(root, 'b.md'), 'utf8')).toBe('# B\n');
  });

  test('a cloud page arriving at a private page’s path waits until the private one moves aside', async () => {
    const root = folderWith('Notes', { 'a.md': '# A\n' });
    const { work, engine, project } = await published(root, ['']);
    await work.createPage('c.md', 'mine\n', false, true);
    await settled(work);
    const other = await openReplica(service, project, { idle: true });
    replicas.push(other);
    await other.engine.sync();
    await other.work.createPage('c.md', 'theirs\n', false);
    await other.work.flush();
    await other.engine.sync();
    await engine.sync().catch(() => {});
    const conflict = work.pathConflict!;
    expect(work.state).not.toBe('synced');
    expect(conflict.path).toBe('c.md');
    expect(readFileSync(join(root, 'c.md'), 'utf8')).toBe('mine\n');
    await work.keepBoth('c 2.md', conflict);
    expect(work.pathConflict).toBeNull();
    await engine.sync();
    await settled(work);
    expect(readFileSync(join(root, 'c 2.md'), 'utf8')).toBe('mine\n');
    expect(readFileSync(join(root, 'c.md'), 'utf8')).toBe('theirs\n');
  });

  test('“Sync with cloud” whose creation answer was lost sends the same id again and makes one project', async () => {
    const root = folderWith('Notes', { 'a.md': '# A\n' });
    const work = await openFolder(root);
    const preview = await work.previewFolders(['']);
    const session = { user: { id: account.id }, cloud: true, api, work, startLive: async () => engineFor(work), refresh: async () => {} };
    const id = crypto.randomUUID();
    const choice = { name: 'Notes', preview, boards: [], files: [] };
    service.fault('POST', '/projects', { drop: true });
    expect(await codeOf(() => linkToCloud(session, work, id, choice))).not.toBe('passed');
    expect(work.connection).toBeFalsy();
    expect(await linkToCloud(session, work, id, choice)).toBe('synced');
    expect([...service.projects.values()].filter((project) => project.name === 'Notes').map((project) => project.id)).toEqual([id]);
    expect(service.pageText(id, 'a.md')).toBe('# A\n');
  });

  test('a cloud project downloads into an empty folder and nowhere else', async () => {
    const source = folderWith('Source', { 'a.md': '# A\r\n', 'sub/c.md': 'c\n' });
    const { project } = await published(source, ['']);
    const record = ((await api.projects()) as { id: string }[]).find((p) => p.id === project) as never;

    const full = folderWith('Full', { 'note.txt': 'keep' });
    const refused = await openFolder(full);
    expect(await codeOf(() => refused.download(record))).toBe('folder_not_empty');
    expect(refused.connection).toBeFalsy();

    const empty = folderWith('Empty', {});
    const work = await openFolder(empty);
    await work.download(record);
    await engineFor(work).sync();
    await settled(work);
    expect(readFileSync(join(empty, 'a.md'), 'utf8')).toBe('# A\r\n');
    expect(readFileSync(join(empty, 'sub/c.md'), 'utf8')).toBe('c\n');
  });

  test.each([
    ['in the first commit, after its first file', 'journal.after-file', 1],
    ['in the second, once its intent is recorded', 'journal.after-intent', 2],
  ])('a first sync into a folder stopped %s resumes after the last commit: every page once, on disk and in the project', async (_, point, at) => {
    const project = service.createProject({ name: 'Library', owner: account.id });
    const texts = new Map<string, string>();
    for (let k = 0; k < 30; k++) {
      const path = `Notes/P${k}.md`;
      const text = `# Page ${k}\n\nline ${k}\n`;
      service.applyPageUpdate(project.id, crypto.randomUUID(), decodeBase64(PageDoc.open(text).snapshot()), { path });
      texts.set(path, text);
    }
    service.changesLimit = 3;
    const record = ((await api.projects()) as { id: string }[]).find((p) => p.id === project.id) as never;
    const root = folderWith('Library', {});
    const work = await openFolder(root);
    const grant = work.folder!.selection.id;
    await work.download(record);
    await settled(work);
    const since = host.sent.length;
    const stopAt = (left: number): void =>
      host.before('commit', async () => {
        if (left > 1) stopAt(left - 1);
        else await host.fault(point, 'exit');
      });
    stopAt(at);
    expect(await codeOf(() => engineFor(work, { aheadPages: 6 }).sync())).not.toBe('passed');
    expect(await host.gone()).toBe(99);
    works.splice(works.indexOf(work), 1);
    const sent = (host.kinds('commit', since) as CommitCommand[]).map((command) => command.commit.writes.filter((write) => write.path.endsWith('.md')).length);
    // The commit that stopped held the pages of more than one changes page.
    expect(sent[at - 1]).toBeGreaterThan(3);

    host = new DriverHost(binary!, join(temp, 'data'));
    const again = await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), { ...account });
    works.push(again);
    await again.startup();
    await again.observe();
    await settled(again);
    // What the stopped commit held was finished on opening: files and records agree, with the cursor.
    const onDisk = () =>
      readdirSync(root, { recursive: true, encoding: 'utf8' })
        .filter((path) => path.endsWith('.md'))
        .map((path) => path.split('\\').join('/'))
        .sort();
    const cursor = again.connection!.cursor as number;
    const held = [...service.projects.get(project.id).pages.values()] as { id: string; path: string; version: number }[];
    expect(onDisk()).toEqual(held.filter((page) => page.version <= cursor).map((page) => page.path).sort());
    expect(again.pages.map((page) => page.path).sort()).toEqual(onDisk());
    expect(again.pages.every((page) => page.shared)).toBe(true);

    await engineFor(again).sync();
    await settled(again);
    expect(onDisk()).toEqual([...texts.keys()].sort());
    for (const [path, text] of texts) expect(readFileSync(join(root, path), 'utf8')).toBe(text);
    expect(new Set(again.pages.map((page) => page.id))).toEqual(new Set(held.map((page) => page.id)));
    expect(again.pathConflict).toBeNull();
    expect(again.data.issue).toBeFalsy();
    expect(Object.keys(again.conflicts)).toEqual([]);
    expect(again.connection!.cursor).toBe(service.projects.get(project.id).version);
  });

  test.each([
    ['confirmed, it is sent as it was shown', true],
    ['kept private, it stays on this device', false],
  ])('a private page moved into the shared folder waits for review: %s', async (_, accept) => {
    const text = '# Mine\n\nprivate words\n';
    const root = folderWith('Notes', { 'docs/a.md': '# A\n', 'mine.md': text });
    const { work, engine, project } = await published(root, ['docs']);
    renameSync(join(root, 'mine.md'), join(root, 'docs/mine.md'));
    await work.reconcileDisk(true);
    const page = await until(() => work.reviews.find((p) => p.path === 'docs/mine.md'), 8000, 'the page under review');
    await engine.sync();
    expect(service.pageText(project, 'docs/mine.md')).toBeNull();
    const shown = { path: 'docs/mine.md', text, visibility: work.connection!.visibility as number };
    // What was shown no longer matches the file: nothing is decided.
    expect(await codeOf(() => work.reviewTransfer(page.id, true, { ...shown, text: '# Mine\n' }))).toBe('stale_edit');
    expect(await codeOf(() => work.reviewTransfer(page.id, true, { ...shown, path: 'docs/other.md' }))).toBe('stale_edit');
    expect(work.reviews.map((p) => p.id)).toEqual([page.id]);
    await work.reviewTransfer(page.id, accept, shown);
    await engine.sync();
    expect(work.reviews).toEqual([]);
    expect(service.pageText(project, 'docs/mine.md')).toBe(accept ? text : null);
    expect(work.data.pages[page.id]).toMatchObject(accept ? { shared: true } : { shared: false, detached: true });
    expect(readFileSync(join(root, 'docs/mine.md'), 'utf8')).toBe(text);
  });

  test('disconnecting keeps every page on disk as a local page', async () => {
    const root = folderWith('Notes', { 'a.md': '# A\n' });
    const { work } = await published(root, ['']);
    await work.disconnect();
    expect(work.connection).toBeFalsy();
    expect(work.state).toBe('local');
    expect(work.pages.map((page) => page.shared)).toEqual([false]);
    // The views read the recent list at once: it is emptied, never left missing.
    expect(work.nav.recent).toEqual([]);
    expect(readFileSync(join(root, 'a.md'), 'utf8')).toBe('# A\n');
  });

  /** The commands' ids sent to the service since the log's `from`-th call. */
  const commandsSince = (from: number) =>
    service.log
      .slice(from)
      .filter((call) => call.method === 'POST' && call.path.endsWith('/commands'))
      .map((call) => (call.body as { id: string }).id);

  test('killed after an edit went and the service applied it unanswered: reopened, it goes again with its id and is applied once', async () => {
    const root = folderWith('Notes', { 'a.md': '# A\n' });
    const { work, project } = await published(root, ['']);
    const grant = work.folder!.selection.id;
    const page = work.pages.find((p) => p.path === 'a.md')!;
    (await work.load(page.id)).edit('# A\n\nsent once\n');
    await settled(work);
    const ids = work.data.queue.map((entry) => entry.id);
    expect(ids).toHaveLength(1);
    const held = service.projects.get(project);
    const version = held.version;
    const lost = service.fault('POST', '/projects/:project/commands', { drop: true });
    await engineFor(work).sync().catch(() => {});
    expect([lost.hits, held.replies.has(ids[0])]).toEqual([1, true]);
    for (const engine of engines.splice(0)) engine.stop();
    await host.kill();
    works.splice(works.indexOf(work), 1);

    host = new DriverHost(binary!, join(temp, 'data'));
    const again = await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), { ...account });
    works.push(again);
    await again.startup();
    await again.observe();
    await settled(again);
    expect(again.data.queue.map((entry) => [entry.id, entry.attempted])).toEqual([[ids[0], true]]);
    const from = service.log.length;
    await engineFor(again).sync();
    expect(commandsSince(from)).toEqual(ids);
    expect(held.version).toBe(version + 1);
    expect(again.data.queue).toEqual([]);
    expect(service.pageText(project, 'a.md')).toBe('# A\n\nsent once\n');
    expect(readFileSync(join(root, 'a.md'), 'utf8')).toBe('# A\n\nsent once\n');
  });

  // The service's 403 (here at the pull an exchange starts with) ends the link; an edit queued
  // before it never reaches the project, and the notice says so.
  const revokes = [
    ['with nothing unsent', false, 'revoked'],
    ['with an edit unsent', true, 'revoked_drafts'],
  ] as const;

  test.each(revokes)('a 403 ends a folder’s link %s: its files stay, as a local project from then on', async (_, unsent, notice) => {
    const root = folderWith('Notes', { 'a.md': '# A\n' });
    const { work, engine } = await published(root, ['']);
    const grant = work.folder!.selection.id;
    const page = work.pages.find((p) => p.path === 'a.md')!;
    const text = unsent ? '# A\n\nnot sent\n' : '# A\n';
    if (unsent) (await work.load(page.id)).edit(text);
    await settled(work);
    expect(work.data.queue.length > 0).toBe(unsent);
    service.fault('GET', '/projects/:project/changes', { status: 403, error: 'forbidden' });
    await engine.sync();
    await settled(work);
    expect([work.state, work.notice, work.connection ?? null]).toEqual(['local', notice, null]);
    expect(work.data.queue).toEqual([]);
    expect(work.pages.map((p) => [p.path, p.shared])).toEqual([['a.md', false]]);
    expect(readFileSync(join(root, 'a.md'), 'utf8')).toBe(text);

    // What the real store holds is that local project.
    await work.close();
    works.splice(works.indexOf(work), 1);
    const again = await Work.fromFolder(host.store, await Folder.reopen(grant, host.driver), { ...account });
    works.push(again);
    await again.startup();
    await settled(again);
    expect([again.state, again.connection ?? null]).toEqual(['local', null]);
    expect(again.pages.map((p) => [p.path, p.shared])).toEqual([['a.md', false]]);
  });

  test.each(revokes)('a 403 empties a replica %s: no key of it is left in the device cache', async (_, unsent, notice) => {
    const project = service.createProject({ name: 'Cloud', owner: account.id });
    const work = await Work.online(host.store, { ...account }, service.projectRecord(project, account.id) as never);
    works.push(work);
    const engine = engineFor(work);
    await work.createPage('Notes.md', '# Notes\n', false);
    await work.flush();
    if (!unsent) await engine.sync();
    expect(work.data.queue.length > 0).toBe(unsent);
    expect((await host.store.keys(work.prefix)).length).toBeGreaterThan(0);
    service.fault('GET', '/projects/:project/changes', { status: 403, error: 'forbidden' });
    await engine.sync();
    expect([work.state, work.notice]).toEqual(['revoked', notice]);
    expect(await host.store.keys(work.prefix)).toEqual([]);
  });

  test('publishing sends the folder’s own files from disk, and a file changed since its review is not sent', async () => {
    const picture = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
    const root = folderWith('Notes', { 'docs/a.md': '# A\n\n![p](pic.png)\n', 'docs/pic.png': picture, 'docs/scan.png': new Uint8Array([0x89, 0x50, 0x4e, 0x47, 9]) });
    const work = await openFolder(root);
    const preview = await work.previewFolders(['docs']);
    expect(preview.files.map((entry) => entry.path).sort()).toEqual(['docs/pic.png', 'docs/scan.png']);
    const files = await Promise.all(preview.files.map((entry) => work.reviewAttachment(entry)));
    await work.publish(create('Docs'), preview.scopes, files, [], preview.versions);
    // Changed on disk after its review: the same size, other bytes.
    writeFileSync(join(root, 'docs/scan.png'), new Uint8Array([0x89, 0x50, 0x4e, 0x47, 8]));
    await engineFor(work).sync();
    const assets = [...service.projects.get(work.connection!.id)!.assets.values()];
    expect(assets.map((asset) => [asset.path, [...asset.bytes]])).toEqual([['docs/pic.png', [...picture]]]);
    expect(work.data.uploads.map((upload) => [upload.path, upload.error])).toEqual([['docs/scan.png', 'attachment_changed']]);
  });

  test('a shared page is not moved where its links would have to name a private page or a file the cloud lacks', async () => {
    const root = folderWith('Notes', {
      'docs/a.md': '# A\n\n[mine](../private.md)\n',
      'docs/b.md': '# B\n\n![p](../pic.png)\n',
      'docs/c.md': '# C\n\n[b](b.md)\n',
      'docs/sub/d.md': '# D\n',
      'private.md': '# Mine\n',
      'pic.png': new Uint8Array([0x89, 0x50, 0x4e, 0x47]),
    });
    const { work } = await published(root, ['docs']);
    const changes = (p: string, after: number) => api.changes(p, after);
    const id = (path: string) => work.pages.find((page) => page.path === path)!.id;
    for (const path of ['docs/a.md', 'docs/b.md']) {
      expect([path, await codeOf(() => work.prepareMove({ page: id(path), name: path.slice(5, 6), folder: 'docs/sub', changes }))]).toEqual([path, 'scope_boundary']);
    }
    // Links between shared pages move with them.
    const preview = await work.prepareMove({ page: id('docs/c.md'), name: 'c', folder: 'docs/sub', changes });
    expect(preview.pages.map((page) => [page.path, page.after])).toEqual([['docs/sub/c.md', '# C\n\n[b](../b.md)\n']]);
    expect(work.data.queue).toEqual([]);
  });
});
