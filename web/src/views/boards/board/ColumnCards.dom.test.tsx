// @vitest-environment jsdom
// A long column jumped to another place (its scrollbar dragged, a script) draws the tiles there
// and stays there. The list stands in for the engine: it lays itself out at any moment React
// changes it, so a scroll past the end of what is left at that moment moves back, as the web
// view does while React swaps the tiles scrolled out for the new ones.
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { clampLikeTheEngine } from '../../../shell/testing/clamped';
import { render, type Rendered } from '../../../shell/testing/render';
import type { CardRecord } from '../../../workspace/cards/cards';
import { ColumnCards } from './ColumnCards';
import { RowHeights, ROW_GAP, ROW_GUESS } from './drag/rows';

const CARDS = 1000;
const VIEW = 548;
const PADDING = 4;

const cards = Array.from({ length: CARDS }, (_, n) => ({ id: `card-${n}`, page: null }) as unknown as CardRecord);

/** The list's scroll as the engine keeps it: within the content laid out, tiles of the guessed height. */
function laidOut(list: HTMLElement): void {
  const content = () => {
    // The held height is absolutely placed: outside the flow of tiles and spaces.
    const rows = ([...list.children] as HTMLElement[]).filter((row) => !row.classList.contains('list-held'));
    const flow = rows.reduce((sum, row) => sum + (row.classList.contains('column-space') ? parseFloat(row.style.height) : ROW_GUESS), 0) + Math.max(0, rows.length - 1) * ROW_GAP;
    const held = parseFloat(list.querySelector<HTMLElement>(':scope > .list-held')?.style.height ?? '0');
    return Math.max(flow, held) + PADDING;
  };
  Object.defineProperty(list, 'clientHeight', { get: () => VIEW });
  clampLikeTheEngine(list, list, content, VIEW);
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function column(): HTMLElement {
  const heights = new RowHeights();
  let engine: HTMLElement | null = null;
  view = render(
    <ColumnCards
      cards={cards}
      near
      heights={heights}
      reveal={null}
      revealed={() => {}}
      tile={(card) => <article key={card.id} className="board-tile" data-card={card.id} />}
      listRef={(element) => {
        if (element && element !== engine) laidOut((engine = element));
      }}
      drawn={() => {}}
    />,
  );
  return document.querySelector<HTMLElement>('.column-cards')!;
}

/** Scrolls the list, then tells of the scroll again, as the engine does after moving it back. */
function jump(list: HTMLElement, top: number): void {
  act(() => {
    list.scrollTop = top;
    list.dispatchEvent(new Event('scroll'));
  });
  act(() => list.dispatchEvent(new Event('scroll')));
}

const drawn = (list: HTMLElement) => [...list.querySelectorAll<HTMLElement>(':scope > .board-tile')].map((tile) => Number(tile.dataset.card!.slice(5)));
const pitch = ROW_GUESS + ROW_GAP;

describe('a long column jumped to another place', () => {
  test.each([
    ['from the top to the end', 0, Infinity, CARDS - 1],
    ['from the middle to the end', 500 * pitch, Infinity, CARDS - 1],
    ['from the top to the middle', 0, 600 * pitch, 600],
    ['from the end to the middle', Infinity, 400 * pitch, 400],
    ['from the middle to the top', 500 * pitch, 0, 0],
  ])('%s draws the tiles there and stays', (_name, from, to, card) => {
    const list = column();
    if (from > 0) jump(list, from === Infinity ? list.scrollHeight : from);
    const target = to === Infinity ? list.scrollHeight - VIEW : to;
    jump(list, target);
    expect(list.scrollTop).toBe(target);
    expect(drawn(list)).toContain(card);
  });
});
