// What the parts of the workspace object see of it and of each other. `Workspace` is the state
// the parts share (the record, what is known of the disk, the lifecycle and status, the hooks)
// with the window's few calls; none of the parts is in it. Each part declares the members it
// uses as a pick of it and gets the other parts it calls in its constructor or as named members
// of its host, so no part imports the object that composes them (work.ts) and no two parts import
// each other. This module imports no part.

import type { CacheStore, Release } from '../../store/cache';
import type { NavState, PageRecord, WorkspaceRecord, WorkspaceRecords } from '../records/records';
import type { CardRecord, PageMetadata } from '../files/sidefiles';
import type { FileRead, Folder, RecoveryDraft, TreeEntry } from '../files/folder';
import type { PageDoc } from '../document/pagedoc';
import type { PageTexts } from '../search/texts';
import type { Model } from './model';
import type { Hooked, PathConflict } from './remote';
import type { SerialQueue } from './serial';
import type { ConflictReason, DiskState, FileConflict, Tab, WorkState, WorkUser } from './types';

/**
 * Where the object is in its life; it only moves forward.
 * - `deferred`: the records and the tree come from the cache; page side files are not read yet.
 * - `cached`: the tree is still the cached one; the first scan has not finished.
 * - `inspecting`: the tree is the folder's; the watch's first reconciliation is under way.
 * - `open`: following the folder (a project without a folder starts here).
 * - `closed`: every change saved, documents dropped, the folder released.
 */
export type Phase = 'deferred' | 'cached' | 'inspecting' | 'open' | 'closed';

/** The state of one open project that its parts share. */
export interface Workspace extends Hooked {
  // ---- the record and the cache ----
  readonly db: CacheStore;
  readonly prefix: string;
  readonly records: WorkspaceRecords;
  /** The workspace record and its one write path. */
  readonly model: Model;
  readonly data: WorkspaceRecord;
  readonly user: WorkUser | null;
  readonly openedSession: string | null;
  /** Keeps the writes to the folder store and the cache in order. */
  readonly serial: SerialQueue;
  /** The bytes of uploads queued in this session, as the cache holds them, until they leave the queue. */
  readonly heldUploads: Map<string, Uint8Array>;

  // ---- what is known of the disk ----
  readonly folder: Folder | null;
  readonly disk: Map<string, DiskState>;
  readonly metadata: Map<string, PageMetadata>;
  readonly hashes: Map<string, string>;
  /** The text of every page as the search reads it. */
  readonly indexText: PageTexts;
  files: TreeEntry[];
  skipped: Set<string>;
  unreadable: Set<string>;

  // ---- the views' state kept here ----
  /** Other people's cursors, kept by the sync engine. */
  positions: Record<string, unknown>;
  activeUrl: unknown;
  initialCard: string | null;
  draftWrite: Promise<void> | null;

  // ---- the lifecycle and status ----
  readonly phase: Phase;
  /** Sets the phase an opening starts from. */
  begin(phase: Phase): void;
  /** Moves the lifecycle forward; a phase already passed is kept. */
  advance(to: Phase): void;
  readonly closed: boolean;
  readonly isClosed: boolean;
  readonly initialTree: boolean;
  readonly deferredMetadata: boolean;
  readonly awaitingDisk: boolean;
  readonly error: string | null;
  /** The project becomes read-only with this code until a retry. */
  fail(code: string): void;
  clearError(): void;
  readonly recovery: RecoveryDraft | null;
  readonly cachedRecovery: boolean;
  setRecovery(draft: RecoveryDraft | null, cached: boolean): void;
  state: WorkState;
  accessVersion: number;
  lifetime: AbortController;
  readonly accessSignal: AbortSignal;
  renewAccess(controller: AbortController): void;
  endAccess(): void;
  quiet(): void;
  release: Release | null;
  pathConflict: PathConflict | null;

  // ---- derived values ----
  /** A save is under way or waiting. */
  readonly busy: boolean;
  readonly docs: ReadonlyMap<string, PageDoc>;
  readonly nav: NavState;
  readonly conflicts: Record<string, FileConflict>;
  readonly connection: WorkspaceRecord['connection'];
  readonly pages: PageRecord[];
  readonly tasks: CardRecord[];
  readonly treeVersion: number;
  readonly headingNamesVersion: number;
  readonly active: Tab | null;
  readonly page: PageRecord | null;
  readonly folders: string[];
  readonly readOnly: boolean;
  canEdit(shared?: boolean): boolean;
  canWritePage(id: string): boolean;
  assertEdit(shared?: boolean): void;
  cardsFor(id: string): CardRecord[];
  cardShared(task: CardRecord): boolean | undefined;

  // ---- the window ----
  render(scope?: 'all' | 'cards' | 'text'): void;
  report(error: unknown): void;
  message(code: string): void;
}

/**
 * What loading documents and saving ask of the scan, which is made after them: the first look
 * at the folder, a full look again, and a page's file changed on disk.
 */
export interface DiskFollower {
  initial(): Promise<void>;
  reconcile(full: boolean): Promise<void>;
  external(page: PageRecord, base: string, file: FileRead | null): void;
  conflict(page: PageRecord, base: string, disk: string | null, reason: ConflictReason): FileConflict;
}
