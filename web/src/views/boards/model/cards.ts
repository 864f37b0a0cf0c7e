// Card moves between boards and the creation of several cards at once.

import { fail } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import { isWellFormed } from '../../../workspace/files/text';
import { boardKeys, undoPatch, type BoardRecord, type Patch, type CardRecord } from '../../../workspace/cards/cards';
import { columnCards, highestOrder, listStamp, nextOrder, placeCard as placement, placementStamp, UNLISTED } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { checkBoard, checkCardField, type BoardIntent, type CardPoint, type Undo } from './guards';

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const BOARDS = 100;
const TITLES = 100;
const TITLE_POINTS = 500;

// ---------------------------------------------------------------------------
// Moving to another board

/** A list of another board as a move menu showed it. */
export interface TargetList {
  readonly board: string;
  readonly list: string;
  readonly revision: string;
}

function listRevision(work: Work, board: BoardRecord, list: string): string {
  const cards = columnCards(board, work.tasks, 'lists', list);
  return JSON.stringify([list, listStamp(board), cards.map((card) => placementStamp(card, board.id, 'lists'))]);
}

export function targetList(work: Work, board: BoardRecord, list: string = UNLISTED): TargetList {
  return { board: board.id, list, revision: listRevision(work, board, list) };
}

/** Fields with a value on the card that no board of `next` has with the same id and kind. */
export function hiddenFields(work: Work, card: CardRecord, next: readonly string[]): string[] {
  const kept = new Set<string>();
  for (const id of next) for (const field of work.data.boards[id]?.data.fields ?? []) kept.add(`${field.id}:${field.kind}`);
  const out: string[] = [];
  for (const id of card.data.boards) {
    for (const field of work.data.boards[id]?.data.fields ?? []) {
      const value = card.data[`field:${field.id}`];
      if (value !== undefined && value !== null && !kept.has(`${field.id}:${field.kind}`) && !out.includes(field.name)) out.push(field.name);
    }
  }
  return out;
}

function sameBoardValues(a: CardRecord, b: CardRecord, board: string): boolean {
  return boardKeys(board).every((key) => (a.versions[key] ?? 0) === (b.versions[key] ?? 0) && JSON.stringify(a.data[key] ?? null) === JSON.stringify(b.data[key] ?? null));
}

/** Moves the card from the point's board to the target, or (`keep`) adds it there too. */
export function moveCardToBoard(work: Work, point: CardPoint, target: string, keep: boolean, position?: TargetList & { index: number }): Undo {
  const card = checkCardField(work, point, 'boards');
  const source = point.board;
  const board = work.data.boards[target];
  const shared = (id: string) => work.data.sharedBoards.includes(id);
  if (target === source || !card.data.boards.includes(source) || !board || shared(target) !== shared(source)) fail('scope_boundary');
  const boards = keep ? [...card.data.boards, target] : card.data.boards.includes(target) ? card.data.boards.filter((id) => id !== source) : card.data.boards.map((id) => (id === source ? target : id));
  if (boards.length > BOARDS || new Set(boards).size !== boards.length) fail('invalid_field');
  if (hiddenFields(work, card, boards).length > 0) fail('stale_edit');
  if (!keep && !sameBoardValues(card, point.task, source)) fail('stale_edit');
  if (board.data.closed) fail('read_only');
  let patch: Record<string, unknown> = { boards };
  if (position) {
    if (position.board !== target || card.data.boards.includes(target) || listRevision(work, board, position.list) !== position.revision) fail('stale_edit');
    patch = { ...placement(board, work.tasks, { by: 'lists', key: position.list, manual: true, index: position.index }).patch, ...patch };
  }
  const written = work.changeCard(card, patch);
  const after = work.data.tasks[card.id]!;
  return () => {
    const now = work.data.tasks[card.id];
    if (!now || now.page !== after.page || now.block !== after.block) fail('stale_edit');
    if (!work.canWriteCard(now) || work.closed) fail('read_only');
    const back = undoPatch(card, after, written, now);
    if (hiddenFields(work, now, card.data.boards).length > 0) fail('stale_edit');
    work.changeCard(now, back, false, false, false);
  };
}

// ---------------------------------------------------------------------------
// Several new cards

/** A card title as typed, trimmed; `invalid_name` when empty, too long or holding controls. */
export function cleanTitle(text: string): string {
  const title = text.trim();
  if (title === '' || [...title].length > TITLE_POINTS || !isWellFormed(title) || CONTROL.test(title)) fail('invalid_name');
  return title;
}

export function idInUse(work: Work, id: string): boolean {
  return !!work.data.tasks[id] || !!work.data.boards[id] || !!work.data.pages[id] || !!work.data.comments[id];
}

/**
 * One card per title in the column `key`: the first after `target` (or at the column's end),
 * each further one after the previous. All are installed in one stage; on any failure none stays.
 */
export function createCards(work: Work, intent: BoardIntent, key: string, titles: readonly string[], target?: string): CardRecord[] {
  const board = checkBoard(work, intent);
  if (titles.length < 1 || titles.length > TITLES) fail('too_large');
  const clean = titles.map(cleanTitle);
  let running = highestOrder(board.id, work.tasks);
  const staged: CardRecord[] = [];
  const made: { id: string; title: string; patch: Patch }[] = [];
  let after = target;
  for (const title of clean) {
    let id = newId();
    while (idInUse(work, id) || made.some((card) => card.id === id)) id = newId();
    running = nextOrder(running);
    const request = after === undefined ? { by: intent.by, key, manual: true } : { by: intent.by, key, manual: true, target: after, after: true };
    const { patch } = placement(board, [...work.tasks, ...staged], request);
    const full = { ...patch, order: running };
    made.push({ id, title, patch: full });
    const data = { status: 'todo', priority: 'normal', assignee: null, due: null, ...full, title, boards: [board.id] } as unknown as CardRecord['data'];
    staged.push({ id, page: null, block: null, version: 0, versions: {}, data });
    after = id;
  }
  return work.installCards(board.id, made, () => {
    checkBoard(work, intent);
  });
}
