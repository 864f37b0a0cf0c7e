// The session against the real folder store: the host's `local` command run by the testing
// driver program, with real folders, a real device database and scripted folder dialogs.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { getJson } from '../store/cache';
import { lastKey } from '../store/cachekeys';
import { DriverHost, findDriver } from '../workspace/testing/driver';
import { Session, type SessionHost } from './session';

const binary = findDriver();
if (!binary) console.warn('session.driver.test: no quillfen_local_driver in build/*/native; skipping');

const ENV = { platform: 'linux', api: null, version: '0.1.0', updates: false };

function project(root: string, name: string): string {
  const folder = join(root, name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'Welcome.md'), '# Welcome\n');
  return folder;
}

describe.skipIf(!binary)('Session on the real folder store', () => {
  let temp: string;
  let host: DriverHost;
  const sessions: Session[] = [];
  let closeHandler: ((event: { preventDefault(): void }) => Promise<void>) | null;
  let destroyed: number;

  function session(extra: Partial<SessionHost> = {}): Session {
    const made = new Session(false, undefined, {
      folders: host.driver,
      db: host.store,
      environment: async () => ENV,
      onCloseRequested: async (handler) => {
        closeHandler = handler;
        return () => (closeHandler = null);
      },
      destroyWindow: async () => {
        destroyed++;
      },
      ...extra,
    });
    sessions.push(made);
    return made;
  }

  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'qf-session-'));
    host = new DriverHost(binary!, join(temp, 'data'));
    closeHandler = null;
    destroyed = 0;
  });

  afterEach(async () => {
    for (const s of sessions.splice(0)) {
      try {
        await s.close(false);
      } catch {
        // a test left it failing on purpose
      }
      s.dispose();
    }
    await host.end();
    rmSync(temp, { recursive: true, force: true });
  });

  test('a picked folder is remembered, and the next start reopens it', async () => {
    const folder = project(temp, 'Notes');
    await host.dialogs(folder);
    const first = session();
    await first.start();
    expect(first.ready).toBe(true);
    expect(first.work).toBeNull();
    await first.openFolder();
    expect(first.work?.data.name).toBe('Notes');
    expect(first.recent.map(([, path]) => path)).toEqual([folder]);
    await first.close(false);

    const second = session();
    await second.start();
    expect(second.work?.folder?.selection.id).toBe(first.recent[0]![0]);
    expect(second.notice).toBeNull();
  });

  test('a page loaded again after its web process died reopens the open folder and says so', async () => {
    const folder = project(temp, 'Notes');
    await host.dialogs(folder);
    const first = session();
    await first.start();
    await first.openFolder();
    // The page dies with the project open: nothing closes it, the host keeps it open.
    const addresses: string[] = [];
    vi.stubGlobal('location', { hash: '#restarted=crash', pathname: '/index.html', search: '' });
    vi.stubGlobal('history', { state: null, replaceState: (_: unknown, __: string, url: string) => addresses.push(url) });
    try {
      const second = session();
      await second.start();
      expect(second.work?.folder?.selection.id).toBe(first.recent[0]![0]);
      expect(second.notice).toBe('restarted');
      expect(second.intent).toEqual({});
      expect(addresses).toEqual(['/index.html']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test('closing with forget makes the next start show the start screen', async () => {
    await host.dialogs(project(temp, 'Notes'));
    const s = session();
    await s.start();
    await s.openFolder();
    await s.close();
    expect(await getJson(host.store, lastKey(null), null)).toBeNull();
    const next = session();
    await next.start();
    expect(next.work).toBeNull();
    expect(next.recent).toHaveLength(1);
  });

  test('a cancelled picker reopens the folder that was open', async () => {
    await host.dialogs(project(temp, 'Notes'), null);
    const s = session();
    await s.start();
    await s.openFolder();
    const id = s.work!.folder!.selection.id;
    await s.openFolder();
    expect(s.work?.folder?.selection.id).toBe(id);
    expect(s.opening).toBe(false);
    expect(s.notice).toBeNull();
  });

  test('a cancelled picker with nothing open changes nothing', async () => {
    await host.dialogs(null);
    const s = session();
    await s.start();
    await s.openFolder();
    expect(s.work).toBeNull();
    expect(s.recent).toEqual([]);
  });

  test('a failed reopen at start becomes the notice and keeps the row', async () => {
    const folder = project(temp, 'Notes');
    await host.dialogs(folder);
    const first = session();
    await first.start();
    await first.openFolder();
    await first.close(false);
    rmSync(folder, { recursive: true });

    const second = session();
    await second.start();
    expect(second.work).toBeNull();
    expect(second.notice).toBe('not_found');
    expect(second.recent.map(([, path]) => path)).toEqual([folder]);
    await second.forgetFolder(second.recent[0]![0]);
    expect(second.recent).toEqual([]);
  });

  test('a workspace that cannot be built closes the folder on the host', async () => {
    const folder = project(temp, 'Notes');
    mkdirSync(join(folder, '.quillfen'));
    writeFileSync(join(folder, '.quillfen', 'project.json'), '{"id": 5}');
    await host.dialogs(folder);
    const s = session();
    await s.start();
    const sent = host.sent.length;
    await expect(s.openFolder()).rejects.toMatchObject({ code: 'invalid_metadata' });
    expect(s.work).toBeNull();
    expect(host.kinds('close', sent)).toHaveLength(1);
  });

  test('a second opening while one runs is ignored', async () => {
    const a = project(temp, 'A');
    const b = project(temp, 'B');
    await host.dialogs(a, b);
    const s = session();
    await s.start();
    await Promise.all([s.openFolder(), s.openFolder()]);
    expect(s.work?.data.name).toBe('A');
    expect(host.kinds('pick')).toHaveLength(1);
  });

  test('a new name must be a valid file name', async () => {
    const s = session();
    await s.start();
    await expect(s.openFolder({ name: 'a/b' })).rejects.toMatchObject({ code: 'bad_path' });
    expect(host.kinds('pick')).toHaveLength(0);
    await host.dialogs(temp);
    await s.openFolder({ name: 'Fresh' });
    expect(existsSync(join(temp, 'Fresh'))).toBe(true);
    expect(s.work?.data.name).toBe('Fresh');
  });

  test('closing the window saves and closes the project, then destroys the window', async () => {
    await host.dialogs(project(temp, 'Notes'));
    const s = session();
    await s.start();
    await s.openFolder();
    const id = s.work!.folder!.selection.id;
    let prevented = false;
    await closeHandler!({ preventDefault: () => (prevented = true) });
    expect(prevented).toBe(true);
    expect(destroyed).toBe(1);
    expect(s.work).toBeNull();
    // The project is kept for the next start.
    expect(await getJson(host.store, lastKey(null), null)).toEqual({ folder: id });
  });

  test('a failed window close keeps the window and reports on the open project', async () => {
    const folder = project(temp, 'Notes');
    await host.dialogs(folder);
    const s = session();
    await s.start();
    await s.openFolder();
    const work = s.work!;
    const doc = await work.load(work.pages[0]!.id);
    doc.edit('# Welcome\n\nunsaved\n');
    host.failAfter('commit', 'io: disk gone');
    await closeHandler!({ preventDefault() {} });
    expect(destroyed).toBe(0);
    expect(s.work).toBe(work);
    expect(work.isClosed).toBe(false);
    expect(work.error ?? work.notice).toBe('io');
  });

  test('prepareForUpdate refuses while an opening runs', async () => {
    await host.dialogs(project(temp, 'Notes'));
    const s = session();
    await s.start();
    host.before('open', async () => {});
    const opening = s.openFolder();
    await expect(s.prepareForUpdate()).rejects.toMatchObject({ code: 'update_save_pending' });
    await opening;
    await s.prepareForUpdate();
  });
});
