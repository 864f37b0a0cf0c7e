// Shapes shared by the modules of the workspace object.

import type { FileRead } from '../files/folder';

/** What is known of one file on disk. `hash` and `text` both null: the file does not exist. */
export interface DiskState {
  hash: string | null;
  text: string | null;
  fileId: string | null;
  modified: number | null;
}

export function diskStateOf(file: FileRead | null | undefined): DiskState {
  if (!file) return { hash: null, text: null, fileId: null, modified: null };
  return { hash: file.hash, text: file.text, fileId: file.fileId, modified: file.modified };
}

export type ConflictReason = 'conflict' | 'file_removed' | 'read_only' | 'ambiguous_block' | 'private_replacement' | 'left_scope';

/** A page whose program text and file text could not be brought together. */
export interface FileConflict {
  page: string;
  /** The text both sides started from. */
  base: string;
  /** The program's text when the conflict arose, card checkboxes applied. */
  draft: string;
  /** The file's text; null when the file is gone. */
  disk: string | null;
  reason: ConflictReason;
  /** For `left_scope`: where the file went. */
  movedTo?: string;
}

export type ResolveChoice = 'draft' | 'disk' | 'manual' | 'both';

/** The signed-in account as the workspace sees it. */
export interface WorkUser {
  id: string;
  session?: string | null;
  expires?: number | null;
}

export type WorkState = 'local' | 'offline' | 'synced' | 'syncing' | 'paused' | 'expired' | 'revoked';

/** A tab of the navigation: its kind and the id of what it shows. */
export interface Tab {
  kind: string;
  id: string;
}

/** What an interrupted save would have written, how it failed and which project it belongs to. */
export type RecoveryArchive = 'keep' | 'history' | 'zip';

/** The cache entry of a page document. */
export interface CachedDoc {
  /**
   * A whole state of the document: held in the entry by earlier versions, now read from the
   * page's state key. Absent when that key does not hold the state the entry names.
   */
  state?: string;
  /** The tag of the whole state under the page's state key that `updates` follow. */
  stateTag?: string;
  /** The changes made since `state`, merged into one update; absent when there are none. */
  updates?: string;
  /**
   * The file's text the document was last reconciled with (folder projects), held whole. Entries
   * of earlier versions always hold it; now only an entry whose base is neither the file's text
   * as saved nor the document's own does (a refused change rebased on the text it started from).
   */
  base?: string;
  /**
   * The SHA-256 (hex, the folder store's hash) of that text when `base` is not held: the file's
   * text while the file still has this hash, else the document's own text with its cards' checks.
   * A save would otherwise carry and keep the page text twice.
   */
  baseHash?: string;
}
