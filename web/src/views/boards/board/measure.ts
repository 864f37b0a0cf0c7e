// Measured heights of a windowed list's drawn rows: one observer per list, each row observed once
// while it is drawn, and a redraw when a height the row model held changed.

import { useLayoutEffect, useMemo, useState, type RefObject } from 'react';
import type { RowHeights } from './drag/rows';

/** Reports the heights of the rows `selector` finds in `list` (each with `data-card`) to `heights`. */
export function useMeasuredRows(list: RefObject<HTMLElement | null>, heights: RowHeights, selector: string): void {
  const [, measured] = useState(0);
  const observer: ResizeObserver | null = useMemo(
    () =>
      typeof ResizeObserver === 'function'
        ? new ResizeObserver((entries) => {
            let changed = false;
            for (const entry of entries) {
              const target = entry.target as HTMLElement;
              const id = target.dataset.card;
              // A row that left the list reports no size; its last height stands.
              if (!target.isConnected) continue;
              const size = entry.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight;
              if (id && heights.measure(id, Math.round(size * 100) / 100)) changed = true;
            }
            if (changed) measured((n) => n + 1);
          })
        : null,
    [heights],
  );
  // The rows observed now. A row React dropped is unobserved in the same commit: the engine is
  // never left holding an element that is gone from the list.
  const observed = useMemo(() => new Set<Element>(), [observer]);
  useLayoutEffect(
    () => () => {
      observer?.disconnect();
      observed.clear();
    },
    [observer, observed],
  );
  useLayoutEffect(() => {
    const element = list.current;
    if (!observer) return;
    const rows = new Set<Element>(element ? element.querySelectorAll<HTMLElement>(selector) : []);
    for (const row of observed) {
      if (rows.has(row)) continue;
      observer.unobserve(row);
      observed.delete(row);
    }
    // Observing a row again would measure it again: only the rows new to the list are observed.
    for (const row of rows) {
      if (observed.has(row)) continue;
      observed.add(row);
      observer.observe(row);
    }
  });
}
