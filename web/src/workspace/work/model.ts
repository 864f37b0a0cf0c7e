// The workspace record and the one way it changes. A write says where it comes from and goes
// through a method here, which marks for saving what it changed and redraws the window once for
// the whole write, so no writer pairs a change with its marks by hand. Writes made inside another
// write join it: they share its source and its one redraw. A write from the cloud project is
// never queued back to it.

import type { BoardRecord, CardRecord } from '../files/sidefiles';
import type { Scope } from '../files/paths';
import type { Connection, NavState, OutboxChange, OutboxEntry, PageRecord, WorkspaceRecord } from '../records/records';
import type { FileConflict } from './types';

/** A write that changes no outbox entry in place. */
const NONE: readonly OutboxEntry[] = [];

/** Where a change comes from. */
export type Source = 'user' | 'disk' | 'remote' | 'agent' | 'import';

/** The items a save writes one by one: a page's document and side file, a board file, a card file. */
export type ItemKind = 'pages' | 'boards' | 'tasks';

/**
 * How a write is shown: `all` redraws the window; `cards` the window without its frame (the
 * sidebar and the head show no card), for a write of local cards alone; `text` only what follows
 * a page's text (the editors, outline and find), so a keystroke does not redraw the sidebar and
 * tabs; `later` nothing yet, because the operation it is part of (a scan, the opening) redraws
 * once at its end.
 */
export type Redraw = 'all' | 'cards' | 'text' | 'later';

/**
 * When a change of the navigation state is stored: `save` with the save its write leads to;
 * `now` at once, redrawn; `shown` shortly, redrawn at once (a folder expanded); `soon` shortly,
 * nothing redrawn (a seen mark); `later` by whatever stores the navigation next, because the
 * caller stores it itself or it can wait.
 */
export type NavStore = 'save' | 'now' | 'shown' | 'soon' | 'later';

/** What the model tells saving and the window. */
export interface ModelHost {
  /** The item's file and cache entry are written with the next save (the page's record too). */
  mark(kind: ItemKind, id: string): void;
  /** The page's record is stored with the next save. */
  touch(id: string): void;
  /** The card's record (changed in place, or adopted from its file) is stored with the next save. */
  touchCard(id: string): void;
  /**
   * What a write changed in place of the outbox's entries: the entries named, or any of them
   * (null) when the write does not say. Entries queued or taken out need no naming.
   */
  entries(changed: readonly OutboxEntry[] | null): void;
  /** A save is due and the window redraws. */
  changed(scope?: 'text' | 'cards'): void;
  /** The change joins the cloud project's outbox. */
  queue(change: OutboxChange): void;
  /** The navigation state of this device, which the navigation keeps. */
  nav(): NavState;
  /** Stores the navigation state, at once or shortly; a failure is reported. */
  persistNav(now: boolean): void;
  /** Redraws the window without a save. */
  render(): void;
}

/** Fields of a page record to set; a field given as undefined is removed. */
export type PageFields = { [K in keyof PageRecord]?: PageRecord[K] | undefined };

/** What a multi-card operation puts back when one of its steps fails. */
export interface HeldCards {
  boards: Record<string, BoardRecord>;
  tasks: Record<string, CardRecord>;
  sharedBoards: string[];
  /** The outbox length before the operation. */
  queue: number;
}

/** The fields of a page record that say which file it is and whether it can be read as it is. */
const STATE_FIELDS: ReadonlySet<string> = new Set(['path', 'fileId', 'shared', 'missing', 'review']);

/** Card changes the model names by id, newest last; past twice this many the oldest go. */
const CARD_LOG = 256;

export class Model {
  readonly data: WorkspaceRecord;
  readonly #host: ModelHost;
  #source: Source | null = null;
  #wrote = false;
  #tree = 0;
  #pageStates = 0;
  #headingNames = 0;
  #cards = 0;
  /** The card each of the last revisions put or removed; null where the whole set was replaced. */
  #cardLog: (string | null)[] = [];

  constructor(data: WorkspaceRecord, host: ModelHost) {
    this.data = data;
    this.#host = host;
  }

  /** Moves whenever a card record is put, removed or put back: the same count means the same cards. */
  get cardRevision(): number {
    return this.#cards;
  }

  /**
   * The ids of the cards put or removed since `revision`; null when that is not known: too long
   * ago, or cards were adopted or put back as a whole since.
   */
  cardsChangedSince(revision: number): ReadonlySet<string> | null {
    const steps = this.#cards - revision;
    const log = this.#cardLog;
    if (steps < 0 || steps > log.length) return null;
    const ids = new Set<string>();
    for (let k = log.length - steps; k < log.length; k++) {
      const id = log[k]!;
      if (id === null) return null;
      ids.add(id);
    }
    return ids;
  }

  #cardChanged(id: string | null): void {
    this.#cards++;
    this.#cardLog.push(id);
    if (this.#cardLog.length > 2 * CARD_LOG) this.#cardLog = this.#cardLog.slice(-CARD_LOG);
  }

  /** The source of the write under way; null outside a write. */
  get source(): Source | null {
    return this.#source;
  }

  /** Raised by every change of the page tree: pages added, removed, moved, missing; folders. */
  get treeVersion(): number {
    return this.#tree;
  }

  /**
   * Raised by every change of which pages there are and of their state: a record added or
   * removed, its path, file, sharing, missing or review state set (file identities also when a
   * commit's files are installed), a conflict put or settled, the cloud link made or ended. The
   * same count means the same pages in the same state.
   */
  get pageStateVersion(): number {
    return this.#pageStates;
  }

  /** The page records took their files' new identities in place (a commit's files were installed). */
  filesInstalled(): void {
    this.#pageStates++;
  }

  /** Raised by every change of a page's heading name. */
  get headingNamesVersion(): number {
    return this.#headingNames;
  }

  /** The folder listing changed beyond the records (files, attachments). */
  treeChanged(): void {
    this.#tree++;
  }

  /**
   * Runs `fn` (synchronously) as one write: what it changes through this model is marked as it
   * goes, and the window redraws once at the end, even when `fn` fails halfway. `entries` names
   * the outbox entries `fn` itself changes in place (none: `[]`); without it any may have changed.
   */
  write<T>(source: Source, fn: () => T, redraw: Redraw = 'all', entries?: readonly OutboxEntry[]): T {
    this.#host.entries(entries ?? null);
    if (this.#source !== null) return fn();
    this.#source = source;
    this.#wrote = false;
    try {
      return fn();
    } finally {
      const wrote = this.#wrote;
      this.#source = null;
      this.#wrote = false;
      if (wrote && redraw !== 'later') this.#host.changed(redraw === 'all' ? undefined : redraw);
    }
  }

  // ---- pages ----

  /** A new page record; its document, if it has one, is marked with `pageChanged`. */
  addPage(source: Source, page: PageRecord, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        this.data.pages[page.id] = page;
        this.#tree++;
        this.#pageStates++;
        this.#host.touch(page.id);
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /** Sets fields of a page record; nothing is marked when none of them changes. */
  page(source: Source, page: PageRecord, fields: PageFields, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        const record = page as Record<string, unknown>;
        let changed = false;
        for (const [key, value] of Object.entries(fields)) {
          if (value === undefined ? !(key in record) : record[key] === value) continue;
          if (value === undefined) delete record[key];
          else record[key] = value;
          changed = true;
          if (key === 'path' || key === 'missing') this.#tree++;
          else if (key === 'headingName') this.#headingNames++;
          if (STATE_FIELDS.has(key)) this.#pageStates++;
        }
        if (!changed) return;
        this.#host.touch(page.id);
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /** The page's document or side file changed: both are written with the next save. */
  pageChanged(source: Source, id: string, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        this.#host.mark('pages', id);
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /** Removes a page record with its comments; the next save deletes its side file and cache entry. */
  removePage(source: Source, id: string, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        delete this.data.pages[id];
        for (const [key, comment] of Object.entries(this.data.comments)) {
          if ((comment as { page?: unknown }).page === id) delete this.data.comments[key];
        }
        this.#tree++;
        this.#pageStates++;
        this.#host.mark('pages', id);
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  // ---- boards and cards ----

  /** At opening: boards and cards as their files hold them join the record, with nothing to write back. */
  adoptFiles(boards: Iterable<BoardRecord>, cards: Iterable<CardRecord>): void {
    for (const board of boards) this.data.boards[board.id] = board;
    for (const card of cards) {
      this.data.tasks[card.id] = card;
      this.#host.touchCard(card.id);
    }
    this.#cardChanged(null);
  }

  /** Puts a board record; `shared` adds it to the cloud project's boards. */
  board(source: Source, board: BoardRecord, shared = false): void {
    this.write(source, () => {
      this.data.boards[board.id] = board;
      if (shared && !this.data.sharedBoards.includes(board.id)) this.data.sharedBoards.push(board.id);
      this.#host.mark('boards', board.id);
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Removes a board record; the next save deletes its file. */
  removeBoard(source: Source, id: string, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        delete this.data.boards[id];
        this.data.sharedBoards = this.data.sharedBoards.filter((other) => other !== id);
        this.#host.mark('boards', id);
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  card(source: Source, card: CardRecord, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        this.data.tasks[card.id] = card;
        this.#cardChanged(card.id);
        this.#host.mark('tasks', card.id);
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /**
   * The card's record changed in place, beyond what its file holds (the versions a reply of the
   * service gives): only the cache is written again.
   */
  cardRecordChanged(source: Source, id: string): void {
    this.write(source, () => {
      this.#host.touchCard(id);
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Removes a card record with its comments; the next save deletes its file. */
  removeCard(source: Source, id: string): void {
    this.write(source, () => {
      delete this.data.tasks[id];
      this.#cardChanged(id);
      for (const [key, comment] of Object.entries(this.data.comments)) {
        if ((comment as { task?: string }).task === id) delete this.data.comments[key];
      }
      this.#host.mark('tasks', id);
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Puts back the boards and cards a failed multi-card operation held, and drops what it queued. */
  restoreCards(source: Source, held: HeldCards): void {
    this.write(source, () => {
      this.data.boards = held.boards;
      this.data.tasks = held.tasks;
      this.#cardChanged(null);
      this.data.sharedBoards = held.sharedBoards;
      this.data.queue.splice(held.queue);
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Puts a comment, or removes it when `comment` is undefined. */
  comment(source: Source, id: string, comment: Record<string, unknown> | undefined): void {
    this.write(source, () => {
      if (comment === undefined) delete this.data.comments[id];
      else this.data.comments[id] = comment;
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Puts a cloud asset's record, or removes it when `asset` is undefined; the file list follows. */
  asset(source: Source, id: string, asset: Record<string, unknown> | undefined): void {
    this.write(source, () => {
      if (asset === undefined) {
        if (!Object.hasOwn(this.data.assets, id)) return;
        delete this.data.assets[id];
      } else {
        this.data.assets[id] = asset;
      }
      this.#tree++;
      this.#wrote = true;
    }, undefined, NONE);
  }

  // ---- the rest of the record ----

  /** Puts a page's conflict, or settles it when `conflict` is undefined. */
  conflict(source: Source, id: string, conflict: FileConflict | undefined, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        if (conflict === undefined) {
          if (!(id in this.data.conflicts)) return;
          delete this.data.conflicts[id];
        } else {
          this.data.conflicts[id] = conflict;
        }
        this.#pageStates++;
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /** The folders of the project that hold no page. */
  folders(source: Source, folders: string[], redraw?: Redraw): void {
    // Every full scan lists the folders again: the same list is no change of the tree, which
    // would have the window build the tree of a large project again.
    const held = this.data.folders;
    if (held.length === folders.length && held.every((folder, k) => folder === folders[k])) return;
    this.write(
      source,
      () => {
        this.data.folders = folders;
        this.#tree++;
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /** A folder of the project, kept until it is removed. */
  addFolder(source: Source, path: string): void {
    this.write(source, () => {
      if (!this.data.folders.includes(path)) this.data.folders.push(path);
      this.#tree++;
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** The trash entries and the trash intents; undefined removes the member. */
  trash(source: Source, member: 'trash' | 'trashIntents', value: unknown, redraw?: Redraw): void {
    this.write(
      source,
      () => {
        if (value === undefined) {
          if (!(member in this.data)) return;
          delete this.data[member];
        } else {
          this.data[member] = value;
        }
        this.#wrote = true;
      },
      redraw,
      NONE,
    );
  }

  /** The project is linked to a cloud project: its connection and the folders shared with it. */
  link(source: Source, connection: Connection, scopes: Scope[]): void {
    this.write(source, () => {
      this.data.connection = connection;
      this.data.scopes = scopes;
      this.#pageStates++;
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Ends the cloud link: the connection and everything that belonged to the cloud project go. */
  unlink(source: Source): void {
    this.write(source, () => {
      const data = this.data;
      data.connection = null;
      data.scopes = [];
      data.sharedBoards = [];
      data.queue.splice(0);
      data.uploads.splice(0);
      data.comments = {};
      data.people = [];
      data.assets = {};
      data.issue = null;
      this.#pageStates++;
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** Sets fields of the cloud connection; `text` when the window shows none of them (or will redraw anyway). */
  connection(source: Source, fields: Record<string, unknown>, redraw: 'all' | 'text' = 'all'): void {
    this.write(source, () => {
      if (!this.data.connection) return;
      Object.assign(this.data.connection, fields);
      this.#wrote = true;
    }, redraw, NONE);
  }

  // ---- the navigation of this device ----

  nav(source: Source, fn: (nav: NavState) => void, store: NavStore = 'save'): void {
    this.write(source, () => {
      fn(this.#host.nav());
      if (store === 'save') this.#wrote = true;
      else if (store !== 'later') this.#host.persistNav(store === 'now');
      if (store === 'now' || store === 'shown') this.#host.render();
    }, undefined, NONE);
  }

  // ---- the outbox ----

  /** Queues a change for the cloud project, unless the write came from it. */
  queue(source: Source, change: OutboxChange): void {
    this.write(source, () => {
      if (this.#source === 'remote') return;
      this.#host.queue(change);
      this.#wrote = true;
    }, undefined, NONE);
  }

  /** The outbox entries from `start` on are sent together, as one list transfer. */
  transfer(source: Source, start: number): void {
    const entries = this.data.queue.slice(start);
    this.write(
      source,
      () => {
        if (entries.length === 0) return;
        entries.forEach((entry, index) => (entry.transfer = { first: entries[0]!.id, index, size: entries.length }));
        this.#wrote = true;
      },
      undefined,
      entries,
    );
  }

  /** Takes entries out of the outbox: what a failed operation queued, or an entry it undoes. */
  unqueue(source: Source, start: number, count?: number): OutboxEntry[] {
    return this.write(source, () => {
      const queue = this.data.queue;
      let removed: OutboxEntry[];
      // A sent head leaves by `shift`, which the script engine does in place; a splice at the
      // front of a queue of thousands moves every entry behind it.
      if (start === 0 && count === 1) removed = queue.length > 0 ? [queue.shift()!] : [];
      else removed = count === undefined ? queue.splice(start) : queue.splice(start, count);
      if (removed.length > 0) this.#wrote = true;
      return removed;
    }, undefined, NONE);
  }
}
