// One page of the service's changes into the replica, under the queued local edits. The whole
// page is checked and every page state is tried on a scratch document first: a state that does
// not apply leaves the replica as it was (`invalid_response`), never half changed.
import { sameJson } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';
import { hasTitle, applyPatch, fitsBoard } from '../../workspace/cards/cards';
import { PageDoc } from '../../workspace/document/pagedoc';
import { localPath } from '../../workspace/files/paths';
import type { BoardData, BoardRecord, CardRecord } from '../../workspace/files/sidefiles';
import type { OutboxEntry, PageRecord } from '../../workspace/records/records';
import type { ChangedCard, ChangedComment, ChangedPage, ProjectChanges } from './changes';
import type { SyncTarget } from '../../workspace/work/remote';

/** What applying needs of the engine. */
export interface ApplyHost {
  readonly work: SyncTarget;
  /** Takes the project's record into the connection. */
  takeProject(project: ProjectChanges['project'], usage: unknown): void;
  /** Pages whose documents are replaced by the service's state rather than merged with it. */
  readonly replacing: Set<string>;
  /** Whether an entry of the object may be queued; false only when surely none is. */
  mayBeQueued?(id: string): boolean;
}

/** Writes that change no outbox entry in place. */
const NONE: readonly OutboxEntry[] = [];

/** Given by a resolution: may replace the answer of a pull started from cursor 0. */
export type Resolver = (changes: ProjectChanges) => ProjectChanges | undefined;

type Plan =
  | { kind: 'new'; page: ChangedPage; path: string; doc: PageDoc }
  | { kind: 'existing'; page: ChangedPage; path: string; doc: PageDoc; state: Uint8Array; keepPath: boolean }
  | { kind: 'deleted'; page: ChangedPage };

function invalid(detail: string): never {
  throw new QuillfenError('invalid_response', 0, detail);
}

const queuedFor = (queue: readonly OutboxEntry[], id: string) => queue.filter((entry) => entry.change.kind === 'page' && entry.change.id === id);

/** A document from a state, or `invalid_response` when the state does not make one. */
function restoreChecked(state: Uint8Array | string, id: string): PageDoc {
  try {
    const doc = PageDoc.restore(state);
    void doc.text;
    return doc;
  } catch {
    invalid(`page ${id}: the state does not apply`);
  }
}

async function plan(engine: ApplyHost, changes: ProjectChanges): Promise<Plan[]> {
  const work = engine.work;
  const data = work.data;
  const plans: Plan[] = [];
  const taken = new Map<string, string>();
  // The pages by path and the queued page removals, looked up for each of the page's up to
  // hundreds of pages; read again after any wait, in which the replica may have changed.
  let held: { byPath: Map<string, PageRecord[]>; removed: Set<unknown> } | null = null;
  const lookup = () => {
    if (held) return held;
    const byPath = new Map<string, PageRecord[]>();
    for (const other of Object.values(data.pages)) {
      const list = byPath.get(other.path);
      if (list) list.push(other);
      else byPath.set(other.path, [other]);
    }
    const removed = new Set<unknown>();
    for (const entry of data.queue) if (entry.change.kind === 'remove' && entry.change.object === 'page') removed.add(entry.change.id);
    return (held = { byPath, removed });
  };
  for (const page of changes.pages) {
    if (lookup().removed.has(page.id)) continue;
    if (page.deleted) {
      plans.push({ kind: 'deleted', page });
      continue;
    }
    const path = localPath(page.path, data.scopes);
    if (path === null) continue;
    const local = data.pages[page.id];
    if (local && !local.shared) throw new QuillfenError('scope_boundary', 0, page.id);
    const holder = lookup().byPath.get(path)?.find((other) => other.id !== page.id);
    if (holder && !holder.shared && !local && work.folder) {
      const extra = { ...(page.createdBy !== undefined ? { createdBy: page.createdBy } : {}), ...(page.editedAt !== undefined ? { editedAt: page.editedAt } : {}) };
      const accepted = page.state && (await work.acceptIdenticalReturn(holder, page.id, path, page.version, page.state, extra));
      held = null;
      if (accepted) continue;
      if (work.data !== data || work.closed) invalid('the replica changed');
      // A private page sits where a shared one comes back: the user chooses a new name for it.
      work.pathConflict = { local: holder.id, remote: page.id, path };
      work.render();
      throw new QuillfenError('restore_collision', 0, path);
    }
    if ((holder && !changes.pages.some((p) => p.id === holder.id)) || (taken.has(path) && taken.get(path) !== page.id)) {
      throw new QuillfenError('file_exists', 0, path);
    }
    taken.set(path, page.id);
    if (!local) {
      plans.push({ kind: 'new', page, path, doc: restoreChecked(page.state!, page.id) });
      continue;
    }
    const doc = await work.load(page.id);
    held = null;
    // Rehearsed on a copy: the held document is changed only once every page has passed.
    const scratch = restoreChecked(doc.snapshot(), page.id);
    try {
      scratch.receive(page.state!);
      void scratch.text;
    } catch {
      invalid(`page ${page.id}: the state does not apply`);
    } finally {
      scratch.destroy();
    }
    const keepPath = queuedFor(data.queue, page.id).some((entry) => (entry.change as { path?: unknown }).path !== undefined);
    plans.push({ kind: 'existing', page, path, doc, state: page.state!, keepPath });
  }
  return plans;
}

/**
 * What must hold of the boards and cards before anything is applied: an id the service shares
 * must not name a private board here, nor may a shared card sit on one.
 */
function checkScopes(work: ApplyHost['work'], changes: ProjectChanges): void {
  const data = work.data;
  const privateBoard = (id: string) => !!data.boards[id] && !data.sharedBoards.includes(id);
  for (const board of changes.boards) if (!board.deleted && privateBoard(board.id)) throw new QuillfenError('scope_boundary', 0, board.id);
  for (const card of changes.tasks) {
    if (card.deleted || !card.data) continue;
    if (card.data.boards.some(privateBoard)) throw new QuillfenError('scope_boundary', 0, card.id);
  }
}

/**
 * The queued entries by kind and object, in queue order, for one application of objects: a page
 * of changes names up to hundreds of them, and the queue may hold thousands. Nothing applied
 * from the service changes which entries are queued.
 */
class Queued {
  private readonly byObject = new Map<string, OutboxEntry[]>();

  /** Only entries of the objects named (by id) are kept. */
  constructor(queue: readonly OutboxEntry[], objects: ReadonlySet<unknown>) {
    for (const entry of queue) {
      const change = entry.change;
      if (!objects.has(change.id)) continue;
      const key = change.kind === 'remove' ? `remove:${String(change.object)}:${String(change.id)}` : `${change.kind}:${String(change.id)}`;
      let list = this.byObject.get(key);
      if (!list) this.byObject.set(key, (list = []));
      list.push(entry);
    }
  }

  of(kind: string, id: string): readonly OutboxEntry[] {
    return this.byObject.get(`${kind}:${id}`) ?? [];
  }

  removal(object: string, id: string): OutboxEntry | undefined {
    return this.byObject.get(`remove:${object}:${id}`)?.[0];
  }
}

/** A field's value as the service held it at `version`. */
export interface ServerField {
  version: number;
  value: unknown;
}

/**
 * Fields the queued edit writes over a version the service has moved past keep the service's
 * value on the entry: laid over by the edit here, it is nowhere else once the card is stored,
 * and the refusal that follows names only the field's version.
 */
function keepServerFields(work: ApplyHost['work'], entry: OutboxEntry, server: ChangedCard): void {
  const change = entry.change as { patch?: unknown; expected?: unknown };
  const patch = change.patch as Record<string, unknown>;
  if (typeof change.expected !== 'object' || change.expected === null) return;
  const held = entry.serverFields as Record<string, ServerField> | undefined;
  for (const [field, seen] of Object.entries(change.expected)) {
    if (!Object.hasOwn(patch, field)) continue;
    const version = server.versions[field] ?? 0;
    if (version === seen || held?.[field]?.version === version) continue;
    const data = server.data as Record<string, unknown>;
    const value = Object.hasOwn(data, field) ? data[field] : null;
    work.applyRemote(() => (entry.serverFields = { ...(entry.serverFields as object | undefined), [field]: { version, value: structuredClone(value) } }), [entry]);
  }
}

/**
 * The card's queued edits of this device are kept: the service's card with them laid over
 * again. A rebind waits for the service; a queued page change that ticked the card's block
 * keeps the status this device shows.
 */
function withQueued(work: ApplyHost['work'], queued: Queued, server: ChangedCard): CardRecord {
  const data = work.data;
  let card: CardRecord = { id: server.id, page: server.page, block: server.block, version: server.version, versions: { ...server.versions }, data: server.data! };
  for (const entry of queued.of('task', server.id)) {
    const change = entry.change as { rebind?: unknown; patch?: unknown };
    if (change.rebind || typeof change.patch !== 'object' || change.patch === null) continue;
    keepServerFields(work, entry, server);
    card = applyPatch(card, change.patch as Record<string, unknown>);
  }
  const local = data.tasks[server.id];
  if (local && card.page !== null) {
    const ticked = queued.of('page', card.page).some((entry) => (entry.change as { checks?: string[] }).checks?.includes(card.block!));
    if (ticked && local.data.status !== card.data.status) card = { ...card, data: { ...card.data, status: local.data.status } };
  }
  return card;
}

/**
 * The card was removed on the service while this device still has edits of it: they stay in the
 * queue, held by the first of them with a copy of the card, until the user saved them.
 */
function holdDeletedCard(work: ApplyHost['work'], card: CardRecord): void {
  const data = work.data;
  const comments = new Set(Object.values(data.comments).filter((c) => (c as { task?: unknown }).task === card.id).map((c) => (c as { id: string }).id));
  const resolves: string[] = [];
  const held = data.queue.filter((entry) => {
    if (entry.transfer) return false;
    const change = entry.change as { kind: string; id?: unknown; task?: unknown };
    if (change.kind === 'task') return change.id === card.id;
    if (change.kind === 'comment') return change.task === card.id;
    if (change.kind === 'resolve' && comments.has(change.id as string)) {
      resolves.push(entry.id);
      return true;
    }
    return false;
  });
  const first = held[0];
  if (!first) return;
  work.applyRemote(() => {
    first.deletedCard = { card: structuredClone(card), resolves };
    // A refusal of one of these edits (the service may have answered `deleted` before this pull
    // saw the removal) gives way: only the draft can settle them now.
    if (!data.issue || held.some((entry) => entry.id === data.issue!.id)) data.issue = { id: first.id, code: 'card_deleted' };
  });
}

function commentRecord(comment: ChangedComment, resolved: boolean): Record<string, unknown> {
  const { id, page, block, task, author, body, version, created } = comment;
  return { id, page, block, task, author, body, resolved, version, created: created ?? new Date(0).toISOString() };
}

/** Applies the boards, cards, comments and assets of a checked page of changes. */
function applyObjects(engine: ApplyHost, changes: ProjectChanges): void {
  const work = engine.work;
  const data = work.data;
  const objects = new Set<unknown>();
  for (const board of changes.boards) objects.add(board.id);
  for (const card of changes.tasks) {
    objects.add(card.id);
    if (card.page !== null) objects.add(card.page);
  }
  for (const comment of changes.comments) {
    objects.add(comment.id);
    if (comment.task !== null) objects.add(comment.task);
  }
  // A drain pulls its own sent edits back page after page: the queue of thousands behind them
  // holds none of their objects, and is not walked for them.
  const mayBeQueued = engine.mayBeQueued;
  const none = mayBeQueued !== undefined && [...objects].every((id) => !mayBeQueued.call(engine, id as string));
  const queued = new Queued(none ? [] : data.queue, objects);
  const changedBoards: BoardRecord[] = [];
  for (const board of changes.boards) {
    if (board.deleted) {
      work.dropRemoteBoard(board.id);
      continue;
    }
    if (queued.removal('board', board.id)) continue;
    const last = queued.of('board', board.id).at(-1);
    const mine = (last?.change as { data?: unknown } | undefined)?.data;
    const merged = typeof mine === 'object' && mine !== null ? ({ ...board.data!, ...mine } as BoardData) : board.data!;
    const record: BoardRecord = { id: board.id, version: board.version, data: merged };
    work.putRemoteBoard(record);
    changedBoards.push(record);
  }

  for (const server of changes.tasks) {
    if (queued.removal('task', server.id)) continue;
    const local = data.tasks[server.id];
    if (server.deleted) {
      if (!local) continue;
      holdDeletedCard(work, local);
      work.dropRemoteCard(server.id);
      continue;
    }
    // A card of a page this device keeps private is no card of the project here; a page not
    // known yet may come with a later page of changes.
    if (server.page !== null && data.pages[server.page] && !data.pages[server.page]!.shared) continue;
    const card = withQueued(work, queued, server);
    // A drain pulls each card it sent back as this device already holds it: kept as it is, it
    // is neither marked nor written again.
    if (local && sameJson(local, card)) continue;
    work.putRemoteCard(card);
  }

  // A changed board may no longer hold a card's list or labels: its card file is written again.
  if (work.folder) {
    for (const board of changedBoards) {
      for (const card of Object.values(data.tasks)) {
        if (card.data.boards.includes(board.id) && !fitsBoard(card.data as Record<string, unknown>, board)) work.putRemoteCard(card);
      }
    }
  }

  // The answer holds every comment of each page it changes: one missing there is gone.
  const arriving = new Set(changes.comments.map((comment) => comment.id));
  const changedPages = new Set(changes.pages.map((page) => page.id));
  if (changedPages.size > 0) {
    const queuedComments = new Set(data.queue.filter((entry) => entry.change.kind === 'comment').map((entry) => entry.change.id));
    for (const [id, value] of Object.entries(data.comments)) {
      const comment = value as { page?: unknown; version?: unknown };
      if (typeof comment.page !== 'string' || !changedPages.has(comment.page) || arriving.has(id) || queuedComments.has(id)) continue;
      if (typeof comment.version === 'number' && comment.version > changes.cursor) continue;
      work.putRemoteComment(id, undefined);
    }
  }

  for (const comment of changes.comments) {
    if (comment.deleted) {
      work.putRemoteComment(comment.id, undefined);
      continue;
    }
    const resolving = queued.of('resolve', comment.id).at(-1);
    const resolved = resolving ? (resolving.change as { resolved?: unknown }).resolved === true : comment.resolved;
    if (comment.task !== null) {
      const removal = queued.removal('task', comment.task);
      if (removal) {
        // The card is being removed over a discussion that moved on: the removal waits for the user.
        const held = data.comments[comment.id] as { version?: unknown; body?: unknown; resolved?: unknown } | undefined;
        const changed = !held || held.version !== comment.version;
        if (changed && !data.issue) work.applyRemote(() => (data.issue = { id: removal.id, code: 'object_changed' }));
        continue;
      }
      const card = data.tasks[comment.task];
      if (card && !(hasTitle(card) && card.page === null && work.cardShared(card) === true)) {
        work.putRemoteComment(comment.id, undefined);
        continue;
      }
    } else {
      const page = data.pages[comment.page!];
      if (page && !page.shared) {
        work.putRemoteComment(comment.id, undefined);
        continue;
      }
    }
    work.putRemoteComment(comment.id, commentRecord(comment, resolved));
  }

  for (const asset of changes.assets) {
    const path = localPath(asset.sourcePath ?? asset.path, data.scopes);
    if (asset.deleted) {
      work.putRemoteAsset(asset.id, undefined);
      continue;
    }
    if (path === null) continue;
    const record: Record<string, unknown> = { ...asset.fields, id: asset.id, version: asset.version, path, size: asset.size };
    if (asset.sourcePath !== null && asset.sourcePath !== asset.path) {
      const stored = localPath(asset.path, data.scopes);
      if (stored !== null) record.storedPath = stored;
    }
    work.putRemoteAsset(asset.id, record);
  }
}

/**
 * Applies one checked page of changes; the caller saves. With `text` the project's record and the
 * objects are taken without drawing the window: the caller draws it once it is done.
 */
export async function applyChanges(engine: ApplyHost, given: ProjectChanges, resolver?: Resolver, redraw: 'all' | 'text' = 'all'): Promise<void> {
  const work = engine.work;
  const data = work.data;
  const connection = data.connection!;
  let changes = given;
  const accessChanged = changes.project.visibility !== connection.visibility || changes.project.role !== connection.role;
  const unchanged =
    changes.cursor === connection.cursor &&
    !accessChanged &&
    changes.project.folderStatus === connection.folderStatus &&
    changes.pages.length === 0 &&
    changes.tasks.length === 0 &&
    changes.boards.length === 0 &&
    changes.comments.length === 0 &&
    changes.assets.length === 0;
  checkScopes(work, changes);
  const plans = await plan(engine, changes);
  if (work.data !== data || work.closed) return;
  if (accessChanged) work.accessVersion++;
  // Drawn by the caller: the writes inside join one that does not draw the window.
  const quietly = (fn: () => void) => (redraw === 'text' ? work.applyRemote(fn, NONE, 'text') : fn());
  quietly(() => engine.takeProject(changes.project, changes.usage));
  if (Array.isArray(changes.people) && !sameJson(data.people, changes.people)) {
    work.applyRemote(() => (data.people = changes.people!), []);
    work.changed(redraw === 'text' ? 'text' : undefined);
  }
  if (!resolver && unchanged) return;

  for (const step of plans) {
    const id = step.page.id;
    if (step.kind === 'deleted') {
      if (!data.pages[id]) continue;
      if (work.folder && data.pages[id]!.shared) {
        // The file stays on disk as a local page; its queued edits can no longer go anywhere.
        await work.retainLocal(data.pages[id]!);
        if (work.data !== data || work.closed) return;
        const left = queuedFor(data.queue, id);
        if (left.length > 0 && data.pages[id]) {
          if (!data.issue) work.applyRemote(() => (data.issue = { id: left[0]!.id, code: 'deleted' }));
        } else {
          for (const entry of left) {
            const at = data.queue.indexOf(entry);
            if (at >= 0) work.unqueue(at, 1);
            if (data.issue?.id === entry.id) work.applyRemote(() => (data.issue = null));
          }
        }
        engine.replacing.delete(id);
        work.message('removed_from_cloud');
        continue;
      }
      const queued = queuedFor(data.queue, id);
      if (queued.length > 0) {
        // Its edits are not thrown away unasked: the issue lets the user keep them.
        if (!data.issue) work.applyRemote(() => (data.issue = { id: queued[0]!.id, code: 'deleted' }));
        continue;
      }
      engine.replacing.delete(id);
      work.dropRemotePage(id);
      continue;
    }
    const remote = { id, path: step.path, version: step.page.version, createdBy: step.page.createdBy, editedAt: step.page.editedAt };
    if (step.kind === 'new') {
      work.addRemotePage(remote, step.doc);
      continue;
    }
    work.updateRemotePage(remote, step.keepPath);
    if (engine.replacing.delete(id)) work.replacePageDoc(id, step.state);
    else work.receivePageState(id, step.doc, step.state);
  }

  if (resolver) {
    const replaced = resolver(changes);
    if (replaced) changes = replaced;
  }
  quietly(() => {
    applyObjects(engine, changes);
    work.setConnection({ cursor: changes.cursor });
  });
}
