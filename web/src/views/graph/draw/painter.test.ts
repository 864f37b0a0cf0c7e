import { describe, expect, test } from 'vitest';
import { graphCamera } from '../camera';
import type { FrameNode } from '../frame';
import type { SceneDot, SceneEdge } from '../geometry';
import { paint, painting, quantiseOpacity, strokeColor, type Painting } from './painter';
import type { DrawFrame } from './types';

const COLORS = ['#c0', '#c1', '#c2', '#c3', '#c4', '#c5', '#c6', '#c7', '#c8', '#c9', '#c10', '#c11', '#c12'];

type Call = [string, ...unknown[]];

/** A 2D context that writes down what is drawn, with the style in force at each fill and stroke. */
function recorder(): Painting & { calls: Call[] } {
  const calls: Call[] = [];
  const ctx = {
    calls,
    globalAlpha: 1,
    strokeStyle: '' as string,
    fillStyle: '' as string,
    lineWidth: 1,
    lineCap: 'butt' as CanvasLineCap,
    setTransform: (...a: unknown[]) => void calls.push(['setTransform', ...a]),
    clearRect: (...a: unknown[]) => void calls.push(['clearRect', ...a]),
    beginPath: () => void calls.push(['beginPath']),
    closePath: () => void calls.push(['closePath']),
    moveTo: (x: number, y: number) => void calls.push(['moveTo', x, y]),
    lineTo: (x: number, y: number) => void calls.push(['lineTo', x, y]),
    arc: (x: number, y: number, r: number) => void calls.push(['arc', x, y, r]),
    fill: () => void calls.push(['fill', ctx.fillStyle, ctx.globalAlpha]),
    stroke: () => void calls.push(['stroke', ctx.strokeStyle, ctx.globalAlpha, ctx.lineWidth]),
  };
  return ctx as unknown as Painting & { calls: Call[] };
}

const camera = graphCamera({ width: 800, height: 600 }, { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: 1 }, 500, { x: 0, y: 0, z: 0 });

function node(index: number, x: number, y: number, extra: Partial<FrameNode> = {}): FrameNode {
  const p = camera.project({ x, y, z: 0 });
  return { x: p.x, y: p.y, z: p.z, scale: p.scale, radius: 4, visible: true, tint: 3, active: false, related: false, strength: 0.8, index, node: {} as SceneDot, ...extra };
}

function frameOf(nodes: FrameNode[], links: SceneEdge[], extra: Partial<DrawFrame> = {}): DrawFrame {
  const points = nodes.map((n) => ({ x: n.x - 400, y: n.y - 300, z: 0 }));
  return { camera, points, nodes, links, colors: COLORS, light: false, contrast: false, motion: false, showDirections: false, lineScale: 1, reveal: 1, dense: false, ...extra };
}

const link = (a: number, b: number, extra: Partial<SceneEdge> = {}): SceneEdge => ({ a, b, both: false, strength: 0.5, accent: 0.18, ...extra });
const kinds = (calls: Call[]) => calls.filter((c) => c[0] === 'fill' || c[0] === 'stroke').map((c) => `${c[0]} ${c[1]}`);

describe('the Canvas 2D painter', () => {
  test('links first, then nodes, the unfocused layer below the focused one, the active node last', () => {
    const nodes = [node(0, -100, 0, { active: true }), node(1, 100, 0, { related: true }), node(2, 0, 150), node(3, 0, -150)];
    const ctx = recorder();
    paint(ctx, frameOf(nodes, [link(2, 3), link(0, 1)]), 1);
    expect(kinds(ctx.calls)).toEqual([
      'stroke color-mix(in srgb, #c0 18%, #c5)',
      'fill #c3',
      'fill #c3',
      'stroke #c0',
      'fill #c3',
      'fill #c3',
    ]);
    expect(ctx.calls.filter((c) => c[0] === 'arc').at(-1)).toEqual(['arc', nodes[0]!.x, nodes[0]!.y, 4]);
  });

  test('a link with one end behind the eye is cut at the near plane; both behind, it is skipped', () => {
    const front = node(0, 0, 0);
    const behind = { ...node(1, 0, 0), scale: 0, z: -10 };
    const frame = frameOf([front, behind], [link(0, 1)]);
    const points = [{ x: 0, y: 0, z: 0 }, { x: 50, y: 20, z: camera.distance + 200 }];
    const ctx = recorder();
    paint(ctx, { ...frame, points }, 1);
    const moves = ctx.calls.filter((c) => c[0] === 'lineTo');
    expect(moves).toHaveLength(1);
    for (const [, x, y] of moves) expect(Number.isFinite(x) && Number.isFinite(y)).toBe(true);
    const none = recorder();
    paint(none, { ...frame, nodes: [{ ...front, scale: 0 }, behind], points }, 1);
    expect(none.calls.some((c) => c[0] === 'stroke')).toBe(false);
  });

  test('above 128 links the opacities are quantised into few batches', () => {
    const nodes = Array.from({ length: 300 }, (_, k) => node(k, (k % 20) * 30 - 300, Math.floor(k / 20) * 30 - 200, { strength: 0.5 + (k % 97) / 400 }));
    const links = Array.from({ length: 200 }, (_, k) => link(k, k + 1, { strength: 0.3 + (k % 89) / 300 }));
    const ctx = recorder();
    paint(ctx, frameOf(nodes, links), 1);
    const strokes = ctx.calls.filter((c) => c[0] === 'stroke');
    expect(strokes.length).toBeLessThan(40);
    for (const [, , alpha] of strokes) expect(alpha).toBe(quantiseOpacity(alpha as number));
    const few = recorder();
    paint(few, frameOf(nodes, links.slice(0, 100)), 1);
    expect(few.calls.filter((c) => c[0] === 'stroke').length).toBeGreaterThan(strokes.length / 2);
  });

  test.each([
    ['a long link gets a head', 300, 3],
    ['a link of 40 px or less does not', 30, 1],
  ])('%s', (_, length, lines) => {
    const ctx = recorder();
    paint(ctx, frameOf([node(0, 0, 0), node(1, length, 0)], [link(0, 1)], { showDirections: true }), 1);
    expect(ctx.calls.filter((c) => c[0] === 'lineTo')).toHaveLength(lines);
  });

  test('a mutual link has a head at both ends', () => {
    const ctx = recorder();
    paint(ctx, frameOf([node(0, 0, 0), node(1, 300, 0)], [link(0, 1, { both: true })], { showDirections: true }), 1);
    expect(ctx.calls.filter((c) => c[0] === 'lineTo')).toHaveLength(5);
  });

  test('in contrast mode only colours 0 and 7 at full opacity, and a ring around the active node', () => {
    const nodes = [node(0, -100, 0, { active: true, tint: 0 }), node(1, 100, 0, { related: true, tint: 3, strength: 0.4 }), node(2, 0, 150, { tint: 9, strength: 0.2 })];
    const ctx = recorder();
    paint(ctx, frameOf(nodes, [link(0, 1), link(1, 2, { accent: 0.42 })], { contrast: true }), 1);
    const painted = ctx.calls.filter((c) => c[0] === 'fill' || c[0] === 'stroke');
    expect(new Set(painted.map((c) => c[1]))).toEqual(new Set(['#c0', '#c7']));
    expect(painted.every((c) => c[2] === 1)).toBe(true);
    const arcs = ctx.calls.filter((c) => c[0] === 'arc');
    expect(arcs.at(-1)).toEqual(['arc', nodes[0]!.x, nodes[0]!.y, 8]);
    expect(ctx.calls.filter((c) => c[0] === 'stroke').at(-1)).toEqual(['stroke', '#c7', 1, 2]);
  });

  test.each([
    [1, false, '#c0'],
    [0, false, '#c5'],
    [0.5, true, '#c7'],
    [0.25, false, 'color-mix(in srgb, #c0 25%, #c5)'],
  ])('accent %s (contrast %s) strokes %s', (accent, contrast, color) => expect(strokeColor(COLORS, accent, contrast)).toBe(color));

  test('opaque discs of one colour in a row fill as one path; another colour or a translucent disc starts a new one', () => {
    // Depth order: nodes at depth 0 keep their index order.
    const nodes = [node(0, 0, 0, { strength: 1 }), node(1, 40, 0, { strength: 1 }), node(2, 80, 0, { strength: 1, tint: 8 }), node(3, 120, 0, { strength: 1, tint: 8 }), node(4, 160, 0, { strength: 0.5, tint: 8 }), node(5, 200, 0, { strength: 0.5, tint: 8 })];
    const ctx = recorder();
    paint(ctx, frameOf(nodes, []), 1);
    expect(kinds(ctx.calls)).toEqual(['fill #c3', 'fill #c8', 'fill #c8', 'fill #c8']);
    expect(ctx.calls.filter((c) => c[0] === 'arc')).toHaveLength(6);
    // Each merged disc starts at its own rim, so no line joins it to the one before.
    expect(ctx.calls.filter((c) => c[0] === 'moveTo')).toEqual([['moveTo', nodes[1]!.x + 4, nodes[1]!.y], ['moveTo', nodes[3]!.x + 4, nodes[3]!.y]]);
  });

  test('invisible nodes are not painted', () => {
    const ctx = recorder();
    paint(ctx, frameOf([node(0, 0, 0, { visible: false }), node(1, 50, 0)], []), 1);
    expect(ctx.calls.filter((c) => c[0] === 'fill')).toHaveLength(1);
  });
});

describe('a whole paint after another', () => {
  // A clump crowded enough to fade its links, one of them out to a far node, and a few more.
  const clump = (hidden: number[] = [], extra = 0) => {
    const nodes = Array.from({ length: 40 + extra }, (_, k) => (k < 30 ? node(k, (k % 6) - 3, Math.floor(k / 6) - 2) : node(k, (k - 30) * 30 - 200, 150, { strength: 0.4 + (k % 5) * 0.1 })));
    for (const k of hidden) nodes[k] = { ...nodes[k]!, visible: false };
    const links = [link(0, 35), link(3, 31, { strength: 0.9 }), ...Array.from({ length: 9 + extra }, (_, k) => link(30 + k, 31 + k, { accent: k / 9 }))];
    return frameOf(nodes, links, { dense: true });
  };
  const many = (offset: number) => {
    const nodes = Array.from({ length: 160 }, (_, k) => node(k, (k % 16) * 40 - 320, Math.floor(k / 16) * 50 - 240, { strength: 0.3 + ((k + offset) % 7) * 0.1, tint: (k + offset) % 12 }));
    return frameOf(nodes, nodes.map((_, k) => link(k, (k + 1 + offset) % 160, { strength: 0.2 + (k % 9) * 0.1, accent: (k % 4) / 4 })), { dense: true });
  };
  test.each<[string, DrawFrame, DrawFrame]>([
    ['a crowded node hidden: its link is not faded by the frame before', clump(), clump([0])],
    ['fewer discs than before', clump([], 20), clump([31, 32])],
    ['other batches above 128 links', many(0), many(3)],
    ['focused, then not', frameOf(many(1).nodes.map((n, k) => ({ ...n, active: k === 5, related: k === 6 })), [...many(1).links], { dense: true }), many(2)],
    ['contrast after colours', many(4), { ...many(5), contrast: true }],
  ])('%s: as a paint of its own', (_name, before, frame) => {
    paint(recorder(), before, 1);
    const kept = recorder();
    paint(kept, frame, 1);
    const own = recorder();
    [...painting(own, frame, 1)];
    expect(kept.calls).toEqual(own.calls);
  });
});

describe('the painter in steps', () => {
  /** Each stroke or fill with its style, and the path it drew (for a fill its discs alone: a move to a disc's rim draws nothing). */
  const paths = (calls: Call[]) => {
    const out: { style: unknown[]; path: Call[] }[] = [];
    let path: Call[] = [];
    for (const call of calls) {
      if (call[0] === 'beginPath') path = [];
      else if (call[0] === 'stroke') out.push({ style: call, path });
      else if (call[0] === 'fill') out.push({ style: call, path: path.filter((c) => c[0] === 'arc') });
      else if (call[0] !== 'setTransform' && call[0] !== 'clearRect' && call[0] !== 'closePath') path.push(call);
    }
    return out;
  };
  /** Paths of one style that follow each other, as one: the picture, but for antialiased rims. */
  const merged = (list: ReturnType<typeof paths>) =>
    list.reduce<ReturnType<typeof paths>>((out, item) => {
      const before = out.at(-1);
      if (before && JSON.stringify(before.style) === JSON.stringify(item.style)) before.path = [...before.path, ...item.path];
      else out.push({ style: item.style, path: [...item.path] });
      return out;
    }, []);
  /** Links or discs a path holds: a link's segment is a move and one line (a head has two), a disc an arc. */
  const pieces = ({ style, path }: ReturnType<typeof paths>[number]) =>
    path.filter((c, k) => (style[0] === 'stroke' ? c[0] === 'moveTo' && path[k + 2]?.[0] !== 'lineTo' : c[0] === 'arc')).length;

  // A ring of 24 nodes and its 24 links, in rows so that nothing overlaps the view's edge.
  const ring = (strength: number, linkStrength: number) => {
    const nodes = Array.from({ length: 24 }, (_, k) => node(k, (k % 6) * 60 - 150, Math.floor(k / 6) * 60 - 90, { strength, tint: 3 + (k % 2) * 5 * Number(strength < 1) }));
    return { nodes, links: nodes.map((_, k) => link(k, (k + 1) % 24, { strength: linkStrength, accent: 0 })) };
  };
  test.each<[string, ReturnType<typeof ring>, Partial<DrawFrame>]>([
    ['contrast mode: opaque links and discs, cut', ring(0.5, 0.5), { contrast: true }],
    ['translucent links and discs: never cut', ring(0.6, 0.5), {}],
    ['opaque discs of one colour: cut; translucent links: whole', ring(1, 0.5), {}],
    ['arrows on long links', ring(1, 0.5), { contrast: true, showDirections: true }],
  ])('%s: the same picture as one paint, no opaque path over the cut', (_name, { nodes, links }, extra) => {
    const cut = 5;
    const frame = frameOf(nodes, links, { dense: true, ...extra });
    const whole = recorder();
    paint(whole, frame, 1);
    const sliced = recorder();
    const steps = [...painting(sliced, frame, 1, 1, cut)].length;
    const all = paths(sliced.calls);
    expect(merged(all)).toEqual(merged(paths(whole.calls)));
    const translucent = (list: ReturnType<typeof paths>) => list.filter((item) => item.style[2] !== 1);
    expect(translucent(all)).toEqual(translucent(paths(whole.calls)));
    for (const item of all) if (item.style[2] === 1) expect(pieces(item)).toBeLessThanOrEqual(cut);
    // Each opaque path is a step of its own.
    const opaque = all.filter((item) => item.style[2] === 1).length;
    expect(steps).toBeGreaterThanOrEqual(opaque);
    if (opaque > 0) expect(all.length).toBeGreaterThan(paths(whole.calls).length);
  });
});
