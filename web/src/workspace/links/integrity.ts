// Keeping links meaningful: rewriting them when a page moves, refusing new page paths that
// would silently redirect or split an existing link, and holding back for review a page whose
// text would point outside the shared folders once published.

import { sameJson } from '../../shell/host/command';
import { fail } from '../../shell/host/errors';
import { resolveLinks, resolveTarget, scanLinks, type LinkOccurrence } from '../document/inline';
import { baseName, cloudPath, foldCase, pageTitle, parentFolder, relativePath, stripTextExtension, type Scope } from '../files/paths';

/** The comparison form of a path's page title. */
export function foldedTitle(path: string): string {
  return foldCase(pageTitle(path));
}

const TEXT_EXTENSION = /\.(?:md|markdown|txt)$/i;
const PATH_END = /[?#|]/;

function splitTarget(value: string): { part: string; rest: string } {
  const cut = value.search(PATH_END);
  return cut < 0 ? { part: value, rest: '' } : { part: value.slice(0, cut), rest: value.slice(cut) };
}

/** A target written back into a link: the characters that would end or change it escaped. */
function escapeTarget(target: string, wiki: boolean, spaces: boolean): string {
  let out = '';
  for (const c of target) {
    if (c === '%') out += '%25';
    else if (c === '#') out += '%23';
    else if (c === '[') out += '%5B';
    else if (c === ']') out += '%5D';
    else if (!wiki && c === '(') out += '%28';
    else if (!wiki && c === ')') out += '%29';
    else if (c === ' ' && (!wiki || spaces)) out += '%20';
    else out += c;
  }
  return out;
}

/** Replaces the target text of the links for which `rewrite` gives a new one. */
function replaceTargets(text: string, links: readonly LinkOccurrence[], rewrite: (link: LinkOccurrence) => string | undefined): string {
  let out = '';
  let last = 0;
  let changed = false;
  for (const link of links) {
    const next = rewrite(link);
    if (next === undefined) continue;
    out += text.slice(last, link.from) + next;
    last = link.to;
    changed = true;
  }
  return changed ? out + text.slice(last) : text;
}

/**
 * For a move of the page at `oldPath` to `newPath`, among `paths` (every page and file before
 * the move): a function that adjusts one page's links. Links naming the moved page follow it;
 * the moved page's own relative links keep naming what they named. A link that cannot be read
 * stays as it is.
 */
export function linkRewriter(oldPath: string, newPath: string, paths: Iterable<string>): (text: string, path: string) => string {
  const all = [...paths];
  const resolve = resolveLinks(all);
  const byFolded = new Map<string, string[]>();
  for (const path of all) {
    const key = foldCase(path);
    const list = byFolded.get(key);
    if (list) list.push(path);
    else byFolded.set(key, [path]);
  }
  const title = foldedTitle(newPath);
  // Whether a bare name of the moved page would, after the move, name more than one page.
  const titleShared = all.some((path) => path !== oldPath && path !== newPath && foldedTitle(path) === title);
  const sameFolder = parentFolder(oldPath) === parentFolder(newPath);

  return (text, page) => {
    const moved = page === oldPath;
    const location = moved ? newPath : page;
    return replaceTargets(text, scanLinks(text), (link) => {
      const { part, rest } = splitTarget(link.value);
      if (part === '') return undefined;
      const resolved = resolveTarget(page, part);
      if (resolved === undefined) return undefined;
      const named = link.wiki ? resolve(page, part) : (byFolded.get(foldCase(resolved)) ?? []);
      if (named.length !== 1) return undefined;
      const target = named[0]!;
      const bare = link.wiki && !part.includes('/');
      const namesMoved = target === oldPath;
      if (!namesMoved && !(moved && !bare)) return undefined;
      // A relative link of the moved page still names its page when the folder stays.
      if (!namesMoved && sameFolder) return undefined;
      const destination = namesMoved ? newPath : target;
      let next: string;
      if (bare && !titleShared) {
        next = baseName(destination);
      } else {
        next = relativePath(location, destination);
        // A wiki target without a folder would be read as a bare name.
        if (link.wiki && !next.includes('/')) next = `./${next}`;
      }
      if (link.wiki && !TEXT_EXTENSION.test(part)) next = stripTextExtension(next);
      const written = escapeTarget(next, link.wiki, part.includes('%20')) + rest;
      return written === link.value ? undefined : written;
    });
  };
}

/** Tells whether adding new pages changes where the link `target` written on page `page` goes. */
export type LinkShiftTest = (page: string, target: string) => boolean;

/**
 * None when no existing page shares a title with a new path (nothing can shift); else the test.
 * A link is unsafe when it named exactly one page before and, with the new paths added, names
 * none, several or another one.
 */
export function linkShift(existing: Iterable<string>, added: Iterable<string>): LinkShiftTest | undefined {
  const before = [...existing];
  const fresh = [...added];
  const titles = new Set(fresh.map(foldedTitle));
  if (!before.some((path) => titles.has(foldedTitle(path)))) return undefined;
  const was = resolveLinks(before);
  const now = resolveLinks([...before, ...fresh]);
  return (page, target) => {
    const old = was(page, target);
    if (old.length !== 1 || !titles.has(foldedTitle(old[0]!))) return false;
    const next = now(page, target);
    return next.length !== 1 || next[0] !== old[0];
  };
}

// ---------------------------------------------------------------------------
// The link guard

/** The members of a page record the guard reads. */
export interface GuardPage {
  readonly id: string;
  readonly path: string;
  readonly shared?: boolean;
  readonly fileId?: string | null;
  readonly missing?: boolean;
  readonly detached?: boolean;
  readonly review?: unknown;
}

export interface GuardDoc {
  readonly text: string;
  readonly revision: number;
}

export interface GuardFile {
  readonly text: string;
  readonly fileId: string;
}

export interface GuardFolder {
  read(path: string): Promise<GuardFile | null>;
}

/** The members of the workspace the guard reads. */
export interface GuardWork {
  readonly isClosed: boolean;
  readonly folder?: GuardFolder | null;
  readonly accessVersion: number;
  readonly treeVersion: number;
  readonly awaitingDisk: boolean;
  readonly data: {
    readonly pages: Readonly<Record<string, GuardPage>>;
    readonly scopes: readonly Scope[];
    readonly connection?: unknown;
    readonly conflicts?: Readonly<Record<string, unknown>>;
  };
  readonly docs: ReadonlyMap<string, GuardDoc>;
  readonly indexText: ReadonlyMap<string, string>;
  /** What is known of files on disk; a null text means the file is known not to exist. */
  readonly disk?: ReadonlyMap<string, { readonly text: string | null; readonly fileId?: string | null }>;
  /** Loads a page's document (cloud projects). */
  load(id: string): Promise<GuardDoc>;
}

export interface LinkCheck {
  /** Fails when anything the scan relied on has changed. */
  check(): void;
  /** `check`, and in a folder project every scanned file read again and compared. */
  verify(): Promise<void>;
}

export interface LinkGuard {
  /** Checks now, with the texts already at hand. */
  review(): LinkCheck;
  /** Loads the texts that are missing, then checks. */
  complete(): Promise<LinkCheck>;
}

export const GUARD_PAGES = 1000;
export const GUARD_CHARACTERS = 16_777_216;
export const GUARD_LINES = 100_000;
export const GUARD_BRACKETS = 4_194_304;
export const GUARD_LINKS = 100_000;
const YIELD_MS = 20;

interface Snapshot {
  readonly page: GuardPage;
  readonly path: string;
  readonly shared: boolean | undefined;
  readonly review: unknown;
  readonly fileId: string | null | undefined;
  readonly missing: boolean | undefined;
  readonly conflict: unknown;
  readonly doc: GuardDoc | undefined;
  readonly revision: number | undefined;
  readonly indexed: string | undefined;
  /** What `verify` expects on disk: null for no file. */
  readonly file: { readonly text: string | null; readonly fileId: string | null | undefined };
}

const now = () => (typeof performance === 'undefined' ? Date.now() : performance.now());
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Lines, and the bracket density of each, bounded before links are scanned. */
function withinShape(text: string): boolean {
  let lines = 1;
  let lineStart = 0;
  let brackets = 0;
  const n = text.length;
  const endLine = (end: number) => brackets * (end - lineStart) <= GUARD_BRACKETS;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c === 91) brackets++;
    else if (c === 10 || c === 13) {
      if (!endLine(i)) return false;
      if (c === 13 && text.charCodeAt(i + 1) === 10) i++;
      lines++;
      if (lines > GUARD_LINES) return false;
      lineStart = i + 1;
      brackets = 0;
    }
  }
  return endLine(n);
}

/**
 * The safety check before new pages appear at `paths`: every link of the scanned pages must
 * keep naming what it names. `onConflict` is called (and must fail) for an unsafe link and
 * whenever the scan would exceed its bounds; the other failures are `audience_changed`,
 * `stale_edit` and `scope_boundary`.
 */
export function linkGuard(work: GuardWork, paths: Iterable<string>, shared: boolean, onConflict: () => never): LinkGuard {
  const folder = work.folder ?? null;
  const access = work.accessVersion;
  const tree = work.treeVersion;
  const scopes = structuredClone(work.data.scopes) as Scope[];
  const fresh = [...paths];

  const guard = () => {
    if (work.isClosed || (work.folder ?? null) !== folder || work.accessVersion !== access) fail('audience_changed');
    if (work.treeVersion !== tree || work.awaitingDisk) fail('stale_edit');
  };
  const conflict = (): never => {
    onConflict();
    // The callback is meant to fail; passing the check anyway is never an option.
    fail('link_conflict');
  };

  guard();
  const pages = Object.values(work.data.pages);
  const local = linkShift(
    pages.map((page) => page.path),
    fresh,
  );
  let cloud: LinkShiftTest | undefined;
  const cloudPaths = new Map<string, string>();
  if (shared && folder !== null && work.data.connection) {
    for (const page of pages) {
      if (!page.shared || page.review != null || page.detached) continue;
      const remote = cloudPath(page.path, scopes);
      if (remote === null) fail('stale_edit');
      cloudPaths.set(page.id, remote);
    }
    const remoteFresh = fresh.map((path) => cloudPath(path, scopes) ?? fail('stale_edit'));
    cloud = linkShift(cloudPaths.values(), remoteFresh);
  }
  const targets = local ? pages : cloud ? pages.filter((page) => cloudPaths.has(page.id)) : [];

  const snapshots: Snapshot[] = [];
  let characters = 0;
  let links = 0;

  const snapshot = (page: GuardPage, doc: GuardDoc | undefined, file: Snapshot['file']) => {
    snapshots.push({
      page,
      path: page.path,
      shared: page.shared,
      review: page.review,
      fileId: page.fileId,
      missing: page.missing,
      conflict: work.data.conflicts?.[page.id],
      doc,
      revision: doc?.revision,
      indexed: work.indexText.get(page.path),
      file,
    });
  };

  const scan = (page: GuardPage, text: string) => {
    characters += text.length;
    if (characters > GUARD_CHARACTERS || !withinShape(text)) conflict();
    const found = scanLinks(text);
    links += found.length;
    if (links > GUARD_LINKS) conflict();
    const remote = cloud ? cloudPaths.get(page.id) : undefined;
    for (const link of found) {
      if (link.image || link.path === '') continue;
      if (local?.(page.path, link.value)) conflict();
      if (remote !== undefined && cloud!(remote, link.value)) conflict();
    }
  };

  /** The text at hand for a page: its document's, else the one last indexed. */
  const held = (page: GuardPage): { doc: GuardDoc | undefined; text: string | undefined } => {
    const doc = work.docs.get(page.id);
    return { doc, text: doc ? doc.text : work.indexText.get(page.path) };
  };

  const scanHeld = (page: GuardPage, doc: GuardDoc | undefined, text: string) => {
    scan(page, text);
    const known = work.disk?.get(page.path);
    const file = known ? { text: known.text, fileId: known.fileId ?? page.fileId } : { text, fileId: page.fileId };
    snapshot(page, doc, file);
  };

  const result = (): LinkCheck => {
    const check = () => {
      guard();
      if (!sameJson(work.data.scopes, scopes)) fail('scope_boundary');
      for (const s of snapshots) {
        const page = work.data.pages[s.page.id];
        const doc = work.docs.get(s.page.id);
        if (
          page !== s.page ||
          page.path !== s.path ||
          page.shared !== s.shared ||
          page.review !== s.review ||
          page.fileId !== s.fileId ||
          page.missing !== s.missing ||
          work.data.conflicts?.[page.id] !== s.conflict ||
          doc !== s.doc ||
          doc?.revision !== s.revision ||
          work.indexText.get(page.path) !== s.indexed
        ) {
          fail('stale_edit');
        }
      }
    };
    const verify = async () => {
      check();
      if (folder === null) return;
      for (const s of snapshots) {
        const file = await folder.read(s.path);
        guard();
        if (s.file.text === null ? file !== null : file === null || file.text !== s.file.text) fail('stale_edit');
        if (file !== null && s.file.fileId != null && file.fileId !== s.file.fileId) fail('stale_edit');
      }
      check();
    };
    return { check, verify };
  };

  const limitUnloaded = (count: number) => {
    if (count > GUARD_PAGES) conflict();
  };

  return {
    review() {
      guard();
      const unloaded = targets.filter((page) => !work.docs.has(page.id)).length;
      limitUnloaded(folder === null ? unloaded : targets.length);
      for (const page of targets) {
        const { doc, text } = held(page);
        if (text !== undefined) scanHeld(page, doc, text);
      }
      return result();
    },

    async complete() {
      guard();
      const loaded = targets.filter((page) => work.docs.has(page.id));
      const others = targets.filter((page) => !work.docs.has(page.id));
      limitUnloaded(folder === null ? others.length : targets.length);
      let started = now();
      const pause = async () => {
        if (now() - started < YIELD_MS) return;
        await nextTask();
        guard();
        started = now();
      };
      for (const page of loaded) {
        const { doc, text } = held(page);
        scanHeld(page, doc, text!);
        await pause();
      }
      for (const page of others) {
        let doc = work.docs.get(page.id);
        if (doc === undefined && page.missing) continue;
        if (doc === undefined && folder === null) {
          doc = await work.load(page.id);
          guard();
        }
        if (doc !== undefined) {
          scanHeld(page, doc, doc.text);
        } else {
          if (!page.fileId || page.shared || page.review != null) fail('stale_edit');
          const fileId = page.fileId;
          const file = await folder!.read(page.path);
          guard();
          if (file === null || file.fileId !== fileId || work.data.pages[page.id] !== page || page.fileId !== fileId) fail('stale_edit');
          scan(page, file.text);
          snapshot(page, work.docs.get(page.id), { text: file.text, fileId });
        }
        await pause();
      }
      return result();
    },
  };
}

// ---------------------------------------------------------------------------
// Publishing hazards

const SCHEME = /^[a-z]+:/i;
const LOCAL_REFERENCE =
  /(?<![\p{L}\p{N}_])file:|(?<![\p{L}\p{N}_])[a-z]:\\|\.\.\/|!\[\[|(?:secret|token|password|private_key)[ \t]*[:=]/iu;

/**
 * What keeps the page at `path` from being published unchanged: the link targets that lead
 * nowhere or outside every scope, and the page's own path when its text looks like it refers to
 * local files or holds a secret. Empty when the page may be published as it is.
 */
export function publishHazards(path: string, text: string, scopes: readonly Scope[]): string[] {
  const found: string[] = [];
  const seen = new Set<string>();
  for (const link of scanLinks(text)) {
    if (link.image || SCHEME.test(link.value) || link.value.startsWith('//')) continue;
    const cut = link.value.search(/[|#]/);
    const part = cut < 0 ? link.value : link.value.slice(0, cut);
    // An empty path leads into the page itself.
    const target = part === '' ? path : resolveTarget(path, part);
    if (target !== undefined && cloudPath(target, scopes) !== null) continue;
    if (!seen.has(link.value)) {
      seen.add(link.value);
      found.push(link.value);
    }
  }
  if (LOCAL_REFERENCE.test(text)) found.push(path);
  return found;
}
