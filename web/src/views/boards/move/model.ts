// Moving a list with all its cards to another board of the same access: the plan the dialog
// shows (name, new labels, fields to add, what blocks the move), applying it as one transfer,
// and the undo, which puts back exactly what the move changed while nothing conflicts.

import { fail } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import type { BoardRecord, CardRecord, Patch } from '../../../workspace/cards/cards';
import { sameBoardKeys } from '../../../workspace/cards/cards';
import { sortOnBoard } from '../../../workspace/cards/order';
import { foldCase } from '../../../workspace/files/paths';
import { boardDataSchema } from '../../../workspace/files/sidefiles';
import { installListTransfer, type CardMove } from '../../../workspace/work/boards';
import type { Work } from '../../../workspace/work/work';
import { LABEL_NAME_POINTS, LIST_NAME_POINTS, movedName } from '../copy/names';

const SHARED_CARDS = 500;
const LISTS = 100;
const LABELS = 64;
const FIELDS = 64;

export type MoveBlock = { kind: 'duplicate'; count: number } | { kind: 'size' } | { kind: 'limit' } | { kind: 'collision' } | { kind: 'field' };

type Label = NonNullable<BoardRecord['data']['labels']>[number];
type Field = BoardRecord['data']['fields'][number];

export interface MovePlan {
  readonly source: BoardRecord;
  readonly target: BoardRecord;
  readonly list: NonNullable<BoardRecord['data']['lists']>[number];
  readonly shared: boolean;
  /** The moved cards in board order. */
  readonly cards: readonly CardRecord[];
  readonly archived: number;
  /** Cards with members (cloud boards). */
  readonly members: number;
  readonly name: string;
  /** Source label id to its new label on the destination. */
  readonly labels: readonly { from: string; label: Label }[];
  readonly fields: readonly Field[];
  readonly block: MoveBlock | null;
  /** Where the list may go: before each open list of the destination, or at the end (null). */
  readonly positions: readonly { before: string | null; name: string | null }[];
}

export interface MoveResult {
  readonly target: BoardRecord;
  undo(): Promise<void>;
}

/**
 * Loads and holds the documents of the linked cards' pages (a card linked to a block is written
 * through its page), past the memory budget if need be, until the returned release.
 */
async function holdPages(work: Work, cards: readonly CardRecord[]): Promise<() => void> {
  const releases: (() => void)[] = [];
  const release = () => releases.splice(0).forEach((done) => done());
  try {
    for (const page of new Set(cards.flatMap((card) => (card.page ? [card.page] : [])))) {
      releases.push(work.documents.hold(page));
      if (!work.docs.get(page)) await work.load(page);
    }
  } catch (e) {
    release();
    throw e;
  }
  return release;
}

function shared(work: Work, id: string): boolean {
  return work.data.sharedBoards.includes(id);
}

function audience(work: Work, source: string, target: string): string {
  const connection = work.connection;
  const people = shared(work, source) ? (work.data.people as { id?: string; role?: number; expires?: number | null }[]).map((person) => [person?.id, person?.role, person?.expires ?? null]) : [];
  return JSON.stringify([work.data.id, work.accessVersion, connection?.id ?? null, connection?.account ?? null, connection?.role ?? null, connection?.visibility ?? null, work.user?.id ?? null, work.user?.session ?? null, shared(work, source), shared(work, target), people]);
}

/** The access guard every step runs again. */
function guard(work: Work, source: string, target: string, seen: { signal: AbortSignal; audience: string }): void {
  if (seen.signal.aborted || seen.signal !== work.accessSignal || audience(work, source, target) !== seen.audience) fail('audience_changed');
  const cloud = shared(work, source);
  if (work.closed || work.awaitingDisk || !work.canEdit(cloud)) fail('read_only');
  if (cloud) {
    const role = work.connection?.role;
    if (!work.connection || work.state === 'expired' || work.state === 'revoked' || (typeof role === 'number' && role < 3)) fail('read_only');
    const visibility = work.connection.visibility;
    if (work.data.issue || work.data.queue.some((entry) => entry.visibility !== visibility)) fail('unsubmitted');
  }
}

function boardCards(work: Work, boardId: string): CardRecord[] {
  return work.tasks.filter((card) => card.data.boards.includes(boardId));
}

/** The move of `listId` from `sourceId` to `targetId` as it would be done now. */
export function planListMove(work: Work, sourceId: string, listId: string, targetId: string): MovePlan & { check(): void; writable(): void } {
  const source = work.data.boards[sourceId];
  const target = work.data.boards[targetId];
  if (!source || !target || source.data.closed || target.data.closed) fail('stale_edit');
  if (sourceId === targetId || shared(work, sourceId) !== shared(work, targetId)) fail('scope_boundary');
  const list = (source.data.lists ?? []).find((entry) => entry.id === listId);
  if (!list) fail('stale_edit');
  const seen = { signal: work.accessSignal, audience: audience(work, sourceId, targetId) };
  guard(work, sourceId, targetId, seen);
  const cloud = shared(work, sourceId);
  const cards = sortOnBoard(
    boardCards(work, sourceId).filter((card) => card.data[`list:${sourceId}`] === listId),
    sourceId,
  );
  const targetData = target.data;
  const name = movedName(list.name, (targetData.lists ?? []).map((entry) => entry.name), LIST_NAME_POINTS);

  // Labels used by the moved cards become new labels on the destination.
  const used = new Set(cards.flatMap((card) => (card.data[`labels:${sourceId}`] as string[] | undefined) ?? []));
  const labelNames = (targetData.labels ?? []).map((label) => label.name);
  const labels = (source.data.labels ?? [])
    .filter((label) => used.has(label.id))
    .map((label) => {
      const next = { id: newId(), name: movedName(label.name, labelNames, LABEL_NAME_POINTS), color: label.color };
      labelNames.push(next.name);
      return { from: label.id, label: next };
    });

  // Fields holding a value on a moved card and missing on the destination are added.
  const valued = new Set(cards.flatMap((card) => Object.keys(card.data).filter((key) => key.startsWith('field:') && card.data[key] !== null && card.data[key] !== undefined).map((key) => key.slice(6))));
  const targetFields = new Map(targetData.fields.map((entry) => [entry.id, entry]));
  const usedFields = source.data.fields.filter((entry) => valued.has(entry.id));
  const fields = usedFields.filter((entry) => !targetFields.has(entry.id));

  const onTarget = boardCards(work, targetId);
  const block = ((): MoveBlock | null => {
    const both = cards.filter((card) => card.data.boards.includes(targetId)).length;
    if (both > 0) return { kind: 'duplicate', count: both };
    if (cloud && cards.length > SHARED_CARDS) return { kind: 'size' };
    if ((targetData.lists ?? []).length >= LISTS || (targetData.labels ?? []).length + labels.length > LABELS || targetData.fields.length + fields.length > FIELDS) return { kind: 'limit' };
    if ((targetData.lists ?? []).some((entry) => entry.id === listId)) return { kind: 'collision' };
    for (const entry of usedFields) {
      const held = targetFields.get(entry.id);
      if (held && (held.kind !== entry.kind || held.name !== entry.name)) return { kind: 'field' };
    }
    for (const entry of fields) {
      if (targetData.fields.some((other) => other.id !== entry.id && foldCase(other.name) === foldCase(entry.name))) return { kind: 'field' };
      if (onTarget.some((card) => card.data[`field:${entry.id}`] !== undefined && card.data[`field:${entry.id}`] !== null)) return { kind: 'field' };
    }
    const sourceFields = new Set(source.data.fields.map((entry) => entry.id));
    for (const entry of targetData.fields) if (!sourceFields.has(entry.id) && cards.some((card) => card.data[`field:${entry.id}`] !== undefined && card.data[`field:${entry.id}`] !== null)) return { kind: 'field' };
    return null;
  })();

  const open = (targetData.lists ?? []).filter((entry) => !entry.closed);
  const positions = [...open.map((entry) => ({ before: entry.id, name: entry.name })), { before: null, name: null }];
  const structure = (board: BoardRecord) => JSON.stringify([board.data.name, board.data.closed ?? false, board.data.kanbanColumns ?? null, board.data.lists ?? [], board.data.labels ?? [], board.data.fields]);
  const row = (card: CardRecord) => JSON.stringify([card.id, card.page, card.block, card.data, card.versions, card.version]);
  const planned = new Map(cards.map((card) => [card.id, card]));
  const shape = [structure(source), structure(target)];
  const check = () => {
    guard(work, sourceId, targetId, seen);
    const nowSource = work.data.boards[sourceId];
    const nowTarget = work.data.boards[targetId];
    if (!nowSource || !nowTarget || structure(nowSource) !== shape[0] || structure(nowTarget) !== shape[1]) fail('stale_edit');
    // The same cards in the list, each as planned: a record is replaced on every change, so one
    // still held is unchanged; another one must read as the planned one did. The same cards
    // as they were stand in the same board order.
    let count = 0;
    for (const card of work.tasks) {
      if (!card.data.boards.includes(sourceId) || card.data[`list:${sourceId}`] !== listId) continue;
      const was = planned.get(card.id);
      if (!was || (was !== card && row(was) !== row(card))) fail('stale_edit');
      count++;
    }
    if (count !== cards.length) fail('stale_edit');
  };
  /** Every moved card may be written: linked ones need their page's document in memory. */
  const writable = () => {
    for (const card of cards) if (!work.canWriteCard(work.data.tasks[card.id] ?? card)) fail('read_only');
  };
  return {
    source,
    target,
    list,
    shared: cloud,
    cards,
    archived: cards.filter((card) => card.data[`archived:${sourceId}`] === true).length,
    members: cards.filter((card) => (card.data.members ?? []).length > 0 || !!card.data.assignee).length,
    name,
    labels,
    fields,
    block,
    positions,
    check,
    writable,
  };
}

function replaced(boards: readonly string[], from: string, to: string): string[] {
  return boards.map((id) => (id === from ? to : id));
}

/** The card's keys on `from` moved to `to`, its labels mapped, its list set. */
function movePatch(card: CardRecord, from: string, to: string, list: string, labels: ReadonlyMap<string, string>): Patch {
  const patch: Record<string, unknown> = { boards: replaced(card.data.boards, from, to), [`list:${to}`]: list };
  for (const kind of ['order', 'tie', 'archived'] as const) {
    const value = card.data[`${kind}:${from}`];
    if (value !== undefined && value !== null) patch[`${kind}:${to}`] = value;
  }
  const held = card.data[`labels:${from}`];
  if (Array.isArray(held)) {
    const mapped = held.flatMap((id) => (labels.has(id as string) ? [labels.get(id as string)!] : []));
    if (mapped.length > 0) patch[`labels:${to}`] = mapped;
  }
  return patch;
}

function checked(board: BoardRecord): BoardRecord {
  if (!boardDataSchema.safeParse(board.data).success) fail('invalid_field');
  return board;
}

/** Moves the list as planned, before the list `before` (null: at the end), under `name`. */
export async function applyListMove(work: Work, plan: ReturnType<typeof planListMove>, before: string | null, typed: string): Promise<MoveResult> {
  plan.check();
  const release = await holdPages(work, plan.cards);
  try {
    return await moveHeld(work, plan, before, typed);
  } finally {
    release();
  }
}

async function moveHeld(work: Work, plan: ReturnType<typeof planListMove>, before: string | null, typed: string): Promise<MoveResult> {
  plan.check();
  plan.writable();
  if (plan.block) fail('invalid_field');
  const name = typed.trim();
  const { source, target, list } = plan;
  const targetLists = target.data.lists ?? [];
  if (name === '' || [...name].length > LIST_NAME_POINTS || targetLists.some((entry) => foldCase(entry.name) === foldCase(name))) fail('invalid_name');
  const at = before === null ? targetLists.length : targetLists.findIndex((entry) => entry.id === before && !entry.closed);
  if (at < 0) fail('invalid_field');
  const lists = [...targetLists];
  lists.splice(at, 0, { ...list, name });
  const nextTarget = checked({ ...target, data: { ...target.data, lists, labels: [...(target.data.labels ?? []), ...plan.labels.map((entry) => entry.label)], fields: [...target.data.fields, ...plan.fields] } });
  const sourceLists = (source.data.lists ?? []).filter((entry) => entry.id !== list.id);
  const nextSource = checked({ ...source, data: { ...source.data, lists: sourceLists, ...(source.data.kanbanColumns ? { kanbanColumns: source.data.kanbanColumns.filter((column) => column !== list.id) } : {}) } });
  const labels = new Map(plan.labels.map((entry) => [entry.from, entry.label.id]));
  const moves: CardMove[] = plan.cards.map((card) => ({ card, patch: movePatch(card, source.id, target.id, list.id, labels) }));
  installListTransfer(work, plan.shared, { source, target }, { source: nextSource, target: nextTarget }, moves, () => {
    plan.check();
    plan.writable();
  });
  const after = {
    source: work.data.boards[source.id]!,
    target: work.data.boards[target.id]!,
    cards: plan.cards.map((card) => work.data.tasks[card.id]!),
  };
  await work.flush();
  const seen = { signal: work.accessSignal, audience: audience(work, source.id, target.id) };
  const listIndex = (source.data.lists ?? []).findIndex((entry) => entry.id === list.id);
  const addedLabels = new Set(plan.labels.map((entry) => entry.label.id));
  const addedFields = new Set(plan.fields.map((entry) => entry.id));
  return {
    target: after.target,
    async undo() {
      guard(work, source.id, target.id, seen);
      const release = await holdPages(work, after.cards);
      try {
        await undoHeld();
      } finally {
        release();
      }
    },
  };

  async function undoHeld(): Promise<void> {
    guard(work, source.id, target.id, seen);
    const nowSource = work.data.boards[source.id];
    const nowTarget = work.data.boards[target.id];
    if (!nowSource || !nowTarget || nowSource.data.closed || nowTarget.data.closed) fail('stale_edit');
    if ((nowSource.data.lists ?? []).some((entry) => entry.id === list.id) || !(nowTarget.data.lists ?? []).some((entry) => entry.id === list.id)) fail('stale_edit');
    const movedIds = new Set(after.cards.map((card) => card.id));
    const others = boardCards(work, target.id).filter((card) => !movedIds.has(card.id));
    // Nothing else on the destination may have come to use what the move added.
    for (const card of others) {
      if (card.data[`list:${target.id}`] === list.id) fail('stale_edit');
      if (((card.data[`labels:${target.id}`] as string[] | undefined) ?? []).some((id) => addedLabels.has(id))) fail('stale_edit');
      for (const id of addedFields) if (card.data[`field:${id}`] !== undefined && card.data[`field:${id}`] !== null) fail('stale_edit');
    }
    const now = after.cards.map((card) => work.data.tasks[card.id]);
    for (const [k, card] of now.entries()) {
      const was = after.cards[k]!;
      if (!card || card.page !== was.page || card.block !== was.block || JSON.stringify(card.data.boards) !== JSON.stringify(was.data.boards) || !sameBoardKeys(card, was, [target.id])) fail('stale_edit');
    }
    const back = new Map(plan.labels.map((entry) => [entry.label.id, entry.from]));
    const restoredSource = [...(nowSource.data.lists ?? [])];
    const moved = (nowTarget.data.lists ?? []).find((entry) => entry.id === list.id)!;
    restoredSource.splice(Math.min(listIndex, restoredSource.length), 0, { ...moved, name: list.name });
    const undoSource = checked({ ...nowSource, data: { ...nowSource.data, lists: restoredSource, ...(source.data.kanbanColumns ? { kanbanColumns: source.data.kanbanColumns } : {}) } });
    const targetData: Record<string, unknown> = {
      ...nowTarget.data,
      lists: (nowTarget.data.lists ?? []).filter((entry) => entry.id !== list.id),
      labels: (nowTarget.data.labels ?? []).filter((label) => !addedLabels.has(label.id)),
      fields: nowTarget.data.fields.filter((entry) => !addedFields.has(entry.id)),
    };
    // A board that had no lists or labels before gets none back, so its file reads as before.
    for (const key of ['lists', 'labels'] as const) if (target.data[key] === undefined && (targetData[key] as unknown[]).length === 0) delete targetData[key];
    const undoTarget = checked({ ...nowTarget, data: targetData as BoardRecord['data'] });
    const reverse: CardMove[] = now.map((card, k) => {
      const patch = movePatch(card!, target.id, source.id, list.id, back) as Record<string, unknown>;
      // The boards as they were, in their order.
      patch.boards = plan.cards[k]!.data.boards;
      return { card: card!, patch };
    });
    // The transfer writes the destination first: here that is the source getting its list back.
    installListTransfer(work, plan.shared, { source: nowTarget, target: nowSource }, { source: undoTarget, target: undoSource }, reverse, () => guard(work, source.id, target.id, seen));
    await work.flush();
  }
}
