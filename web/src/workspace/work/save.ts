// Saving: changes are marked, a short timer gathers them, and one save turns every marked item
// into a single journaled commit together with every cache edit of the project. A commit refused
// because another program wrote a page file meanwhile is merged with that file and sent again;
// any other failed commit leaves its change in the recovery journal and the project read-only
// until the user retries or reviews the recovery.

import * as Y from 'yjs';
import { cacheEdit, type CacheChange } from '../../store/cache';
import { RecoveryJournal, type DraftIdentity } from '../records/journal';
import { docKey, NAV, RECOVERY } from '../../store/cachekeys';
import type { OutboxChange, OutboxEntry, PageRecord } from '../records/records';
import { newId } from '../../shell/host/command';
import { QuillfenError, errorCode } from '../../shell/host/errors';
import { holdPoint } from '../../shell/host/testpoint';
import { applyPatch, staleBoardRefs } from '../cards/cards';
import type { CommitResult, FileRead, OpenedFolder, RecoveryDraft, Write } from '../files/folder';
import { mediaFile } from '../files/media';
import { detectMoves, foldCase, hasAncestorIn } from '../files/paths';
import {
  boardFile,
  formatJsonFile,
  loadMetadata,
  metadataPath,
  projectMarker,
  projectMarkerPath,
  cardFile,
  type PageMetadata,
} from '../files/sidefiles';
import { decodeBase64, encodeBase64 } from '../files/text';
import { patchOf, PATCH_UNITS, type Patch } from '../files/patch';
import { drawsFrames, pauseForPage } from '../imports/pause';
import type { PageDoc } from '../document/pagedoc';
import type { Documents } from './documents';
import type { Model } from './model';
import type { DiskFollower, Workspace } from './ports';
import { steadyFiles } from './steady';
import { diskStateOf, type DiskState } from './types';
import { dropCachedDoc } from './cachedoc';
import { adoptOutside } from './outside';
import { pageFilesOf, type BuiltFile } from './sidefile';
import { SAVE_SLICE_MS, Slices, textHash } from './slices';

/** Whether a file is still the one a write expected to replace. */
function kept(write: Write, file: FileRead | null): boolean {
  return (file?.hash ?? null) === (write.expected ?? null) && (!write.expectedId || file?.fileId === write.expectedId);
}

export const SAVE_MS = 90;
export const SYNCED_SAVE_MS = 30;
const SIDE_FOLDER = '.quillfen/';
const PAGE_SIDE_FOLDER = '.quillfen/pages/';
/** Pages of more blocks than this start building their side files in a task after the save's capture. */
const SLICED_ROWS = 2048;
/** After this many refused saves in a row, each new attempt waits a save delay first. */
const REFUSALS_BEFORE_PAUSE = 3;
/** A folder that refuses this many saves in a row, each settled, stops saving after all. */
const REFUSALS_LIMIT = 64;

/** Whether two lists hold the same writes, field for field. */
export function sameWrites(a: readonly Write[], b: readonly Write[]): boolean {
  return (
    a.length === b.length &&
    a.every(
      (write, k) =>
        write.path === b[k]!.path &&
        (write.expected ?? null) === (b[k]!.expected ?? null) &&
        (write.expectedId ?? null) === (b[k]!.expectedId ?? null) &&
        (write.text ?? null) === (b[k]!.text ?? null),
    )
  );
}

export function journalOf(work: Pick<Workspace, 'db' | 'prefix'>): RecoveryJournal {
  return new RecoveryJournal(work.db, work.prefix, true);
}

function mergeUpdates(a: string, b: string): string {
  return encodeBase64(Y.mergeUpdates([decodeBase64(a), decodeBase64(b)]));
}

/** The members of the workspace that saving uses. */
export type SaveHost = Pick<
  Workspace,
  | 'db'
  | 'prefix'
  | 'records'
  | 'folder'
  | 'disk'
  | 'hashes'
  | 'metadata'
  | 'conflicts'
  | 'nav'
  | 'state'
  | 'error'
  | 'recovery'
  | 'cachedRecovery'
  | 'setRecovery'
  | 'closed'
  | 'deferredMetadata'
  | 'serial'
  | 'pathConflict'
  | 'onSaved'
  | 'beforeSave'
  | 'saveDue'
  | 'onFilesInstalled'
  | 'render'
  | 'report'
  | 'fail'
  | 'clearError'
>;

/** Card file texts by the built file, which is kept per card data: a card saved twice is formatted once. */
const cardTexts = new WeakMap<object, string>();

/** A page's part of one save, with what it was built from (see `Saver.stillHolds`). */
interface PagePart {
  stamp: number | undefined;
  doc: PageDoc;
  path: string;
  /** Whether the page's files are written (a folder, no conflict, not missing). */
  files: boolean;
  text: string;
  disk: DiskState | undefined;
  sideExpected: string | null;
  last: PageMetadata | undefined;
  write: Write | null;
  patch: { base: string; hash: Promise<string> } | null;
  side: { path: string; expected: string | null; build: Promise<BuiltFile | null> } | null;
  state: CacheChange | null;
  edit: CacheChange;
  hashed: Promise<void> | null;
  stored: () => void;
}

function cardText(file: object): string {
  let text = cardTexts.get(file);
  if (text === undefined) {
    text = formatJsonFile(file);
    cardTexts.set(file, text);
  }
  return text;
}

/**
 * What is waiting to be saved and how far saving got: the marked items with the stamp of their
 * last change, file writes and cache edits to send along, and the change of the last failed save.
 */
export class Saver {
  private readonly work: SaveHost;
  private readonly dirty = new Map<string, number>();
  private readonly fileOps = new Map<string, Write>();
  private readonly cacheOps = new Map<string, CacheChange>();
  /** Raised by every change; `flushed` is the stamp the last save captured. */
  private stamp = 0;
  private flushed = 0;
  private saving = false;
  /** A flush's loop runs: it saves until nothing waits, whatever is changed meanwhile. */
  private looping = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The save `saveNow` asked for, waiting for the window's next frame. */
  private asked: Promise<void> | null = null;
  /** While a card operation stages its marks, they gather here. */
  private staging: Set<string> | null = null;
  /** The stamp of the last failed save whose change the recovery journal holds. */
  private journaledStamp: number | null = null;
  /** The writes of the last failed save, to recognise them on disk should they have landed. */
  private failedWrites: Write[] | null = null;
  /** Page records changed since the last save's records were prepared (every change goes through the model). */
  private touched = new Set<string>();
  /** Card records put, removed or changed in place since the last save's records were prepared. */
  private touchedCards = new Set<string>();
  /**
   * Outbox entries changed in place since the last save's records were prepared, when every
   * write since named them; null when one did not, or nothing was written (then something was
   * changed beside the model), so that the save compares every entry.
   */
  private touchedEntries: Set<OutboxEntry> | null = null;
  private entriesNamed = false;
  /** Refused saves in a row that were settled by reading the files again. */
  private refusals = 0;
  /** Parts of pages changed while a save was being written, built for the next save (see `buildAhead`). */
  private readonly ahead = new Map<string, PagePart>();
  /** The commit being written: its save's moment and the items it took. */
  private inFlight: { captured: number; sent: ReadonlySet<string> } | null = null;
  private aheadRun: Promise<void> | null = null;
  private aheadAgain = false;
  /** Callers of `savedThrough`, each with the count of changes it waits for. */
  private readonly waiters: { through: number; resolve: () => void; reject: (error: unknown) => void }[] = [];

  private readonly model: Model;
  private readonly documents: Documents;
  private readonly follower: DiskFollower;

  constructor(work: SaveHost, model: Model, documents: Documents, follower: DiskFollower) {
    this.work = work;
    this.model = model;
    this.documents = documents;
    this.follower = follower;
  }

  /** Whether a change of the item waits to be saved (or is being saved). */
  waiting(kind: 'pages' | 'boards' | 'tasks', id: string): boolean {
    const key = `${kind}:${id}`;
    return this.dirty.has(key) || !!this.staging?.has(key);
  }

  /** Notes a changed page record, so that the next save writes it. */
  touch(id: string): void {
    this.touched.add(id);
  }

  /** Notes a card record changed in place, so that the next save writes it. */
  touchCard(id: string): void {
    this.touchedCards.add(id);
  }

  /** Notes outbox entries a write changed in place; null: any of them. */
  touchEntries(changed: readonly OutboxEntry[] | null): void {
    if (changed === null) this.touchedEntries = null;
    else if (this.touchedEntries || !this.entriesNamed) {
      this.touchedEntries ??= new Set();
      for (const entry of changed) this.touchedEntries.add(entry);
    }
    this.entriesNamed = true;
  }

  /** A save runs or a change waits for one. */
  get busy(): boolean {
    return this.saving || this.stamp !== this.flushed;
  }

  /** A save is under way. */
  get running(): boolean {
    return this.saving;
  }

  /** Nothing waits, or the only change waiting is the one the recovery journal holds. */
  get settled(): boolean {
    return this.stamp === this.flushed;
  }

  get journaled(): boolean {
    return this.journaledStamp !== null && this.journaledStamp === this.stamp;
  }

  /** Marks of card items gather until `finishCardStage`. */
  beginCardStage(): void {
    this.staging ??= new Set();
  }

  get stagingCards(): boolean {
    return this.staging !== null;
  }

  /** Forgets every waiting change: the recovery that held them was archived. */
  discard(): void {
    this.ahead.clear();
    this.dirty.clear();
    this.fileOps.clear();
    this.cacheOps.clear();
    this.flushed = this.stamp;
    this.settleWaiters();
  }

  stop(): void {
    this.ahead.clear();
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.settleWaiters(true);
  }

  /** The count of changes so far, for `savedThrough`. */
  get changes(): number {
    return this.stamp;
  }

  /**
   * Resolves once every change up to the count (`changes`) is saved, by whichever save takes it
   * in. Unlike `flush` it does not wait for the changes made meanwhile: a long run of changes
   * (a long pull) goes on while the disk writes what came before. Fails when that save fails;
   * resolves when the workspace closes or loses its access, as nothing more is saved then.
   */
  savedThrough(through: number): Promise<void> {
    if (this.flushed >= through || this.work.closed) return Promise.resolve();
    if (this.work.error) return Promise.reject(new QuillfenError(this.work.error));
    const waited = new Promise<void>((resolve, reject) => this.waiters.push({ through, resolve, reject }));
    // A save under way goes on until nothing waits; otherwise the timer starts one.
    if (!this.saving && !this.timer) this.changed();
    return waited;
  }

  /**
   * Saves what waits once the window's next frame is drawn, without the timer's wait, and
   * resolves once every change made so far is saved. Unlike `flush` it does not wait for the
   * changes made meanwhile: while the user types and each save takes longer than the pause
   * between keys, a flush lasts until the typing stops. The frame comes first because the caller
   * (an agent's call, hundreds a second) comes between a key and the frame that shows it: a save
   * started there puts its work before that frame. Fails when that save fails.
   */
  saveNow(): Promise<void> {
    const through = this.stamp;
    if (this.flushed >= through || this.work.closed) return Promise.resolve();
    if (this.work.error) return Promise.reject(new QuillfenError(this.work.error));
    const waited = new Promise<void>((resolve, reject) => this.waiters.push({ through, resolve, reject }));
    // A loop under way takes this change in before it ends; so does one started meanwhile.
    if (!this.looping) {
      this.asked ??= pauseForPage().then(() => {
        this.asked = null;
        if (!this.looping && this.stamp !== this.flushed) this.flush().catch((e: unknown) => this.work.report(e));
      });
    }
    return waited;
  }

  /** Resolves the waiters whose changes are saved; `end`: the others too, `failure`: rejects them. */
  private settleWaiters(end = false, failure?: unknown): void {
    for (let k = 0; k < this.waiters.length; ) {
      const waiter = this.waiters[k]!;
      if (waiter.through <= this.flushed || end) waiter.resolve();
      else if (failure !== undefined) waiter.reject(failure);
      else {
        k++;
        continue;
      }
      this.waiters.splice(k, 1);
    }
  }

  mark(kind: 'pages' | 'boards' | 'tasks', id: string): void {
    const key = `${kind}:${id}`;
    if (this.staging) {
      this.staging.add(key);
      return;
    }
    this.stamp++;
    this.dirty.set(key, this.stamp);
    if (kind === 'pages') this.touched.add(id);
    else if (kind === 'tasks') this.touchedCards.add(id);
  }

  finishCardStage(restored?: ReadonlySet<string>): void {
    const staged = this.staging;
    this.staging = null;
    if (!staged) return;
    let marked = false;
    for (const key of staged) {
      const colon = key.indexOf(':');
      const kind = key.slice(0, colon) as 'pages' | 'boards' | 'tasks';
      const id = key.slice(colon + 1);
      if (kind !== 'pages' && restored?.has(id)) continue;
      this.mark(kind, id);
      marked = true;
    }
    if (marked) this.changed();
  }

  /** A file write beyond the pages' own (a deletion, an installed file), sent with the next save. */
  extraWrite(op: Write): void {
    this.fileOps.delete(op.path);
    this.fileOps.set(op.path, op);
  }

  /** Takes back a write not yet sent, when the change it belonged to is undone. */
  dropExtraWrite(path: string): void {
    this.fileOps.delete(path);
  }

  /**
   * Whether a save waiting or under way may write the page's file: a change of the page, a write
   * beyond the pages' own to its path, or the project's first save, which writes the marker.
   */
  mayWrite(id: string, path: string): boolean {
    return this.busy && (this.waiting('pages', id) || this.writesTo(foldCase(path)) || !this.work.hashes.has(projectMarkerPath));
  }

  /** Whether a write beyond the pages' own waits for a path, compared by folded form. */
  writesTo(folded: string): boolean {
    for (const path of this.fileOps.keys()) if (foldCase(path) === folded) return true;
    return false;
  }

  /** Raised each time a commit is sent; a listing taken across one is stale. */
  commits = 0;

  cache(change: CacheChange): void {
    this.cacheOps.delete(change.key);
    this.cacheOps.set(change.key, change);
  }

  queue(change: OutboxChange): void {
    const work = this.work;
    const connection = this.model.data.connection;
    if (!connection) return;
    const entries = this.model.data.queue;
    const last = entries[entries.length - 1];
    const visibility = connection.visibility as number;
    if (
      last &&
      !last.transfer &&
      !this.staging &&
      !last.attempted &&
      last.visibility === visibility &&
      last.change.id === change.id &&
      last.id !== this.model.data.issue?.id
    ) {
      if (last.change.kind === 'page' && change.kind === 'page' && change.path === undefined) {
        const held = last.change;
        this.touchEntries([last]);
        held.update = mergeUpdates(held.update, change.update);
        if (change.checks && change.checks.length > 0) {
          held.checks = [...new Set([...(held.checks ?? []), ...change.checks])];
        }
        return;
      }
      if (last.change.kind === 'board' && change.kind === 'board' && !(last.change.data as { closed?: unknown } | undefined)?.closed && !(change.data as { closed?: unknown } | undefined)?.closed) {
        this.touchEntries([last]);
        last.change.data = change.data;
        return;
      }
    }
    const entry: OutboxEntry = { id: newId(), visibility, change, queued: Date.now() };
    entries.push(entry);
  }

  changed(scope?: 'text' | 'cards'): void {
    const work = this.work;
    if (this.staging) return;
    this.stamp++;
    if (this.inFlight) this.buildAheadSoon();
    work.render(scope);
    if (this.timer || work.closed || work.error) return;
    const fast = this.commandsWait();
    // While the user types, the timer falls due about when the next key comes (a key arms it and
    // the next follows at a typist's pace): the save starts after the window's next frame, so
    // that its first task does not hold back the frame that shows that key.
    const start = () => {
      if (this.timer !== timer) return;
      this.timer = null;
      this.flush().catch((e: unknown) => work.report(e));
    };
    const timer = setTimeout(() => (this.pacedByFrames() ? void pauseForPage().then(start) : start()), fast ? SYNCED_SAVE_MS : SAVE_MS);
    this.timer = timer;
    if (fast) work.saveDue?.();
  }

  /** Commands wait in the outbox for this save before they may be sent: it goes soon. */
  private commandsWait(): boolean {
    return this.work.state === 'synced' && this.work.onSaved !== undefined && this.model.data.queue.length > 0;
  }

  /** Whether a save while typing waits for the window's next frame: never when commands wait on it. */
  private pacedByFrames(): boolean {
    return drawsFrames() && !this.commandsWait();
  }

  /**
   * The slices of a save's long work. While the window draws frames (and no commands wait on the
   * save), a slice hands the thread back until after the next frame, not to a zero timer: the
   * next slice, due between a key and the frame that shows it, held that frame back by its length.
   */
  private slices(): Slices {
    return this.pacedByFrames() ? new Slices(SAVE_SLICE_MS, pauseForPage) : new Slices();
  }

  async flush(): Promise<void> {
    const work = this.work;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    try {
      await work.serial.run(async () => {
        this.looping = true;
        try {
          while (!work.closed && work.state !== 'revoked' && this.stamp !== this.flushed) {
            if (work.error) throw new QuillfenError(work.error);
            await this.write();
            this.settleWaiters();
            // Changed while it was written: the user is typing, and the next save's first task
            // goes after the frame, not between a key and the frame that shows it (unless
            // commands wait on it).
            if (this.stamp !== this.flushed && this.pacedByFrames()) await pauseForPage();
          }
        } finally {
          this.looping = false;
        }
      });
    } catch (e) {
      this.settleWaiters(false, e);
      throw e;
    }
    this.settleWaiters(work.closed || work.state === 'revoked');
    if (
      !work.closed &&
      (this.model.data.queue.length > 0 || this.model.data.uploads.length > 0 || (work.state === 'paused' && Object.keys(work.conflicts).length === 0)) &&
      !this.model.data.issue &&
      !work.error &&
      !work.pathConflict
    ) {
      work.onSaved?.();
    }
  }

  /** One save; runs only inside `flush`, inside the serial queue. */
  private async write(): Promise<void> {
    const work = this.work;
    if (work.closed || this.flushed === this.stamp) return;
    if (work.recovery) throw new QuillfenError('recovery');
    const folder = work.folder;
    // The first side file of a page in a session signs all its blocks: that is done in slices
    // before the moment of the save is taken, so that it costs keys no wait (a page of a
    // thousand blocks signs for some milliseconds).
    const slices = this.slices();
    for (const key of [...this.dirty.keys()]) {
      const doc = key.startsWith('pages:') && folder ? this.documents.docs.get(key.slice(6)) : undefined;
      if (doc) await doc.prepareAnchors(slices);
    }
    if (work.closed || this.flushed === this.stamp) return;
    if (work.recovery) throw new QuillfenError('recovery');
    work.beforeSave?.();
    const prefix = work.prefix;
    const captured = this.stamp;
    const sentKeys = new Set(this.dirty.keys());
    const writes: Write[] = [];
    const sentCache = [...this.cacheOps.values()];
    const sentFiles = [...this.fileOps.values()];
    const edits: CacheChange[] = [...sentCache];
    /** Page side files written with content, by path. */
    const sideContent = new Map<string, PageMetadata>();
    /** Page entries that name their base by the hash of a text written now, hashed below. */
    const hashed: Promise<void>[] = [];
    /** Told once the page states sent now are stored. */
    const storedStates: (() => void)[] = [];
    /** Page side files built after the loop, each with the place of its write among the writes. */
    const sides: Promise<{ at: number; write: Write } | null>[] = [];
    /** Long texts whose files this program knows: they are sent as patches of those files. */
    const patching: { write: Write; base: string; hash: Promise<string> | null }[] = [];
    const patches = new Map<Write, Patch>();

    const sideWrite = (path: string, content: unknown, text?: string): void => {
      const expected = work.hashes.get(path) ?? null;
      if (expected === null && content === undefined) return;
      writes.push({ path, expected, text: content === undefined ? null : (text ?? formatJsonFile(content)) });
    };

    for (const key of this.dirty.keys()) {
      const colon = key.indexOf(':');
      const kind = key.slice(0, colon);
      const id = key.slice(colon + 1);
      if (kind === 'pages') {
        const page = this.model.data.pages[id];
        if (!page) {
          edits.push(...dropCachedDoc(prefix, id));
          if (folder) sideWrite(metadataPath('pages', id), undefined);
          continue;
        }
        const doc = this.documents.docs.get(id);
        if (!doc) continue;
        const ahead = this.ahead.get(id);
        const part = ahead && this.stillHolds(ahead, key, id, page, doc) ? ahead : this.pagePart(id, page, doc, slices);
        if (part.write) {
          writes.push(part.write);
          if (part.patch) patching.push({ write: part.write, ...part.patch });
        }
        if (part.side) {
          const at = writes.length;
          const { path, expected } = part.side;
          sides.push(
            part.side.build.then((built) => {
              if (!built) return null;
              sideContent.set(path, built.checked);
              const write: Write = { path, expected, text: built.text };
              if (expected !== null && built.base !== undefined && built.text.length >= PATCH_UNITS) patching.push({ write, base: built.base, hash: null });
              return { at, write };
            }),
          );
        }
        if (part.state) edits.push(part.state);
        storedStates.push(part.stored);
        edits.push(part.edit);
        if (part.hashed) hashed.push(part.hashed);
      } else if (kind === 'boards' && folder) {
        const board = this.model.data.boards[id];
        sideWrite(metadataPath('boards', id), board ? boardFile(board) : undefined);
      } else if (kind === 'tasks' && folder) {
        let task = this.model.data.tasks[id];
        if (task && task.data.inboxAt !== undefined && task.data.inboxAt !== null) continue;
        if (task && this.model.data.connection) {
          const stale = staleBoardRefs(task.data, this.model.data.boards);
          if (stale) task = applyPatch(task, stale, false);
        }
        const file = task ? cardFile(task) : undefined;
        sideWrite(metadataPath('tasks', id), file, file && cardText(file));
      }
    }
    this.ahead.clear();
    // The records and the navigation of the same moment as the pages.
    const sentTouched = this.touched;
    const sentCards = this.touchedCards;
    const sentEntries = this.entriesNamed ? this.touchedEntries : null;
    this.touched = new Set();
    this.touchedCards = new Set();
    this.touchedEntries = null;
    this.entriesNamed = false;
    const retouch = () => {
      for (const id of sentTouched) this.touched.add(id);
      for (const id of sentCards) this.touchedCards.add(id);
      this.touchEntries(sentEntries === null ? null : [...sentEntries]);
    };
    const prepared = work.records.prepare(this.model.data, sentTouched, sentCards, sentEntries ?? undefined);
    const nav = cacheEdit(prefix + NAV, work.nav);
    let built: { at: number; write: Write }[];
    try {
      built = (await Promise.all(sides)).filter((side) => side !== null);
    } catch (e) {
      retouch();
      throw e;
    }
    // Each in its place, the last first so that the places before it stay where they were.
    for (const { at, write } of built.reverse()) writes.splice(at, 0, write);
    for (const op of sentFiles) writes.push(op);
    if (folder && writes.length > 0 && !work.hashes.has(projectMarkerPath)) {
      writes.unshift({ path: projectMarkerPath, expected: null, text: formatJsonFile(projectMarker(this.model.data.id)) });
    }
    edits.push(...prepared.edits);
    edits.push(nav);
    if (folder && writes.length > 0) edits.push({ key: prefix + RECOVERY, value: null });
    const identity: DraftIdentity = { project: this.model.data.id, initial: !work.hashes.has(projectMarkerPath) };
    try {
      if (hashed.length > 0) await Promise.all(hashed);
      for (const { write, base, hash } of patching) {
        const patch = await patchOf(base, write.text!, hash, () => slices.pass());
        if (patch) patches.set(write, patch);
      }
    } catch (e) {
      retouch();
      throw e;
    }

    this.saving = true;
    // A save that lands changes nothing the window draws but the status, which follows the saves
    // itself: while typing goes on, saves come several a second.
    let quiet = false;
    try {
      if (folder && writes.length > 0) {
        this.commits++;
        const sending = folder.commit(writes, edits, patches);
        this.inFlight = { captured, sent: sentKeys };
        this.buildAheadSoon();
        const result = await sending;
        await this.installCommit(writes, result, sideContent, prepared.installed);
      } else if (folder && edits.some((edit) => edit.key === prefix + RECOVERY)) {
        await RecoveryJournal.verify(folder, identity);
        await journalOf(work).restoreCache(folder, identity, edits);
      } else {
        await work.db.save(edits);
      }
      prepared.committed();
      for (const done of storedStates) done();
      for (const [key, stamp] of [...this.dirty]) if (stamp <= captured) this.dirty.delete(key);
      for (const op of sentFiles) if (this.fileOps.get(op.path) === op) this.fileOps.delete(op.path);
      for (const op of sentCache) if (this.cacheOps.get(op.key) === op) this.cacheOps.delete(op.key);
      this.flushed = captured;
      work.clearError();
      this.refusals = 0;
      this.journaledStamp = null;
      this.failedWrites = null;
      // Saved documents may leave memory now.
      this.documents.trim();
      quiet = true;
    } catch (e) {
      // The records were not written: the next save looks at the same pages again.
      retouch();
      let journaled = false;
      if (folder && errorCode(e) === 'conflict' && this.refusals < REFUSALS_LIMIT) {
        // Another program wrote a file after it was read. The change is journaled first, so
        // that a crash before it is saved again loses nothing; then the files are read again,
        // outside edits merged, and the loop of `flush` saves once more.
        journaled = (await this.journal(writes, edits, identity, captured)) === null;
        const held = holdPoint('save.refused');
        if (held) await held;
        if (await this.settleRefusal(writes, sentFiles, sideContent)) {
          // The journaled change is retired with the next save, whether or not it writes files.
          if (journaled) for (const change of await journalOf(work).clear()) this.cache(change);
          this.refusals++;
          if (this.refusals > REFUSALS_BEFORE_PAUSE) await new Promise((resolve) => setTimeout(resolve, SAVE_MS));
          return;
        }
      }
      work.fail(errorCode(e));
      if (folder) await this.keepFailedChange(writes, edits, identity, captured, journaled);
      throw e;
    } finally {
      this.inFlight = null;
      this.saving = false;
      work.render(quiet ? 'text' : 'all');
    }
  }

  /**
   * A page's part of the save taken now: its file's write, its side file's (built in slices),
   * its cache entry, with what they were made from.
   */
  private pagePart(id: string, page: PageRecord, doc: PageDoc, slices: Slices): PagePart {
    const work = this.work;
    const folder = work.folder !== null;
    const text = folder ? this.documents.text(id) : doc.text;
    const disk = folder ? work.disk.get(page.path) : undefined;
    const sidePath = metadataPath('pages', id);
    const part: PagePart = {
      stamp: this.dirty.get(`pages:${id}`),
      doc,
      path: page.path,
      files: folder && !work.conflicts[id] && !page.missing,
      text,
      disk,
      sideExpected: work.hashes.get(sidePath) ?? null,
      last: work.metadata.get(id),
      write: null,
      patch: null,
      side: null,
      state: null,
      edit: { key: work.prefix + docKey(id), value: null },
      hashed: null,
      stored: () => {},
    };
    // Encoding a page of megabytes for its hash takes tens of milliseconds: in turns of its own.
    let hash: Promise<string> | undefined;
    const hashOf = (): Promise<string> => (hash ??= textHash(text, slices));
    if (part.files) {
      if (!disk || disk.text !== text) {
        part.write = { path: page.path, expected: disk?.hash ?? null, text };
        if (disk?.hash && disk.fileId) part.write.expectedId = disk.fileId;
        // A long page travels as its change to the text on disk, named by the text's hash.
        if (disk?.hash && disk.text !== null && text.length >= PATCH_UNITS) part.patch = { base: disk.text, hash: hashOf() };
      }
      // The content is this moment's; the file is checked and written in slices, a long page's
      // from a later task on, so that the task that takes the moment holds no build (the first
      // of a page of a thousand blocks writes every entry: tens of milliseconds).
      const content = doc.metadata(id, page.path);
      const start = content.anchors.length > SLICED_ROWS ? slices.turn() : Promise.resolve();
      const files = pageFilesOf(work.metadata);
      const { sideExpected, last } = part;
      part.side = { path: sidePath, expected: sideExpected, build: start.then(() => files.build(content, last, sideExpected !== null, slices)) };
    }
    // The entry names its base, the text written, by hash: the commit carries the text once.
    const { state, entry, stored } = this.documents.cacheEntry(id);
    part.state = state;
    part.stored = stored;
    const edit = part.edit;
    if (!folder) edit.value = entry(undefined);
    else if (disk?.hash && disk.text === text) edit.value = entry(disk.hash);
    else part.hashed = hashOf().then((hash) => void (edit.value = entry(hash)));
    return part;
  }

  /** Whether a part built ahead is still the one the save taken now would build. */
  private stillHolds(part: PagePart, key: string, id: string, page: PageRecord, doc: PageDoc): boolean {
    const work = this.work;
    return (
      part.stamp === this.dirty.get(key) &&
      part.doc === doc &&
      part.path === page.path &&
      part.files === (work.folder !== null && !work.conflicts[id] && !page.missing) &&
      part.disk === work.disk.get(page.path) &&
      part.sideExpected === (work.hashes.get(metadataPath('pages', id)) ?? null) &&
      part.last === work.metadata.get(id) &&
      part.text === this.documents.text(id)
    );
  }

  /**
   * While a commit is being written, the pages changed since its save was taken are built for
   * the next save: a long pull applies the next pages in that time, and building their files
   * after the commit, as the next save begins, would wait on the disk's time and then add its
   * own. The next save takes a part only if nothing it was built from has moved since (see
   * `stillHolds`), else builds it again; pages of the save being written are left to it. Pages
   * changed later during the commit (the pull's next changes pages) are built as they come.
   */
  private buildAheadSoon(): void {
    const flight = this.inFlight;
    if (!flight) return;
    // One run at a time; changes made during a run start one more after it.
    if (this.aheadRun) {
      this.aheadAgain = true;
      return;
    }
    this.aheadRun = this.buildAhead(flight).then(() => {
      this.aheadRun = null;
      if (!this.aheadAgain) return;
      this.aheadAgain = false;
      this.buildAheadSoon();
    });
  }

  private async buildAhead(flight: { captured: number; sent: ReadonlySet<string> }): Promise<void> {
    const work = this.work;
    const due = [...this.dirty].filter(([key, stamp]) => stamp > flight.captured && key.startsWith('pages:') && !flight.sent.has(key)).map(([key]) => key.slice(6));
    if (due.length === 0) return;
    const slices = this.slices();
    const current = () => !work.closed && !work.recovery && work.folder !== null && this.inFlight === flight;
    try {
      for (const id of due) {
        const doc = this.documents.docs.get(id);
        if (doc) await doc.prepareAnchors(slices);
        if (!current()) return;
      }
      for (const id of due) {
        const key = `pages:${id}`;
        const page = this.model.data.pages[id];
        const doc = this.documents.docs.get(id);
        if (!page || !doc || !this.dirty.has(key)) continue;
        const built = this.ahead.get(id);
        if (built && this.stillHolds(built, key, id, page, doc)) continue;
        const part = this.pagePart(id, page, doc, slices);
        // A part never taken must not leave a failure unheard; one taken reports it in its save.
        for (const promise of [part.side?.build, part.patch?.hash, part.hashed]) void promise?.catch(() => undefined);
        this.ahead.set(id, part);
      }
    } catch {
      // The next save builds its pages itself, and meets the failure there.
      this.ahead.clear();
    }
  }

  /** Takes the commit's answer into the model: new hashes, file identities and disk texts. */
  private async installCommit(
    writes: readonly Write[],
    result: CommitResult,
    sideContent: ReadonlyMap<string, PageMetadata>,
    installed: (ids: ReadonlyMap<string, string>) => Promise<void>,
  ): Promise<void> {
    const work = this.work;
    const ids = new Map<string, string>();
    const expected = new Map<string, string>();
    writes.forEach((write, k) => {
      const hash = result.hashes[k] ?? null;
      const fileId = result.ids[k] ?? null;
      const path = write.path;
      if (path.startsWith(SIDE_FOLDER)) {
        if (hash) work.hashes.set(path, hash);
        else work.hashes.delete(path);
        const content = sideContent.get(path);
        if (content && path.startsWith(PAGE_SIDE_FOLDER)) work.metadata.set(content.id, content);
      } else if (mediaFile(path)) {
        // Attachments are not tracked as texts.
      } else if (hash) {
        if (!fileId) throw new QuillfenError('io');
        work.disk.set(path, { text: write.text ?? null, hash, fileId, modified: result.modified[k] ?? null });
        ids.set(path, fileId);
        if (write.expectedId) expected.set(path, write.expectedId);
      } else {
        work.disk.delete(path);
      }
    });
    if (ids.size === 0) return;
    work.onFilesInstalled?.(ids, expected);
    // The records take the new identities in place, outside a write of the model.
    this.model.filesInstalled();
    try {
      await installed(ids);
    } catch (e) {
      // The commit itself succeeded; only the cached copy of the identities is behind.
      work.report(e);
    }
  }

  /** Keeps a failed save's change in the recovery journal; the store's failure, or null. */
  private async journal(writes: Write[], edits: CacheChange[], identity: DraftIdentity, captured: number): Promise<unknown> {
    try {
      await journalOf(this.work).save({ writes, edits }, identity);
      this.journaledStamp = captured;
      this.failedWrites = writes;
      return null;
    } catch (e) {
      return e;
    }
  }

  /** After a failed save: the change goes to the recovery journal, and the folder store is asked for a draft. */
  private async keepFailedChange(writes: Write[], edits: CacheChange[], identity: DraftIdentity, captured: number, journaled: boolean): Promise<void> {
    const work = this.work;
    const folder = work.folder!;
    const refused = journaled ? null : await this.journal(writes, edits, identity, captured);
    if (refused !== null) work.fail(errorCode(refused));
    try {
      const draft = await folder.recover();
      if (draft) {
        await RecoveryJournal.journal(folder, draft, this.model.data.id);
        work.setRecovery(draft, false);
      }
    } catch (e) {
      if (errorCode(e) === 'folder_replaced') work.fail('folder_replaced');
    }
  }

  /**
   * After a commit refused because a file it writes changed since it was read: reads every
   * written file again. A write that landed after all (the folder store finished it) is taken
   * into the model; a page file another program changed is merged into its document as a scan
   * would merge it, and only an overlap becomes that page's conflict. True when the save can be
   * sent again; false when the refusal is not an outside page edit (a side file changed, or the
   * folder store holds another change), which leaves the project read-only as before.
   */
  private async settleRefusal(writes: readonly Write[], sentFiles: readonly Write[], sideContent: ReadonlyMap<string, PageMetadata>): Promise<boolean> {
    const work = this.work;
    const folder = work.folder!;
    // A file that changed while the commit was applied leaves its intent in the folder store;
    // it holds this very save, which stays marked, so it goes to page history and is sent anew.
    let draft: RecoveryDraft | null;
    try {
      draft = await folder.recover();
      if (draft) {
        if (!sameWrites(draft.writes, writes) || writes.some((write) => mediaFile(write.path))) return false;
        await folder.archive(await RecoveryJournal.journal(folder, draft, this.model.data.id));
      }
    } catch {
      return false;
    }
    if (work.closed) return false;

    const texts = writes.filter((write) => !mediaFile(write.path));
    const files = new Map<string, FileRead | null>();
    try {
      for await (const batch of folder.batches(texts.map((write) => write.path))) {
        for (const item of batch) {
          if (item.error) return false;
          files.set(item.path, item.file);
        }
      }
      // Page files another program changed are read again until they hold still.
      const changed = new Map<string, FileRead | null>();
      for (const write of texts) {
        const file = files.get(write.path) ?? null;
        if (!write.path.startsWith(SIDE_FOLDER) && !kept(write, file) && (file?.text ?? null) !== (write.text ?? null)) changed.set(write.path, file);
      }
      await steadyFiles(folder, changed, () => work.closed);
      for (const [path, file] of changed) files.set(path, file);
    } catch {
      return false;
    }
    if (work.closed) return false;

    const landed: Write[] = [];
    const outside: { page: PageRecord; file: FileRead | null }[] = [];
    let explained = false;
    for (const write of texts) {
      const file = files.get(write.path) ?? null;
      if (kept(write, file)) continue;
      if ((file?.text ?? null) === (write.text ?? null)) {
        landed.push(write);
        continue;
      }
      if (write.path.startsWith(SIDE_FOLDER)) return false;
      const page = this.pageAt(write.path);
      if (!page || !this.documents.docs.has(page.id)) return false;
      // A scan that read the file while this commit was under way made the page's conflict: the
      // page is out of the next save, its text held by the conflict.
      if (work.conflicts[page.id]) {
        explained = true;
        continue;
      }
      outside.push({ page, file });
    }
    // A refusal that no file explains is not another program's write.
    if (!draft && !explained && landed.length === 0 && outside.length === 0) return false;

    // The files that landed are new files on disk as much as a commit's: whoever follows page
    // files by identity hears of them before the records take the new identities.
    const ids = new Map<string, string>();
    const expected = new Map<string, string>();
    for (const write of landed) {
      const file = files.get(write.path) ?? null;
      if (!file || write.path.startsWith(SIDE_FOLDER) || mediaFile(write.path)) continue;
      ids.set(write.path, file.fileId);
      if (write.expectedId) expected.set(write.path, write.expectedId);
    }
    if (ids.size > 0) work.onFilesInstalled?.(ids, expected);
    for (const write of landed) {
      const file = files.get(write.path) ?? null;
      const path = write.path;
      if (path.startsWith(SIDE_FOLDER)) {
        if (file) work.hashes.set(path, file.hash);
        else work.hashes.delete(path);
        const content = sideContent.get(path);
        if (content && file && path.startsWith(PAGE_SIDE_FOLDER)) work.metadata.set(content.id, content);
      } else if (file) {
        work.disk.set(path, diskStateOf(file));
        const page = Object.values(this.model.data.pages).find((candidate) => candidate.path === path);
        if (page && page.fileId !== file.fileId) this.model.page('disk', page, { fileId: file.fileId }, 'later');
      } else {
        work.disk.delete(path);
      }
      const op = sentFiles.find((sent) => sent.path === path);
      if (op && this.fileOps.get(path) === op) this.fileOps.delete(path);
    }

    for (const { page, file } of outside) {
      const before = work.disk.get(page.path);
      const old = before?.text ?? null;
      if (old !== null && old !== (file?.text ?? null)) {
        try {
          await folder.remember(page.path, old);
        } catch (e) {
          work.report(e);
        }
        if (work.closed) return false;
      }
      if (page.shared && file && before?.fileId && file.fileId !== before.fileId) {
        work.disk.set(page.path, diskStateOf(file));
        this.follower.conflict(page, old ?? '', file.text, 'private_replacement');
      } else {
        this.follower.external(page, old ?? '', file);
      }
    }
    return true;
  }

  private pageAt(path: string): PageRecord | undefined {
    return Object.values(this.model.data.pages).find((candidate) => candidate.path === path && !candidate.missing);
  }

  // ---------------------------------------------------------------------------
  // Leaving the error state

  /**
   * Whether a side file that differs from the held hash holds what the last failed save meant
   * to write there: that save's commit was finished by the folder store after all.
   */
  private async landed(path: string, writes: readonly Write[]): Promise<boolean> {
    const work = this.work;
    const write = writes.find((candidate) => candidate.path === path);
    if (!write || !work.folder) return false;
    const file = await work.folder.read(path);
    return (file?.text ?? null) === (write.text ?? null);
  }

  async retry(): Promise<void> {
    const work = this.work;
    const folder = work.folder;
    if (folder) {
      const opened = await folder.command<OpenedFolder>('open', {});
      folder.selection.watching = opened.watching;
      if (opened.recovery) {
        await RecoveryJournal.journal(folder, opened.recovery, this.model.data.id);
        folder.selection.recovery = opened.recovery;
        work.setRecovery(opened.recovery, false);
        work.render();
        return;
      }
      // A change that never reached the folder store is replayed when the project is opened again.
      if (work.recovery && work.cachedRecovery) throw new QuillfenError('recovery');
      // The folder store finished the draft, or the last failed save, meanwhile: their side
      // files are on disk now and are no outside change.
      const finished = [...(this.failedWrites ?? []), ...(work.recovery?.writes ?? [])];
      folder.selection.recovery = null;
      work.setRecovery(null, false);

      const loaded = await loadMetadata(folder, true, () => work.closed);
      if (loaded.project !== null ? loaded.project !== this.model.data.id : work.hashes.has(projectMarkerPath)) {
        throw new QuillfenError('folder_replaced');
      }
      /** Side files another program changed: taken below, with this program's changes put back. */
      const outside = new Set<string>();
      for (const [path, held] of [...work.hashes]) {
        const now = loaded.hashes.get(path);
        if (now === held) continue;
        if (!(await this.landed(path, finished))) {
          outside.add(path);
          continue;
        }
        if (now === undefined) work.hashes.delete(path);
        else work.hashes.set(path, now);
      }
      if (!work.deferredMetadata) {
        for (const path of loaded.hashes.keys()) {
          if (work.hashes.has(path) || outside.has(path)) continue;
          if (!(await this.landed(path, finished))) {
            outside.add(path);
            continue;
          }
          work.hashes.set(path, loaded.hashes.get(path)!);
        }
      }
      const adopted = await adoptOutside(
        { work, model: this.model, docs: this.documents.docs, mark: (kind, id) => this.mark(kind, id), waiting: (kind, id) => this.waiting(kind, id) },
        loaded,
        [...outside],
      );
      // Page side files whose write landed: the held content is what the folder holds now.
      for (const page of loaded.lookup.values()) {
        const path = metadataPath('pages', page.id);
        if (finished.some((write) => write.path === path) && work.hashes.get(path) === loaded.hashes.get(path)) {
          work.metadata.set(page.id, page);
        }
      }

      const listing = await folder.tree();
      const unreadable = new Set(listing.skipped);
      const report = detectMoves(Object.values(this.model.data.pages), listing.entries, this.model.data.scopes, unreadable);
      const noted: { id: string; before: ReturnType<typeof diskStateOf>; file: Awaited<ReturnType<typeof folder.read>> }[] = [];
      const loadedPages = [...this.documents.docs.keys()]
        .map((id) => this.model.data.pages[id])
        .filter((page): page is NonNullable<typeof page> => !!page && !page.missing && !work.conflicts[page.id] && !hasAncestorIn(unreadable, page.path));
      const byPath = new Map(loadedPages.map((page) => [page.path, page]));
      for await (const batch of folder.batches([...byPath.keys()])) {
        for (const item of batch) {
          if (item.error) throw new QuillfenError(item.error);
          const page = byPath.get(item.path)!;
          // A page never written yet has no disk state: a file there now is someone else's.
          const before = work.disk.get(page.path) ?? diskStateOf(null);
          const file = item.file;
          if ((file?.hash ?? null) !== before.hash || (file?.fileId ?? null) !== before.fileId) noted.push({ id: page.id, before, file });
        }
      }

      // Deletions and other extra writes of the failed save that landed after all are done.
      for (const [path, op] of [...this.fileOps]) {
        if (!finished.includes(op) || !(await this.landed(path, finished))) continue;
        this.fileOps.delete(path);
        if ((op.text ?? null) === null) work.disk.delete(path);
      }

      work.clearError();
      // Pages without a document take their icon and heading name from the folder's side file.
      const described = adopted.described.flatMap((id) => this.model.data.pages[id] ?? []);
      if (described.length > 0) await this.documents.describeFiles(described);
      const bases = this.documents.takeUnmergedBases();
      for (const { id, before, file } of noted) {
        const page = this.model.data.pages[id];
        if (!page) continue;
        const base = bases.get(id) ?? before.text ?? '';
        const intended = this.failedWrites?.find((write) => write.path === page.path);
        if (intended && (intended.text ?? null) === (file?.text ?? null)) {
          // The failed save's own write: the folder store finished it after all.
          work.disk.set(page.path, diskStateOf(file));
          if (file) this.model.page('disk', page, { fileId: file.fileId }, 'later');
          continue;
        }
        if (file && before.hash === null && !work.disk.get(page.path)?.hash) {
          // A file appeared where this page's first write had to create one: both texts stay.
          work.disk.set(page.path, diskStateOf(file));
          this.follower.conflict(page, '', file.text, 'conflict');
        } else if (file && before.fileId && file.fileId !== before.fileId && !finished.some((write) => write.path === page.path)) {
          work.disk.set(page.path, diskStateOf(file));
          this.follower.conflict(page, base, file.text, page.shared ? 'private_replacement' : 'conflict');
        } else if (report.replaced.has(id)) {
          work.disk.set(page.path, diskStateOf(file));
          this.follower.conflict(page, base, file?.text ?? null, 'private_replacement');
        } else {
          this.follower.external(page, base, file);
        }
      }
    } else {
      work.clearError();
    }

    try {
      const journal = journalOf(work);
      for (const change of await journal.clear()) this.cache(change);
      if (folder) await journal.identity(folder, this.model.data.id);
    } catch (e) {
      work.fail(errorCode(e));
      work.render();
      throw e;
    }
    this.failedWrites = null;
    this.changed();
    await this.flush();
    if (folder) await this.follower.reconcile(true);
  }
}
