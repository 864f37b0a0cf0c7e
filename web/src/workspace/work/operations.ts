// The page operations of the workspace beyond creating a page: child and untitled pages,
// folders, renames with their link updates, restoring a missing page, removing a page into
// the trash, and attachments. Every wait is followed by checks, and an operation whose ground
// changed meanwhile fails with `stale_edit` rather than act on stale state.

import type { PageRecord, Upload } from '../records/records';
import { newId } from '../../shell/host/command';
import { QuillfenError, fail } from '../../shell/host/errors';
import { RecoveryJournal } from '../records/journal';
import { docKey } from '../../store/cachekeys';
import { lineEnding, parseBlocks } from '../document/blocks';
import { resolveLink, resolveLinks, scanLinks } from '../document/inline';
import { PageDoc } from '../document/pagedoc';
import { linkRewriter } from '../links/integrity';
import { isTextPath, mediaFile, mediaType } from '../files/media';
import { baseName, cloudPath, foldCase, isValidName, isValidPath, joinPath, parentFolder, percentEncode, relativePath, stripTextExtension } from '../files/paths';
import { HEADING_NAME_KEY } from '../files/sidefiles';
import { decodeBase64, encodeBase64, isWellFormed } from '../files/text';
import { expandedTo } from './nav';
import type { PageFields } from './model';
import { addPage, availableName, createPage, hasBidi, inUse } from './pages';
import type { Workspace } from './ports';
import { trashPage, type TrashHost, type TrashItem } from './trash';

/** The members of the workspace that the page operations use. */
export type OperationsHost = TrashHost & Pick<Workspace, 'canEdit' | 'canWritePage' | 'docs' | 'heldUploads' | 'indexText' | 'metadata' | 'onIndex' | 'page' | 'pauseIndex'>;

export const ATTACHMENT_BYTES = 67_108_864;
/** Bytes of queued uploads kept in memory at most; the engine reads any others from the cache. */
const HELD_BYTES = 67_108_864;
/** Pages read together while planning a rename; the planner yields between batches. */
const PLAN_BATCH = 64;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function withPageExtension(path: string): string {
  return isTextPath(path) ? path : `${path}.md`;
}

function blankName(path: string): boolean {
  return stripTextExtension(baseName(path)).trim() === '';
}

// ---------------------------------------------------------------------------
// Folders and new pages

export async function mkdir(work: OperationsHost, path: string): Promise<void> {
  if (work.data.scopes.some((scope) => path === scope.folder || path.startsWith(`${scope.folder}/`))) work.assertEdit(true);
  else work.assertEdit(false);
  if (!isValidPath(path) || hasBidi(path)) fail('bad_path');
  if (inUse(work, path)) fail('already_exists');
  if (!work.folder) fail('no_folder');
  await work.folder.mkdir(path);
  if (work.closed) fail('closed');
  work.model.write('user', () => {
    work.model.nav('user', (nav) => (nav.expanded = expandedTo(nav.expanded, path)));
    work.model.addFolder('user', path);
  });
}

export type Place = { page: string } | { folder: string };

export async function createUntitled(work: OperationsHost, name: string, place?: Place): Promise<PageRecord> {
  if (work.closed) fail('closed');
  if (work.awaitingDisk) {
    await work.scanner.initial().catch(() => undefined);
    if (work.closed || work.awaitingDisk) throw new QuillfenError(work.error ?? 'stale_edit');
  }
  let parent: PageRecord | undefined;
  let folder = '';
  if (place && 'page' in place) {
    parent = work.data.pages[place.page];
    if (!parent) fail('missing_page');
    folder = stripTextExtension(parent.path);
  } else if (place) {
    folder = place.folder;
  }
  const shared = parent ? parent.shared : cloudPath(joinPath(folder, `${name}.md`), work.data.scopes) !== null;
  const file = shared ? `${name} ${newId()}.md` : `${name}.md`;
  const path = availableName(work, joinPath(folder, file));
  const placeholder = shared ? name : stripTextExtension(baseName(path));
  if (parent) return createChild(work, parent.id, baseName(path), undefined, placeholder);
  return createPage(work, path, '# \n', { headingPlaceholder: placeholder }, false);
}

/** A link target as a child page's link writes it: these characters percent-encoded. */
export function encodeChildTarget(path: string): string {
  return percentEncode(path, '%#()[]& `');
}

/** A link text with the characters that would end or change the link written as references. */
export function escapeLinkText(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    const next = text[i + 1];
    if (c === '[' || c === ']' || c === '`') out += `&#${c.charCodeAt(0)};`;
    else if (c === '&' && /^&(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);/i.test(text.slice(i))) out += '&#38;';
    else if ((c === '_' && text.indexOf('_', i + 1) >= 0) || (c === '~' && next === '~') || (c === '=' && next === '=')) out += `&#${c.charCodeAt(0)};`;
    else out += c;
  }
  return out;
}

export interface Anchor {
  block: string;
  raw: string;
}

export async function createChild(work: OperationsHost, parentId: string, name: string, anchor?: Anchor, placeholder?: string): Promise<PageRecord> {
  const release = work.documents.hold(parentId);
  try {
    return await createChildHeld(work, parentId, name, anchor, placeholder);
  } finally {
    release();
  }
}

async function createChildHeld(work: OperationsHost, parentId: string, name: string, anchor?: Anchor, placeholder?: string): Promise<PageRecord> {
  if (!isValidName(name) || !isWellFormed(name) || hasBidi(name)) fail('bad_path');
  const parent = work.data.pages[parentId];
  if (!parent || parent.missing) fail('missing_page');
  if (work.closed || !work.canWritePage(parentId)) fail('read_only');
  const path = withPageExtension(joinPath(stripTextExtension(parent.path), name));
  if (!isValidPath(path) || blankName(path)) fail('bad_path');
  const heldDoc = work.docs.get(parentId);
  if (anchor && heldDoc && heldDoc.block(anchor.block)?.raw !== anchor.raw) fail('stale_edit');
  if (inUse(work, path)) fail('already_exists');

  const seen = { path: parent.path, shared: parent.shared, detached: parent.detached, access: work.accessVersion, visibility: work.connection?.visibility, cloud: cloudPath(path, work.data.scopes) };
  const doc = await work.documents.load(parentId);
  const revision = doc.revision;
  if (work.folder && !(await work.folder.canCreate(path))) fail('already_exists');
  if (
    work.closed ||
    work.data.pages[parentId] !== parent ||
    work.docs.get(parentId) !== doc ||
    doc.revision !== revision ||
    parent.path !== seen.path ||
    parent.shared !== seen.shared ||
    parent.detached !== seen.detached ||
    work.accessVersion !== seen.access ||
    work.connection?.visibility !== seen.visibility ||
    cloudPath(path, work.data.scopes) !== seen.cloud
  ) {
    fail('stale_edit');
  }
  if (!work.canWritePage(parentId)) fail('read_only');
  if (parent.shared && (seen.cloud === null || cloudPath(parent.path, work.data.scopes) === null || parent.detached)) fail('read_only');
  if (!parent.shared && !work.folder) fail('no_folder');

  const blocks = doc.blocks;
  const at = anchor ? blocks.findIndex((row) => row.id === anchor.block) : blocks.length - 1;
  const row = blocks[at];
  if (!row || (anchor && row.raw !== anchor.raw)) fail('stale_edit');
  const target = encodeChildTarget(relativePath(parent.path, path));
  if (inUse(work, path)) fail('already_exists');
  const paths = [...work.pages.filter((page) => !page.missing).map((page) => page.path), path];
  if (resolveLink(paths, parent.path, decodeURIComponentSafe(target)).length !== 1) fail('already_exists');

  const label = escapeLinkText(placeholder ?? stripTextExtension(baseName(path)));
  const link = `[${label}](<${target}>)`;
  const text = doc.text;
  const eol = row.eol || lineEnding(text);
  const replacing = row.kind === 'paragraph' && row.text.trim() === '' && anchor !== undefined;
  let next: string;
  let linkStart: number;
  if (replacing) {
    linkStart = row.start;
    next = text.slice(0, row.start) + link + text.slice(row.end);
  } else if (row.eol === '') {
    linkStart = row.end + eol.length;
    next = text.slice(0, row.end) + eol + link + text.slice(row.end);
  } else {
    linkStart = row.end + row.eol.length;
    next = text.slice(0, linkStart) + link + row.eol + text.slice(linkStart);
  }
  const parsed = parseBlocks(next);
  const expectedCount = replacing ? blocks.length : blocks.length + 1;
  const linked = parsed.find((block) => block.start === linkStart);
  if (parsed.length !== expectedCount || !linked || linked.text.trim() !== link) fail('ambiguous_block');
  const linkIndex = parsed.indexOf(linked);
  const ids = parsed.map((_, k) => (k === linkIndex ? newId() : blocks[k < linkIndex || replacing ? k : k - 1]!.id));

  const childText = placeholder ? '# \n' : `# ${placeholder ?? stripTextExtension(baseName(path))}\n`;
  const child = PageDoc.open(childText);
  if (placeholder) child.configure('page', { props: { [HEADING_NAME_KEY]: placeholder } });
  const record: PageRecord = { id: newId(), path, shared: parent.shared, version: 0 };
  if (!parent.shared && (parent.detached || work.data.scopes.some((scope) => path.startsWith(`${scope.folder}/`)))) record.detached = true;
  const queued = work.data.queue.length;
  try {
    work.model.write('user', () => {
      if (record.shared && seen.cloud !== null) work.model.queue('user', { kind: 'page', id: record.id, path: seen.cloud, update: child.snapshot() });
      addPage(work, 'user', record, child);
      work.model.pageChanged('user', record.id);
      const last = child.blocks[child.blocks.length - 1];
      if (last) work.model.nav('user', (nav) => (nav.positions[record.id] = { block: last.id, offset: last.prefix.length }));
    });
    // The parent's change is the document's own: it is marked and followed into its cards as a keystroke is.
    doc.boundary();
    doc.edit(next, { ids });
    doc.boundary();
  } catch (e) {
    if (work.docs.get(parentId) === doc && doc.text === text) {
      work.model.unqueue('user', queued);
      work.model.nav('user', (nav) => delete nav.positions[record.id], 'later');
      if (work.data.pages[record.id]) dropPage(work, record.id);
    }
    throw e;
  }
  await work.navigator.open({ kind: 'page', id: record.id }, placeholder ? 'new' : 'switch');
  return record;
}

function decodeURIComponentSafe(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// ---------------------------------------------------------------------------
// Renames

export interface RenameChange {
  id: string;
  before: string;
  after: string;
}

export interface RenamePlan {
  id: string;
  previous: string;
  next: string;
  changes: RenameChange[];
  /** Pages whose links the rename would change but that cannot be written: rename without links. */
  unwritable: string[];
  boundary: boolean;
  target: string | null;
  source: string;
  doc: PageDoc;
  revision: number;
  visibility: unknown;
  /** Lets the documents the plan holds go; `rename` calls it, a view that drops the plan should too. */
  release: () => void;
}

export async function renamePlan(work: OperationsHost, id: string, next: string): Promise<RenamePlan> {
  if (!work.canWritePage(id)) fail('read_only');
  const page = work.data.pages[id]!;
  if (!isValidPath(next) || !isTextPath(next) || hasBidi(next) || blankName(next)) fail('bad_path');
  if (foldCase(next) === foldCase(page.path) || inUse(work, next, id)) fail('already_exists');
  const previous = page.path;
  const target = cloudPath(next, work.data.scopes);
  const boundary = (target !== null) !== page.shared;
  // The documents the rename will edit stay in memory until it ran or the next plan replaces it.
  planHolds.get(work)?.();
  const holds: (() => void)[] = [work.documents.hold(id)];
  const release = () => {
    for (const drop of holds.splice(0)) drop();
    if (planHolds.get(work) === release) planHolds.delete(work);
  };
  planHolds.set(work, release);
  const doc = await work.documents.load(id);
  const revision = doc.revision;
  const paths = new Set([...work.pages.filter((other) => !other.missing).map((other) => other.path), ...work.files.filter((entry) => !entry.dir).map((entry) => entry.path)]);
  const rewrite = linkRewriter(previous, next, paths);
  // A link can only name the page by its name, written as it is (in any letter case) or with
  // escapes: texts without either need no rewrite, which is most of a large project.
  const name = stripTextExtension(baseName(previous)).normalize('NFC').toLowerCase();
  const mayName = (text: string) => text.includes('%') || text.includes('&') || text.normalize('NFC').toLowerCase().includes(name);
  const changes: RenameChange[] = [];
  const unwritable: string[] = [];
  const consider = (other: PageRecord, before: string) => {
    const after = rewrite(before, other.path);
    if (after === before) return;
    if (other.id !== id && !work.canWritePage(other.id)) unwritable.push(other.id);
    else changes.push({ id: other.id, before, after });
  };

  consider(page, work.documents.text(id));
  const changing = (other: PageRecord, text: string) => text.includes('[') && mayName(text) && rewrite(text, other.path) !== text;
  // The pages whose links change get a document; they are held from here, so that the budget
  // cannot let one go while the others load.
  const wanted: PageRecord[] = [];
  const want = (other: PageRecord) => {
    holds.push(work.documents.hold(other.id));
    wanted.push(other);
  };
  const unknown: PageRecord[] = [];
  for (const other of work.pages) {
    if (other.id === id || other.missing) continue;
    if (other.shared && (target === null || !page.shared)) continue;
    const known = work.docs.has(other.id) ? work.documents.text(other.id) : work.indexText.get(other.path);
    if (known === undefined) unknown.push(other);
    else if (changing(other, known)) want(other);
  }
  // Pages whose text is not at hand are read in batches, yielding between them.
  for (let k = 0; k < unknown.length; k += PLAN_BATCH) {
    const slice = unknown.slice(k, k + PLAN_BATCH);
    const reads = work.folder ? await work.folder.readMany(slice.map((other) => other.path)) : [];
    if (work.closed) fail('stale_edit');
    slice.forEach((other, n) => {
      const file = reads[n]?.file ?? null;
      if (file ? changing(other, file.text) : !work.folder) want(other);
    });
    await nextTask();
  }
  await work.documents.preload(wanted.filter((other) => !work.docs.has(other.id)));
  for (const other of wanted) {
    const loaded = await work.documents.load(other.id);
    if (work.closed) fail('stale_edit');
    if (work.data.pages[other.id] === other && work.docs.get(other.id) === loaded) consider(other, work.documents.text(other.id));
  }
  if (work.closed || page.path !== previous || !work.canWritePage(id) || work.data.pages[id] !== page) fail('stale_edit');
  return { id, previous, next, changes, unwritable, boundary, target, source: work.documents.text(id), doc, revision, visibility: work.connection?.visibility, release };
}

/** The documents each workspace's last rename plan holds. */
const planHolds = new WeakMap<object, () => void>();

export type RenameChoice = 'share' | 'private';

export async function rename(work: OperationsHost, plan: RenamePlan, links: boolean, choice?: RenameChoice): Promise<void> {
  try {
    await renameHeld(work, plan, links, choice);
  } finally {
    plan.release();
  }
}

async function renameHeld(work: OperationsHost, plan: RenamePlan, links: boolean, choice?: RenameChoice): Promise<void> {
  const page = work.data.pages[plan.id];
  if (!page || !work.canWritePage(plan.id)) fail('read_only');
  if (plan.boundary) {
    if (!choice || !work.folder || !work.connection) fail('scope_boundary');
    if (page.shared && plan.target === null && choice !== 'private') fail('scope_boundary');
  }
  await work.saver.flush();
  const doc = await work.documents.load(plan.id);
  const file = work.folder ? await work.folder.read(plan.previous) : null;
  const held = work.disk.get(plan.previous);
  if (
    work.closed ||
    work.data.pages[plan.id] !== page ||
    page.path !== plan.previous ||
    doc !== plan.doc ||
    doc.revision !== plan.revision ||
    !work.canWritePage(plan.id) ||
    (work.folder && (!file || !held || file.hash !== held.hash || file.fileId !== held.fileId)) ||
    cloudPath(plan.next, work.data.scopes) !== plan.target ||
    ((plan.target !== null) !== page.shared) !== plan.boundary
  ) {
    fail('stale_edit');
  }
  if (inUse(work, plan.next, plan.id)) fail('already_exists');
  if (choice === 'share' && plan.boundary) {
    work.assertEdit(true);
    if (work.cardsFor(plan.id).length > 0) fail('linked_tasks');
    if (work.connection?.visibility !== plan.visibility) fail('audience_changed');
  }
  if (page.shared && plan.target === null && work.documents.text(plan.id) !== plan.source) fail('stale_edit');
  if (links) {
    if (plan.unwritable.length > 0) fail('stale_edit');
    for (const change of plan.changes) {
      if (change.id === plan.id) continue;
      if (!work.canWritePage(change.id) || !work.docs.has(change.id) || work.documents.text(change.id) !== change.before) fail('stale_edit');
    }
  }

  // Nothing below waits: the checks above hold for the whole change of the model.
  if (work.folder) {
    if (!held?.hash) fail('not_found');
    const deletion = { path: plan.previous, expected: held.hash, text: null, ...(held.fileId ? { expectedId: held.fileId } : {}) };
    work.saver.extraWrite(deletion);
  }
  work.files = work.files.filter((entry) => entry.path !== plan.previous);
  work.indexText.delete(plan.previous);
  work.onIndex?.(plan.previous, null, page);
  const moved = work.model.write('user', () => movePage(work, page, plan, doc, choice), 'later');
  if (links) {
    for (const change of plan.changes) {
      const target = change.id === plan.id ? moved.id : change.id;
      const held = work.docs.get(target);
      if (!held) continue;
      // A link rewrite changes text inside blocks: the document's own matching keeps their ids.
      held.boundary();
      held.edit(change.after);
      held.boundary();
      work.model.pageChanged('user', target, 'later');
    }
  }
  work.pathIndex.invalidate();
  work.documents.refreshChecks(moved.id, true);
  const active = work.page;
  work.model.write('user', () => {
    if (active) work.model.nav('user', (nav) => (nav.expanded = expandedTo(nav.expanded, parentFolder(active.path))));
    work.model.pageChanged('user', moved.id);
  });
  await work.saver.flush();
}

/** The records of a rename: the page at its new path, or a local copy there when a shared page leaves the cloud. */
function movePage(work: OperationsHost, page: PageRecord, plan: RenamePlan, doc: PageDoc, choice: RenameChoice | undefined): PageRecord {
  if (page.shared && plan.target === null) {
    // The shared page stays behind as missing; a new local page takes its text to the new path.
    work.model.page('user', page, { missing: true, fileId: undefined });
    const local: PageRecord = { id: newId(), path: plan.next, shared: false, version: 0, detached: true };
    const copy = PageDoc.open(plan.source, doc.metadata(local.id, plan.next));
    work.disk.delete(plan.next);
    addPage(work, 'user', local, copy);
    work.model.nav('user', (nav) => {
      const follow = (tab: unknown) => {
        const held = tab as { kind?: string; id?: string };
        if (held.kind === 'page' && held.id === page.id) held.id = local.id;
      };
      nav.tabs.forEach(follow);
      nav.favorites.forEach(follow);
      const place = nav.positions[page.id];
      if (place) nav.positions[local.id] = structuredClone(place);
    });
    work.model.pageChanged('user', local.id);
    return local;
  }
  const share = plan.boundary && choice === 'share';
  const fields: PageFields = { path: plan.next, review: undefined };
  if (plan.boundary && !share) fields.detached = true;
  if (share) Object.assign(fields, { shared: true, detached: undefined });
  work.model.page('user', page, fields);
  work.disk.delete(plan.next);
  work.pathIndex.invalidate();
  if (page.shared && plan.target !== null) {
    work.model.queue('user', { kind: 'page', id: page.id, path: plan.target, expected: page.version, update: doc.snapshot(doc.vector) });
  }
  return page;
}

// ---------------------------------------------------------------------------
// Missing pages, removal and the trash

/**
 * Whether `restoreMissing` has a copy of the missing page to write back: the page is shared, or
 * it still has a document (in memory or in the device cache) or a side file. Any other missing
 * page was never opened on this device and left nothing behind.
 */
export async function restorable(work: OperationsHost, id: string): Promise<boolean> {
  const page = work.data.pages[id];
  if (!work.folder || !page?.missing) return false;
  if (page.shared || work.docs.has(id) || work.metadata.has(id)) return true;
  return (await work.db.get(work.prefix + docKey(id))) !== null;
}

export async function restoreMissing(work: OperationsHost, id: string): Promise<void> {
  const page = work.data.pages[id];
  if (!work.folder || !page?.missing) fail('not_found');
  const path = page.path;
  await work.documents.load(id);
  const file = await work.folder.read(path);
  if (file) fail('file_exists');
  if (work.closed || work.data.pages[id] !== page || page.path !== path || !page.missing || !work.canEdit(page.shared)) fail('stale_edit');
  work.disk.set(path, { hash: null, text: null, fileId: null, modified: null });
  work.model.write('user', () => {
    work.model.page('user', page, { missing: undefined });
    work.model.pageChanged('user', id);
  });
  work.pathIndex.invalidate();
  await work.saver.flush();
}

export async function removePage(work: OperationsHost, id: string, onFailure?: (entry: TrashItem) => void): Promise<TrashItem> {
  const page = work.data.pages[id];
  if (!page) fail('missing_page');
  if (!work.canWritePage(id)) fail('read_only');
  if (work.cardsFor(id).length > 0) fail('linked_tasks');
  const release = work.documents.hold(id);
  try {
    return await removeHeld(work, page, onFailure);
  } finally {
    release();
  }
}

async function removeHeld(work: OperationsHost, page: PageRecord, onFailure?: (entry: TrashItem) => void): Promise<TrashItem> {
  const id = page.id;
  const seen = { path: page.path, shared: page.shared, signal: work.accessSignal, access: work.accessVersion, visibility: work.connection?.visibility };
  await work.saver.flush();
  const doc = await work.documents.load(id);
  const revision = doc.revision;
  const file = work.folder ? await work.folder.read(page.path) : null;
  if (work.folder) await RecoveryJournal.verify(work.folder, { project: work.data.id, initial: !work.hashes.has('.quillfen/project.json') });
  if (work.closed || seen.signal.aborted || !work.canWritePage(id) || page.shared !== seen.shared) fail('read_only');
  if (work.accessVersion !== seen.access || work.connection?.visibility !== seen.visibility) fail('audience_changed');
  if (work.data.pages[id] !== page || page.path !== seen.path || work.docs.get(id) !== doc || doc.revision !== revision) fail('stale_edit');
  if (work.cardsFor(id).length > 0) fail('linked_tasks');
  const held = work.disk.get(page.path);
  if (work.folder) {
    if (file) {
      if (!held?.hash || held.hash !== file.hash || held.fileId !== file.fileId || file.text !== work.documents.text(id)) fail('stale_edit');
    } else if (held?.hash) {
      fail('stale_edit');
    }
  }
  const entry = work.model.write('user', () => {
    let removal: string | undefined;
    if (page.shared) {
      work.model.queue('user', { kind: 'remove', object: 'page', id, expected: page.version });
      removal = work.data.queue[work.data.queue.length - 1]?.id;
    }
    const kept = trashPage(work, page, doc, removal);
    if (work.folder && file && held?.hash) {
      work.saver.extraWrite({ path: page.path, expected: held.hash, text: null, ...(held.fileId ? { expectedId: held.fileId } : {}) });
    }
    dropPage(work, id);
    return kept;
  });
  try {
    await work.saver.flush();
  } catch (e) {
    const current = (work.data.trash as Record<string, { token: string }> | undefined)?.[id];
    if (onFailure && current?.token === entry.token) onFailure(entry);
    throw e;
  }
  return entry;
}

/** Forgets a page and what the views keep of it; the caller redraws. */
export function dropPage(work: OperationsHost, id: string): void {
  const page = work.data.pages[id];
  if (!page) return;
  work.files = work.files.filter((entry) => entry.path !== page.path);
  work.indexText.delete(page.path);
  work.onIndex?.(page.path, null, page);
  work.documents.drop(id);
  work.metadata.delete(id);
  work.model.removePage('user', id, 'later');
  work.pathIndex.invalidate();
  work.navigator.removeTab('page', id);
  work.navigator.removeTab('graph', id);
  work.model.nav(
    'user',
    (nav) => {
      delete nav.positions[id];
      for (const key of ['graphs', 'canvases', 'headingFolds'] as const) {
        const held = nav[key] as Record<string, unknown> | undefined;
        if (held && typeof held === 'object') delete held[id];
      }
    },
    'later',
  );
}

// ---------------------------------------------------------------------------
// Links between pages

export function find(work: OperationsHost, from: string, target: string): PageRecord[] {
  const pages = work.pages.filter((page) => !page.missing);
  const byPath = new Map(pages.map((page) => [page.path, page]));
  return resolveLink(byPath.keys(), from, target).map((path) => byPath.get(path)!);
}

export function references(work: OperationsHost, id: string): { outgoing: Set<string>; incoming: Set<string> } {
  const pages = work.pages.filter((page) => !page.missing);
  const byPath = new Map(pages.map((page) => [page.path, page.id]));
  const resolve = resolveLinks(byPath.keys());
  const outgoing = new Set<string>();
  const incoming = new Set<string>();
  const self = work.data.pages[id];
  for (const page of pages) {
    const text = work.docs.has(page.id) ? work.documents.text(page.id) : work.indexText.get(page.path);
    if (text === undefined || !text.includes('[')) continue;
    for (const link of scanLinks(text)) {
      const cut = link.value.search(/[#|]/);
      const part = cut >= 0 ? link.value.slice(0, cut) : link.value;
      if (part === '') continue;
      for (const path of resolve(page.path, decodeURIComponentSafe(part))) {
        const to = byPath.get(path);
        if (!to || to === page.id) continue;
        if (page.id === id) outgoing.add(to);
        if (self && to === id) incoming.add(page.id);
      }
    }
  }
  return { outgoing, incoming };
}

// ---------------------------------------------------------------------------
// Attachments

/** What an upload of a new file records beyond its bytes. */
export interface AttachUpload {
  /** The extension the bytes had before the service converts them (images of cloud-only projects). */
  readonly sourceExtension?: string;
  /** The file is uploaded for a card, which a failure of its card upload may take back. */
  readonly cardFile?: boolean;
}

/**
 * Adds a new file to the project: into the folder when there is one, and for a shared path of a
 * cloud project also queued for upload, its body kept in the device cache until it is sent.
 * Returns the upload's id, or null when nothing was queued.
 */
export async function attachFile(work: OperationsHost, path: string, bytes: Uint8Array, upload: boolean, extra: AttachUpload = {}): Promise<string | null> {
  if (!isValidPath(path) || hasBidi(path) || bytes.length === 0 || (work.folder && !mediaFile(path))) fail('unsupported');
  if (bytes.length > ATTACHMENT_BYTES) fail('too_large');
  if (inUse(work, path)) fail('already_exists');
  const scoped = cloudPath(path, work.data.scopes) !== null;
  work.assertEdit(scoped);
  const data = encodeBase64(bytes);
  if (work.folder) await work.folder.addMedia(path, data);
  else if (!scoped || !upload) fail('no_folder');
  if (work.closed) fail('closed');
  const connection = work.data.connection;
  // A folder project's file is on disk already; its upload is registered by whoever knows its digest.
  const queued = upload && scoped && !!connection && !work.folder ? newId() : null;
  work.model.write('user', () => {
    work.files = [...work.files, { path, dir: false, size: bytes.length, modified: Date.now() } as (typeof work.files)[number]];
    work.model.treeChanged();
    work.pathIndex.invalidate();
    if (queued !== null) {
      work.saver.cache({ key: `${work.prefix}file:${queued}`, value: data });
      const record: Upload = { id: queued, path, visibility: connection!.visibility };
      if (extra.sourceExtension !== undefined) record.sourceExtension = extra.sourceExtension;
      if (extra.cardFile) record.cardFile = true;
      work.data.uploads.push(record);
    }
  });
  if (queued !== null) {
    let held = 0;
    for (const body of work.heldUploads.values()) held += body.length;
    if (held + bytes.length <= HELD_BYTES) work.heldUploads.set(queued, bytes.slice());
  }
  work.saver.changed();
  return queued;
}

/**
 * Takes back a card file still waiting for its upload: the queued entry, its cached body unless
 * an asset already holds that id, and, without a folder, the listed path when nothing else has it.
 */
export function cancelCardUpload(work: OperationsHost, upload: Upload): void {
  const at = work.data.uploads.findIndex((entry) => entry.id === upload.id);
  if (at < 0 || work.data.uploads[at]!.cardFile !== true) return;
  const held = work.data.uploads[at]!;
  work.heldUploads.delete(held.id);
  const assets = work.data.assets as Record<string, { path?: unknown; deleted?: unknown } | undefined>;
  work.model.write('user', () => {
    work.data.uploads.splice(at, 1);
    if (!assets[held.id]) work.saver.cache({ key: `${work.prefix}file:${held.id}`, value: null });
    if (!work.folder) {
      const path = held.path;
      const kept = work.data.uploads.some((entry) => entry.path === path) || Object.values(assets).some((asset) => !!asset && !asset.deleted && asset.path === path);
      if (!kept) {
        work.files = work.files.filter((entry) => entry.path !== path);
        work.model.treeChanged();
        work.pathIndex.invalidate();
      }
    }
  });
  work.saver.changed();
}

/** Sends a failed upload again at the next exchange: its error is cleared, its body kept. */
export function retryUpload(work: OperationsHost, upload: Upload): void {
  const held = work.data.uploads.find((entry) => entry.id === upload.id);
  if (!held?.error) return;
  work.model.write('user', () => delete held.error);
  work.saver.changed();
}

export interface FileContent {
  bytes: Uint8Array;
  type: string;
}

/** The service's download of a project file, as the REST client gives it. */
export interface AssetReader {
  assets(project: string, asset: string, signal?: AbortSignal): Promise<unknown>;
}

/**
 * A project file's bytes. A folder project reads its media file; a project without a folder takes
 * the device cache's copy (an attachment downloaded for offline use, or the body of a queued
 * upload), else fetches the file from the service, keeping it in the cache when `cache` is set.
 */
export async function file(work: OperationsHost, path: string, api?: AssetReader, cache = false): Promise<FileContent> {
  if (work.folder) {
    const data = await work.folder.media(path);
    return { bytes: decodeBase64(data), type: mediaType(path) };
  }
  const assets = work.data.assets as Record<string, { path?: unknown; deleted?: unknown; size?: unknown; mime?: unknown } | undefined>;
  const found = Object.entries(assets).find(([, asset]) => !!asset && asset.deleted !== true && asset.path === path);
  const upload = work.data.uploads.find((entry) => entry.path === path);
  const id = found?.[0] ?? upload?.id;
  if (id === undefined) fail('not_found');
  const asset = found?.[1];
  const type = typeof asset?.mime === 'string' ? asset.mime : mediaType(path);
  // A body queued a moment ago may still wait for the save that writes it.
  if (!asset) await work.saver.flush();
  const stored = await work.db.get(`${work.prefix}file:${id}`);
  if (stored !== null) {
    const bytes = decodeBase64(stored);
    // An upload's body may be the bytes from before the service converted them.
    if (!asset || bytes.length === asset.size) return { bytes, type };
  }
  const project = work.data.connection?.id;
  if (!asset || !api || typeof project !== 'string') fail('not_found');
  const answer = await api.assets(project, id);
  if (!(answer instanceof Blob) || answer.size !== asset.size) fail('invalid_response');
  const bytes = new Uint8Array(await answer.arrayBuffer());
  if (cache && !work.closed) await work.db.save([{ key: `${work.prefix}file:${id}`, value: encodeBase64(bytes) }]);
  return { bytes, type };
}


// ---------------------------------------------------------------------------
// Installing a folder of pages (imports, collections)

export interface InstallPage {
  id: string;
  path: string;
  doc: PageDoc;
  /** The document's whole state, for a shared page. */
  update?: string;
}

export interface InstallFile {
  path: string;
  /** Base64 of the file's bytes. */
  body: string;
  size: number;
}

export interface InstallOptions {
  shared?: boolean;
  verifyDisk?: () => Promise<void>;
}

export function installDirectory(work: OperationsHost, folder: string, pages: readonly InstallPage[], files: readonly InstallFile[], check: () => void, options?: InstallOptions): Promise<void> {
  return work.scanner.exclusive(async () => {
    const shared = options?.shared ?? !work.folder;
    const test = () => {
      check();
      work.assertEdit(shared);
      if (options ? !isValidPath(folder) : !isValidName(folder) || inUse(work, folder)) fail('stale_edit');
      if (pages.length === 0 || work.closed) fail('stale_edit');
      if (shared && !work.connection) fail('scope_boundary');
      if (!work.folder && !shared) fail('scope_boundary');
      if (files.length > 0 && (options || !work.folder)) fail('scope_boundary');
      const seen = new Set<string>();
      for (const item of [...pages, ...files]) {
        const folded = foldCase(item.path);
        if (!isValidPath(item.path) || hasBidi(item.path) || !item.path.startsWith(`${folder}/`) || seen.has(folded) || inUse(work, item.path)) fail('already_exists');
        seen.add(folded);
        const cloud = cloudPath(item.path, work.data.scopes);
        if (options && shared && cloud === null) fail('scope_boundary');
        if (!options && (shared ? cloud !== item.path : cloud !== null)) fail('scope_boundary');
      }
      const ids = new Set<string>();
      for (const page of pages) {
        if (!/\.(md|markdown)$/i.test(page.path) || (shared && !page.update) || ids.has(page.id) || work.data.pages[page.id]) fail('stale_edit');
        ids.add(page.id);
      }
      for (const file of files) if (!mediaFile(file.path)) fail('unsupported');
    };
    test();
    await work.saver.flush();
    test();
    if (options?.verifyDisk) {
      await options.verifyDisk();
      test();
    } else if (work.folder) {
      const top = await work.folder.list('');
      if (top.some((entry) => foldCase(entry.path) === foldCase(folder))) fail('already_exists');
      test();
    }
    const resume = work.pauseIndex?.();
    const queued = work.data.queue.length;
    const added: string[] = [];
    // The media go as extra writes of the pages' own commit (the commit makes the folders):
    // written one by one before it, a failure in between would leave files no page owns.
    for (const file of files) work.saver.extraWrite({ path: file.path, expected: null, text: file.body });
    try {
      work.model.write(
        'import',
        () => {
          for (const item of pages) {
            const record: PageRecord = { id: item.id, path: item.path, shared, version: 0 };
            if (options && !shared) record.detached = true;
            if (shared) work.model.queue('import', { kind: 'page', id: item.id, path: cloudPath(item.path, work.data.scopes)!, update: item.update! });
            addPage(work, 'import', record, item.doc);
            added.push(item.id);
            work.model.pageChanged('import', item.id);
          }
          work.model.addFolder('import', folder);
        },
        'later',
      );
    } catch (e) {
      for (const id of added) dropPage(work, id);
      for (const file of files) work.saver.dropExtraWrite(file.path);
      work.model.unqueue('import', queued);
      throw e;
    } finally {
      resume?.();
    }
    work.pathIndex.invalidate();
    work.saver.changed();
    await work.saver.flush();
    if (files.length > 0) work.files = [...work.files, ...files.map((file) => ({ path: file.path, dir: false, size: file.size, modified: Date.now() }))];
  });
}
