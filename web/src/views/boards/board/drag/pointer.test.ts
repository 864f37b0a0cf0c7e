// @vitest-environment jsdom
// Touch and pen drags (which WebKitWebDriver cannot drive) share the mouse's code: the lift
// from the grip after 4 pixels, the ghost as text, the drop, and everything that cancels.

import { afterEach, describe, expect, test, vi } from 'vitest';
import { CardDrag, type DragHost, type DropTarget } from './pointer';
import { layoutRows, RowHeights } from './rows';

function box(element: HTMLElement, left: number, top: number, width: number, height: number): void {
  element.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) });
}

function pointer(type: string, init: { id?: number; kind?: string; x: number; y: number }): PointerEvent {
  const event = new MouseEvent(type, { clientX: init.x, clientY: init.y, bubbles: true, cancelable: true }) as PointerEvent;
  Object.defineProperty(event, 'pointerId', { value: init.id ?? 1 });
  Object.defineProperty(event, 'pointerType', { value: init.kind ?? 'touch' });
  return event;
}

function setup() {
  document.body.innerHTML = '<div id="area"><section id="a"><div id="la"></div></section><section id="b"><div id="lb"><article data-card="x"></article></div></section></div>';
  const area = document.getElementById('area')!;
  box(area, 0, 0, 600, 400);
  box(document.getElementById('a')!, 0, 0, 280, 400);
  box(document.getElementById('b')!, 300, 0, 280, 400);
  box(document.getElementById('la')!, 0, 40, 280, 360);
  box(document.getElementById('lb')!, 300, 40, 280, 360);
  const heights = new RowHeights();
  const dropped: [string, DropTarget][] = [];
  const lifts: (string | null)[] = [];
  const host: DragHost = {
    area: () => area,
    columns: () => [
      { key: 'a', element: document.getElementById('a')!, list: document.getElementById('la'), manual: true, accepts: true },
      { key: 'b', element: document.getElementById('b')!, list: document.getElementById('lb'), manual: true, accepts: true },
    ],
    rows: (key) => (key === 'b' ? { ids: ['x'], layout: layoutRows(['x'], heights) } : { ids: [], layout: layoutRows([], heights) }),
    jumps: () => [],
    label: () => '<b>Card</b>',
    lifted: (id) => lifts.push(id),
    drop: (id, target) => dropped.push([id, target]),
  };
  return { host, dropped, lifts };
}

/** Whether text selection may start: a held card keeps any from starting, anywhere. */
const selects = () => document.body.dispatchEvent(new Event('selectstart', { bubbles: true, cancelable: true }));

afterEach(() => {
  document.body.innerHTML = '';
  document.documentElement.className = '';
});

describe('touch and pen drags', () => {
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  if (typeof CSS === 'undefined') vi.stubGlobal('CSS', { escape: (text: string) => text });

  test('a finger elsewhere on the tile scrolls: no drag starts', () => {
    const { host, lifts } = setup();
    const drag = new CardDrag(host, 'c', pointer('pointerdown', { x: 10, y: 50 }), false);
    expect(drag.active).toBe(false);
    window.dispatchEvent(pointer('pointermove', { x: 200, y: 60 }));
    expect(lifts).toEqual([]);
  });

  test('from the grip: lifted after 4 pixels, the ghost shows the name as text, the drop lands on the column under the finger', () => {
    const { host, lifts, dropped } = setup();
    new CardDrag(host, 'c', pointer('pointerdown', { x: 10, y: 50, kind: 'pen' }), true);
    window.dispatchEvent(pointer('pointermove', { id: 1, x: 12, y: 52 }));
    expect([lifts, selects()]).toEqual([[], false]);
    window.dispatchEvent(pointer('pointermove', { id: 1, x: 14, y: 52 }));
    expect([lifts, selects()]).toEqual([['c'], false]);
    const ghost = document.querySelector('.board-ghost')!;
    expect([ghost.textContent, ghost.children.length]).toEqual(['<b>Card</b>', 0]);
    window.dispatchEvent(pointer('pointermove', { id: 1, x: 400, y: 60 }));
    expect(document.getElementById('b')!.classList.contains('drag-over')).toBe(true);
    expect(document.querySelector('[data-card="x"]')!.classList.contains('drop-above')).toBe(true);
    window.dispatchEvent(pointer('pointerup', { id: 1, x: 400, y: 300 }));
    expect(dropped).toEqual([['c', { column: 'b', after: false }]]);
    expect([lifts.at(-1), document.querySelectorAll('.drag-over, .drop-above, .board-ghost').length, selects()]).toEqual([null, 0, true]);
  });

  test('after a drop the root keeps its drag mark until the frame that shows the drop is drawn; a drag lifted meanwhile keeps it, a cancel takes it at once', () => {
    const frames: FrameRequestCallback[] = [];
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    try {
      const { host, dropped } = setup();
      const marked = () => document.documentElement.classList.contains('board-dragging');
      const lift = (id: number) => {
        new CardDrag(host, 'c', pointer('pointerdown', { id, x: 10, y: 50 }), true);
        window.dispatchEvent(pointer('pointermove', { id, x: 400, y: 60 }));
      };
      const drawFrame = () => frames.splice(0).forEach((run) => run(0));
      lift(1);
      window.dispatchEvent(pointer('pointerup', { id: 1, x: 400, y: 300 }));
      expect([dropped.length, marked()]).toEqual([1, true]);
      drawFrame();
      expect(marked()).toBe(true);
      vi.runAllTimers();
      expect(marked()).toBe(false);

      lift(2);
      window.dispatchEvent(pointer('pointerup', { id: 2, x: 400, y: 300 }));
      lift(3);
      drawFrame();
      vi.runAllTimers();
      expect(marked()).toBe(true);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      expect([dropped.length, marked()]).toEqual([2, false]);
    } finally {
      vi.useRealTimers();
      vi.stubGlobal('requestAnimationFrame', () => 0);
    }
  });

  test.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['another pointer', () => window.dispatchEvent(pointer('pointerdown', { id: 2, x: 0, y: 0 }))],
    ['pointer cancel', () => window.dispatchEvent(pointer('pointercancel', { id: 1, x: 0, y: 0 }))],
    ['blur', () => window.dispatchEvent(new Event('blur'))],
    ['page hide', () => window.dispatchEvent(new Event('pagehide'))],
  ])('%s cancels without a drop and leaves no marks', (_name, cancel) => {
    const { host, dropped, lifts } = setup();
    new CardDrag(host, 'c', pointer('pointerdown', { x: 10, y: 50 }), true);
    window.dispatchEvent(pointer('pointermove', { x: 400, y: 60 }));
    cancel();
    window.dispatchEvent(pointer('pointerup', { x: 400, y: 60 }));
    expect(dropped).toEqual([]);
    expect(lifts).toEqual(['c', null]);
    expect(document.querySelectorAll('.drag-over, .drop-above, .drop-below, .board-ghost').length).toBe(0);
    expect(selects()).toBe(true);
  });
});
