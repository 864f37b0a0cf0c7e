import { describe, expect, test } from 'vitest';
import { boxesMeet, connectionPath, gridShift, routeAt, toolbarPlace } from './geometry';
import type { EdgeData } from './page';

const card = (x: number, y: number) => ({ x, y, width: 200, height: 100 });
const edge = (extra: Partial<EdgeData> = {}): EdgeData => ({ id: 'e', fromNode: 'a', toNode: 'b', ...extra });

describe('what a connection covers', () => {
  // Two cards far apart on one row: the curve between them crosses views that hold neither card.
  const route = connectionPath(edge(), card(-5000, 0), card(5000, 0), false);
  test.each([
    ['a view between the cards, on the curve', { x: -100, y: 0, width: 200, height: 100 }, true],
    ['a view just short of the right card', { x: 4900, y: 20, width: 60, height: 60 }, true],
    ['a view above the curve', { x: -100, y: -2000, width: 200, height: 100 }, false],
    ['a view beyond both cards', { x: 9000, y: 0, width: 100, height: 100 }, false],
  ])('%s', (_, view, meets) => {
    expect(boxesMeet(route.box, view)).toBe(meets);
  });

  test('the box holds the arrow heads and the label', () => {
    const plain = connectionPath(edge(), card(0, 0), card(0, 400), false);
    const labelled = connectionPath(edge({ label: 'a label long enough to reach past the curve' }), card(0, 0), card(0, 400), false);
    expect(plain.box.x).toBeLessThan(plain.from.x - 10);
    expect(labelled.box.width).toBeGreaterThan(plain.box.width + 200);
  });
});

describe('finding a connection drawn without an element of its own', () => {
  const a = { route: connectionPath(edge(), card(0, 0), card(600, 0), false) };
  const b = { route: connectionPath(edge(), card(0, 300), card(600, 300), false) };
  test('the curve nearest to the point, within reach', () => {
    expect(routeAt([a, b], { x: 400, y: 52 }, 7)).toBe(a);
    expect(routeAt([a, b], { x: 400, y: 347 }, 7)).toBe(b);
    expect(routeAt([a, b], { x: 400, y: 200 }, 7)).toBeNull();
    expect(routeAt([], { x: 400, y: 50 }, 7)).toBeNull();
  });
});

describe('the dot grid layer', () => {
  test.each([
    ['the origin on the edge', 0, 32],
    ['the origin inside the plane', 70, 32],
    ['the origin left of the plane', -70, 32],
    ['a fractional step far away', -123456.75, 9.6],
  ])('%s: starts within the step before the edge, on the lattice of the origin', (_name, at, step) => {
    const shift = gridShift(at, step);
    expect(shift).toBeGreaterThanOrEqual(-step);
    expect(shift).toBeLessThan(0);
    const steps = (at - shift) / step;
    expect(Math.abs(steps - Math.round(steps))).toBeLessThan(1e-6);
  });
});

describe('where the toolbar goes', () => {
  // A 200 × 100 card at (100, 300) in a plane 800 high; the toolbar 240 × 36.
  const selected = { x: 100, y: 300, width: 200, height: 100 };
  const bar = { width: 240, height: 36 };
  test.each<[string, typeof selected, number, { x: number; y: number; width: number; height: number }[], { x: number; y: number }]>([
    ['above, with room and nothing there', selected, 0, [], { x: 100, y: 256 }],
    ['above a group’s name', selected, 27, [], { x: 100, y: 229 }],
    ['below, when above would cover a card', selected, 0, [{ x: 150, y: 200, width: 200, height: 70 }], { x: 100, y: 408 }],
    ['above, when a card only touches that place', selected, 0, [{ x: 150, y: 200, width: 200, height: 56 }], { x: 100, y: 256 }],
    ['above, when a card ends left of it', selected, 0, [{ x: -200, y: 200, width: 300, height: 100 }], { x: 100, y: 256 }],
    ['above again, when below covers a card too', selected, 0, [{ x: 150, y: 200, width: 200, height: 70 }, { x: 0, y: 420, width: 500, height: 20 }], { x: 100, y: 256 }],
    ['below, at the plane’s top', { ...selected, y: 30 }, 0, [], { x: 100, y: 138 }],
    ['above, at the top and the bottom of a short plane', { ...selected, y: 30, height: 740 }, 0, [], { x: 100, y: 4 }],
    ['within the plane’s left edge', { ...selected, x: -50 }, 0, [], { x: 4, y: 256 }],
  ])('%s', (_, card, lift, others, place) => {
    expect(toolbarPlace(card, bar, 800, lift, others)).toEqual(place);
  });
});
