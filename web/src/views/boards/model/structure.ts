// Board structure: lists, kanban columns, labels and custom fields. The edits that return a
// board value are pure; the caller saves it with `saveBoard`. Column edits are guarded and saved here.

import { fail } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import { foldCase } from '../../../workspace/files/paths';
import { colours, isUuid, statuses } from '../../../workspace/files/sidefiles';
import { isWellFormed } from '../../../workspace/files/text';
import type { BoardData, BoardRecord, Patch, CardRecord } from '../../../workspace/cards/cards';
import { columnOf, editLists, type ListEdit } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { checkBoard, recapture, type BoardIntent, type Undo } from './guards';

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const STATUSES: readonly string[] = statuses;
const COLOURS: readonly string[] = colours;
const LABELS = 64;
const FIELDS = 64;

export type { ListEdit };

function withData(board: BoardRecord, data: Partial<BoardData>): BoardRecord {
  return { ...board, data: { ...board.data, ...data } };
}

function onBoard(board: BoardRecord, cards: Iterable<CardRecord>): CardRecord[] {
  return [...cards].filter((card) => card.data.boards.includes(board.id));
}

/** Saves an edited board value in place of the one it came from. */
export function saveEdited(work: Work, board: BoardRecord): BoardRecord {
  return work.saveBoard(board.data.name, work.data.sharedBoards.includes(board.id), board);
}

// ---------------------------------------------------------------------------
// Lists

export function editList(board: BoardRecord, cards: Iterable<CardRecord>, edit: ListEdit): BoardRecord {
  return editLists(board, cards, edit);
}

/** Closes a list (its cards count as hidden on the board) or restores it. */
export function setListClosed(board: BoardRecord, id: string, closed: boolean): BoardRecord {
  const lists = board.data.lists ?? [];
  const list = lists.find((entry) => entry.id === id);
  if (!list || !!list.closed === closed) fail('stale_edit');
  return withData(board, { lists: lists.map((entry) => (entry.id !== id ? entry : closed ? { ...entry, closed: true } : (({ closed: _c, ...rest }) => rest)(entry))) });
}

export function setListColor(board: BoardRecord, id: string, color: string | null): BoardRecord {
  if (color !== null && !COLOURS.includes(color)) fail('invalid_field');
  const lists = board.data.lists ?? [];
  if (!lists.some((entry) => entry.id === id)) fail('stale_edit');
  return withData(board, { lists: lists.map((entry) => (entry.id === id ? { ...entry, color: color as BoardData['background'] } : entry)) });
}

// ---------------------------------------------------------------------------
// Kanban columns of the status grouping

export function kanbanColumns(board: BoardRecord): string[] {
  return [...(board.data.kanbanColumns ?? STATUSES)];
}

function cleanColumnName(text: string): string {
  const name = text.trim();
  if (name === '' || name.length > 100 || !isWellFormed(name) || CONTROL.test(name)) fail('invalid_name');
  return name;
}

/** An undo that saves the board as it was, while it is still as the operation left it. */
function boardUndo(work: Work, intent: BoardIntent, before: BoardRecord, after: BoardRecord): Undo {
  const left = recapture(work, intent);
  return () => {
    const now = checkBoard(work, left);
    if (JSON.stringify(now.data) !== JSON.stringify(after.data)) fail('stale_edit');
    saveEdited(work, { ...now, data: before.data });
  };
}

/** A new list at the end (shown as a column when grouping by status), or an existing list or status shown as a column. */
export function addColumn(work: Work, intent: BoardIntent, column: { name: string } | { list: string }): { id: string; board: BoardRecord } {
  const board = checkBoard(work, intent);
  const columns = kanbanColumns(board);
  if ('list' in column) {
    const open = (board.data.lists ?? []).some((list) => list.id === column.list && !list.closed);
    if (intent.by !== 'status' || columns.includes(column.list) || (!open && !STATUSES.includes(column.list))) fail('stale_edit');
    return { id: column.list, board: saveEdited(work, withData(board, { kanbanColumns: [...columns, column.list] })) };
  }
  const id = newId();
  let next = editLists(board, work.tasks, { kind: 'add', id, name: column.name, index: (board.data.lists ?? []).length });
  if (intent.by === 'status') next = withData(next, { kanbanColumns: [...columns, id] });
  return { id, board: saveEdited(work, next) };
}

export interface ColumnIntent extends BoardIntent {
  readonly column: string;
  readonly index: number;
}

/** Renames or moves a status or list column; nothing when the name or place is unchanged. */
export function editColumn(work: Work, intent: ColumnIntent, change: { name: string } | { index: number }): Undo | undefined {
  const board = checkBoard(work, intent);
  const status = STATUSES.includes(intent.column);
  const lists = board.data.lists ?? [];
  const listAt = lists.findIndex((list) => list.id === intent.column);
  if (!status && listAt < 0) fail('stale_edit');
  let next: BoardRecord;
  if ('name' in change) {
    if (status) {
      const name = cleanColumnName(change.name);
      if (board.data.columns[intent.column as 'todo'] === name) return undefined;
      next = withData(board, { columns: { ...board.data.columns, [intent.column]: name } });
    } else {
      if (lists[listAt]!.name === change.name.trim()) return undefined;
      next = editLists(board, work.tasks, { kind: 'edit', id: intent.column, name: change.name, index: listAt });
    }
  } else if (intent.by === 'status') {
    const columns = kanbanColumns(board);
    const from = columns.indexOf(intent.column);
    if (from < 0 || from !== intent.index || !Number.isInteger(change.index) || change.index < 0 || change.index >= columns.length) fail('stale_edit');
    if (change.index === from) return undefined;
    columns.splice(from, 1);
    columns.splice(change.index, 0, intent.column);
    next = withData(board, { kanbanColumns: columns });
  } else {
    if (status || listAt !== intent.index || !Number.isInteger(change.index) || change.index < 0 || change.index >= lists.length) fail('stale_edit');
    if (change.index === listAt) return undefined;
    next = editLists(board, work.tasks, { kind: 'edit', id: intent.column, name: lists[listAt]!.name, index: change.index });
  }
  const saved = saveEdited(work, next);
  return boardUndo(work, intent, board, saved);
}

/** Hides a list column from the status grouping while no card of the board sits in it. */
export function removeColumn(work: Work, intent: BoardIntent, list: string): Undo {
  const board = checkBoard(work, intent);
  const columns = kanbanColumns(board);
  if (intent.by !== 'status' || STATUSES.includes(list) || !columns.includes(list)) fail('stale_edit');
  if (onBoard(board, work.tasks).some((card) => columnOf(card, board, 'status') === list)) fail('layout_in_use');
  const saved = saveEdited(work, withData(board, { kanbanColumns: columns.filter((column) => column !== list) }));
  return boardUndo(work, intent, board, saved);
}

// ---------------------------------------------------------------------------
// Labels

/** Creates or edits a label (`change` given) or deletes it (`change` null). */
export function editLabel(board: BoardRecord, id: string, change: { name: string; color: string } | null, cards: Iterable<CardRecord>): BoardRecord {
  const labels = board.data.labels ?? [];
  const at = labels.findIndex((label) => label.id === id);
  if (change === null) {
    if (at < 0) fail('stale_edit');
    for (const card of onBoard(board, cards)) {
      const held = card.data[`labels:${board.id}`];
      if (Array.isArray(held) && held.includes(id)) fail('invalid_reference');
    }
    return withData(board, { labels: labels.filter((label) => label.id !== id) });
  }
  const name = change.name.trim();
  if (name === '' || name.length > 80 || /[\r\n]/.test(name) || labels.some((label) => label.id !== id && foldCase(label.name) === foldCase(name))) fail('invalid_name');
  if (!isUuid(id) || id !== id.toLowerCase() || !COLOURS.includes(change.color) || (at < 0 && labels.length >= LABELS)) fail('invalid_field');
  const label = { id, name, color: change.color as (typeof colours)[number] };
  return withData(board, { labels: at < 0 ? [...labels, label] : labels.map((other, k) => (k === at ? label : other)) });
}

/** The patch that puts the label on the card or takes it off (null when none is left). */
export function toggleCardLabel(board: BoardRecord, card: CardRecord, id: string, on: boolean): Patch {
  const labels = board.data.labels ?? [];
  if (!card.data.boards.includes(board.id) || !labels.some((label) => label.id === id)) fail('stale_edit');
  const key = `labels:${board.id}`;
  const held = card.data[key];
  const current = Array.isArray(held) ? (held as string[]) : [];
  if (!current.every((label) => labels.some((entry) => entry.id === label))) fail('invalid_reference');
  const next = on ? (current.includes(id) ? current : [...current, id]) : current.filter((label) => label !== id);
  return { [key]: next.length === 0 ? null : next };
}

// ---------------------------------------------------------------------------
// Custom fields

export type FieldKind = BoardData['fields'][number]['kind'];
const FIELD_KINDS: readonly string[] = ['text', 'number', 'date', 'check'];

export function renameField(board: BoardRecord, id: string, name: string, position: number): BoardRecord {
  const fields = [...board.data.fields];
  const at = fields.findIndex((field) => field.id === id);
  if (at < 0 || !Number.isInteger(position) || position < 0 || position >= fields.length) fail('stale_edit');
  const clean = name.trim();
  if (clean === '' || clean.length > 100 || fields.some((field) => field.id !== id && foldCase(field.name) === foldCase(clean))) fail('invalid_name');
  const [field] = fields.splice(at, 1);
  fields.splice(position, 0, { ...field!, name: clean });
  return withData(board, { fields });
}

export function addField(work: Work, board: BoardRecord, name: string, kind: FieldKind): BoardRecord {
  const clean = name.trim();
  if (clean === '' || clean.length > 100 || board.data.fields.some((field) => field.name === clean)) fail('invalid_name');
  if (!FIELD_KINDS.includes(kind) || board.data.fields.length >= FIELDS) fail('invalid_field');
  return saveEdited(work, withData(board, { fields: [...board.data.fields, { id: newId(), name: clean, kind }] }));
}
