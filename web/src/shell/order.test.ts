// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { applyOrder, dragReorder, dropTargetAt, moveByStep, moveKey, orderKeyDown, scrollStep, type OrderHandlers } from './order';

describe('moveKey', () => {
  const keys = ['a', 'b', 'c', 'd'];
  test.each([
    ['a', 'c', false, ['b', 'a', 'c', 'd']],
    ['a', 'c', true, ['b', 'c', 'a', 'd']],
    ['d', 'a', false, ['d', 'a', 'b', 'c']],
    ['b', 'a', true, undefined], // after the row right above it: its own place
    ['b', 'c', false, undefined],
    ['b', 'b', false, undefined],
    ['x', 'a', false, undefined],
    ['a', 'x', false, undefined],
  ])('%s to %s (after %s)', (moved, target, after, want) => expect(moveKey(keys, moved, target, after)).toEqual(want));
});

describe('applyOrder', () => {
  const items = ['a', 'b', 'c', 'd'];
  test.each([
    [undefined, ['a', 'b', 'c', 'd']],
    [[], ['a', 'b', 'c', 'd']],
    [['c', 'a'], ['c', 'a', 'b', 'd']],
    [['z', 'd', 'y'], ['d', 'a', 'b', 'c']],
  ])('stored %j', (order, want) => expect(applyOrder(items, order, (x) => x)).toEqual(want));
});

function handlers(keys: string[] | undefined, commit = vi.fn()): OrderHandlers & { commit: ReturnType<typeof vi.fn> } {
  return { keys: () => keys, commit };
}

describe('moves by step', () => {
  test.each([
    ['a', 1, ['b', 'a', 'c']],
    ['c', -1, ['a', 'c', 'b']],
    ['c', 1, null],
    ['a', -1, null],
  ] as const)('%s by %d', (key, step, want) => {
    const h = handlers(['a', 'b', 'c']);
    expect(moveByStep(h, 'g', key, step)).toBe(want !== null);
    if (want) expect(h.commit).toHaveBeenCalledWith('g', want, key);
    else expect(h.commit).not.toHaveBeenCalled();
  });

  test('nothing while the group cannot be reordered', () => {
    const h = handlers(undefined);
    expect(moveByStep(h, 'g', 'a', 1)).toBe(false);
  });

  test('Alt+Down on a focused row, but not with Shift or during composition', () => {
    const row = document.createElement('li');
    row.dataset.orderGroup = 'g';
    row.dataset.orderKey = 'a';
    const button = document.createElement('button');
    row.append(button);
    document.body.append(row);
    const h = handlers(['a', 'b']);
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true, ...init });
      Object.defineProperty(event, 'target', { value: button });
      return orderKeyDown(h, event);
    };
    expect(press({ altKey: true, shiftKey: true })).toBe(false);
    expect(press({ altKey: true, isComposing: true })).toBe(false);
    expect(press({})).toBe(false);
    expect(press({ altKey: true })).toBe(true);
    expect(h.commit).toHaveBeenCalledWith('g', ['b', 'a'], 'a');
    row.remove();
  });
});

describe('drop targets', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  // Three rows of 40 pixels from y = 0 in a container 120 pixels tall.
  function list() {
    const root = document.createElement('ul');
    const rows = ['a', 'b', 'c'].map((key, i) => {
      const row = document.createElement('li');
      row.dataset.orderGroup = 'g';
      row.dataset.orderKey = key;
      row.getBoundingClientRect = () => ({ left: 0, right: 200, top: i * 40, bottom: i * 40 + 40, width: 200, height: 40 }) as DOMRect;
      root.append(row);
      return row;
    });
    root.getBoundingClientRect = () => ({ left: 0, right: 200, top: 0, bottom: 120, width: 200, height: 120 }) as DOMRect;
    document.body.append(root);
    document.elementFromPoint = (_x: number, y: number) => rows[Math.floor(y / 40)] ?? null;
    const drag = { root, row: rows[0]!, group: 'g', key: 'a', keys: ['a', 'b', 'c'], scroller: root, tolerance: 0, finger: false };
    return { drag, rows };
  }

  test.each([
    ['the upper half of the row below: its own place', 45, null],
    ['the lower half of the second row', 70, 'after'],
    ['the upper half of the third row', 85, 'before'],
    ['above the container', -5, null],
    ['below the container', 125, null],
  ])('%s', (_, y, position) => {
    const { drag } = list();
    const target = dropTargetAt(drag, 100, y, { keys: () => drag.keys, commit: () => {} });
    expect(target?.position ?? null).toBe(position);
  });

  test('the middle band drops inside where the owner allows it', () => {
    const { drag } = list();
    const target = dropTargetAt(drag, 100, 60, { keys: () => drag.keys, commit: () => {}, inside: (_g, _k, t) => t === 'b' });
    expect(target).toMatchObject({ key: 'b', position: 'inside' });
  });

  test('beside the container by more than the tolerance is no target', () => {
    const { drag } = list();
    expect(dropTargetAt(drag, 230, 70, { keys: () => drag.keys, commit: () => {} })).toBeNull();
    expect(dropTargetAt({ ...drag, tolerance: 40 }, 230, 70, { keys: () => drag.keys, commit: () => {} })?.position).toBe('after');
  });
});

describe('auto-scroll', () => {
  test.each([
    ['the middle', 200, 0],
    ['the bottom edge, mouse', 400, 16],
    ['half into the bottom zone', 380, 4],
    ['the top edge', 0, -16],
    ['a long frame is capped', 400, 32, 100],
    ['a slow step is at least one pixel', 361, 1],
  ])('%s', (_, y, want, frame = 16) => expect(scrollStep(0, 400, y, false, frame)).toBeCloseTo(want, 5));

  test('a finger scrolls slower, over a wider zone', () => {
    expect(scrollStep(0, 400, 400, true, 16)).toBeCloseTo(12.8, 5);
    expect(scrollStep(0, 400, 350, true, 16)).toBeGreaterThan(0);
    expect(scrollStep(0, 400, 350, false, 16)).toBe(0);
  });
});

describe('dragging', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  // Rows a, b, c of 40 pixels, each with a main handle and a touch grip.
  function setup(keys: () => string[] | undefined = () => ['a', 'b', 'c']) {
    const root = document.createElement('ul');
    const rows = ['a', 'b', 'c'].map((key, i) => {
      const row = document.createElement('li');
      row.dataset.orderGroup = 'g';
      row.dataset.orderKey = key;
      row.innerHTML = `<button data-order-handle>${key}</button><button class="order-grip" data-order-handle></button>`;
      row.getBoundingClientRect = () => ({ left: 0, right: 200, top: i * 40, bottom: i * 40 + 40, width: 200, height: 40 }) as DOMRect;
      root.append(row);
      return row;
    });
    root.getBoundingClientRect = () => ({ left: 0, right: 200, top: 0, bottom: 120, width: 200, height: 120 }) as DOMRect;
    document.body.append(root);
    document.elementFromPoint = (_x: number, y: number) => rows[Math.floor(y / 40)] ?? null;
    const commit = vi.fn();
    const drag = dragReorder(() => root, () => ({ keys: (group) => (group === 'g' ? keys() : undefined), commit }));
    root.addEventListener('pointerdown', (e) => drag.onPointerDown(e as PointerEvent));
    return { root, rows, commit, drag };
  }

  function send(target: EventTarget, type: string, y: number, pointerType = 'mouse', buttons = 1) {
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: 100, clientY: y, button: 0, buttons });
    Object.defineProperties(event, { pointerId: { value: 1 }, pointerType: { value: pointerType }, isPrimary: { value: true } });
    target.dispatchEvent(event);
  }

  test('a mouse drag by the handle to the lower half of the last row commits', () => {
    const { rows, commit } = setup();
    send(rows[0]!.querySelector('button')!, 'pointerdown', 10);
    send(window, 'pointermove', 20);
    expect(rows[0]!.hasAttribute('data-order-dragging')).toBe(true);
    expect(document.querySelector('.navigation-drag-label')?.textContent).toBe('a');
    send(window, 'pointerup', 110, 'mouse', 0);
    expect(commit).toHaveBeenCalledWith('g', ['b', 'c', 'a'], 'a');
    expect(rows[0]!.hasAttribute('data-order-dragging')).toBe(false);
    expect(document.querySelector('.navigation-drag-label')).toBeNull();
  });

  test('a release without coordinates drops where the last move was', () => {
    const { rows, commit } = setup();
    send(rows[0]!.querySelector('button')!, 'pointerdown', 10);
    send(window, 'pointermove', 110);
    const release = new MouseEvent('pointerup', { bubbles: true, cancelable: true, clientX: 0, clientY: 0, button: 0, buttons: 0 });
    Object.defineProperties(release, { pointerId: { value: 1 }, pointerType: { value: 'mouse' }, isPrimary: { value: true } });
    window.dispatchEvent(release);
    expect(commit).toHaveBeenCalledWith('g', ['b', 'c', 'a'], 'a');
  });

  test('a move under the threshold is no drag', () => {
    const { rows, commit } = setup();
    send(rows[0]!.querySelector('button')!, 'pointerdown', 10);
    send(window, 'pointermove', 13);
    send(window, 'pointerup', 13, 'mouse', 0);
    expect(commit).not.toHaveBeenCalled();
  });

  test('a finger starts only on the grip', () => {
    const { rows, commit } = setup();
    send(rows[0]!.querySelector('button')!, 'pointerdown', 10, 'touch');
    send(window, 'pointermove', 30, 'touch');
    send(window, 'pointerup', 110, 'touch', 0);
    expect(commit).not.toHaveBeenCalled();
    send(rows[0]!.querySelector('.order-grip')!, 'pointerdown', 10, 'touch');
    send(window, 'pointermove', 30, 'touch');
    send(window, 'pointerup', 110, 'touch', 0);
    expect(commit).toHaveBeenCalledWith('g', ['b', 'c', 'a'], 'a');
  });

  test('keys that changed meanwhile, Escape and a release without buttons cancel', () => {
    let keys = ['a', 'b', 'c'];
    const { rows, commit } = setup(() => keys);
    const start = () => {
      send(rows[0]!.querySelector('button')!, 'pointerdown', 10);
      send(window, 'pointermove', 30);
    };
    start();
    keys = ['c', 'b', 'a'];
    send(window, 'pointerup', 110, 'mouse', 0);
    keys = ['a', 'b', 'c'];
    start();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    send(window, 'pointerup', 110, 'mouse', 0);
    start();
    send(window, 'pointermove', 60, 'mouse', 0);
    send(window, 'pointerup', 110, 'mouse', 0);
    expect(commit).not.toHaveBeenCalled();
    expect(rows[0]!.hasAttribute('data-order-dragging')).toBe(false);
  });

  test('the click after a mouse drag is swallowed', () => {
    const { rows, drag } = setup();
    send(rows[0]!.querySelector('button')!, 'pointerdown', 10);
    send(window, 'pointermove', 30);
    send(window, 'pointerup', 110, 'mouse', 0);
    const click = new MouseEvent('click', { cancelable: true });
    drag.onClickCapture(click);
    expect(click.defaultPrevented).toBe(true);
    const next = new MouseEvent('click', { cancelable: true });
    drag.onClickCapture(next);
    expect(next.defaultPrevented).toBe(false);
  });
});
