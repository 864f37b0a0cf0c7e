// The project's page links as a directed network, the neighbourhoods and clusters read from
// it, and the deterministic starting layout of a graph (rings per cluster, clusters packed in
// rows) from which the graph view's own simulation starts. Every walk follows the network's
// order, ascending page paths, so the same pages always give the same picture.

import { linkTargets, resolveLinks } from '../document/inline';

export interface NetworkPage {
  readonly id: string;
  readonly path: string;
  readonly missing?: boolean;
  readonly shared?: boolean;
}

export interface NetworkNode {
  readonly id: string;
  readonly path: string;
  /** Pages linking here. */
  readonly incoming: Set<string>;
  /** Pages linked from here. */
  readonly outgoing: Set<string>;
}

/** Page id to node, in ascending path order. */
export type Network = Map<string, NetworkNode>;

export type Direction = 'both' | 'in' | 'out';

export interface GraphSettings {
  query: string;
  direction: Direction;
  depth: number;
  /** `all`, `isolated`, `connected`, or the root id of one cluster. */
  group: string;
  list: boolean;
  space: number;
}

export function defaultGraphSettings(): GraphSettings {
  return { query: '', direction: 'both', depth: 1, group: 'all', list: false, space: 3 };
}

/** The tab id of the whole project's graph; any other tab id is a page id. */
export const PROJECT_GRAPH = 'project';

export interface Cluster {
  readonly root: string;
  readonly ids: string[];
}

export interface Clusters {
  /** Largest first. */
  readonly groups: Cluster[];
  readonly isolated: string[];
}

export interface LayoutNode {
  readonly id: string;
  readonly path: string;
  readonly degree: number;
  x: number;
  y: number;
  /** Index of the node's cluster; -1 for an isolated page. */
  readonly group: number;
}

export interface LayoutEdge {
  readonly from: string;
  readonly to: string;
  /** Both pages link each other. */
  readonly both: boolean;
}

export interface Bounds {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface GraphLayout {
  readonly dots: Map<string, LayoutNode>;
  readonly edges: LayoutEdge[];
  /** Directed links between placed nodes. */
  readonly links: number;
  readonly bounds: Bounds;
}

const byPath = (a: NetworkPage, b: NetworkPage) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

/**
 * The network of the pages that are not missing. A link counts when its target names exactly
 * one known page that is not missing and not the page itself; a shared page's link to a page
 * that is not shared is left out.
 */
export function linkNetwork(
  pages: Iterable<NetworkPage>,
  texts: ReadonlyMap<string, string>,
  extract: (text: string) => string[] = linkTargets,
): Network {
  return writtenNetwork(pages, (path) => {
    const text = texts.get(path);
    return text === undefined || !text.includes('[') ? undefined : extract(text);
  });
}

/** The pages of a project and, by path, the link targets each indexed page writes. */
export interface LinkSource {
  readonly pages: readonly NetworkPage[];
  readonly links: ReadonlyMap<string, readonly string[]>;
}

/** The same network from links read already: it can be made away from the texts (in a worker). */
export function sourceNetwork(source: LinkSource): Network {
  return networkOf(sourceNumbered(source));
}

/** The network of a link source, numbered, made without a set per page. */
export function sourceNumbered(source: LinkSource): NumberedNetwork {
  return writtenNumbered(source.pages, (path) => source.links.get(path));
}

function writtenNetwork(pages: Iterable<NetworkPage>, written: (path: string) => readonly string[] | undefined): Network {
  return networkOf(writtenNumbered(pages, written));
}

/**
 * The links as index pairs in the order they are met, then each node's ends sorted out by a
 * stable count: a node's links keep the order they were first written in, as sets would, and
 * 40,000 sets of ids are never made (a third of the network's time for 20,000 pages).
 */
function writtenNumbered(pages: Iterable<NetworkPage>, written: (path: string) => readonly string[] | undefined): NumberedNetwork {
  const all = [...pages];
  const present = all.filter((page) => !page.missing).sort(byPath);
  const ids: string[] = [];
  const paths: string[] = [];
  const at = new Map<string, number>();
  // A page id met again keeps its first place and takes the later page's path, as a map's set does.
  const of = present.map((page) => {
    let k = at.get(page.id);
    if (k === undefined) {
      at.set(page.id, (k = ids.length));
      ids.push(page.id);
      paths.push(page.path);
    } else paths[k] = page.path;
    return k;
  });
  const atPath = new Map<string, NetworkPage>();
  for (const page of all) if (!atPath.has(page.path)) atPath.set(page.path, page);
  const resolve = resolveLinks(all.map((page) => page.path));

  let room = 0;
  const lists = present.map((page) => {
    const targets = written(page.path);
    if (targets !== undefined) room += targets.length;
    return targets;
  });
  const from = new Int32Array(room);
  const to = new Int32Array(room);
  let m = 0;
  present.forEach((page, p) => {
    const targets = lists[p];
    if (targets === undefined) return;
    const k = of[p]!;
    for (const target of targets) {
      const found = resolve(page.path, target);
      if (found.length !== 1) continue;
      const other = atPath.get(found[0]!);
      if (other === undefined || other.missing || other.id === page.id) continue;
      if (page.shared && !other.shared) continue;
      const j = at.get(other.id);
      if (j === undefined) continue;
      from[m] = k;
      to[m++] = j;
    }
  });
  const out = ends(ids.length, from, to, m);
  const inward = ends(ids.length, to, from, m);
  return { ids, paths, outStart: out.start, outTo: out.list, inStart: inward.start, inFrom: inward.list };
}

/** For each node, the `other` ends of its first `m` links in the order met, each other end once. */
function ends(n: number, own: Int32Array, other: Int32Array, m: number): { start: Int32Array; list: Int32Array } {
  const count = new Int32Array(n + 1);
  for (let e = 0; e < m; e++) count[own[e]! + 1]!++;
  for (let k = 0; k < n; k++) count[k + 1]! += count[k]!;
  const sorted = new Int32Array(m);
  const fill = count.slice(0, n);
  for (let e = 0; e < m; e++) sorted[fill[own[e]!]!++] = other[e]!;
  const start = new Int32Array(n + 1);
  const list = new Int32Array(m);
  const seen = new Int32Array(n).fill(-1);
  let used = 0;
  for (let k = 0; k < n; k++) {
    for (let e = count[k]!; e < count[k + 1]!; e++) {
      const j = sorted[e]!;
      if (seen[j] === k) continue;
      seen[j] = k;
      list[used++] = j;
    }
    start[k + 1] = used;
  }
  return { start, list: used === m ? list : list.slice(0, used) };
}

/**
 * A node of a numbered network whose link sets are made when first read: most readers of a
 * network of 20,000 pages read those of a few nodes, or none.
 */
class NumberedNode implements NetworkNode {
  #incoming: Set<string> | undefined;
  #outgoing: Set<string> | undefined;

  constructor(
    private readonly numbered: NumberedNetwork,
    private readonly k: number,
    readonly id: string,
    readonly path: string,
  ) {}

  get incoming(): Set<string> {
    return (this.#incoming ??= this.ends(this.numbered.inStart, this.numbered.inFrom));
  }

  get outgoing(): Set<string> {
    return (this.#outgoing ??= this.ends(this.numbered.outStart, this.numbered.outTo));
  }

  private ends(start: Int32Array, list: Int32Array): Set<string> {
    const set = new Set<string>();
    for (let e = start[this.k]!; e < start[this.k + 1]!; e++) set.add(this.numbered.ids[list[e]!]!);
    return set;
  }
}

/** The network a numbered one stands for; its sets are made as they are read. */
export function networkOf(numbered: NumberedNetwork): Network {
  const network: Network = new Map();
  numbered.ids.forEach((id, k) => network.set(id, new NumberedNode(numbered, k, id, numbered.paths[k]!)));
  return network;
}

/** Breadth-first distances from `start`; nodes at `depth` are not expanded. */
export function neighbourhood(
  network: Network,
  start: string,
  allowed?: ReadonlySet<string>,
  depth = Infinity,
  direction: Direction = 'both',
): Map<string, number> {
  const reached = new Map<string, number>();
  if (!network.has(start)) return reached;
  reached.set(start, 0);
  const queue = [start];
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head]!;
    const distance = reached.get(id)!;
    if (distance >= depth) continue;
    const node = network.get(id)!;
    const visit = (next: string) => {
      if (reached.has(next) || !network.has(next) || (allowed !== undefined && !allowed.has(next))) return;
      reached.set(next, distance + 1);
      queue.push(next);
    };
    if (direction !== 'in') node.outgoing.forEach(visit);
    if (direction !== 'out') node.incoming.forEach(visit);
  }
  return reached;
}

/**
 * A network numbered in its order: node k's links as indices, in set order, links to pages
 * outside the network left out. Walking a whole network of 20,000 pages by index instead of by
 * id is what makes its clusters and starting layout quick.
 */
export interface NumberedNetwork {
  readonly ids: string[];
  readonly paths: string[];
  /** Links out of node k: `outTo[outStart[k]..outStart[k + 1]]`. */
  readonly outStart: Int32Array;
  readonly outTo: Int32Array;
  readonly inStart: Int32Array;
  readonly inFrom: Int32Array;
}

export function numberNetwork(network: Network): NumberedNetwork {
  const n = network.size;
  const ids = new Array<string>(n);
  const paths = new Array<string>(n);
  const at = new Map<string, number>();
  let outs = 0;
  let ins = 0;
  let k = 0;
  for (const [id, node] of network) {
    ids[k] = id;
    paths[k] = node.path;
    at.set(id, k++);
    outs += node.outgoing.size;
    ins += node.incoming.size;
  }
  const side = (pick: (node: NetworkNode) => ReadonlySet<string>, room: number) => {
    const start = new Int32Array(n + 1);
    const list = new Int32Array(room);
    let used = 0;
    let k = 0;
    for (const node of network.values()) {
      for (const other of pick(node)) {
        const j = at.get(other);
        if (j !== undefined) list[used++] = j;
      }
      start[++k] = used;
    }
    return { start, list: used === room ? list : list.slice(0, used) };
  };
  const out = side((node) => node.outgoing, outs);
  const inward = side((node) => node.incoming, ins);
  return { ids, paths, outStart: out.start, outTo: out.list, inStart: inward.start, inFrom: inward.list };
}

/** Node k is in `allowed` (every node when there is none). */
function allowedMask(numbered: NumberedNetwork, allowed: ReadonlySet<string> | undefined): Uint8Array | null {
  return allowed === undefined ? null : Uint8Array.from(numbered.ids, (id) => (allowed.has(id) ? 1 : 0));
}

/**
 * Breadth-first walks over a numbered network, links both ways, within `mask`: each walk gives the
 * nodes in the order `neighbourhood` reaches them, and their distances. The lists are reused.
 */
function walker(numbered: NumberedNetwork, mask: Uint8Array | null) {
  const { outStart, outTo, inStart, inFrom } = numbered;
  const seen = new Int32Array(numbered.ids.length);
  let stamp = 0;
  const order: number[] = [];
  const distance: number[] = [];
  return (start: number): { order: readonly number[]; distance: readonly number[] } => {
    stamp++;
    order.length = 0;
    distance.length = 0;
    seen[start] = stamp;
    order.push(start);
    distance.push(0);
    const visit = (next: number, d: number) => {
      if (seen[next] === stamp || (mask !== null && mask[next] === 0)) return;
      seen[next] = stamp;
      order.push(next);
      distance.push(d);
    };
    for (let head = 0; head < order.length; head++) {
      const i = order[head]!;
      const d = distance[head]! + 1;
      for (let e = outStart[i]!; e < outStart[i + 1]!; e++) visit(outTo[e]!, d);
      for (let e = inStart[i]!; e < inStart[i + 1]!; e++) visit(inFrom[e]!, d);
    }
    return { order, distance };
  };
}

/** The connected parts of the network (links in either direction), within `allowed`. */
export function clusters(network: Network, allowed?: ReadonlySet<string>, numbered: NumberedNetwork = numberNetwork(network)): Clusters {
  const { ids } = numbered;
  const mask = allowedMask(numbered, allowed);
  const walk = walker(numbered, mask);
  const degrees = degreesOf(numbered);
  const placed = new Uint8Array(ids.length);
  const groups: Cluster[] = [];
  const isolated: string[] = [];
  for (let k = 0; k < ids.length; k++) {
    if (placed[k] || (mask !== null && !mask[k])) continue;
    const { order } = walk(k);
    for (const member of order) placed[member] = 1;
    if (order.length === 1) {
      isolated.push(ids[k]!);
      continue;
    }
    let root = order[0]!;
    let best = degrees[root]!;
    for (const member of order) {
      if (degrees[member]! > best) {
        root = member;
        best = degrees[member]!;
      }
    }
    groups.push({ root: ids[root]!, ids: order.map((member) => ids[member]!) });
  }
  // A stable sort: equal sizes keep the network's order.
  groups.sort((a, b) => b.ids.length - a.ids.length);
  return { groups, isolated };
}

/**
 * Each node's links in plus out, by index, read off the numbered links: the sets' sizes, for a
 * network whose links all end inside it, without making the sets of a lazily made one.
 */
function degreesOf(numbered: NumberedNetwork): Int32Array {
  const { outStart, inStart } = numbered;
  return Int32Array.from(numbered.ids, (_, k) => outStart[k + 1]! - outStart[k]! + inStart[k + 1]! - inStart[k]!);
}

/** The ids a graph tab shows. */
export function shownNodes(
  network: Network,
  tab: string,
  settings: Pick<GraphSettings, 'depth' | 'direction' | 'group'>,
  found: Clusters,
): Set<string> {
  if (tab !== PROJECT_GRAPH) return new Set(neighbourhood(network, tab, undefined, settings.depth, settings.direction).keys());
  if (settings.group === 'isolated') return new Set(found.isolated);
  if (settings.group === 'connected') return new Set(found.groups.flatMap((group) => group.ids));
  const group = found.groups.find((g) => g.root === settings.group);
  return new Set(group ? group.ids : network.keys());
}

/** The smallest box around the nodes; all 0 for none. */
export function layoutBounds(nodes: Iterable<{ x: number; y: number; width?: number; height?: number }>): Bounds {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const node of nodes) {
    left = Math.min(left, node.x);
    top = Math.min(top, node.y);
    right = Math.max(right, node.x + (node.width ?? 0));
    bottom = Math.max(bottom, node.y + (node.height ?? 0));
  }
  if (left === Infinity) return { x: 0, y: 0, width: 0, height: 0 };
  return { x: left, y: top, width: right - left, height: bottom - top };
}

const RING_X = 186;
const RING_Y = 124;
const RING_STEP = 7;
/** Up to this many members, a ring holds pages of one distance only. */
const RING_BY_DISTANCE = 36;
const GRID_X = 170;
const GRID_Y = 110;
const BLOCK_GAP_X = 230;
const BLOCK_GAP_Y = 164;
const ROW_SLACK = 190;

/** One cluster in rings around `centre`, in breadth-first order from it. */
function ringLayout(numbered: NumberedNetwork, degrees: Int32Array, walk: ReturnType<typeof walker>, centre: number, group: number): LayoutNode[] {
  const { order, distance } = walk(centre);
  const byDistance = order.length <= RING_BY_DISTANCE;
  const place = (k: number, x: number, y: number): LayoutNode => ({ id: numbered.ids[k]!, path: numbered.paths[k]!, degree: degrees[k]!, x, y, group });
  const out = [place(centre, 0, 0)];
  let ring = 1;
  let k = 1;
  while (k < order.length) {
    const d = distance[k]!;
    let end = k;
    while (end < order.length && end - k < RING_STEP * ring && (!byDistance || distance[end] === d)) end++;
    const t = end - k;
    const shift = ring % 2 === 0 ? 0.35 : 0;
    for (let j = 0; j < t; j++) {
      const angle = (2 * Math.PI * (j + shift)) / t - (t > 2 ? Math.PI / 2 : 0);
      out.push(place(order[k + j]!, ring * RING_X * Math.cos(angle), ring * RING_Y * Math.sin(angle)));
    }
    k = end;
    ring++;
  }
  return out;
}

/**
 * The starting layout: each cluster in rings (around the focus when it holds it, else around
 * its root), the isolated pages in one grid, and all blocks packed in rows. `known` are the
 * clusters of `network` within `allowed`, and `numbered` the network numbered, when the caller
 * has them already.
 */
export function graphLayout(
  network: Network,
  focus?: string | null,
  allowed?: ReadonlySet<string>,
  known?: Clusters,
  numbered: NumberedNetwork = numberNetwork(network),
): GraphLayout {
  const found = known ?? clusters(network, allowed, numbered);
  const { ids } = numbered;
  const at = new Map<string, number>();
  ids.forEach((id, k) => at.set(id, k));
  const degrees = degreesOf(numbered);
  const walk = walker(numbered, allowedMask(numbered, allowed));
  const blocks: LayoutNode[][] = found.groups.map((group, index) =>
    ringLayout(numbered, degrees, walk, at.get(focus != null && group.ids.includes(focus) ? focus : group.root)!, index),
  );
  if (found.isolated.length > 0) {
    const columns = Math.ceil(Math.sqrt(found.isolated.length));
    blocks.push(
      found.isolated.map((id, k) => ({
        id,
        path: network.get(id)!.path,
        degree: 0,
        x: (k % columns) * GRID_X,
        y: Math.floor(k / columns) * GRID_Y,
        group: -1,
      })),
    );
  }

  const boxes = blocks.map((block) => layoutBounds(block));
  const area = boxes.reduce((sum, box) => sum + (box.width + BLOCK_GAP_X) * (box.height + BLOCK_GAP_Y), 0);
  const limit = Math.sqrt(1.6 * area);
  const dots = new Map<string, LayoutNode>();
  // The placed nodes by index, in the order the map first holds them.
  const placed: number[] = [];
  const inDots = new Uint8Array(ids.length);
  let x = 0;
  let y = 0;
  let rowHeight = 0;
  let rowEmpty = true;
  blocks.forEach((block, index) => {
    const box = boxes[index]!;
    if (!rowEmpty && x + box.width + ROW_SLACK > limit) {
      y += rowHeight;
      x = 0;
      rowHeight = 0;
    }
    for (const node of block) {
      node.x += x - box.x;
      node.y += y - box.y;
      dots.set(node.id, node);
      const k = at.get(node.id)!;
      if (!inDots[k]) {
        inDots[k] = 1;
        placed.push(k);
      }
    }
    rowEmpty = false;
    x += box.width + BLOCK_GAP_X;
    rowHeight = Math.max(rowHeight, box.height + BLOCK_GAP_Y);
  });

  // Who links to each node, read off the links out (not the incoming sets): a pair is mutual when
  // the target's own links name the source.
  const { outStart, outTo } = numbered;
  const backStart = new Int32Array(ids.length + 1);
  for (let e = 0; e < outTo.length; e++) backStart[outTo[e]! + 1]!++;
  for (let k = 0; k < ids.length; k++) backStart[k + 1]! += backStart[k]!;
  const fill = backStart.slice(0, ids.length);
  const backFrom = new Int32Array(outTo.length);
  for (let k = 0; k < ids.length; k++) for (let e = outStart[k]!; e < outStart[k + 1]!; e++) backFrom[fill[outTo[e]!]!++] = k;
  const linksHere = new Int32Array(ids.length).fill(-1);
  const edges: LayoutEdge[] = [];
  let links = 0;
  for (const i of placed) {
    for (let e = backStart[i]!; e < backStart[i + 1]!; e++) linksHere[backFrom[e]!] = i;
    const id = ids[i]!;
    for (let e = outStart[i]!; e < outStart[i + 1]!; e++) {
      const j = outTo[e]!;
      if (!inDots[j]) continue;
      links++;
      const both = linksHere[j] === i;
      const target = ids[j]!;
      if (!both || id < target) edges.push({ from: id, to: target, both });
    }
  }
  return { dots, edges, links, bounds: layoutBounds(dots.values()) };
}
