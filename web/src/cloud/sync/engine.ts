// Keeps one cloud-linked replica in step with the service: sends the outbox head by head, pulls
// what is newer than the cursor, applies it under the queued local edits, and drives the
// replica's sync state. One exchange at a time; every step after a wait checks that the engine
// still runs and the replica is still the one it started with before it touches the queue.
import { sameJson } from '../../shell/host/command';
import { errorCode, QuillfenError } from '../../shell/host/errors';
import { applyPatch, parseBoardKey } from '../../workspace/cards/cards';
import type { OutboxEntry } from '../../workspace/records/records';
import { decodeBase64 } from '../../workspace/files/text';
import { attach, type SyncTarget } from '../../workspace/work/remote';
import type { ApiClient } from '../api/client';
import { UploadBody } from '../api/transport';
import { applyChanges, type Resolver } from './apply';
import { checkChanges, type ProjectChanges } from './changes';
import { resolve, type Choice } from './resolve';
import { LiveChannel, type SocketClass } from './live';
import { checkCommandReply, checkTransferGroups, importBatch, IMPORT_MIN, roleFor, transferGroup, type CommandReply } from './outbox';

/** Timers and the page's events, given by tests; the page's own by default. */
export interface EngineOptions {
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (timer: unknown) => void;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (timer: unknown) => void;
  /** Whether the browser says it is online. */
  online?: () => boolean;
  /** Where `online`, `offline` and `visibilitychange` come from; none in tests. */
  events?: EventTarget | null;
  /** The WebSocket class of the live channel: the page's own by default, none where it lacks one. */
  WebSocket?: SocketClass | null;
  firstRetryMs?: number;
  maxRetryMs?: number;
  followMs?: number;
  checkMs?: number;
  /** Pages of a long pull applied ahead of their save, at most (see `pull`). */
  aheadPages?: number;
  /** Entries marked attempted together, at most (see `RUN`). */
  runEntries?: number;
}

/** The replica changed under a wait: whatever was under way gives up quietly. */
class Stale extends Error {}

const BUDGET = 32;
/** Pages of a long pull held in memory while the saves before them are written (a few changes pages). */
const AHEAD_PAGES = 400;
/**
 * Entries marked attempted together at most. A run spans the pulls of a drain: its marks are
 * stored once, and the pulls between its sends save nothing of their own (see `push`). Each run
 * ends in a save of its answers, so a drain of thousands goes in one run: the answers a crash
 * loses go again with their ids, which the service applies once.
 */
const RUN = 8192;
const FINAL = new Set([403, 404, 409, 413, 422]);
const IMPORT_REFUSED = new Set([404, 405, 409, 413, 422]);
/** The connection's members this device keeps; the service's project record never sets them. */
const OWN = new Set(['cursor', 'account', 'folderLink', 'lastSync', 'feed']);
/**
 * What of the change feed this replica applies, kept as the connection's `feed`. A replica whose
 * cursor was reached by a build that skipped some kinds (boards, cards, comments and assets were
 * passed over before 2) reads the project again from the start, once.
 */
export const FEED = 2;

/**
 * How many queued entries each object has, and each audience, so that an acknowledgement need
 * not look through a long queue for a later change of its object when there is none, nor a check
 * of the permission for an entry of another audience. Counted again whenever the queue is not as
 * last seen here: another array, another length, another last entry.
 */
class QueueCounts {
  private readonly counts = new Map<unknown, number>();
  private readonly audiences = new Map<unknown, number>();
  /** Entries answered that stay in the queue a while (see `push`): no longer counted. */
  private readonly held = new Set<OutboxEntry>();
  private queue: readonly OutboxEntry[] | null = null;
  private length = 0;
  private last: OutboxEntry | undefined;

  /** Counts again on the next question (an entry's object or audience changed in place). */
  reset(): void {
    this.queue = null;
  }

  /** Whether an entry of the object may be queued. */
  has(queue: readonly OutboxEntry[], id: unknown): boolean {
    this.count(queue);
    return (this.counts.get(id) ?? 0) > 0;
  }

  /** Whether an entry of another audience than `visibility` is queued. */
  otherAudience(queue: readonly OutboxEntry[], visibility: unknown): boolean {
    this.count(queue);
    return this.audiences.size > (this.audiences.has(visibility) ? 1 : 0);
  }

  /** The entry was answered but stays in the queue a while: it counts no longer. */
  hold(queue: readonly OutboxEntry[], entry: OutboxEntry): void {
    const counted = this.current(queue);
    this.held.add(entry);
    if (!counted) return;
    less(this.counts, entry.change.id);
    less(this.audiences, entry.visibility);
  }

  /** The entries were just taken off the queue. */
  took(queue: readonly OutboxEntry[], entries: readonly OutboxEntry[]): void {
    const last = queue.length > 0 ? queue[queue.length - 1] : entries[entries.length - 1];
    const fits = this.queue === queue && this.length === queue.length + entries.length && this.last === last;
    for (const entry of entries) {
      if (this.held.delete(entry) || !fits) continue;
      less(this.counts, entry.change.id);
      less(this.audiences, entry.visibility);
    }
    if (fits) this.seen(queue);
    else this.queue = null;
  }

  private current(queue: readonly OutboxEntry[]): boolean {
    return this.queue === queue && this.length === queue.length && this.last === queue[queue.length - 1];
  }

  private count(queue: readonly OutboxEntry[]): void {
    if (this.current(queue)) return;
    this.counts.clear();
    this.audiences.clear();
    for (const entry of queue) {
      if (this.held.size > 0 && this.held.has(entry)) continue;
      this.counts.set(entry.change.id, (this.counts.get(entry.change.id) ?? 0) + 1);
      this.audiences.set(entry.visibility, (this.audiences.get(entry.visibility) ?? 0) + 1);
    }
    this.seen(queue);
  }

  private seen(queue: readonly OutboxEntry[]): void {
    this.queue = queue;
    this.length = queue.length;
    this.last = queue[queue.length - 1];
  }
}

function less(counts: Map<unknown, number>, key: unknown): void {
  const left = (counts.get(key) ?? 0) - 1;
  if (left > 0) counts.set(key, left);
  else counts.delete(key);
}

/**
 * Entries marked attempted and stored, not sent yet, in queue order. They go from the front one
 * by one: a place moves on rather than the list, which holds a whole run (a drain's thousands).
 */
class Ahead {
  private entries: readonly OutboxEntry[];
  private at = 0;

  constructor(entries: readonly OutboxEntry[]) {
    this.entries = entries;
  }

  get first(): OutboxEntry | undefined {
    return this.entries[this.at];
  }

  get size(): number {
    return this.entries.length - this.at;
  }

  /** The entries left, a list of their own. */
  left(): OutboxEntry[] {
    return this.entries.slice(this.at);
  }

  add(entries: readonly OutboxEntry[]): void {
    if (entries.length === 0) return;
    this.entries = [...this.entries.slice(this.at), ...entries];
    this.at = 0;
  }

  /** The entries are on their way: none of them is waiting any longer. */
  going(entries: readonly OutboxEntry[]): void {
    if (entries.length === 1 && this.first === entries[0]) this.at++;
    else if (this.size > 0) {
      this.entries = this.entries.slice(this.at).filter((entry) => !entries.includes(entry));
      this.at = 0;
    }
  }
}

/** A write that changes no outbox entry in place. */
const NONE: readonly OutboxEntry[] = [];

/** A changes page asked for ahead of the pull that takes it, after the cursor it was asked with. */
interface Asked {
  data: SyncTarget['data'];
  after: number;
  answer: Promise<ProjectChanges>;
}

function statusOf(e: unknown): number {
  return e instanceof QuillfenError ? e.status : 0;
}

export class SyncEngine {
  retry: number;
  running: Promise<void> | null = null;
  pending = false;
  stopped = false;
  started = false;
  supportsImport = true;
  /** The highest version the live channel announced. */
  advertised = 0;
  /** The highest version known to be applied in order. */
  acknowledged = 0;
  /** The last complete pull stopped short of what the live channel announced. */
  shortfall = false;
  live: LiveChannel | null = null;
  /** Pages whose documents the next pull replaces by the service's state (a dropped edit). */
  readonly replacing = new Set<string>();
  /** Pages whose refused text the user saved as a file, so that it may be dropped. */
  readonly copied = new Set<string>();
  /**
   * Cards this device's sends changed, by the version each reply gave, where the reply came in
   * order (nothing else was written since the cursor): the service's card at that version is the
   * one held here, so a pull leaves it out before any check or record work. Forgotten once a
   * complete pull has gone past them.
   */
  private readonly echoes = new Map<string, number>();
  private readonly counts = new QueueCounts();
  /** The run `markAhead` marked in a save, for the next exchange to send first. */
  private marked: OutboxEntry[] | null = null;
  /** The first changes page of that exchange, asked for while the save is written. */
  private asked: Asked | null = null;
  /** The replica whose running exchange has ended its push: it sends nothing more of the queue. */
  private pushed: SyncTarget['data'] | null = null;
  /**
   * The running exchange is past its push: it ends by drawing the window again, so what its saves
   * and the sync time change waits for that (each redraw lies on the way of an upload's next step).
   */
  private ending = false;

  private timer: unknown = null;
  /** Kicks asked for so far, and how many of them came before the last exchange got going. */
  private kicks = 0;
  private served = 0;
  private check: unknown = null;
  private detach: (() => void) | null = null;
  private readonly syncNow: () => void;
  private readonly listeners: [string, () => void][] = [];
  private readonly o: Required<Omit<EngineOptions, 'WebSocket' | 'events'>> & Pick<EngineOptions, 'events'>;

  constructor(
    readonly work: SyncTarget,
    readonly api: ApiClient,
    readonly origin: string | null,
    options: EngineOptions = {},
  ) {
    this.o = {
      setTimeout: options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms)),
      clearTimeout: options.clearTimeout ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>)),
      setInterval: options.setInterval ?? ((fn, ms) => setInterval(fn, ms)),
      clearInterval: options.clearInterval ?? ((t) => clearInterval(t as ReturnType<typeof setInterval>)),
      online: options.online ?? (() => typeof navigator === 'undefined' || navigator.onLine !== false),
      events: options.events === undefined ? (typeof window === 'undefined' ? null : window) : options.events,
      firstRetryMs: options.firstRetryMs ?? 1_000,
      maxRetryMs: options.maxRetryMs ?? 30_000,
      followMs: options.followMs ?? 20,
      checkMs: options.checkMs ?? 9_000,
      aheadPages: options.aheadPages ?? AHEAD_PAGES,
      runEntries: options.runEntries ?? RUN,
    };
    this.retry = this.o.firstRetryMs;
    const Socket = options.WebSocket === undefined ? ((globalThis as { WebSocket?: SocketClass }).WebSocket ?? null) : options.WebSocket;
    this.live = Socket ? new LiveChannel(this, Socket) : null;
    this.syncNow = () => {
      this.sync().catch((e: unknown) => this.reportFailure(e));
    };
    attach(work, { syncNow: this.syncNow });
  }

  get project(): string {
    return this.work.data.connection!.id;
  }

  get cursor(): number {
    const cursor = this.work.data.connection?.cursor;
    return typeof cursor === 'number' ? cursor : 0;
  }

  get role(): number {
    const role = this.work.data.connection?.role;
    return typeof role === 'number' ? role : 0;
  }

  // ---- lifecycle ----

  start(): void {
    if (this.started || this.stopped || !this.work.data.connection) return;
    this.started = true;
    const detach = attach(this.work, {
      cloudTrash: { api: this.api, sync: () => this.sync(), offline: () => !this.o.online() },
      beforeClose: () => this.stop(),
      onCursor: (page, block, offset) => this.live?.cursor(page, block, offset),
      onSaved: () => {
        if (!this.running) this.kick(0);
      },
      beforeSave: () => this.markAhead(),
      saveDue: () => this.askAhead(),
    });
    this.detach = detach;
    const events = this.o.events;
    if (events) {
      const on = (name: string, fn: () => void) => {
        events.addEventListener(name, fn);
        this.listeners.push([name, fn]);
      };
      on('offline', () => this.wentOffline());
      on('online', () => this.kick(0));
      on('visibilitychange', () => {
        if (typeof document === 'undefined' || !document.hidden) this.kick(0);
      });
    }
    this.check = this.o.setInterval(() => this.tick(), this.o.checkMs);
    this.kick(0);
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.live?.close();
    this.detach?.();
    this.detach = null;
    if (this.work.syncNow === this.syncNow) (this.work as { syncNow?: () => void }).syncNow = undefined;
    if (this.check !== null) this.o.clearInterval(this.check);
    this.check = null;
    if (this.timer !== null) this.o.clearTimeout(this.timer);
    this.timer = null;
    for (const [name, fn] of this.listeners.splice(0)) this.o.events?.removeEventListener(name, fn);
  }

  private tick(): void {
    if (this.stopped) return;
    const work = this.work;
    if (!this.live?.open || (!work.pathConflict && work.hasTrashIntents())) this.kick(0);
    this.live?.tick(Date.now());
  }

  private wentOffline(): void {
    if (this.stopped) return;
    this.work.state = 'offline';
    this.live?.close();
    this.work.render();
  }

  /**
   * Replaces the scheduled kick by one after `delay` ms. An ended session is not asked again by
   * itself: it answers 401 until the user signs in, which opens the project anew, and each try
   * would take the "Expired" alert down while it runs.
   */
  kick(delay: number): void {
    if (this.stopped || this.work.state === 'expired') return;
    if (this.timer !== null) this.o.clearTimeout(this.timer);
    const kick = ++this.kicks;
    this.timer = this.o.setTimeout(() => {
      this.timer = null;
      // A kick asked for before an exchange got going is served by it (the kick of a save that
      // its caller follows with `sync`, as an upload's does): one more would only pull again.
      if (this.stopped || this.work.state === 'expired' || kick <= this.served) return;
      if (this.running) {
        this.pending = true;
        return;
      }
      this.run().catch((e: unknown) => this.reportFailure(e));
    }, delay);
  }

  private reportFailure(e: unknown): void {
    if (this.stopped || e instanceof Stale || errorCode(e) === 'network') return;
    this.work.report(e);
  }

  sync(): Promise<void> {
    return this.run();
  }

  run(resolver?: Resolver): Promise<void> {
    if (this.running) return this.running;
    const running = this.exchange(resolver)
      .catch((e: unknown) => this.failed(e, resolver))
      .finally(() => {
        if (this.running === running) this.running = null;
        this.followUp();
      });
    this.running = running;
    return running;
  }

  private async failed(e: unknown, resolver?: Resolver): Promise<void> {
    if (e instanceof Stale || this.stopped || this.work.closed) return;
    const work = this.work;
    const code = errorCode(e);
    const status = statusOf(e);
    if (resolver && work.data.issue && (code === 'not_resolvable' || code === 'stale_edit')) {
      work.state = 'paused';
      await work.flush().catch(() => {});
      work.render();
      throw e;
    }
    if (code === 'restore_collision' && work.pathConflict) {
      work.state = 'paused';
      await work.flush().catch(() => {});
      work.render();
      return;
    }
    // Only the service's own 403 ends the access; the relay's `denied` is no answer of it.
    if (status === 403) {
      this.stop();
      await work.revoke();
      return;
    }
    if (status === 401) {
      work.state = 'expired';
      this.live?.close();
      work.render();
      return;
    }
    work.state = 'offline';
    work.render();
    this.backOff();
    if (code !== 'network') throw e;
  }

  /** Kicks after the current back-off and doubles it, up to its ceiling; gives the wait. */
  backOff(): number {
    const wait = this.retry;
    this.kick(wait);
    this.retry = Math.min(wait * 2, this.o.maxRetryMs);
    return wait;
  }

  private followUp(): void {
    const pending = this.pending;
    this.pending = false;
    const work = this.work;
    if (this.stopped || !this.started || !work.data.connection) return;
    if (work.readOnly || work.awaitingDisk || work.pathConflict) return;
    if (work.state !== 'synced' && work.state !== 'paused') return;
    const clear = !work.data.issue && !anyConflict(work.conflicts);
    const newer = this.advertised > this.cursor;
    const due =
      newer ||
      (clear &&
        (pending || work.state === 'paused' || this.marked !== null || work.data.queue.some((entry) => !entry.attempted) || work.data.uploads.some((upload) => !upload.error)));
    if (!due) return;
    // A service that announced more than a complete pull reaches (lagging, or restored from a
    // backup) must not be asked again at once, over and over.
    if (newer && this.shortfall) this.backOff();
    else this.kick(this.o.followMs);
  }

  // ---- the exchange ----

  /** Throws `Stale` when the engine stopped or the replica is no longer the one it began with. */
  private guard(data: SyncTarget['data']): void {
    const work = this.work;
    if (this.stopped || work.closed || work.data !== data || work.data.connection !== data.connection) throw new Stale();
  }

  private async save(data: SyncTarget['data']): Promise<void> {
    this.work.changed(this.ending ? 'text' : undefined);
    await this.work.flush();
    this.guard(data);
  }

  async exchange(resolver?: Resolver): Promise<void> {
    const work = this.work;
    const data = work.data;
    // The changes page asked for with the edit's save is this exchange's: one that gives up
    // before its pull leaves it, and the next asks again.
    const asked = this.asked;
    this.asked = null;
    if (!data.connection || this.stopped || work.closed || work.recovery || work.error || work.awaitingDisk) return;
    if (!this.o.online()) {
      this.wentOffline();
      return;
    }
    this.served = this.kicks;
    this.pushed = null;
    work.state = 'syncing';
    checkTransferGroups(data.queue);
    // The head's run is marked in the save of the edit (see `markAhead`) or in the one made now,
    // rather than in one of its own after the pull, which mostly brings nothing: a new edit pays
    // one save before its command, not three. What is not sent after all takes edits again.
    const held = this.marked;
    this.marked = null;
    const early = resolver ? null : held && this.stillAt(data, held) ? held : this.plainRun(data);
    if (held && early !== held) this.release(data, held);
    if (early && this.markAttempted(early)) work.changed();
    // The pull's first changes page is asked for while this exchange's own save is written, as
    // an edit's save asks it for the exchange after it (see `markAhead`): else it would wait for
    // that save, then for the page.
    const first = early === held && asked ? asked : resolver || data.connection.feed !== FEED ? null : this.ask(data);
    // An edit's exchange with its mark stored and its changes page asked for mostly waits on
    // nothing up to its command; the window's redraw, which runs in a microtask ahead of those
    // steps, would hold the command back by its length. It is drawn once the command is on its
    // way (an exchange over by then has drawn its end).
    if (held !== null && early === held && first === asked && this.holds(asked, data)) {
      this.o.setTimeout(() => {
        if (this.running !== null && work.data === data && !work.closed) work.render();
      }, 0);
    } else {
      work.render();
    }
    let sent = 0;
    let pushing = false;
    try {
      await work.flush();
      this.guard(data);
      // Cursor and mark go in one save: a pull cut short goes on from where it got to.
      if (resolver || data.connection.feed !== FEED) work.setConnection({ cursor: 0, feed: FEED });
      await this.pull(data, resolver, undefined, false, first);
      // Restores and purges in the cloud trash that a failure left.
      await work.retryTrashIntents(this.api, () => this.pull(data), () => this.stopped || work.data !== data);
      this.guard(data);
      // A service still short of what it announced keeps the growing wait (see `followUp`).
      if (!this.shortfall && !this.live?.failing) this.retry = this.o.firstRetryMs;
      void this.live?.subscribe();
      // The queue's counts start afresh with each push: entries may have changed in place since.
      this.counts.reset();
      this.checkPermission();
      pushing = true;
      sent = await this.push(data, early ?? []);
      this.pushed = data;
    } finally {
      // Once the push began, it answers for the marks (see `push`).
      if (early && !pushing) this.release(data, early);
    }
    // With nothing left to send, the pull's save also holds the time of this sync, and the
    // exchange ends without one more save when nothing changed after it.
    const done = () => {
      if (!data.issue && data.queue.length === 0 && data.uploads.length === 0) work.setConnection({ lastSync: Date.now() }, 'text');
    };
    // A failure from here on draws the window in `failed`.
    this.ending = true;
    try {
      let pulled = -1;
      if (sent > 0 || data.issue) {
        await this.pull(data, undefined, done);
        pulled = work.changeCount;
      }
      this.checkPermission();
      if (!data.issue && !anyConflict(work.conflicts) && this.role >= 3 && (await this.upload(data, done))) pulled = work.changeCount;
      const settled = work.changeCount === pulled;
      if (!settled) done();
      work.state = data.issue || anyConflict(work.conflicts) ? 'paused' : 'synced';
      if (!settled) await this.save(data);
    } finally {
      this.ending = false;
    }
    work.render();
  }

  // ---- issues ----

  /** Settles the issue by the user's choice (see resolve.ts). */
  resolve(choice: Choice, visibility?: number): Promise<void> {
    return resolve(this, choice, visibility);
  }

  /** The refused page's text was saved as a file: its edits may now be dropped. */
  noteCopied(page: string): void {
    this.copied.add(page);
  }

  // ---- pull ----

  /** A changes page; with `echoes`, the cards this device holds as the service does are left out (see `echoes`). */
  async changes(after: number, echoes = true): Promise<ProjectChanges> {
    const sent = echoes && this.echoes.size > 0 ? this.echoes : undefined;
    return checkChanges(await this.api.changes(this.project, after), this.project, after, sent);
  }

  /**
   * Pulls until the service has nothing newer; `last` runs just before the last page's save; a `lazy` pull leaves its changes to the next save.
   * `asked` is its first changes page when it was asked for after the cursor the pull starts from.
   *
   * A long pull (the first of a project of thousands of pages) waits on the disk: each changes
   * page is applied while the pages before it are being saved, and each save takes in everything
   * applied before it began, so a few changes pages go into one commit. A save holds its pages
   * whole with the cursor after them: a stop anywhere resumes after the last page on disk. The
   * pages applied but not yet saved stay in memory, so past `aheadPages` of them the pull waits
   * for the save of the oldest.
   */
  async pull(data: SyncTarget['data'], resolver?: Resolver, last?: () => void, lazy = false, asked: Asked | null = null): Promise<void> {
    const work = this.work;
    const unsaved: { through: number; pages: number }[] = [];
    let held = 0;
    const count = work.changeCount;
    let ahead = asked && asked.data === data && asked.after === this.cursor ? asked.answer : null;
    for (;;) {
      // A resolver reads every card the service sends.
      const answer = await (ahead ?? this.changes(this.cursor, !resolver));
      ahead = null;
      this.guard(data);
      // Past its push the exchange ends by drawing the window: what the pull brings waits for that.
      await applyChanges(this, answer, resolver, this.ending ? 'text' : 'all');
      this.guard(data);
      if (!answer.more) break;
      const pages = Math.max(1, answer.pages.length);
      unsaved.push({ through: work.changeCount, pages });
      held += pages;
      work.changed();
      while (held > this.o.aheadPages) {
        const oldest = unsaved.shift()!;
        held -= oldest.pages;
        await work.savedThrough(oldest.through);
        this.guard(data);
      }
    }
    last?.();
    // A pull that brought nothing new changed nothing to save (`last` marks what it changes);
    // a `lazy` one leaves its changes to the next save.
    if (work.changeCount !== count) {
      if (lazy) work.changed();
      else await this.save(data);
    }
    this.acknowledged = this.cursor;
    this.echoes.clear();
    this.shortfall = this.advertised > this.cursor;
    this.work.pathConflict = null;
    if (this.adopted.size > 0) this.adoptBoards(data);
  }

  /** Queued entries changed in place (see `ResolveHost`). */
  entriesChanged(): void {
    this.counts.reset();
  }

  /** Whether an entry of the object may be queued (see `QueueCounts`). */
  mayBeQueued(id: string): boolean {
    return this.counts.has(this.work.data.queue, id);
  }

  /** The project's record from the service, without what this device keeps of the link; only what differs is written. */
  takeProject(project: ProjectChanges['project'], usage: unknown): void {
    const connection = this.work.data.connection as Record<string, unknown> | null;
    const fields: Record<string, unknown> = {};
    const take = (key: string, value: unknown) => {
      if (!connection || !sameJson(connection[key], value)) fields[key] = value;
    };
    for (const [key, value] of Object.entries(project)) if (!OWN.has(key) && key !== 'version') take(key, value);
    take('version', Math.max(project.version, this.advertised));
    if (usage !== undefined) take('usage', usage);
    if (Object.keys(fields).length > 0) this.work.setConnection(fields);
  }

  // ---- permission ----

  checkPermission(): void {
    const work = this.work;
    const data = work.data;
    const issue = data.issue;
    const head = data.queue[0];
    if (issue && issue.code !== 'read_only' && issue.code !== 'denied') return;
    if (head?.deletedCard) return;
    const role = this.role;
    let next: { id: string; code: string } | null = null;
    if (head && role < roleFor(head)) next = { id: head.id, code: 'read_only' };
    else if (!head && data.uploads.length > 0 && role < 3) next = { id: data.uploads[0]!.id, code: 'read_only' };
    else {
      const visibility = data.connection?.visibility;
      if (this.counts.otherAudience(data.queue, visibility) || data.uploads.some((u) => u.visibility !== visibility)) {
        next = { id: 'visibility', code: 'audience_changed' };
      }
    }
    if (next) {
      if (issue?.id !== next.id || issue.code !== next.code) work.applyRemote(() => (data.issue = next), NONE);
    } else if (issue?.code === 'read_only') {
      work.applyRemote(() => (data.issue = null), NONE);
    }
  }

  // ---- push ----

  private setIssue(issue: { id: string; code: string; details?: unknown }): void {
    this.work.applyRemote(() => (this.work.data.issue = issue), NONE);
  }

  private markAttempted(entries: readonly OutboxEntry[]): boolean {
    const fresh = entries.filter((entry) => !entry.attempted);
    if (fresh.length === 0) return false;
    this.work.applyRemote(() => {
      for (const entry of fresh) entry.attempted = true;
    }, fresh);
    return true;
  }

  private stillAt(data: SyncTarget['data'], entries: readonly OutboxEntry[]): boolean {
    return entries.every((entry, k) => data.queue[k] === entry);
  }

  /**
   * As a save takes its moment: when an exchange would start right after it, the run it sends
   * first is marked now, so that the marks are stored with the edit rather than in a save of
   * their own, and its first changes page is asked for (also for an upload queued alone). So
   * too for a save of an exchange past its push (its pull's): an edit made while it sent goes
   * with the exchange after it.
   */
  private markAhead(): void {
    const work = this.work;
    const after = this.running !== null && this.pushed === work.data && work.state === 'syncing';
    if (this.stopped || !this.started || (this.running && !after) || this.marked || (work.state !== 'synced' && !after) || !this.o.online()) return;
    if (!work.data.connection || work.readOnly || work.awaitingDisk || work.pathConflict) return;
    const data = work.data;
    const run = this.plainRun(data);
    if (run) {
      if (!this.markAttempted(run)) return;
      this.marked = run;
    } else if (data.queue.length > 0 || data.issue || anyConflict(work.conflicts) || this.role < 3 || !data.uploads.some((upload) => !upload.error)) {
      // Without a run to mark, only an upload waiting alone has an exchange right after the save.
      return;
    }
    // The exchange pulls before it sends: its first changes page comes while the save is
    // written rather than after, or is here already (see `askAhead`).
    if (!this.holds(this.asked, data)) this.asked = this.ask(data);
  }

  /**
   * As an edit sets its save going (due in 30 ms): the first changes page of the exchange after
   * that save is asked for now. Asked as the save is written, it came a few milliseconds after
   * the save was stored, and the command waited for it; the pull still takes it before the
   * command goes, and one asked before the cursor moved is asked again.
   */
  private askAhead(): void {
    const work = this.work;
    if (this.stopped || !this.started || this.running || this.marked || work.state !== 'synced' || !this.o.online()) return;
    if (!work.data.connection || work.closed || work.recovery || work.error || work.readOnly || work.awaitingDisk || work.pathConflict) return;
    const data = work.data;
    if (this.holds(this.asked, data) || !this.plainRun(data)) return;
    this.asked = this.ask(data);
  }

  /** Whether `asked` is the changes page after the replica's cursor as it stands. */
  private holds(asked: Asked | null, data: SyncTarget['data']): boolean {
    return asked !== null && asked.data === data && asked.after === this.cursor;
  }

  /** The changes after the cursor, asked for ahead of the pull that takes them; a failure is that pull's to report. */
  private ask(data: SyncTarget['data']): Asked {
    const after = this.cursor;
    const answer = this.changes(after);
    answer.catch(() => {});
    return { data, after, answer };
  }

  /** Entries marked attempted but never sent: they take edits again as before they were marked. */
  private release(data: SyncTarget['data'], entries: readonly OutboxEntry[]): void {
    if (entries.length === 0) return;
    // A run cut short may leave thousands, each looked up in a queue of thousands.
    const queued = new Set(data.queue);
    const unsent = entries.filter((entry) => entry.attempted && queued.has(entry));
    if (unsent.length === 0 || this.work.data !== data) return;
    this.work.applyRemote(() => {
      for (const entry of unsent) delete entry.attempted;
    }, unsent);
    this.work.changed();
  }

  /** Sends the queue head by head; `marked` is the head's run, marked attempted and saved already. */
  private async push(data: SyncTarget['data'], marked: OutboxEntry[]): Promise<number> {
    const work = this.work;
    let sent = 0;
    let budget = BUDGET;
    // Entries marked attempted in the save made for an earlier head, not sent yet. Whatever goes
    // out leaves the list before it is sent: a sent entry keeps its mark whatever befalls the
    // call, since the service may have applied it.
    const ahead = new Ahead(marked);
    const going = (entries: readonly OutboxEntry[]) => ahead.going(entries);
    // Heads the service answered, acknowledged but still first in the queue while the next of
    // their run go: they leave it together (`settle`) before this push saves, pulls, sends
    // anything else or ends, rather than one by one, each removal moving a queue of thousands
    // whole. Meanwhile they stand as an entry on its way does: marked, never merged into.
    let answered: OutboxEntry[] = [];
    const settle = () => {
      if (answered.length === 0) return;
      const entries = answered;
      answered = [];
      if (work.data !== data) {
        this.counts.took(data.queue, entries);
        return;
      }
      if (this.stillAt(data, entries)) {
        work.unqueue(0, entries.length);
        this.counts.took(data.queue, entries);
        return;
      }
      for (const entry of entries) {
        const at = data.queue.indexOf(entry);
        if (at >= 0) work.unqueue(at, 1);
      }
      this.counts.took(data.queue, entries);
    };
    // What went counts against the budget; a send waits for nothing more until it is spent.
    const spend = (count: number): boolean => {
      sent += count;
      budget -= count;
      return budget <= 0;
    };
    /** At the end of the budget: the answered leave, a pull, the access checked again. */
    const refresh = async () => {
      settle();
      // While the next entry's mark is stored, what the pull brings and the acknowledgements
      // before it wait for a later save: lost in a crash, they are pulled and answered again.
      // Otherwise the next run is marked in the pull's own save, rather than in one more.
      const marked = ahead.size > 0 && data.queue[0] === ahead.first;
      await this.pull(
        data,
        undefined,
        marked
          ? undefined
          : () => {
              const run = this.plainRun(data);
              if (run && this.markAttempted(run)) {
                ahead.add(run);
                work.changed();
              }
            },
        marked,
      );
      this.checkPermission();
      budget = BUDGET;
    };
    try {
      while (data.queue.length > answered.length && !data.issue && !anyConflict(work.conflicts)) {
        // Only the next of a marked run goes behind answered heads; a page may start an import.
        const next = data.queue[answered.length]!;
        if (answered.length > 0 && (next !== ahead.first || next.change.kind === 'page')) settle();
        const head = data.queue[answered.length]!;
        if (head.deletedCard) {
          this.setIssue({ id: head.id, code: 'card_deleted' });
          break;
        }
        if (this.role < roleFor(head)) {
          this.setIssue({ id: head.id, code: 'read_only' });
          break;
        }
        try {
          if (head.transfer) {
            const size = transferGroup(data.queue, 0);
            const group = data.queue.slice(0, size);
            if (this.markAttempted(group)) await this.save(data);
            going(group);
            const answer = await this.api.transferList(this.project, group.map(({ id, visibility, change }) => ({ id, visibility, change })));
            this.guard(data);
            if (!Array.isArray(answer) || answer.length !== size || !this.stillAt(data, group)) throw new QuillfenError('invalid_response');
            const replies = answer.map((reply, k) => checkCommandReply(reply, group[k]!));
            if (replies.some((reply, k) => reply.existing || reply.version !== replies[0]!.version + k)) throw new QuillfenError('invalid_response');
            work.unqueue(0, size);
            this.counts.took(data.queue, group);
            group.forEach((entry, k) => this.ack(entry, replies[k]!));
            work.setConnection({ cursor: Math.min(this.cursor, replies[0]!.version - 1) });
            sent += size;
            await this.save(data);
            await this.pull(data);
            this.checkPermission();
            budget = BUDGET;
            continue;
          }
          // Only a page made here starts an import batch.
          if (this.supportsImport && head.change.kind === 'page' && data.queue.length >= IMPORT_MIN) {
            const batch = importBatch(data.queue);
            if (batch.length >= IMPORT_MIN) {
              const entries = data.queue.slice(0, batch.length);
              if (this.markAttempted(entries)) await this.save(data);
              going(entries);
              let answer: unknown;
              try {
                answer = await this.api.importPages(this.project, batch);
              } catch (e) {
                this.guard(data);
                if (IMPORT_REFUSED.has(statusOf(e)) && errorCode(e) !== 'audience_changed') {
                  this.supportsImport = false;
                  continue;
                }
                throw e;
              }
              this.guard(data);
              if (!Array.isArray(answer) || answer.length !== batch.length || !this.stillAt(data, entries)) throw new QuillfenError('invalid_response');
              const replies = answer.map((reply, k) => checkCommandReply(reply, entries[k]!));
              if (new Set(replies.map((reply) => reply.version)).size !== replies.length) throw new QuillfenError('invalid_response');
              work.unqueue(0, batch.length);
              this.counts.took(data.queue, entries);
              entries.forEach((entry, k) => this.ack(entry, replies[k]!));
              await this.save(data);
              if (spend(batch.length)) await refresh();
              continue;
            }
          }
          if (!head.attempted) {
            if (head.change.kind === 'resolve') work.applyRemote(() => (head.resolveAfter = this.acknowledged), [head]);
            if (head.change.kind === 'remove' && head.change.object === 'task') await this.checkThread(data, head);
            // The plain entries right behind it are marked in the same save, so that a drain
            // saves the record once per run rather than twice per command (each save compares
            // the whole queue).
            const run = this.attemptRun(data.queue, head);
            this.markAttempted(run);
            ahead.add(run.slice(1));
            // Saved before it is sent: after a crash or a lost answer it goes again unchanged.
            await this.save(data);
          }
          going([head]);
          const answer = await this.api.command(this.project, { id: head.id, visibility: head.visibility, change: head.change });
          this.guard(data);
          const reply = checkCommandReply(answer, head);
          if (data.queue[answered.length] !== head) throw new QuillfenError('invalid_response');
          if (head.change.kind === 'task' && reply.existing) {
            const change = head.change as { rebind?: unknown; expected?: Record<string, unknown> };
            const card = data.tasks[head.change.id as string] as { version?: number } | undefined;
            if (change.rebind || (card?.version ?? 0) > 0 || Object.keys(change.expected ?? {}).length > 0) {
              throw new QuillfenError(change.rebind ? 'block_taken' : 'source_changed', 409);
            }
          }
          answered.push(head);
          this.counts.hold(data.queue, head);
          this.ack(head, reply);
          // The next of the run goes without a save of its own (its mark is stored), and the pull
          // that follows the last of the budget or of the queue saves first thing: this
          // acknowledgement is stored with the next save. Unsaved, the entry goes again with its
          // id after a crash, which the service applies once.
          if (budget === 1 || data.queue.length === answered.length || (ahead.size > 0 && data.queue[answered.length] === ahead.first)) work.changed();
          else {
            settle();
            await this.save(data);
          }
          if (spend(1)) await refresh();
        } catch (e) {
          if (e instanceof Stale) throw e;
          settle();
          const status = statusOf(e);
          if (!FINAL.has(status)) throw e;
          const code = errorCode(e);
          if (code === 'field_changed' && head.change.kind === 'task') {
            const removal = data.queue.findIndex(
              (entry) => !entry.attempted && entry.change.kind === 'remove' && entry.change.object === 'task' && entry.change.id === head.change.id,
            );
            if (removal > 0) work.unqueue(removal, 1);
            if (removal > 0) work.setConnection({ cursor: 0 });
          }
          this.setIssue({ id: head.id, code, ...(e instanceof QuillfenError && e.details !== undefined ? { details: e.details } : {}) });
          break;
        }
      }
    } finally {
      settle();
      this.release(data, ahead.left());
    }
    return sent;
  }

  /**
   * The run the single-command step would mark for an un-attempted head that needs nothing done
   * before it is sent (no transfer, import batch, resolve or card removal); null for any other.
   */
  private plainRun(data: SyncTarget['data']): OutboxEntry[] | null {
    const head = data.queue[0];
    if (!head || head.attempted || head.transfer || head.deletedCard || data.issue || anyConflict(this.work.conflicts)) return null;
    const kind = head.change.kind;
    if (kind === 'resolve' || (kind === 'remove' && head.change.object === 'task') || this.role < roleFor(head)) return null;
    if (this.supportsImport && kind === 'page' && data.queue.length >= IMPORT_MIN && importBatch(data.queue).length >= IMPORT_MIN) return null;
    return this.attemptRun(data.queue, head);
  }

  /**
   * The head and the un-attempted entries right behind it that need nothing done before they
   * are sent and whose replies touch no other entry of the run: one object each, of the head's
   * audience.
   */
  private attemptRun(queue: readonly OutboxEntry[], head: OutboxEntry): OutboxEntry[] {
    const run = [head];
    const objects = new Set<unknown>([head.change.id]);
    for (let k = 1; k < queue.length && run.length < this.o.runEntries; k++) {
      const entry = queue[k]!;
      const kind = entry.change.kind;
      if (entry.attempted || entry.transfer || entry.deletedCard || entry.visibility !== head.visibility) break;
      if (kind === 'remove' || kind === 'resolve' || (kind === 'task' && (entry.change as { rebind?: unknown }).rebind !== undefined)) break;
      if (this.role < roleFor(entry) || entry.change.id === undefined || objects.has(entry.change.id)) break;
      objects.add(entry.change.id);
      run.push(entry);
    }
    return run;
  }

  /**
   * Before a card with a discussion goes, the comments written since this device last looked are
   * read: one it has not seen, or seen at another version, stops the removal for the user.
   */
  async checkThread(data: SyncTarget['data'], entry: OutboxEntry): Promise<void> {
    const change = entry.change as { id?: unknown; guard?: { comments?: unknown; latest?: unknown; version?: unknown } };
    const thread = entry.thread as { cursor?: unknown; versions?: Record<string, unknown> } | undefined;
    const guard = change.guard;
    const latest = typeof guard?.latest === 'number' ? guard.latest : guard?.version;
    if (!thread || typeof thread.cursor !== 'number' || typeof guard?.comments !== 'number' || guard.comments < 2 || typeof latest !== 'number') return;
    if (latest <= thread.cursor + 1) return;
    const seen = thread.versions ?? {};
    let after = thread.cursor;
    while (after < latest) {
      const answer = await this.changes(after);
      this.guard(data);
      if (!Array.isArray(answer.comments) || (answer.cursor <= after && answer.more)) throw new QuillfenError('invalid_response');
      for (const comment of answer.comments) {
        if (comment.task !== change.id || comment.version <= (thread.cursor as number)) continue;
        if (seen[comment.id] !== comment.version) throw new QuillfenError('object_changed', 409);
      }
      if (!answer.more) break;
      after = answer.cursor;
    }
  }

  /** Cards renamed to the id the service holds them under, with the boards this device gave them. */
  private readonly adopted = new Map<string, string[]>();

  /** After a pull: a card the service already held gets the boards this device had given it. */
  private adoptBoards(data: SyncTarget['data']): void {
    for (const [id, boards] of this.adopted) {
      const card = data.tasks[id];
      if (!card || !this.work.canWriteCard(card)) continue;
      const missing = boards.filter((board) => !card.data.boards.includes(board) && data.boards[board] && data.sharedBoards.includes(board));
      if (missing.length > 0) this.work.changeCard(card, { boards: [...card.data.boards, ...missing] });
    }
    this.adopted.clear();
  }

  /** An entry the service applied: versions follow its reply. */
  ack(entry: OutboxEntry, reply: CommandReply): void {
    const work = this.work;
    const data = work.data;
    // A reply naming the card the service already holds for a block applied nothing: its
    // version is someone else's.
    const inOrder = !reply.existing && reply.version === this.acknowledged + 1;
    if (inOrder) this.acknowledged = reply.version;
    const change = entry.change;
    const id = change.id as string;
    if (change.kind === 'task' && reply.existing && reply.id !== undefined && reply.id !== id) {
      // The block's card already exists on the service: this one becomes it, and what is still
      // to be sent of it follows; its own boards are added once the pull brought the card.
      const to = reply.id;
      const card = data.tasks[id];
      work.renameRemoteCard(id, to);
      work.applyRemote(() => {
        for (const queued of data.queue) {
          if (queued.attempted) continue;
          const next = queued.change as Record<string, unknown>;
          if ((next.kind === 'task' || (next.kind === 'remove' && next.object === 'task')) && next.id === id) next.id = to;
        }
      });
      this.counts.reset();
      if (card) this.adopted.set(to, [...card.data.boards]);
      return;
    }
    if (change.kind === 'task' && (change as { rebind?: unknown }).rebind === true && reply.versions) {
      const card = data.tasks[id];
      const moved = change as { page?: string | null; block?: string | null; patch?: Record<string, unknown> };
      if (card && reply.version > card.version) {
        // A pull since the rebind was queued put the card back on its old block: it moves now.
        const patched = applyPatch({ ...card, page: moved.page ?? null, block: moved.block ?? null }, moved.patch ?? {}, false);
        work.putRemoteCard({ ...patched, version: reply.version, versions: { ...card.versions, ...reply.versions } });
        work.applyRemote(() => {
          for (const queued of data.queue) {
            const next = queued.change as Record<string, unknown>;
            if (next.kind !== 'task' || next.id !== id || queued.attempted) continue;
            if (next.rebind === true) break;
            next.page = moved.page ?? null;
            next.block = moved.block ?? null;
          }
        });
        return;
      }
    }
    // The next change of the same object was based on the version before this one.
    const next = this.counts.has(data.queue, id) ? data.queue.find((e) => !e.attempted && e.change.id === id && (e.change.kind === change.kind || e.change.kind === 'remove')) : undefined;
    // A comment's or a resolve's reply may change a card removal's guard, a page removal the trash.
    const wider = change.kind === 'comment' || change.kind === 'resolve' || change.kind === 'remove';
    work.applyRemote(() => {
      if (change.kind === 'page') {
        const page = data.pages[id];
        if (page && page.version < reply.version) page.version = reply.version;
      } else if (change.kind === 'remove' && change.object === 'page') {
        work.settleTrashRemoval(entry, reply.version);
      } else if (change.kind === 'board') {
        const board = data.boards[id] as { version?: number } | undefined;
        if (board && (board.version ?? 0) < reply.version) board.version = reply.version;
      } else if (change.kind === 'comment' || change.kind === 'resolve') {
        const comment = data.comments[id] as { version?: number; task?: unknown } | undefined;
        if (comment && (comment.version ?? 0) < reply.version) data.comments[id] = { ...comment, version: reply.version };
        // This device's own comment is no unseen change of a card it is removing.
        const card = change.kind === 'comment' ? (change as { task?: unknown }).task : comment?.task;
        const removal = typeof card === 'string' ? data.queue.find((e) => !e.attempted && e.change.kind === 'remove' && e.change.object === 'task' && e.change.id === card) : undefined;
        if (removal) {
          const removing = removal.change as { guard?: { latest?: number; comments?: number } };
          const guard = removing.guard;
          const thread = removal.thread as { versions?: Record<string, number> } | undefined;
          const jumped = change.kind === 'resolve' && typeof entry.resolveAfter === 'number' && reply.version > entry.resolveAfter + 1;
          if (guard && (guard.latest ?? 0) < reply.version) removing.guard = { ...guard, latest: reply.version, ...(change.kind === 'comment' ? { comments: (guard.comments ?? 0) + 1 } : {}) };
          if (thread) removal.thread = { ...thread, versions: { ...thread.versions, [id]: reply.version } };
          // Someone else wrote in the discussion between the resolve being sent and applied.
          if (jumped && !data.issue) data.issue = { id: removal.id, code: 'object_changed' };
        }
      } else if (change.kind === 'task' && reply.versions) {
        const card = data.tasks[id] as { versions?: Record<string, number>; version?: number; data?: Record<string, unknown> } | undefined;
        if (card) {
          card.versions = { ...card.versions, ...reply.versions };
          card.version = Math.max(card.version ?? 0, reply.version);
          work.cardVersionsChanged(id);
          // A list transfer's cards and a rebind are read back as the service made them.
          const plain = !entry.transfer && (change as { rebind?: unknown }).rebind === undefined;
          if (inOrder && plain && card.version === reply.version && heldAsSent(card, reply.versions, change.patch)) this.echoes.set(id, reply.version);
          else this.echoes.delete(id);
        }
      }
      const expected = next?.change.expected;
      if (next && typeof expected === 'number' && expected < reply.version) next.change.expected = reply.version;
    }, wider ? undefined : next ? [next] : NONE);
  }

  // ---- uploads ----

  /** The upload step; `last` as the pull's. True when it ended with a pull (something went up). */
  private async upload(data: SyncTarget['data'], last?: () => void): Promise<boolean> {
    const work = this.work;
    let uploaded = false;
    let asked: Asked | null = null;
    // A body queued a moment ago may still wait for the save that writes it.
    if (data.uploads.some((upload) => !upload.error)) {
      await work.flush();
      this.guard(data);
    }
    for (const upload of [...data.uploads]) {
      if (upload.error) continue;
      const visibility = data.connection?.visibility;
      if (upload.visibility !== visibility) {
        this.setIssue({ id: upload.id, code: 'audience_changed' });
        break;
      }
      // Queued in this session, the bytes are at hand; else the cache's copy is read back, or,
      // for a folder's own file (registered by its digest), the file itself.
      let error: string | null = null;
      let bytes = work.heldUploads.get(upload.id) ?? null;
      if (!bytes) {
        const stored = await work.db.get(`${work.prefix}file:${upload.id}`);
        this.guard(data);
        if (stored !== null) bytes = decodeBase64(stored);
        else if (work.folder && typeof upload.digest === 'string' && typeof upload.path === 'string') {
          const read = await folderBytes(work.folder, upload.path, upload.digest);
          this.guard(data);
          if (typeof read === 'string') error = read;
          else bytes = read;
        } else error = 'not_found';
      }
      if (error === null && bytes) {
        try {
          const extension = typeof upload.sourceExtension === 'string' ? upload.sourceExtension : undefined;
          const answer = (await this.api.upload(this.project, upload.id, new UploadBody(bytes, upload.path as string, upload.visibility as number, extension))) as { mime?: unknown };
          this.guard(data);
          work.applyRemote(() => {
            const at = data.uploads.indexOf(upload);
            if (at >= 0) data.uploads.splice(at, 1);
          });
          work.heldUploads.delete(upload.id);
          if (answer?.mime === 'image/webp') await work.db.save([{ key: `${work.prefix}file:${upload.id}`, value: null }]);
          uploaded = true;
          // After the last one, the pull that follows asks for its first changes page while
          // this upload's save is written.
          if (!data.uploads.some((queued) => !queued.error)) asked = this.ask(data);
        } catch (e) {
          if (e instanceof Stale) throw e;
          const code = errorCode(e);
          if (statusOf(e) === 403) error = 'denied';
          else if (code === 'network' || code === 'unauthenticated' || code === 'denied') throw e;
          else error = code;
        }
      }
      if (error !== null) {
        work.applyRemote(() => (upload.error = error));
        work.heldUploads.delete(upload.id);
      }
      await this.save(data);
      if (error === 'denied') {
        await this.pull(data);
        this.checkPermission();
        return false;
      }
    }
    if (!uploaded) return false;
    await this.pull(data, undefined, last, false, asked);
    return true;
  }
}

/**
 * Whether the service's card after a reply is the card held here as far as the patch can tell:
 * its versions are the reply's, with no count of this device's own (a repaired edit's), and no
 * field the patch cleared is one the card lacks (the service keeps such a field as null).
 */
function heldAsSent(card: { versions?: Record<string, number>; data?: Record<string, unknown> }, versions: Record<string, number>, patch: unknown): boolean {
  if (ownCount(card.versions ?? {}) !== ownCount(versions)) return false;
  if (typeof patch !== 'object' || patch === null) return false;
  for (const key in patch) {
    if (!Object.hasOwn(patch, key)) continue;
    const value = (patch as Record<string, unknown>)[key];
    if (value === null && !parseBoardKey(key) && !(card.data && Object.hasOwn(card.data, key))) return false;
  }
  return true;
}

/** How many members of its own the object has, counted without a list of them (one reply each). */
function ownCount(of: object): number {
  let count = 0;
  for (const key in of) if (Object.hasOwn(of, key)) count++;
  return count;
}

/** Whether any file conflict waits, without a list of them (asked before every command). */
function anyConflict(conflicts: object): boolean {
  for (const key in conflicts) if (Object.hasOwn(conflicts, key)) return true;
  return false;
}

/**
 * A folder file's bytes when they still have the digest they were registered with; else the
 * upload's error: the read's code, or `attachment_changed`.
 */
async function folderBytes(folder: NonNullable<SyncTarget['folder']>, path: string, digest: string): Promise<Uint8Array | string> {
  let bytes: Uint8Array;
  try {
    bytes = decodeBase64(await folder.media(path));
  } catch (e) {
    return errorCode(e);
  }
  const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  const hex = Array.from(sum, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return hex === digest ? bytes : 'attachment_changed';
}
