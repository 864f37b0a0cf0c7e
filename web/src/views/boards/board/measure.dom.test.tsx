// @vitest-environment jsdom
// The rows a windowed list observes are exactly the rows it draws: a row React drops is
// unobserved in the same commit, and nothing stays observed once the list is gone.
import { act, useRef } from 'react';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../../shell/testing/render';
import { RowHeights } from './drag/rows';
import { useMeasuredRows } from './measure';

/** The engine's side, as far as the rows go: what each observer watches, and every observe call. */
const watched = new Set<Element>();
let observeCalls = 0;
let delivered: ((entries: ResizeObserverEntry[]) => void) | null = null;

class WatchingObserver {
  readonly #mine = new Set<Element>();
  constructor(callback: (entries: ResizeObserverEntry[]) => void) {
    delivered = callback;
  }
  observe(target: Element): void {
    observeCalls++;
    this.#mine.add(target);
    watched.add(target);
  }
  unobserve(target: Element): void {
    this.#mine.delete(target);
    watched.delete(target);
  }
  disconnect(): void {
    for (const target of this.#mine) watched.delete(target);
    this.#mine.clear();
  }
}

const real = globalThis.ResizeObserver;
beforeEach(() => {
  watched.clear();
  observeCalls = 0;
  delivered = null;
  globalThis.ResizeObserver = WatchingObserver as unknown as typeof ResizeObserver;
});
let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  globalThis.ResizeObserver = real;
});

function Rows({ ids, heights }: { ids: string[]; heights: RowHeights }) {
  const list = useRef<HTMLDivElement | null>(null);
  useMeasuredRows(list, heights, ':scope > .row');
  return (
    <div ref={list}>
      {ids.map((id) => (
        <div key={id} className="row" data-card={id} />
      ))}
    </div>
  );
}

const span = (from: number, to: number) => Array.from({ length: to - from }, (_, n) => `card-${from + n}`);
const watchedIds = () => [...watched].map((row) => (row as HTMLElement).dataset.card).sort();

describe('the rows a windowed list observes', () => {
  test.each([
    { name: 'scrolled down: the rows above leave', from: span(0, 20), to: span(12, 32) },
    { name: 'scrolled far: none of the rows stay', from: span(0, 20), to: span(500, 520) },
    { name: 'emptied', from: span(0, 20), to: [] },
    { name: 'one row inserted, none leaving', from: span(0, 3), to: ['card-0', 'new', 'card-1', 'card-2'] },
  ])('$name', ({ from, to }) => {
    const heights = new RowHeights();
    view = render(<Rows ids={from} heights={heights} />);
    expect(watchedIds()).toEqual([...from].sort());
    view.rerender(<Rows ids={to} heights={heights} />);
    // Before any size is delivered: the engine holds none of the dropped rows.
    expect(watchedIds()).toEqual([...to].sort());
    for (const row of watched) expect(row.isConnected).toBe(true);
    // A row kept is not observed again (that would measure it again).
    expect(observeCalls).toBe(new Set([...from, ...to]).size);
  });

  test('the list unmounted leaves nothing observed', () => {
    view = render(<Rows ids={span(0, 20)} heights={new RowHeights()} />);
    view.unmount();
    view = null;
    expect(watched.size).toBe(0);
  });

  test('a delivered height reaches the row model, and a row gone by then is skipped', () => {
    const heights = new RowHeights();
    view = render(<Rows ids={span(0, 3)} heights={heights} />);
    const [first, second] = [...watched] as HTMLElement[];
    second!.remove();
    const entry = (target: Element, blockSize: number) => ({ target, borderBoxSize: [{ blockSize, inlineSize: 100 }] }) as unknown as ResizeObserverEntry;
    act(() => delivered!([entry(first!, 90.333), entry(second!, 40)]));
    expect(heights.height('card-0')).toBe(90.33);
    expect(heights.height('card-1')).toBe(new RowHeights().height('card-1'));
  });
});
