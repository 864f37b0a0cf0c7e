import { describe, expect, test } from 'vitest';
import { chain, draws, inputOf, network, star } from './fixtures';
import { generator, graphLayout, spiral, type Layout } from './layout';
import { graphSettings } from './settings';

const style = graphSettings();

/** Positions rounded to 0.01 — enough to pin the algorithm, short enough to read. */
function golden(layout: Layout, count = 4): string {
  const head = layout.points.slice(0, count).map((p) => [p.x, p.y, p.z].map((v) => v.toFixed(2)).join(' '));
  return [`r ${layout.radius.toFixed(2)}${layout.compact ? ' compact' : ''}`, ...head].join(' | ');
}

function layoutOf(count: number, links: [number, number][], forces = style) {
  return graphLayout(inputOf(network(count, links)), forces);
}

describe('the generator', () => {
  test('is the unsigned 32-bit linear congruence seeded by the start index', () => {
    const draw = generator(0);
    // seed = 19·253 = 4807; (4807·1664525 + 1013904223) mod 2³² = 1,028,360,502… computed in BigInt.
    let seed = 4807n;
    for (let k = 0; k < 5; k++) {
      seed = (seed * 1_664_525n + 1_013_904_223n) % 4_294_967_296n;
      expect(draw()).toBe(Number(seed) / 4_294_967_296);
    }
  });

  test('stays in [0, 1) for large starts', () => {
    const draw = generator(19_999);
    for (let k = 0; k < 1000; k++) {
      const v = draw();
      expect(v >= 0 && v < 1).toBe(true);
    }
  });
});

describe('the spiral', () => {
  test.each([
    ['one point sits at +0.49 R when cos(phase) ≥ 0', 0, 1, 100, 0.36, 49],
    ['one point sits at −0.49 R when cos(phase) < 0', 0, 1, 100, 2, -49],
    ['the first of four near the top', 0, 4, 100, 0, 75],
    ['the last of four near the bottom', 3, 4, 100, 0, -75],
  ])('%s', (_, i, n, r, phase, z) => {
    const p = spiral(i, n, r, phase);
    expect(p.z).toBeCloseTo(z, 9);
    expect(Math.hypot(p.x, p.y, p.z)).toBeCloseTo(r, 9);
  });
});

describe('layout goldens', () => {
  const cases: [string, () => Layout, string][] = [
    ['one page', () => layoutOf(1, []), 'r 100.00 | 0.00 0.00 0.00'],
    ['a star of 24 (spiral and relaxation for all)', () => layoutOf(24, star(24)), ''],
    ['a star of 25 (each component on its own)', () => layoutOf(25, star(25)), ''],
    ['a 30-page chain lands on shells', () => layoutOf(30, chain(30)), ''],
    ['two hubs in detailed mode', () => layoutOf(40, [...star(20), ...star(20, 20), [0, 20], [1, 21]]), ''],
    ['three hubs in detailed mode', () => layoutOf(60, [...star(20), ...star(20, 20), ...star(20, 40), [0, 20], [20, 40]]), ''],
    ['packed components and warped singletons', () => layoutOf(80, [...star(30), ...chain(30, 30), [60, 61], [62, 63]]), ''],
  ];
  test.each(cases)('%s', (_, make, expected) => {
    const layout = make();
    if (expected) expect(golden(layout)).toBe(expected);
    else expect(golden(layout)).toMatchSnapshot();
  });

  // Every coordinate to the last bit, as a short digest: a larger project's hub layout (many
  // groups, links across them, members voting) next to chains, small parts and unlinked pages.
  const digest = (layout: Layout) => {
    let hash = 2_166_136_261;
    for (const p of layout.points) {
      for (const ch of `${p.x},${p.y},${p.z};`) hash = Math.imul(hash ^ ch.charCodeAt(0), 16_777_619) >>> 0;
    }
    return `r ${layout.radius} | ${hash.toString(16)}`;
  };

  test('a project of 320 pages is pinned bit for bit', () => {
    const draw = draws(7);
    const links: [number, number][] = [...star(60), ...star(50, 60), ...star(40, 110), ...chain(30, 150), ...star(12, 180), [0, 60], [60, 110], [110, 150]];
    for (let k = 0; k < 260; k++) links.push([Math.floor(draw() * 150), Math.floor(draw() * 150)]);
    for (let k = 0; k < 40; k++) links.push([192 + Math.floor(draw() * 100), 192 + Math.floor(draw() * 100)]);
    expect(digest(layoutOf(320, links))).toMatchSnapshot();
  });

  // Groups of over 100 pages part by a grid of cells, not pair by pair: the cells' order matters
  // to the last bit as much.
  test('hub groups of over 100 pages are pinned bit for bit', () => {
    const draw = draws(11);
    const links: [number, number][] = [...star(180), ...star(140, 180), [0, 180], [3, 190]];
    for (let k = 0; k < 120; k++) links.push([1 + Math.floor(draw() * 179), 1 + Math.floor(draw() * 179)]);
    expect(digest(layoutOf(330, links))).toMatchSnapshot();
  });

  test('two runs over the same input give identical positions', () => {
    const make = () => layoutOf(120, [...star(40), ...chain(40, 40), ...star(10, 80), [0, 80], [5, 85]]);
    expect(make().points).toEqual(make().points);
  });

  test('hubs in a graph of 90 nodes or more are not compact', () => {
    expect(layoutOf(90, [...star(45), ...star(45, 45), [0, 45]]).compact).toBeUndefined();
    expect(layoutOf(40, [...star(20), ...star(20, 20), [0, 20]]).compact).toBe(true);
  });

  test('the chain is spread over shells around its first page', () => {
    const layout = layoutOf(30, chain(30));
    const first = layout.points[0]!;
    expect(Math.hypot(first.x, first.y, first.z)).toBeLessThan(1e-9);
    // k = 0.45 + 0.3 + 0.25 = 1: the first shell sits near 170, the second near 340.
    const far = Math.max(...layout.points.map((p) => Math.hypot(p.x, p.y, p.z)));
    expect(far).toBeGreaterThan(300);
    expect(far).toBeLessThan(600);
  });

  test('forces change the layout', () => {
    const links = [...star(20), ...star(20, 20), [0, 20]] as [number, number][];
    const loose = layoutOf(40, links, graphSettings({ distance: 180, repulsion: 200 }));
    const tight = layoutOf(40, links, graphSettings({ distance: 50, repulsion: 25 }));
    expect(loose.radius).toBeGreaterThan(tight.radius);
  });

  test('coincident starting points still part (no division by zero)', () => {
    // Two unlinked pages and a pair: small graph, spiral starts overlap nothing, but the
    // relaxation's pairs may meet; every coordinate must stay finite.
    const layout = layoutOf(3, [[0, 1], [1, 0]]);
    for (const p of layout.points) expect([p.x, p.y, p.z].every(Number.isFinite)).toBe(true);
  });
});

test('no NaN or Infinity over 500 seeded random graphs', () => {
  const draw = draws(42);
  for (let run = 0; run < 500; run++) {
    const n = 1 + Math.floor(draw() * 160);
    const links: [number, number][] = [];
    const kind = run % 4;
    const count = Math.floor(draw() * n * (kind === 0 ? 0.5 : kind === 1 ? 1.2 : 3));
    for (let k = 0; k < count; k++) {
      const a = Math.floor(draw() * n);
      // Hubs: one in three links goes to a few popular pages.
      const b = kind === 2 && draw() < 0.6 ? Math.floor(draw() * Math.min(n, 4)) : Math.floor(draw() * n);
      links.push([a, b]);
    }
    const forces = graphSettings({ gravity: 25 + draw() * 175, repulsion: 25 + draw() * 175, attraction: 25 + draw() * 175, distance: 50 + draw() * 130 });
    const layout = layoutOf(n, links, forces);
    expect(layout.points).toHaveLength(n);
    const bad = layout.points.findIndex((p) => ![p.x, p.y, p.z].every(Number.isFinite));
    expect(bad, `graph ${run} (${n} pages, ${links.length} links)`).toBe(-1);
    expect(Number.isFinite(layout.radius)).toBe(true);
  }
});
