// The scrolling list of a column's cards. Long columns draw only the cards near what is in
// view, with the rest standing in as space of their measured (or guessed) heights; each drawn
// tile reports its height to the column's row model.

import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { HeldHeight } from '../../../shell/ui/held';
import type { CardRecord } from '../../../workspace/cards/cards';
import { drawnRows, layoutRows, ROW_GAP, type RowHeights } from './drag/rows';
import { useMeasuredRows } from './measure';

export interface ColumnCardsProps {
  cards: readonly CardRecord[];
  /** The column is in view or next to it; a column further away draws no tiles. */
  near: boolean;
  heights: RowHeights;
  /** A card to bring into view and focus once drawn. */
  reveal: string | null;
  revealed: () => void;
  tile: (card: CardRecord) => ReactNode;
  /** What follows the cards inside the list (the composer). */
  children?: ReactNode;
  listRef: (element: HTMLDivElement | null) => void;
  /** Told the pages of the linked cards drawn, after each render; null once the list is gone. */
  drawn: (pages: ReadonlySet<string> | null) => void;
}

export function ColumnCards({ cards, near, heights, reveal, revealed, tile, children, listRef, drawn }: ColumnCardsProps) {
  const list = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const ids = useMemo(() => cards.map((card) => card.id), [cards]);
  const layout = layoutRows(ids, heights);
  // A card to reveal is drawn wherever its column is.
  const span = near || (reveal !== null && ids.includes(reveal)) ? drawnRows(layout, view.top, view.height) : { start: ids.length, end: ids.length };
  const windowed = span.start > 0 || span.end < ids.length;

  // A changed height redraws a windowed column's spacers.
  useMeasuredRows(list, heights, ':scope > .board-tile');

  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const update = () => setView((held) => (held.top === element.scrollTop && held.height === element.clientHeight ? held : { top: element.scrollTop, height: element.clientHeight }));
    update();
    element.addEventListener('scroll', update, { passive: true });
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    resize?.observe(element);
    return () => {
      element.removeEventListener('scroll', update);
      resize?.disconnect();
    };
  }, []);

  // A card to reveal: scrolled into the drawn window by the row model, focused once drawn.
  useLayoutEffect(() => {
    if (reveal === null) return;
    const at = ids.indexOf(reveal);
    const element = list.current;
    if (at < 0 || !element) return;
    const drawn = element.querySelector<HTMLElement>(`:scope > [data-card="${CSS.escape(reveal)}"]`);
    if (drawn) {
      drawn.focus({ preventScroll: true });
      drawn.scrollIntoView({ block: 'nearest' });
      revealed();
      return;
    }
    element.scrollTop = Math.max(0, layout.tops[at]! - element.clientHeight / 3);
    setView({ top: element.scrollTop, height: element.clientHeight });
  });

  const shown = cards.slice(span.start, span.end);
  // Only the drawn tiles' pages load: loading every linked page would push the others out of memory.
  const told = useRef(drawn);
  told.current = drawn;
  useLayoutEffect(() => {
    const pages = new Set<string>();
    for (const card of shown) if (card.page !== null) pages.add(card.page);
    drawn(pages);
  });
  useLayoutEffect(() => () => told.current(null), []);
  return (
    <div
      ref={(element) => {
        list.current = element;
        listRef(element);
      }}
      className={`column-cards${windowed ? ' windowed' : ''}`}
    >
      {windowed && <HeldHeight height={layout.total} />}
      {span.start > 0 && <div className="column-space" style={{ height: span.start < ids.length ? layout.tops[span.start]! - ROW_GAP : layout.total }} aria-hidden />}
      {shown.map((card) => tile(card))}
      {span.end < ids.length && <div className="column-space" style={{ height: layout.total - layout.bottoms[span.end - 1]! - ROW_GAP }} aria-hidden />}
      {children}
    </div>
  );
}
