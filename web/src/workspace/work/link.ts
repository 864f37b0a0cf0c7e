// A folder project linked to a cloud project: publishing chosen folders and boards as a new
// cloud project, downloading one into an empty folder, what the sync engine asks of the folder
// when the cloud moves or removes a shared page, and ending the link. Publishing checks the
// disk and the model twice, before and after the cloud project is made, so an outside edit
// made meanwhile stops it instead of sending a text the user did not review.

import { newId, sameJson } from '../../shell/host/command';
import { QuillfenError, fail } from '../../shell/host/errors';
import { PageDoc } from '../document/pagedoc';
import type { CardRecord, PageMetadata } from '../files/sidefiles';
import { READ_BATCH, type TreeEntry } from '../files/folder';
import { isTextPath, mediaFile } from '../files/media';
import { cloudPath, foldCase, isInside, scopesOf, utf8Length, type Scope } from '../files/paths';
import { isStorableText } from '../files/text';
import { publishHazards } from '../links/integrity';
import { applyPatch, type Patch } from '../cards/cards';
import type { Connection, PageRecord } from '../records/records';
import type { OperationsHost } from './operations';
import { addPage } from './pages';
import type { Workspace } from './ports';
import type { PathConflict } from './remote';
import type { FileConflict, ConflictReason } from './types';

/** Page texts above this many UTF-8 bytes are not published. */
export const PUBLISH_PAGE_BYTES = 4_194_304;
/** A card patch holds at most this many keys and bytes of JSON. */
const PATCH_KEYS = 100;
const PATCH_BYTES = 65_536;

/**
 * A page as the review showed it. `doc` is the page's document when one was open (its text may
 * not be saved yet); a page without one was read from its file, and is held to that text.
 */
export interface PageVersion {
  path: string;
  doc: PageDoc | null;
  revision: number | null;
  hash: string;
  fileId: string;
  text: string;
}

export interface PublishPreview {
  scopes: Scope[];
  pages: { path: string; id: string; remote: string }[];
  files: TreeEntry[];
  warnings: string[];
  excluded: string[];
  versions: Map<string, PageVersion>;
  size: number;
  /** The boards and cards as the preview saw them, to notice a change before publishing. */
  seen: { boards: string; tasks: string };
}

export interface PublishFile {
  path: string;
  digest: string;
  size?: number;
  sourceExtension?: string;
}

/** Makes the cloud project; answers its record. */
export type CreateProject = () => Promise<Connection & { owner?: unknown; personal?: unknown; version?: unknown; visibility?: unknown }>;

export type Progress = (done: number, total: number) => void;

export type LinkHost = OperationsHost &
  Pick<Workspace, 'db' | 'prefix' | 'user' | 'readOnly' | 'recovery' | 'error' | 'busy' | 'endAccess' | 'beforeClose' | 'onDiskEvent' | 'phase' | 'tasks' | 'positions' | 'render'> & {
    readonly scanner: { exclusive<T>(run: () => Promise<T>): Promise<T>; reconcile(full: boolean): Promise<void> };
    load(id: string): Promise<PageDoc>;
    preload(list: readonly PageRecord[], progress?: Progress): Promise<Set<string>>;
    flush(): Promise<void>;
    persistNav(now?: boolean): Promise<void>;
    syncNow?: () => void;
    pathConflict: PathConflict | null;
  };

const utf8 = new TextEncoder();
const jsonBytes = (value: unknown) => utf8.encode(JSON.stringify(value)).length;

function stale(detail: string): never {
  throw new QuillfenError('stale_edit', 0, detail);
}

function inScopes(path: string, scopes: readonly Scope[]): boolean {
  return cloudPath(path, scopes) !== null;
}

function seenBoards(work: LinkHost): { boards: string; tasks: string } {
  return { boards: JSON.stringify(work.data.boards), tasks: JSON.stringify(work.data.tasks) };
}

// ---------------------------------------------------------------------------
// The preview

export async function previewSelection(work: LinkHost, folders: readonly string[], progress?: Progress): Promise<PublishPreview> {
  const scopes = folders.length === 0 ? [] : scopesOf(folders);
  const pages = work.pages.filter((page) => !page.missing && inScopes(page.path, scopes));
  const pagePaths = new Set(pages.map((page) => foldCase(page.path)));
  const files: TreeEntry[] = [];
  const excluded: string[] = [];
  for (const entry of work.files) {
    if (entry.dir || !inScopes(entry.path, scopes) || pagePaths.has(foldCase(entry.path))) continue;
    if (mediaFile(entry.path)) files.push(entry);
    else if (!isTextPath(entry.path) || !work.pages.some((page) => page.path === entry.path)) excluded.push(entry.path);
  }
  const total = pages.length;
  progress?.(0, total);
  const check = () => {
    if (work.closed) fail('closed');
    if (work.recovery) fail('recovery');
    if (work.error) throw new QuillfenError(work.error);
  };
  const versions = new Map<string, PageVersion>();
  const warnings: string[] = [];
  let size = 0;
  let done = 0;
  const take = (page: PageRecord, version: PageVersion) => {
    const bytes = utf8Length(version.text);
    if (bytes > PUBLISH_PAGE_BYTES) throw new QuillfenError('too_large', 0, page.path);
    size += bytes;
    versions.set(page.id, version);
    if (publishHazards(page.path, version.text, scopes).length > 0) warnings.push(page.path);
    progress?.(++done, total);
  };
  // The review needs each page's text, not its document: a page with no document open is read
  // from its file (text and hash in one read), which is what it is published from. Opening a
  // document for each of 10,000 pages cost most of the review, and the budget let them go again.
  // A page the file cannot stand for is loaded as before.
  const read = pages.filter((page) => !work.docs.has(page.id));
  const loaded: PageRecord[] = pages.filter((page) => work.docs.has(page.id));
  if (read.length > 0 && work.folder) {
    let at = 0;
    for await (const items of work.folder.batches(read.map((page) => page.path), READ_BATCH, 1)) {
      check();
      for (const item of items) {
        const page = read[at++]!;
        if (work.data.pages[page.id] !== page) stale(`page ${page.id} changed`);
        const file = item.file;
        const known = work.disk.get(page.path);
        if (work.docs.has(page.id) || !file || item.error || item.path !== page.path || !page.fileId || file.fileId !== page.fileId || work.conflicts[page.id] || (known && known.hash !== file.hash) || !isStorableText(file.text)) {
          loaded.push(page);
          continue;
        }
        take(page, { path: page.path, doc: null, revision: null, hash: file.hash, fileId: file.fileId, text: file.text });
      }
    }
  } else loaded.push(...read);
  for (const page of loaded) {
    const doc = await work.load(page.id);
    check();
    if (work.data.pages[page.id] !== page) stale(`page ${page.id} changed`);
    const disk = work.disk.get(page.path);
    if (!disk?.hash || !page.fileId || work.conflicts[page.id]) throw new QuillfenError('conflict', 0, page.path);
    take(page, { path: page.path, doc, revision: doc.revision, hash: disk.hash, fileId: page.fileId, text: doc.text });
  }
  return {
    scopes,
    pages: pages.map((page) => ({ path: page.path, id: page.id, remote: cloudPath(page.path, scopes)! })),
    files,
    warnings,
    excluded,
    versions,
    size,
    seen: seenBoards(work),
  };
}

/** A full look at the folder first, so the preview shows what is on disk now. */
export async function previewFolders(work: LinkHost, folders: readonly string[], progress?: Progress): Promise<PublishPreview> {
  const resume = work.pauseIndex?.();
  try {
    await work.scanner.reconcile(true);
    return await previewSelection(work, folders, progress);
  } finally {
    resume?.();
  }
}

/** The size and digest of a listed media file, which must not have changed since the listing. */
export async function reviewAttachment(work: LinkHost, entry: TreeEntry): Promise<{ path: string; digest: string }> {
  if (!work.folder || entry.dir || !mediaFile(entry.path) || work.closed) fail('denied');
  const read = await work.folder.mediaDigest(entry.path);
  if (work.closed) fail('denied');
  if (read.size !== entry.size) fail('attachment_changed');
  return { path: entry.path, digest: read.digest };
}

// ---------------------------------------------------------------------------
// Publishing

interface Selection {
  scopes: Scope[];
  files: readonly PublishFile[];
  boards: readonly string[];
  versions: ReadonlyMap<string, PageVersion>;
}

function selectedPages(work: LinkHost, scopes: readonly Scope[]): PageRecord[] {
  return work.pages.filter((page) => !page.missing && inScopes(page.path, scopes));
}

/** The disk as the preview saw it: page hashes and identities, media digests, nothing new in the scopes. */
async function checkDisk(work: LinkHost, selection: Selection, outside: { changed: boolean }): Promise<void> {
  const folder = work.folder!;
  const { scopes, versions } = selection;
  const paths = [...versions.values()].map((version) => version.path);
  const expected = new Map([...versions.values()].map((version) => [version.path, version]));
  for await (const batch of folder.fingerprints(paths)) {
    for (const item of batch) {
      const version = expected.get(item.path);
      if (!item.file || item.file.hash !== version?.hash || item.file.fileId !== version.fileId) stale(`file ${item.path} changed`);
    }
  }
  for (const file of selection.files) {
    if (!mediaFile(file.path) || !inScopes(file.path, scopes)) fail('scope_boundary');
    const read = await folder.mediaDigest(file.path).catch(() => null);
    if (!read || read.digest !== file.digest) fail('attachment_changed');
  }
  const listing = await folder.tree();
  const listed = listing.entries.filter((entry) => !entry.dir && isTextPath(entry.path) && inScopes(entry.path, scopes));
  const pagesByPath = new Map([...versions.values()].map((version) => [foldCase(version.path), version]));
  const pageFiles = listed.filter((entry) => work.pages.some((page) => page.path === entry.path) || pagesByPath.has(foldCase(entry.path)));
  if (pageFiles.length !== versions.size) stale('the pages in the scopes changed');
  for (const entry of pageFiles) {
    const version = pagesByPath.get(foldCase(entry.path));
    if (!version || (entry.fileId !== undefined && entry.fileId !== version.fileId)) stale(`file ${entry.path} changed`);
  }
  const unreadable = listing.skipped.some((path) => scopes.some((scope) => scope.folder === '' || isInside(path, scope.folder) || isInside(scope.folder, path)));
  if (unreadable || outside.changed) stale('the folder changed outside');
}

/** The model as the preview saw it; answers the cards of the selection. */
function checkModel(work: LinkHost, selection: Selection): CardRecord[] {
  if (work.closed || work.readOnly || work.data.connection || !work.canEdit(false)) fail('stale_edit');
  if (Object.keys(work.conflicts).length > 0) stale('a conflict is open');
  const pages = selectedPages(work, selection.scopes);
  if (pages.length !== selection.versions.size) stale('the pages in the scopes changed');
  for (const page of pages) {
    const version = selection.versions.get(page.id);
    const doc = work.docs.get(page.id);
    const disk = work.disk.get(page.path);
    if (!version || version.path !== page.path) stale(`page ${page.path} changed`);
    if (version.doc) {
      if (doc !== version.doc || doc.revision !== version.revision || doc.text !== version.text) stale(`page ${page.path} changed`);
      if (disk?.hash !== version.hash) stale(`page ${page.path} changed on disk`);
    } else {
      // Reviewed from its file: a document opened since must still hold that text.
      if (doc && doc.text !== version.text) stale(`page ${page.path} changed`);
      if (disk && disk.hash !== version.hash) stale(`page ${page.path} changed on disk`);
    }
    if (page.fileId !== version.fileId) stale(`page ${page.path} changed on disk`);
  }
  const pageIds = new Set(pages.map((page) => page.id));
  const boards = new Set(selection.boards);
  for (const id of boards) {
    const board = work.data.boards[id];
    if (!board || board.data.closed) fail('scope_boundary');
  }
  if (selection.scopes.length === 0 && boards.size === 0) fail('scope_boundary');
  const cards: CardRecord[] = [];
  for (const card of work.tasks) {
    const onBoards = ((card.data.boards as string[] | undefined) ?? []).map((id) => boards.has(id));
    const onPage = card.page !== null ? pageIds.has(card.page) : null;
    const marks = onPage === null ? onBoards : [onPage, ...onBoards];
    if (marks.length === 0 || !marks.some(Boolean)) continue;
    if (!marks.every(Boolean)) fail('scope_boundary');
    cards.push(card);
  }
  return cards;
}

/** What a page is published from: its text and side file as its document gives them. */
interface PageContent {
  text: string;
  metadata: PageMetadata;
}

/** Pages taken together while gathering what is published. */
const CONTENT_SLICE = 64;

/**
 * The text and side file of every selected page, each the text the review showed. Pages without
 * an open document are read in passing, so publishing a large folder keeps no document of each
 * page (the budget would let them go before they were published).
 */
async function pageContents(work: LinkHost, selection: Selection): Promise<Map<string, PageContent>> {
  const contents = new Map<string, PageContent>();
  const pages = selectedPages(work, selection.scopes);
  for (let at = 0; at < pages.length; at += CONTENT_SLICE) {
    const slice = pages.slice(at, at + CONTENT_SLICE);
    const passed = await work.documents.passingRead(slice);
    for (const [k, page] of slice.entries()) {
      let content: PageContent;
      const passing = passed[k];
      if (passing) content = passing;
      else {
        const doc = work.docs.get(page.id) ?? (await work.load(page.id));
        content = { text: doc.text, metadata: doc.metadata(page.id, page.path) };
      }
      if (work.closed) fail('closed');
      if (work.data.pages[page.id] !== page || content.text !== selection.versions.get(page.id)?.text) stale(`page ${page.path} changed`);
      contents.set(page.id, content);
    }
  }
  return contents;
}

/** The changes that create one card in the cloud project, and the versions they leave. */
export function cardCreation(work: Pick<LinkHost, 'data' | 'docs'>, card: CardRecord): { changes: Record<string, unknown>[]; versions: Record<string, number> } {
  if (card.page !== null) {
    const doc = work.docs.get(card.page);
    if (!doc || !card.block || !doc.block(card.block)) fail('missing_block');
  } else if (((card.data.boards as string[] | undefined) ?? []).length === 0) fail('invalid_reference');
  for (const id of (card.data.boards as string[] | undefined) ?? []) {
    const board = work.data.boards[id];
    if (!board || board.data.closed) fail('invalid_reference');
  }
  const fieldIds = new Set<string>();
  for (const id of (card.data.boards as string[] | undefined) ?? []) for (const field of work.data.boards[id]!.data.fields ?? []) fieldIds.add(field.id);
  const data: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(card.data)) {
    if (value === null || value === undefined) continue;
    if (key.startsWith('field:') && !fieldIds.has(key.slice(6))) continue;
    data[key] = value;
  }
  // One patch when it fits, else pieces in a fixed order, each as full as the limits allow.
  const ORDER = ['status', 'priority', 'due', 'order', 'assignee', 'title', 'boards', 'description', 'checklists', 'attachments', 'members', 'start', 'dueTime', 'reminder', 'repeat'];
  const rank = (key: string) => {
    const at = ORDER.indexOf(key);
    if (at >= 0) return at;
    return key.startsWith('field:') ? ORDER.length + 1 : ORDER.indexOf('boards') + 0.5;
  };
  const keys = Object.keys(data).sort((a, b) => rank(a) - rank(b));
  const patches: Patch[] = [];
  let current: Patch = {};
  const fits = (patch: Patch) => Object.keys(patch).length <= PATCH_KEYS && jsonBytes(patch) <= PATCH_BYTES;
  if (fits(data)) patches.push(data);
  else {
    for (const key of keys) {
      const next = { ...current, [key]: data[key] };
      if (fits(next)) {
        current = next;
        continue;
      }
      if (Object.keys(current).length === 0) fail('too_large');
      patches.push(current);
      current = { [key]: data[key] };
      if (!fits(current)) fail('too_large');
    }
    if (Object.keys(current).length > 0) patches.push(current);
  }
  let held: CardRecord = { id: card.id, version: 0, versions: {}, page: card.page, block: card.block, data: {} as CardRecord['data'] };
  const changes: Record<string, unknown>[] = [];
  for (const patch of patches) {
    changes.push({ kind: 'task', id: card.id, page: card.page, block: card.block, patch, expected: { ...held.versions } });
    held = applyPatch(held, patch);
  }
  return { changes, versions: { ...held.versions } };
}

/**
 * Publishes the selection as a new cloud project. Runs where no scan can interleave; the disk
 * and the model are checked before the project is made and again after.
 */
export function publish(work: LinkHost, create: CreateProject, selection: Selection, progress?: Progress): Promise<void> {
  return work.scanner.exclusive(async () => {
    const resume = work.pauseIndex?.();
    const outside = { changed: false };
    const scopes = selection.scopes;
    const selected = new Set([...selection.versions.values()].map((version) => foldCase(version.path)));
    const files = new Set(selection.files.map((file) => file.path));
    // Outside changes are noted from now on; the checks below fail on them.
    const watching = (paths: string[]) => {
      if (paths.length === 0 || paths.some((path) => files.has(path) || selected.has(foldCase(path)) || inScopes(path, scopes))) outside.changed = true;
    };
    const previous = work.onDiskEvent;
    (work as { onDiskEvent?: (paths: string[]) => void }).onDiskEvent = (paths) => {
      watching(paths);
      previous?.(paths);
    };
    const holds: (() => void)[] = [];
    try {
      if (work.data.connection || !work.user || !work.folder || work.closed) fail('denied');
      const pages = selectedPages(work, scopes);
      if (pages.length !== selection.versions.size || pages.some((page) => selection.versions.get(page.id)?.path !== page.path)) stale('the pages in the scopes changed');
      const total = 2 * (pages.length + selection.files.length);
      progress?.(0, total);
      // The documents of pages with linked cards stay while publishing: the cards name their lines.
      for (const page of pages) {
        if (work.cardsFor(page.id).length === 0) continue;
        await work.load(page.id);
        holds.push(work.documents.hold(page.id));
      }
      await checkDisk(work, selection, outside);
      const contents = await pageContents(work, selection);
      let cards = checkModel(work, selection);
      const prepared = new Map(cards.map((card) => [card.id, { card, ...cardCreation(work, card) }]));
      const boardsBefore = JSON.stringify(selection.boards.map((id) => work.data.boards[id]));
      progress?.(pages.length + selection.files.length, total);

      const project = await create();

      await checkDisk(work, selection, outside);
      cards = checkModel(work, selection);
      if (cards.length !== prepared.size || cards.some((card) => prepared.get(card.id)?.card !== card)) stale('the cards changed');
      if (JSON.stringify(selection.boards.map((id) => work.data.boards[id])) !== boardsBefore) stale('the boards changed');
      const user = work.user;
      if (work.closed || work.data.connection || !user || project.owner !== user.id || project.personal || project.version !== 0) fail('denied');

      const connection: Connection = { ...project, cursor: 0, account: user.id };
      work.model.write('user', () => {
        work.model.link('user', connection, scopes);
        for (const page of selectedPages(work, scopes)) publishPage(work, page, work.docs.get(page.id) ?? contents.get(page.id)!);
        for (const id of selection.boards) {
          const board = work.data.boards[id]!;
          work.model.board('user', board, true);
          work.model.queue('user', { kind: 'board', id, data: board.data, expected: 0 });
        }
        for (const { card, changes, versions } of prepared.values()) {
          work.model.card('user', { ...card, version: 0, versions });
          for (const change of changes) work.model.queue('user', change as never);
        }
        const uploads = work.data.uploads as unknown[];
        for (const file of selection.files) {
          const upload: Record<string, unknown> = { id: newId(), path: file.path, digest: file.digest, visibility: project.visibility };
          if (file.sourceExtension !== undefined) upload.sourceExtension = file.sourceExtension;
          uploads.push(upload);
        }
        work.state = 'offline';
      });
      progress?.(total, total);
      await work.flush();
    } finally {
      for (const release of holds) release();
      if (work.onDiskEvent !== undefined) (work as { onDiskEvent?: (paths: string[]) => void }).onDiskEvent = previous;
      resume?.();
    }
  });
}

/** Makes a page shared: its document starts again from its text and goes to the cloud whole. */
export function publishPage(work: LinkHost, page: PageRecord, from: PageDoc | PageContent): void {
  const remote = cloudPath(page.path, work.data.scopes);
  if (remote === null) fail('scope_boundary');
  const content = from instanceof PageDoc ? from.metadata(page.id, page.path) : from.metadata;
  const layout = (content as { blocks?: Record<string, Record<string, unknown>> }).blocks;
  if (layout) {
    for (const block of Object.values(layout)) {
      if (typeof block.cover === 'string') {
        const cover = cloudPath(block.cover, work.data.scopes);
        if (cover === null) delete block.cover;
        else block.cover = cover;
      }
      const view = block.view as { board?: unknown } | undefined;
      if (view && typeof view.board === 'string' && !work.data.sharedBoards.includes(view.board)) delete block.view;
    }
  }
  const fresh = PageDoc.open(from.text, content);
  work.model.write('user', () => {
    work.model.page('user', page, { shared: true, detached: undefined, detachedFrom: undefined });
    work.documents.attach(page, fresh);
    work.model.queue('user', { kind: 'page', id: page.id, path: remote, update: fresh.snapshot() });
    work.model.pageChanged('user', page.id);
  });
}

/** What the review of a page moved into a shared folder showed: the move is decided only on that. */
export interface TransferReview {
  readonly path: string;
  readonly text: string;
  readonly visibility: number;
}

/**
 * A private page moved into a shared folder waits for the user: accepted, it is published as it
 * was shown (the file and the page still hold the shown text at the shown path, under the shown
 * audience); declined, it stays on this device, detached. Either way its review ends.
 */
export async function reviewTransfer(work: LinkHost, id: string, accept: boolean, expected: TransferReview): Promise<void> {
  const page = work.data.pages[id];
  const folder = work.folder;
  const connection = work.data.connection;
  if (!page || page.shared || page.review === undefined || !folder || !connection) fail('not_found');
  if (page.path !== expected.path) fail('stale_edit');
  const review = JSON.stringify(page.review);
  const unchanged = () => {
    const now = work.data.pages[id];
    return !!now && !now.shared && now.path === expected.path && JSON.stringify(now.review) === review && work.data.connection === connection && connection.visibility === expected.visibility;
  };
  if (accept) {
    work.assertEdit(true);
    if (work.cardsFor(id).length > 0) fail('linked_tasks');
    await work.flush();
    const doc = await work.load(id);
    const file = await folder.read(expected.path);
    if (!file || file.text !== expected.text || doc.text !== expected.text || work.conflicts[id] || !unchanged()) fail('stale_edit');
    publishPage(work, work.data.pages[id]!, doc);
  } else if (!unchanged()) {
    fail('stale_edit');
  }
  work.model.write('user', () => {
    const now = work.data.pages[id]!;
    work.model.page('user', now, accept ? { review: undefined } : { review: undefined, detached: true });
    work.model.treeChanged();
  });
  await work.flush();
}

// ---------------------------------------------------------------------------
// Download

/** Links an empty folder to a cloud project; the sync engine then brings its pages in. */
export async function download(work: LinkHost, project: Connection): Promise<void> {
  const folder = work.folder;
  if (!folder || !work.user || work.closed || work.data.connection) fail('folder_not_empty');
  if (work.files.length > 0 || work.pages.length > 0 || work.hashes.size > 0) fail('folder_not_empty');
  const top = await folder.list('');
  if (top.length > 0 || work.closed || work.data.connection || work.pages.length > 0) fail('folder_not_empty');
  const connection: Connection = { ...project, cursor: 0, account: work.user.id };
  work.model.write('user', () => {
    work.model.link('user', connection, [{ folder: '', name: '' }]);
    work.state = 'offline';
  });
  await work.flush();
}

// ---------------------------------------------------------------------------
// What the sync engine asks of a linked folder

/** The cloud moved a shared page: its file follows on the next save. */
export function moveFromServer(work: LinkHost, id: string, path: string): void {
  const page = work.data.pages[id];
  if (!page || page.path === path) return;
  if (work.pages.some((other) => other.id !== id && foldCase(other.path) === foldCase(path))) throw new QuillfenError('file_exists', 0, path);
  const held = work.disk.get(page.path);
  if (work.folder && held?.hash) {
    work.saver.extraWrite({ path: page.path, expected: held.hash, text: null, ...(held.fileId ? { expectedId: held.fileId } : {}) });
  }
  const previous = page.path;
  work.files = work.files.filter((entry) => entry.path !== previous);
  work.indexText.delete(previous);
  work.onIndex?.(previous, null, page);
  work.model.write('remote', () => {
    work.model.page('remote', page, { path, fileId: undefined });
    work.pathIndex.invalidate();
    work.model.pageChanged('remote', id);
  });
  work.disk.delete(previous);
  work.disk.delete(path);
}

/**
 * The cloud no longer has a shared page: the file stays as a local page. It takes a new id, so
 * the cloud page's id can come back later without meeting this copy.
 */
export async function retainLocal(work: LinkHost, page: PageRecord): Promise<void> {
  const signal = work.accessSignal;
  const same = () => !work.closed && !signal.aborted && work.data.pages[page.id] === page;
  if (!work.folder || !same()) stale('the page changed');
  const local = work.model.write('remote', () => {
    work.model.page('remote', page, { shared: false, detached: true, version: 0, createdBy: undefined, editedAt: undefined });
    return work.data.pages[page.id]!;
  });
  if (work.conflicts[page.id] || local.missing) return;
  const doc = await work.load(page.id);
  if (!same() && work.data.pages[page.id] !== local) stale('the page changed');
  const current = work.data.pages[page.id]!;
  if (work.conflicts[page.id] || current.missing) return;
  const copy: PageRecord = { ...current, id: newId(), detachedFrom: page.id };
  const fresh = PageDoc.open(doc.text, doc.metadata(copy.id, copy.path));
  remapLocalPage(work, current, copy, fresh);
  for (const card of work.cardsFor(page.id)) {
    if (card.version !== 0 || ((card.data.boards as string[] | undefined) ?? []).some((id) => work.data.sharedBoards.includes(id))) continue;
    work.model.card('remote', { ...card, page: copy.id });
  }
  work.documents.refreshChecks(copy.id, true);
}

/** A page goes on under another id: what the views keep of it follows. */
export function remapLocalPage(work: LinkHost, old: PageRecord, next: PageRecord, doc: PageDoc): void {
  work.model.write('remote', () => {
    work.documents.drop(old.id);
    work.metadata.delete(old.id);
    work.model.removePage('remote', old.id);
    work.pathIndex.invalidate();
    work.model.nav('remote', (nav) => {
      const follow = (tab: unknown) => {
        const held = tab as { kind?: string; id?: string };
        if ((held.kind === 'page' || held.kind === 'graph') && held.id === old.id) held.id = next.id;
      };
      nav.tabs.forEach(follow);
      nav.favorites.forEach(follow);
      for (const member of ['positions', 'pageVisits', 'headingFolds', 'graphs', 'canvases'] as const) {
        const map = (nav as unknown as Record<string, unknown>)[member] as Record<string, unknown> | undefined;
        if (map && Object.hasOwn(map, old.id)) {
          map[next.id] = map[old.id];
          delete map[old.id];
        }
      }
    });
    for (const [person, place] of Object.entries(work.positions)) {
      if ((place as { page?: unknown } | null)?.page === old.id) delete work.positions[person];
    }
    addPage(work, 'remote', next, doc);
    work.model.pageChanged('remote', next.id);
  });
}

/**
 * A shared page comes back where the local copy it left sits, and the copy is unchanged: the
 * copy becomes the cloud page again instead of standing in its way. Answers whether it did.
 */
export async function acceptIdenticalReturn(
  work: LinkHost,
  page: PageRecord,
  cloudId: string,
  path: string,
  version: number,
  state: Uint8Array | string,
  extra: Partial<PageRecord>,
): Promise<boolean> {
  const folder = work.folder;
  const signal = work.accessSignal;
  const fits = () =>
    !!folder &&
    !signal.aborted &&
    !work.closed &&
    work.data.pages[page.id] === page &&
    !page.shared &&
    page.detachedFrom === cloudId &&
    page.path === path &&
    !page.missing &&
    !page.review &&
    !work.conflicts[page.id] &&
    work.cardsFor(page.id).length === 0 &&
    !work.data.pages[cloudId];
  if (!fits()) return false;
  const doc = await work.load(page.id);
  const file = await folder!.read(path);
  const held = work.disk.get(path);
  if (!fits() || !file || !held || file.hash !== held.hash || file.fileId !== page.fileId || file.text !== doc.text) return false;
  let cloud: PageDoc;
  try {
    cloud = PageDoc.restore(state);
  } catch {
    return false;
  }
  const same = cloud.text === doc.text && cloud.conflicts.length === 0 && sameJson(cloud.blocks.map((row) => row.id), doc.blocks.map((row) => row.id));
  if (!same) {
    cloud.destroy();
    return false;
  }
  const record: PageRecord = { ...extra, id: cloudId, path, shared: true, version, fileId: file.fileId };
  remapLocalPage(work, page, record, cloud);
  return true;
}

/**
 * Stops a page the sync engine cannot apply. A folder project compares with the file's text;
 * a replica has no file, so both sides are its current text and only block identities are
 * left to settle (a disk side of nothing would read as a deleted file and drop the draft).
 */
export function failFile(work: LinkHost & { scanner: { conflict?(page: PageRecord, base: string, disk: string | null, reason: ConflictReason): FileConflict } }, id: string, reason: ConflictReason): void {
  const page = work.data.pages[id];
  if (!page || work.conflicts[id]) return;
  const current = work.docs.has(id) ? work.documents.text(id) : '';
  const held = work.folder ? work.disk.get(page.path)?.text : undefined;
  const base = held ?? current;
  const entry: FileConflict = { page: id, base, draft: current, disk: work.folder ? (held ?? null) : current, reason };
  work.model.conflict('remote', id, entry);
}

/** Each pull that meets the collision again reports it anew: the same pages at the same path are the same one. */
function sameConflict(held: PathConflict | null, given: PathConflict): boolean {
  return !!held && held.local === given.local && held.remote === given.remote && held.path === given.path;
}

/** Moves the local page of a restore collision aside, so the cloud page can take its path. */
export async function keepBoth(
  work: LinkHost & { renamePlan(id: string, next: string): Promise<{ id: string; next: string }>; rename(plan: never, links: boolean, choice?: 'private'): Promise<void> },
  path: string,
  conflict: PathConflict,
): Promise<void> {
  const signal = work.accessSignal;
  const check = () => {
    const page = work.data.pages[conflict.local];
    if (work.closed || signal.aborted || !work.folder || !work.data.connection || !page || page.shared || foldCase(page.path) !== foldCase(conflict.path) || !work.canWritePage(page.id) || !sameConflict(work.pathConflict, conflict)) {
      stale('the path conflict changed');
    }
  };
  check();
  const plan = await work.renamePlan(conflict.local, path);
  check();
  if (!(await work.folder!.canCreate(path))) fail('path_taken');
  check();
  await work.rename(plan as never, false, 'private');
  if (sameConflict(work.pathConflict, conflict)) work.pathConflict = null;
  work.render();
  work.syncNow?.();
}

// ---------------------------------------------------------------------------
// Ending the link

/** Navigation members that describe the cloud project's content for this device. */
const CLOUD_NAV = ['recent', 'pageVisits', 'decoration', 'catalog', 'cardTemplates', 'headingFolds', 'cardWatches', 'cardSeen', 'cardReminders', 'inboxDraft', 'inboxBackground'] as const;

/**
 * The access of a folder project ended (revoked, or the user disconnects): everything stays on
 * disk as a local project, and what belonged to the cloud project goes. Answers whether unsent
 * cloud work existed.
 */
export async function revokeFolder(work: LinkHost, trash: (all: boolean) => void): Promise<boolean> {
  const data = work.data;
  const unsent = data.queue.length > 0 || data.uploads.length > 0;
  const fileKeys = data.uploads.map((upload) => `${work.prefix}file:${(upload as { id: string }).id}`);
  work.pathConflict = null;
  work.endAccess();
  work.beforeClose?.();
  work.model.write('user', () => {
    work.model.nav('user', (nav) => {
      for (const member of CLOUD_NAV) delete (nav as unknown as Record<string, unknown>)[member];
      // The one member every view reads without a default: it goes back to empty.
      nav.recent = [];
    });
    trash(true);
    for (const card of work.tasks) {
      if ('inboxAt' in card.data || 'inboxArchived' in card.data) {
        work.model.removeCard('user', card.id);
        continue;
      }
      const { assignee: _assignee, members: _members, ...rest } = card.data as Record<string, unknown>;
      work.model.card('user', { ...card, version: 0, versions: {}, data: rest as CardRecord['data'] });
    }
    for (const page of work.pages) {
      if (page.shared || page.review || page.createdBy !== undefined || page.editedAt !== undefined) {
        work.model.page('user', page, { shared: false, review: undefined, createdBy: undefined, editedAt: undefined });
      }
    }
    work.model.unlink('user');
    work.state = 'local';
  });
  if (fileKeys.length > 0) await work.db.save(fileKeys.map((key) => ({ key, value: null })));
  await work.flush();
  await work.persistNav(true);
  return unsent;
}
