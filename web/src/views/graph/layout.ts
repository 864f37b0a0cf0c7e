// The deterministic 3D layout of a link graph. Small graphs are placed on a spiral and relaxed
// as a whole; larger ones lay out each component on its own (chains on shells, hubs by group
// centres and forces) and then pack the components in rings. Nothing random: draws come from
// a generator seeded by the component's start index, and a zero-length pair pushes along x.
import type { GraphStyle } from './settings';

export interface GraphDot {
  readonly id: string;
  readonly path: string;
  /** Links in plus links out: a mutual pair counts twice. */
  readonly degree: number;
  /** Component number, −1 for an unlinked page. */
  readonly group: number;
  readonly x: number;
  readonly y: number;
}

export interface GraphEdge {
  readonly from: string;
  readonly to: string;
  readonly both: boolean;
}

export interface GraphInput {
  readonly dots: ReadonlyMap<string, GraphDot>;
  readonly edges: readonly GraphEdge[];
  readonly links: number;
}

export interface LayoutPoint {
  x: number;
  y: number;
  z: number;
  r?: number;
}

export interface Layout {
  readonly points: LayoutPoint[];
  readonly radius: number;
  readonly compact?: boolean;
}

type Forces = Pick<GraphStyle, 'gravity' | 'repulsion' | 'attraction' | 'distance'>;

export const GOLDEN = Math.PI * (3 - Math.sqrt(5));
const SMALL = 24;

/** Point i of n on a sphere of radius `radius`, turned by `phase`. */
export function spiral(i: number, n: number, radius: number, phase: number): LayoutPoint {
  const h = n === 1 ? (Math.cos(phase) >= 0 ? 0.49 : -0.49) : 1 - (2 * i + 1) / n;
  const ring = radius * Math.sqrt(1 - h * h);
  const angle = i * GOLDEN + phase;
  return { x: ring * Math.cos(angle), y: ring * Math.sin(angle), z: radius * h };
}

/** Linear congruential draws in [0, 1), exact in unsigned 32-bit arithmetic. */
export function generator(start: number): () => number {
  let seed = ((start + 19) * 253) >>> 0;
  return () => {
    seed = (Math.imul(seed, 1_664_525) + 1_013_904_223) >>> 0;
    return seed / 4_294_967_296;
  };
}

interface Graph {
  readonly n: number;
  readonly groups: Int32Array;
  readonly degree: Float64Array;
  /** Neighbours of each index, in the order the edges list them. */
  readonly adjacent: number[][];
  readonly edges: readonly (readonly [number, number])[];
}

function indexed(input: GraphInput): Graph {
  const ids = new Map<string, number>();
  const dots = [...input.dots.values()];
  dots.forEach((dot, k) => ids.set(dot.id, k));
  const adjacent = dots.map((): number[] => []);
  const edges: [number, number][] = [];
  for (const edge of input.edges) {
    const a = ids.get(edge.from);
    const b = ids.get(edge.to);
    if (a === undefined || b === undefined || a === b) continue;
    adjacent[a]!.push(b);
    adjacent[b]!.push(a);
    edges.push([a, b]);
  }
  return {
    n: dots.length,
    groups: Int32Array.from(dots, (dot) => dot.group),
    degree: Float64Array.from(dots, (dot) => dot.degree),
    adjacent,
    edges,
  };
}

/** Runs of one non-negative group, and each unlinked page alone. */
function components(graph: Graph): [number, number][] {
  const out: [number, number][] = [];
  for (let start = 0; start < graph.n; ) {
    let end = start + 1;
    const group = graph.groups[start]!;
    if (group >= 0) while (end < graph.n && graph.groups[end] === group) end++;
    out.push([start, end]);
    start = end;
  }
  return out;
}

const distanceOf = (p: LayoutPoint) => Math.hypot(p.x, p.y, p.z);
const ORIGIN: LayoutPoint = { x: 0, y: 0, z: 0 };

function add(list: Float64Array, at: number, value: number): void {
  list[at] = list[at]! + value;
}

/**
 * Moves a pair apart (or together) by `amount` along their offset. The range's first node holds
 * still and the other takes the whole step; otherwise each takes half.
 */
function shift(points: LayoutPoint[], i: number, j: number, amount: number, ux: number, uy: number, uz: number, anchor: number) {
  const p = points[i]!;
  const q = points[j]!;
  if (j === anchor) {
    p.x += ux * amount;
    p.y += uy * amount;
    p.z += uz * amount;
  } else if (i === anchor) {
    q.x -= ux * amount;
    q.y -= uy * amount;
    q.z -= uz * amount;
  } else {
    const half = amount / 2;
    p.x += ux * half;
    p.y += uy * half;
    p.z += uz * half;
    q.x -= ux * half;
    q.y -= uy * half;
    q.z -= uz * half;
  }
}

/** Pushes i away from j (by `amount` × stiffness) when nearer than `limit`; `flat` ignores z. */
function separate(points: LayoutPoint[], i: number, j: number, limit: number, stiffness: number, anchor: number, flat: boolean) {
  const p = points[i]!;
  const q = points[j]!;
  const dx = p.x - q.x;
  const dy = p.y - q.y;
  const dz = flat ? 0 : p.z - q.z;
  const h = Math.hypot(dx, dy, dz);
  if (h >= limit) return;
  if (h > 0) shift(points, i, j, (limit - h) * stiffness, dx / h, dy / h, dz / h, anchor);
  else shift(points, i, j, (limit - h) * stiffness, 1, 0, 0, anchor);
}

function centrePlacement(points: LayoutPoint[], start: number, end: number, centre: LayoutPoint) {
  const size = end - start;
  points[start] = { x: centre.x, y: centre.y, z: centre.z };
  for (let j = 1; j < size; j++) {
    const s = spiral(j - 1, size - 1, 215, 0.36 + start * GOLDEN);
    points[start + j] = { x: centre.x + s.x, y: centre.y + s.y, z: centre.z + s.z };
  }
}

function relax(points: LayoutPoint[], graph: Graph, start: number, end: number, forces: Forces) {
  if (end - start <= 2) return;
  const small = graph.n <= SMALL;
  const sweeps = small ? 64 : 24;
  const gravity = 1 - (0.006 * forces.gravity) / 100;
  const stiffness = (0.27 * forces.attraction) / 100;
  const root = Math.sqrt(forces.repulsion / 100);
  const apart = 320 * root;
  const together = 260 * root;
  const sameComponent = (i: number, j: number) => graph.groups[i]! >= 0 && graph.groups[i] === graph.groups[j];
  for (let sweep = 0; sweep < sweeps; sweep++) {
    for (let i = start + 1; i < end; i++) {
      const p = points[i]!;
      p.x *= gravity;
      p.y *= gravity;
      p.z *= gravity;
      const length = ((205 + 18 * Math.sin(i * GOLDEN)) * forces.distance) / 100;
      for (const j of graph.adjacent[i]!) {
        if (j >= i || j < start) continue;
        const q = points[j]!;
        const dx = p.x - q.x;
        const dy = p.y - q.y;
        const dz = p.z - q.z;
        const h = Math.hypot(dx, dy, dz);
        if (h > 0) shift(points, i, j, (length - h) * stiffness, dx / h, dy / h, dz / h, start);
        else shift(points, i, j, (length - h) * stiffness, 1, 0, 0, start);
      }
      for (let j = start; j < i; j++) separate(points, i, j, sameComponent(i, j) ? together : apart, 0.09, start, false);
    }
    if (small) {
      for (let i = start + 1; i < end; i++) {
        for (let j = start; j < i; j++) separate(points, i, j, graph.groups[i] === graph.groups[j] ? 155 : 205, 1, start, true);
      }
    }
  }
  if (small) {
    for (let pass = 0; pass < 16; pass++) {
      for (let i = start + 1; i < end; i++) for (let j = start; j < i; j++) separate(points, i, j, 150, 1, start, true);
      let far = 0;
      for (let i = start; i < end; i++) far = Math.max(far, distanceOf(points[i]!));
      if (far === 0) continue;
      // The same test on the points as the camera's perspective spreads them.
      const depth = 2.5 * far;
      const factor = (p: LayoutPoint) => Math.max(0.05, 1 - p.z / depth);
      for (let i = start + 1; i < end; i++) {
        for (let j = start; j < i; j++) {
          const p = points[i]!;
          const q = points[j]!;
          const fp = factor(p);
          const fq = factor(q);
          const dx = p.x / fp - q.x / fq;
          const dy = p.y / fp - q.y / fq;
          const h = Math.hypot(dx, dy);
          if (h >= 145) continue;
          const [ux, uy] = h > 0 ? [dx / h, dy / h] : [1, 0];
          const amount = 145 - h;
          const share = j === start ? 1 : 0.5;
          p.x += ux * amount * share * fp;
          p.y += uy * amount * share * fp;
          if (j !== start) {
            q.x -= ux * amount * share * fq;
            q.y -= uy * amount * share * fq;
          }
        }
      }
    }
  } else {
    for (let pass = 0; pass < 6; pass++) {
      for (let i = start + 1; i < end; i++) for (let j = start; j < i; j++) separate(points, i, j, 155, 1, start, false);
    }
  }
}

function shells(points: LayoutPoint[], graph: Graph, start: number, end: number, forces: Forces) {
  points[start] = { x: 0, y: 0, z: 0 };
  let next = start + 1;
  for (let a = 1; next < end; a++) {
    const count = Math.min(9 * a * a, end - next);
    const free: LayoutPoint[] = [];
    for (let t = 0; t < count; t++) free.push(spiral(t, count, 170 * a, (start + a) * GOLDEN));
    for (let i = next; i < next + count; i++) {
      let sx = 0;
      let sy = 0;
      let sz = 0;
      for (const j of graph.adjacent[i]!) {
        if (j >= i || j < start) continue;
        sx += points[j]!.x;
        sy += points[j]!.y;
        sz += points[j]!.z;
      }
      let best = 0;
      if (sx !== 0 || sy !== 0 || sz !== 0) {
        let score = -Infinity;
        free.forEach((f, k) => {
          const dot = f.x * sx + f.y * sy + f.z * sz;
          if (dot > score) {
            score = dot;
            best = k;
          }
        });
      }
      points[i] = free[best]!;
      free[best] = free[free.length - 1]!;
      free.pop();
    }
    next += count;
  }
  const k = 0.45 + (0.3 * forces.distance) / 100 + (0.25 * forces.repulsion) / 100;
  for (let i = start + 1; i < end; i++) {
    const p = points[i]!;
    points[i] = { x: k * (p.x + 33 * Math.sin(2.89 * i)), y: k * (p.y + 31 * Math.cos(1.74 * i)), z: k * (p.z + 34 * Math.sin(0.94 * i)) };
  }
}

interface Link {
  readonly a: number;
  readonly b: number;
  readonly pull: number;
}

interface Anchors {
  readonly center: readonly LayoutPoint[];
  readonly fixed: readonly boolean[];
}

/** Springs, repulsion and gravity on points with radii; point 0 and fixed anchors hold still. */
/**
 * Points filed by grid cell, each cell's in the order they were filed; made once for a
 * relaxation and emptied for each iteration by a new round number. A map and a list per cell made
 * again every iteration were most of what laying out 20,000 pages left for the collector.
 */
function cellGrid(count: number) {
  const slots = new Map<number, number>();
  let head = new Int32Array(64);
  let tail = new Int32Array(64);
  let round = new Int32Array(64).fill(-1);
  const next = new Int32Array(count);
  let now = 0;
  return {
    /** Empties every cell. */
    clear() {
      now++;
    },
    /** The first point in cell `key`, or −1. */
    first(key: number): number {
      const slot = slots.get(key);
      return slot !== undefined && round[slot] === now ? head[slot]! : -1;
    },
    /** The point filed after `k` in its cell, or −1. */
    after(k: number): number {
      return next[k]!;
    },
    file(key: number, k: number): void {
      let slot = slots.get(key);
      if (slot === undefined) {
        slot = slots.size;
        slots.set(key, slot);
        if (slot === head.length) {
          const grown = (from: Int32Array, fill: number) => {
            const to = new Int32Array(from.length * 2).fill(fill);
            to.set(from);
            return to;
          };
          head = grown(head, 0);
          tail = grown(tail, 0);
          round = grown(round, -1);
        }
      }
      next[k] = -1;
      if (round[slot] === now) next[tail[slot]!] = k;
      else {
        round[slot] = now;
        head[slot] = k;
      }
      tail[slot] = k;
    },
  };
}

export function forceRelax(points: LayoutPoint[], links: readonly Link[], coarse: boolean, forces: Forces, anchors?: Anchors) {
  const n = points.length;
  if (n < 2) return;
  const R = Math.sqrt(forces.repulsion / 100);
  const D = forces.distance / 100;
  const A = forces.attraction / 100;
  const G = (forces.gravity / 100) * (coarse ? 0.009 : 0.019);
  const iterations = coarse ? 22 : n < 90 ? 21 : 10;
  const pulls = new Float64Array(n);
  for (const link of links) {
    pulls[link.a] = pulls[link.a]! + link.pull;
    pulls[link.b] = pulls[link.b]! + link.pull;
  }
  const weight = Float64Array.from(pulls, (sum) => Math.max(1, sum) ** (coarse ? -0.77 : -0.5));
  const radius = (k: number) => points[k]!.r ?? 0;
  let mean = 0;
  for (let k = 0; k < n; k++) mean += radius(k);
  mean /= n;
  const zWeight = coarse ? 0.009 : 0.065;
  const cell = 3.6 * mean * R;
  const disp = new Float64Array(n * 3);
  const grid = n > 100 && cell > 0 ? cellGrid(n) : null;

  const repel = (a: number, b: number) => {
    const p = points[a]!;
    const q = points[b]!;
    const dx = q.x - p.x;
    const dy = q.y - p.y;
    const dz = q.z - p.z;
    const limit = (radius(a) + radius(b)) * R;
    const d = Math.sqrt(dx * dx + dy * dy + dz * dz * zWeight);
    if (d >= limit) return;
    let fx: number;
    let fy: number;
    let fz: number;
    if (d > 0) {
      const f = (limit / d - 1) * 0.34;
      fx = dx * f;
      fy = dy * f;
      fz = dz * f * 0.06;
    } else {
      // Coincident points part along x by the whole limit's share.
      fx = limit * 0.34;
      fy = 0;
      fz = 0;
    }
    add(disp, a * 3, -(fx));
    add(disp, a * 3 + 1, -(fy));
    add(disp, a * 3 + 2, -(fz));
    add(disp, b * 3, fx);
    add(disp, b * 3 + 1, fy);
    add(disp, b * 3 + 2, fz);
  };

  for (let it = 0; it < iterations; it++) {
    disp.fill(0);
    for (let k = 0; k < n; k++) {
      const p = points[k]!;
      const c = anchors?.center[k] ?? ORIGIN;
      add(disp, k * 3, (c.x - p.x) * G);
      add(disp, k * 3 + 1, (c.y - p.y) * G);
      add(disp, k * 3 + 2, (c.z - p.z) * G * 0.29);
    }
    for (const { a, b, pull } of links) {
      const p = points[a]!;
      const q = points[b]!;
      const dx = q.x - p.x;
      const dy = q.y - p.y;
      const dz = q.z - p.z;
      const h = Math.hypot(dx, dy, dz);
      const heavy = anchors ? anchors.fixed[a] || anchors.fixed[b] : a === 0 || b === 0;
      const k = coarse ? 1.19 : heavy ? 1.65 : 1.08;
      const s = coarse ? 0.025 : heavy ? 0.108 : 0.196;
      const zs = coarse ? 0.22 : heavy ? 0.25 : 0.63;
      const rest = (radius(a) + radius(b)) * k * D;
      // (1 − rest/h) × offset, written so that a zero length still has a direction.
      const ux = h > 0 ? dx / h : 1;
      const uy = h > 0 ? dy / h : 0;
      const uz = h > 0 ? dz / h : 0;
      const amount = (h - rest) * A * pull * s;
      add(disp, a * 3, ux * amount * weight[a]!);
      add(disp, a * 3 + 1, uy * amount * weight[a]!);
      add(disp, a * 3 + 2, uz * amount * weight[a]! * zs);
      add(disp, b * 3, -(ux * amount * weight[b]!));
      add(disp, b * 3 + 1, -(uy * amount * weight[b]!));
      add(disp, b * 3 + 2, -(uz * amount * weight[b]! * zs));
    }
    if (!grid) {
      for (let a = 0; a < n; a++) for (let b = a + 1; b < n; b++) repel(a, b);
    } else {
      grid.clear();
      for (let k = 0; k < n; k++) {
        const cx = Math.floor(points[k]!.x / cell);
        const cy = Math.floor(points[k]!.y / cell);
        for (let oy = -1; oy <= 1; oy++) {
          for (let ox = -1; ox <= 1; ox++) {
            for (let other = grid.first(cx + ox + (cy + oy) * 262_144); other !== -1; other = grid.after(other)) repel(other, k);
          }
        }
        grid.file(cx + cy * 262_144, k);
      }
    }
    const cool = 1 - (0.65 * it) / iterations;
    for (let k = 1; k < n; k++) {
      if (anchors?.fixed[k]) continue;
      const dx = disp[k * 3]!;
      const dy = disp[k * 3 + 1]!;
      const dz = disp[k * 3 + 2]!;
      const length = Math.hypot(dx, dy, dz);
      if (length === 0) continue;
      const f = cool * Math.min(1, (0.65 * mean) / length);
      const p = points[k]!;
      p.x += dx * f;
      p.y += dy * f;
      p.z += dz * f;
    }
  }
}

/** Groups of a hub component: roots by degree, then three rounds of neighbours' votes. */
function hubGroups(graph: Graph, start: number, end: number): { of: Int32Array; roots: number[]; members: number[][] } {
  const size = end - start;
  const order = Array.from({ length: size }, (_, k) => start + k).sort((a, b) => graph.degree[b]! - graph.degree[a]! || a - b);
  let total = 0;
  for (let i = start; i < end; i++) total += graph.degree[i]!;
  const threshold = Math.max(6, 2.1 * (total / size));
  const of = new Int32Array(graph.n).fill(-1);
  const roots: number[] = [start];
  const isRoot = new Uint8Array(graph.n);
  isRoot[start] = 1;
  of[start] = 0;
  for (const i of order) {
    if (i === start) continue;
    let best = -1;
    for (const j of graph.adjacent[i]!) {
      if (isRoot[j] && (best < 0 || graph.degree[j]! > graph.degree[best]!)) best = j;
    }
    if (graph.degree[i]! >= threshold || best < 0) {
      of[i] = roots.length;
      roots.push(i);
      isRoot[i] = 1;
    } else of[i] = of[best]!;
  }
  // One node's scores by group, and the groups in the order its votes first name them.
  const score = new Float64Array(roots.length);
  const voted = new Uint8Array(roots.length);
  const met: number[] = [];
  const vote = (g: number, value: number) => {
    if (voted[g]) score[g] = score[g]! + value;
    else {
      voted[g] = 1;
      score[g] = value;
      met.push(g);
    }
  };
  for (let pass = 0; pass < 3; pass++) {
    for (let i = start; i < end; i++) {
      if (isRoot[i]) continue;
      for (const j of graph.adjacent[i]!) {
        const g = of[j]!;
        if (g < 0) continue;
        vote(g, roots[g] === j ? 1.55 : 1);
      }
      vote(of[i]!, 0.18);
      let group = of[i]!;
      let high = -Infinity;
      for (const g of met) {
        voted[g] = 0;
        if (score[g]! > high) {
          high = score[g]!;
          group = g;
        }
      }
      met.length = 0;
      of[i] = group;
    }
  }
  const members = roots.map((root) => [root]);
  for (let i = start; i < end; i++) if (!isRoot[i]) members[of[i]!]!.push(i);
  return { of, roots, members };
}

function hubLayout(points: LayoutPoint[], graph: Graph, start: number, end: number, forces: Forces): boolean {
  const { of, members } = hubGroups(graph, start, end);
  const groups = members.length;
  let total = 0;
  for (let i = start; i < end; i++) total += graph.degree[i]!;
  const detailed = graph.n < 90 && (groups === 2 || groups === 3) && total <= 9 * (end - start);
  const draw = generator(start);

  const bridges = new Map<number, number>();
  for (const [a, b] of graph.edges) {
    if (a < start || a >= end) continue;
    const ga = of[a]!;
    const gb = of[b]!;
    if (ga === gb) continue;
    const key = Math.min(ga, gb) * groups + Math.max(ga, gb);
    bridges.set(key, (bridges.get(key) ?? 0) + 1);
  }

  const radii = members.map((list) => 52 + 42 * Math.sqrt(list.length));
  const P = Math.sqrt(radii.reduce((sum, r) => sum + r * r, 0));
  const centres: LayoutPoint[] = radii.map((r, g) => {
    const angle = g === 1 ? (detailed && groups === 2 ? 0.05 : 0.44) : (g - 1) * GOLDEN + 0.44 + (draw() - 0.5) * 0.51;
    const reach = Math.sqrt((g + 0.2) / groups);
    const far = reach * P * (1.15 + draw() * 0.27);
    const distance = g === 0 ? 0 : far;
    const z = g === 0 ? 0 : (draw() - 0.5) * P * (1.8 - 0.76 * reach);
    return { x: distance * Math.cos(angle), y: distance * Math.sin(angle), z, r };
  });
  const groupLinks: Link[] = [...bridges].map(([key, count]) => ({ a: Math.floor(key / groups), b: key % groups, pull: Math.sqrt(count) }));
  forceRelax(centres, groupLinks, true, forces);
  if (detailed) for (const c of centres) (c.x *= 0.72), (c.y *= 0.72), (c.z *= 0.72);

  const local = new Int32Array(graph.n).fill(-1);
  members.forEach((list) => list.forEach((i, e) => (local[i] = e)));
  // Each group's own links in the edges' order, sorted out in one pass over the edges.
  const inner: Link[][] = members.map(() => []);
  for (const [a, b] of graph.edges) {
    if (a < start || a >= end) continue;
    const g = of[a]!;
    if (g >= 0 && of[b] === g) inner[g]!.push({ a: local[a]!, b: local[b]!, pull: 1 });
  }
  members.forEach((list, g) => {
    const centre = centres[g]!;
    const radius = radii[g]!;
    const count = list.length;
    const placed: LayoutPoint[] = list.map((_, e) => {
      const angle = e * GOLDEN + g * 1.1 + draw() * 0.81;
      if (e === 0) return { x: centre.x, y: centre.y, z: centre.z, r: 55 };
      const distance = radius * Math.sqrt((e + draw()) / count) * (0.83 + draw() * 0.32);
      const lift = draw() - 0.5;
      const z = lift * (1.73 - 0.66 * Math.sqrt((e + draw()) / count)) * radius;
      const r = 29 + draw() * 15;
      return { x: centre.x + distance * Math.cos(angle), y: centre.y + distance * Math.sin(angle), z: centre.z + z, r };
    });
    forceRelax(placed, inner[g]!, false, forces);
    list.forEach((i, e) => (points[i] = placed[e]!));
  });
  // Members lean toward the groups they link to.
  const seen = new Set<number>();
  for (let i = start; i < end; i++) {
    if (local[i] === 0) continue;
    const p = points[i]!;
    const share = 0.2 / Math.max(1, graph.degree[i]!);
    seen.clear();
    let dx = 0;
    let dy = 0;
    let dz = 0;
    for (const j of graph.adjacent[i]!) {
      const g = of[j]!;
      if (g === of[i] || g < 0 || seen.has(g)) continue;
      seen.add(g);
      dx += (centres[g]!.x - p.x) * share;
      dy += (centres[g]!.y - p.y) * share;
      dz += (centres[g]!.z - p.z) * share;
    }
    p.x += dx;
    p.y += dy;
    p.z += dz;
  }
  if (detailed) {
    const range: LayoutPoint[] = [];
    for (let i = start; i < end; i++) {
      const p = points[i]!;
      range.push({ x: p.x, y: p.y, z: p.z, r: (p.r ?? 0) * 1.5 });
    }
    const links: Link[] = [];
    for (const [a, b] of graph.edges) {
      if (a < start || a >= end) continue;
      links.push({ a: a - start, b: b - start, pull: of[a] === of[b] ? 1 : 0.5 });
    }
    const center = range.map((_, k) => centres[of[start + k]!]!);
    const fixed = range.map((_, k) => local[start + k] === 0);
    forceRelax(range, links, false, forces, { center, fixed });
    range.forEach((p, k) => {
      const q = points[start + k]!;
      q.x = p.x;
      q.y = p.y;
      q.z = p.z;
    });
  }
  return detailed;
}

function pack(points: LayoutPoint[], parts: readonly [number, number][]) {
  const radius = (part: readonly [number, number]) => {
    let far = 0;
    for (let i = part[0]; i < part[1]; i++) far = Math.max(far, distanceOf(points[i]!));
    return far;
  };
  const sorted = parts.map((part) => ({ part, radius: radius(part) })).sort((a, b) => b.radius - a.radius);
  let r0 = sorted[0]?.radius ?? 0;
  for (let at = 1; at < sorted.length; ) {
    const f = at;
    const ri = sorted[at]!.radius;
    const a = r0 + 160 + ri;
    const room = Math.max(1, Math.floor(9 * (a / (2 * ri + 160)) ** 2));
    let end = at;
    while (end < sorted.length && end - at < room && sorted[end]!.radius >= 0.6 * ri) end++;
    const count = end - at;
    for (let k = 0; k < count; k++) {
      const place = spiral(k, count, a, f * GOLDEN);
      const [s, e] = sorted[at + k]!.part;
      for (let i = s; i < e; i++) {
        const p = points[i]!;
        p.x += place.x;
        p.y += place.y;
        p.z += place.z;
      }
    }
    r0 = a + ri;
    at = end;
  }
}

function warp(points: LayoutPoint[], graph: Graph) {
  for (let i = 0; i < graph.n; i++) {
    const p = points[i]!;
    const s = i > 0 && graph.groups[i]! < 0 ? 1 : 0;
    const { x, y, z } = p;
    p.x = 1.1 * x + 51 * Math.sin(y / 340) + s * 49 * Math.sin(i * 31.7);
    p.y = y + 51 * Math.sin(z / 340) + s * 46 * Math.cos(i * 17.98);
    p.z = z + 51 * Math.sin(x / 340) + s * 49 * Math.cos(i * 19.31);
  }
}

export function graphLayout(input: GraphInput, forces: Forces): Layout {
  const graph = indexed(input);
  const points: LayoutPoint[] = Array.from({ length: graph.n }, () => ({ x: 0, y: 0, z: 0 }));
  const parts = components(graph);
  let compact = false;
  if (graph.n <= SMALL) {
    parts.forEach(([start, end], k) => {
      const centre = k === 0 ? { x: 0, y: 0, z: 0 } : spiral(k - 1, parts.length - 1, 360, 0.36);
      centrePlacement(points, start, end, centre);
    });
    relax(points, graph, 0, graph.n, forces);
  } else {
    for (const [start, end] of parts) {
      if (end - start <= SMALL) {
        centrePlacement(points, start, end, { x: 0, y: 0, z: 0 });
        relax(points, graph, start, end, forces);
      } else {
        let chain = true;
        for (let i = start; i < end && chain; i++) chain = graph.degree[i]! <= 2;
        if (chain) shells(points, graph, start, end, forces);
        else if (hubLayout(points, graph, start, end, forces)) compact = true;
      }
    }
    pack(points, parts);
    warp(points, graph);
  }
  let radius = 100;
  for (const p of points) radius = Math.max(radius, distanceOf(p));
  return compact ? { points, radius, compact } : { points, radius };
}
