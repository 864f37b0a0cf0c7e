// @vitest-environment jsdom
// A long inbox draws the rows near what its scroller shows and stands in for the others with
// their height; each drawn row says its place among all shown rows.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clampLikeTheEngine } from '../../../shell/testing/clamped';
import '../../../shell/testing/render';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { InboxRows, type RowsProps } from './InboxBoard';

const card = (n: number): CardRecord => ({ id: `card-${n}`, version: 1, block: null, page: null, data: { title: `Idea ${n}`, inboxAt: 1_700_000_000_000 + n, boards: [] } }) as unknown as CardRecord;
const cards = (count: number) => Array.from({ length: count }, (_, n) => card(n));

let root: Root | null = null;
let scroller: HTMLDivElement | null = null;
afterEach(() => {
  if (root) act(() => root!.unmount());
  scroller?.remove();
  root = null;
  scroller = null;
  vi.restoreAllMocks();
});

/** The rows inside a scroller 600 px high whose list starts at its top. */
function show(shown: readonly CardRecord[]) {
  scroller = document.createElement('div');
  scroller.style.overflowY = 'auto';
  Object.defineProperty(scroller, 'clientHeight', { value: 600 });
  document.body.append(scroller);
  const box = scroller;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const top = this.classList.contains('inbox-rows') ? -box.scrollTop : 0;
    return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => null } as DOMRect;
  });
  const props: RowsProps = {
    shown,
    work: {} as Work,
    tree: 0,
    covers: false,
    t: (key) => key,
    locale: 'en',
    now: 1_700_000_000_000,
    canOpen: true,
    canMove: false,
    draggable: false,
    actions: { current: { open() {}, move() {}, archive() {}, menu() {}, down() {} } },
    lifted: null,
  };
  const held = createRoot(box);
  root = held;
  act(() => held.render(<InboxRows {...props} />));
  return { props, rerender: (next: Partial<RowsProps>) => act(() => held.render(<InboxRows {...props} {...next} />)) };
}

const drawn = () => [...document.querySelectorAll<HTMLElement>('.inbox-row')];
const spaces = () => [...document.querySelectorAll<HTMLElement>('.inbox-rows-space')].map((el) => parseFloat(el.style.height));

describe('the inbox rows', () => {
  it('draws every row of a short inbox', () => {
    show(cards(40));
    expect(drawn()).toHaveLength(40);
    expect(spaces()).toEqual([]);
  });

  it('draws a long inbox near the top, the rest as its guessed height', () => {
    show(cards(5000));
    const rows = drawn();
    expect(rows.length).toBeGreaterThan(10);
    expect(rows.length).toBeLessThan(60);
    expect(rows[0]!.getAttribute('aria-posinset')).toBe('1');
    expect(rows[0]!.getAttribute('aria-setsize')).toBe('5000');
    expect(spaces()).toEqual([(5000 - rows.length) * 52]);
  });

  it('follows its scroller down and keeps the list its whole height', () => {
    show(cards(5000));
    act(() => {
      scroller!.scrollTop = 104_000;
      scroller!.dispatchEvent(new Event('scroll'));
    });
    const rows = drawn();
    const first = Number(rows[0]!.getAttribute('aria-posinset'));
    // 480 px drawn above what is shown: the row at 104,000 - 480 px comes first.
    expect(first).toBe(Math.floor((104_000 - 480) / 52) + 1);
    expect(rows.map((row) => row.dataset.card)).toContain(`card-${104_000 / 52}`);
    const [above, below] = spaces();
    expect(above).toBe((first - 1) * 52);
    expect(above! + rows.length * 52 + below!).toBe(5000 * 52);
  });

  it('draws the top of the new rows when the shown rows change', () => {
    const { rerender } = show(cards(5000));
    rerender({ shown: cards(300).filter((_, n) => n % 2 === 0) });
    const rows = drawn();
    expect(rows[0]!.dataset.card).toBe('card-0');
    expect(rows[0]!.getAttribute('aria-setsize')).toBe('150');
    expect(rows.length).toBeLessThan(60);
  });
});

describe('a long inbox jumped to another place', () => {
  /** The scroller's scroll as the engine keeps it: within the content laid out, rows of the guessed height. */
  function laidOut(box: HTMLDivElement): void {
    const list = box.querySelector<HTMLElement>('.inbox-rows')!;
    const content = () => {
      // The held height is absolutely placed: outside the flow of rows and spaces.
      const flow = ([...list.children] as HTMLElement[]).filter((row) => !row.classList.contains('list-held'));
      const height = flow.reduce((sum, row) => sum + (row.classList.contains('inbox-rows-space') ? parseFloat(row.style.height) : 52), 0);
      const held = parseFloat(list.querySelector<HTMLElement>(':scope > .list-held')?.style.height ?? '0');
      return Math.max(height, held);
    };
    clampLikeTheEngine(box, list, content, 600);
  }

  /** Scrolls, then tells of the scroll again, as the engine does after moving it back. */
  function jump(top: number): void {
    act(() => {
      scroller!.scrollTop = top;
      scroller!.dispatchEvent(new Event('scroll'));
    });
    act(() => scroller!.dispatchEvent(new Event('scroll')));
  }

  it.each([
    ['from the top to the end', 0, Infinity, 999],
    ['from the middle to the end', 500 * 52, Infinity, 999],
    ['from the top to the middle', 0, 600 * 52, 600],
    ['from the end to the middle', Infinity, 400 * 52, 400],
    ['from the middle to the top', 500 * 52, 0, 0],
  ])('%s draws the rows there and stays', (_name, from, to, row) => {
    show(cards(1000));
    laidOut(scroller!);
    if (from > 0) jump(from === Infinity ? scroller!.scrollHeight : from);
    const target = to === Infinity ? scroller!.scrollHeight - 600 : to;
    jump(target);
    expect(scroller!.scrollTop).toBe(target);
    expect(drawn().map((el) => el.dataset.card)).toContain(`card-${row}`);
  });
});
