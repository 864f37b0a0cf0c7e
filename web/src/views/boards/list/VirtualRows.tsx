// A scrolling box of rows of one height that builds only the rows near the view.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { windowAt } from '../../../shell/ui/virtual';

export interface VirtualRowsProps {
  count: number;
  rowHeight: number;
  className: string;
  label: string;
  role?: string;
  /** The row at an index, placed by the box at its height. */
  row: (index: number, top: number) => ReactNode;
  /** Told the width of the box when it changes (the gallery counts its columns by it). */
  onWidth?: (width: number) => void;
  /** Told which rows are built when that changes. */
  onSpan?: (start: number, end: number) => void;
}

export function VirtualRows({ count, rowHeight, className, label, role = 'list', row, onWidth, onSpan }: VirtualRowsProps) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const width = useRef(onWidth);
  width.current = onWidth;
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => {
      setView({ top: element.scrollTop, height: element.clientHeight });
      width.current?.(element.clientWidth);
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);
  const span = windowAt(count, view.top, view.height, rowHeight);
  const told = useRef(onSpan);
  told.current = onSpan;
  useEffect(() => told.current?.(span.start, span.end), [span.start, span.end]);
  const rows: ReactNode[] = [];
  for (let index = span.start; index < span.end; index++) rows.push(row(index, index * rowHeight));
  return (
    <div ref={box} className={`virtual-rows ${className}`} role={role} aria-label={label} onScroll={(event) => setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}>
      <div className="virtual-rows-body" style={{ height: count * rowHeight }}>
        {rows}
      </div>
    </div>
  );
}
