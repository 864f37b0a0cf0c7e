// Boards and cards of the workspace: rights, validation, the cloud changes they queue and their
// side effects on linked pages. A card is free-standing (a title, on boards) or linked to a
// checkbox block of a page; then its status and the block's checkbox follow each other, and a
// change of one is written together with the other in one commit.

import type { BoardData, BoardRecord, TaskData, TaskRecord } from '../cards/cards';
import { applyPatch, boardIn, checkPatch, expandPatch, fitsBoard, isArchivedCard, isBlockCard, mergeBoardData, newCardData, parseBoardKey, type Patch } from '../cards/cards';
import { checkSchedulePatch, completeRepeating } from '../cards/schedule';
import { checkState, setCheck } from '../document/blocks';
import { stripInline } from '../document/inline';
import { boardDataSchema, ORDER_LIMIT, taskFile, taskSchema } from '../files/sidefiles';
import { isWellFormed } from '../files/text';
import { cacheEdit } from '../../store/cache';
import { NAV } from '../../store/keys';
import { newId } from '../../shell/command';
import { QuillfenError } from '../../shell/errors';
import { applyRules } from './rules';
import type { Work } from './work';

function fail(code: string): never {
  throw new QuillfenError(code);
}

export type { Patch };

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
function fitsCardFile(card: TaskRecord): boolean {
  // Inbox cards live in the cloud project only and never get a card file.
  if ((card.data.inboxAt ?? null) !== null || 'inboxArchived' in card.data) {
    const { assignee: _assignee, members: _members, ...data } = card.data;
    return taskSchema.safeParse({ id: card.id, version: 1, page: card.page, block: card.block, data }).success;
  }
  try {
    taskFile(card);
    return true;
  } catch {
    return false;
  }
}

function hasTitle(card: TaskRecord): boolean {
  return typeof card.data.title === 'string' && card.data.title !== '';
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

function sharedBoard(work: Work, id: string): boolean {
  return work.data.sharedBoards.includes(id);
}

/** A shared object needs a connection that has not expired. */
function usable(work: Work, shared: boolean): boolean {
  return !shared || (!!work.connection && work.state !== 'expired');
}

// ---------------------------------------------------------------------------
// Reading

export function linked(work: Work, page: string, block: string): TaskRecord | undefined {
  return work.tasksFor(page).find((task) => task.block === block);
}

export function taskAvailable(work: Work, task: TaskRecord): boolean {
  if (hasTitle(task)) return true;
  if (!isBlockCard(task)) return false;
  return !!work.docs.get(task.page!)?.block(task.block!);
}

export function canWriteTask(work: Work, task: TaskRecord): boolean {
  if (work.closed || isArchivedCard(work.data.boards, task)) return false;
  const shared = work.taskShared(task);
  if (shared === undefined || !work.canEdit(shared) || !usable(work, shared)) return false;
  if (hasTitle(task)) return true;
  return isBlockCard(task) && work.canWritePage(task.page!) && !!work.docs.get(task.page!)?.block(task.block!);
}

export function taskLabel(work: Work, task: TaskRecord): string {
  if (hasTitle(task)) return task.data.title as string;
  const row = isBlockCard(task) ? work.docs.get(task.page!)?.block(task.block!) : undefined;
  return row ? stripInline(row.text).trim() : '';
}

// ---------------------------------------------------------------------------
// Boards

function boardRights(work: Work, shared: boolean): void {
  if (work.closed || !usable(work, shared)) fail('read_only');
  work.assertEdit(shared);
}

export function saveBoard(work: Work, name: string, shared = !!work.connection, previous?: BoardRecord): BoardRecord {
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

export function writeBoard(work: Work, board: BoardRecord, shared: boolean): BoardRecord {
  work.data.boards[board.id] = board;
  if (shared && work.connection) {
    if (!work.data.sharedBoards.includes(board.id)) work.data.sharedBoards.push(board.id);
    work.queue({ kind: 'board', id: board.id, data: board.data, expected: board.version });
  }
  work.mark('boards', board.id);
  work.changed();
  return board;
}

export function setBoardClosed(work: Work, board: BoardRecord, closed: boolean): BoardRecord {
  const shared = sharedBoard(work, board.id);
  boardRights(work, shared);
  const held = work.data.boards[board.id];
  if (!held || held.version !== board.version || JSON.stringify(held.data) !== JSON.stringify(board.data) || !!held.data.closed === closed) fail('stale_edit');
  return writeBoard(work, { ...held, data: { ...held.data, closed } }, shared);
}

export function removeBoard(work: Work, id: string, user = true): void {
  const board = work.data.boards[id];
  if (!board) return;
  const shared = sharedBoard(work, id);
  if (user) {
    work.assertEdit(shared);
    if (work.closed || !usable(work, shared)) fail('read_only');
    if (!board.data.closed) fail('stale_edit');
  }
  if (shared && work.connection) work.queue({ kind: 'remove', object: 'board', id, expected: board.version });
  for (const task of work.tasks) {
    if (!task.data.boards.includes(id)) continue;
    const data: Record<string, unknown> = { ...task.data, boards: task.data.boards.filter((other) => other !== id) };
    const versions: Record<string, number> = { ...task.versions };
    for (const key of Object.keys(data)) if (parseBoardKey(key)?.board === id) delete data[key];
    for (const key of Object.keys(versions)) if (parseBoardKey(key)?.board === id) delete versions[key];
    work.data.tasks[task.id] = { ...task, versions, data: data as TaskData };
    work.mark('tasks', task.id);
  }
  delete work.data.boards[id];
  work.data.sharedBoards = work.data.sharedBoards.filter((other) => other !== id);
  const nav = work.nav;
  const drop = (key: string, test: (entry: string) => boolean) => {
    const held = nav[key] as Record<string, unknown> | undefined;
    if (!held || typeof held !== 'object') return;
    for (const entry of Object.keys(held)) if (test(entry)) delete held[entry];
  };
  drop('namedViews', (entry) => entry === id);
  drop('cardWatches', (entry) => entry === `board:${id}`);
  drop('cardRules', (entry) => entry === id);
  drop('boardTemplates', (entry) => entry === id);
  drop('cardTemplates', (entry) => entry === id);
  drop('views', (entry) => entry === id || entry.startsWith(`embed:${id}:`));
  const decoration = nav.decoration as { icons?: Record<string, string> } | undefined;
  if (decoration?.icons) delete decoration.icons[`board:${id}`];
  work.removeTab('board', id);
  work.mark('boards', id);
  if (user) work.changed();
}

// ---------------------------------------------------------------------------
// Cards

export function createCard(work: Work, boardId: string, title: string, patch: Patch = {}): TaskRecord {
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
    if (highest !== null) full.order = highest + ORDER_STEP >= ORDER_LIMIT ? highest : highest + ORDER_STEP;
  }
  const card: TaskRecord = { id: newId(), page: null, block: null, version: 0, versions: {}, data: newCardData() };
  changeTask(work, card, full, true);
  return work.data.tasks[card.id]!;
}

export const createTask = createCard;

export function bind(work: Work, page: string, block: string, boards: readonly string[], patch: Patch = {}): TaskRecord {
  const record = work.data.pages[page];
  if (!record) fail('missing_block');
  work.assertEdit(record.shared);
  if (work.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.rebind && entry.change.block === block && !entry.attempted)) fail('unsubmitted');
  const row = work.docs.get(page)?.block(block);
  if (!row) fail('missing_block');
  const held = linked(work, page, block);
  const card = held ?? { id: newId(), page, block, version: 0, versions: {}, data: newCardData(row.raw) };
  const union = [...new Set([...card.data.boards, ...boards])];
  changeTask(work, card, { ...patch, boards: union }, !held);
  const result = work.data.tasks[card.id];
  if (!result || !isBlockCard(result)) fail('missing_block');
  return result;
}

export interface TaskPlan {
  held: TaskRecord | undefined;
  next: TaskRecord;
  shared: boolean;
  patch: Patch;
}

const TITLE_ONLY = ['title', 'description', 'checklists', 'attachments', 'members', 'start', 'dueTime', 'repeat', 'reminder'];
const INBOX_KEYS = ['inboxAt', 'inboxArchived'];

function personalInbox(work: Work): boolean {
  const connection = work.connection as { personal?: boolean; owner?: string; account?: string } | null | undefined;
  return !!connection?.personal && connection.owner === work.user?.id && connection.account === work.user?.id;
}

export function planTaskChange(work: Work, card: TaskRecord, given: Patch, creating = false, rules = true): TaskPlan {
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

  const next = creating ? ({ ...base, data: { ...base.data, ...patch } as TaskData } as TaskRecord) : base;
  const shared = work.taskShared(next);
  if (shared === undefined) fail('scope_boundary');
  if (!creating && !taskAvailable(work, base)) fail('missing_block');
  if (creating && base.page !== null && !work.docs.get(base.page)?.block(base.block!)) fail('missing_block');
  if (!creating && !canWriteTask(work, base)) fail('read_only');
  if (creating && (!work.canEdit(shared) || !usable(work, shared))) fail('read_only');
  if ('attachments' in patch && Array.isArray(patch.attachments) && patch.attachments.length > 0 && !shared) fail('invalid_reference');
  if ('assignee' in patch && patch.assignee !== null && !shared) fail('invalid_reference');
  if ('members' in patch && Array.isArray(patch.members) && patch.members.length > 0 && !shared) fail('invalid_reference');
  checkPatch(base, patch, work.data.boards);
  for (const key of Object.keys(patch)) {
    const bound = parseBoardKey(key);
    if (bound && boardIn(work.data.boards, bound.board)?.data.closed) fail('read_only');
  }
  for (const id of (after.boards as string[]) ?? []) {
    if (!work.data.boards[id]) fail('scope_boundary');
    if (sharedBoard(work, id) !== shared) fail('scope_boundary');
  }
  if (Object.keys(patch).length > PATCH_KEYS || jsonBytes(patch) > PATCH_BYTES) fail('too_large');
  const applied = applyPatch(base, patch);
  if (!fitsCardFile(applied)) fail('invalid_field');
  return { held, next: applied, shared, patch };
}

function logCard(work: Work, id: string, fields: string[]): void {
  const nav = work.nav;
  const log = Array.isArray(nav.cardLog) ? (nav.cardLog as unknown[]) : [];
  nav.cardLog = [{ card: id, time: Date.now(), fields }, ...log].slice(0, CARD_LOG);
}

export function changeTask(work: Work, card: TaskRecord, given: Patch, creating = false, rules = true): Patch {
  const plan = planTaskChange(work, card, given, creating, rules);
  const before = plan.held ?? card;
  if (!creating && JSON.stringify(before.data) === JSON.stringify(plan.next.data)) return {};
  if (plan.shared) {
    const expanded = expandPatch(before, plan.patch);
    const sent = Object.keys(expanded).length > PATCH_KEYS || jsonBytes(expanded) > PATCH_BYTES ? plan.patch : expanded;
    work.queue({ kind: 'task', id: card.id, page: card.page, block: card.block, patch: sent, expected: before.versions });
  }
  work.data.tasks[card.id] = plan.next;
  if (!plan.shared && hasTitle(plan.next)) logCard(work, card.id, creating ? ['created'] : [...new Set(Object.keys(plan.patch).map((key) => key.split(':')[0]!))]);
  if (isBlockCard(plan.next)) {
    const page = plan.next.page!;
    work.refreshChecks(page);
    const doc = work.docs.get(page);
    const row = doc?.block(plan.next.block!);
    if (doc && row && 'status' in plan.patch && checkState(row) !== undefined && !plan.shared && work.canWritePage(page)) {
      const checked = plan.next.data.status === 'done';
      if (checkState(row) !== checked) {
        const applying = work.applying;
        work.applying = true;
        try {
          doc.boundary();
          doc.replace(row.id, setCheck(row.raw, checked));
          doc.boundary();
        } finally {
          work.applying = applying;
        }
      }
    }
    work.mark('pages', page);
  }
  work.mark('tasks', card.id);
  work.changed();
  return plan.patch;
}

export function forgetCard(work: Work, id: string): void {
  if (work.initialCard === id) work.initialCard = null;
  const nav = work.nav;
  const watches = nav.cardWatches as Record<string, unknown> | undefined;
  if (watches) delete watches[`card:${id}`];
  for (const key of ['cardSeen', 'cardReminders'] as const) {
    const held = nav[key] as Record<string, unknown> | undefined;
    if (held && typeof held === 'object') delete held[id];
  }
  if (Array.isArray(nav.cardLog)) nav.cardLog = (nav.cardLog as { card?: string }[]).filter((entry) => entry.card !== id);
}

export function removeTask(work: Work, id: string): void {
  const task = work.data.tasks[id];
  const shared = task ? work.taskShared(task) : undefined;
  if (!task || shared === undefined || work.closed || (shared && work.state === 'expired') || task.data.boards.some((board) => work.data.boards[board]?.data.closed)) fail('read_only');
  work.assertEdit(shared);
  if (shared) {
    const comments = Object.values(work.data.comments).filter((comment) => (comment as { task?: string }).task === id) as { version?: number }[];
    work.queue({ kind: 'remove', object: 'task', id, expected: task.version, guard: { versions: task.versions, comments: comments.length, version: Math.max(0, ...comments.map((comment) => comment.version ?? 0)) } });
  }
  delete work.data.tasks[id];
  forgetCard(work, id);
  for (const [key, comment] of Object.entries(work.data.comments)) if ((comment as { task?: string }).task === id) delete work.data.comments[key];
  if (task.page) work.refreshChecks(task.page);
  work.mark('tasks', id);
  work.changed();
}

export function changeSource(work: Work, card: TaskRecord, page: string | null, block: string | null, patch: Patch): void {
  const shared = work.taskShared(card);
  if (shared === undefined || work.state === 'expired') fail('read_only');
  const moved = applyPatch({ ...card, page, block }, patch);
  if (!fitsCardFile(moved)) fail('invalid_field');
  if (shared) {
    if (card.version === 0 || work.data.queue.some((entry) => entry.change.id === card.id)) fail('unsubmitted');
    work.queue({ kind: 'task', id: card.id, page, block, patch, rebind: true, expected: { source: card.version } });
    work.changed();
    return;
  }
  const old = card.page;
  work.data.tasks[card.id] = moved;
  logCard(work, card.id, ['source']);
  if (old) work.refreshChecks(old);
  if (page) {
    work.refreshChecks(page);
    work.mark('pages', page);
  }
  work.mark('tasks', card.id);
  work.changed();
}

export function rebind(work: Work, id: string, page: string, block: string): void {
  const card = work.data.tasks[id];
  if (!card || isArchivedCard(work.data.boards, card) || !work.canWritePage(page)) fail('read_only');
  if (!hasTitle(card) && (!card.page || !work.canWritePage(card.page))) fail('read_only');
  const target = work.data.pages[page]!;
  if (card.data.inboxAt || work.taskShared(card) !== target.shared || linked(work, page, block)) fail('invalid_reference');
  const row = work.docs.get(page)?.block(block);
  if (!row) fail('missing_block');
  if (hasTitle(card) && checkState(row) !== (card.data.status === 'done')) fail('stale_edit');
  changeSource(work, card, page, block, {});
}

const CHILD_BOX = /^([ \t]*)[-+*][ \t]+\[([ xX])\][ \t]+(.*)$/;

export function detachTask(work: Work, id: string, name = 'Checklist'): void {
  const card = work.data.tasks[id];
  if (!card || !isBlockCard(card)) fail('invalid_reference');
  if (!canWriteTask(work, card)) fail('read_only');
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

export function toggle(work: Work, page: string, block: string): void {
  if (!work.canWritePage(page)) fail('read_only');
  const doc = work.docs.get(page);
  const row = doc?.block(block);
  const state = row ? checkState(row) : undefined;
  if (!doc || !row || state === undefined) fail('missing_block');
  const card = linked(work, page, block);
  if (card) {
    changeTask(work, card, { status: card.data.status === 'done' ? 'todo' : 'done' });
    return;
  }
  doc.boundary();
  doc.replace(row.id, setCheck(row.raw, !state));
  doc.boundary();
}

// ---------------------------------------------------------------------------
// Comments (they live in cloud projects only)

const COMMENT_UNITS = 10_000;

export function comment(work: Work, page: string, block: string, body: string): void {
  const record = work.data.pages[page];
  const role = work.connection?.role;
  if (!work.user || !record?.shared || !work.connection || typeof role !== 'number' || role < 2) fail('denied');
  if (body.trim() === '' || body.length > COMMENT_UNITS) fail('invalid_comment');
  const id = newId();
  work.data.comments[id] = { id, page, block, author: work.user.id, body, resolved: false, version: 0, created: new Date().toISOString() };
  work.queue({ kind: 'comment', id, page, block, body });
  work.changed();
}

export function commentTask(work: Work, taskId: string, body: string): string {
  const task = work.data.tasks[taskId];
  const role = work.connection?.role;
  if (work.closed || work.readOnly || work.state === 'expired' || !work.user || !work.connection || typeof role !== 'number' || role < 2) fail('denied');
  if (!task || !hasTitle(task) || work.taskShared(task) !== true || task.data.inboxAt || isArchivedCard(work.data.boards, task)) fail('denied');
  if (body.trim() === '' || new TextEncoder().encode(body).length > COMMENT_UNITS || !isWellFormed(body) || body.includes('\u0000')) fail('invalid_comment');
  const id = newId();
  work.data.comments[id] = { id, task: taskId, page: null, block: null, author: work.user.id, body, resolved: false, version: 0, created: new Date().toISOString() };
  work.queue({ kind: 'comment', id, task: taskId, body });
  work.changed();
  return id;
}

export function resolveComment(work: Work, id: string, resolved: boolean): void {
  const held = work.data.comments[id] as { resolved?: boolean } | undefined;
  if (!held) fail('not_found');
  work.assertEdit(true);
  held.resolved = resolved;
  work.queue({ kind: 'resolve', id, resolved });
  work.changed();
}

// ---------------------------------------------------------------------------
// Multi-card operations: they restore what they changed when any step fails

interface Restore {
  boards: Record<string, BoardRecord>;
  tasks: Record<string, TaskRecord>;
  sharedBoards: string[];
  queue: number;
  cardLog: unknown;
  views: Record<string, unknown>;
}

function remember(work: Work): Restore {
  return {
    boards: { ...work.data.boards },
    tasks: { ...work.data.tasks },
    sharedBoards: [...work.data.sharedBoards],
    queue: work.data.queue.length,
    cardLog: work.nav.cardLog,
    views: { ...work.nav.views },
  };
}

function restore(work: Work, held: Restore): void {
  work.data.boards = held.boards;
  work.data.tasks = held.tasks;
  work.data.sharedBoards = held.sharedBoards;
  work.data.queue.splice(held.queue);
  work.nav.cardLog = held.cardLog;
  work.nav.views = held.views;
}

export interface CardMove {
  card: TaskRecord;
  patch: Patch;
}

export function installListTransfer(work: Work, shared: boolean, source: BoardRecord, target: BoardRecord, moves: readonly CardMove[], check: () => void): void {
  if (work.saver.stagingCards || work.awaitingDisk) fail('stale_edit');
  if (work.data.boards[source.id] !== source || work.data.boards[target.id] !== target || source.id === target.id) fail('stale_edit');
  for (const { card } of moves) if (work.data.tasks[card.id] !== card) fail('stale_edit');
  if (shared && moves.length > TRANSFER_CARDS) fail('too_large');
  const ids = [source.id, target.id, ...moves.map((move) => move.card.id)];
  if (new Set(ids).size !== ids.length) fail('invalid_reference');
  check();
  const held = remember(work);
  work.beginCardStage();
  try {
    writeBoard(work, target, shared);
    for (const { card, patch } of moves) {
      const boards = patch.boards as string[] | undefined;
      const only = Object.keys(patch).every((key) => key === 'boards' || parseBoardKey(key) !== null);
      if (!only || !boards || boards.includes(source.id) || !boards.includes(target.id) || !card.data.boards.includes(source.id)) fail('invalid_field');
      changeTask(work, card, patch);
    }
    writeBoard(work, source, shared);
    if (shared && work.connection) {
      const entries = work.data.queue.slice(held.queue);
      if (entries.length !== moves.length + 2) fail('stale_edit');
      if (jsonBytes(entries) > TRANSFER_BYTES) fail('too_large');
      entries.forEach((entry, index) => (entry.transfer = { first: entries[0]!.id, index, size: entries.length }));
    }
  } catch (e) {
    restore(work, held);
    work.finishCardStage(new Set([...Object.keys(work.data.tasks), ...Object.keys(work.data.boards)]));
    throw e;
  }
  work.finishCardStage();
}

export function installCardBoard(work: Work, board: BoardRecord, shared: boolean, cards: readonly { title: string; patch?: Patch }[], view: Record<string, unknown> | null, check: () => void): void {
  const id = board.id;
  const taken = !!work.data.boards[id] || work.data.sharedBoards.includes(id) || id in work.nav.views || work.tasks.some((task) => task.data.boards.includes(id));
  if (taken) fail('already_exists');
  check();
  const held = remember(work);
  work.beginCardStage();
  try {
    if (!boardDataSchema.safeParse(board.data).success) fail('invalid_field');
    writeBoard(work, board, shared);
    for (const card of cards) createTask(work, id, card.title, card.patch ?? {});
    if (view) work.nav.views[id] = view;
  } catch (e) {
    restore(work, held);
    work.finishCardStage(new Set([...Object.keys(work.data.tasks), ...Object.keys(work.data.boards), id]));
    throw e;
  }
  work.finishCardStage();
}

// ---------------------------------------------------------------------------
// The inbox of the account's own personal cloud project

export function requireInboxOwner(work: Work): void {
  const connection = work.connection as { personal?: boolean; owner?: string; account?: string } | null | undefined;
  const user = work.user;
  if (work.closed || work.state === 'revoked' || work.state === 'expired' || !user || !connection?.personal) fail('denied');
  if (connection.account !== user.id || connection.owner !== user.id || (user.session ?? null) !== work.openedSession) fail('denied');
  if (typeof user.expires === 'number' && user.expires <= Date.now()) fail('denied');
}

/** The latest draft write of each workspace: an older one that finds a newer started gives way. */
const draftWrites = new WeakMap<object, number>();

export async function saveInboxDraft(work: Work, text: string): Promise<void> {
  requireInboxOwner(work);
  const draft = text === '' ? undefined : text;
  if (draft === undefined) delete work.nav.inboxDraft;
  else work.nav.inboxDraft = draft;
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

export function createInboxCard(work: Work, title: string, fields: Patch = {}): TaskRecord {
  requireInboxOwner(work);
  const name = cleanName(title, (text) => [...text].length <= TITLE_POINTS);
  for (const key of Object.keys(fields)) if (!INBOX_FIELDS.has(key)) fail('invalid_field');
  const card: TaskRecord = { id: newId(), page: null, block: null, version: 0, versions: {}, data: newCardData() };
  changeTask(work, card, { ...fields, title: name, inboxAt: Date.now(), boards: [] }, true, false);
  return work.data.tasks[card.id]!;
}

export function archiveInbox(work: Work, cards: readonly TaskRecord[], archived: boolean): () => void {
  const set = (list: readonly TaskRecord[], value: boolean): void => {
    requireInboxOwner(work);
    if (list.length === 0 || new Set(list.map((card) => card.id)).size !== list.length) fail('invalid_reference');
    if (work.saver.stagingCards || work.awaitingDisk || work.readOnly) fail('read_only');
    for (const card of list) {
      if (work.data.tasks[card.id] !== card || !card.data.inboxAt || !!card.data.inboxArchived === value) fail('stale_edit');
      planTaskChange(work, card, { inboxArchived: value }, false, false);
    }
    const held = remember(work);
    work.beginCardStage();
    try {
      for (const card of list) changeTask(work, card, { inboxArchived: value }, false, false);
      if (work.data.queue.length !== held.queue + list.length) fail('storage');
    } catch (e) {
      restore(work, held);
      work.finishCardStage(new Set(list.map((card) => card.id)));
      throw e;
    }
    work.finishCardStage();
  };
  set(cards, archived);
  const after = cards.map((card) => work.data.tasks[card.id]!);
  return () => {
    for (const [k, card] of after.entries()) {
      const now = work.data.tasks[card.id];
      if (!now || now !== after[k] || now.data.inboxAt !== card.data.inboxAt) fail('stale_edit');
    }
    set(after, !archived);
  };
}
