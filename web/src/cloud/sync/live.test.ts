import { afterEach, describe, expect, test } from 'vitest';
import { liveSockets, standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';
import type { SocketLike } from './live';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

const until = async (test: () => boolean, what: string) => {
  for (let i = 0; i < 1000 && !test(); i++) await new Promise((r) => setTimeout(r, 2));
  if (!test()) throw new Error(`never: ${what}`);
};

async function setup(engine: Record<string, unknown> = {}) {
  const s: Service = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  s.addUser({ email: 'bob@example.com', name: 'Bob' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  project.members.set(s.userByEmail('bob@example.com')!.id, { role: 3 });
  const Socket = liveSockets(s);
  const a = await openReplica(s, project.id, { engine: { WebSocket: Socket, ...engine } });
  open.push(a);
  const page = (await a.work.createPage('Notes.md', '# Notes\n\nhello\n', false)).id;
  await a.work.flush();
  await until(() => a.work.state === 'synced' && a.work.data.queue.length === 0 && !!a.engine.live?.open, 'A synced and listening');
  const b = await openReplica(s, project.id, { email: 'bob@example.com', engine: { WebSocket: Socket, ...engine } });
  open.push(b);
  await until(() => b.work.state === 'synced' && !!b.engine.live?.open && !!b.work.data.pages[page], 'B synced and listening');
  await b.work.load(page);
  return { s, project: project.id, a, b, page, Socket };
}

describe('the live channel', () => {
  test('the ticket goes only in its socket\'s first frame: never in the address, nor in the device cache', async () => {
    const s: Service = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id });
    const Live = liveSockets(s);
    const seen: { url: string; frames: string[] }[] = [];
    class Recorded extends Live {
      constructor(url: string) {
        super(url);
        seen.push({ url, frames: [] });
      }
      override send(text: string): void {
        seen.at(-1)!.frames.push(text);
        super.send(text);
      }
    }
    const a = await openReplica(s, project.id, { engine: { WebSocket: Recorded } });
    open.push(a);
    await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await until(() => a.work.state === 'synced' && !!a.engine.live?.open && (seen[0]?.frames.length ?? 0) > 0, 'A listening');
    const ticket = (JSON.parse(seen[0]!.frames[0]!) as { ticket?: unknown }).ticket;
    expect(typeof ticket).toBe('string');
    expect(seen[0]!.url).not.toContain(ticket as string);
    expect(seen[0]!.frames.slice(1).some((frame) => frame.includes(ticket as string))).toBe(false);
    expect([...a.cache.table.values()].some((value) => value.includes(ticket as string))).toBe(false);
  });

  test('a page edit arrives with its version frame and is applied without a pull', async () => {
    const { s, a, b, page } = await setup();
    await new Promise((r) => setTimeout(r, 50));
    await until(() => !a.engine.running && !b.engine.running, 'both idle');
    const before = s.log.length;
    (await a.work.load(page)).edit('# Notes\n\nhello there\n');
    await a.work.flush();
    const receive = b.engine.live!.receivePage.bind(b.engine.live!);
    const took: boolean[] = [];
    b.engine.live!.receivePage = (version, given) => {
      const done = receive(version, given);
      took.push(done);
      return done;
    };
    await until(() => b.work.text(page) === '# Notes\n\nhello there\n', 'the edit at B');
    expect(took).toEqual([true]);
    // Only A's own exchange pulled; B took the state from the frame.
    const bPulls = s.log.filter((l, k) => k >= before && l.path.includes('/changes') && l.account === b.work.user!.id);
    expect(bPulls).toEqual([]);
    expect(b.work.connection!.cursor).toBe(s.projects.get(b.work.connection!.id).version);
  });

  test('cursors go as presence to the others, not back to their own account, and only for shared pages', async () => {
    const { a, b, page } = await setup();
    const block = (await a.work.load(page)).blocks[1]!.id;
    a.work.onCursor?.(page, block, 3);
    await until(() => Object.keys(b.work.positions).length === 1, 'the mark at B');
    expect(Object.values(b.work.positions)[0]).toMatchObject({ user: a.work.user!.id, page, block, offset: 3 });
    expect(a.work.positions).toEqual({});
    a.work.onCursor?.('not-a-page', block, 1);
    await new Promise((r) => setTimeout(r, 120));
    expect(Object.keys(b.work.positions)).toHaveLength(1);
  });

  test('a cursor moving every 20 ms goes at most once per 85 ms', async () => {
    let now = 0;
    const { a, page } = await setup();
    const live = a.engine.live!;
    const sent: string[] = [];
    const socket = live.socket!;
    const send = socket.send.bind(socket);
    socket.send = (text: string) => {
      sent.push(text);
      send(text);
    };
    (live as unknown as { now: () => number }).now = () => now;
    live.presenceAt = -1000;
    const block = (await a.work.load(page)).blocks[0]!.id;
    for (let k = 0; k < 20; k++) {
      live.cursor(page, block, k);
      now += 20;
    }
    expect(sent.length).toBe(Math.ceil(400 / 100));
    // Unmoved: repeated only after 9 s.
    sent.length = 0;
    now += 100;
    live.cursor(page, block, 99);
    now += 100;
    live.cursor(page, block, 99);
    expect(sent).toHaveLength(1);
    now += 9_000;
    live.cursor(page, block, 99);
    expect(sent).toHaveLength(2);
  });

  // A presence mark is drawn; the project's version, which no view shows, only waits for a save.
  test.each([
    ['a version above the cursor', false, 'version'],
    ['a cursor of another person', true, 'presence'],
  ])('%s: the window drawn again %s', async (_, drawn, kind) => {
    const { a, b, page } = await setup();
    const block = (await b.work.load(page)).blocks[1]!.id;
    const live = b.engine.live!;
    const version = b.engine.cursor + 1;
    const frame = kind === 'version' ? { version } : { presence: { user: a.work.user!.id, cursor: { page, block, offset: 2 } } };
    const view = b.work.snapshot();
    const changes = b.work.changeCount;
    (live as unknown as { receive(socket: unknown, data: string): void }).receive(live.socket, JSON.stringify(frame));
    expect(b.work.snapshot() !== view).toBe(drawn);
    if (kind === 'version') {
      expect(b.work.data.connection!.version).toBe(version);
      expect(b.work.changeCount).toBe(changes + 1);
    } else {
      expect(Object.keys(b.work.positions)).toEqual([a.work.user!.id]);
    }
  });

  test('a version two ahead is left to an exchange 10 ms later', async () => {
    const { b } = await setup();
    const live = b.engine.live!;
    const kicks: number[] = [];
    const kick = b.engine.kick.bind(b.engine);
    b.engine.kick = (delay: number) => {
      kicks.push(delay);
      kick(delay);
    };
    (live as unknown as { receive(socket: unknown, data: string): void }).receive(live.socket, JSON.stringify({ version: b.engine.cursor + 2 }));
    expect(kicks).toEqual([10]);
    expect(b.engine.advertised).toBe(b.engine.cursor + 2);
  });

  // The channel is asked for after the exchange's pull: a version written in between, before the
  // service took the hello, is announced to no socket.
  test.each([
    ['while the ticket is asked for', 'asked'],
    ['once the ticket is answered', 'answered'],
  ])('a version written %s is pulled once the channel is open', async (_, moment) => {
    const s: Service = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id });
    const asset = '6f1d8a52-3c1e-4b8e-9d55-1a2b3c4d5e6f';
    const handle = s.handle;
    let written = false;
    const write = () => {
      written = true;
      s.putAsset(project.id, asset, 'Files/late.pdf', new Uint8Array([1, 2, 3]));
    };
    s.handle = async (request) => {
      const ticket = !written && request.method === 'POST' && request.url.endsWith('/ticket');
      if (ticket && moment === 'asked') write();
      const reply = await handle(request);
      if (ticket && moment === 'answered') write();
      return reply;
    };
    const a = await openReplica(s, project.id, { engine: { WebSocket: liveSockets(s) } });
    open.push(a);
    await until(() => written && !!a.engine.live?.open, 'the channel open after the write');
    await until(() => !!a.work.data.assets[asset], 'the written version at A');
  });

  test('a frame that is no object closes the socket', async () => {
    const { b } = await setup();
    const socket = b.engine.live!.socket!;
    (b.engine.live as unknown as { receive(socket: unknown, data: string): void }).receive(socket, '[1]');
    expect(socket.readyState).toBe(3);
  });

  test('a socket the service closes before any frame is opened again after the back-off, not every 500 ms', async () => {
    const s: Service = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id });
    s.liveFault = 'close';
    const Socket = liveSockets(s);
    const a = await openReplica(s, project.id, { engine: { WebSocket: Socket, firstRetryMs: 600, maxRetryMs: 30_000 } });
    open.push(a);
    await new Promise((r) => setTimeout(r, 1600));
    // 500 ms apart it would have opened four sockets by now; the back-off waits 600, then 1200 ms.
    expect(Socket.sockets.length).toBe(2);
    expect(s.log.filter((l) => l.path.endsWith('/ticket')).length).toBe(Socket.sockets.length);
  });

  // The hello kicks an exchange; a socket closed while that exchange runs must still wait the back-off.
  test.each([
    ['before its pull answers', 60, 0],
    ['before its close is reported', 40, 40],
  ])('a socket the service closes while the exchange its hello started runs is reopened after the back-off (closed %s)', async (_, pullLate, reportLate) => {
    const s: Service = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id });
    const Socket = liveSockets(s);
    const a = await openReplica(s, project.id, { engine: { WebSocket: Socket, firstRetryMs: 600, maxRetryMs: 30_000 } });
    open.push(a);
    await until(() => !!a.engine.live?.open && !a.engine.running, 'A listening');
    const before = Socket.sockets.length;
    // From now on the service closes each socket 30 ms after its hello, its pulls answer late, and
    // a socket reports its close some time after it closed.
    s.liveFault = 'close';
    const connect = s.connectLive;
    s.connectLive = (path: string, peer: { send(text: string): void; close(): void }) =>
      connect(path, { ...peer, close: () => void setTimeout(() => peer.close(), 30) });
    const handle = s.handle;
    s.handle = async (request) => {
      if (request.method === 'GET') await new Promise((r) => setTimeout(r, pullLate));
      return handle(request);
    };
    const close = Socket.prototype.close;
    Socket.prototype.close = function (this: SocketLike) {
      const report = this.onclose;
      this.onclose = (event) => void setTimeout(() => report?.(event), reportLate);
      close.call(this);
    };
    a.engine.live!.socket!.close();
    await new Promise((r) => setTimeout(r, 1500));
    // One reopening after the close by hand, the next only after the 1,200 ms back-off: never one
    // for each exchange a hello kicked.
    expect(Socket.sockets.length - before).toBeLessThanOrEqual(2);
  });
});
