// A table cell's commit: the typed text as the value it stores, and the checks that the card,
// the field and the user's rights are still as the row showed them.

import { fail } from '../../../shell/host/errors';
import type { CardRecord, Patch } from '../../../workspace/cards/cards';
import { dayValue } from '../../../workspace/cards/schedule';
import { restoreLineEndings } from '../../../workspace/document/edits';
import { isWellFormed } from '../../../workspace/files/text';
import type { Work } from '../../../workspace/work/work';
import { boardShared, writableOn, type CardPoint } from '../model';

/** The store takes a text field of at most this many UTF-8 bytes. */
export const CELL_BYTES = 4096;

export type CellKind = 'text' | 'number' | 'date' | 'check';

const encoder = new TextEncoder();

export function utf8Bytes(text: string): number {
  return encoder.encode(text).length;
}

/** The stored form of a text draft: the line ends of the value before it kept (a text area gives "\n" only). */
export function storedText(draft: string, stored: unknown): string {
  return typeof stored === 'string' ? restoreLineEndings(stored, draft) : draft;
}

/**
 * The value a cell's input stands for: null for an empty input, a finite number, a calendar
 * date, a boolean, or a text of at most 4,096 UTF-8 bytes as stored; anything else `invalid_field`.
 */
export function cellValue(kind: CellKind, input: string | boolean, stored: unknown): string | number | boolean | null {
  if (kind === 'check') {
    if (typeof input !== 'boolean') fail('invalid_field');
    return input;
  }
  if (typeof input !== 'string') fail('invalid_field');
  if (input.trim() === '') return null;
  switch (kind) {
    case 'number': {
      const value = Number(input.trim());
      if (!Number.isFinite(value)) fail('invalid_field');
      return value;
    }
    case 'date':
      if (Number.isNaN(dayValue(input))) fail('invalid_field');
      return input;
    case 'text': {
      const text = storedText(input, stored);
      if (!isWellFormed(text) || text.includes('\u0000') || utf8Bytes(text) > CELL_BYTES) fail('invalid_field');
      return text;
    }
  }
}

/** Whether a draft can be committed as it stands; the cell marks it while typed. */
export function validDraft(kind: CellKind, input: string, stored: unknown): boolean {
  try {
    cellValue(kind, input, stored);
    return true;
  } catch {
    return false;
  }
}

/** How a stored value reads in a cell's input; a text's line ends as the text area shows them. */
export function cellInput(kind: CellKind, value: unknown): string {
  if (value === null || value === undefined) return '';
  if (kind === 'number') return typeof value === 'number' ? String(value) : '';
  if (kind === 'text') return typeof value === 'string' ? value.replace(/\r\n?/g, '\n') : '';
  return typeof value === 'string' ? value : '';
}

function sameKey(a: CardRecord, b: CardRecord, key: string): boolean {
  return (a.versions[key] ?? 0) === (b.versions[key] ?? 0) && JSON.stringify(a.data[key] ?? null) === JSON.stringify(b.data[key] ?? null);
}

/**
 * The card as held now, when a cell's key may still be written: `read_only` when the project
 * closed, the user lost write access or the access counter or visibility moved; `stale_edit`
 * when the value, its counter, the card's page or block changed, or no board of the card still
 * has the custom field with the kind the cell showed.
 */
export function checkCell(work: Work, point: CardPoint, key: string, kind?: CellKind): CardRecord {
  const seen = point.task;
  const card = work.data.tasks[seen.id];
  if (work.closed || work.accessVersion !== point.access || (work.connection?.visibility ?? null) !== point.visibility) fail('read_only');
  if (!card || !card.data.boards.includes(point.board) || card.page !== seen.page || card.block !== seen.block || !sameKey(card, seen, key)) fail('stale_edit');
  if (work.cardShared(card) !== point.shared || !writableOn(work, card, point.board) || !work.canEdit(boardShared(work, point.board))) fail('read_only');
  if (key.startsWith('field:')) {
    const id = key.slice(6);
    const kept = card.data.boards.some((board) => work.data.boards[board]?.data.fields.some((field) => field.id === id && field.kind === kind));
    if (!kept) fail('stale_edit');
  }
  return card;
}

/** Writes the patch of a card's row; a linked card's page is loaded first, so its line changes in the same save. */
export async function writeRow(work: Work, card: CardRecord, write: () => Patch | void): Promise<void> {
  const page = card.page;
  const release = page !== null ? work.documents.hold(page) : () => {};
  try {
    if (page !== null && !work.docs.has(page)) await work.load(page);
    write();
    await work.flush();
  } finally {
    release();
  }
}

/** Commits a cell: true when it wrote, false when the value was already stored. */
export function commitCell(work: Work, point: CardPoint, key: string, kind: CellKind, input: string | boolean): boolean {
  const value = cellValue(kind, input, point.task.data[key]);
  const card = checkCell(work, point, key, kind);
  if (JSON.stringify(card.data[key] ?? null) === JSON.stringify(value)) return false;
  work.changeCard(card, { [key]: value });
  return true;
}
