// The card's fields as the detail shows and writes them: the custom fields of its open boards,
// the value a field's input stands for, and the label chips of each board.

import { fail } from '../../../shell/host/errors';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { dayValue } from '../../../workspace/cards/schedule';
import { isWellFormed } from '../../../workspace/files/text';
import type { CardWork } from './work';

export type FieldKind = 'text' | 'number' | 'date' | 'check';

export interface CardField {
  readonly id: string;
  readonly name: string;
  readonly kind: FieldKind;
  /** The board whose field this is; the value is written as seen on it. */
  readonly board: string;
  readonly value: unknown;
}

const FIELD_BYTES = 4096;

/** Every custom field of the card's open boards, one per field id, in board order. */
export function cardFields(work: Pick<CardWork, 'data'>, card: CardRecord): CardField[] {
  const seen = new Set<string>();
  const out: CardField[] = [];
  for (const id of card.data.boards) {
    const board = work.data.boards[id];
    if (!board || board.data.closed) continue;
    for (const field of board.data.fields ?? []) {
      if (seen.has(field.id)) continue;
      seen.add(field.id);
      out.push({ id: field.id, name: field.name, kind: field.kind as FieldKind, board: id, value: card.data[`field:${field.id}`] ?? null });
    }
  }
  return out;
}

/** The stored value of a field's input: null clears it; a value the kind cannot hold is `invalid_field`. */
export function fieldValue(kind: FieldKind, input: string | boolean): string | number | boolean | null {
  switch (kind) {
    case 'check':
      if (typeof input !== 'boolean') fail('invalid_field');
      return input ? true : null;
    case 'number': {
      if (typeof input !== 'string') fail('invalid_field');
      const text = input.trim();
      if (text === '') return null;
      const value = Number(text);
      if (!Number.isFinite(value)) fail('invalid_field');
      return value;
    }
    case 'date':
      if (typeof input !== 'string') fail('invalid_field');
      if (input === '') return null;
      if (Number.isNaN(dayValue(input))) fail('invalid_field');
      return input;
    case 'text': {
      if (typeof input !== 'string') fail('invalid_field');
      if (input.trim() === '') return null;
      if (!isWellFormed(input) || input.includes('\u0000') || new TextEncoder().encode(input).length > FIELD_BYTES) fail('invalid_field');
      return input;
    }
  }
}

/** How a stored value reads in its input. */
export function fieldInput(kind: FieldKind, value: unknown): string | boolean {
  if (kind === 'check') return value === true;
  if (value === null || value === undefined) return '';
  if (kind === 'number') return typeof value === 'number' ? String(value) : '';
  return typeof value === 'string' ? value : '';
}

export interface LabelChip {
  readonly id: string;
  readonly name: string;
  readonly color: string;
}

/** The card's labels on a board as chips: the first three, and the names of the rest for "+n". */
export function labelChips(board: BoardRecord, card: CardRecord): { shown: LabelChip[]; more: string[] } {
  const held = card.data[`labels:${board.id}`];
  const ids = Array.isArray(held) ? (held as string[]) : [];
  const labels = new Map((board.data.labels ?? []).map((label) => [label.id, label]));
  const chips = ids.flatMap((id) => {
    const label = labels.get(id);
    return label ? [{ id, name: label.name, color: label.color }] : [];
  });
  return { shown: chips.slice(0, 3), more: chips.slice(3).map((chip) => chip.name) };
}

/** The boards whose label row the detail shows: those holding the card where it may be edited or has labels. */
export function labelBoards(work: Pick<CardWork, 'data'>, card: CardRecord, editable: (board: BoardRecord) => boolean): BoardRecord[] {
  const out: BoardRecord[] = [];
  for (const id of card.data.boards) {
    const board = work.data.boards[id];
    if (!board) continue;
    const held = card.data[`labels:${id}`];
    if (editable(board) || (Array.isArray(held) && held.length > 0)) out.push(board);
  }
  return out;
}
