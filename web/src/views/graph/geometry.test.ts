import { describe, expect, test } from 'vitest';
import { graphCamera } from './camera';
import { chain, inputOf, network, star } from './fixtures';
import { graphFrame, hoverAt, viewportFactor, type Frame, type FrameNode } from './frame';
import { folderColor, graphGeometry, labelWidth, nodeLabel } from './geometry';
import { graphSettings } from './settings';

const style = graphSettings();
const sceneOf = (count: number, links: [number, number][], focus?: string, portrait = false) => graphGeometry(inputOf(network(count, links), focus), style, focus, portrait);
const distance = (p: { x: number; y: number; z: number }) => Math.hypot(p.x, p.y, p.z);

describe('graphGeometry', () => {
  test('a single page is drawn at radius 100', () => {
    const scene = sceneOf(1, []);
    expect(scene.radius).toBe(100);
    expect(scene.bounds).toEqual({ x: -107, y: -107, width: 214, height: 214 });
  });

  test('two pages lie at least 134 from the centre scale', () => {
    const scene = sceneOf(2, [[0, 1]]);
    expect(scene.radius).toBeGreaterThanOrEqual(134);
    expect(Math.max(...scene.dots.map(distance))).toBeCloseTo(scene.radius, 6);
  });

  test('a small local graph keeps its own page at the origin', () => {
    const scene = sceneOf(5, star(5), 'p000');
    expect(distance(scene.dots[0]!)).toBe(0);
  });

  test('a portrait layout of more than 12 nodes turns a quarter', () => {
    const flat = sceneOf(30, chain(30));
    const turned = sceneOf(30, chain(30), undefined, true);
    expect(turned.dots[5]!.x).toBeCloseTo(-flat.dots[5]!.y, 6);
    expect(turned.dots[5]!.y).toBeCloseTo(flat.dots[5]!.x, 6);
  });

  test('sizes, shades and ranks mark the hub, and degree counts in + out', () => {
    const scene = sceneOf(30, [...star(30), [1, 0]]);
    const hub = scene.dots[0]!;
    expect(hub.node.degree).toBe(30);
    expect(hub.shade).toBe(0);
    expect(scene.priority[0]).toBe(0);
    expect(hub.size).toBeGreaterThan(scene.dots[2]!.size);
    expect(scene.dots.slice(1).every((d) => d.shade === 4 || d.shade === 3)).toBe(true);
  });

  test('links: 0.66 up to 12 nodes, accent by the first node and by shades', () => {
    const small = sceneOf(6, star(6));
    expect(small.edges.every((e) => e.strength === 0.66 && e.accent === 0.68)).toBe(true);
    const large = sceneOf(30, chain(30));
    const far = large.edges.find((e) => e.a !== 0 && e.b !== 0)!;
    expect(far.strength).toBeGreaterThan(0);
    expect(far.strength).toBeLessThanOrEqual(0.71);
    expect(far.accent).toBe(0.18);
  });

  test.each([
    ['Notes/Ideas.md', 'Ideas'],
    ['Plain.markdown', 'Plain'],
    ['a.txt', 'a'],
  ])('the label of %s is %s', (path, label) => expect(nodeLabel({ id: 'x', path })).toBe(label));

  test('tag and file labels keep their names', () => {
    expect(nodeLabel({ id: 'tag:idea', path: '#idea' })).toBe('#idea');
    expect(nodeLabel({ id: 'file:pics/a.md.png', path: 'pics/a.md.png' })).toBe('a.md.png');
  });

  test.each([
    ['', 48],
    ['abc', 48],
    ['x'.repeat(10), 97.5],
    ['x'.repeat(40), 196],
    ['日本語の名前', 99],
  ])('label width of "%s" is %s', (label, width) => expect(labelWidth(label)).toBeCloseTo(width, 9));

  test('folder colours: 3 at the top, an unsigned hash pick below, never a negative index', () => {
    expect(folderColor('Top.md')).toBe(3);
    const palette = [1, 10, 8, 9, 11, 12, 2];
    // Long and non-Latin folder names overflow the 32-bit hash into negative values.
    for (const name of ['Projects', 'Архив', 'zzzzzzzzzzzzzzzzzzzzzz', '日本']) {
      const color = folderColor(`${name}/page.md`);
      expect(palette).toContain(color);
    }
    expect(folderColor('a/b.md')).toBe(palette[97 % 7]);
  });
});

describe('graphFrame', () => {
  const frameOf = (scene: ReturnType<typeof sceneOf>, options: { width?: number; height?: number; scale?: number; focus?: number; moving?: boolean; labels?: number; intro?: number } = {}) => {
    const width = options.width ?? 1200;
    const height = options.height ?? 800;
    const camera = graphCamera({ width, height }, { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: options.scale ?? 1 }, scene.radius, { x: 0, y: 0, z: 0 });
    return graphFrame({ scene, camera, style: graphSettings({ labels: options.labels ?? 100 }), homeScale: 1, focus: options.focus, intro: options.intro ?? 1, moving: options.moving ?? false });
  };

  test('a graph of 12 nodes labels every node', () => {
    const frame = frameOf(sceneOf(12, star(12)), { scale: 1.6 });
    expect(frame.labels).toHaveLength(12);
    expect(frame.labels.map((l) => l.index)).toEqual([...frame.labels.map((l) => l.index)].sort((a, b) => a - b));
  });

  test('400 nodes without focus label at most round(43·v/20)', () => {
    const links: [number, number][] = Array.from({ length: 399 }, (_, k) => [k % 20, k + 1]);
    const scene = sceneOf(400, links);
    const frame = frameOf(scene);
    const v = viewportFactor(400, 1200, 800);
    expect(frame.labels.length).toBeGreaterThan(0);
    expect(frame.labels.length).toBeLessThanOrEqual(Math.round((43 * v) / 20));
  });

  test('while moving a graph of more than 40 nodes shows one label', () => {
    expect(frameOf(sceneOf(50, star(50)), { moving: true }).labels.length).toBeLessThanOrEqual(1);
  });

  test('with label density 0 only the selected label shows', () => {
    const scene = sceneOf(30, star(30));
    expect(frameOf(scene, { labels: 0 }).labels).toHaveLength(0);
    expect(frameOf(scene, { labels: 0, focus: 3 }).labels.map((l) => l.index)).toEqual([3]);
  });

  test('the focused node is active, its neighbours related, and the rest fade', () => {
    const frame = frameOf(sceneOf(30, star(30)), { focus: 0 });
    const [hub, leaf] = [frame.nodes[0]!, frame.nodes[1]!];
    expect(hub).toMatchObject({ active: true, tint: 0, strength: 1 });
    expect(leaf).toMatchObject({ related: true, tint: 3 });
    expect(frameOf(sceneOf(30, chain(30)), { focus: 0 }).nodes[10]!.tint).toBe(4);
  });

  test('labels do not overlap and stay inside the viewport', () => {
    const frame = frameOf(sceneOf(12, star(12)), { scale: 1.6, width: 900, height: 700 });
    for (const a of frame.labels) {
      expect(a.left).toBeGreaterThanOrEqual(6);
      expect(a.left + a.width).toBeLessThanOrEqual(900 - 6 + 1e-9);
      for (const b of frame.labels) {
        if (a === b) continue;
        const apart = a.left + a.width + 8 <= b.left || b.left + b.width + 8 <= a.left || a.top + a.height + 8 <= b.top || b.top + b.height + 8 <= a.top;
        expect(apart).toBe(true);
      }
    }
  });

  test('at the start of the opening nodes sit near their first neighbour and are faint', () => {
    const scene = sceneOf(30, star(30));
    const start = frameOf(scene, { intro: 0 });
    const open = frameOf(scene, { intro: 1 });
    expect(start.nodes[5]!.strength).toBeLessThan(open.nodes[5]!.strength);
    expect(distance(start.points[5]!)).toBeLessThan(distance(open.points[5]!));
  });
});

describe('a frame refilling the one before', () => {
  type Step = { yaw?: number; scale?: number; focus?: number; intro?: number; moving?: boolean; rules?: boolean };
  const scene = sceneOf(60, [...star(30), ...chain(20, 30), [2, 40]]);
  const other = sceneOf(60, [...chain(60)]);
  const make = (on: typeof scene, step: Step, previous?: Frame | null) => {
    const camera = graphCamera({ width: 1000, height: 700 }, { yaw: step.yaw ?? 0, pitch: 0.2 }, { x: 10, y: -5, scale: step.scale ?? 1 }, on.radius, { x: 0, y: 0, z: 0 });
    const ruleColors = step.rules ? new Map([[on.dots[4]!.node.id, 6]]) : undefined;
    return graphFrame({ scene: on, camera, style, homeScale: 1, focus: step.focus, intro: step.intro ?? 1, moving: step.moving ?? false, ruleColors, previous });
  };
  // Each step from the frame before it: every field a frame sets must be set again, or one left
  // from the step before shows (a focus gone, an opening over, a rule dropped).
  const steps: Step[] = [
    { intro: 0.1 },
    { intro: 0.5, yaw: 0.3 },
    { intro: 1 },
    { focus: 0 },
    { focus: 31, rules: true, scale: 2.2 },
    { moving: true, yaw: 1.1 },
    {},
    { intro: 0.3, focus: 5 },
  ];
  test('gives each step what a fresh frame gives', () => {
    let previous: Frame | null = null;
    for (const step of steps) {
      const fresh = make(scene, step);
      const refilled = make(scene, step, previous);
      expect({ nodes: refilled.nodes, labels: refilled.labels, points: refilled.points, fan: refilled.fan }).toEqual({ nodes: fresh.nodes, labels: fresh.labels, points: fresh.points, fan: fresh.fan });
      previous = refilled;
    }
  });

  test('refills the nodes of its own scene only, and never the scene', () => {
    const first = make(scene, { intro: 0.4 });
    const second = make(scene, { intro: 0.6 }, first);
    expect(second.nodes[7]).toBe(first.nodes[7]);
    // The drawing tells moved points by their list.
    expect(second.points).not.toBe(first.points);
    const open = make(scene, {}, second);
    expect(open.points).toBe(scene.dots);
    const dots = scene.dots.map((dot) => ({ x: dot.x, y: dot.y, z: dot.z }));
    make(scene, { intro: 0.2 }, open);
    expect(scene.dots.map((dot) => ({ x: dot.x, y: dot.y, z: dot.z }))).toEqual(dots);
    const elsewhere = make(other, {}, open);
    expect(elsewhere.nodes[7]).not.toBe(open.nodes[7]);
    expect(elsewhere.nodes).toEqual(make(other, {}).nodes);
  });
});

describe('hoverAt', () => {
  const node = (index: number, x: number, y: number, radius: number, extra: Partial<FrameNode> = {}) =>
    ({ x, y, z: 10, scale: 1, radius, visible: true, tint: 3, active: false, related: false, strength: 1, index, node: {} as never, ...extra }) as FrameNode;
  const nodes = [node(0, 100, 100, 4), node(1, 130, 100, 2), node(2, 300, 300, 6, { visible: false }), node(3, 200, 200, 5, { z: 20 }), node(4, 201, 200, 5, { z: 5 })];
  test.each([
    ['on the disc', { x: 101, y: 100 }, 0],
    ['9 px beyond the edge', { x: 100, y: 113 }, 0],
    ['11 px beyond the edge', { x: 100, y: 115 }, undefined],
    ['between two, the nearer edge', { x: 120, y: 100 }, 1],
    ['a hidden node is not there', { x: 300, y: 300 }, undefined],
    ['inside two discs, the one in front', { x: 200.5, y: 200 }, 4],
  ])('%s', (_name, at, expected) => {
    expect(hoverAt(nodes, at)).toBe(expected);
  });
});
