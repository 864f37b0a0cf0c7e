// Installing a planned board copy, the board template list, and the copy of one list with its
// cards. Each writes in one staged step that is rolled back whole on any failure.

import { fail, QuillfenError } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import { cacheEdit } from '../../../store/cache';
import { NAV } from '../../../store/cachekeys';
import type { BoardRecord, CardData, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import type { PageDoc } from '../../../workspace/document/pagedoc';
import { editLists, listCopyOrders, sortOnBoard } from '../../../workspace/cards/order';
import { stripInline } from '../../../workspace/document/inline';
import { checkState } from '../../../workspace/document/blocks';
import { isLowerUuid } from '../../../workspace/files/sidefiles';
import { isWellFormed } from '../../../workspace/files/text';
import { checklistOf } from '../../../workspace/work/checklists';
import { installBoardCards, installCardBoard } from '../../../workspace/work/boards';
import type { Work } from '../../../workspace/work/work';
import { checkBoard, type BoardIntent } from '../model/guards';
import { accessPoint, assertCopy, checkAccess } from './guard';
import { boardTemplateIds, type CopyReview } from './model';
import { BOARD_NAME_UNITS, copyBoardName, copyListName, nameKey, type Language } from './names';

/** Control, bidirectional-control and line or paragraph separator characters. */
const FORBIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\u2028\u2029]/;
const PATCH_KEYS = 100;
const PATCH_BYTES = 65_536;
const TITLE_POINTS = 500;
const encoder = new TextEncoder();

/** The default name of a copy of the board. */
export function copyName(work: Work, board: BoardRecord, language: Language): string {
  return copyBoardName(board.data.name, work.boards.map((other) => other.data.name), language);
}

/** A board name as typed: trimmed, within 160 units, plain, and free among the board names. */
export function checkBoardName(work: Work, typed: string): string {
  const name = typed.trim();
  if (name.length > BOARD_NAME_UNITS || !isWellFormed(name) || FORBIDDEN.test(name) || name.normalize('NFC').trim() === '') fail('invalid_name');
  const key = nameKey(name);
  if (work.boards.some((board) => nameKey(board.data.name) === key)) fail('already_exists');
  return name;
}

/**
 * Compares the disk with what the workspace knows of the side files and pages the copy relies
 * on: a missing or changed side file is `metadata_changed`, a changed page `stale_edit`; an
 * unreadable file fails with its own code. The host hashes the files and answers only those
 * that differ, so a board of thousands of cards costs one request, not thousands of replies.
 */
async function verifyDisk(work: Work, review: Pick<CopyReview, 'sidePaths' | 'pagePaths'> & { pageHashes?: ReadonlyMap<string, string | null> }, meanwhile?: () => void): Promise<void> {
  const folder = work.folder;
  if (!folder) {
    meanwhile?.();
    return;
  }
  const side = new Set(review.sidePaths);
  // Pages still in memory are held by their documents' revisions (our own saves since the plan
  // move their hash); one let go since is read anew, so its file must be what the plan read,
  // whether or not the watcher has told the workspace of a change yet.
  const held = new Set([...work.docs.keys()].map((id) => work.data.pages[id]?.path));
  const expected: [string, string | null][] = [];
  let sideFailed = false;
  let pageFailed = false;
  for (const path of review.sidePaths) {
    const hash = work.hashes.get(path) ?? null;
    // A side file the workspace holds no hash of cannot match, whatever is on disk.
    if (hash === null) sideFailed = true;
    expected.push([path, hash]);
  }
  for (const path of review.pagePaths) {
    if (side.has(path)) continue;
    const known = work.disk.get(path);
    const planned = review.pageHashes?.get(path);
    const hash = known ? known.hash : (planned ?? null);
    // Both must hold: the file the workspace knows and the one the plan read.
    if (planned !== undefined && !held.has(path) && hash !== planned) pageFailed = true;
    expected.push([path, hash]);
  }
  const asked = folder.changedFiles(expected);
  asked.catch(() => undefined);
  if (meanwhile) {
    // The request is sent a few promise steps into `changedFiles`: work run before those would
    // hold it back, and the host would start hashing only once that work is done.
    await new Promise((done) => setTimeout(done, 0));
    meanwhile();
  }
  const changed = await asked;
  const error = changed.find((item) => item.error)?.error;
  if (error) throw new QuillfenError(error);
  for (const item of changed) {
    if (side.has(item.path)) sideFailed = true;
    else pageFailed = true;
  }
  // A missing or changed side file counts before a changed page.
  if (sideFailed) throw new QuillfenError('metadata_changed');
  if (pageFailed) throw new QuillfenError('stale_edit');
}

/**
 * Runs the write after the pending saves, inside the write queue, once the disk still matches.
 * `meanwhile` runs while the host hashes the files, for work that does not depend on the disk.
 */
export async function guardedWrite<T>(
  work: Work,
  review: Pick<CopyReview, 'sidePaths' | 'pagePaths' | 'recheck'> & { pageHashes?: ReadonlyMap<string, string | null> },
  wanted: () => boolean,
  write: () => T,
  meanwhile?: () => void,
): Promise<T> {
  review.recheck();
  if (work.folder) {
    await work.flush();
    if (!wanted()) throw new QuillfenError('cancelled');
    review.recheck();
  }
  return work.serial.run(async () => {
    await verifyDisk(work, review, meanwhile);
    if (!wanted()) throw new QuillfenError('cancelled');
    review.recheck();
    return write();
  });
}

/** Installs the planned copy under `name`; returns the new board. */
export async function installBoardCopy(work: Work, review: CopyReview, typed: string, wanted: () => boolean): Promise<BoardRecord> {
  const name = checkBoardName(work, typed);
  const board: BoardRecord = { ...review.board, data: { ...review.board.data, name } };
  await guardedWrite(work, review, wanted, () => {
    checkBoardName(work, name);
    // The other ids the copy takes: those of its lists, labels, fields and checklists.
    const cards = new Set(review.rows.map((row) => row.id));
    installCardBoard(work, board, review.shared, review.rows, review.view, () => review.recheck(), review.ids.filter((id) => id !== board.id && !cards.has(id)));
  });
  await work.flush();
  return work.data.boards[board.id]!;
}

// ---------------------------------------------------------------------------
// Board templates

const templateChanges = new WeakSet<Work>();

/** Saves the board as a template (`on`) or removes it; returns the status text's key. */
export async function toggleBoardTemplate(work: Work, board: BoardRecord, on: boolean): Promise<'templateSaved' | 'templateRemoved'> {
  assertCopy(work, board.id, 'copy');
  if (templateChanges.has(work) || !isLowerUuid(board.id) || boardTemplateIds(work).includes(board.id) === on) fail('stale_edit');
  const point = accessPoint(work, board.id);
  templateChanges.add(work);
  try {
    await work.serial.idle();
    checkAccess(work, board.id, point);
    assertCopy(work, board.id, 'copy');
    const before = work.nav.boardTemplates;
    const held = boardTemplateIds(work).filter((id) => id !== board.id);
    const next = on ? [board.id, ...held] : held;
    work.model.nav('user', (nav) => (nav.boardTemplates = next), 'later');
    try {
      await work.serial.run(() => work.db.save([cacheEdit(work.prefix + NAV, work.nav)]));
    } catch (e) {
      if (work.nav.boardTemplates === next) work.model.nav('user', (nav) => (nav.boardTemplates = before), 'later');
      throw e;
    }
    return on ? 'templateSaved' : 'templateRemoved';
  } finally {
    templateChanges.delete(work);
  }
}

/** The templates the user may make a board from here. */
export function usableTemplates(work: Work): BoardRecord[] {
  return boardTemplateIds(work).flatMap((id) => {
    const board = work.data.boards[id];
    if (!board) return [];
    try {
      assertCopy(work, id, 'copy');
      return [board];
    } catch {
      return [];
    }
  });
}

// ---------------------------------------------------------------------------
// List copy

export interface ListCopyPlan {
  /** The cards copied with "Copy cards". */
  readonly count: number;
  /** Cards carrying attachments, and how many. */
  readonly attachments: number;
  readonly name: string;
  install(name: string, cards: boolean, attachments: boolean): Promise<string>;
}

/** Plans a copy of a list: the list's visible cards in board order. */
export function planListCopy(work: Work, intent: BoardIntent, listId: string, language: Language): ListCopyPlan {
  const board = checkBoard(work, intent);
  const list = (board.data.lists ?? []).find((entry) => entry.id === listId);
  if (!list || list.closed) fail('stale_edit');
  const colour = list.color;
  const cards = sortOnBoard(
    work.tasks.filter((card) => card.data.boards.includes(board.id) && card.data[`list:${board.id}`] === listId && card.data[`archived:${board.id}`] !== true),
    board.id,
  );
  // Each linked page as planned: its document, revision and text when it was in memory.
  const revisions = new Map<string, { doc: PageDoc; revision: number; text: string } | null>();
  for (const card of cards) {
    if (hasTitle(card) || !card.page || revisions.has(card.page)) continue;
    const doc = work.docs.get(card.page);
    revisions.set(card.page, doc ? { doc, revision: doc.revision, text: doc.text } : null);
  }
  const recheck = () => {
    const now = checkBoard(work, intent);
    if (now !== board) fail('stale_edit');
    const held = work.tasks.filter((card) => card.data.boards.includes(board.id) && card.data[`list:${board.id}`] === listId && card.data[`archived:${board.id}`] !== true);
    if (held.length !== cards.length || held.some((card) => !cards.includes(card))) fail('stale_edit');
    // A page not in memory when planned is read as it stands; one that was must be unchanged.
    for (const [page, seen] of revisions) {
      const doc = work.docs.get(page);
      if (!seen || !doc) continue;
      if (doc === seen.doc ? doc.revision !== seen.revision : doc.text !== seen.text) fail('stale_edit');
    }
  };
  const withFiles = cards.filter((card) => (card.data.attachments ?? []).length > 0).length;
  return {
    count: cards.length,
    attachments: withFiles,
    name: copyListName(list.name, (board.data.lists ?? []).map((entry) => entry.name), language),
    async install(typed, withCards, withAttachments) {
      recheck();
      // A linked card's title and items come from its page's document.
      const releases: (() => void)[] = [];
      try {
        for (const page of revisions.keys()) {
          releases.push(work.documents.hold(page));
          if (!work.docs.get(page)) await work.load(page);
        }
        return await copyList(typed, withCards, withAttachments);
      } finally {
        releases.forEach((release) => release());
      }
    },
  };

  async function copyList(typed: string, withCards: boolean, withAttachments: boolean): Promise<string> {
    recheck();
    const id = newId();
    const at = (board.data.lists ?? []).findIndex((entry) => entry.id === listId);
    const edited = editLists(board, work.tasks, { kind: 'add', id, name: typed, index: at + 1 });
    const next: BoardRecord = { ...edited, data: { ...edited.data, lists: edited.data.lists!.map((entry) => (entry.id === id && colour !== undefined ? { ...entry, color: colour } : entry)) } };
    const orders = listCopyOrders(board.id, cards.length);
    const rows = !withCards ? [] : cards.map((card, i) => ({ id: newId(), data: listCard(work, board, card, id, orders[i]!, withAttachments) }));
    const paths = [`.quillfen/boards/${board.id}.json`];
    // The copies are new cards of this board: its "Card created" rules run on them.
    await guardedWrite(work, { sidePaths: paths, pagePaths: [], recheck }, () => true, () => installBoardCards(work, board, next, intent.shared, rows, recheck, true));
    await work.flush();
    return id;
  }
}

/** A copied card of the list: the card's values on the new list, linked cards made free. */
function listCard(work: Work, board: BoardRecord, card: CardRecord, list: string, order: Record<string, number>, attachments: boolean): CardData {
  const data = card.data;
  let title = data.title;
  let items: { text: string; checked: boolean }[] = [];
  if (!hasTitle(card)) {
    const doc = card.page ? work.docs.get(card.page) : undefined;
    const row = doc?.block(card.block ?? '');
    if (!doc || !row) fail('missing_block');
    title = stripInline(row.text).trim();
    if (title === '' || [...title].length > TITLE_POINTS) fail('invalid_field');
    items = pageItems(work, doc, row.id, card.page!);
  }
  const next: Record<string, unknown> = { title, status: data.status, priority: data.priority, due: data.due ?? null, boards: [board.id], [`list:${board.id}`]: list, ...order };
  const keys = hasTitle(card) ? (['start', 'dueTime', 'reminder', 'repeat', 'description'] as const) : (['start', 'dueTime', 'reminder', 'description'] as const);
  for (const key of keys) if (data[key] !== undefined && data[key] !== null) next[key] = data[key];
  const labels = data[`labels:${board.id}`];
  if (Array.isArray(labels) && labels.length > 0) next[`labels:${board.id}`] = labels;
  const fields = new Map(board.data.fields.map((entry) => [entry.id, entry.kind]));
  for (const [key, value] of Object.entries(data)) if (key.startsWith('field:') && fields.has(key.slice(6))) next[key] = value;
  const checklists = (data.checklists ?? []).map((entry) => ({ id: newId(), name: entry.name, items: entry.items.map((item) => ({ id: newId(), text: item.text, checked: item.checked })) }));
  if (items.length > 0) checklists.push({ id: newId(), name: 'Checklist', items: items.map((item) => ({ id: newId(), ...item })) });
  if (checklists.length > 0) next.checklists = checklists;
  if (attachments && (data.attachments ?? []).length > 0) {
    for (const id of data.attachments!) if (!(id in work.data.assets)) fail('stale_edit');
    next.attachments = [...data.attachments!];
  }
  if (Object.keys(next).length > PATCH_KEYS || encoder.encode(JSON.stringify(next)).length > PATCH_BYTES) fail('too_large');
  return next as CardData;
}

/** The nested check items of a linked card's block, checked as their own cards stand. */
function pageItems(work: Work, doc: PageDoc, block: string, page: string): { text: string; checked: boolean }[] {
  // One reader of nested items for every feature: the checklist's own.
  return checklistItems(doc, block).map((item) => {
    const bound = work.cardsFor(page).find((other) => other.block === item.id);
    return { text: item.text, checked: bound ? bound.data.status === 'done' : item.checked };
  });
}

function checklistItems(doc: PageDoc, block: string): { id: string; text: string; checked: boolean }[] {
  const found = checklistOf(doc, block);
  if ('issue' in found) return found.issue === 'parent' ? [] : fail('invalid_field');
  return found.items.map((item) => ({ id: item.id, text: stripInline(item.text).trim(), checked: checkState(item) === true }));
}
