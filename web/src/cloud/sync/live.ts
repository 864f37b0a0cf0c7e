// The live channel of a cloud replica: one WebSocket on which the service announces new
// versions (sometimes with one page's state, applied at once) and relays other people's
// cursors, and on which the user's own cursor goes out. It only speeds things up: everything
// it announces the pull reaches too. Frames are JSON objects; anything else closes the socket.
import { decodeBase64 } from '../../workspace/files/text';
import type { SyncTarget } from '../../workspace/work/remote';
import type { ApiClient } from '../api/client';

/** The WebSocket class; the page's own, or one given by tests (Node 20 has none). */
export interface SocketLike {
  readonly readyState: number;
  send(text: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
}
export type SocketClass = new (url: string) => SocketLike;

const OPEN = 1;
const CURSOR_MS = 85;
const REPEAT_MS = 9_000;
const PRESENCE_MS = 25_000;
const STATE_CHARS = 65_536;
const REOPEN_MS = 500;
const KICK_MS = 10;

/** What the channel needs of its engine. */
export interface LiveEngine {
  readonly work: SyncTarget;
  readonly api: ApiClient;
  readonly origin: string | null;
  readonly project: string;
  readonly cursor: number;
  readonly running: Promise<void> | null;
  readonly stopped: boolean;
  readonly started: boolean;
  advertised: number;
  kick(delay: number): void;
  /** Kicks after the growing back-off (a channel that will not stay open); gives the wait. */
  backOff(): number;
}

/** A presence mark: where another person's cursor is. */
export interface PresenceMark {
  user: string;
  page: string;
  block: string;
  offset: number;
  at: number;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string' && value.length > 0 && value.length <= 200;

export class LiveChannel {
  socket: SocketLike | null = null;
  opening = false;
  presenceAt = 0;
  lastCursor: string | null = null;
  /** Whether the current socket brought any frame: one that closes before is no channel. */
  private heard = false;
  /** The last socket closed before any frame; the engine's back-off keeps growing meanwhile. */
  failing = false;
  /** Until when a channel that closed before any frame stays shut (the engine's back-off). */
  private restUntil = 0;

  constructor(
    private readonly engine: LiveEngine,
    private readonly Socket: SocketClass,
    private readonly now: () => number = Date.now,
  ) {}

  get open(): boolean {
    return this.socket?.readyState === OPEN;
  }

  /** Opens the channel unless one is opening, connecting or open. */
  async subscribe(): Promise<void> {
    const engine = this.engine;
    if (!engine.started || engine.stopped || !engine.work.data.connection || !engine.origin || this.opening) return;
    // A current socket that is closing still reports it (`closed`), which plans the reopening; an
    // exchange that ran meanwhile (the one its hello kicked) must not open another beside that plan.
    if (this.socket || this.now() < this.restUntil) return;
    this.opening = true;
    try {
      const answer = (await engine.api.ticket(engine.project)) as { ticket?: unknown } | null;
      if (engine.stopped || typeof answer?.ticket !== 'string') return;
      const ticket = answer.ticket;
      const url = `${engine.origin.replace(/^http/, 'ws')}/v1/projects/${encodeURIComponent(engine.project)}/live`;
      const socket = new this.Socket(url);
      this.socket = socket;
      this.lastCursor = null;
      this.heard = false;
      socket.onopen = () => {
        if (this.socket !== socket) return;
        // The ticket goes only in the first frame, never in the address (which may be logged).
        socket.send(JSON.stringify({ ticket, protocol: 1 }));
        // A version written after the exchange's pull and before the service took this hello was
        // announced to no socket: one more exchange pulls it.
        engine.kick(KICK_MS);
      };
      socket.onmessage = (event) => {
        if (this.socket === socket && !engine.stopped) this.receive(socket, event.data);
      };
      socket.onclose = () => this.closed(socket);
      socket.onerror = () => {};
    } catch {
      // A refused ticket or socket is silent: the pull carries on, the next exchange tries again.
    } finally {
      this.opening = false;
    }
  }

  close(): void {
    const socket = this.socket;
    this.socket = null;
    socket?.close();
  }

  private closed(socket: SocketLike): void {
    if (this.socket !== socket) return;
    this.socket = null;
    if (this.engine.stopped) return;
    // A socket the service closes before saying anything would be reopened (ticket and pull)
    // twice a second for ever: it waits the back-off instead.
    this.failing = !this.heard;
    if (this.heard) this.engine.kick(REOPEN_MS);
    else this.restUntil = this.now() + this.engine.backOff();
  }

  private receive(socket: SocketLike, data: unknown): void {
    let frame: unknown;
    try {
      frame = typeof data === 'string' ? JSON.parse(data) : undefined;
    } catch {
      frame = undefined;
    }
    if (!isObject(frame)) {
      socket.close();
      return;
    }
    this.heard = true;
    this.failing = false;
    const engine = this.engine;
    const work = engine.work;
    const connection = work.data.connection;
    if (!connection) return;
    const version = frame.version;
    if (typeof version === 'number' && Number.isSafeInteger(version) && version > engine.cursor) {
      engine.advertised = Math.max(engine.advertised, version);
      // No view shows the project's version: the window is not drawn again for it (the service
      // announces one with every change, each upload's PUT included).
      if (typeof connection.version !== 'number' || connection.version < engine.advertised) work.setConnection({ version: engine.advertised }, 'text');
      if (!engine.running && !this.receivePage(version, frame.page)) engine.kick(KICK_MS);
    }
    if (isObject(frame.presence)) this.presence(frame.presence);
  }

  /** Applies a page state sent with the next version, when nothing else could be in between. */
  receivePage(version: number, given: unknown): boolean {
    const engine = this.engine;
    const work = engine.work;
    const data = work.data;
    const connection = data.connection;
    if (!connection || !isObject(given) || version !== engine.cursor + 1) return false;
    const { id, visibility, state } = given;
    if (typeof id !== 'string' || visibility !== connection.visibility || typeof state !== 'string' || state === '' || state.length > STATE_CHARS) return false;
    const page = data.pages[id];
    const doc = work.docs.get(id);
    if (!page || !page.shared || page.missing || !doc) return false;
    if (work.state !== 'synced' || work.closed || work.readOnly || work.awaitingDisk) return false;
    if (data.queue.length > 0 || data.uploads.length > 0 || data.issue || work.conflicts[id]) return false;
    try {
      work.receivePageState(id, doc, decodeBase64(state));
    } catch {
      return false;
    }
    work.applyRemote(() => {
      page.version = version;
    });
    work.setConnection({ cursor: version, lastSync: Date.now(), ...(typeof connection.version !== 'number' || connection.version < version ? { version } : {}) });
    work.changed();
    work.flush().catch((e: unknown) => work.report(e));
    return true;
  }

  private presence(presence: Record<string, unknown>): void {
    const work = this.engine.work;
    const user = presence.user;
    const cursor = presence.cursor;
    if (!isText(user) || user === work.user?.id || !isObject(cursor)) return;
    const { page, block, offset } = cursor;
    if (!isText(page) || !isText(block) || typeof offset !== 'number' || !Number.isSafeInteger(offset) || offset < 0) return;
    if (!work.data.pages[page]?.shared) return;
    const mark: PresenceMark = { user, page, block, offset, at: this.now() };
    work.positions = { ...work.positions, [user]: mark };
    work.render();
  }

  /** The user's cursor, at most every 85 ms and an unmoved one about every 9 s. */
  cursor(page: string, block: string, offset: number): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN || !this.engine.work.data.pages[page]?.shared) return;
    const now = this.now();
    if (now - this.presenceAt < CURSOR_MS) return;
    const place = JSON.stringify([page, block, offset]);
    if (place === this.lastCursor && now - this.presenceAt < REPEAT_MS) return;
    socket.send(JSON.stringify({ page, block, offset }));
    this.presenceAt = now;
    this.lastCursor = place;
  }

  /** Drops marks older than 25 s. */
  tick(now: number): void {
    const work = this.engine.work;
    const kept: Record<string, unknown> = {};
    let dropped = false;
    for (const [user, mark] of Object.entries(work.positions)) {
      if (now - ((mark as PresenceMark).at ?? 0) > PRESENCE_MS) dropped = true;
      else kept[user] = mark;
    }
    if (!dropped) return;
    work.positions = kept;
    work.render();
  }
}
