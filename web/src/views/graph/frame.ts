// One frame of the graph: every node projected with its radius, tint and opacity, and the
// labels that fit. Pure: the view calls it on every camera, size, focus or animation change.
import type { GraphCamera } from './camera';
import type { Scene, SceneDot } from './geometry';
import { isFileNode, isTagNode } from './nodes';
import type { GraphStyle } from './settings';

export interface FrameNode {
  readonly x: number;
  readonly y: number;
  readonly z: number;
  readonly scale: number;
  readonly radius: number;
  readonly visible: boolean;
  readonly tint: number;
  readonly active: boolean;
  readonly related: boolean;
  /** Opacity, 0–1. */
  readonly strength: number;
  readonly index: number;
  readonly node: SceneDot;
}

export interface Label extends FrameNode {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
  readonly above: boolean;
}

export interface FrameInput {
  readonly scene: Scene;
  /**
   * The frame this one follows, which the caller lets go of: its node objects are refilled when it
   * is of the same scene, so that a pan or orbit of 20,000 nodes makes none each frame.
   */
  readonly previous?: Frame | null;
  readonly camera: GraphCamera;
  readonly style: GraphStyle;
  /** The plane's fit scale. */
  readonly homeScale: number;
  readonly focus?: number;
  /** Opening progress, 0–1 (1 once open). */
  readonly intro: number;
  readonly moving: boolean;
  readonly ruleColors?: ReadonlyMap<string, number>;
}

export interface Frame {
  readonly nodes: FrameNode[];
  readonly labels: Label[];
  readonly points: readonly { x: number; y: number; z: number }[];
  readonly fan: number;
  readonly dense: boolean;
}

const frac = (v: number) => v - Math.floor(v);

type Writable<T> = { -readonly [K in keyof T]: T[K] };
type Point = { x: number; y: number; z: number };

/** The scene each frame's nodes were made for: only its own frames refill them. */
const madeFor = new WeakMap<readonly FrameNode[], Scene>();
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const ORIGIN: Point = { x: 0, y: 0, z: 0 };

export function isDense(scene: Scene): boolean {
  return scene.dots.length > 220 || scene.edges.length > 900;
}

export function viewportFactor(n: number, width: number, height: number): number {
  return Math.min(1, Math.max(n < 13 ? 0.72 : 0.48, Math.min(width, height) / 650));
}

export function graphFrame(input: FrameInput): Frame {
  const { scene, camera, style } = input;
  const { width, height } = camera;
  const n = scene.dots.length;
  const focus = input.focus !== undefined && input.focus >= 0 && input.focus < n ? input.focus : undefined;
  const near = focus === undefined ? undefined : scene.adjacent.get(focus);
  const fan = near?.size ?? 0;
  const zoom = camera.pose.scale / Math.max(0.001, input.homeScale);
  const v = viewportFactor(n, width, height);
  const sizeFactor = v ** 0.65 * Math.min(3.2, zoom ** 0.56) * (style.radius / 100);
  const t = clamp01(input.intro);

  const previous = input.previous && madeFor.get(input.previous.nodes) === scene ? input.previous : null;
  // Once open, the scene's own positions: the drawing keeps what it built from them. While
  // opening, a new list each frame (the drawing tells moved points by the list), of the last
  // frame's point objects refilled.
  const reusedPoints = previous && previous.points !== scene.dots ? (previous.points as Point[]) : null;
  const points: readonly Point[] = t >= 1 ? scene.dots : new Array<Point>(n);
  if (t < 1) {
    const out = points as Point[];
    for (let i = 0; i < n; i++) {
      const dot = scene.dots[i]!;
      const w = Math.max(0, 1 - t * (1.55 - 0.55 * frac(0.618034 * i))) ** 3;
      const first = scene.adjacent.first(i);
      const other = first === undefined ? ORIGIN : scene.dots[first]!;
      const point = reusedPoints?.[i] ?? { x: 0, y: 0, z: 0 };
      point.x = dot.x * (1 - 0.46 * w) + other.x * 0.29 * w;
      point.y = dot.y * (1 - 0.46 * w) + other.y * 0.29 * w;
      point.z = dot.z * (1 - 0.46 * w) + other.z * 0.29 * w;
      out[i] = point;
    }
  }

  const p = { x: 0, y: 0, z: 0, scale: 0 };
  const rules = input.ruleColors && input.ruleColors.size > 0 ? input.ruleColors : undefined;
  const nodes: FrameNode[] = previous ? (previous.nodes as FrameNode[]) : new Array<FrameNode>(n);
  for (let i = 0; i < n; i++) {
    const dot = scene.dots[i]!;
    camera.project(points[i]!, p);
    const e = t >= 1 ? 1 : clamp01(1.85 * t - 0.84 * frac(0.618034 * i));
    const active = i === focus;
    const related = !active && !!near?.has(i);
    const k = p.scale / camera.pose.scale;
    const floor = active ? 5.4 : related && fan < 100 ? 2.4 : n < 13 ? 2.7 : n < 90 ? 1.35 : 0.43;
    const grow = active ? 1.23 : related ? 1.12 : 1;
    const radius = p.scale > 0 ? Math.min(19, Math.max(floor, dot.size * sizeFactor * Math.min(2.15, k ** 0.76) * grow)) * (0.54 + 0.46 * e) : 0;
    const visible = p.scale > 0 && p.x >= -radius && p.x <= width + radius && p.y >= -radius && p.y <= height + radius;

    const rule = rules?.get(dot.node.id);
    const byFolder = style.color === 'folders' && !isTagNode(dot.node.id) && !isFileNode(dot.node.id);
    const own = rule !== undefined || byFolder;
    const tint = active ? 0 : rule ?? (byFolder ? dot.folder : related ? 3 : focus === undefined ? (style.color === 'neutral' ? 3 : dot.shade) : 4);

    const base = Math.min(1, (n <= 12 || dot.shade < 3 || own ? 1 : 0.76) * Math.min(1.4, k) ** 2.15);
    const opacity = active ? 1 : related ? Math.max(fan < 128 ? 0.82 : 0.55, base) : base * (focus === undefined ? 1 : n <= 12 ? 0.55 : 0.25);
    const strength = opacity * (0.32 + 0.68 * e);
    const node = previous ? (nodes[i] as Writable<FrameNode>) : null;
    if (node) {
      node.x = p.x;
      node.y = p.y;
      node.z = p.z;
      node.scale = p.scale;
      node.radius = radius;
      node.visible = visible;
      node.tint = tint;
      node.active = active;
      node.related = related;
      node.strength = strength;
    } else nodes[i] = { x: p.x, y: p.y, z: p.z, scale: p.scale, radius, visible, tint, active, related, strength, index: i, node: dot };
  }
  madeFor.set(nodes, scene);

  return { nodes, labels: placeLabels(nodes, scene, style, width, height, zoom, v, focus, near, input.moving), points, fan, dense: isDense(scene) };
}

const CELL_W = 208;
const CELL_H = 124;
const GAP = 8;

function placeLabels(
  nodes: readonly FrameNode[],
  scene: Scene,
  style: GraphStyle,
  width: number,
  height: number,
  zoom: number,
  v: number,
  focus: number | undefined,
  near: ReadonlySet<number> | undefined,
  moving: boolean,
): Label[] {
  const n = nodes.length;
  const widest = Math.min(196, Math.max(94, 0.29 * width), width - 12);
  if (widest < 44 || n === 0) return [];
  const share = style.labels / 100;
  const cap = Math.max(5, Math.min(48, Math.floor((width * height) / 19_000)));
  const base = n <= 12 ? n : Math.max(1, Math.round((43 * v) / Math.sqrt(n)));
  const density = share * share * Math.max(0.35, zoom ** 1.6);
  const wanted =
    moving && n > 40 ? 1 : focus !== undefined && n > 12 ? Math.round((3 + 2 * v) * share * Math.max(1, Math.sqrt(zoom))) : Math.round(base * density);
  const budget = Math.max(focus !== undefined ? 1 : 0, Math.min(cap, wanted));
  if (budget === 0) return [];

  // The candidates in the order they are offered, made only as far as the labels take them: while
  // moving one label is wanted, and a list and a set of every strong node a frame would be most
  // of what a pan or orbit of 20,000 nodes allocates.
  function* candidates(): Generator<number> {
    // The focus's neighbours come first; the priority list holds each node once.
    const seen = new Set<number>();
    if (focus !== undefined) {
      seen.add(focus);
      yield focus;
      for (const i of near ?? []) {
        if (seen.has(i)) continue;
        seen.add(i);
        yield i;
      }
    }
    if (focus !== undefined && n > 12) return;
    for (const i of scene.priority) {
      if ((n < 25 || nodes[i]!.strength > 0.5) && !seen.has(i)) yield i;
    }
  }

  const grid = new Map<number, { left: number; top: number; right: number; bottom: number }[]>();
  const cells = (box: { left: number; top: number; right: number; bottom: number }) => {
    const out: number[] = [];
    for (let cy = Math.floor((box.top - GAP) / CELL_H); cy <= Math.floor((box.bottom + GAP) / CELL_H); cy++) {
      for (let cx = Math.floor((box.left - GAP) / CELL_W); cx <= Math.floor((box.right + GAP) / CELL_W); cx++) out.push(cx + cy * 4096);
    }
    return out;
  };
  const free = (box: { left: number; top: number; right: number; bottom: number }) =>
    cells(box).every((cell) =>
      (grid.get(cell) ?? []).every((o) => box.right + GAP <= o.left || o.right + GAP <= box.left || box.bottom + GAP <= o.top || o.bottom + GAP <= box.top),
    );

  const placed: Label[] = [];
  for (const i of candidates()) {
    if (placed.length >= budget) break;
    const node = nodes[i]!;
    if (!node.visible || node.x < 0 || node.x > width || node.y < 0 || node.y > height) continue;
    const boxWidth = Math.min(widest, node.node.width);
    const boxHeight = 17 + Math.ceil(node.radius) + 29;
    if (boxHeight > height - 12) continue;
    const left = Math.min(width - 6 - boxWidth, Math.max(6, node.x - boxWidth / 2));
    const belowTop = node.y - 17;
    const aboveTop = node.y - (boxHeight - 17);
    const firstAbove = belowTop + boxHeight > height - 6;
    for (const above of firstAbove ? [true, false] : [false, true]) {
      const top = above ? aboveTop : belowTop;
      const box = { left, top, right: left + boxWidth, bottom: top + boxHeight };
      if (!free(box)) continue;
      for (const cell of cells(box)) {
        const list = grid.get(cell);
        if (list) list.push(box);
        else grid.set(cell, [box]);
      }
      placed.push({ ...node, left, top, width: boxWidth, height: boxHeight, above });
      break;
    }
  }
  return placed.sort((a, b) => a.index - b.index);
}

/** The node a mouse at `at` is over: the visible one whose disc edge is nearest, within `reach` px. */
export function hoverAt(nodes: readonly FrameNode[], at: { x: number; y: number }, reach = 10): number | undefined {
  let best: FrameNode | undefined;
  let gap = reach;
  for (const node of nodes) {
    if (!node.visible) continue;
    const d = Math.max(0, Math.hypot(node.x - at.x, node.y - at.y) - node.radius);
    // Nearer edges win; among discs the pointer is inside, the one in front.
    if (d < gap || (d === gap && best !== undefined && d === 0 && node.z < best.z)) (gap = d), (best = node);
  }
  return best?.index;
}
