// Settling the one issue that stops the outbox. Each choice re-checks that the issue, the queue
// head and the audience are those the user chose for (`stale_edit` otherwise), changes the queue
// as the choice says, clears the issue and lets the engine exchange again.
import { newId } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';
import { parseBoardKey } from '../../workspace/cards/cards';
import type { CardRecord } from '../../workspace/files/sidefiles';
import type { BoardData } from '../../workspace/files/sidefiles';
import type { OutboxEntry } from '../../workspace/records/records';
import type { Resolver, ServerField } from './apply';
import type { ChangedBoard, ChangedCard } from './changes';
import type { SyncTarget } from '../../workspace/work/remote';
import { checkTransferGroups } from './outbox';

export type Choice = 'confirm' | 'mine' | 'theirs' | 'retry' | 'repair' | TransferOffer;

type BoardList = NonNullable<BoardData['lists']>[number];

/**
 * The way out of a refused list move whose list was edited here afterwards: the move is dropped
 * and the edited list goes to the target board as a new, empty list with an id of its own.
 */
export interface TransferOffer {
  /** The source board's name. */
  readonly source: string;
  /** The list's name before the move. */
  readonly original: string;
  /** The target board's name. */
  readonly target: string;
  /** The list as the service holds it, still on the source board. */
  readonly list: BoardList;
  /** 1-based place of the new list on the target board. */
  readonly position: number;
  /** The new list's id. */
  readonly id: string;
  /** The list's id, on the source board. */
  readonly moved: string;
  /** Data, issue, access, session and queue are those the offer was made for. */
  current(work: SyncTarget): boolean;
}

/** Whether an error carries a transfer offer. */
export function offerOf(error: unknown): TransferOffer | null {
  const details = (error as { details?: unknown } | null)?.details;
  return typeof details === 'object' && details !== null && typeof (details as TransferOffer).current === 'function' ? (details as TransferOffer) : null;
}

/** What resolving needs of the engine. */
export interface ResolveHost {
  readonly work: SyncTarget;
  readonly running: Promise<void> | null;
  readonly stopped: boolean;
  /** Pages whose documents the next pull replaces by the service's state (never merging). */
  readonly replacing: Set<string>;
  /** Pages whose local text the user saved as a file for this issue. */
  readonly copied: Set<string>;
  sync(): Promise<void>;
  /** One exchange whose pull from cursor 0 goes through `resolver`. */
  run(resolver: Resolver): Promise<void>;
  /** Queued entries changed in place (their audience): what the engine counts of them is stale. */
  entriesChanged(): void;
}

function stale(): never {
  throw new QuillfenError('stale_edit');
}

type Issued = Pick<SyncTarget, 'data'>;

/** The issue's queue entry, when it names one. */
export function issueEntry(work: Issued): OutboxEntry | undefined {
  const id = work.data.issue?.id;
  return id === undefined ? undefined : work.data.queue.find((entry) => entry.id === id);
}

/** Whether the issue is a refused change of a page (a text edit, creation, move or a page gone). */
export function pageIssue(work: Issued): string | null {
  const entry = issueEntry(work);
  return entry?.change.kind === 'page' ? entry.change.id : null;
}

/** A card edit refused because another device wrote one of its fields since. */
export interface FieldConflict {
  field: string;
  /** This device's value, as the edit would send it. */
  mine: unknown;
  /** The service's value at the refusal's version; absent when no pull has brought it yet. */
  server?: { value: unknown };
  /** The user who wrote the service's value, when the service says. */
  actor: string | null;
}

/** Codes that refuse a card edit for what another device changed meanwhile. */
export const CARD_CONFLICTS = ['field_changed', 'board_changed', 'path_changed'] as const;
export type CardConflictCode = (typeof CARD_CONFLICTS)[number];

/** A card edit refused with one of those codes: the code, and whether the edit moves the card's link. */
export function cardConflict(work: Issued): { code: CardConflictCode; rebind: boolean } | null {
  const code = work.data.issue?.code;
  const entry = issueEntry(work);
  if (!(CARD_CONFLICTS as readonly unknown[]).includes(code) || entry?.change.kind !== 'task' || entry.transfer) return null;
  return { code: code as CardConflictCode, rebind: entry.change.rebind === true };
}

export function fieldConflict(work: Issued): FieldConflict | null {
  const issue = work.data.issue;
  const entry = issueEntry(work);
  if (!issue || !cardConflict(work) || entry?.change.kind !== 'task') return null;
  const details = issue.details as { field?: unknown; version?: unknown; last?: { actor?: unknown } } | undefined;
  const patch = entry.change.patch as Record<string, unknown> | undefined;
  const field = details?.field;
  if (typeof field !== 'string' || typeof patch !== 'object' || patch === null || !Object.hasOwn(patch, field)) return null;
  const actor = typeof details?.last === 'object' && details.last !== null && typeof details.last.actor === 'string' ? details.last.actor : null;
  const held = (entry.serverFields as Record<string, ServerField> | undefined)?.[field];
  // A value kept from an older version than the refusal's is not the one the service holds.
  const server = held && held.version === details?.version ? { value: held.value } : undefined;
  return { field, mine: patch[field], ...(server ? { server } : {}), actor };
}

/**
 * The `expected` that "Keep mine" sends the entry again with: the service's version from the
 * refusal's details (a card's field, a board) or the page's current one (a move); none when
 * they do not say it.
 */
function raisedExpected(data: SyncTarget['data'], entry: OutboxEntry, details: unknown): unknown {
  const change = entry.change as Record<string, unknown>;
  if (change.kind === 'task') {
    const { field, version } = (typeof details === 'object' && details !== null && !Array.isArray(details) ? details : {}) as { field?: unknown; version?: unknown };
    return typeof field === 'string' && typeof version === 'number' ? { ...(change.expected as Record<string, number> | undefined), [field]: version } : undefined;
  }
  if (change.kind === 'board') return Array.isArray(details) && typeof details[0] === 'number' ? details[0] : undefined;
  if (change.kind === 'page' && change.path !== undefined && change.expected !== undefined) return data.pages[change.id as string]?.version;
  return undefined;
}

/** Whether "Keep mine" can send the issue's entry again. */
export function keepsMine(work: Issued): boolean {
  const entry = issueEntry(work);
  return !!entry && raisedExpected(work.data, entry, work.data.issue?.details) !== undefined;
}

/** The entry goes again as a new request, over the service's version. */
function resend(entry: OutboxEntry): void {
  entry.id = newId();
  delete entry.attempted;
}

/** A board or free-standing card whose creation the service has not confirmed yet. */
export function unconfirmedCreation(work: Pick<SyncTarget, 'data'>, entry: OutboxEntry): boolean {
  const change = entry.change as Record<string, unknown>;
  if (change.kind === 'board') return change.expected === undefined && ((work.data.boards[change.id as string] as { version?: number } | undefined)?.version ?? 0) === 0;
  if (change.kind === 'task') {
    const card = work.data.tasks[change.id as string] as { version?: number; data?: { title?: unknown } } | undefined;
    // A new card's change carries the versions it started from, which are none.
    const expected = change.expected as Record<string, unknown> | undefined;
    return change.page == null && !!card?.data?.title && (expected === undefined || Object.keys(expected).length === 0) && (card?.version ?? 0) === 0;
  }
  return false;
}

/** The card change's patch without the lists and labels its shared boards no longer have; null when it names none. */
function withoutRemoved(data: SyncTarget['data'], entry: OutboxEntry, card: CardRecord): { patch: Record<string, unknown>; dropped: string[]; cardData: Record<string, unknown> } | null {
  const change = entry.change as { patch?: Record<string, unknown> };
  const patch = { ...(change.patch ?? {}) };
  const dropped: string[] = [];
  const cardData = { ...card.data } as Record<string, unknown>;
  for (const [key, value] of Object.entries(patch)) {
    const bound = parseBoardKey(key);
    if (!bound || value === null || !data.sharedBoards.includes(bound.board)) continue;
    const board = data.boards[bound.board];
    if (!board) continue;
    if (bound.kind === 'list' && !(board.data.lists ?? []).some((list) => list.id === value)) {
      delete patch[key];
      dropped.push(key);
      if (cardData[key] === value) delete cardData[key];
    } else if (bound.kind === 'labels' && Array.isArray(value)) {
      const known = new Set((board.data.labels ?? []).map((label) => label.id));
      const kept = value.filter((label) => known.has(label as string));
      if (kept.length === value.length) continue;
      patch[key] = kept;
      cardData[key] = kept;
    }
  }
  return JSON.stringify(patch) === JSON.stringify(change.patch ?? {}) ? null : { patch, dropped, cardData };
}

/** Whether the issue is a card change refused for lists or labels it names that its boards lost. */
export function removedReferences(work: Issued & { data: SyncTarget['data'] }): boolean {
  const entry = issueEntry(work);
  if (work.data.issue?.code !== 'invalid_field' || entry?.change.kind !== 'task') return false;
  const card = work.data.tasks[entry.change.id as string];
  return !!card && withoutRemoved(work.data, entry, card) !== null;
}

/**
 * A card change refused for naming lists or labels its shared boards no longer have: the change
 * goes again without them, and the card here and its later queued edits follow. False when it
 * names none.
 */
function repair(work: SyncTarget, entry: OutboxEntry, card: CardRecord): boolean {
  const data = work.data;
  const change = entry.change as { patch?: Record<string, unknown> };
  const without = withoutRemoved(data, entry, card);
  if (!without) return false;
  const { patch, dropped, cardData } = without;
  // A key no longer sent was counted for this change: the count and the later edits' view of it step back.
  const versions = { ...card.versions };
  for (const key of dropped) if ((versions[key] ?? 0) > 0) versions[key] = versions[key]! - 1;
  work.applyRemote(() => {
    change.patch = patch;
    for (const later of data.queue.slice(1)) {
      const next = later.change as { kind: string; id?: unknown; expected?: unknown };
      if (next.kind !== 'task' || next.id !== card.id || typeof next.expected !== 'object' || next.expected === null) continue;
      const expected = { ...(next.expected as Record<string, number>) };
      for (const key of dropped) if ((expected[key] ?? 0) > 0) expected[key] = expected[key]! - 1;
      next.expected = expected;
    }
    resend(entry);
  });
  work.putRemoteCard({ ...card, versions, data: cardData as CardRecord['data'] });
  return true;
}

type Items = { id: string }[] | undefined;

/**
 * Three-way merge of lists of items by id: what one side changed and the other left as it was
 * wins, items added on either side stay, and an item both sides changed differently cannot be
 * merged (null). The order is theirs, then mine's new items in mine's order.
 */
function mergeItems(base: Items, mine: Items, theirs: Items): Items | null {
  if (JSON.stringify(mine) === JSON.stringify(base)) return theirs;
  if (JSON.stringify(theirs) === JSON.stringify(base) || JSON.stringify(mine) === JSON.stringify(theirs)) return mine;
  const byId = (list: Items) => new Map((list ?? []).map((item) => [item.id, item] as const));
  const [b, m, t] = [byId(base), byId(mine), byId(theirs)];
  const same = (x: unknown, y: unknown) => JSON.stringify(x) === JSON.stringify(y);
  const out: { id: string }[] = [];
  for (const item of theirs ?? []) {
    const held = b.get(item.id);
    const mineOf = m.get(item.id);
    if (!held) {
      if (mineOf && !same(mineOf, item)) return null;
      out.push(item);
    } else if (!mineOf) {
      // Removed here: only when the other side left it alone.
      if (!same(item, held)) return null;
    } else if (same(mineOf, held) || same(mineOf, item)) {
      out.push(item);
    } else if (same(item, held)) {
      out.push(mineOf);
    } else {
      return null;
    }
  }
  for (const item of mine ?? []) {
    if (t.has(item.id)) continue;
    const held = b.get(item.id);
    if (!held) out.push(item);
    // Removed there while changed here: the two cannot be told apart safely.
    else if (!same(item, held)) return null;
  }
  return out.length === 0 && mine === undefined && theirs === undefined ? undefined : out;
}

/** A later board change re-based from the refused move's board data onto the server's. */
function mergeBoard(base: BoardData, mine: BoardData, theirs: BoardData): BoardData {
  const out: Record<string, unknown> = {};
  const keys = new Set([...Object.keys(base), ...Object.keys(mine), ...Object.keys(theirs)]);
  const same = (x: unknown, y: unknown) => JSON.stringify(x) === JSON.stringify(y);
  for (const key of keys) {
    const [b, m, t] = [(base as Record<string, unknown>)[key], (mine as Record<string, unknown>)[key], (theirs as Record<string, unknown>)[key]];
    let value: unknown;
    if (key === 'lists' || key === 'labels' || key === 'fields') {
      const merged = mergeItems(b as Items, m as Items, t as Items);
      if (merged === null) throw new QuillfenError('not_resolvable', 0, key);
      value = merged;
    } else {
      // A setting changed here wins over the server's: it is the later edit of this device.
      value = same(m, b) ? t : m;
    }
    if (value !== undefined) out[key] = value;
  }
  return out as BoardData;
}

/**
 * The resolver of a refused list transfer: the pull from cursor 0 collects the server's two
 * boards and the moved cards; after its last page the move leaves the queue and every later
 * change of the two boards is laid over the server's boards instead of the move's.
 */
function transferResolver(work: SyncTarget, head: OutboxEntry, offer?: TransferOffer): Resolver {
  const data = work.data;
  const issue = data.issue;
  const visibility = data.connection?.visibility;
  const size = head.transfer!.size;
  const group = data.queue.slice(0, size);
  const boardIds = [group[0]!.change.id as string, group[size - 1]!.change.id as string];
  const cardIds = group.slice(1, -1).map((entry) => entry.change.id as string);
  const boards = new Map<string, ChangedBoard>();
  const cards = new Map<string, ChangedCard>();
  return (changes) => {
    for (const board of changes.boards) if (boardIds.includes(board.id)) boards.set(board.id, board);
    for (const card of changes.tasks) if (cardIds.includes(card.id)) cards.set(card.id, card);
    if (changes.more) return undefined;
    if (work.data !== data || data.issue !== issue || data.connection?.visibility !== visibility || data.queue[0] !== head) stale();
    if (boardIds.some((id) => !boards.get(id)?.data)) throw new QuillfenError('invalid_response', 0, 'a board of the move');
    for (const entry of group.slice(1, -1)) {
      const change = entry.change as { id: string; page?: unknown };
      if (change.page == null && !cards.get(change.id)?.data) throw new QuillfenError('invalid_response', 0, 'a card of the move');
    }
    const base = new Map(boardIds.map((id, k) => [id, (group[k === 0 ? 0 : size - 1]!.change as Record<string, unknown>).data as BoardData] as const));
    const later = data.queue.slice(size).filter((entry) => entry.change.kind === 'board' && boardIds.includes(entry.change.id as string));
    if (offer) {
      if (!offer.current(work)) stale();
    } else {
      const found = recovery(work, group, boards, cards);
      if (found) throw new QuillfenError('not_resolvable', 0, found);
    }
    const [targetId] = boardIds;
    // Every later change is merged first: a conflict leaves the queue as it was.
    const rebased = later.map((entry) => {
      const id = entry.change.id as string;
      const server = boards.get(id)!;
      const mine = (entry.change as Record<string, unknown>).data as BoardData;
      if (!offer || id !== targetId) return { entry, data: mergeBoard(base.get(id)!, mine, server.data!), version: server.version };
      return { entry, data: separated(offer, base.get(id)!, mine, server, (group[0]!.change as { expected?: number }).expected ?? 0), version: server.version };
    });
    work.applyRemote(() => {
      for (const { entry, data: merged, version } of rebased) {
        const change = entry.change as Record<string, unknown>;
        change.data = merged;
        change.expected = version;
      }
      work.unqueue(0, size);
      data.issue = null;
    });
    return undefined;
  };
}

/** A later change of the target board with the moved list under its new id, laid over the server's board. */
function separated(offer: TransferOffer, base: BoardData, mine: BoardData, server: ChangedBoard, expected: number): BoardData {
  const renamed = (lists: BoardData['lists']) => lists?.map((list) => (list.id === offer.moved ? { ...list, id: offer.id } : list));
  const own = { ...mine, lists: renamed(mine.lists) } as BoardData;
  const without = (board: BoardData, id: string) => ({ ...board, lists: (board.lists ?? []).filter((list) => list.id !== id) });
  const theirs = server.data!;
  let merged: BoardData;
  if (server.version > expected) {
    // The board moved on: the change may differ from the server's board only by the new list.
    if (JSON.stringify(without(own, offer.id)) !== JSON.stringify({ ...theirs, lists: theirs.lists ?? [] })) throw new QuillfenError('not_resolvable', 0, 'target board');
    merged = own;
  } else {
    merged = mergeBoard(without(base, offer.moved) as BoardData, own, theirs);
  }
  // The new list keeps the place it has here.
  const lists = [...(merged.lists ?? [])];
  const at = lists.findIndex((list) => list.id === offer.id);
  if (at >= 0) {
    const [list] = lists.splice(at, 1);
    lists.splice(Math.min(offer.position - 1, lists.length), 0, list!);
  }
  return { ...merged, lists };
}

/**
 * The offer for a refused move the service never applied, when a later change of the target
 * board edited the moved list and everything else about the move and the queue is as it was
 * sent; null when the edits cannot be told apart from the move safely.
 */
function recovery(work: SyncTarget, group: readonly OutboxEntry[], boards: ReadonlyMap<string, ChangedBoard>, cards: ReadonlyMap<string, ChangedCard>): TransferOffer | null {
  const data = work.data;
  const connection = data.connection;
  const head = group[0]!;
  const targetChange = head.change as unknown as { id: string; data: BoardData; expected?: number };
  const sourceChange = group[group.length - 1]!.change as unknown as { id: string; data: BoardData; expected?: number };
  const serverTarget = boards.get(targetChange.id)!;
  const serverSource = boards.get(sourceChange.id)!;
  const ids = (lists: BoardData['lists']) => new Set((lists ?? []).map((list) => list.id));
  const [groupSource, theirsTarget, theirsSource] = [ids(sourceChange.data.lists), ids(serverTarget.data!.lists), ids(serverSource.data!.lists)];
  const moved = (targetChange.data.lists ?? []).filter((list) => !groupSource.has(list.id) && !theirsTarget.has(list.id));
  // The service shows the move not made: the list is still where it came from.
  if (moved.length !== 1 || !theirsSource.has(moved[0]!.id)) return null;
  const list = moved[0]!;
  const server = serverSource.data!.lists!.find((entry) => entry.id === list.id)!;
  if (server.closed || list.closed || !head.attempted || !connection) return null;
  if ((targetChange.expected ?? 0) > serverTarget.version || (sourceChange.expected ?? 0) > serverSource.version) return null;
  for (const board of [serverTarget, serverSource]) {
    const local = data.boards[board.id];
    if (!local || !data.sharedBoards.includes(board.id) || local.data.closed || board.data!.closed) return null;
  }
  const user = work.user;
  if ((connection.role as number) < 3 || !user || (typeof user.expires === 'number' && user.expires <= Date.now()) || work.awaitingDisk) return null;
  if (data.queue.some((entry) => entry.visibility !== connection.visibility)) return null;
  for (const entry of group.slice(1, -1)) {
    const change = entry.change as { id: string; page?: string | null; block?: string | null };
    const card = cards.get(change.id);
    if (!card?.data || card.page !== (change.page ?? null) || card.block !== (change.block ?? null)) return null;
    if (!card.data.boards.includes(serverSource.id) || (card.data as Record<string, unknown>)[`list:${serverSource.id}`] !== list.id) return null;
  }
  const movedCards = new Set(group.slice(1, -1).map((entry) => entry.change.id as string));
  const pair = [serverTarget.id, serverSource.id];
  const labels = new Set((serverTarget.data!.labels ?? []).map((label) => label.id));
  const fields = new Set((serverTarget.data!.fields ?? []).map((field) => field.id));
  let edited = false;
  for (const entry of data.queue.slice(group.length)) {
    const change = entry.change as Record<string, unknown>;
    if (entry.attempted || entry.transfer) return null;
    if (change.kind === 'remove' && change.object === 'board' && pair.includes(change.id as string)) return null;
    if (change.kind === 'task') {
      const patch = (change.patch ?? {}) as Record<string, unknown>;
      if (Object.entries(patch).some(([key, value]) => key.startsWith('list:') && value === list.id)) return null;
      if (change.rebind === true && movedCards.has(change.id as string)) return null;
    }
    if (change.kind === 'board' && change.id === serverTarget.id) {
      const mine = change.data as BoardData;
      if ((mine.labels ?? []).some((label) => !labels.has(label.id) && !(targetChange.data.labels ?? []).some((held) => held.id === label.id))) return null;
      if ((mine.fields ?? []).some((field) => !fields.has(field.id))) return null;
      const now = (mine.lists ?? []).find((entry) => entry.id === list.id);
      if (now && JSON.stringify(now) !== JSON.stringify(list)) edited = true;
    }
  }
  if (!edited) return null;
  const lastTarget = [...data.queue.slice(group.length)].reverse().find((entry) => entry.change.kind === 'board' && entry.change.id === serverTarget.id)!;
  const position = ((lastTarget.change as unknown as { data: BoardData }).data.lists ?? []).findIndex((entry) => entry.id === list.id) + 1;
  const taken = new Set([...theirsSource, ...theirsTarget, ...ids(targetChange.data.lists)]);
  let id = newId();
  while (taken.has(id)) id = newId();
  const issue = data.issue;
  const access = work.accessVersion;
  const session = user.session ?? null;
  // Later edits merge into the last entry in place: the queue is compared whole.
  const queued = JSON.stringify(data.queue);
  return {
    source: serverSource.data!.name,
    original: server.name,
    target: serverTarget.data!.name,
    list: server,
    position: position > 0 ? position : (serverTarget.data!.lists ?? []).length + 1,
    id,
    moved: list.id,
    current: (now) =>
      now.data === data &&
      data.issue === issue &&
      now.accessVersion === access &&
      (now.user?.session ?? null) === session &&
      data.connection?.visibility === connection.visibility &&
      JSON.stringify(data.queue) === queued,
  };
}

export async function resolve(engine: ResolveHost, choice: Choice, visibility?: number): Promise<void> {
  const work = engine.work;
  const data = work.data;
  const issue = data.issue;
  const connection = data.connection;
  if (typeof choice === 'object' && !choice.current(work)) stale();
  if (!issue || !connection) return;
  if (engine.stopped) stale();
  checkTransferGroups(data.queue);
  const entry = issueEntry(work);
  if (entry?.deletedCard) throw new QuillfenError('card_copy_required');
  if (entry?.transfer) {
    if (data.queue[0] !== entry || work.state !== 'paused' || entry.visibility !== connection.visibility) stale();
    if (choice === 'theirs' || typeof choice === 'object') {
      if (engine.running || engine.stopped) stale();
      await engine.run(transferResolver(work, entry, typeof choice === 'object' ? choice : undefined));
      // The resolver clears the issue; an exchange that ended quietly (offline) did not get there.
      if (work.data.issue === issue) throw new QuillfenError('network');
      return;
    }
    if (choice !== 'retry') throw new QuillfenError('not_resolvable');
  } else if (choice === 'confirm') {
    if (issue.code !== 'audience_changed') throw new QuillfenError('not_resolvable');
    const current = connection.visibility as number;
    if ((visibility ?? current) !== current) throw new QuillfenError('audience_changed');
    work.applyRemote(() => {
      for (const queued of data.queue) queued.visibility = current;
      for (const upload of data.uploads) upload.visibility = current;
    });
    engine.entriesChanged();
  } else if (choice === 'repair') {
    if (!entry || entry.change.kind !== 'task' || issue.code !== 'invalid_field') throw new QuillfenError('not_resolvable');
    const card = work.data.tasks[entry.change.id as string];
    if (data.queue[0] !== entry || !entry.attempted || work.state !== 'paused' || entry.visibility !== connection.visibility || !card || !work.canWriteCard(card)) stale();
    if (!repair(work, entry, card)) throw new QuillfenError('not_resolvable');
  } else if (choice === 'retry') {
    if (!entry || work.state !== 'paused' || !unconfirmedCreation(work, entry)) throw new QuillfenError('not_resolvable');
  } else if (choice === 'mine') {
    if (!entry) throw new QuillfenError('not_resolvable');
    work.applyRemote(() => {
      const expected = raisedExpected(data, entry, issue.details);
      if (expected === undefined) throw new QuillfenError('not_resolvable');
      (entry.change as Record<string, unknown>).expected = expected;
      resend(entry);
    });
  } else {
    if (!entry) throw new QuillfenError('not_resolvable');
    if (entry.change.kind === 'page') {
      // The refused text is the user's work: only once it is saved elsewhere may it go.
      const page = entry.change.id;
      if (!engine.copied.has(page)) throw new QuillfenError('save_copy');
      if (engine.running) await engine.running;
      if (work.data !== data || data.issue !== issue || engine.stopped) stale();
      work.applyRemote(() => {
        for (let at = data.queue.length - 1; at >= 0; at--) {
          const queued = data.queue[at]!;
          if (queued.change.kind === 'page' && queued.change.id === page) work.unqueue(at, 1);
        }
      });
      // Later updates of this document depend on the dropped ones: the document starts again
      // from the service's state, or other devices would wait for them for ever.
      engine.replacing.add(page);
    } else {
      if (unconfirmedCreation(work, entry)) throw new QuillfenError('save_copy');
      // A card removal stopped by its discussion: the pull from 0 brings the card and its comments back.
      if (entry.change.kind === 'remove' && issue.code === 'object_changed' && engine.running) {
        await engine.running;
        if (work.data !== data || data.issue !== issue || engine.stopped) stale();
      }
      const at = data.queue.indexOf(entry);
      if (at < 0) stale();
      work.unqueue(at, 1);
    }
    work.setConnection({ cursor: 0 });
  }
  if (work.data !== data || data.issue !== issue) stale();
  work.applyRemote(() => (data.issue = null));
  engine.copied.clear();
  work.changed();
  await work.flush();
  await engine.sync();
}
