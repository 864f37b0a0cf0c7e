// The table's rows and columns: which cards it lists, and its columns in their fixed order with
// the user's hidden columns and totals.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { TOTALS, type TableOptions, type TotalKind } from '../filter/options';

export type ColumnKind = 'title' | 'status' | 'date' | 'people' | 'priority' | 'text' | 'number' | 'check';

export interface TableColumn {
  readonly key: string;
  readonly kind: ColumnKind;
  /** The custom field's id. */
  readonly field?: string;
  readonly name?: string;
  readonly hidden: boolean;
  readonly total: TotalKind | null;
}

/** The totals a column's kind allows: text-like columns count, numbers also add, dates also range, checks also count ticks. */
export function totalsFor(kind: ColumnKind): TotalKind[] {
  const base: TotalKind[] = ['filled', 'empty'];
  if (kind === 'number') return [...base, 'sum', 'average'];
  if (kind === 'date') return [...base, 'earliest', 'latest'];
  if (kind === 'check') return [...base, 'checked'];
  return base;
}

/** Title, status, due date, people (cloud boards only), priority, then the board's custom fields. */
export function tableColumns(board: BoardRecord, cloud: boolean, table: TableOptions | undefined): TableColumn[] {
  const hidden = new Set(table?.hidden ?? []);
  const totals = table?.totals ?? {};
  const column = (key: string, kind: ColumnKind, extra: { field?: string; name?: string } = {}): TableColumn => {
    const total = Object.hasOwn(totals, key) ? totals[key]! : null;
    return { key, kind, ...extra, hidden: key !== 'title' && hidden.has(key), total: total && totalsFor(kind).includes(total) ? total : null };
  };
  const columns = [column('title', 'title'), column('status', 'status'), column('due', 'date')];
  if (cloud) columns.push(column('assignee', 'people'));
  columns.push(column('priority', 'priority'));
  for (const field of board.data.fields) columns.push(column(`field:${field.id}`, field.kind, { field: field.id, name: field.name }));
  return columns;
}

/** The `table` option for columns as the "Columns and totals" dialog left them; each part only when non-empty. */
export function tableOption(columns: readonly TableColumn[]): TableOptions | undefined {
  const hidden = columns.filter((column) => column.hidden && column.key !== 'title').map((column) => column.key);
  const totals: Record<string, TotalKind> = {};
  for (const column of columns) if (column.total && (TOTALS as readonly string[]).includes(column.total)) totals[column.key] = column.total;
  const out: { hidden?: string[]; totals?: Record<string, TotalKind> } = {};
  if (hidden.length > 0) out.hidden = hidden;
  if (Object.keys(totals).length > 0) out.totals = totals;
  return out.hidden || out.totals ? out : undefined;
}

/**
 * Whether a card gets a row: of the board's sharedness, and titled or linked to a line that
 * exists (on cloud boards, of a page neither detached nor in review). A linked card whose page
 * is not loaded yet keeps its row until the page says.
 */
export function listed(work: Work, board: BoardRecord, card: CardRecord): boolean {
  if (work.cardShared(card) !== work.data.sharedBoards.includes(board.id)) return false;
  if (hasTitle(card)) return true;
  if (card.page === null || card.block === null) return false;
  const page = work.data.pages[card.page];
  if (!page || page.missing) return false;
  if (work.data.sharedBoards.includes(board.id) && (page.detached || page.review)) return false;
  const doc = work.docs.get(card.page);
  return !doc || !!doc.block(card.block);
}

/**
 * The visible cards the table lists. `seen` keeps each card's answer for as long as the caller
 * knows the workspace, the board and the loaded pages to be the same.
 */
export function tableRows(work: Work, board: BoardRecord, visible: readonly CardRecord[], seen?: WeakMap<CardRecord, boolean>): CardRecord[] {
  if (!seen) return visible.filter((card) => listed(work, board, card));
  return visible.filter((card) => {
    let shown = seen.get(card);
    if (shown === undefined) seen.set(card, (shown = listed(work, board, card)));
    return shown;
  });
}

/** A column's heading: "Card" for the title, the field's name for custom fields. */
export function headingOf(t: (key: string) => string, column: TableColumn): string {
  switch (column.kind) {
    case 'title':
      return t('card');
    case 'status':
      return t('status');
    case 'people':
      return t('assignee');
    case 'priority':
      return t('priority');
    default:
      return column.field ? (column.name ?? column.key) : t('dueDate');
  }
}
