// The table view: one row per visible card, one column per shown field, cells that edit in
// place. Rows have one height and only those near the view are built, the window moving in
// batches (window.ts); a text cell that grows while typed lies over the rows below it instead of
// moving them.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Columns3, Plus } from 'lucide-react';
import type { CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import { growSpan, type Span } from '../../../shell/ui/virtual';
import { hasPopup, panelFor } from '../../room/registry';
import { useBoard, type BoardScope } from '../board/context';
import { useLinkedPages } from '../linkedpages';
import type { SubViewProps } from '../viewprops';
import { CellFor, type CellContext, type Draft } from './cells';
import { ColumnsDialog, FieldDialog } from './dialogs';
import { headingOf, tableColumns, tableRows, type ColumnKind, type TableColumn } from './columns';
import { tableTexts } from './messages';
import { columnTotal, totalText } from './totals';
import { batchSpan } from './window';
import './table.css';

/** Every row's height in pixels; the text area of a cell being typed in may grow over the rows below. */
export const ROW = 40;

/**
 * Rows built a frame beyond the visible ones: a scroll builds only the rows it brings into view
 * that are not built yet, and the rest of the window follows this many a frame.
 */
const GROW = 6;

const WIDTH: Record<ColumnKind, number> = { title: 18, status: 9, date: 10, people: 10, priority: 8.5, text: 14, number: 8, check: 6 };

function template(columns: readonly TableColumn[]): { columns: string; width: string } {
  const shown = columns.filter((column) => !column.hidden);
  const parts = shown.map((column) => (column.kind === 'title' ? `minmax(${WIDTH.title}rem, 1fr)` : `${WIDTH[column.kind]}rem`));
  const width = shown.reduce((sum, column) => sum + WIDTH[column.kind], 0);
  return { columns: parts.join(' '), width: `${width}rem` };
}

export function TableView({ loads }: SubViewProps) {
  const scope = useBoard();
  const { c, w, t: boardT, board, model, options, editable, shared } = scope;
  const t = useMemo(() => tableTexts(c.locale, boardT), [c.locale, boardT]);
  const tableText = JSON.stringify(options.table ?? null);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const columns = useMemo(() => tableColumns(board, shared, options.table), [board, shared, tableText]);
  const shown = useMemo(() => columns.filter((column) => !column.hidden), [columns]);
  // Scrolling redraws the table alone: the rows and their totals are kept until the cards, the
  // workspace (its revision) or the loaded pages (linked rows hang on them) change.
  const revision = w.revision;
  const loaded = w.docs.size;
  // A card's row stays or stays away while they do: a search key asks only about the cards no
  // key before it showed.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const seen = useMemo(() => new WeakMap<CardRecord, boolean>(), [w, board, revision, loaded]);
  const rows = useMemo(() => tableRows(w, board, model.visible, seen), [w, board, model.visible, seen]);
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setShown] = useState({ top: 0, height: 800 });
  const setView = (next: typeof view) => setShown((held) => (held.top === next.top && held.height === next.height ? held : next));
  const [dialog, setDialog] = useState<'columns' | { field: string } | null>(null);
  const drafts = useRef(new Map<string, Draft>()).current;
  const latest = useRef(scope);
  latest.current = scope;
  const [grown, setGrown] = useState<Span>({ start: 0, end: 0 });
  const { span, target } = batchSpan(rows.length, grown, view.top, view.height, ROW);
  const built = rows.slice(span.start, span.end);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setView({ top: element.scrollTop, height: element.clientHeight });
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);

  useEffect(() => {
    if (span.start === target.start && span.end === target.end) return;
    const frame = requestAnimationFrame(() => setGrown(growSpan(span, target, GROW)));
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [span.start, span.end, target.start, target.end]);

  useLinkedPages(loads, built);

  const context: CellContext = useMemo(
    () => ({
      t,
      scope: () => latest.current,
      drafts,
      open: (card: CardRecord) => {
        if (panelFor('task')) latest.current.c.inspect({ kind: 'task', id: card.id, board: latest.current.board.id });
      },
    }),
    [t, drafts],
  );
  const totals = useMemo(
    () => new Map(shown.filter((column) => column.total).map((column) => [column.key, totalText(columnTotal(w, column, rows), c.locale)])),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [w, shown, rows, revision, c.locale],
  );
  const layout = template(columns);
  return (
    <div className="board-table-view">
      <div className="table-tools">
        <button type="button" className="btn btn-secondary size-sm table-columns-trigger" onClick={() => setDialog('columns')}>
          <Columns3 aria-hidden />
          <span>{t('columnsAndTotals')}</span>
        </button>
      </div>
      {model.cards.length === 0 ? (
        <p className="board-empty">{t('noCardsYet')}</p>
      ) : (
        <div
          ref={scroller}
          className="board-table"
          role="table"
          aria-label={board.data.name}
          aria-rowcount={rows.length + 1}
          style={{ '--table-columns': layout.columns, '--table-width': layout.width } as React.CSSProperties}
          onScroll={(event) => {
            const element = event.currentTarget;
            setView({ top: element.scrollTop, height: element.clientHeight });
          }}
        >
          <div role="rowgroup" className="table-head">
            <div role="row" className="table-row" aria-rowindex={1}>
              {shown.map((column) => (
                <div key={column.key} role="columnheader" className={`table-cell heading kind-${column.kind}`}>
                  {column.field && editable ? (
                    <button type="button" className="heading-button" aria-label={t('editField', column.name)} onClick={() => setDialog({ field: column.field! })}>
                      {headingOf(t, column)}
                    </button>
                  ) : (
                    <span>{headingOf(t, column)}</span>
                  )}
                </div>
              ))}
            </div>
          </div>
          <div role="rowgroup" className="table-body" style={{ height: rows.length * ROW }}>
            {built.map((card, k) => (
              <TableRow key={card.id} card={card} label={rowLabel(scope, card)} writable={editable && w.canWriteCard(card)} index={span.start + k} columns={shown} context={context} />
            ))}
          </div>
          {shown.some((column) => column.total) && (
            <div role="rowgroup" className="table-foot">
              <div role="row" className="table-row" aria-rowindex={rows.length + 2}>
                {shown.map((column) => (
                  <div key={column.key} role="cell" className={`table-cell total kind-${column.kind}`} data-column={column.key}>
                    {column.total && (
                      <>
                        <span className="total-kind">{t(column.total)}</span>
                        <span className="total-value">{totals.get(column.key)}</span>
                      </>
                    )}
                  </div>
                ))}
              </div>
            </div>
          )}
        </div>
      )}
      {editable && hasPopup('addCard') && (
        <div>
          <button type="button" className="btn btn-quiet size-sm table-add" onClick={() => c.show({ type: 'addCard', board: board.id, instance: scope.instance })}>
            <Plus aria-hidden />
            <span>{t('addCard')}</span>
          </button>
        </div>
      )}
      {dialog === 'columns' && <ColumnsDialog columns={columns} t={t} close={() => setDialog(null)} />}
      {dialog !== null && dialog !== 'columns' && <FieldDialog field={dialog.field} t={t} close={() => setDialog(null)} />}
    </div>
  );
}

/** The row's card name: the title, the linked line's text, none while its page loads, or "Source block unavailable". */
export function rowLabel(scope: BoardScope, card: CardRecord): string | null {
  const { w, t } = scope;
  const titled = hasTitle(card);
  if (!titled && card.page !== null && !w.docs.has(card.page)) return null;
  return w.cardLabel(card) || t('sourceUnavailable');
}

interface RowProps {
  card: CardRecord;
  /** Null while a linked card's page loads. */
  label: string | null;
  writable: boolean;
  index: number;
  columns: readonly TableColumn[];
  context: CellContext;
}

// A row draws again only when its card, label, rights, place or columns change.
const TableRow = memo(function TableRow({ card, label, writable, index, columns, context }: RowProps) {
  return (
    <div role="row" className="table-row" aria-rowindex={index + 2} data-card={card.id} style={{ top: index * ROW }}>
      {columns.map((column) => (
        <div key={column.key} role="cell" className={`table-cell kind-${column.kind}`}>
          <CellFor card={card} label={label} writable={writable} column={column} context={context} />
        </div>
      ))}
    </div>
  );
});
