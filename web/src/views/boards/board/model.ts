// What the column view draws from, computed once per change of the board's cards, the board,
// its options or the minute (for date rules): the visible cards and their columns.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { ColumnMode } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { filterCards } from '../filter/filter';
import { columnKeys, groupColumns, type Column } from './columns';
import type { BoardOptions } from './options';

export interface BoardModel {
  readonly board: BoardRecord;
  readonly by: ColumnMode;
  /** Every card on the board, hidden ones included. */
  readonly cards: readonly CardRecord[];
  /** The cards the filters show, in display order. */
  readonly visible: readonly CardRecord[];
  readonly columns: readonly Column[];
  /** Visible cards by id. */
  readonly shown: ReadonlySet<string>;
}

export function boardModel(work: Work, board: BoardRecord, cards: readonly CardRecord[], options: BoardOptions, now: number): BoardModel {
  const visible = filterCards(work, cards, options, board.id, now);
  const by = options.group;
  const columns = groupColumns(board, by, columnKeys(board, by, cards), visible);
  return { board, by, cards, visible, columns, shown: new Set(visible.map((card) => card.id)) };
}

