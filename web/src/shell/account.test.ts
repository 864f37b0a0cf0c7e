// The session's account against the in-process stand-in service, through the same relay rules
// as the desktop host: sign-in, second factor, resuming a stored account, sign-out.
import { afterEach, describe, expect, test } from 'vitest';
import { relay, relayedApi, standIn, type Relay, type Service } from '../cloud/testing/relay';
import { LocalCacheStore } from '../store/local';
import { localFake, type LocalFake } from '../store/localFake';
import type { FolderDriver } from '../workspace/files/folder';
import { QuillfenError } from './host/errors';
import { Session, type Account } from './session';

const ORIGIN = 'https://127.0.0.1:9';

interface Setup {
  service: Service;
  relayed: Relay;
  cache: LocalFake;
  resumable: boolean;
}

const sessions: Session[] = [];
afterEach(() => {
  for (const s of sessions.splice(0)) s.dispose();
});

function setup(): Setup {
  const service = standIn();
  service.addUser({ email: 'ann@example.com', password: 'pw-ann', name: 'Ann' });
  return { service, relayed: relay(service), cache: localFake(), resumable: true };
}

function session(s: Setup): Session {
  const folders: FolderDriver = {
    invoke: async <T,>(_name: string, args?: Record<string, unknown>) => {
      const command = args?.command as { kind: string };
      if (command.kind === 'recent') return [] as T;
      return s.cache.run(command as Record<string, unknown>) as Promise<T>;
    },
    listen: async () => async () => {},
  };
  let made: Session | null = null;
  made = new Session(false, undefined, {
    folders,
    db: new LocalCacheStore(s.cache.run),
    environment: async () => ({ platform: 'linux', api: ORIGIN, version: '0.1.3', updates: false }),
    onCloseRequested: undefined,
    canResume: async () => s.resumable,
    api: relayedApi(s.relayed, () => made?.user?.id, () => made!.verifyRequest()),
  });
  sessions.push(made);
  return made;
}

const stored = (s: Setup) => JSON.parse(s.cache.table.get('device:active') ?? 'null') as Account | null;

async function signedIn(s: Setup): Promise<Session> {
  const one = session(s);
  await one.start();
  await one.login({ email: 'ann@example.com', password: 'pw-ann' });
  return one;
}

describe('signing in', () => {
  test('keeps the account, the token with the relay only, and the project list', async () => {
    const s = setup();
    const ann = s.service.userByEmail('ann@example.com')!;
    s.service.createProject({ name: 'Plans', owner: ann.id });
    const one = await signedIn(s);
    expect(one.user).toMatchObject({ id: ann.id, name: 'Ann', email: 'ann@example.com' });
    expect(one.projects.map((p) => p.name)).toEqual(['Plans']);
    expect(stored(s)?.id).toBe(ann.id);
    expect(JSON.stringify(one.user)).not.toContain(s.relayed.token!);
    expect([...s.service.sessions.values()].map((x) => x.device)).toEqual(['Quillfen · linux']);
    expect(JSON.parse(s.cache.table.get(`account:${ann.id}:list`)!)).toHaveLength(1);
  });

  test.each([
    ['a wrong password', { email: 'ann@example.com', password: 'nope' }, 'invalid_credentials'],
    ['an unknown address', { email: 'bob@example.com', password: 'pw-ann' }, 'invalid_credentials'],
  ])('%s is refused and nobody is signed in', async (_, credentials, code) => {
    const s = setup();
    const one = session(s);
    await one.start();
    await expect(one.login(credentials)).rejects.toMatchObject({ code, status: 401 });
    expect(one.user).toBeNull();
    expect(stored(s)).toBeNull();
  });

  test('a second factor: the challenge comes in the details, the code finishes', async () => {
    const s = setup();
    s.service.userByEmail('ann@example.com')!.code = '123456';
    const one = session(s);
    await one.start();
    const asked = await one.login({ email: 'ann@example.com', password: 'pw-ann' }).catch((e: unknown) => e);
    expect(asked).toMatchObject({ code: 'factor_required', status: 401 });
    const { challenge } = (asked as QuillfenError).details as { challenge: string };
    await expect(one.login({ challenge, code: '000000' })).rejects.toMatchObject({ code: 'invalid_code' });
    await one.login({ challenge, code: '123456' });
    expect(one.user?.name).toBe('Ann');
  });

  test('without a cloud origin nobody can sign in', async () => {
    const s = setup();
    const one = new Session(false, undefined, {
      folders: { invoke: async <T,>() => [] as T, listen: async () => async () => {} },
      db: new LocalCacheStore(s.cache.run),
      environment: async () => ({ platform: 'linux', api: null, version: '0.1.3', updates: false }),
      onCloseRequested: undefined,
    });
    sessions.push(one);
    await one.start();
    await expect(one.login({ email: 'ann@example.com', password: 'pw-ann' })).rejects.toThrow('cloud_unconfigured');
  });
});

describe('a stored account at start', () => {
  async function restart(s: Setup): Promise<Session> {
    const one = session(s);
    await one.start();
    return one;
  }

  test('a quick confirmation takes the service\'s account', async () => {
    const s = setup();
    (await signedIn(s)).dispose();
    s.service.userByEmail('ann@example.com')!.name = 'Ann B.';
    const two = await restart(s);
    expect(two.user?.name).toBe('Ann B.');
    expect(two.offline).toBe(false);
    expect(two.unverified).toBeNull();
  });

  test('a slow service: the account shows at once, and account calls wait for its confirmation', async () => {
    const s = setup();
    (await signedIn(s)).dispose();
    let answer = () => {};
    const gate = new Promise<void>((resolve) => (answer = resolve));
    const ann = s.service.userByEmail('ann@example.com')!;
    s.service.route('GET', '/auth/me', async ({ user, session: held }) => {
      await gate;
      return s.service.account(user, held);
    });
    const listedBefore = s.service.log.filter((l) => l.path === '/projects').length;
    const two = await restart(s);
    expect(two.user?.id).toBe(ann.id);
    expect(two.offline).toBe(true);
    expect(two.unverified).toBe(two.user);
    const listed = two.api!.projects();
    await new Promise((r) => setTimeout(r, 20));
    expect(s.service.log.filter((l) => l.path === '/projects')).toHaveLength(listedBefore);
    answer();
    await listed;
    await two.identityChecks.idle();
    expect(two.offline).toBe(false);
    expect(two.unverified).toBeNull();
    expect(two.confirmation).toBeNull();
  });

  test('a session the service ended: nobody is signed in, the notice says so', async () => {
    const s = setup();
    const one = await signedIn(s);
    one.dispose();
    s.service.expireSessions(one.user!.id);
    const two = await restart(s);
    expect(two.user).toBeNull();
    expect(two.notice).toBe('expired');
    expect(stored(s)).toBeNull();
  });

  test.each([
    [true, true],
    [false, false],
  ])('an unreachable service, resumable %s: signed in offline %s', async (resumable, kept) => {
    const s = setup();
    (await signedIn(s)).dispose();
    s.relayed.down = 'network';
    s.resumable = resumable;
    const two = await restart(s);
    expect(two.offline).toBe(true);
    expect(two.user !== null).toBe(kept);
  });

  test('a 401 in a later check ends the session with the notice', async () => {
    const s = setup();
    const one = await signedIn(s);
    s.service.expireSessions(one.user!.id);
    await one.checkAccount();
    expect(one.user).toBeNull();
    expect(one.notice).toBe('expired');
  });
});

describe('signing out', () => {
  test('ends the service\'s session and forgets the account\'s keys', async () => {
    const s = setup();
    const one = await signedIn(s);
    const id = one.user!.id;
    s.cache.table.set(`account:${id}:p:x:nav`, '{}');
    await one.logout();
    expect(one.user).toBeNull();
    expect(s.service.sessions.size).toBe(0);
    expect(s.relayed.token).toBeNull();
    expect([...s.cache.table.keys()].filter((k) => k.includes(id))).toEqual([]);
    expect(stored(s)).toBeNull();
  });

  test.each<[string, (id: string) => [string, string]]>([
    ['an unsent change', (id: string) => [`account:${id}:p:x:index`, JSON.stringify({ format: 1, queue: [{ id: 'q' }], uploads: [] })]],
    ['a recovery draft', (id: string) => [`account:${id}:p:x:recovery`, '{}']],
    ['a folder replica with an issue', (id: string) => [`vault:g:${id}:index`, JSON.stringify({ format: 1, queue: [], uploads: [], issue: { id: 'i', code: 'x' } })]],
  ])('refuses with %s and signs nothing out', async (_, entry) => {
    const s = setup();
    const one = await signedIn(s);
    const [key, value] = entry(one.user!.id);
    s.cache.table.set(key, value);
    await expect(one.logout()).rejects.toThrow('unsubmitted');
    expect(one.user).not.toBeNull();
    expect(s.service.sessions.size).toBe(1);
  });
});

describe('folders unlinked on this device', () => {
  test('the service is told on refresh; a key stays until it was told, or said it has no such link', async () => {
    const s = setup();
    const ann = s.service.userByEmail('ann@example.com')!;
    const project = s.service.createProject({ name: 'Plans', owner: ann.id });
    const one = await signedIn(s);
    const [gone, unknown, failing] = ['a1111111-1111-4111-8111-111111111111', 'b2222222-2222-4222-8222-222222222222', 'c3333333-3333-4333-8333-333333333333'];
    for (const link of [gone, failing]) project.folderLinks.set(link, { status: 'synced', user: ann.id });
    const key = (link: string) => `account:${ann.id}:folder-unlinks:${project.id}:${link}`;
    for (const link of [gone, unknown, failing]) s.cache.table.set(key(link), 'true');
    // The third call fails on the way: its key waits for the next refresh.
    s.service.fault('DELETE', '/projects/:project/folder-links/:link', { status: 503, error: 'unavailable', skip: 2 });
    await one.refresh();
    expect([gone, unknown, failing].map((link) => s.cache.table.has(key(link)))).toEqual([false, false, true]);
    expect([...project.folderLinks.keys()]).toEqual([failing]);
    await one.refresh();
    expect(s.cache.table.has(key(failing))).toBe(false);
    expect(project.folderLinks.size).toBe(0);
  });
});
