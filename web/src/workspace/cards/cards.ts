// Card and board rules shared by every hand that changes them: patches, per-key
// versions, undo, board-bound keys, board merging and check lines bound to cards.

import { fail, QuillfenError } from '../../shell/host/errors';
import {
  boardKeys,
  fitsBoard,
  isLowerUuid,
  parseBoardKey,
  validBoardValue,
  type BoardData,
  type BoardRecord,
  type CardData,
  type CardRecord,
} from '../files/sidefiles';

export { boardKeys, fitsBoard, parseBoardKey, validCardKey } from '../files/sidefiles';
export type { BoardData, BoardRecord, CardData, CardRecord } from '../files/sidefiles';

/** The format of the JSON draft a card's edits are saved in when the card was deleted elsewhere. */
export const CARD_DRAFT_FORMAT = 'quillfen-card-draft-1';

/** Data keys to new values: undefined leaves a key alone, null clears it. */
export type Patch = Readonly<Record<string, unknown>>;

/** Boards by id, as a map or as the workspace record's plain object. */
export type Boards = ReadonlyMap<string, BoardRecord> | Readonly<Record<string, BoardRecord | undefined>>;

export function boardIn(boards: Boards, id: string): BoardRecord | undefined {
  if (boards instanceof Map) return boards.get(id);
  const plain = boards as Readonly<Record<string, BoardRecord | undefined>>;
  return Object.hasOwn(plain, id) ? plain[id] : undefined;
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * Sets an own member, `__proto__` included (as a spread does), never the prototype. Data keys
 * come from peers too; only that one key needs the slow definition, which copies and moves of
 * thousands of cards would pay for every key.
 */
export function putOwn(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__') Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  else target[key] = value;
}

const TASK_BOX = /^([ \t]*[-+*][ \t]+\[)([ xX])\]([ \t]|$)/;

/** Data of a new card, made from the raw text of a block when there is one. */
export function newCardData(raw?: string): CardData {
  return {
    status: raw !== undefined && /^[xX]$/.test(TASK_BOX.exec(raw)?.[2] ?? '') ? 'done' : 'todo',
    priority: 'normal',
    assignee: null,
    due: null,
    boards: [],
    order: 0,
  };
}

/** A card with a title of its own: not a page line's card. */
export function hasTitle(card: Pick<CardRecord, 'data'>): boolean {
  return typeof card.data.title === 'string' && card.data.title !== '';
}

export function isBlockCard(task: Pick<CardRecord, 'page' | 'block'>): boolean {
  return task.page !== null && task.block !== null;
}

/** A card that lives only on closed boards; it cannot be written. */
export function isArchivedCard(boards: Boards, task: CardRecord): boolean {
  const on = task.data.boards;
  return task.page === null && on.length > 0 && on.every((id) => boardIn(boards, id)?.data.closed === true);
}

/** A patch clearing board-bound values that name lists or labels their board no longer has. */
export function staleBoardRefs(data: CardData, boards: Boards): Record<string, unknown> | null {
  const patch: Record<string, unknown> = {};
  let stale = false;
  for (const id of data.boards) {
    const board = boardIn(boards, id);
    if (!board) continue;
    const list = data[`list:${id}`];
    if (typeof list === 'string' && !(board.data.lists ?? []).some((entry) => entry.id === list)) {
      patch[`list:${id}`] = null;
      stale = true;
    }
    const labels = data[`labels:${id}`];
    if (Array.isArray(labels)) {
      const known = new Set((board.data.labels ?? []).map((label) => label.id));
      const kept = labels.filter((label) => known.has(label as string));
      if (kept.length !== labels.length) {
        patch[`labels:${id}`] = kept;
        stale = true;
      }
    }
  }
  return stale ? patch : null;
}

function leftBoards(task: CardRecord, patch: Patch): string[] {
  const next = patch.boards;
  // A card being built up from nothing (a card created in the cloud) holds no list yet.
  const held = task.data.boards as string[] | undefined;
  if (!Array.isArray(next) || !Array.isArray(held)) return [];
  return held.filter((id) => !next.includes(id));
}

/** The patch plus a null for every held board-bound value of each board the card leaves. */
export function expandPatch(task: CardRecord, patch: Patch): Patch {
  const left = leftBoards(task, patch);
  if (left.length === 0) return patch;
  const expanded: Record<string, unknown> = { ...patch };
  for (const id of left) {
    for (const key of boardKeys(id)) {
      const value = task.data[key];
      if (value !== undefined && value !== null) putOwn(expanded, key, null);
    }
  }
  return expanded;
}

function invalidField(): QuillfenError {
  return new QuillfenError('invalid_field');
}

function patched(task: CardRecord, patch: Patch): CardData {
  return applyPatch(task, patch, false).data;
}

/** Checks the boards and board-bound keys of a patch; `applied` gives the data with it applied, when the caller makes that too. */
export function checkPatch(task: CardRecord, patch: Patch, boards: Boards, applied: () => CardData = () => patched(task, patch)): void {
  let after: CardData | undefined;
  const given = patch.boards;
  const inForce = given === undefined ? task.data.boards : given;
  if (!Array.isArray(inForce)) throw invalidField();
  if (given !== undefined && (inForce.length > 100 || !inForce.every(isLowerUuid) || new Set(inForce).size !== inForce.length)) {
    throw invalidField();
  }
  // The card as patched fits a board or not whichever of its keys asks: each board is tried
  // once, not once per key (a copied card brings four or five keys of its board).
  let fitted: Set<BoardRecord> | undefined;
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) continue;
    const bound = parseBoardKey(key);
    if (!bound) continue;
    if (!inForce.includes(bound.board)) {
      // Only clearing what the card leaves.
      if (value === null && task.data.boards.includes(bound.board)) continue;
      fail('invalid_reference');
    }
    const board = boardIn(boards, bound.board);
    if (!board) fail('invalid_reference');
    if (value === null) continue;
    if (!validBoardValue(bound.kind, value)) throw invalidField();
    if (fitted?.has(board)) continue;
    after ??= applied();
    if (!fitsBoard(after, board)) throw invalidField();
    (fitted ??= new Set()).add(board);
  }
}

/** The task with the patch applied; changed keys count up their versions when bumping. */
export function applyPatch(task: CardRecord, patch: Patch, bump = true): CardRecord {
  const data: Record<string, unknown> = { ...task.data };
  const versions: Record<string, number> = { ...task.versions };
  for (const [key, value] of Object.entries(expandPatch(task, patch))) {
    if (value === undefined) continue;
    const held = Object.hasOwn(data, key);
    if (value === null && !held) continue;
    if (held && sameJson(data[key], value)) continue;
    if (value === null && parseBoardKey(key)) delete data[key];
    else putOwn(data, key, value);
    if (bump) putOwn(versions, key, (versions[key] ?? 0) + 1);
  }
  // A null held for a board the card left would outlive the board and make the
  // card unwritable; it carries no value, so it goes without a version step.
  const boards = data.boards;
  if (Array.isArray(boards)) {
    for (const key of Object.keys(data)) {
      const bound = parseBoardKey(key);
      if (bound && data[key] === null && !boards.includes(bound.board)) delete data[key];
    }
  }
  return { ...task, data: data as CardData, versions };
}

const SCHEDULE_KEYS = ['start', 'due', 'dueTime', 'reminder', 'repeat'] as const;

function sameKey(a: CardRecord, b: CardRecord, key: string): boolean {
  return (a.versions[key] ?? 0) === (b.versions[key] ?? 0) && sameJson(a.data[key], b.data[key]);
}

/** True when every given board's five board-bound keys have equal versions and values. */
export function sameBoardKeys(a: CardRecord, b: CardRecord, boardIds: Iterable<string>): boolean {
  for (const id of boardIds) {
    if (!boardKeys(id).every((key) => sameKey(a, b, key))) return false;
  }
  return true;
}

function emptyValue(key: string): unknown {
  if (key === 'members' || key === 'checklists' || key === 'attachments') return [];
  if (key === 'description') return '';
  return null;
}

/** The patch that undoes a change, or `stale_edit` when someone changed the same keys since. */
export function undoPatch(before: CardRecord, after: CardRecord, patch: Patch, now: CardRecord): Record<string, unknown> {
  const stale = () => new QuillfenError('stale_edit');
  if (now.page !== before.page || now.block !== before.block) throw stale();
  const keys = Object.entries(expandPatch(before, patch))
    .filter(([, value]) => value !== undefined)
    .map(([key]) => key);
  if (!keys.every((key) => sameKey(now, after, key))) throw stale();
  if ((keys.includes('due') || keys.includes('start')) && !SCHEDULE_KEYS.every((key) => sameKey(now, after, key))) throw stale();
  if (keys.includes('boards')) {
    const old = before.data.boards;
    const next = after.data.boards;
    const changed = [...old.filter((id) => !next.includes(id)), ...next.filter((id) => !old.includes(id))];
    if (!sameBoardKeys(now, after, changed)) throw stale();
  }
  const undo: Record<string, unknown> = {};
  for (const key of keys) putOwn(undo, key, Object.hasOwn(before.data, key) ? before.data[key] : emptyValue(key));
  return undo;
}

const MERGED_KEYS = ['labels', 'lists', 'description', 'background', 'closed', 'showCompletion', 'kanbanColumns'] as const;
const STATUS_COLUMNS: readonly string[] = ['todo', 'doing', 'done'];

/** Board data with its gaps filled from a fallback copy. */
export function mergeBoardData(data: BoardData, fallback: BoardData, mergeLists = true): BoardData {
  const merged: Record<string, unknown> = { ...data };
  for (const key of MERGED_KEYS) {
    if (data[key] === undefined && fallback[key] !== undefined) merged[key] = fallback[key];
  }
  if (mergeLists && data.lists && fallback.lists) {
    const known = new Map(fallback.lists.map((list) => [list.id, list]));
    merged.lists = data.lists.map((list) => {
      const other = known.get(list.id);
      if (!other) return list;
      const next = { ...list };
      if (next.closed === undefined && other.closed !== undefined) next.closed = other.closed;
      if (next.color === undefined && other.color !== undefined) next.color = other.color;
      return next;
    });
  }
  const columns = merged.kanbanColumns as string[] | undefined;
  if (columns) {
    const lists = new Set(((merged.lists as BoardData['lists']) ?? []).map((list) => list.id));
    merged.kanbanColumns = columns.filter((column) => STATUS_COLUMNS.includes(column) || lists.has(column));
  }
  return merged as BoardData;
}

/** A block row of a page document as the check-line rule reads it. */
export interface CheckRow {
  readonly id: string;
  readonly kind: string;
  readonly raw: string;
  readonly start: number;
}

export interface CheckedPage {
  readonly text: string;
  readonly blocks: readonly CheckRow[];
}

/** The page text in which every check line bound to a card shows the card's status. */
export function syncChecks(page: CheckedPage, tasks: Iterable<CardRecord>): string {
  const rows = new Map(page.blocks.map((row) => [row.id, row]));
  const marks: { at: number; box: string }[] = [];
  for (const task of tasks) {
    if (task.block === null) continue;
    const row = rows.get(task.block);
    if (!row || row.kind !== 'check') continue;
    const match = TASK_BOX.exec(row.raw);
    if (!match) continue;
    const checked = match[2] !== ' ';
    const done = task.data.status === 'done';
    if (checked !== done) marks.push({ at: row.start + match[1]!.length, box: done ? 'x' : ' ' });
  }
  if (marks.length === 0) return page.text;
  marks.sort((a, b) => a.at - b.at);
  let text = '';
  let from = 0;
  for (const mark of marks) {
    if (mark.at < from) continue; // one block bound twice: its first card decides
    text += page.text.slice(from, mark.at) + mark.box;
    from = mark.at + 1;
  }
  return text + page.text.slice(from);
}

/** The members of an asset record that the inbox stamp reads. */
export interface InboxAsset {
  readonly id: string;
  readonly version: number;
  readonly path: string;
  readonly storedPath?: string | null;
  readonly digest?: string | null;
  readonly deleted?: boolean;
}

/** The assets attached to inbox cards, and a stamp that changes with any of them. */
export function inboxFiles<A extends InboxAsset>(
  tasks: Iterable<CardRecord>,
  assets: ReadonlyMap<string, A> | Readonly<Record<string, A | undefined>>,
): { files: A[]; stamp: string } {
  const ids = new Set<string>();
  for (const task of tasks) {
    if (task.data.inboxAt === undefined || task.data.inboxAt === null) continue;
    for (const id of task.data.attachments ?? []) ids.add(id);
  }
  const files: A[] = [];
  for (const id of [...ids].sort()) {
    const asset =
      assets instanceof Map ? assets.get(id) : Object.hasOwn(assets, id) ? (assets as Record<string, A | undefined>)[id] : undefined;
    if (asset && !asset.deleted) files.push(asset);
  }
  const stamp = JSON.stringify(files.map((file) => [file.id, file.version, file.path, file.storedPath ?? null, file.digest ?? null]));
  return { files, stamp };
}
