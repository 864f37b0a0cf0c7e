// Snapshots a view takes when it offers a board or card action, and the checks that run them
// again right before writing: the folder watcher, the sync engine and other people may change
// boards and cards while a menu or dialog is open.

import { fail } from '../../../shell/host/errors';
import { hasTitle, undoPatch, type BoardRecord, type Patch, type CardRecord} from '../../../workspace/cards/cards';
import { columnStamp, listStamp, placeCard as placement, placementStamp, type ColumnMode, type PlaceRequest } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';

export type Undo = () => void;

/** What the checks before a write compare: the board as seen, without its cards. */
export interface BoardGuard {
  readonly board: BoardRecord;
  readonly by: ColumnMode;
  readonly access: number;
  readonly visibility: unknown;
  readonly shared: boolean;
  /** The lists as id, name, closed flag and colour. */
  readonly revision: string;
  /** The kanban column set and the three status column names. */
  readonly kanban: string;
}

export interface BoardIntent extends BoardGuard {
  readonly tasks: readonly CardRecord[];
}

export function boardShared(work: Work, id: string): boolean {
  return work.data.sharedBoards.includes(id);
}

function visibilityOf(work: Work): unknown {
  return work.connection?.visibility ?? null;
}

export function captureBoard(work: Work, board: BoardRecord, by: ColumnMode = 'lists'): BoardIntent {
  return {
    board,
    by,
    tasks: work.tasks.filter((task) => task.data.boards.includes(board.id)),
    access: work.accessVersion,
    visibility: visibilityOf(work),
    shared: boardShared(work, board.id),
    revision: listStamp(board),
    kanban: columnStamp(board),
  };
}

/** A shared object needs a connection that has not expired. */
function connected(work: Work, shared: boolean): boolean {
  return !shared || (!!work.connection && work.state !== 'expired');
}

/** The board as held now, when nothing the intent saw changed. */
export function checkBoard(work: Work, intent: BoardGuard): BoardRecord {
  const board = work.data.boards[intent.board.id];
  if (!board || listStamp(board) !== intent.revision || (intent.by === 'status' && columnStamp(board) !== intent.kanban)) fail('stale_edit');
  if (work.accessVersion !== intent.access || visibilityOf(work) !== intent.visibility || boardShared(work, board.id) !== intent.shared) fail('audience_changed');
  if (work.closed || board.data.closed || !work.canEdit(intent.shared) || !connected(work, intent.shared)) fail('read_only');
  return board;
}

/**
 * The board as it stands now, for an undo that must see the state its operation left. Its
 * checks compare the board and single cards only, so the board's cards are not gathered again.
 */
export function recapture(work: Work, intent: BoardGuard): BoardGuard {
  const board = work.data.boards[intent.board.id];
  if (!board) fail('stale_edit');
  return { board, by: intent.by, access: intent.access, visibility: intent.visibility, shared: intent.shared, revision: listStamp(board), kanban: columnStamp(board) };
}

/** Whether the card may be written on this board now. */
export function writableOn(work: Work, card: CardRecord, boardId: string): boolean {
  const board = work.data.boards[boardId];
  return !work.closed && !!board && !board.data.closed && card.data.boards.includes(boardId) && work.canWriteCard(card);
}

// ---------------------------------------------------------------------------
// People of cloud cards

export interface Person {
  readonly id: string;
  readonly name?: string;
  readonly role?: number;
  /** When the person's access ends (milliseconds); absent or null when it does not. */
  readonly expires?: number | null;
}

export function projectPeople(work: Work): Person[] {
  return (work.data.people as unknown[]).filter((entry): entry is Person => typeof entry === 'object' && entry !== null && typeof (entry as Person).id === 'string');
}

export function activePeople(work: Work, now = Date.now()): Map<string, Person> {
  const out = new Map<string, Person>();
  for (const person of projectPeople(work)) if (typeof person.expires !== 'number' || person.expires > now) out.set(person.id, person);
  return out;
}

function isInbox(card: CardRecord): boolean {
  return card.data.inboxAt !== undefined && card.data.inboxAt !== null;
}

export interface MembersPoint {
  readonly id: string;
  readonly allowed: boolean;
  readonly signal: AbortSignal;
  readonly audience: string;
  readonly revision: string;
}

function membersAllowed(work: Work, card: CardRecord): boolean {
  const onCloud = card.data.boards.some((id) => boardShared(work, id));
  const me = work.user ? activePeople(work).get(work.user.id) : undefined;
  const role = (work.connection?.role as number | undefined) ?? me?.role ?? 0;
  return hasTitle(card) && !isInbox(card) && onCloud && !!me && role >= 3 && work.canWriteCard(card);
}

function membersAudience(work: Work, card: CardRecord): string {
  const connection = work.connection;
  return JSON.stringify([
    work.data.id,
    work.accessVersion,
    connection?.id ?? null,
    connection?.account ?? null,
    connection?.role ?? null,
    connection?.visibility ?? null,
    work.user?.id ?? null,
    work.user?.session ?? null,
    work.cardShared(card) ?? null,
    card.data.boards,
    card.versions.boards ?? 0,
  ]);
}

function membersRevision(card: CardRecord): string {
  const versions = card.versions;
  return JSON.stringify([card.page, card.block, versions.source ?? 0, card.data.assignee ?? null, versions.assignee ?? 0, card.data.members ?? [], versions.members ?? 0]);
}

export function membersPoint(work: Work, card: CardRecord): MembersPoint {
  return { id: card.id, allowed: membersAllowed(work, card), signal: work.accessSignal, audience: membersAudience(work, card), revision: membersRevision(card) };
}

/** The card as held now, when the people it showed may still be changed. */
export function checkMembers(work: Work, point: MembersPoint): CardRecord {
  if (point.signal.aborted || point.signal !== work.accessSignal) fail('audience_changed');
  const card = work.data.tasks[point.id];
  if (!card || !hasTitle(card)) fail('stale_edit');
  if (membersAudience(work, card) !== point.audience) fail('audience_changed');
  if (!point.allowed || !membersAllowed(work, card)) fail('read_only');
  if (membersRevision(card) !== point.revision) fail('stale_edit');
  return card;
}

// ---------------------------------------------------------------------------
// One card

export interface CardPoint {
  readonly task: CardRecord;
  readonly board: string;
  readonly shared: boolean | undefined;
  readonly visibility: unknown;
  readonly access: number;
  readonly members?: MembersPoint;
}

export function cardPoint(work: Work, card: CardRecord, boardId: string): CardPoint {
  const shared = work.cardShared(card);
  const point = { task: card, board: boardId, shared, visibility: visibilityOf(work), access: work.accessVersion };
  return hasTitle(card) && boardShared(work, boardId) ? { ...point, members: membersPoint(work, card) } : point;
}

const SCHEDULE = ['start', 'dueTime', 'reminder', 'repeat'];

function sameKey(a: CardRecord, b: CardRecord, key: string): boolean {
  return (a.versions[key] ?? 0) === (b.versions[key] ?? 0) && JSON.stringify(a.data[key] ?? null) === JSON.stringify(b.data[key] ?? null);
}

/** The card as held now, when the one key the user edits is as the view showed it. */
export function checkCardField(work: Work, point: CardPoint, key: string): CardRecord {
  const seen = point.task;
  const card = work.data.tasks[seen.id];
  if (!card || !card.data.boards.includes(point.board) || card.page !== seen.page || card.block !== seen.block || !sameKey(card, seen, key)) fail('stale_edit');
  if (key === 'due' && hasTitle(card) && !SCHEDULE.every((other) => sameKey(card, seen, other))) fail('stale_edit');
  if (work.cardShared(card) !== point.shared || work.accessVersion !== point.access || visibilityOf(work) !== point.visibility) fail('audience_changed');
  if (!writableOn(work, card, point.board)) fail('read_only');
  if (key === 'assignee') {
    if (point.members) checkMembers(work, point.members);
    else if (!boardShared(work, point.board) || !work.user || !activePeople(work).has(work.user.id)) fail('read_only');
  }
  return card;
}

// ---------------------------------------------------------------------------
// Guarded card patches

function columnKey(card: CardRecord, intent: BoardGuard): string {
  return placementStamp(card, intent.board.id, intent.by);
}

/** The card as held now, when its place on the board is as the view showed it. */
export function checkCardInColumn(work: Work, intent: BoardGuard, seen: CardRecord): CardRecord {
  const card = work.data.tasks[seen.id];
  if (!card || columnKey(card, intent) !== columnKey(seen, intent)) fail('stale_edit');
  if (!writableOn(work, card, intent.board.id)) fail('read_only');
  return card;
}

/** Writes an undo patch; the undo of an undo is not offered. */
function undoing(work: Work, before: CardRecord, after: CardRecord, patch: Patch, guard: () => void): Undo {
  return () => {
    guard();
    const now = work.data.tasks[after.id];
    if (!now) fail('stale_edit');
    const back = undoPatch(before, after, patch, now);
    work.changeCard(now, back, false, false, false);
  };
}

/** A guarded change of one card on a board; the undo checks the state the change left. */
export function applyCardPatch(work: Work, intent: BoardIntent, change: { card: CardRecord; patch: Patch }): Undo {
  checkBoard(work, intent);
  const before = checkCardInColumn(work, intent, change.card);
  const written = work.changeCard(before, change.patch);
  const after = work.data.tasks[before.id]!;
  const left = recapture(work, intent);
  return undoing(work, before, after, written, () => {
    checkBoard(work, left);
    checkCardInColumn(work, left, after);
  });
}

export interface PlaceCardRequest extends Omit<PlaceRequest, 'by'> {
  readonly by?: ColumnMode;
}

/** Moves a card inside the board; nothing when it already sits there. */
export function placeCard(work: Work, intent: BoardIntent, request: PlaceCardRequest, cardId: string): Undo | undefined {
  const board = checkBoard(work, intent);
  const seen = intent.tasks.find((task) => task.id === cardId) ?? fail('stale_edit');
  const card = checkCardInColumn(work, intent, seen);
  const { patch } = placement(board, work.tasks, { ...request, by: request.by ?? intent.by }, card);
  if (Object.keys(patch).length === 0) return undefined;
  return applyCardPatch(work, intent, { card, patch });
}

export function archiveOnBoard(work: Work, intent: BoardIntent, card: CardRecord, archived: boolean): Undo {
  const key = `archived:${intent.board.id}`;
  if ((card.data[key] === true) === archived) fail('stale_edit');
  return applyCardPatch(work, intent, { card, patch: { [key]: archived ? true : null } });
}
