// The recovery journal: a folder change whose commit failed, kept in the device cache until it
// is replayed, archived or discarded. Before anything is replayed or thrown away the folder
// must prove to be the same project, and a change can be copied out as a ZIP whose bytes
// depend only on the change, so that a saved copy can be checked against a fresh one.

import { isDesktop } from '../../shell/host/command';
import { fail, QuillfenError } from '../../shell/host/errors';
import { boardIn, type Boards } from '../cards/cards';
import { isTextPath, mediaFile } from '../files/media';
import { foldCase, isValidPath } from '../files/paths';
import {
  boardFile,
  collectMetadata,
  fitsBoard,
  formatJsonFile,
  metadataPath,
  projectMarker,
  projectMarkerPath,
  projectMarkerSchema,
  type BoardRecord,
} from '../files/sidefiles';
import { decodeBase64, isWellFormed } from '../files/text';
import type { CacheChange, CacheStore } from '../../store/cache';
import { INDEX, RECOVERY, recoverySlotKey } from '../../store/cachekeys';
import { storedZip, zipSize, type ZipEntry } from './zip';

// The records of the `local` command that a journal holds.
import type { DraftIdentity, RecoveryDraft, Write } from '../files/folder';
export type { DraftIdentity, RecoveryDraft, Write };

/** What the journal needs of a folder. */
export interface JournalFolder {
  read(path: string): Promise<{ text: string } | null>;
  commit(writes: Write[], cache: CacheChange[]): Promise<unknown>;
  restoreCache(identity: DraftIdentity, changes: CacheChange[]): Promise<unknown>;
}

/** A change: its file writes and its cache edits. */
export interface RecoveryIntent {
  writes: Write[];
  edits: CacheChange[];
}

export interface ReviewedRecovery {
  identity: DraftIdentity;
  writes: Write[];
  boards: Record<string, BoardRecord>;
}

interface StoredWrite {
  path: string;
  expected?: string | null;
  expectedId?: string | null;
  text?: string | number | null;
}

interface StoredEdit {
  key: string;
  value?: string | number | null;
}

interface Header {
  format?: unknown;
  identity?: unknown;
  writes: StoredWrite[];
  edits: StoredEdit[];
}

/** Copies larger than this are refused. */
const COPY_LIMIT = 268_435_456;
const PARALLEL = 16;
const SIDE_FOLDER = '.quillfen/';

function replaced(): QuillfenError {
  return new QuillfenError('folder_replaced');
}

function storage(): QuillfenError {
  return new QuillfenError('storage');
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Runs `task` for every index, 16 at a time, and gives the results in index order. */
export async function inParallel<T>(count: number, task: (index: number) => Promise<T>): Promise<T[]> {
  const results: T[] = [];
  for (let start = 0; start < count; start += PARALLEL) {
    const group = Array.from({ length: Math.min(PARALLEL, count - start) }, (_, i) => task(start + i));
    for (const result of await Promise.all(group)) results.push(result);
  }
  return results;
}

/** The project a marker text names. */
export function projectIdOf(text: string | null | undefined): string {
  if (!text) throw replaced();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw replaced();
  }
  const marker = projectMarkerSchema.safeParse(value);
  if (!marker.success) throw replaced();
  return marker.data.id;
}

/** The identity of a change to the project: whether it creates the marker, and that it names the project. */
export function identityOf(project: string | null | undefined, writes: readonly Write[]): DraftIdentity {
  if (typeof project !== 'string' || project === '') throw replaced();
  const markers = writes.filter((write) => write.path === projectMarkerPath);
  if (markers.length > 1) throw replaced();
  const marker = markers[0];
  if (marker) {
    if (marker.expected != null || marker.expectedId != null) throw replaced();
    if (projectIdOf(marker.text) !== project) throw replaced();
  }
  return { project, initial: marker !== undefined };
}

function validIdentity(value: unknown): value is DraftIdentity {
  return isObject(value) && typeof value.project === 'string' && value.project !== '' && typeof value.initial === 'boolean';
}

/** Passes when the folder's marker names the identity's project, or it has none and the change creates it. */
export async function verify(folder: JournalFolder, identity: DraftIdentity | null | undefined): Promise<void> {
  if (!validIdentity(identity)) throw replaced();
  const marker = await folder.read(projectMarkerPath);
  if (marker === null) {
    if (identity.initial) return;
    throw replaced();
  }
  if (projectIdOf(marker.text) !== identity.project) throw replaced();
}

/** The identity of a draft the folder store handed back, checked against the folder. */
export async function journal(folder: JournalFolder, draft: RecoveryDraft, expected?: string): Promise<DraftIdentity> {
  let project = draft.identity?.project;
  if (project === undefined) {
    const marker = draft.writes.find((write) => write.path === projectMarkerPath && write.text != null);
    if (marker) project = projectIdOf(marker.text);
  }
  if (!project || (expected !== undefined && project !== expected)) throw replaced();
  const identity = identityOf(project, draft.writes);
  if (draft.identity && draft.identity.initial !== identity.initial) throw replaced();
  await verify(folder, identity);
  return identity;
}

function sameWrite(a: Write, b: Write): boolean {
  return (
    a.path === b.path &&
    (a.expected ?? null) === (b.expected ?? null) &&
    (a.expectedId ?? null) === (b.expectedId ?? null) &&
    (a.text ?? null) === (b.text ?? null)
  );
}

const encoder = new TextEncoder();

/** The bytes of a write in the copy: text as UTF-8, media as the bytes its base64 holds. */
function copyBytes(path: string, text: string): Uint8Array {
  if (path.startsWith(SIDE_FOLDER) || isTextPath(path)) return encoder.encode(text);
  if (!mediaFile(path)) fail('unsupported');
  try {
    return decodeBase64(text);
  } catch {
    fail('unsupported');
  }
}

/**
 * A ZIP of the change for the user to keep: every written text, the project marker, and the
 * board files that the written cards need. The same inputs always give the same bytes.
 */
export function portableCopy(project: string, writes: readonly Write[], boards: Boards): Uint8Array {
  const entries: ZipEntry[] = [];
  const texts = new Map<string, string>();
  const folded = new Set<string>();
  let total = 0;
  const add = (path: string, data: Uint8Array): void => {
    const key = foldCase(path);
    if (folded.has(key)) fail('bad_path');
    folded.add(key);
    entries.push({ name: path, data });
    total += data.length;
    if (total > COPY_LIMIT) fail('too_large');
  };

  for (const write of writes) {
    const text = write.text;
    if (text == null) continue;
    const path = write.path;
    if (!isWellFormed(path) || !isWellFormed(text)) fail('bad_path');
    if (folded.has(foldCase(path))) fail('bad_path');
    if (!path.startsWith(SIDE_FOLDER) && !isValidPath(path)) fail('bad_path');
    add(path, copyBytes(path, text));
    if (path.startsWith(SIDE_FOLDER)) texts.set(path, text);
  }
  if (entries.length === 0) fail('recovery');

  if (!texts.has(projectMarkerPath)) {
    const marker = formatJsonFile(projectMarker(project));
    add(projectMarkerPath, encoder.encode(marker));
    texts.set(projectMarkerPath, marker);
  }

  const metadata = collectMetadata([...texts].map(([path, text]) => ({ path, text, hash: '' })));
  if (metadata.project !== project) throw replaced();

  const added = new Set<string>();
  for (const task of metadata.tasks.values()) {
    for (const id of task.data.boards) {
      if (metadata.boards.has(id)) continue;
      const board = boardIn(boards, id);
      if (!board || board.id !== id || !fitsBoard(task.data, board)) fail('invalid_metadata');
      if (added.has(id)) continue;
      added.add(id);
      add(metadataPath('boards', id), encoder.encode(formatJsonFile(boardFile(board))));
    }
  }

  if (zipSize(entries.map((entry) => ({ name: entry.name, size: entry.data.length }))) > COPY_LIMIT) {
    fail('too_large');
  }
  return storedZip(entries);
}

export class RecoveryJournal {
  static readonly verify = verify;
  static readonly journal = journal;
  static readonly portableCopy = portableCopy;

  readonly headerKey: string;

  constructor(
    readonly store: CacheStore,
    readonly prefix: string,
    /** On the desktop a cache-only replay goes through the folder store, which checks the marker. */
    readonly desktop: boolean = isDesktop(),
  ) {
    this.headerKey = prefix + RECOVERY;
  }

  private slotKey(slot: number): string {
    return this.prefix + recoverySlotKey(slot);
  }

  private isJournalKey(key: string): boolean {
    return key === this.headerKey || key.startsWith(`${this.headerKey}:`);
  }

  /** The changes that delete the stored record, slots first; not stored yet. */
  async clear(): Promise<CacheChange[]> {
    const slots = await this.store.keys(`${this.headerKey}:`);
    const slot = (key: string) => Number(key.slice(this.headerKey.length + 1));
    slots.sort((a, b) => slot(a) - slot(b) || (a < b ? -1 : a > b ? 1 : 0));
    return [...slots, this.headerKey].map((key) => ({ key, value: null }));
  }

  /** Keeps a failed change, replacing any earlier record, in one store transaction. */
  async save(change: RecoveryIntent, identity: DraftIdentity): Promise<void> {
    const changes = await this.clear();
    const slots: string[] = [];
    const slot = (text: string | null | undefined): number | null => (text == null ? null : slots.push(text) - 1);
    const writes = change.writes.map((write) => ({
      path: write.path,
      expected: write.expected ?? null,
      expectedId: write.expectedId ?? null,
      text: slot(write.text),
    }));
    const edits = change.edits
      .filter((edit) => !this.isJournalKey(edit.key))
      .map((edit) => ({ key: edit.key, value: slot(edit.value) }));
    slots.forEach((text, n) => changes.push({ key: this.slotKey(n), value: text }));
    changes.push({ key: this.headerKey, value: JSON.stringify({ format: 2, identity, writes, edits }) });
    await this.store.save(changes);
  }

  /** The change's index edit, parsed: it names the project the change belongs to. */
  index(edits: readonly { key: string; value?: unknown }[]): Record<string, unknown> & { id: string } {
    const key = this.prefix + INDEX;
    const found = edits.filter((edit) => edit.key === key && edit.value != null);
    if (found.length !== 1 || typeof found[0]!.value !== 'string') throw replaced();
    let value: unknown;
    try {
      value = JSON.parse(found[0]!.value);
    } catch {
      throw replaced();
    }
    if (!isObject(value) || typeof value.id !== 'string' || value.id === '') throw replaced();
    return value as Record<string, unknown> & { id: string };
  }

  /** The text of a slot; null for none. */
  async value(slot: unknown): Promise<string | null> {
    if (slot === null) return null;
    if (typeof slot !== 'number' || !Number.isSafeInteger(slot) || slot < 0) throw storage();
    const text = await this.store.get(this.slotKey(slot));
    if (text === null) throw storage();
    return text;
  }

  private async header(): Promise<Header | null> {
    const text = await this.store.get(this.headerKey);
    if (text === null) return null;
    let header: unknown;
    try {
      header = JSON.parse(text);
    } catch {
      throw storage();
    }
    if (!isObject(header) || !Array.isArray(header.writes) || !Array.isArray(header.edits)) throw storage();
    if (!header.writes.every((write) => isObject(write) && typeof write.path === 'string')) throw storage();
    if (!header.edits.every((edit) => isObject(edit) && typeof edit.key === 'string')) throw storage();
    return header as unknown as Header;
  }

  private async readWrites(writes: readonly StoredWrite[]): Promise<Write[]> {
    const texts = await inParallel(writes.length, (i) => this.value(writes[i]!.text ?? null));
    return writes.map((write, i) => ({ path: write.path, expected: write.expected ?? null, expectedId: write.expectedId ?? null, text: texts[i]! }));
  }

  private async readEdits(edits: readonly StoredEdit[]): Promise<CacheChange[]> {
    const values = await inParallel(edits.length, (i) => this.value(edits[i]!.value ?? null));
    return edits.map((edit, i) => ({ key: edit.key, value: values[i]! }));
  }

  private indexEdits(edits: readonly StoredEdit[]): StoredEdit[] {
    const key = this.prefix + INDEX;
    return edits.filter((edit) => edit.key === key && edit.value != null);
  }

  /** The stored change with its texts; with `onlyIndex`, of the edits only the index edit. */
  async readIntent(onlyIndex = false): Promise<RecoveryIntent | null> {
    const header = await this.header();
    if (!header) return null;
    if (!('format' in header)) return { writes: header.writes as Write[], edits: header.edits as CacheChange[] };
    if (header.format !== 2) fail('upgrade_required');
    const writes = await this.readWrites(header.writes);
    const edits = await this.readEdits(onlyIndex ? this.indexEdits(header.edits) : header.edits);
    return { writes, edits };
  }

  load(): Promise<RecoveryIntent | null> {
    return this.readIntent(false);
  }

  /** The identity of the stored record, checked against the expected project and the folder. */
  async identity(folder: JournalFolder, expected?: string): Promise<DraftIdentity | null> {
    const header = await this.header();
    if (!header) return null;
    let identity: DraftIdentity;
    if (!('format' in header)) {
      identity = identityOf(this.index(header.edits).id, header.writes as Write[]);
    } else if (header.format !== 2) {
      fail('upgrade_required');
    } else if (header.identity !== undefined) {
      if (!validIdentity(header.identity)) throw replaced();
      identity = { project: header.identity.project, initial: header.identity.initial };
      // A change that creates the marker writes it first.
      const first = header.writes[0];
      if (first && identity.initial !== (first.path === projectMarkerPath)) throw replaced();
    } else {
      const edits = await this.readEdits(this.indexEdits(header.edits));
      const markers = await this.readWrites(header.writes.filter((write) => write.path === projectMarkerPath));
      identity = identityOf(this.index(edits).id, markers);
    }
    if (expected !== undefined && identity.project !== expected) throw replaced();
    await verify(folder, identity);
    return identity;
  }

  /**
   * Re-reads and re-checks the stored record before the user decides on it; `check` fails
   * when the workspace closed or changed meanwhile.
   */
  async reviewed(
    folder: JournalFolder,
    project: string,
    draft: RecoveryDraft | null | undefined,
    check: () => void | Promise<void>,
  ): Promise<ReviewedRecovery | null> {
    const identity = await this.identity(folder, project);
    if (!identity) return null;
    await check();
    const record = await this.readIntent(true);
    if (!record) fail('stale_edit');
    await check();
    const index = this.index(record.edits);
    if (index.id !== project) throw replaced();
    if (record.writes.length > 0 && identityOf(project, record.writes).initial !== identity.initial) throw replaced();
    if (draft) {
      const same = draft.writes.length === record.writes.length && draft.writes.every((write, i) => sameWrite(write, record.writes[i]!));
      if (!same) fail('stale_edit');
    }
    const boards = isObject(index.boards) ? (index.boards as Record<string, BoardRecord>) : {};
    return { identity, writes: record.writes, boards };
  }

  /** Replays a stored record; the same step removes it. */
  async restore(folder: JournalFolder, identity: DraftIdentity, record: RecoveryIntent): Promise<void> {
    if (this.index(record.edits).id !== identity.project) throw replaced();
    const own = identityOf(identity.project, record.writes);
    if (record.writes.length > 0 && own.initial !== identity.initial) throw replaced();
    const changes = [...record.edits.map(({ key, value }) => ({ key, value })), ...(await this.clear())];
    await verify(folder, identity);
    if (record.writes.length > 0) await folder.commit(record.writes, changes);
    else await this.restoreCache(folder, identity, changes);
  }

  /** Cache changes of a project folder: through the folder store on the desktop. */
  async restoreCache(folder: JournalFolder, identity: DraftIdentity, changes: CacheChange[]): Promise<void> {
    if (this.desktop) await folder.restoreCache(identity, changes);
    else await this.store.save(changes);
  }
}
