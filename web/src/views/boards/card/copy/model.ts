// Copying cards: the values a copy can take from its card, the plan shown before copying (the
// titles, what can be kept and where the copies go), and the copies installed as one write
// whose undo deletes them again unless one was edited since. Attachments are references to
// project files: a copy links to the same files, so nothing is uploaded or written for them.

import { fail } from '../../../../shell/host/errors';
import { newId } from '../../../../shell/host/command';
import { placeCard, UNLISTED } from '../../../../workspace/cards/order';
import { ORDER_LIMIT } from '../../../../workspace/files/sidefiles';
import type { CardRecord, Patch } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import { dayValue } from '../../../../workspace/cards/schedule';
import { checkState } from '../../../../workspace/document/blocks';
import { stripInline } from '../../../../workspace/document/inline';
import { isWellFormed } from '../../../../workspace/files/text';
import { checklistOf } from '../../../../workspace/work/checklists';
import type { Work } from '../../../../workspace/work/work';
import { checkBoard, captureBoard, type BoardIntent } from '../../model';
import { attachableAsset, sameAsset, type Asset } from '../attachments/model';
import { listsOf, type Checklist } from '../checklists/model';
import { staged } from '../stage';

const TITLE_POINTS = 500;
const STEP = 1024;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const SCHEDULE = ['start', 'due', 'dueTime', 'reminder', 'repeat'] as const;

export interface CopyOptions {
  readonly description: boolean;
  readonly checklists: boolean;
  readonly checked: boolean;
  readonly dates: boolean;
  readonly stage: boolean;
  readonly labels: boolean;
  readonly fields: boolean;
  readonly attachments: boolean;
}

export const COPY_DEFAULTS: CopyOptions = { description: true, checklists: true, checked: true, dates: true, stage: true, labels: true, fields: true, attachments: false };

function validFieldValue(kind: string, value: unknown): boolean {
  switch (kind) {
    case 'number':
      return typeof value === 'number' && Number.isFinite(value);
    case 'check':
      return typeof value === 'boolean';
    case 'date':
      return typeof value === 'string' && !Number.isNaN(dayValue(value));
    default:
      return typeof value === 'string';
  }
}

/** The values of a card that a copy can take, as on the board. */
export function copyValues(work: Work, card: CardRecord, boardId: string): Record<string, unknown> {
  const board = work.data.boards[boardId];
  const values: Record<string, unknown> = { status: card.data.status, priority: card.data.priority, due: card.data.due ?? null };
  const order = card.data[`order:${boardId}`];
  values.order = typeof order === 'number' ? order : card.data.order;
  if (hasTitle(card)) for (const key of SCHEDULE) if (key !== 'due' && card.data[key] !== undefined && card.data[key] !== null) values[key] = card.data[key];
  const list = card.data[`list:${boardId}`];
  if (board && typeof list === 'string' && (board.data.lists ?? []).some((entry) => entry.id === list)) values.list = list;
  const labels = card.data[`labels:${boardId}`];
  if (Array.isArray(labels) && labels.length > 0) values.labels = labels;
  for (const field of board?.data.fields ?? []) {
    const value = card.data[`field:${field.id}`];
    if (value !== undefined && value !== null && validFieldValue(field.kind, value)) values[`field:${field.id}`] = value;
  }
  if (hasTitle(card)) {
    if (typeof card.data.description === 'string' && card.data.description !== '') values.description = card.data.description;
    const lists = listsOf(card);
    if (lists.length > 0) values.checklists = lists;
    if (Array.isArray(card.data.attachments) && card.data.attachments.length > 0) values.attachments = [...card.data.attachments];
  } else if (card.page && card.block) {
    const doc = work.docs.get(card.page);
    if (!doc || !doc.block(card.block) || work.conflicts[card.page]) fail('stale_edit');
    const found = checklistOf(doc, card.block);
    if (!('issue' in found) && found.items.length > 0) {
      values.checklists = [{ id: newId(), name: 'Checklist', items: found.items.map((row) => ({ id: newId(), text: stripInline(row.text).trim() || row.text.trim(), checked: checkState(row) === true })) }];
    }
  }
  return values;
}

function cleanTitle(text: string): string {
  const title = text.trim();
  if (title === '' || !isWellFormed(title) || CONTROL.test(title) || [...title].length > TITLE_POINTS) fail('invalid_name');
  return title;
}

/** What one copy gets: the values, kept as the options say, for the target board. */
export function copyPatch(values: Record<string, unknown>, options: CopyOptions, source: string, target: string): Record<string, unknown> {
  const patch: Record<string, unknown> = {};
  if (options.stage) {
    patch.status = values.status;
    patch.priority = values.priority;
  }
  if (options.dates) for (const key of SCHEDULE) if (values[key] !== undefined && values[key] !== null) patch[key] = values[key];
  if (options.description && typeof values.description === 'string') patch.description = values.description;
  if (options.checklists && Array.isArray(values.checklists)) {
    patch.checklists = (values.checklists as Checklist[]).map((list) => ({ id: newId(), name: list.name, items: list.items.map((item) => ({ id: newId(), text: item.text, checked: options.checked && item.checked })) }));
  }
  if (options.attachments && Array.isArray(values.attachments)) patch.attachments = [...(values.attachments as string[])];
  if (source === target) {
    if (options.labels && Array.isArray(values.labels)) patch[`labels:${target}`] = values.labels;
    if (options.fields) for (const key of Object.keys(values)) if (key.startsWith('field:')) patch[key] = values[key];
  }
  return patch;
}

/** The attachments the copies can take: their count, the files in order, or why they cannot. */
export interface CopyFiles {
  readonly count: number;
  readonly files: readonly Asset[];
  /** A reference no longer names a file a card may hold. */
  readonly issue: 'attachment_changed' | null;
}

export interface CopyPlan {
  readonly titles: readonly string[];
  readonly single: boolean;
  /** The target board shows labels or fields the copies leave behind. */
  readonly leaves: boolean;
  readonly checklists: number;
  readonly attachments: CopyFiles;
  readonly install: (target: { board: string; list: string; index: number; titles?: readonly string[]; options: CopyOptions }) => { copies: CardRecord[]; undo: () => void };
}

function snapshot(work: Work, cards: readonly CardRecord[]): string {
  return JSON.stringify(cards.map((card) => [work.data.tasks[card.id] ?? null, card.page ? (work.docs.get(card.page)?.revision ?? null) : null]));
}

/**
 * The plan of copying the cards of a board, checked again when it is installed. `recheck`
 * refuses the copy when the selection the cards came from no longer shows them in this order.
 */
export function planCardCopy(work: Work, cards: readonly CardRecord[], boardId: string, recheck?: () => void): CopyPlan {
  const board = work.data.boards[boardId];
  if (!board || cards.length === 0) fail('stale_edit');
  const seen = snapshot(work, cards);
  const intent = captureBoard(work, board);
  const audience = JSON.stringify([work.accessVersion, work.user?.id ?? null, work.user?.session ?? null, work.connection?.visibility ?? null, work.data.sharedBoards.includes(boardId)]);
  const values = cards.map((card) => copyValues(work, card, boardId));
  const titles = cards.map((card) => work.cardLabel(card));
  const hasLabels = values.some((entry) => Array.isArray(entry.labels));
  const hasFields = values.some((entry) => Object.keys(entry).some((key) => key.startsWith('field:')));
  const files: Asset[] = [];
  let count = 0;
  let issue: CopyFiles['issue'] = null;
  for (const entry of values) {
    for (const id of (entry.attachments as string[] | undefined) ?? []) {
      count++;
      const asset = attachableAsset(work, id);
      if (asset) files.push(asset);
      else issue = 'attachment_changed';
    }
  }
  return {
    titles,
    single: cards.length === 1,
    leaves: hasLabels || hasFields,
    checklists: values.reduce((sum, entry) => sum + (Array.isArray(entry.checklists) ? (entry.checklists as Checklist[]).length : 0), 0),
    attachments: { count, files, issue },
    install: (target) => {
      recheck?.();
      if (snapshot(work, cards) !== seen || JSON.stringify(work.data.boards[boardId]?.data ?? null) !== JSON.stringify(board.data)) fail('stale_edit');
      const now = JSON.stringify([work.accessVersion, work.user?.id ?? null, work.user?.session ?? null, work.connection?.visibility ?? null, work.data.sharedBoards.includes(boardId)]);
      if (now !== audience) fail('audience_changed');
      const aim = work.data.boards[target.board];
      if (!aim || work.data.sharedBoards.includes(target.board) !== work.data.sharedBoards.includes(boardId)) fail('scope_boundary');
      const targetIntent: BoardIntent = target.board === boardId ? intent : captureBoard(work, aim);
      checkBoard(work, targetIntent);
      // The copies link to the files as listed when planned: each must still be that file.
      if (target.options.attachments && (issue !== null || files.some((file) => !sameAsset(file, attachableAsset(work, file.id))))) fail('attachment_changed');
      const names = cards.map((card, k) => cleanTitle(target.titles?.[k] ?? titles[k]!));
      const listed = (aim.data.lists ?? []).length > 0 || target.list !== UNLISTED;
      let highest = 0;
      for (const held of work.tasks) {
        if (!held.data.boards.includes(aim.id)) continue;
        const own = held.data[`order:${aim.id}`];
        highest = Math.max(highest, typeof own === 'number' ? own : held.data.order);
      }
      const made = staged(work, () => {
        const out: CardRecord[] = [];
        let after: string | undefined;
        for (const k of cards.keys()) {
          const patch: Record<string, unknown> = copyPatch(values[k]!, target.options, boardId, aim.id);
          highest = highest + STEP < ORDER_LIMIT ? highest + STEP : highest;
          patch.order = highest;
          if (listed) {
            const request = after === undefined ? { by: 'lists' as const, key: target.list, manual: true, index: target.index } : { by: 'lists' as const, key: target.list, manual: true, target: after, after: true };
            Object.assign(patch, placeCard(work.data.boards[aim.id]!, work.tasks, request).patch);
          }
          const copy = work.createCard(aim.id, names[k]!, patch as Patch);
          if (work.data.tasks[copy.id] && out.some((held) => held.id === copy.id)) fail('already_exists');
          out.push(work.data.tasks[copy.id]!);
          after = copy.id;
        }
        return out;
      });
      return {
        copies: made,
        undo: () => {
          // A copy edited since is not deleted: the undo leaves every copy alone then.
          for (const copy of made) {
            const held = work.data.tasks[copy.id];
            if (!held || JSON.stringify(held.versions) !== JSON.stringify(copy.versions)) fail('stale_edit');
          }
          staged(work, () => {
            for (const copy of made) work.removeCard(copy.id);
          });
        },
      };
    },
  };
}

