// Name and path rules of project files, the path helpers, the folded comparison form, the
// mapping between local folders and a linked cloud project and the detection of pages moved
// outside the program.
//
// The rules here are deliberately stricter than the folder store's own, so that a
// path accepted here is accepted there and on every platform a project travels to.

import { fail } from '../../shell/host/errors';
import { isWellFormed } from './text';

export interface Scope {
  /** Local folder path; empty for the whole project. */
  readonly folder: string;
  /** The folder's path in the cloud project; empty for its root. */
  readonly name: string;
}

const MAX_NAME_BYTES = 255;
const MAX_PATH_BYTES = 1600;
const MAX_PARTS = 64;

// `<>:"/\|?*`, C0 controls, DEL and C1 controls.
const BAD_CHARS = /[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/;
// Device names, also with white space and an extension after them.
const DEVICE = /^(?:aux|con|prn|nul|clock\$|conin\$|conout\$|(?:com|lpt)[0-9\u00b9\u00b2\u00b3])\s*(?:\.|$)/i;
const BUILD_FOLDERS = new Set(['node_modules', 'target', 'build', 'dist', '__pycache__']);

/** Number of bytes of the text in UTF-8 (a lone surrogate counts as its 3-byte replacement). */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

export function isValidName(name: string): boolean {
  if (name === '' || name.startsWith('.')) return false;
  if (name.endsWith('.') || name.endsWith(' ')) return false;
  // A lone surrogate cannot be written as UTF-8: the folder store would see a different name
  // than the one shown here.
  if (BAD_CHARS.test(name) || !isWellFormed(name)) return false;
  if (utf8Length(name) > MAX_NAME_BYTES) return false;
  if (DEVICE.test(name)) return false;
  return !BUILD_FOLDERS.has(name.toLowerCase());
}

export function isValidPath(path: string): boolean {
  if (utf8Length(path) > MAX_PATH_BYTES) return false;
  const parts = path.split('/');
  return parts.length <= MAX_PARTS && parts.every(isValidName);
}

/**
 * `isValidPath` for many paths in few folders: each folder's names are checked once. Only what
 * a folder's verdict, byte count and segment count are is kept, as many folders as are asked.
 * `also` is a rule of the caller's that holds for a path when it holds for its folder and its
 * name apart (a rule of characters the slash passes); its folder verdict is kept with these.
 */
export function validPathTest(also: (text: string) => boolean = () => true): (path: string) => boolean {
  const folders = new Map<string, { bytes: number; parts: number } | null>();
  return (path) => {
    const cut = path.lastIndexOf('/');
    if (cut < 0) return isValidPath(path) && also(path);
    const folder = path.slice(0, cut);
    let held = folders.get(folder);
    if (held === undefined) {
      const parts = folder.split('/');
      held = parts.every(isValidName) && also(folder) ? { bytes: utf8Length(folder), parts: parts.length } : null;
      folders.set(folder, held);
    }
    const name = path.slice(cut + 1);
    // A surrogate pair never spans the slash, so the byte counts add up.
    return held !== null && held.parts < MAX_PARTS && held.bytes + 1 + utf8Length(name) <= MAX_PATH_BYTES && isValidName(name) && also(name);
  };
}

/** The form in which two paths are compared: NFC, then default lower case. */
export function foldCase(text: string): string {
  return text.normalize('NFC').toLowerCase();
}

const textExtension = /\.(?:md|markdown|txt)$/i;

export function stripTextExtension(path: string): string {
  return path.replace(textExtension, '');
}

export function pageTitle(path: string): string {
  return stripTextExtension(path.slice(path.lastIndexOf('/') + 1));
}

export function parentFolder(path: string): string {
  const k = path.lastIndexOf('/');
  return k < 0 ? '' : path.slice(0, k);
}

export function joinPath(...parts: string[]): string {
  return parts.filter((p) => p !== '').join('/');
}

/** The link text that leads from page `from` to path `to`. */
export function relativePath(from: string, to: string): string {
  const folders = from.split('/').slice(0, -1);
  const target = to.split('/');
  let k = 0;
  while (k < folders.length && k < target.length - 1 && folders[k] === target[k]) k++;
  return '../'.repeat(folders.length - k) + target.slice(k).join('/');
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function isInside(path: string, folder: string): boolean {
  return folder === '' || path === folder || path.startsWith(folder + '/');
}

export function hasAncestorIn(folders: ReadonlySet<string>, path: string): boolean {
  if (folders.size === 0) return false;
  if (folders.has('')) return true;
  for (let end = path.length; end > 0; end = path.lastIndexOf('/', end - 1)) {
    if (folders.has(path.slice(0, end))) return true;
  }
  return false;
}

function join(folder: string, rest: string): string {
  return folder === '' ? rest : rest === '' ? folder : `${folder}/${rest}`;
}

/** The scopes of the folders chosen for sharing. */
export function scopesOf(folders: readonly string[]): Scope[] {
  const unique = [...new Set(folders)];
  // A stable sort keeps the given order among paths of equal length.
  unique.sort((a, b) => a.length - b.length);
  const scopes: Scope[] = [];
  const names = new Set<string>();
  for (const folder of unique) {
    if (folder !== '' && !isValidPath(folder)) fail('bad_path');
    if (scopes.some((scope) => isInside(folder, scope.folder))) continue;
    const name = baseName(folder);
    const key = foldCase(name);
    if (names.has(key)) fail('already_exists');
    names.add(key);
    scopes.push({ folder, name });
  }
  if (scopes.length === 0) fail('no_folder');
  return scopes;
}

function mapPath(path: string, scopes: readonly Scope[], from: 'folder' | 'name', to: 'folder' | 'name'): string | null {
  if (!isValidPath(path)) return null;
  for (const scope of scopes) {
    const base = scope[from];
    if (base === path || !isInside(path, base)) continue;
    const rest = base === '' ? path : path.slice(base.length + 1);
    const candidate = join(scope[to], rest);
    if (isValidPath(candidate)) return candidate;
  }
  return null;
}

/** The cloud path of a local path, or null when no scope shares it. */
export function cloudPath(path: string, scopes: readonly Scope[]): string | null {
  return mapPath(path, scopes, 'folder', 'name');
}

/** The local path of a cloud path, or null when no scope holds it. */
export function localPath(path: string, scopes: readonly Scope[]): string | null {
  return mapPath(path, scopes, 'name', 'folder');
}

/** The members of a page record that move detection reads. */
export interface MovePage {
  readonly id: string;
  readonly path: string;
  readonly fileId?: string | null;
  readonly missing?: boolean;
  readonly shared?: boolean;
}

/** The members of a folder listing entry that move detection reads. */
export interface MoveEntry {
  readonly path: string;
  readonly dir: boolean;
  readonly fileId?: string;
}

export interface MoveReport<P extends MovePage> {
  readonly moves: { page: P; path: string }[];
  /** Shared pages that left every scope: page id to new path. */
  readonly exits: Map<string, string>;
  /** Paths to be confirmed before they are published. */
  readonly review: Set<string>;
  /** Shared pages whose path now holds another file. */
  readonly replaced: Set<string>;
  /** Pages whose file is gone. */
  readonly unavailable: Set<string>;
}

const TEXT_PAGE = /\.(?:md|markdown|txt)$/i;

/** Indexes items by a key; a key held by two items indexes none of them. */
function uniqueIndex<T>(items: Iterable<T>, keyOf: (item: T) => string | null | undefined): Map<string, T> {
  const index = new Map<string, T>();
  const doubled = new Set<string>();
  for (const item of items) {
    const key = keyOf(item);
    if (key === null || key === undefined || key === '') continue;
    if (index.has(key)) doubled.add(key);
    else index.set(key, item);
  }
  for (const key of doubled) index.delete(key);
  return index;
}

/** Finds pages moved or removed outside the program between two listings. */
export function detectMoves<P extends MovePage>(
  pages: Iterable<P>,
  entries: readonly MoveEntry[],
  scopes: readonly Scope[],
  unreadable: ReadonlySet<string>,
): MoveReport<P> {
  const report: MoveReport<P> = {
    moves: [],
    exits: new Map(),
    review: new Set(),
    replaced: new Set(),
    unavailable: new Set(),
  };
  const files = entries.filter((entry) => !entry.dir && TEXT_PAGE.test(entry.path));
  const filePaths = new Set(files.map((file) => file.path));
  const list = [...pages];
  const pageById = uniqueIndex(
    list.filter((page) => !page.missing),
    (page) => page.fileId,
  );
  // Folding every path and indexing every file's id cost more than the rest of a scan of a
  // large quiet folder, and only a moved or vanished page asks for them.
  let folded: Map<string, P> | undefined;
  const byPath = (path: string): P | undefined => {
    if (!folded) {
      folded = new Map<string, P>();
      for (const page of list) folded.set(foldCase(page.path), page);
    }
    return folded.get(foldCase(path));
  };
  let fileById: Map<string, MoveEntry> | undefined;
  const moved = new Set<P>();

  for (const file of files) {
    const page = file.fileId ? pageById.get(file.fileId) : undefined;
    if (!page || page.path === file.path) continue;
    const holder = byPath(file.path);
    const shared = cloudPath(file.path, scopes) !== null;
    if (shared && !page.shared) report.review.add(file.path);
    // The page itself may hold the folded path (a change of letter case only).
    if (holder && holder !== page && holder.shared) report.replaced.add(holder.id);
    const accepted =
      !filePaths.has(page.path) &&
      !hasAncestorIn(unreadable, page.path) &&
      (!holder || holder === page) &&
      (fileById ??= uniqueIndex(files, (entry) => entry.fileId)).get(file.fileId!) === file;
    if (!accepted) continue;
    moved.add(page);
    if (page.shared && !shared) report.exits.set(page.id, file.path);
    else report.moves.push({ page, path: file.path });
  }

  let privateVanished = false;
  for (const page of list) {
    if (moved.has(page) || page.missing || filePaths.has(page.path)) continue;
    if (hasAncestorIn(unreadable, page.path)) continue;
    report.unavailable.add(page.id);
    if (!page.shared) privateVanished = true;
  }

  if (privateVanished && scopes.length > 0) {
    for (const file of files) {
      const holder = byPath(file.path);
      if (!holder) {
        if (cloudPath(file.path, scopes) !== null) report.review.add(file.path);
      } else if (holder.shared && holder.fileId !== file.fileId) {
        report.replaced.add(holder.id);
      }
    }
  }
  return report;
}

/** `text` with every character of `set` written as `%` and two upper-case hexadecimal digits. */
export function percentEncode(text: string, set: string): string {
  let out = '';
  for (const c of text) out += set.includes(c) ? `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}` : c;
  return out;
}
