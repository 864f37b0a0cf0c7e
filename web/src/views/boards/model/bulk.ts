// One edit of many selected cards: one stage, one render, one commit. Its undo puts back only
// the cards nobody changed since: a key that no longer holds what the edit wrote, value and
// change counter, belongs to a later change (another device's, say) and is left alone.

import { fail } from '../../../shell/host/errors';
import { isCalendarDate, priorities, statuses } from '../../../workspace/files/sidefiles';
import type { Patch, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { filterCards, type ViewOptions } from '../filter/filter';
import { activePeople, boardShared } from './guards';
import { toggleMember } from './members';

export interface Selection {
  readonly board: string;
  readonly cards: readonly CardRecord[];
  /** The options of the view the cards were picked in. */
  readonly view: ViewOptions;
  readonly shared: Readonly<Record<string, boolean | undefined>>;
  /** The raw source line of each linked card. */
  readonly lines: Readonly<Record<string, string | null>>;
}

export interface BulkValues {
  status?: string;
  priority?: string;
  due?: string | null;
  assignee?: string | null;
}

export interface BulkUndo {
  /** The cards put back. */
  restored: string[];
  /** The cards left as they are because a later change holds one of the keys. */
  skipped: string[];
}

function sourceLine(work: Work, card: CardRecord): string | null {
  if (card.page === null || card.block === null) return null;
  return work.docs.get(card.page)?.block(card.block)?.raw ?? null;
}

export function captureSelection(work: Work, board: string, cards: readonly CardRecord[], view: ViewOptions): Selection {
  const shared: Record<string, boolean | undefined> = {};
  const lines: Record<string, string | null> = {};
  for (const card of cards) {
    shared[card.id] = work.cardShared(card);
    lines[card.id] = sourceLine(work, card);
  }
  return { board, cards, view: structuredClone(view), shared, lines };
}

const KEYS = ['status', 'priority', 'due', 'assignee'];

function checkValues(values: BulkValues): void {
  const given = values as Record<string, unknown>;
  if (Object.keys(given).some((key) => !KEYS.includes(key) || given[key] === undefined)) fail('invalid_field');
  if (values.status !== undefined && !(statuses as readonly string[]).includes(values.status)) fail('invalid_field');
  if (values.priority !== undefined && !(priorities as readonly string[]).includes(values.priority)) fail('invalid_field');
  if (values.due !== undefined && values.due !== null && !isCalendarDate(values.due)) fail('invalid_field');
  if (values.assignee !== undefined && values.assignee !== null && (typeof values.assignee !== 'string' || values.assignee === '')) fail('invalid_field');
  if (Object.keys(given).length === 0) fail('invalid_field');
}

/** The patch that gives the card the values, with only what differs. */
function cardPatch(work: Work, card: CardRecord, board: string, values: BulkValues): Patch {
  const patch: Record<string, unknown> = {};
  for (const key of ['status', 'priority', 'due'] as const) {
    if (values[key] !== undefined && (card.data[key] ?? null) !== values[key]) patch[key] = values[key];
  }
  if (values.assignee !== undefined && (card.data.assignee ?? null) !== values.assignee) {
    if (!boardShared(work, board)) fail('invalid_reference');
    const people = activePeople(work);
    if (values.assignee !== null && !people.has(values.assignee)) fail('invalid_reference');
    if (hasTitle(card)) {
      const members = (card.data.members as string[] | undefined) ?? [];
      const next = values.assignee === null ? { assignee: null, members } : toggleMember({ assignee: null, members: members.filter((member) => member !== values.assignee) }, values.assignee, 'primary');
      patch.assignee = next.assignee;
      if (JSON.stringify(next.members) !== JSON.stringify(members)) patch.members = [...next.members];
    } else {
      if (!work.user || !people.has(work.user.id)) fail('invalid_reference');
      patch.assignee = values.assignee;
    }
  }
  return patch;
}

/** Edits every selected card; the result counts the cards written and offers the undo. */
export function bulkEdit(work: Work, selection: Selection, values: BulkValues): { count: number; undo: () => BulkUndo } {
  const ids = selection.cards.map((card) => card.id);
  if (ids.length === 0 || new Set(ids).size !== ids.length) fail('stale_edit');
  const current: CardRecord[] = [];
  for (const seen of selection.cards) {
    const card = work.data.tasks[seen.id];
    if (
      !card ||
      // Records are replaced on every change: the same record is unchanged without a look inside.
      (card !== seen && JSON.stringify(card) !== JSON.stringify(seen)) ||
      !card.data.boards.includes(selection.board) ||
      work.cardShared(card) !== selection.shared[seen.id] ||
      sourceLine(work, card) !== (selection.lines[seen.id] ?? null)
    ) {
      fail('stale_edit');
    }
    current.push(card);
  }
  // The filters judge each card alone: the picked cards are all that need judging again.
  const shown = new Set(filterCards(work, current, selection.view, selection.board).map((card) => card.id));
  if (!ids.every((id) => shown.has(id))) fail('stale_edit');
  checkValues(values);
  const changes = current.map((card) => ({ card, patch: cardPatch(work, card, selection.board, values) })).filter((change) => Object.keys(change.patch).length > 0);
  if (changes.length === 0) return { count: 0, undo: () => ({ restored: [], skipped: [] }) };
  const written = work.installCardChanges(changes, () => {});
  return { count: written.length, undo: stagedUndo(work, changes.map((change) => change.card), written) };
}

/**
 * The undo of a staged change of many cards: each card goes back where every key the change
 * wrote still holds what it wrote (value and counter) and its boards and source did not move;
 * the others are reported skipped. One stage again, without rules or card log.
 */
export function stagedUndo(work: Work, cards: readonly CardRecord[], written: readonly CardRecord[]): () => BulkUndo {
  const before = new Map(cards.map((card) => [card.id, card]));
  return () => {
    const restored: string[] = [];
    const skipped: string[] = [];
    const back: { card: CardRecord; patch: Patch }[] = [];
    for (const after of written) {
      const now = work.data.tasks[after.id];
      const old = before.get(after.id)!;
      const keys = Object.keys(after.data).filter((key) => (after.versions[key] ?? 0) !== (old.versions[key] ?? 0));
      for (const key of Object.keys(old.data)) if (!(key in after.data) && !keys.includes(key)) keys.push(key);
      const holds =
        !!now &&
        now.page === after.page &&
        now.block === after.block &&
        work.canWriteCard(now) &&
        ['boards', 'source'].every((key) => (now.versions[key] ?? 0) === (after.versions[key] ?? 0)) &&
        keys.every((key) => (now.versions[key] ?? 0) === (after.versions[key] ?? 0) && JSON.stringify(now.data[key] ?? null) === JSON.stringify(after.data[key] ?? null));
      if (!holds) {
        skipped.push(after.id);
        continue;
      }
      const patch: Record<string, unknown> = {};
      for (const key of keys) patch[key] = old.data[key] ?? (key === 'members' ? [] : null);
      back.push({ card: now, patch });
      restored.push(after.id);
    }
    if (back.length > 0) work.installCardChanges(back, () => {}, true);
    return { restored, skipped };
  };
}
