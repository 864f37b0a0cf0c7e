// @vitest-environment jsdom
// Inbox cards dragged onto the board beside the dock: which columns take them, the place a drop
// names in the service's order, and the marks of their own that the drag leaves and takes away.

import { afterEach, describe, expect, test, vi } from 'vitest';
import { CardDrag, type DragHost, type DropTarget } from '../board/drag/pointer';
import { layoutRows, RowHeights } from '../board/drag/rows';
import { anchorIndex, anchorOf, INBOX_MARKS, takesInbox } from './drop';

describe('inbox drop targets', () => {
  test.each([
    ['lists', 'list', 'L1', true],
    ['lists', 'unlisted', 'unlisted', true],
    ['status', 'unlisted', 'unlisted', true],
    ['status', 'status', 'todo', false],
    ['status', 'list', 'review', false],
    ['priority', 'priority', 'high', false],
  ])('grouping %s, a %s column (%s): takes an inbox card %s', (by, kind, key, takes) => {
    expect(takesInbox(by, kind, key)).toBe(takes);
  });

  const ids = ['a', 'b', 'c'];
  test.each<[string, number, DropTarget]>([
    ['above the first card', 0, { column: 'L', anchor: 'a', after: false }],
    ['below the first card', 1, { column: 'L', anchor: 'a', after: true }],
    ['below the last card', 3, { column: 'L', anchor: 'c', after: true }],
    ['at the end of the column', 3, { column: 'L', after: false }],
    // The board beside may show a card the service's order no longer holds there.
    ['beside a card the order lacks', 3, { column: 'L', anchor: 'gone', after: false }],
  ])('a drop %s is index %i of the list', (_name, index, target) => {
    const anchor = anchorOf('B', target);
    expect([anchor.board, anchor.list]).toEqual(['B', 'L']);
    expect(anchorIndex(ids, anchor)).toBe(index);
  });
});

describe('an inbox drag over the columns', () => {
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  if (typeof CSS === 'undefined') vi.stubGlobal('CSS', { escape: (text: string) => text });
  afterEach(() => {
    document.body.innerHTML = '';
    document.documentElement.className = '';
  });

  function box(element: HTMLElement, left: number, top: number, width: number, height: number): void {
    element.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) });
  }
  function mouse(type: string, x: number, y: number): PointerEvent {
    const event = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true }) as PointerEvent;
    Object.defineProperty(event, 'pointerId', { value: 1 });
    Object.defineProperty(event, 'pointerType', { value: 'mouse' });
    return event;
  }

  test('marks a taking column and the row edge with the inbox attributes, skips a status column, and removes every mark at the drop', () => {
    document.body.innerHTML = '<div id="area"><section id="todo"></section><section id="L"><div id="list"><article data-card="x"></article></div></section></div>';
    const area = document.getElementById('area')!;
    box(area, 0, 0, 600, 400);
    box(document.getElementById('todo')!, 0, 0, 280, 400);
    box(document.getElementById('L')!, 300, 0, 280, 400);
    box(document.getElementById('list')!, 300, 40, 280, 360);
    const heights = new RowHeights();
    const dropped: DropTarget[] = [];
    const host: DragHost = {
      marks: INBOX_MARKS,
      area: () => area,
      columns: () => [
        { key: 'todo', element: document.getElementById('todo')!, list: null, manual: true, accepts: false },
        { key: 'L', element: document.getElementById('L')!, list: document.getElementById('list'), manual: true, accepts: true },
      ],
      rows: (key) => (key === 'L' ? { ids: ['x'], layout: layoutRows(['x'], heights) } : undefined),
      jumps: () => [],
      label: () => 'Inbox card',
      lifted: () => {},
      drop: (_id, target) => dropped.push(target),
    };
    new CardDrag(host, 'c', mouse('pointerdown', 900, 50), false);
    window.dispatchEvent(mouse('pointermove', 100, 60));
    expect(document.querySelectorAll('[data-inbox-drop], .drag-over').length).toBe(0);
    // Below the middle of the only row (72 px high from the list's top at 40).
    window.dispatchEvent(mouse('pointermove', 400, 100));
    expect(document.getElementById('L')!.hasAttribute('data-inbox-drop')).toBe(true);
    expect(document.querySelector('[data-card="x"]')!.getAttribute('data-inbox-edge')).toBe('below');
    expect(document.querySelectorAll('.drag-over, .drop-below').length).toBe(0);
    window.dispatchEvent(mouse('pointermove', 400, 50));
    expect(document.querySelector('[data-card="x"]')!.getAttribute('data-inbox-edge')).toBe('above');
    window.dispatchEvent(mouse('pointerup', 400, 50));
    expect(dropped).toEqual([{ column: 'L', anchor: 'x', after: false }]);
    expect(document.querySelectorAll('[data-inbox-drop], [data-inbox-edge], .board-ghost').length).toBe(0);
  });
});
