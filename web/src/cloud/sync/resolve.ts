// Settling the one issue that stops the outbox. Each choice re-checks that the issue, the queue
// head and the audience are those the user chose for (`stale_edit` otherwise), changes the queue
// as the choice says, clears the issue and lets the engine exchange again.
import { newId } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';
import { parseBoardKey } from '../../workspace/cards/cards';
import type { CardRecord } from '../../workspace/files/sidefiles';
import type { BoardData } from '../../workspace/files/sidefiles';
import type { OutboxEntry } from '../../workspace/records/records';
import type { Resolver } from './apply';
import type { ChangedBoard, ChangedCard } from './changes';
import type { SyncTarget } from '../../workspace/work/remote';
import { checkTransferGroups } from './outbox';

export type Choice = 'confirm' | 'mine' | 'theirs' | 'retry' | 'repair';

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

/**
 * A card change refused for naming lists or labels its shared boards no longer have: the change
 * goes again without them, and the card here and its later queued edits follow. False when it
 * names none.
 */
function repair(work: SyncTarget, entry: OutboxEntry, card: CardRecord): boolean {
  const data = work.data;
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
  if (JSON.stringify(patch) === JSON.stringify(change.patch ?? {})) return false;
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
function transferResolver(work: SyncTarget, head: OutboxEntry): Resolver {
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
    // Every later change is merged first: a conflict leaves the queue as it was.
    const rebased = later.map((entry) => {
      const id = entry.change.id as string;
      const server = boards.get(id)!;
      return { entry, data: mergeBoard(base.get(id)!, (entry.change as Record<string, unknown>).data as BoardData, server.data!), version: server.version };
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

export async function resolve(engine: ResolveHost, choice: Choice, visibility?: number): Promise<void> {
  const work = engine.work;
  const data = work.data;
  const issue = data.issue;
  const connection = data.connection;
  if (!issue || !connection) return;
  if (engine.stopped) stale();
  checkTransferGroups(data.queue);
  const entry = issueEntry(work);
  if (entry?.deletedCard) throw new QuillfenError('card_copy_required');
  if (entry?.transfer) {
    if (data.queue[0] !== entry || work.state !== 'paused' || entry.visibility !== connection.visibility) stale();
    if (choice === 'theirs') {
      if (engine.running || engine.stopped) stale();
      await engine.run(transferResolver(work, entry));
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
  } else if (choice === 'repair') {
    if (!entry || entry.change.kind !== 'task' || issue.code !== 'invalid_field') throw new QuillfenError('not_resolvable');
    const card = work.data.tasks[entry.change.id as string];
    if (data.queue[0] !== entry || !entry.attempted || work.state !== 'paused' || entry.visibility !== connection.visibility || !card || !work.canWriteCard(card)) stale();
    if (!repair(work, entry, card)) throw new QuillfenError('not_resolvable');
  } else if (choice === 'retry') {
    if (!entry || work.state !== 'paused' || !unconfirmedCreation(work, entry)) throw new QuillfenError('not_resolvable');
  } else if (choice === 'mine') {
    if (!entry) throw new QuillfenError('not_resolvable');
    const change = entry.change as Record<string, unknown>;
    const details = issue.details as Record<string, unknown> | unknown[] | undefined;
    work.applyRemote(() => {
      if (change.kind === 'task' && details && !Array.isArray(details) && typeof details.field === 'string' && typeof details.version === 'number') {
        change.expected = { ...(change.expected as Record<string, number> | undefined), [details.field]: details.version };
      } else if (change.kind === 'board' && Array.isArray(details) && typeof details[0] === 'number') {
        change.expected = details[0];
      } else if (change.kind === 'page' && change.path !== undefined && change.expected !== undefined) {
        const page = data.pages[change.id as string];
        if (!page) throw new QuillfenError('not_resolvable');
        change.expected = page.version;
      } else {
        throw new QuillfenError('not_resolvable');
      }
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
      const at = data.queue.indexOf(entry);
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
