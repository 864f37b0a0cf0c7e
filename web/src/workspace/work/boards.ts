// Boards and cards of the workspace: rights, validation, the cloud changes they queue and their
// side effects on linked pages. A card is free-standing (a title, on boards) or linked to a
// checkbox block of a page; then its status and the block's checkbox follow each other, and a
// change of one is written together with the other in one commit.

import type { BoardData, BoardRecord, CardData, CardRecord } from '../cards/cards';
import { hasTitle, applyPatch, boardIn, checkPatch, expandPatch, fitsBoard, isArchivedCard, isBlockCard, mergeBoardData, newCardData, parseBoardKey, type Patch} from '../cards/cards';
import { checkSchedulePatch, completeRepeating } from '../cards/schedule';
import { checkState, setCheck } from '../document/blocks';
import { stripInline } from '../document/inline';
import { boardDataSchema, ORDER_LIMIT, cardFile, cardSchema } from '../files/sidefiles';
import { isWellFormed } from '../files/text';
import { cacheEdit } from '../../store/cache';
import { NAV } from '../../store/cachekeys';
import { newId } from '../../shell/host/command';
import { fail } from '../../shell/host/errors';
import type { NavState } from '../records/records';
import type { HeldCards } from './model';
import type { Documents } from './documents';
import type { Workspace } from './ports';
import { applyRules, type RulesHost } from './rules';
import type { Saver } from './save';

export type { Patch };

/** The members of the workspace that boards and cards use. */
export type BoardsHost = RulesHost &
  Pick<
    Workspace,
    | 'accessSignal'
    | 'assertEdit'
    | 'awaitingDisk'
    | 'canWritePage'
    | 'cardShared'
    | 'cardsFor'
    | 'db'
    | 'docs'
    | 'draftWrite'
    | 'initialCard'
    | 'openedSession'
    | 'prefix'
    | 'readOnly'
    | 'serial'
    | 'tasks'
  > & {
    readonly documents: Documents;
    readonly saver: Saver;
  };

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const TITLE_POINTS = 500;
const BOARD_NAME_UNITS = 160;
const ORDER_STEP = 1024;
const PATCH_KEYS = 100;
const PATCH_BYTES = 65_536;
const CARD_LOG = 300;
const TRANSFER_CARDS = 500;
const TRANSFER_BYTES = 3_145_728;

/** Whether the card can be written as a card file. */
function fitsCardFile(card: CardRecord): boolean {
  // Inbox cards live in the cloud project only and never get a card file.
  if ((card.data.inboxAt ?? null) !== null || 'inboxArchived' in card.data) {
    const { assignee: _assignee, members: _members, ...data } = card.data;
    return cardSchema.safeParse({ id: card.id, version: 1, page: card.page, block: card.block, data }).success;
  }
  try {
    cardFile(card);
    return true;
  } catch {
    return false;
  }
}

function jsonBytes(value: unknown): number {
  return new TextEncoder().encode(JSON.stringify(value)).length;
}

/** A card title or board name: trimmed, not empty, well-formed, without control characters. */
function cleanName(text: string, within: (name: string) => boolean): string {
  const name = text.trim();
  if (name === '' || !isWellFormed(name) || CONTROL.test(name) || !within(name)) fail('invalid_name');
  return name;
}

function sharedBoard(work: BoardsHost, id: string): boolean {
  return work.data.sharedBoards.includes(id);
}

/** A shared object needs a connection that has not expired. */
function usable(work: BoardsHost, shared: boolean): boolean {
  return !shared || (!!work.connection && work.state !== 'expired');
}

// ---------------------------------------------------------------------------
// Reading

export function linked(work: Pick<Workspace, 'cardsFor'>, page: string, block: string): CardRecord | undefined {
  return work.cardsFor(page).find((task) => task.block === block);
}

export function cardAvailable(work: BoardsHost, task: CardRecord): boolean {
  if (hasTitle(task)) return true;
  if (!isBlockCard(task)) return false;
  return !!work.docs.get(task.page!)?.block(task.block!);
}

export function canWriteCard(work: BoardsHost, task: CardRecord): boolean {
  if (work.closed || isArchivedCard(work.data.boards, task)) return false;
  const shared = work.cardShared(task);
  if (shared === undefined || !work.canEdit(shared) || !usable(work, shared)) return false;
  if (hasTitle(task)) return true;
  return isBlockCard(task) && work.canWritePage(task.page!) && !!work.docs.get(task.page!)?.block(task.block!);
}

export function cardLabel(work: BoardsHost, task: CardRecord): string {
  if (hasTitle(task)) return task.data.title as string;
  const row = isBlockCard(task) ? work.docs.get(task.page!)?.block(task.block!) : undefined;
  return row ? stripInline(row.text).trim() : '';
}

// ---------------------------------------------------------------------------
// Boards

function boardRights(work: BoardsHost, shared: boolean): void {
  if (work.closed || !usable(work, shared)) fail('read_only');
  work.assertEdit(shared);
}

export function saveBoard(work: BoardsHost, name: string, shared = !!work.connection, previous?: BoardRecord): BoardRecord {
  boardRights(work, shared);
  const clean = cleanName(name, (text) => text.length <= BOARD_NAME_UNITS);
  const held = previous ? work.data.boards[previous.id] : undefined;
  if (held && sharedBoard(work, held.id) !== shared) fail('scope_boundary');
  if (previous && (held?.version ?? 0) !== previous.version) fail('stale_edit');
  if (held?.data.closed || previous?.data.closed) fail('read_only');
  const base: BoardData = previous ? structuredClone(previous.data) : ({ name: clean, fields: [], columns: {} } as BoardData);
  let data = { ...base, name: clean } as BoardData;
  if (held) data = mergeBoardData(data, held.data, shared);
  const parsed = boardDataSchema.safeParse(data);
  if (!parsed.success) fail('invalid_field');
  data = parsed.data;
  if (held && held.data.closed === false) data.closed = false;
  const record: BoardRecord = { id: previous?.id ?? newId(), version: previous?.version ?? 0, data };
  if (held && ((held.data.labels ?? []).length > 0 || (held.data.lists ?? []).length > 0)) {
    for (const task of work.tasks) {
      if (task.data.boards.includes(record.id) && !fitsBoard(task.data as Record<string, unknown>, record)) fail('layout_in_use');
    }
  }
  return writeBoard(work, record, shared);
}

export function writeBoard(work: BoardsHost, board: BoardRecord, shared: boolean): BoardRecord {
  const cloud = shared && !!work.connection;
  work.model.write('user', () => {
    work.model.board('user', board, cloud);
    if (cloud) work.model.queue('user', { kind: 'board', id: board.id, data: board.data, expected: board.version });
  });
  return board;
}

export function setBoardClosed(work: BoardsHost, board: BoardRecord, closed: boolean): BoardRecord {
  const shared = sharedBoard(work, board.id);
  boardRights(work, shared);
  const held = work.data.boards[board.id];
  if (!held || held.version !== board.version || JSON.stringify(held.data) !== JSON.stringify(board.data) || !!held.data.closed === closed) fail('stale_edit');
  return writeBoard(work, { ...held, data: { ...held.data, closed } }, shared);
}

/** `user` false: the cloud project removed the board; its removal is not sent back, and the caller redraws. */
export function removeBoard(work: BoardsHost, id: string, user = true): void {
  const board = work.data.boards[id];
  if (!board) return;
  const shared = sharedBoard(work, id);
  if (user) {
    work.assertEdit(shared);
    if (work.closed || !usable(work, shared)) fail('read_only');
    if (!board.data.closed) fail('stale_edit');
  }
  work.model.write(user ? 'user' : 'remote', () => removeBoardHeld(work, board, shared), user ? 'all' : 'later');
}

function removeBoardHeld(work: BoardsHost, board: BoardRecord, shared: boolean): void {
  const id = board.id;
  const source = work.model.source!;
  if (shared && work.connection) work.model.queue(source, { kind: 'remove', object: 'board', id, expected: board.version });
  for (const task of work.tasks) {
    if (!task.data.boards.includes(id)) continue;
    const data: Record<string, unknown> = { ...task.data, boards: task.data.boards.filter((other) => other !== id) };
    const versions: Record<string, number> = { ...task.versions };
    for (const key of Object.keys(data)) if (parseBoardKey(key)?.board === id) delete data[key];
    for (const key of Object.keys(versions)) if (parseBoardKey(key)?.board === id) delete versions[key];
    work.model.card(source, { ...task, versions, data: data as CardData });
  }
  work.model.removeBoard(source, id);
  work.model.nav(source, (nav) => {
    const drop = (key: 'namedViews' | 'cardWatches' | 'cardRules' | 'views', test: (entry: string) => boolean) => {
      const held = nav[key] as Record<string, unknown> | undefined;
      if (!held || typeof held !== 'object') return;
      for (const entry of Object.keys(held)) if (test(entry)) delete held[entry];
    };
    drop('namedViews', (entry) => entry === id);
    drop('cardWatches', (entry) => entry === `board:${id}`);
    drop('cardRules', (entry) => entry === id);
    // The board templates and the personal card templates are lists; the board's entries go.
    if (Array.isArray(nav.boardTemplates)) nav.boardTemplates = (nav.boardTemplates as unknown[]).filter((entry) => entry !== id);
    if (Array.isArray(nav.cardTemplates)) nav.cardTemplates = (nav.cardTemplates as unknown[]).filter((entry) => (entry as { board?: unknown } | null)?.board !== id);
    drop('views', (entry) => entry === id || entry.startsWith(`embed:${id}:`));
    const decoration = nav.decoration as { icons?: Record<string, string> } | undefined;
    if (decoration?.icons) delete decoration.icons[`board:${id}`];
  });
  work.navigator.removeTab('board', id);
}

// ---------------------------------------------------------------------------
// Cards

export function createCard(work: BoardsHost, boardId: string, title: string, patch: Patch = {}): CardRecord {
  const board = work.data.boards[boardId];
  if (!board) fail('invalid_reference');
  if (board.data.closed) fail('read_only');
  const shared = sharedBoard(work, boardId);
  if (work.closed || !usable(work, shared)) fail('read_only');
  work.assertEdit(shared);
  const name = cleanName(title, (text) => [...text].length <= TITLE_POINTS);
  const full: Record<string, unknown> = { ...patch, title: name, boards: [boardId] };
  if (full.order === undefined) {
    let highest: number | null = null;
    for (const task of work.tasks) {
      if (!task.data.boards.includes(boardId)) continue;
      const own = (task.data as Record<string, unknown>)[`order:${boardId}`];
      const order = typeof own === 'number' ? own : task.data.order;
      if (highest === null || order > highest) highest = order;
    }
    // The first card of a board takes a step too, as every later one does.
    const base = highest ?? 0;
    full.order = base + ORDER_STEP >= ORDER_LIMIT ? base : base + ORDER_STEP;
  }
  const card: CardRecord = { id: newId(), page: null, block: null, version: 0, versions: {}, data: newCardData() };
  changeCard(work, card, full, true);
  return work.data.tasks[card.id]!;
}

export function bind(work: BoardsHost, page: string, block: string, boards: readonly string[], patch: Patch = {}): CardRecord {
  const record = work.data.pages[page];
  if (!record) fail('missing_block');
  work.assertEdit(record.shared);
  if (work.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.rebind && entry.change.block === block && !entry.attempted)) fail('unsubmitted');
  const row = work.docs.get(page)?.block(block);
  if (!row) fail('missing_block');
  const held = linked(work, page, block);
  const card = held ?? { id: newId(), page, block, version: 0, versions: {}, data: newCardData(row.raw) };
  const union = [...new Set([...card.data.boards, ...boards])];
  changeCard(work, card, { ...patch, boards: union }, !held);
  const result = work.data.tasks[card.id];
  if (!result || !isBlockCard(result)) fail('missing_block');
  return result;
}

export interface CardPlan {
  held: CardRecord | undefined;
  next: CardRecord;
  shared: boolean;
  patch: Patch;
}

const TITLE_ONLY = ['title', 'description', 'checklists', 'attachments', 'members', 'start', 'dueTime', 'repeat', 'reminder'];
const INBOX_KEYS = ['inboxAt', 'inboxArchived'];

function personalInbox(work: BoardsHost): boolean {
  const connection = work.connection as { personal?: boolean; owner?: string; account?: string } | null | undefined;
  return !!connection?.personal && connection.owner === work.user?.id && connection.account === work.user?.id;
}

export function planCardChange(work: BoardsHost, card: CardRecord, given: Patch, creating = false, rules = true): CardPlan {
  const held = work.data.tasks[card.id];
  if (creating ? !!held : !held) fail('stale_edit');
  const base = held ?? card;
  if (base.page !== card.page || base.block !== card.block || base.data.inboxAt !== card.data.inboxAt) fail('stale_edit');
  let patch: Patch = given;
  if (patch.boards !== undefined) {
    const next = new Set(patch.boards as string[]);
    const before = new Set(base.data.boards);
    for (const id of next) if (!before.has(id) && work.data.boards[id]?.data.closed) fail('read_only');
    for (const id of before) if (!next.has(id) && work.data.boards[id]?.data.closed) fail('read_only');
  }
  if (rules && (hasTitle(base) || (creating && base.page === null))) {
    patch = checkSchedulePatch(base, patch);
    const rolled = completeRepeating(base, patch);
    const ruled = applyRules(work, base, rolled, creating, rolled !== patch);
    patch = ruled;
    if (ruled.due !== undefined && ruled.due !== rolled.due && (base.data.due === null || base.data.due === undefined)) patch = checkSchedulePatch(base, patch);
    if (ruled.status === 'done' && rolled.status !== 'done') patch = completeRepeating(base, patch);
  }
  const after = { ...base.data, ...patch } as Record<string, unknown>;
  if (creating && base.page === null && ((after.boards as string[]).length === 0 && after.inboxAt === undefined)) fail('invalid_reference');
  if (creating && base.page === null && !(typeof after.title === 'string' && after.title !== '')) fail('invalid_reference');
  const inbox = INBOX_KEYS.some((key) => key in patch) || (after.inboxAt !== undefined && after.inboxAt !== null);
  if (inbox) {
    const boardBound = Object.keys(patch).some((key) => parseBoardKey(key) !== null);
    if (!personalInbox(work) || base.page !== null || (after.boards as string[]).length > 0 || ('inboxAt' in patch && !creating) || boardBound || 'assignee' in patch || 'members' in patch) fail('invalid_field');
  }
  if (base.page !== null && !hasTitle(base) && TITLE_ONLY.some((key) => key in patch)) fail('invalid_field');

  const next = creating ? ({ ...base, data: { ...base.data, ...patch } as CardData } as CardRecord) : base;
  const shared = work.cardShared(next);
  if (shared === undefined) fail('scope_boundary');
  if (!creating && !cardAvailable(work, base)) fail('missing_block');
  if (creating && base.page !== null && !work.docs.get(base.page)?.block(base.block!)) fail('missing_block');
  if (!creating && !canWriteCard(work, base)) fail('read_only');
  if (creating && (!work.canEdit(shared) || !usable(work, shared))) fail('read_only');
  if ('attachments' in patch && Array.isArray(patch.attachments) && patch.attachments.length > 0 && !shared) fail('invalid_reference');
  if ('assignee' in patch && patch.assignee !== null && !shared) fail('invalid_reference');
  if ('members' in patch && Array.isArray(patch.members) && patch.members.length > 0 && !shared) fail('invalid_reference');
  // Made once: the patch's check may read the same data.
  let made: CardRecord | undefined;
  const result = () => (made ??= applyPatch(base, patch));
  checkPatch(base, patch, work.data.boards, () => result().data);
  for (const key of Object.keys(patch)) {
    const bound = parseBoardKey(key);
    if (bound && boardIn(work.data.boards, bound.board)?.data.closed) fail('read_only');
  }
  for (const id of (after.boards as string[]) ?? []) {
    if (!work.data.boards[id]) fail('scope_boundary');
    if (sharedBoard(work, id) !== shared) fail('scope_boundary');
  }
  if (Object.keys(patch).length > PATCH_KEYS || jsonBytes(patch) > PATCH_BYTES) fail('too_large');
  const applied = result();
  if (!fitsCardFile(applied)) fail('invalid_field');
  return { held, next: applied, shared, patch };
}

function logCard(work: BoardsHost, id: string, fields: string[]): void {
  logCards(work, [id], fields);
}

/** The cards' entries in the activity log, the last of `ids` newest, as if logged one by one. */
function logCards(work: BoardsHost, ids: readonly string[], fields: string[]): void {
  if (ids.length === 0) return;
  work.model.nav('user', (nav) => {
    const log = Array.isArray(nav.cardLog) ? (nav.cardLog as unknown[]) : [];
    const at = Date.now();
    const added = ids.slice(-CARD_LOG).map((id) => ({ id, at, fields }));
    nav.cardLog = [...added.reverse(), ...log].slice(0, CARD_LOG);
  });
}

/**
 * `log` false: an undo puts back what an earlier change wrote and adds no activity of its own;
 * a list: the card's id goes there should it be logged, for one entry of many cards at the end.
 */
export function changeCard(work: BoardsHost, card: CardRecord, given: Patch, creating = false, rules = true, log: boolean | string[] = true): Patch {
  const plan = planCardChange(work, card, given, creating, rules);
  const before = plan.held ?? card;
  if (!creating && JSON.stringify(before.data) === JSON.stringify(plan.next.data)) return {};
  // A local card of no page line shows only in the views of cards: the window's frame stays as drawn.
  const redraw = plan.shared || isBlockCard(plan.next) ? 'all' : 'cards';
  work.model.write('user', () => {
    if (plan.shared) {
      const expanded = expandPatch(before, plan.patch);
      const sent = Object.keys(expanded).length > PATCH_KEYS || jsonBytes(expanded) > PATCH_BYTES ? plan.patch : expanded;
      work.model.queue('user', { kind: 'task', id: card.id, page: card.page, block: card.block, patch: sent, expected: before.versions });
    }
    work.model.card('user', plan.next);
    if (Array.isArray(log)) {
      if (!plan.shared && hasTitle(plan.next)) log.push(card.id);
    } else if (log && !plan.shared && hasTitle(plan.next)) logCard(work, card.id, creating ? ['created'] : [...new Set(Object.keys(plan.patch).map((key) => key.split(':')[0]!))]);
    if (isBlockCard(plan.next)) {
      const page = plan.next.page!;
      work.documents.refreshChecks(page);
      const doc = work.docs.get(page);
      const row = doc?.block(plan.next.block!);
      if (doc && row && 'status' in plan.patch && checkState(row) !== undefined && !plan.shared && work.canWritePage(page)) {
        const checked = plan.next.data.status === 'done';
        // The block's checkbox follows the card inside this write, which the document's change joins.
        if (checkState(row) !== checked) {
          doc.boundary();
          doc.replace(row.id, setCheck(row.raw, checked));
          doc.boundary();
        }
      }
      work.model.pageChanged('user', page);
    }
  }, redraw);
  return plan.patch;
}

/** What the navigation keeps of a card that is gone; stored with the next save. */
export function forgetCard(work: BoardsHost, id: string): void {
  if (work.initialCard === id) work.initialCard = null;
  work.model.nav(
    'user',
    (nav) => {
      const watches = nav.cardWatches as Record<string, unknown> | undefined;
      if (watches) delete watches[`card:${id}`];
      for (const key of ['cardSeen', 'cardReminders'] as const) {
        const held = nav[key] as Record<string, unknown> | undefined;
        if (held && typeof held === 'object') delete held[id];
      }
      // Entries written before the log carried `id` named the card `card`.
      if (Array.isArray(nav.cardLog)) nav.cardLog = (nav.cardLog as { id?: string; card?: string }[]).filter((entry) => entry.id !== id && entry.card !== id);
    },
    'later',
  );
}

export function removeCard(work: BoardsHost, id: string): void {
  const task = work.data.tasks[id];
  const shared = task ? work.cardShared(task) : undefined;
  if (!task || shared === undefined || work.closed || (shared && work.state === 'expired') || task.data.boards.some((board) => work.data.boards[board]?.data.closed)) fail('read_only');
  work.assertEdit(shared);
  work.model.write('user', () => {
    if (shared) {
      const comments = Object.values(work.data.comments).filter((comment) => (comment as { task?: string }).task === id) as { id: string; version?: number }[];
      const latest = Math.max(0, ...comments.map((comment) => comment.version ?? 0));
      work.model.queue('user', { kind: 'remove', object: 'task', id, expected: task.version, guard: { versions: task.versions, comments: comments.length, latest } });
      // The discussion as this device saw it: comments newer than the cursor are checked before the removal goes.
      const entry = work.data.queue.at(-1);
      if (entry && entry.change.kind === 'remove' && entry.change.id === id) {
        entry.thread = { cursor: (work.data.connection?.cursor as number | undefined) ?? 0, versions: Object.fromEntries(comments.map((comment) => [comment.id, comment.version ?? 0])) };
      }
    }
    work.model.removeCard('user', id);
    forgetCard(work, id);
    if (task.page) work.documents.refreshChecks(task.page);
  });
}

export function changeSource(work: BoardsHost, card: CardRecord, page: string | null, block: string | null, patch: Patch): void {
  const shared = work.cardShared(card);
  if (shared === undefined || work.state === 'expired') fail('read_only');
  const moved = applyPatch({ ...card, page, block }, patch);
  if (!fitsCardFile(moved)) fail('invalid_field');
  if (shared) {
    if (card.version === 0 || work.data.queue.some((entry) => entry.change.id === card.id)) fail('unsubmitted');
    work.model.queue('user', { kind: 'task', id: card.id, page, block, patch, rebind: true, expected: { source: card.version } });
    return;
  }
  const old = card.page;
  work.model.write('user', () => {
    work.model.card('user', moved);
    logCard(work, card.id, ['source']);
    if (old) work.documents.refreshChecks(old);
    if (page) {
      work.documents.refreshChecks(page);
      work.model.pageChanged('user', page);
    }
  });
}

export function rebind(work: BoardsHost, id: string, page: string, block: string): void {
  const card = work.data.tasks[id];
  if (!card || isArchivedCard(work.data.boards, card) || !work.canWritePage(page)) fail('read_only');
  if (!hasTitle(card) && (!card.page || !work.canWritePage(card.page))) fail('read_only');
  const target = work.data.pages[page]!;
  if (card.data.inboxAt || work.cardShared(card) !== target.shared || linked(work, page, block)) fail('invalid_reference');
  const row = work.docs.get(page)?.block(block);
  if (!row) fail('missing_block');
  // A checkbox must show the card's completion; a block without one takes the card as it is.
  const checked = checkState(row);
  if (hasTitle(card) && checked !== undefined && checked !== (card.data.status === 'done')) fail('stale_edit');
  changeSource(work, card, page, block, {});
}

const CHILD_BOX = /^([ \t]*)[-+*][ \t]+\[([ xX])\][ \t]+(.*)$/;

export function detachCard(work: BoardsHost, id: string, name = 'Checklist'): void {
  const card = work.data.tasks[id];
  if (!card || !isBlockCard(card)) fail('invalid_reference');
  if (!canWriteCard(work, card)) fail('read_only');
  const patch: Record<string, unknown> = {};
  if (!hasTitle(card)) {
    const doc = work.docs.get(card.page!)!;
    const rows = doc.blocks;
    const at = rows.findIndex((row) => row.id === card.block);
    const row = rows[at]!;
    patch.title = stripInline(row.text).trim() || row.text.trim();
    const indent = /^[ \t]*/.exec(row.raw)![0].length;
    const items: { id: string; text: string; checked: boolean }[] = [];
    let depth: number | null = null;
    for (const child of rows.slice(at + 1)) {
      const match = CHILD_BOX.exec(child.raw.replace(/\r?\n$|\r$/, ''));
      if (!match || match[1]!.length <= indent) break;
      depth ??= match[1]!.length;
      if (match[1]!.length !== depth) continue;
      const bound = linked(work, card.page!, child.id);
      items.push({ id: newId(), text: match[3]!.trim(), checked: bound ? bound.data.status === 'done' : match[2] !== ' ' });
    }
    if (items.length > 0) patch.checklists = [{ id: newId(), name, items }];
  }
  changeSource(work, card, null, null, patch);
}

export function toggle(work: BoardsHost, page: string, block: string): void {
  if (!work.canWritePage(page)) fail('read_only');
  const doc = work.docs.get(page);
  const row = doc?.block(block);
  const state = row ? checkState(row) : undefined;
  if (!doc || !row || state === undefined) fail('missing_block');
  const card = linked(work, page, block);
  if (card) {
    changeCard(work, card, { status: card.data.status === 'done' ? 'todo' : 'done' });
    return;
  }
  doc.boundary();
  doc.replace(row.id, setCheck(row.raw, !state));
  doc.boundary();
}

// ---------------------------------------------------------------------------
// Comments (they live in cloud projects only)

const COMMENT_UNITS = 10_000;

/** A comment the service takes: not blank, at most its bytes of well-formed text, no NUL. */
function validComment(body: string): boolean {
  return body.trim() !== '' && new TextEncoder().encode(body).length <= COMMENT_UNITS && isWellFormed(body) && !body.includes('\u0000');
}

export function comment(work: BoardsHost, page: string, block: string, body: string): void {
  const record = work.data.pages[page];
  const role = work.connection?.role;
  if (work.closed || work.readOnly || work.state === 'expired' || !work.user || !record?.shared || !work.connection || typeof role !== 'number' || role < 2) fail('denied');
  if (!validComment(body)) fail('invalid_comment');
  const id = newId();
  const author = work.user.id;
  work.model.write('user', () => {
    work.model.comment('user', id, { id, page, block, author, body, resolved: false, version: 0, created: new Date().toISOString() });
    work.model.queue('user', { kind: 'comment', id, page, block, body });
  });
}

export function commentCard(work: BoardsHost, taskId: string, body: string): string {
  const task = work.data.tasks[taskId];
  const role = work.connection?.role;
  if (work.closed || work.readOnly || work.state === 'expired' || !work.user || !work.connection || typeof role !== 'number' || role < 2) fail('denied');
  if (!task || !hasTitle(task) || work.cardShared(task) !== true || task.data.inboxAt || isArchivedCard(work.data.boards, task)) fail('denied');
  if (!validComment(body)) fail('invalid_comment');
  const id = newId();
  const author = work.user.id;
  work.model.write('user', () => {
    work.model.comment('user', id, { id, task: taskId, page: null, block: null, author, body, resolved: false, version: 0, created: new Date().toISOString() });
    work.model.queue('user', { kind: 'comment', id, task: taskId, body });
  });
  return id;
}

export function resolveComment(work: BoardsHost, id: string, resolved: boolean): void {
  const held = work.data.comments[id] as Record<string, unknown> | undefined;
  if (!held) fail('not_found');
  work.assertEdit(true);
  work.model.write('user', () => {
    work.model.comment('user', id, { ...held, resolved });
    work.model.queue('user', { kind: 'resolve', id, resolved });
  });
}

// ---------------------------------------------------------------------------
// Multi-card operations: they restore what they changed when any step fails

export interface Restore extends HeldCards {
  cardLog: NavState['cardLog'];
  views: NavState['views'];
}

export function remember(work: BoardsHost): Restore {
  return {
    boards: { ...work.data.boards },
    tasks: { ...work.data.tasks },
    sharedBoards: [...work.data.sharedBoards],
    queue: work.data.queue.length,
    cardLog: work.nav.cardLog,
    views: { ...work.nav.views },
  };
}

export function restore(work: BoardsHost, held: Restore): void {
  work.model.restoreCards('user', held);
  work.model.nav('user', (nav) => {
    nav.cardLog = held.cardLog;
    nav.views = held.views;
  });
}

export interface CardMove {
  card: CardRecord;
  patch: Patch;
}

/** Both boards of a list transfer, as held before and as written after. */
export interface TransferBoards {
  readonly source: BoardRecord;
  readonly target: BoardRecord;
}

/**
 * Installs a list transfer in one stage: the target board as `after.target`, each card's
 * patch (its boards and board-bound keys only, without card rules), then the source board as
 * `after.source`. `before` must be the boards held now; on any failure nothing stays.
 */
export function installListTransfer(work: BoardsHost, shared: boolean, before: TransferBoards, after: TransferBoards, moves: readonly CardMove[], check: () => void): void {
  if (work.saver.stagingCards || work.awaitingDisk) fail('stale_edit');
  const { source, target } = before;
  if (work.data.boards[source.id] !== source || work.data.boards[target.id] !== target || source.id === target.id) fail('stale_edit');
  if (after.source.id !== source.id || after.target.id !== target.id || after.source.version !== source.version || after.target.version !== target.version) fail('stale_edit');
  if (sharedBoard(work, source.id) !== shared || sharedBoard(work, target.id) !== shared) fail('scope_boundary');
  for (const board of [after.source, after.target]) if (!boardDataSchema.safeParse(board.data).success) fail('invalid_field');
  for (const { card } of moves) if (work.data.tasks[card.id] !== card) fail('stale_edit');
  if (shared && moves.length > TRANSFER_CARDS) fail('too_large');
  const ids = [source.id, target.id, ...moves.map((move) => move.card.id)];
  if (new Set(ids).size !== ids.length) fail('invalid_reference');
  check();
  const held = remember(work);
  work.saver.beginCardStage();
  try {
    writeBoard(work, after.target, shared);
    for (const { card, patch } of moves) {
      const boards = patch.boards as string[] | undefined;
      const only = Object.keys(patch).every((key) => key === 'boards' || parseBoardKey(key) !== null);
      if (!only || !boards || boards.includes(source.id) || !boards.includes(target.id) || !card.data.boards.includes(source.id)) fail('invalid_field');
      changeCard(work, card, patch, false, false);
    }
    writeBoard(work, after.source, shared);
    if (shared && work.connection) {
      const entries = work.data.queue.slice(held.queue);
      if (entries.length !== moves.length + 2) fail('stale_edit');
      if (jsonBytes(entries) > TRANSFER_BYTES) fail('too_large');
      work.model.transfer('user', held.queue);
    }
  } catch (e) {
    restore(work, held);
    work.saver.finishCardStage(new Set([...Object.keys(work.data.tasks), ...Object.keys(work.data.boards)]));
    throw e;
  }
  work.saver.finishCardStage();
}

/** A card of a new board given by its title and the rest of its data. */
export interface TitledCard {
  readonly title: string;
  readonly patch?: Patch;
}

/** A card planned with its id and whole data, as a copy installs it. */
export interface PlannedCard {
  readonly id: string;
  readonly data: CardData;
}

/** Every id the project uses for something: records, queued objects, view keys, parts of boards and cards. */
export function usedIds(work: BoardsHost): Set<string> {
  const used = new Set<string>([...Object.keys(work.data.pages), ...Object.keys(work.data.tasks), ...Object.keys(work.data.boards), ...work.data.sharedBoards, ...work.docs.keys()]);
  for (const entry of work.data.queue) {
    used.add(entry.id);
    const id = (entry.change as { id?: unknown }).id;
    if (typeof id === 'string') used.add(id);
  }
  for (const key of ['views', 'namedViews', 'cardRules'] as const) {
    const held = work.nav[key];
    if (held && typeof held === 'object') for (const entry of Object.keys(held)) used.add(entry.startsWith('embed:') ? entry.split(':')[1]! : entry);
  }
  for (const board of Object.values(work.data.boards)) for (const part of [...board.data.fields, ...(board.data.lists ?? []), ...(board.data.labels ?? [])]) used.add(part.id);
  for (const task of work.tasks) {
    if (task.block) used.add(task.block);
    for (const list of task.data.checklists ?? []) {
      used.add(list.id);
      for (const item of list.items) used.add(item.id);
    }
  }
  return used;
}

/**
 * Installs a new board with the planned cards in one stage: the board, its view options and
 * every card as planned (their ids, no card rules), all or nothing. Every planned id must be free.
 */
export function installCardBoard(work: BoardsHost, board: BoardRecord, shared: boolean, given: readonly (PlannedCard | TitledCard)[], view: Record<string, unknown> | null, check: () => void, ids: readonly string[] = []): void {
  if (work.saver.stagingCards || work.awaitingDisk) fail('stale_edit');
  // A card given by title and patch gets its id here.
  const cards: PlannedCard[] = given.map((card) => ('data' in card ? card : { id: newId(), data: { ...card.patch, title: card.title, boards: [board.id] } as unknown as CardData }));
  const used = usedIds(work);
  const planned = [board.id, ...cards.map((card) => card.id), ...ids];
  if (planned.some((id) => used.has(id)) || new Set(planned).size !== planned.length) fail('already_exists');
  if (!boardDataSchema.safeParse(board.data).success) fail('invalid_field');
  check();
  const held = remember(work);
  const queued = work.data.queue.length;
  work.saver.beginCardStage();
  try {
    writeBoard(work, { ...board, version: 0 }, shared);
    // Logged together: one entry at a time copies the whole log for each card.
    const created: string[] = [];
    for (const { id, data } of cards) {
      if ((data.boards as readonly string[]).length !== 1 || data.boards[0] !== board.id) fail('invalid_field');
      const { boards: _boards, ...patch } = data;
      const card: CardRecord = { id, page: null, block: null, version: 0, versions: {}, data: newCardData() };
      changeCard(work, card, { ...patch, boards: [board.id] }, true, false, created);
    }
    logCards(work, created, ['created']);
    if (shared && work.connection && work.data.queue.length !== queued + 1 + cards.length) fail('stale_edit');
    if (view) work.model.nav('user', (nav) => (nav.views[board.id] = view));
  } catch (e) {
    restore(work, held);
    work.saver.finishCardStage(new Set([...cards.map((card) => card.id), board.id]));
    throw e;
  }
  work.saver.finishCardStage();
}

/**
 * A new card's patch with its board's card rules; a due date a rule gives is checked as any
 * first due date is. The schedule steps of a user's own edit do not run: a copy keeps the
 * values it copies.
 */
function ruledCopy(work: BoardsHost, card: CardRecord, patch: Patch): Patch {
  const ruled = applyRules(work, card, patch, true);
  return ruled.due !== undefined && ruled.due !== patch.due ? checkSchedulePatch(card, ruled) : ruled;
}

/**
 * Installs a changed board with new cards on it in one stage (a list copy), all or nothing:
 * the board must be the one held, every card id free. With `rules` each card is created under
 * the board's card rules, read against the board as `next` has it.
 */
export function installBoardCards(work: BoardsHost, previous: BoardRecord, next: BoardRecord, shared: boolean, cards: readonly PlannedCard[], check: () => void, rules = false): void {
  if (work.saver.stagingCards || work.awaitingDisk) fail('stale_edit');
  if (work.data.boards[previous.id] !== previous || next.id !== previous.id || next.version !== previous.version) fail('stale_edit');
  const used = usedIds(work);
  const planned = cards.map((card) => card.id);
  if (planned.some((id) => used.has(id)) || new Set(planned).size !== planned.length) fail('already_exists');
  if (!boardDataSchema.safeParse(next.data).success) fail('invalid_field');
  check();
  const held = remember(work);
  work.saver.beginCardStage();
  try {
    writeBoard(work, next, shared);
    const created: string[] = [];
    for (const { id, data } of cards) {
      const { boards: _boards, ...patch } = data;
      const card: CardRecord = { id, page: null, block: null, version: 0, versions: {}, data: newCardData() };
      const given: Patch = { ...patch, boards: [next.id] };
      changeCard(work, card, rules ? ruledCopy(work, card, given) : given, true, false, created);
    }
    logCards(work, created, ['created']);
  } catch (e) {
    restore(work, held);
    work.saver.finishCardStage(new Set([...planned, next.id]));
    throw e;
  }
  work.saver.finishCardStage();
}

// ---------------------------------------------------------------------------
// The inbox of the account's own personal cloud project

export function requireInboxOwner(work: BoardsHost): void {
  const connection = work.connection as { personal?: boolean; owner?: string; account?: string } | null | undefined;
  const user = work.user;
  if (work.closed || work.state === 'revoked' || work.state === 'expired' || !user || !connection?.personal) fail('denied');
  if (connection.account !== user.id || connection.owner !== user.id || (user.session ?? null) !== work.openedSession) fail('denied');
  if (typeof user.expires === 'number' && user.expires <= Date.now()) fail('denied');
}

/** The latest draft write of each workspace: an older one that finds a newer started gives way. */
const draftWrites = new WeakMap<object, number>();

export async function saveInboxDraft(work: BoardsHost, text: string): Promise<void> {
  requireInboxOwner(work);
  const draft = text === '' ? undefined : text;
  // Stored here at once, apart from the saves.
  work.model.nav(
    'user',
    (nav) => {
      if (draft === undefined) delete nav.inboxDraft;
      else nav.inboxDraft = draft;
    },
    'later',
  );
  const mine = (draftWrites.get(work) ?? 0) + 1;
  draftWrites.set(work, mine);
  const signal = work.accessSignal;
  const write = work.serial.run(async () => {
    if (mine !== draftWrites.get(work) || signal.aborted || work.nav.inboxDraft !== draft) return;
    await work.db.save([cacheEdit(work.prefix + NAV, work.nav)]);
  });
  work.draftWrite = write;
  try {
    await write;
  } finally {
    if (work.draftWrite === write) work.draftWrite = null;
    work.render();
  }
}

const INBOX_FIELDS = new Set(['description', 'checklists', 'status', 'priority', 'start', 'due', 'dueTime', 'repeat', 'reminder', 'attachments']);

export function createInboxCard(work: BoardsHost, title: string, fields: Patch = {}): CardRecord {
  requireInboxOwner(work);
  const name = cleanName(title, (text) => [...text].length <= TITLE_POINTS);
  for (const key of Object.keys(fields)) if (!INBOX_FIELDS.has(key)) fail('invalid_field');
  const card: CardRecord = { id: newId(), page: null, block: null, version: 0, versions: {}, data: newCardData() };
  changeCard(work, card, { ...fields, title: name, inboxAt: Date.now(), boards: [] }, true, false);
  return work.data.tasks[card.id]!;
}

export function archiveInbox(work: BoardsHost, cards: readonly CardRecord[], archived: boolean): () => void {
  const set = (list: readonly CardRecord[], value: boolean): void => {
    requireInboxOwner(work);
    if (list.length === 0 || new Set(list.map((card) => card.id)).size !== list.length) fail('invalid_reference');
    if (work.saver.stagingCards || work.awaitingDisk || work.readOnly) fail('read_only');
    for (const card of list) {
      if (work.data.tasks[card.id] !== card || !card.data.inboxAt || !!card.data.inboxArchived === value) fail('stale_edit');
      planCardChange(work, card, { inboxArchived: value }, false, false);
    }
    const held = remember(work);
    work.saver.beginCardStage();
    try {
      for (const card of list) changeCard(work, card, { inboxArchived: value }, false, false);
      if (work.data.queue.length !== held.queue + list.length) fail('storage');
    } catch (e) {
      restore(work, held);
      work.saver.finishCardStage(new Set(list.map((card) => card.id)));
      throw e;
    }
    work.saver.finishCardStage();
  };
  set(cards, archived);
  const after = cards.map((card) => work.data.tasks[card.id]!);
  return () => {
    // The service's acknowledgement replaces each record with a newer version of the same card,
    // so the undo asks for the same card still in the state this archive left it in.
    const now = after.map((card) => {
      const held = work.data.tasks[card.id];
      if (!held || held.data.inboxAt !== card.data.inboxAt || !!held.data.inboxArchived !== archived) fail('stale_edit');
      return held;
    });
    set(now, !archived);
  };
}

// ---------------------------------------------------------------------------
// Staged card writes of the board views: one render and one commit for many cards

export interface NewCard {
  id: string;
  title: string;
  patch: Patch;
}

/** Creates the cards on the board in one stage; `check` runs after they are queued; on any failure none stays. */
export function installCards(work: BoardsHost, boardId: string, cards: readonly NewCard[], check: () => void): CardRecord[] {
  if (work.saver.stagingCards || work.awaitingDisk) fail('stale_edit');
  const held = remember(work);
  work.saver.beginCardStage();
  const made: CardRecord[] = [];
  try {
    for (const { id, title, patch } of cards) {
      if (work.data.tasks[id] || work.data.boards[id] || work.data.pages[id]) fail('already_exists');
      const name = cleanName(title, (text) => [...text].length <= TITLE_POINTS);
      const card: CardRecord = { id, page: null, block: null, version: 0, versions: {}, data: newCardData() };
      changeCard(work, card, { ...patch, title: name, boards: [boardId] }, true);
      made.push(work.data.tasks[id]!);
    }
    check();
  } catch (e) {
    restore(work, held);
    work.saver.finishCardStage(new Set(cards.map((card) => card.id)));
    throw e;
  }
  work.saver.finishCardStage();
  return made;
}

export interface CardChange {
  card: CardRecord;
  patch: Patch;
}

/**
 * Changes the cards in one stage, each as held now (`card` must be the record held); `check`
 * runs after the changes are queued; on any failure every card, queue entry and log entry is
 * put back. `undo` writes without rules or card log. Returns the cards as written.
 */
export function installCardChanges(work: BoardsHost, changes: readonly CardChange[], check: () => void, undo = false): CardRecord[] {
  if (work.saver.stagingCards || work.awaitingDisk) fail('stale_edit');
  const ids = changes.map((change) => change.card.id);
  if (new Set(ids).size !== ids.length) fail('invalid_reference');
  for (const { card } of changes) if (work.data.tasks[card.id] !== card) fail('stale_edit');
  const held = remember(work);
  work.saver.beginCardStage();
  try {
    for (const { card, patch } of changes) changeCard(work, card, patch, false, !undo, !undo);
    check();
  } catch (e) {
    restore(work, held);
    work.saver.finishCardStage(new Set(ids));
    throw e;
  }
  work.saver.finishCardStage();
  return ids.map((id) => work.data.tasks[id]!);
}
