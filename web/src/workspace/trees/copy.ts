// Duplicating a page, alone or with the pages beneath its folder of the same name. Preparing
// reads and computes everything and changes nothing; installing proves that nothing it read has
// changed and adds the copies in one save.

import { newId } from '../../shell/host/command';
import { fail } from '../../shell/host/errors';
import { parseBlocks, type Block } from '../document/blocks';
import { resolveLinks, scanLinks, type LinkResolver } from '../document/inline';
import { PageDoc } from '../document/pagedoc';
import { isTextPath } from '../files/media';
import { baseName, cloudPath, joinPath, percentEncode, relativePath, stripTextExtension, utf8Length } from '../files/paths';
import { isSafeName, isSafePath, nameKey } from '../imports/names';
import { assertSharedWritable, cloudTest, scopeOf, type ChangesOf } from './cloud';
import type { TreesHost } from './host';
import type { PageRecord } from '../records/records';

/** A copy holds at most this many pages: the page and 99 beneath it. */
export const COPY_PAGES = 100;
export const COPY_BYTES = 4_194_304;
export const COPY_BLOCKS = 50_000;
export const COPY_LINK_BUDGET = 4_194_304;

export interface CopyRequest {
  page: string;
  /** The copy's name without extension. */
  name: string;
  /** The destination folder, '' for the root. */
  folder: string;
  branch: boolean;
  /** The service's changes after a cursor: a shared copy asks them before and at installing. */
  changes?: ChangesOf;
}

export interface CopyLosses {
  links: number;
  tasks: number;
  blocks: number;
  metadata: number;
}

export interface CopiedPage {
  from: string;
  path: string;
  remote: string | null;
  text: string;
  redirects: number;
  losses: CopyLosses;
}

export interface PreparedCopy {
  readonly shared: boolean;
  readonly branch: boolean;
  readonly pages: readonly CopiedPage[];
}

// ---------------------------------------------------------------------------
// Keys and paths

/** The form two paths are compared in: every component by its name key. */
export function pathKey(path: string): string {
  return path.split('/').map(nameKey).join('/');
}

function stemOf(path: string): string {
  return stripTextExtension(path);
}

function extensionOf(path: string): string {
  return path.slice(stemOf(path).length);
}

/** Whether `path` is the folder or beneath it, compared by keys; the root holds everything. */
export function keyInside(path: string, folder: string): boolean {
  if (folder === '') return true;
  const p = pathKey(path);
  const f = pathKey(folder);
  return p === f || p.startsWith(`${f}/`);
}

// ---------------------------------------------------------------------------
// The plan

export interface PlanInput {
  /** Every page path of the project. */
  pages: readonly string[];
  /** Every other occupied path: folders, files, skipped paths, uploads, assets. */
  occupied: readonly string[];
  /** The folders a copy may go to. */
  destinations: readonly string[];
  page: string;
  name: string;
  folder: string;
  branch: boolean;
}

export interface PlanEntry {
  from: string;
  path: string;
  /** The new path's cloud path, set once the plan is checked against the scopes. */
  remote?: string | null;
}

/** The pages a copy writes, the page first, or the failure's code thrown. */
export function copyPlan(input: PlanInput): PlanEntry[] {
  const { page, name, folder } = input;
  if (!isSafePath(page) || !isTextPath(page)) fail('bad_path');
  if (!isSafeName(name) || !input.destinations.includes(folder)) fail('bad_path');
  const oldStem = stemOf(page);
  const newStem = joinPath(folder, name);
  const oldKey = pathKey(oldStem);
  const newKey = pathKey(newStem);
  const branch = input.branch ? input.pages.filter((path) => path.startsWith(`${oldStem}/`)).sort() : [];
  if (branch.length >= COPY_PAGES) fail('too_large');
  if (input.branch) {
    for (const other of input.pages) {
      if (other === page || other.startsWith(`${oldStem}/`)) continue;
      // A case or Unicode twin of the stem or of a branch page would be left behind or caught up.
      if (pathKey(stemOf(other)) === oldKey || keyInside(other, oldStem)) fail('already_exists');
    }
  }
  for (const path of [...input.pages, ...input.occupied]) {
    if (keyInside(path, newStem) || pathKey(stemOf(path)) === newKey) fail('already_exists');
  }
  const plan: PlanEntry[] = [];
  const stems = new Set<string>();
  const keys = new Set<string>();
  for (const from of [page, ...branch]) {
    const path = from === page ? newStem + extensionOf(page) : newStem + from.slice(oldStem.length);
    if (!isSafePath(path) || !isTextPath(path)) fail('bad_path');
    const key = pathKey(path);
    const stem = pathKey(stemOf(path));
    if (stems.has(stem) || keys.has(key)) fail('already_exists');
    // A folder of the new path may not be a planned page's path, nor the other way round.
    for (const held of keys) if (key.startsWith(`${held}/`) || held.startsWith(`${key}/`)) fail('already_exists');
    stems.add(stem);
    keys.add(key);
    plan.push({ from, path });
  }
  return plan;
}

// ---------------------------------------------------------------------------
// The text of one copy

const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;
const FIRST_FAMILY = /(?:^|[^\p{L}\p{N}_])(?:file|quillfen|javascript|data):|[a-z]:\\|(?:secret|token|password|private_key)\s*[:=]|[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/iu;
const SECOND_FAMILY = /\[\[|\]\s*[([:]|!\[|https?:|mailto:|www\.|<!--|<\/?(?:a|iframe|img|script)\b/i;
const DROPPED_KINDS = new Set(['frontmatter', 'raw', 'image']);

export function hasHazard(text: string): boolean {
  return FIRST_FAMILY.test(text) || SECOND_FAMILY.test(text) || UUID.test(text);
}

export interface CopyTextInput {
  text: string;
  /** The page's old and new path. */
  from: string;
  to: string;
  /** Old path → new path of every copied page. */
  copies: ReadonlyMap<string, string>;
  /** Resolves written targets among the project's current pages. */
  resolve: LinkResolver;
  /** Resolves written targets among the current and the new pages. */
  resolveNew: LinkResolver;
  /** Blocks with an embedded view, by index. */
  views?: ReadonlySet<number>;
  /** What is left of the shared budget of rewritten link texts. */
  budget: { left: number };
}

export interface CopyText {
  text: string;
  redirects: number;
  links: number;
  blocks: number;
}

/** The copy's text: blocks that might carry a secret or reach outside emptied, links kept only between copies. */
export function copyText(input: CopyTextInput): CopyText {
  const blocks = parseBlocks(input.text);
  const bom = input.text.charCodeAt(0) === 0xfeff ? '\ufeff' : '';
  let comment = false;
  let redirects = 0;
  let links = 0;
  let emptied = 0;
  const out: string[] = [];
  blocks.forEach((block, k) => {
    const inComment = comment;
    const open = block.raw.lastIndexOf('<!--');
    const close = block.raw.lastIndexOf('-->');
    if (open >= 0 || close >= 0) comment = open > close;
    const empty = () => {
      emptied += block.raw === '' ? 0 : 1;
      out.push(block.eol);
    };
    if (inComment || open >= 0 || input.views?.has(k) || DROPPED_KINDS.has(block.kind)) return empty();
    if (block.kind === 'code') {
      if (FIRST_FAMILY.test(block.raw) || UUID.test(block.raw)) return empty();
      out.push(block.raw + block.eol);
      return;
    }
    const rewritten = rewriteBlock(block, input);
    if (!rewritten) return empty();
    links += rewritten.links;
    redirects += rewritten.redirects;
    out.push(rewritten.raw + block.eol);
  });
  const text = bom + out.join('');
  if (utf8Length(text) > COPY_BYTES) fail('too_large');
  if (parseBlocks(text).length !== blocks.length) fail('ambiguous_block');
  return { text, redirects, links, blocks: emptied };
}

/** The block with its links rewritten, or null when it must be emptied. */
function rewriteBlock(block: Block, input: CopyTextInput): { raw: string; links: number; redirects: number } | null {
  const raw = block.raw;
  const found = scanLinks(raw);
  let links = 0;
  let redirects = 0;
  let last = 0;
  let outside = '';
  const parts: string[] = [];
  for (const link of found) {
    if (link.start < last) return null;
    const before = raw.slice(last, link.start);
    parts.push(before);
    outside += before;
    last = link.end;
    const whole = raw.slice(link.start, link.end);
    const head = whole.slice(0, link.from - link.start);
    const tail = whole.slice(link.to - link.start);
    const label = link.wiki ? '' : head.replace(/^!?\[/, '').replace(/\]\s*\(\s*<?$/, '');
    const title = link.wiki ? '' : tail.replace(/^>/, '').replace(/\)$/, '');
    const rest = link.value.slice(link.path.length);
    const bar = rest.indexOf('|');
    const alias = bar < 0 ? '' : rest.slice(bar + 1);
    const beforeBar = bar < 0 ? rest : rest.slice(0, bar);
    const hash = beforeBar.indexOf('#');
    const named = hash < 0 ? null : beforeBar.slice(hash + 1);
    const other = hash < 0 ? beforeBar : beforeBar.slice(0, hash);
    const words = `${label} ${title} ${alias} ${other}`;
    const found = input.resolve(input.from, link.value);
    const copied = found.length === 1 ? input.copies.get(found[0]!) : undefined;
    if (!copied || link.image || (!link.wiki && bar >= 0) || hasHazard(words) || /[[\]]/.test(words)) {
      links++;
      continue;
    }
    // Fragments naming a block by its old id, or anything odd, are left off: the copy's blocks have new ids.
    let fragment = '';
    if (named !== null) {
      if (hasHazard(named) || /[()<>[\]]/.test(named) || /^\^?[0-9a-f-]{36}$/i.test(named)) links++;
      else fragment = `#${named}`;
    }
    let written = percentEncode(relativePath(input.to, copied), LINK_SET);
    if (!written.includes('/')) written = `./${written}`;
    const check = input.resolveNew(input.to, written);
    if (check.length !== 1 || check[0] !== copied) fail('already_exists');
    const value = written + fragment + (link.wiki && bar >= 0 ? `|${alias}` : '');
    const text = whole.slice(0, link.from - link.start) + value + whole.slice(link.to - link.start);
    input.budget.left -= text.length;
    if (input.budget.left < 0) fail('too_large');
    parts.push(text);
    redirects++;
  }
  const tail = raw.slice(last);
  parts.push(tail);
  outside += tail;
  if (hasHazard(outside)) return null;
  return { raw: parts.join(''), links, redirects };
}

/** Characters a rewritten link target writes as escapes. */
export const LINK_SET = '%#()[]& `';

// ---------------------------------------------------------------------------
// Preparing and installing

interface Remembered {
  work: TreesHost;
  request: CopyRequest;
  shared: boolean;
  plan: PlanEntry[];
  sources: { id: string; record: PageRecord; doc: unknown; revision: number; text: string; hash: string | null; fileId: string | null }[];
  docs: PageDoc[];
  ids: string[];
  treeVersion: number;
  release: () => void;
}

const prepared = new WeakMap<PreparedCopy, Remembered>();

/** The folders a copy of the page may go to. */
export function copyDestinations(work: TreesHost, id: string): string[] {
  const page = work.data.pages[id];
  if (!page) return [];
  const stem = stemOf(page.path);
  const scope = cloudPath(page.path, work.data.scopes) !== null;
  const within = page.shared ? scopeOf(page.path, work.data.scopes) : null;
  return ['', ...work.folders].filter((folder) => {
    if (!(folder === '' || isSafePath(folder)) || (folder !== '' && keyInside(folder, stem))) return false;
    const probe = joinPath(folder, 'Copy.md');
    if (page.shared) return cloudPath(probe, work.data.scopes) !== null && scopeOf(probe, work.data.scopes) === within;
    return (cloudPath(probe, work.data.scopes) !== null) === scope;
  });
}

export function branchSize(work: TreesHost, id: string): number {
  const page = work.data.pages[id];
  if (!page) return 0;
  const stem = `${stemOf(page.path)}/`;
  return work.pages.filter((other) => !other.missing && other.path.startsWith(stem)).length;
}

/** Permission of one page to be copied. */
function permission(work: TreesHost, id: string): PageRecord {
  const page = work.data.pages[id];
  if (!page || page.missing || work.closed || !work.canWritePage(id) || page.detached || page.review || work.state === 'expired' || work.state === 'revoked') fail('read_only');
  if (!isSafePath(page.path) || !isTextPath(page.path)) fail('bad_path');
  if (/\.txt$/i.test(page.path) && work.folder) fail('unsupported');
  if (page.shared) assertSharedWritable(work, page.path);
  else if (!work.folder || cloudPath(page.path, work.data.scopes) !== null) fail('scope_boundary');
  return page;
}

function occupied(work: TreesHost, except: ReadonlySet<string>): string[] {
  return [...work.folders, ...work.files.map((entry) => entry.path), ...work.skipped].filter((path) => !except.has(path));
}

function planFor(work: TreesHost, request: CopyRequest): PlanEntry[] {
  const page = permission(work, request.page);
  const pages = work.pages.filter((other) => !other.missing).map((other) => other.path);
  const plan = copyPlan({
    pages,
    occupied: occupied(work, new Set(pages)),
    destinations: copyDestinations(work, page.id),
    page: page.path,
    name: request.name,
    folder: request.folder,
    branch: request.branch,
  });
  const scope = scopeOf(page.path, work.data.scopes);
  for (const entry of plan) {
    if (work.inUse(entry.path) || work.disk.has(entry.path)) fail('already_exists');
    // A copy keeps the page's sharing and its scope, and a shared copy has a cloud path.
    entry.remote = cloudPath(entry.path, work.data.scopes);
    if ((entry.remote !== null) !== page.shared) fail('scope_boundary');
    if (page.shared && (scopeOf(entry.from, work.data.scopes) !== scope || scopeOf(entry.path, work.data.scopes) !== scope)) fail('scope_boundary');
  }
  return plan;
}

function byPath(work: TreesHost, path: string): PageRecord {
  const page = work.pages.find((other) => other.path === path && !other.missing);
  if (!page) fail('stale_edit');
  return page;
}

export async function prepareCopy(work: TreesHost, request: CopyRequest): Promise<PreparedCopy> {
  const treeVersion = work.treeVersion;
  const guard = () => {
    if (work.closed) fail('stale_edit');
    if (work.treeVersion !== treeVersion) fail('stale_edit');
  };
  const plan = planFor(work, request);
  const shared = work.data.pages[request.page]!.shared;
  if (shared) {
    await cloudTest(work, request.changes, false);
    guard();
  }
  const holds: (() => void)[] = [];
  const release = () => {
    for (const drop of holds.splice(0)) drop();
  };
  try {
    const sources: Remembered['sources'] = [];
    let bytes = 0;
    let blocks = 0;
    for (const entry of plan) {
      const record = byPath(work, entry.from);
      holds.push(work.documents.hold(record.id));
      const doc = await work.load(record.id);
      guard();
      permission(work, record.id);
      if (doc.conflicts.length > 0) fail('stale_edit');
      const text = work.text(record.id);
      bytes += utf8Length(text);
      blocks += doc.rowCount;
      if (bytes > COPY_BYTES || blocks > COPY_BLOCKS) fail('too_large');
      const disk = work.disk.get(record.path);
      sources.push({ id: record.id, record, doc, revision: doc.revision, text, hash: disk?.hash ?? null, fileId: disk?.fileId ?? null });
    }
    await folderTest(work, plan, sources);
    guard();
    const copies = new Map(plan.map((entry) => [entry.from, entry.path]));
    const resolve = resolveLinks(work.pages.filter((other) => !other.missing).map((other) => other.path));
    const resolveNew = resolveLinks([...work.pages.filter((other) => !other.missing).map((other) => other.path), ...plan.map((entry) => entry.path)]);
    const budget = { left: COPY_LINK_BUDGET };
    const pages: CopiedPage[] = [];
    const docs: PageDoc[] = [];
    const ids: string[] = [];
    for (const [k, entry] of plan.entries()) {
      const source = sources[k]!;
      const doc = work.docs.get(source.id)!;
      const views = new Set<number>();
      doc.blocks.forEach((row, n) => {
        if (doc.meta(row.id).view !== undefined) views.add(n);
      });
      if (parseBlocks(source.text).length !== doc.rowCount) fail('ambiguous_block');
      const made = copyText({ text: source.text, from: entry.from, to: entry.path, copies, resolve, resolveNew, views, budget });
      // Every link left must stay inside the copy.
      const inside = resolveLinks(plan.map((held) => held.path));
      for (const link of scanLinks(made.text)) {
        const found = inside(entry.path, link.value);
        if (link.image || found.length !== 1) fail('scope_boundary');
      }
      const id = newId();
      const copy = PageDoc.open(made.text);
      const metadata = keepLayout(doc, copy);
      ids.push(id);
      docs.push(copy);
      pages.push({
        from: entry.from,
        path: entry.path,
        remote: entry.remote ?? null,
        text: made.text,
        redirects: made.redirects,
        losses: { links: made.links, blocks: made.blocks, tasks: work.cardsFor(source.id).length, metadata },
      });
    }
    const preview: PreparedCopy = Object.freeze({ shared, branch: request.branch, pages: Object.freeze(pages.map((page) => Object.freeze({ ...page, losses: Object.freeze(page.losses) }))) });
    prepared.set(preview, { work, request, shared, plan, sources, docs, ids, treeVersion, release });
    return preview;
  } catch (e) {
    release();
    throw e;
  }
}

const PAGE_KEEP = ['full', 'toc', 'font', 'textSize', 'icon'] as const;
const BLOCK_KEEP = ['tint', 'collapsed'] as const;
const ICON = /^\p{Extended_Pictographic}(?:\uFE0F|\u200D\p{Extended_Pictographic}|\p{Emoji_Modifier})*$/u;

/** Copies the layout a copy keeps, block by block in order; answers the entries it could not keep. */
function keepLayout(from: PageDoc, to: PageDoc): number {
  let losses = 0;
  const lossy = (entry: Record<string, unknown>) => ['view', 'props', 'cover', 'coverY', 'pair'].some((key) => entry[key] !== undefined);
  const page = from.meta('page') as Record<string, unknown>;
  const patch: Record<string, unknown> = {};
  for (const key of PAGE_KEEP) if (page[key] !== undefined) patch[key] = page[key];
  if (typeof patch.icon === 'string' && !ICON.test(patch.icon)) {
    delete patch.icon;
    losses++;
  } else if (lossy(page)) losses++;
  if (Object.keys(patch).length > 0) to.configure('page', patch);
  const rows = to.blocks;
  from.blocks.forEach((row, k) => {
    const entry = from.meta(row.id) as Record<string, unknown>;
    if (lossy(entry)) losses++;
    const kept: Record<string, unknown> = {};
    for (const key of BLOCK_KEEP) if (entry[key] !== undefined) kept[key] = entry[key];
    if (Object.keys(kept).length > 0 && rows[k]) to.configure(rows[k]!.id, kept);
  });
  return losses + from.relations.length;
}

/** The folder as the copy found it: the sources unchanged on disk, the new paths free. */
async function folderTest(work: TreesHost, plan: readonly PlanEntry[], sources: Remembered['sources']): Promise<void> {
  const folder = work.folder;
  if (!folder) return;
  const reads = await folder.readMany(sources.map((source) => source.record.path));
  sources.forEach((source, k) => {
    const file = reads[k]?.file;
    if (!file || file.hash !== source.hash || (source.fileId && file.fileId !== source.fileId)) fail('stale_edit');
  });
  const free = await folder.readMany(plan.map((entry) => entry.path));
  if (free.some((read) => read?.file)) fail('already_exists');
}

/** Whether nothing the preview relied on has changed. */
export function copyCurrent(preview: PreparedCopy): boolean {
  const held = prepared.get(preview);
  if (!held) return false;
  try {
    check(held);
    return true;
  } catch {
    return false;
  }
}

function check(held: Remembered): void {
  const { work } = held;
  if (work.closed || work.treeVersion !== held.treeVersion) fail('stale_edit');
  for (const source of held.sources) {
    permission(work, source.id);
    const doc = work.docs.get(source.id);
    if (work.data.pages[source.id] !== source.record || !doc || doc !== source.doc || doc.revision !== source.revision || work.text(source.id) !== source.text) fail('stale_edit');
    const disk = work.disk.get(source.record.path);
    if ((disk?.hash ?? null) !== source.hash) fail('stale_edit');
  }
  for (const entry of held.plan) if (work.inUse(entry.path) || work.disk.has(entry.path)) fail('already_exists');
}

/** Drops what a preview holds once the dialog lets it go. */
export function releaseCopy(preview: PreparedCopy): void {
  const held = prepared.get(preview);
  if (!held) return;
  prepared.delete(preview);
  held.release();
  for (const doc of held.docs) doc.destroy();
}

/** Adds the copies in one save; answers the first copy's id. Runs in the workspace's scan queue. */
export async function installCopy(work: TreesHost, preview: PreparedCopy): Promise<string> {
  const held = prepared.get(preview);
  if (!held || held.work !== work) fail('stale_edit');
  prepared.delete(preview);
  let adopted = false;
  try {
    check(held);
    for (const id of held.ids) if (work.data.pages[id] || work.docs.has(id)) fail('already_exists');
    await work.saver.flush();
    check(held);
    await folderTest(work, held.plan, held.sources);
    check(held);
    if (held.shared) {
      await cloudTest(work, held.request.changes, false);
      check(held);
    }
    const resume = work.pauseIndex?.();
    const added: string[] = [];
    const queued = work.data.queue.length;
    try {
      work.model.write(
        'user',
        () => {
          held.plan.forEach((entry, k) => {
            const record: PageRecord = { id: held.ids[k]!, path: entry.path, shared: held.shared, version: 0 };
            const doc = held.docs[k]!;
            if (held.shared) work.model.queue('user', { kind: 'page', id: record.id, path: entry.remote!, update: doc.snapshot() });
            work.addPage(record, doc);
            added.push(record.id);
            work.model.pageChanged('user', record.id);
          });
        },
        'later',
      );
      adopted = true;
    } catch (e) {
      if (work.data.queue.length > queued) work.model.unqueue('user', queued);
      for (const id of added) work.dropPage(id);
      throw e;
    } finally {
      work.changed();
      try {
        await work.saver.flush();
      } finally {
        resume?.();
      }
    }
    return held.ids[0]!;
  } finally {
    held.release();
    if (!adopted) for (const doc of held.docs) doc.destroy();
  }
}

export function copyName(work: TreesHost, id: string): string {
  const page = work.data.pages[id];
  if (!page) return '';
  return stemOf(baseName(work.availableName(page.path)));
}
