// The scene a graph frame projects: the layout centred and scaled, each node's size, shade,
// folder colour and label width, each link's strength and accent, and the bounds to fit.
import type { Bounds } from '../plane/pose';
import { graphLayout, type GraphDot, type GraphInput, type Layout } from './layout';
import { isFileNode, isTagNode } from './nodes';
import { RULE_COLORS, type GraphStyle } from './settings';

export interface SceneDot {
  x: number;
  y: number;
  z: number;
  readonly node: GraphDot;
  /** Label width in CSS px. */
  readonly width: number;
  readonly size: number;
  readonly rank: number;
  /** Index into the graph colours. */
  readonly shade: number;
  /** Index into the graph colours by the node's first folder. */
  readonly folder: number;
}

export interface SceneEdge {
  readonly a: number;
  readonly b: number;
  readonly both: boolean;
  readonly strength: number;
  readonly accent: number;
}

export interface Scene {
  readonly dots: SceneDot[];
  readonly ids: ReadonlyMap<string, number>;
  readonly edges: SceneEdge[];
  readonly adjacent: Neighbours;
  /** Indices by degree, highest first. */
  readonly priority: number[];
  readonly radius: number;
  readonly bounds: Bounds;
  readonly compact: boolean;
}

/** Each node's neighbours, in the order the links list them. */
export interface Neighbours {
  get(index: number): ReadonlySet<number> | undefined;
  /** The first neighbour met, without building the set. */
  first(index: number): number | undefined;
}

/**
 * Neighbours from the links' two ends, kept as one flat list: a set is built only for the node
 * asked about, so a scene of 20,000 nodes costs two arrays rather than 20,000 sets.
 */
export function neighbours(count: number, from: ArrayLike<number>, to: ArrayLike<number>): Neighbours {
  const start = new Int32Array(count + 1);
  const links = from.length;
  for (let k = 0; k < links; k++) {
    start[from[k]! + 1]!++;
    start[to[k]! + 1]!++;
  }
  for (let i = 0; i < count; i++) start[i + 1]! += start[i]!;
  const fill = start.slice(0, count);
  const list = new Int32Array(2 * links);
  for (let k = 0; k < links; k++) {
    list[fill[from[k]!]!++] = to[k]!;
    list[fill[to[k]!]!++] = from[k]!;
  }
  const built = new Map<number, ReadonlySet<number>>();
  return {
    get(index) {
      if (!(index >= 0 && index < count) || start[index] === start[index + 1]) return undefined;
      let set = built.get(index);
      if (!set) built.set(index, (set = new Set(list.subarray(start[index], start[index + 1]))));
      return set;
    },
    first(index) {
      return index >= 0 && index < count && start[index] !== start[index + 1] ? list[start[index]!] : undefined;
    },
  };
}

const TEXT_EXT = /\.(md|markdown|txt)$/i;

export function nodeLabel(node: Pick<GraphDot, 'id' | 'path'>): string {
  if (isTagNode(node.id)) return node.path;
  const name = node.path.slice(node.path.lastIndexOf('/') + 1);
  return isFileNode(node.id) ? name : name.replace(TEXT_EXT, '');
}

export function labelWidth(label: string): number {
  let width = 15;
  let count = 0;
  for (const ch of label) {
    if (count++ >= 30) break;
    width += ch.codePointAt(0)! > 0x2fff ? 14 : 8.25;
  }
  return Math.min(196, Math.max(48, width));
}

/** A 32-bit string hash of the first folder name, picking one of the rule colours; 3 at the top. */
export function folderColor(path: string): number {
  const slash = path.indexOf('/');
  if (slash < 0) return 3;
  let h = 0;
  for (let k = 0; k < slash; k++) h = (Math.imul(h, 31) + path.charCodeAt(k)) | 0;
  return RULE_COLORS[(h >>> 0) % RULE_COLORS.length]!;
}

export function graphGeometry(graph: GraphInput, style: GraphStyle, focusId: string | undefined, portrait: boolean, layout: Layout = graphLayout(graph, style)): Scene {
  const nodes = [...graph.dots.values()];
  const n = nodes.length;
  const points = layout.points.map((p) => ({ x: p.x, y: p.y, z: p.z }));
  if (n > 12 && portrait) for (const p of points) [p.x, p.y] = [-p.y, p.x];

  const keepOrigin = n <= 12 && n > 0 && nodes[0]!.id === focusId;
  let cx = 0;
  let cy = 0;
  let cz = 0;
  if (!keepOrigin && n > 0) {
    const lo = [Infinity, Infinity, Infinity];
    const hi = [-Infinity, -Infinity, -Infinity];
    for (const p of points) {
      [p.x, p.y, p.z].forEach((v, k) => {
        lo[k] = Math.min(lo[k]!, v);
        hi[k] = Math.max(hi[k]!, v);
      });
    }
    [cx, cy, cz] = [0, 1, 2].map((k) => (lo[k]! + hi[k]!) / 2) as [number, number, number];
  }
  let m = 100;
  for (const p of points) {
    p.x -= cx;
    p.y -= cy;
    p.z -= cz;
    m = Math.max(m, Math.hypot(p.x, p.y, p.z));
  }
  const radius = n === 1 ? 100 : n <= 12 ? Math.min(258, Math.max(n === 2 ? 134 : 210, m)) : m;
  const factor = radius / m;
  for (const p of points) {
    p.x *= factor;
    p.y *= factor;
    p.z *= factor;
  }

  const mu = n > 0 ? (2 * graph.edges.length) / n : 0;
  let top = 1;
  for (const node of nodes) top = Math.max(top, node.degree);
  const base = Math.min(4.65, 14.4 / Math.max(1, n) ** 0.35);
  const hubAt = Math.max(2, Math.min(top, Math.max(0.68 * top, 2.35 * mu)));
  const priority = nodes.map((_, k) => k).sort((a, b) => nodes[b]!.degree - nodes[a]!.degree || a - b);
  const candidates = new Set(priority.slice(0, Math.max(3, Math.round(0.65 * Math.sqrt(n)))));
  const rankOver = Math.max(top, mu * (n < 24 ? 1.28 : 2.55));

  const dots: SceneDot[] = nodes.map((node, k) => {
    const rank = node.degree / rankOver;
    const hub = candidates.has(k) && node.degree >= hubAt && node.degree > 1.35 * mu;
    const size = base * (node.degree === 0 ? 0.85 : 1) + (n <= 12 ? 2.6 * rank : rank * rank * (hub ? 3.5 : 1.55));
    const shade = isTagNode(node.id) ? 8 : isFileNode(node.id) ? 9 : k === 0 ? 0 : node.degree === 0 ? 4 : hub ? (k % 3 === 0 ? 1 : 2) : node.degree > mu ? 3 : 4;
    const p = points[k]!;
    return { x: p.x, y: p.y, z: p.z, node, width: labelWidth(nodeLabel(node)), size, rank, shade, folder: folderColor(node.path) };
  });
  const ids = new Map(nodes.map((node, k) => [node.id, k]));

  const E = (3 * radius) / Math.sqrt(Math.max(1, n));
  const edges: SceneEdge[] = [];
  for (const edge of graph.edges) {
    const a = ids.get(edge.from);
    const b = ids.get(edge.to);
    if (a === undefined || b === undefined) continue;
    const da = nodes[a]!.degree;
    const db = nodes[b]!.degree;
    let strength = 0.66;
    if (n > 12) {
      const length = Math.hypot(dots[a]!.x - dots[b]!.x, dots[a]!.y - dots[b]!.y, dots[a]!.z - dots[b]!.z);
      strength =
        Math.max(Math.min(0.095, 0.66 / Math.sqrt(n)), 0.71 / (1 + (length / E) ** 2.32)) *
        Math.min(1, Math.sqrt(9 / Math.max(mu, 1e-9))) *
        Math.min(1, Math.sqrt(38 / Math.max(1, da, db)));
    }
    const accent = (a === 0 || b === 0) && Math.max(da, db) < 54 ? 0.68 : dots[a]!.shade < 3 || dots[b]!.shade < 3 ? 0.42 : 0.18;
    edges.push({ a, b, both: edge.both, strength, accent });
  }

  let hx = 1.07 * radius;
  let hy = hx;
  const compact = !!layout.compact;
  if (n > 12) {
    hx = hy = radius * (compact ? 0.72 : 0.51);
    for (const d of dots) {
      const lift = 0.48 * Math.max(0, d.z);
      hx = Math.max(hx, Math.abs(d.x) + lift);
      hy = Math.max(hy, Math.abs(d.y) + lift);
    }
    if (compact) {
      const e = 2.12 * Math.min(hx, hy);
      for (const d of dots) {
        if (d.z <= 0) continue;
        // A point at the eye's depth would spread without end; the camera never gets that near.
        const spread = Math.max(0.05, 1 - d.z / e);
        hx = Math.max(hx, Math.abs(d.x) / spread);
        hy = Math.max(hy, Math.abs(d.y) / spread);
      }
    }
  }
  const adjacent = neighbours(n, edges.map((edge) => edge.a), edges.map((edge) => edge.b));
  return { dots, ids, edges, adjacent, priority, radius, bounds: { x: -hx, y: -hy, width: 2 * hx, height: 2 * hy }, compact };
}
