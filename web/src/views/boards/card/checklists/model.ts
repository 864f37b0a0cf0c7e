// A titled card's checklists as data: their edits and limits, the point a checklist view writes
// against, multi-line paste, copying a checklist to another card and moving an item into a card
// of its own. Every write checks that the card is still as the view showed it, and its undo
// checks that the card is as the write left it.

import { errorCode, fail, QuillfenError } from '../../../../shell/host/errors';
import { newId } from '../../../../shell/host/command';
import { isHidden, placeCard } from '../../../../workspace/cards/order';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import type { Checklist } from '../../../../workspace/files/sidefiles';
import { isLowerUuid } from '../../../../workspace/files/sidefiles';
import { utf8Length } from '../../../../workspace/files/paths';
import { isWellFormed } from '../../../../workspace/files/text';
import type { Work } from '../../../../workspace/work/work';
import { staged } from '../stage';

export type { Checklist };
export type ChecklistItem = Checklist['items'][number];

export const CHECKLISTS = 20;
export const ITEMS = 300;
export const NAME_LIMIT = 120;
export const TEXT_LIMIT = 1024;
const BYTES = 48_000;
const TITLE_POINTS = 500;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const LINE_BREAKS = /\r\n|\r|\n|\u2028|\u2029/;

export type ChecklistEdit =
  | { kind: 'add'; name: string }
  | { kind: 'add'; parent: string; text: string }
  | { kind: 'rename'; id: string; text: string }
  | { kind: 'toggle'; id: string }
  | { kind: 'delete'; id: string }
  | { kind: 'move'; id: string; index: number; to?: string };

/** A checklist name or item text, trimmed; else `invalid_name` (names) or `invalid_field` (texts). */
export function cleanLine(text: string, limit: number, code: 'invalid_name' | 'invalid_field'): string {
  const line = text.trim();
  if (line === '' || line.length > 2 * limit || !isWellFormed(line) || CONTROL.test(line) || [...line].length > limit) fail(code);
  return line;
}

/** The checklists within their limits, or the code of the first they break. */
export function checkChecklists(lists: readonly Checklist[]): void {
  if (lists.length > CHECKLISTS) fail('checklist_limit');
  const items = lists.flatMap((list) => list.items);
  if (items.length > ITEMS) fail('checklist_item_limit');
  const ids = [...lists.map((list) => list.id), ...items.map((item) => item.id)];
  if (!ids.every(isLowerUuid) || new Set(ids).size !== ids.length) fail('invalid_reference');
  for (const list of lists) cleanLine(list.name, NAME_LIMIT, 'invalid_name');
  for (const item of items) cleanLine(item.text, TEXT_LIMIT, 'invalid_field');
  if (utf8Length(JSON.stringify(lists)) > BYTES) fail('too_large');
}

function findItem(lists: readonly Checklist[], id: string): { list: number; item: number } | null {
  for (const [k, list] of lists.entries()) {
    const at = list.items.findIndex((item) => item.id === id);
    if (at >= 0) return { list: k, item: at };
  }
  return null;
}

/** The checklists after one edit, and the id the edit made or touched; a missing id is `stale_edit`. */
export function editChecklists(lists: readonly Checklist[], edit: ChecklistEdit, makeId: () => string = newId): { id: string; next: Checklist[] } {
  const next = lists.map((list) => ({ ...list, items: [...list.items] }));
  const listAt = (id: string) => next.findIndex((list) => list.id === id);
  let id: string;
  switch (edit.kind) {
    case 'add':
      id = makeId();
      if ('parent' in edit) {
        const at = listAt(edit.parent);
        if (at < 0) fail('stale_edit');
        next[at]!.items.push({ id, text: cleanLine(edit.text, TEXT_LIMIT, 'invalid_field'), checked: false });
      } else next.push({ id, name: cleanLine(edit.name, NAME_LIMIT, 'invalid_name'), items: [] });
      break;
    case 'rename': {
      id = edit.id;
      const at = listAt(id);
      const item = findItem(next, id);
      if (at >= 0) next[at] = { ...next[at]!, name: cleanLine(edit.text, NAME_LIMIT, 'invalid_name') };
      else if (item) next[item.list]!.items[item.item] = { ...next[item.list]!.items[item.item]!, text: cleanLine(edit.text, TEXT_LIMIT, 'invalid_field') };
      else fail('stale_edit');
      break;
    }
    case 'toggle': {
      id = edit.id;
      const item = findItem(next, id) ?? fail('stale_edit');
      const held = next[item.list]!.items[item.item]!;
      next[item.list]!.items[item.item] = { ...held, checked: !held.checked };
      break;
    }
    case 'delete': {
      id = edit.id;
      const at = listAt(id);
      const item = findItem(next, id);
      if (at >= 0) next.splice(at, 1);
      else if (item) next[item.list]!.items.splice(item.item, 1);
      else fail('stale_edit');
      break;
    }
    case 'move': {
      id = edit.id;
      const at = listAt(id);
      const index = edit.index;
      if (at >= 0) {
        if (!Number.isInteger(index) || index < 0 || index > next.length - 1) fail('stale_edit');
        const [moved] = next.splice(at, 1);
        next.splice(index, 0, moved!);
        break;
      }
      const item = findItem(next, id) ?? fail('stale_edit');
      const target = edit.to === undefined ? item.list : listAt(edit.to);
      if (target < 0) fail('stale_edit');
      const same = target === item.list;
      const length = next[target]!.items.length;
      if (!Number.isInteger(index) || index < 0 || index > (same ? length - 1 : length)) fail('stale_edit');
      const [moved] = next[item.list]!.items.splice(item.item, 1);
      next[target]!.items.splice(index, 0, moved!);
      break;
    }
  }
  checkChecklists(next);
  return { id, next };
}

// ---------------------------------------------------------------------------
// The point a checklist view writes against

export interface ChecklistPoint {
  readonly id: string;
  readonly project: string;
  readonly connection: string | null;
  readonly access: number;
  readonly signal: AbortSignal;
  readonly user: string | null;
  readonly session: string | null;
  readonly visibility: unknown;
  readonly shared: boolean | undefined;
  readonly revision: string;
}

export function listsOf(card: CardRecord): Checklist[] {
  return Array.isArray(card.data.checklists) ? (card.data.checklists as Checklist[]) : [];
}

function revisionOf(card: CardRecord): string {
  const versions = card.versions;
  return JSON.stringify([card.page, card.block, versions.source ?? 0, card.data.boards, versions.boards ?? 0, versions.checklists ?? 0, card.data.inboxAt ?? null, card.data.inboxArchived ?? null, listsOf(card)]);
}

export function checklistPoint(work: Work, card: CardRecord): ChecklistPoint {
  return {
    id: card.id,
    project: work.data.id,
    connection: work.connection?.id ?? null,
    access: work.accessVersion,
    signal: work.accessSignal,
    user: work.user?.id ?? null,
    session: work.user?.session ?? null,
    visibility: work.connection?.visibility ?? null,
    shared: work.cardShared(card),
    revision: revisionOf(card),
  };
}

/**
 * The card as held now, when the checklists the point saw may still be written. `taken` is the
 * record the point was taken from in the same call: held still, it is as the point saw it.
 */
export function checkChecklistPoint(work: Work, point: ChecklistPoint, taken?: CardRecord): CardRecord {
  if (
    point.signal.aborted ||
    point.signal !== work.accessSignal ||
    point.project !== work.data.id ||
    point.connection !== (work.connection?.id ?? null) ||
    point.access !== work.accessVersion ||
    point.visibility !== (work.connection?.visibility ?? null) ||
    point.user !== (work.user?.id ?? null) ||
    point.session !== (work.user?.session ?? null)
  ) {
    fail('audience_changed');
  }
  const card = work.data.tasks[point.id];
  if (!card || !hasTitle(card) || (card !== taken && revisionOf(card) !== point.revision)) fail('stale_edit');
  if (work.cardShared(card) !== point.shared) fail('audience_changed');
  if (work.closed || !work.canWriteCard(card)) fail('read_only');
  return card;
}

export interface SavedChecklists {
  readonly id: string;
  readonly point: ChecklistPoint;
  readonly saved: Promise<void>;
  readonly undo: () => SavedChecklists;
}

/** Writes the checklists; its undo writes the ones before, once the card is as this left it. */
export function saveChecklists(work: Work, point: ChecklistPoint, id: string, next: readonly Checklist[]): SavedChecklists {
  return save(work, point, id, next);
}

/**
 * One edit of the checklists of the card as the view showed it (`shown`), saved. The lists are
 * checked once (the edit checks what it makes) and the card's revision read once: a tick of a
 * card of 300 items writes its 30 KB lists out as few times as it can.
 */
export function writeChecklists(work: Work, shown: CardRecord, edit: ChecklistEdit, makeId?: () => string): SavedChecklists {
  const point = checklistPoint(work, shown);
  const { id, next } = editChecklists(listsOf(work.data.tasks[shown.id] ?? shown), edit, makeId);
  return save(work, point, id, next, shown);
}

/** `taken`: the record the point was just taken from, and `next` checked by the edit that made it. */
function save(work: Work, point: ChecklistPoint, id: string, next: readonly Checklist[], taken?: CardRecord): SavedChecklists {
  const card = checkChecklistPoint(work, point, taken);
  const before = listsOf(card);
  if (!taken) checkChecklists(next);
  work.changeCard(card, { checklists: next });
  const after = checklistPoint(work, work.data.tasks[card.id]!);
  return {
    id,
    point: after,
    saved: work.flush(),
    undo: () => save(work, after, id, before),
  };
}

// ---------------------------------------------------------------------------
// Paste

export interface PastePreview {
  readonly name: string;
  readonly lines: readonly string[];
  readonly issue: string | null;
  readonly install: () => SavedChecklists;
}

/** One unchecked item per non-empty line pasted into a checklist; all or none. */
export function pasteItems(work: Work, point: ChecklistPoint, list: string, text: string): PastePreview {
  const card = checkChecklistPoint(work, point);
  const lists = listsOf(card);
  const target = lists.find((entry) => entry.id === list) ?? fail('stale_edit');
  const lines = text
    .split(LINE_BREAKS)
    .map((line) => line.trim())
    .filter((line) => line !== '');
  let issue: string | null = null;
  try {
    if (lines.length === 0) fail('invalid_field');
    const room = ITEMS - lists.reduce((sum, entry) => sum + entry.items.length, 0);
    if (lines.length > room) fail('checklist_item_limit');
    for (const line of lines) cleanLine(line, TEXT_LIMIT, 'invalid_field');
  } catch (caught) {
    issue = errorCode(caught);
  }
  return {
    name: target.name,
    lines,
    issue,
    install: () => {
      if (issue) throw new QuillfenError(issue);
      const items = lines.map((line) => ({ id: newId(), text: line, checked: false }));
      const next = lists.map((entry) => (entry.id === list ? { ...entry, items: [...entry.items, ...items] } : entry));
      return saveChecklists(work, point, list, next);
    },
  };
}

// ---------------------------------------------------------------------------
// Copy to another card

/** The cards a checklist can be copied to on a board: this card first, then by title. */
export function copyTargets(work: Work, source: CardRecord, boardId: string, locale: string): CardRecord[] {
  const board = work.data.boards[boardId];
  if (!board || board.data.closed || work.closed || work.awaitingDisk) return [];
  const shared = work.data.sharedBoards.includes(boardId);
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const fit = (card: CardRecord) =>
    hasTitle(card) && !card.data.inboxAt && card.data.boards.includes(boardId) && !isHidden(card, board) && work.cardShared(card) === shared && work.canWriteCard(card);
  const others = work.tasks.filter((card) => card.id !== source.id && fit(card));
  others.sort((a, b) => collator.compare(a.data.title as string, b.data.title as string) || (a.id < b.id ? -1 : 1));
  return fit(source) ? [source, ...others] : others;
}

function boardStamp(work: Work, boardId: string, card: CardRecord): string {
  const board = work.data.boards[boardId];
  return JSON.stringify([card.data.title, board?.version, board?.data.name, board?.data.closed ?? false, card.data[`archived:${boardId}`] ?? null, card.data[`list:${boardId}`] ?? null, board?.data.lists ?? []]);
}

function queuedSource(work: Work, id: string): boolean {
  return work.data.queue.some((entry) => (entry.change.kind === 'task' && entry.change.rebind && entry.change.id === id) || (entry.change.kind === 'remove' && (entry.change.id === id)));
}

export interface CopyPreview {
  readonly items: number;
  readonly install: () => { undo: () => void };
}

/** A copy of a checklist onto a card of the board: new ids, every item unchecked. */
export function copyChecklist(work: Work, point: ChecklistPoint, checklist: string, boardId: string, target: string): CopyPreview {
  const source = checkChecklistPoint(work, point);
  const list = listsOf(source).find((entry) => entry.id === checklist) ?? fail('stale_edit');
  const aim = work.data.tasks[target];
  if (!aim || !copyTargets(work, source, boardId, 'en').some((card) => card.id === target)) fail('stale_edit');
  const taken = new Set([...listsOf(source), ...listsOf(aim)].flatMap((entry) => [entry.id, ...entry.items.map((item) => item.id)]));
  const fresh = () => {
    let id = newId();
    while (taken.has(id)) id = newId();
    taken.add(id);
    return id;
  };
  const copy: Checklist = { id: fresh(), name: list.name, items: list.items.map((item) => ({ id: fresh(), text: item.text, checked: false })) };
  const seen = { source: boardStamp(work, boardId, source), target: boardStamp(work, boardId, aim) };
  return {
    items: copy.items.length,
    install: () => {
      checkChecklistPoint(work, point);
      const now = work.data.tasks[target];
      if (!now || boardStamp(work, boardId, work.data.tasks[point.id]!) !== seen.source || boardStamp(work, boardId, now) !== seen.target) fail('stale_edit');
      if (queuedSource(work, point.id) || queuedSource(work, target) || work.data.queue.some((entry) => entry.change.kind === 'remove' && entry.change.id === boardId)) fail('unsubmitted');
      const next = [...listsOf(now), copy];
      checkChecklists(next);
      work.changeCard(now, { checklists: next });
      const left = work.data.tasks[target]!;
      return {
        undo: () => {
          const held = work.data.tasks[target];
          if (!held || (held.versions.checklists ?? 0) !== (left.versions.checklists ?? 0) || !work.canWriteCard(held)) fail('stale_edit');
          work.changeCard(held, { checklists: listsOf(held).filter((entry) => entry.id !== copy.id) }, false, false, false);
        },
      };
    },
  };
}

// ---------------------------------------------------------------------------
// An item into a card of its own

/** Whether a rule of the board archives every card it creates. */
function archivesNewCards(work: Work, boardId: string): boolean {
  const rules = work.boardRules(boardId) ?? [];
  return rules.some((rule) => rule.enabled && rule.when.kind === 'created' && rule.then.kind === 'archive');
}

/**
 * Moves an unchecked item out of its checklist into a new card on the board, in the source
 * card's list right after it when the board has lists; both in one save. The undo puts the
 * item back and deletes the new card, as long as neither changed since.
 */
export function itemToCard(work: Work, point: ChecklistPoint, item: string, boardId: string): { card: CardRecord; undo: () => void } {
  const source = checkChecklistPoint(work, point);
  const lists = listsOf(source);
  const found = findItem(lists, item) ?? fail('stale_edit');
  const held = lists[found.list]!.items[found.item]!;
  if (held.checked) fail('stale_edit');
  if ([...held.text].length > TITLE_POINTS) fail('card_title_limit');
  const board = work.data.boards[boardId];
  if (!board || !source.data.boards.includes(boardId)) fail('stale_edit');
  if (archivesNewCards(work, boardId)) fail('checklist_auto_archive');
  const { next } = editChecklists(lists, { kind: 'delete', id: item });
  const made = staged(work, () => {
    const listed = (board.data.lists ?? []).length > 0;
    const list = source.data[`list:${boardId}`];
    const place = listed && typeof list === 'string' ? placeCard(board, work.tasks, { by: 'lists', key: list, manual: true, target: source.id, after: true }).patch : {};
    const card = work.createCard(boardId, held.text, place);
    // The item leaves its checklist once the card that takes it exists.
    work.changeCard(work.data.tasks[source.id]!, { checklists: next });
    return card;
  });
  const sourceAfter = work.data.tasks[source.id]!;
  return {
    card: made,
    undo: () => {
      const now = work.data.tasks[made.id];
      const back = work.data.tasks[source.id];
      if (!now || JSON.stringify(now.versions) !== JSON.stringify(made.versions) || !back || (back.versions.checklists ?? 0) !== (sourceAfter.versions.checklists ?? 0)) fail('stale_edit');
      staged(work, () => {
        work.changeCard(back, { checklists: lists }, false, false, false);
        work.removeCard(made.id);
      });
    },
  };
}
