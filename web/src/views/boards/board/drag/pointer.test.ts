// @vitest-environment jsdom
// Touch and pen drags (which WebKitWebDriver cannot drive) share the mouse's code: the lift
// from the grip after 4 pixels, the ghost as text, the drop, and everything that cancels.

import { afterEach, describe, expect, test, vi } from 'vitest';
import { CardDrag, wheelThrough, type DragHost, type DropTarget } from './pointer';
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

  // The cover over the window takes the wheel: it scrolls what lies under the pointer instead.
  const wheelFixture = (listTop = 0) => {
    document.body.innerHTML = '<div id="area" style="overflow-x: auto; overflow-y: hidden"><div id="list" style="overflow-y: auto"><p id="tile">Card</p></div></div><div id="cover"><span id="inside"></span></div>';
    const size = (id: string, client: [number, number], full: [number, number]) => {
      const element = document.getElementById(id)!;
      Object.defineProperties(element, { clientWidth: { value: client[0] }, clientHeight: { value: client[1] }, scrollWidth: { value: full[0] }, scrollHeight: { value: full[1] } });
      return element;
    };
    // The area holds more than it shows both ways, but scrolls only across: a wheel never moves it down.
    const area = size('area', [600, 400], [3000, 800]);
    const list = size('list', [280, 300], [280, 900]);
    list.scrollTop = listTop;
    const cover = document.getElementById('cover')!;
    cover.addEventListener('wheel', wheelThrough, { passive: false });
    // The hit test's stack at the pointer: the cover and what it holds first, then the board.
    document.elementsFromPoint = () => [document.getElementById('inside')!, cover, document.getElementById('tile')!, list, area, document.body, document.documentElement];
    const wheel = (init: WheelEventInit) => {
      const event = new WheelEvent('wheel', { clientX: 100, clientY: 100, deltaX: 0, deltaY: 0, deltaMode: 0, ...init, bubbles: true, cancelable: true });
      cover.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const scrolled = () => ({ list: [list.scrollLeft, list.scrollTop], area: [area.scrollLeft, area.scrollTop] });
    return { cover, wheel, scrolled };
  };

  test.each([
    ['down over a list that can scroll: the list', { deltaY: 120 }, 0, { list: [0, 120], area: [0, 0] }, true],
    ['down over a list at its end: nothing (the area does not scroll down)', { deltaY: 120 }, 600, { list: [0, 600], area: [0, 0] }, false],
    ['across over a list: the columns area', { deltaX: 90 }, 0, { list: [0, 0], area: [90, 0] }, true],
    ['by lines: 16 pixels a line', { deltaY: 3, deltaMode: 1 }, 0, { list: [0, 48], area: [0, 0] }, true],
  ])('a wheel %s', (_name, init, top, scrolled, prevented) => {
    const fixture = wheelFixture(top);
    expect([fixture.wheel(init), fixture.scrolled()]).toEqual([prevented, scrolled]);
    // The cover stays as it is: nothing is restyled to see past it.
    expect(fixture.cover.getAttribute('style')).toBe(null);
  });

  test('wheels in a row each find their own box, up from the pointer, while each box’s overflow is read once', () => {
    const fixture = wheelFixture();
    const reads = vi.spyOn(window, 'getComputedStyle');
    try {
      expect([fixture.wheel({ deltaY: 600 }), fixture.scrolled()]).toEqual([true, { list: [0, 600], area: [0, 0] }]);
      expect([fixture.wheel({ deltaY: 120 }), fixture.scrolled()]).toEqual([false, { list: [0, 600], area: [0, 0] }]);
      expect([fixture.wheel({ deltaY: -200 }), fixture.scrolled()]).toEqual([true, { list: [0, 400], area: [0, 0] }]);
      expect([fixture.wheel({ deltaX: 90 }), fixture.scrolled()]).toEqual([true, { list: [0, 400], area: [90, 0] }]);
      // (The page's body and root stay from earlier cases, their overflow already read.)
      const read = reads.mock.calls.map(([element]) => element.id || element.tagName);
      expect([read.slice(0, 3), new Set(read).size]).toEqual([['tile', 'list', 'area'], read.length]);
    } finally {
      reads.mockRestore();
    }
  });

  test('after a drop the cover for the cursor stays until the frame that shows the drop is drawn; a drag lifted meanwhile keeps it, a cancel takes it at once', () => {
    const frames: FrameRequestCallback[] = [];
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    try {
      const { host, dropped } = setup();
      const marked = () => document.querySelectorAll('.board-drag-cover').length === 1;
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
