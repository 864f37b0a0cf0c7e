// Moving a page with the pages beneath its folder of the same name, rewriting every link in the
// project that pointed into them. Preparing loads every page and changes nothing; installing
// proves nothing it read has changed and writes the whole move in one commit.

import { fail } from '../../shell/host/errors';
import { resolveLinks, resolveTarget, scanLinks, type LinkResolver } from '../document/inline';
import type { PageDoc } from '../document/pagedoc';
import { isTextPath } from '../files/media';
import { cloudPath, foldCase, joinPath, parentFolder, percentEncode, relativePath, stripTextExtension } from '../files/paths';
import { isSafePath } from '../imports/names';
import type { PageRecord } from '../records/records';
import { expandedTo } from '../work/nav';
import { assertSharedWritable, cloudTest, scopeOf, type ChangesOf } from './cloud';
import type { TreesHost } from './host';
import { COPY_PAGES, copyPlan, keyInside, LINK_SET, type PlanEntry } from './copy';

export const MOVE_PROJECT_PAGES = 1000;
export const MOVE_CHARACTERS = 8_388_608;
export const MOVE_CHANGED_PAGES = 200;
export const MOVE_LINKS = 10_000;

export interface MoveRequest {
  page: string;
  /** The new name without extension. */
  name: string;
  folder: string;
  /** The service's changes after a cursor: moving shared pages asks them before and at installing. */
  changes?: ChangesOf;
}

export interface MovedPage {
  id: string;
  from: string;
  /** Equal to `from` for a page that only has links rewritten. */
  path: string;
  before: string;
  after: string;
  links: number;
}

export interface PreparedMove {
  readonly shared: boolean;
  readonly pages: readonly MovedPage[];
}

// ---------------------------------------------------------------------------
// Rewriting one page's links

/** A target with a scheme of its own (`file:`, `ftp:`, `data:`, …) or a network path names nothing here. */
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export interface RewriteInput {
  text: string;
  /** The page's old and new path. */
  from: string;
  to: string;
  /** Old path → new path of every moved page. */
  moves: ReadonlyMap<string, string>;
  resolveOld: LinkResolver;
  resolveNew: LinkResolver;
  /** Files that are not pages, by folded path. */
  files: ReadonlyMap<string, string>;
  /**
   * For a shared page: whether a link written anew may point at this path (a file, or a page by
   * its new path). Readers of the page reach only what the cloud holds.
   */
  reachable?: (path: string, file: boolean) => boolean;
}

/** The page's text with every link into the moved pages written to work from its new place. */
export function rewriteForMove(input: RewriteInput): { text: string; links: number } {
  const { from, to, moves } = input;
  const moving = from !== to;
  const parts: string[] = [];
  let last = 0;
  let links = 0;
  for (const link of scanLinks(input.text)) {
    if (link.path === '' || SCHEME.test(link.path) || link.path.startsWith('//')) continue;
    const resolved = resolveTarget(from, link.path);
    if (resolved === undefined || !isSafePath(resolved)) {
      // A page that stays keeps what it had; a moving one may not carry a target it cannot place.
      if (moving) fail('bad_path');
      continue;
    }
    const file = input.files.get(foldCase(resolved));
    const before = input.resolveOld(from, link.value);
    const after = input.resolveNew(to, link.value);
    if (file !== undefined && before.length > 0) fail('already_exists');
    if (file === undefined && before.length > 1) {
      if (!moving && !before.some((path) => moves.has(path)) && same(before, after)) continue;
      fail('already_exists');
    }
    const target = file ?? before[0];
    if (target === undefined) {
      if (after.length > 0 || (moving && parentFolder(from) !== parentFolder(to))) fail('not_found');
      continue;
    }
    const next = moves.get(target) ?? target;
    if (file !== undefined) {
      const again = resolveTarget(to, link.path);
      if (again !== undefined && foldCase(again) === foldCase(next) && after.length === 0) continue;
    } else if (after.length === 1 && after[0] === next) {
      let decoded = link.path;
      try {
        decoded = decodeURIComponent(link.path);
      } catch {
        // the written form is compared as it is
      }
      const again = resolveTarget(to, link.path);
      if ((link.wiki && !decoded.includes('/')) || (again !== undefined && stripTextExtension(again) === stripTextExtension(next)) || (!moving && next === target)) continue;
    }
    if (input.reachable && !input.reachable(next, file !== undefined)) fail('scope_boundary');
    if (!isSafePath(next)) fail('bad_path');
    let written = percentEncode(relativePath(to, next), LINK_SET);
    if (!written.includes('/')) written = `./${written}`;
    const check = input.resolveNew(to, written);
    if (file !== undefined ? check.length !== 0 : check.length !== 1 || check[0] !== next) fail('already_exists');
    if (++links > MOVE_LINKS) fail('too_large');
    parts.push(input.text.slice(last, link.from), written);
    last = link.from + link.path.length;
  }
  if (links === 0) return { text: input.text, links: 0 };
  parts.push(input.text.slice(last));
  return { text: parts.join(''), links };
}

function same(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((path, k) => path === b[k]);
}

// ---------------------------------------------------------------------------
// Preparing and installing

interface Change {
  record: PageRecord;
  doc: PageDoc;
  from: string;
  path: string;
  /** The new cloud path of a shared page that changes path. */
  remote: string | null;
  after: string;
  hash: string | null;
  fileId: string | null;
}

interface Remembered {
  work: TreesHost;
  request: MoveRequest;
  shared: boolean;
  plan: PlanEntry[];
  treeVersion: number;
  /** Every page read, with what was seen of it. */
  seen: { record: PageRecord; doc: PageDoc; revision: number; text: string; hash: string | null; fileId: string | null }[];
  changes: Change[];
  release: () => void;
}

const prepared = new WeakMap<PreparedMove, Remembered>();

/** The folders the page may move to. */
export function moveDestinations(work: TreesHost, id: string): string[] {
  const page = work.data.pages[id];
  if (!page) return [];
  const stem = stripTextExtension(page.path);
  const scope = cloudPath(page.path, work.data.scopes) !== null;
  const within = page.shared ? scopeOf(page.path, work.data.scopes) : null;
  return ['', ...work.folders].filter((folder) => {
    if (!(folder === '' || isSafePath(folder)) || (folder !== '' && keyInside(folder, stem))) return false;
    const probe = joinPath(folder, 'Page.md');
    if (page.shared) return cloudPath(probe, work.data.scopes) !== null && scopeOf(probe, work.data.scopes) === within;
    return (cloudPath(probe, work.data.scopes) !== null) === scope;
  });
}

function permission(work: TreesHost, id: string): PageRecord {
  const page = work.data.pages[id];
  if (!page || page.missing || work.closed || work.readOnly || !work.canWritePage(id) || work.state === 'expired' || work.state === 'revoked') fail('read_only');
  if (page.review || page.detached) fail('read_only');
  if (work.awaitingDisk) fail('view_changed');
  if (page.shared) {
    assertSharedWritable(work, page.path);
    if (!((work.data.connection!.role as number) >= 3)) fail('read_only');
  } else if (!work.folder) fail('scope_boundary');
  return page;
}

function planFor(work: TreesHost, request: MoveRequest): PlanEntry[] {
  const page = permission(work, request.page);
  const pages = work.pages.filter((other) => !other.missing).map((other) => other.path);
  const stem = stripTextExtension(page.path);
  const moving = new Set(pages.filter((path) => path === page.path || path.startsWith(`${stem}/`)));
  const folders = work.folders.filter((folder) => !(folder === stem || folder.startsWith(`${stem}/`)));
  const plan = copyPlan({
    pages: pages.filter((path) => !moving.has(path)).concat([...moving]),
    occupied: [...folders, ...work.files.filter((entry) => !moving.has(entry.path)).map((entry) => entry.path), ...work.skipped],
    destinations: moveDestinations(work, page.id),
    page: page.path,
    name: request.name,
    folder: request.folder,
    branch: true,
  });
  for (const skipped of work.skipped) if (keyInside(skipped, stem)) fail('stale_edit');
  const scope = scopeOf(page.path, work.data.scopes);
  for (const entry of plan) {
    if (/\.txt$/i.test(entry.path)) fail('unsupported');
    if (!isTextPath(entry.path)) fail('bad_path');
    // Every moved page keeps the root's sharing and scope; a shared one has a cloud path both ways.
    entry.remote = cloudPath(entry.path, work.data.scopes);
    const before = cloudPath(entry.from, work.data.scopes);
    if (page.shared) {
      if (entry.remote === null || before === null || scopeOf(entry.from, work.data.scopes) !== scope || scopeOf(entry.path, work.data.scopes) !== scope) fail('scope_boundary');
      if (!byPath(work, entry.from).shared) fail('scope_boundary');
    } else if (entry.remote !== null || byPath(work, entry.from).shared) fail('scope_boundary');
    if (work.inUse(entry.path) && !moving.has(entry.path)) fail('already_exists');
    const moved = byPath(work, entry.from);
    if (moved.review || moved.detached || !work.canWritePage(moved.id)) fail('read_only');
  }
  return plan;
}

function byPath(work: TreesHost, path: string): PageRecord {
  const page = work.pages.find((other) => other.path === path && !other.missing);
  if (!page) fail('stale_edit');
  return page;
}

/**
 * What a shared page may link to once moved: a path with a cloud path that names a cloud asset
 * (a file) or a shared page neither under review nor detached (a page, by its new path).
 */
function cloudReach(work: TreesHost, pages: readonly PageRecord[], moves: ReadonlyMap<string, string>): (path: string, file: boolean) => boolean {
  const assets = new Set<string>();
  for (const value of Object.values(work.data.assets)) {
    const asset = value as { path?: unknown; deleted?: unknown } | null;
    if (asset && typeof asset === 'object' && typeof asset.path === 'string' && !asset.deleted) assets.add(foldCase(asset.path));
  }
  const byNewPath = new Map(pages.map((page) => [moves.get(page.path) ?? page.path, page]));
  return (path, file) => {
    if (cloudPath(path, work.data.scopes) === null) return false;
    if (file) return assets.has(foldCase(path));
    const page = byNewPath.get(path);
    return !!page && page.shared && !page.review && !page.detached;
  };
}

export async function prepareMove(work: TreesHost, request: MoveRequest): Promise<PreparedMove> {
  const treeVersion = work.treeVersion;
  const plan = planFor(work, request);
  const all = work.pages.filter((other) => !other.missing);
  if (all.length > MOVE_PROJECT_PAGES) fail('too_large');
  const holds: (() => void)[] = [];
  const release = () => {
    for (const drop of holds.splice(0)) drop();
  };
  try {
    // Every page is held from here: a save trimming the cache would otherwise let one go and the move fail.
    for (const page of all) holds.push(work.documents.hold(page.id));
    await work.documents.preload(all.filter((page) => !work.docs.has(page.id)));
    const seen: Remembered['seen'] = [];
    let characters = 0;
    for (const record of all) {
      if (!isSafePath(record.path) || !isTextPath(record.path)) fail('stale_edit');
      const doc = await work.load(record.id);
      if (work.closed || work.treeVersion !== treeVersion) fail('stale_edit');
      if (doc.conflicts.length > 0) fail('stale_edit');
      const text = work.text(record.id);
      characters += text.length;
      if (characters > MOVE_CHARACTERS) fail('too_large');
      const disk = work.disk.get(record.path);
      seen.push({ record, doc, revision: doc.revision, text, hash: disk?.hash ?? null, fileId: disk?.fileId ?? null });
    }
    const shared = work.data.pages[request.page]!.shared;
    const held: Remembered = { work, request, shared, plan, treeVersion, seen, changes: [], release };
    check(held);
    await folderTest(held);
    check(held);
    if (shared) {
      await cloudTest(work, request.changes, true);
      check(held);
    }

    const moves = new Map(plan.map((entry) => [entry.from, entry.path]));
    const oldPaths = all.map((page) => page.path);
    const newPaths = oldPaths.map((path) => moves.get(path) ?? path);
    const files = new Map<string, string>();
    for (const entry of work.files) {
      if (entry.dir || isTextPath(entry.path)) continue;
      const key = foldCase(entry.path);
      if (files.has(key) && files.get(key) !== entry.path) fail('already_exists');
      files.set(key, entry.path);
    }
    const resolveOld = resolveLinks(oldPaths);
    const resolveNew = resolveLinks(newPaths);
    const reachable = cloudReach(work, all, moves);
    for (const item of seen) {
      const to = moves.get(item.record.path) ?? item.record.path;
      const { text, links } = rewriteForMove({ text: item.text, from: item.record.path, to, moves, resolveOld, resolveNew, files, reachable: item.record.shared ? reachable : undefined });
      if (to === item.record.path && links === 0) continue;
      const remote = to !== item.record.path && item.record.shared ? cloudPath(to, work.data.scopes) : null;
      held.changes.push({ record: item.record, doc: item.doc, from: item.record.path, path: to, remote, after: text, hash: item.hash, fileId: item.fileId });
    }
    if (held.changes.length > MOVE_CHANGED_PAGES) fail('too_large');
    const order = (change: Change) => (change.record.id === request.page ? 0 : change.path !== change.from ? 1 : 2);
    held.changes.sort((a, b) => order(a) - order(b) || (a.from < b.from ? -1 : a.from > b.from ? 1 : 0));
    const textOf = new Map(seen.map((item) => [item.record.id, item.text]));
    const pages = held.changes.map((change) =>
      Object.freeze({
        id: change.record.id,
        from: change.from,
        path: change.path,
        before: textOf.get(change.record.id)!,
        after: change.after,
        links: rewriteCount(change, textOf.get(change.record.id)!),
      }),
    );
    const preview: PreparedMove = Object.freeze({ shared, pages: Object.freeze(pages) });
    prepared.set(preview, held);
    return preview;
  } catch (e) {
    release();
    throw e;
  }
}

function rewriteCount(change: Change, before: string): number {
  if (before === change.after) return 0;
  const a = scanLinks(before).map((link) => link.value);
  const b = scanLinks(change.after).map((link) => link.value);
  return a.filter((value, k) => b[k] !== value).length;
}

function check(held: Remembered): void {
  const { work } = held;
  if (work.closed || work.treeVersion !== held.treeVersion) fail('stale_edit');
  permission(work, held.request.page);
  if (work.pages.filter((other) => !other.missing).length !== held.seen.length) fail('stale_edit');
  for (const item of held.seen) {
    const doc = work.docs.get(item.record.id);
    if (work.data.pages[item.record.id] !== item.record || doc !== item.doc || doc.revision !== item.revision || doc.conflicts.length > 0 || work.text(item.record.id) !== item.text) fail('stale_edit');
    const disk = work.disk.get(item.record.path);
    if ((disk?.hash ?? null) !== item.hash || (disk?.fileId ?? null) !== item.fileId) fail('stale_edit');
  }
}

/** The folder as the move found it: every page file unchanged, every new path free. */
async function folderTest(held: Remembered): Promise<void> {
  const folder = held.work.folder;
  if (!folder) return;
  const byPathSeen = new Map(held.seen.map((item) => [item.record.path, item]));
  for await (const batch of folder.batches(held.seen.map((item) => item.record.path))) {
    for (const read of batch) {
      const item = byPathSeen.get(read.path);
      const file = read.file;
      if (!item || !file || file.hash !== item.hash || (item.fileId && file.fileId !== item.fileId)) fail('stale_edit');
    }
  }
  const moving = new Set(held.plan.map((entry) => entry.from));
  const targets = held.plan.map((entry) => entry.path).filter((path) => !moving.has(path));
  for await (const batch of folder.batches(targets)) if (batch.some((read) => read.file)) fail('already_exists');
}

export function moveCurrent(preview: PreparedMove): boolean {
  const held = prepared.get(preview);
  if (!held) return false;
  try {
    check(held);
    return true;
  } catch {
    return false;
  }
}

export function releaseMove(preview: PreparedMove): void {
  const held = prepared.get(preview);
  if (!held) return;
  prepared.delete(preview);
  held.release();
}

/** Applies the move in one save; answers the moved page's id. Runs in the workspace's scan queue. */
export async function installMove(work: TreesHost, preview: PreparedMove): Promise<string> {
  const held = prepared.get(preview);
  if (!held || held.work !== work) fail('stale_edit');
  prepared.delete(preview);
  try {
    check(held);
    await work.saver.flush();
    check(held);
    await folderTest(held);
    check(held);
    if (!same(planFor(work, held.request).map((entry) => entry.path), held.plan.map((entry) => entry.path))) fail('stale_edit');
    if (held.shared) {
      await cloudTest(work, held.request.changes, true);
      check(held);
    }
    const resume = work.pauseIndex?.();
    const deletions: string[] = [];
    const queued = work.data.queue.length;
    try {
      for (const change of held.changes) {
        // A page of a project without a folder has no file to take away.
        if (change.path === change.from || !work.folder) continue;
        if (!change.hash) fail('not_found');
        work.saver.extraWrite({ path: change.from, expected: change.hash, text: null, ...(change.fileId ? { expectedId: change.fileId } : {}) });
        deletions.push(change.from);
      }
    } catch (e) {
      for (const path of deletions) work.saver.dropExtraWrite(path);
      resume?.();
      throw e;
    }
    let kept: unknown = null;
    try {
      const gone = new Set(deletions);
      work.files = work.files.filter((entry) => !gone.has(entry.path));
      try {
        work.model.write(
          'user',
          () => {
            for (const change of held.changes) {
              if (change.path === change.from) continue;
              // The service takes the new path from the version it had; the text follows in the same entry.
              if (change.remote !== null) work.model.queue('user', { kind: 'page', id: change.record.id, path: change.remote, expected: change.record.version, update: change.doc.snapshot(change.doc.vector) });
              work.indexText.delete(change.from);
              work.onIndex?.(change.from, null, change.record);
              work.model.page('user', change.record, { path: change.path, review: undefined });
              work.disk.delete(change.path);
            }
          },
          'later',
        );
      } catch (e) {
        if (work.data.queue.length > queued) work.model.unqueue('user', queued);
        for (const path of deletions) work.saver.dropExtraWrite(path);
        throw e;
      }
      work.pathIndex.invalidate();
      for (const change of held.changes) {
        try {
          if (change.after !== work.documents.text(change.record.id)) {
            // A link rewrite changes text inside blocks: the document's own matching keeps their ids.
            change.doc.boundary();
            change.doc.edit(change.after);
            change.doc.boundary();
          }
          work.model.pageChanged('user', change.record.id, 'later');
          if (change.path !== change.from) work.documents.refreshChecks(change.record.id, true);
        } catch (e) {
          kept ??= e;
        }
      }
      const moved = held.changes[0]!;
      work.model.write('user', () => {
        work.model.nav('user', (nav) => (nav.expanded = expandedTo(nav.expanded, parentFolder(moved.path))));
        work.model.pageChanged('user', moved.record.id);
      });
    } finally {
      try {
        await work.saver.flush();
      } finally {
        resume?.();
      }
    }
    if (kept) throw kept;
    return held.request.page;
  } finally {
    held.release();
  }
}

export { COPY_PAGES as MOVE_PAGES };
