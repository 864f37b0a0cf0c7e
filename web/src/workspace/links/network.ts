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
  return writtenNetwork(source.pages, (path) => source.links.get(path));
}

function writtenNetwork(pages: Iterable<NetworkPage>, written: (path: string) => readonly string[] | undefined): Network {
  const all = [...pages];
  const present = all.filter((page) => !page.missing).sort(byPath);
  const network: Network = new Map();
  for (const page of present) network.set(page.id, { id: page.id, path: page.path, incoming: new Set(), outgoing: new Set() });
  const atPath = new Map<string, NetworkPage>();
  for (const page of all) if (!atPath.has(page.path)) atPath.set(page.path, page);
  const resolve = resolveLinks(all.map((page) => page.path));

  for (const page of present) {
    const targets = written(page.path);
    if (targets === undefined) continue;
    const source = network.get(page.id)!;
    for (const target of targets) {
      const found = resolve(page.path, target);
      if (found.length !== 1) continue;
      const other = atPath.get(found[0]!);
      if (other === undefined || other.missing || other.id === page.id) continue;
      if (page.shared && !other.shared) continue;
      const node = network.get(other.id);
      if (node === undefined) continue;
      source.outgoing.add(other.id);
      node.incoming.add(page.id);
    }
  }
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

function degree(node: NetworkNode): number {
  return node.incoming.size + node.outgoing.size;
}

/** The connected parts of the network (links in either direction), within `allowed`. */
export function clusters(network: Network, allowed?: ReadonlySet<string>): Clusters {
  const placed = new Set<string>();
  const groups: Cluster[] = [];
  const isolated: string[] = [];
  for (const id of network.keys()) {
    if (placed.has(id) || (allowed !== undefined && !allowed.has(id))) continue;
    const ids = [...neighbourhood(network, id, allowed).keys()];
    for (const member of ids) placed.add(member);
    if (ids.length === 1) {
      isolated.push(id);
      continue;
    }
    let root = ids[0]!;
    let best = degree(network.get(root)!);
    for (const member of ids) {
      const d = degree(network.get(member)!);
      if (d > best) {
        root = member;
        best = d;
      }
    }
    groups.push({ root, ids });
  }
  // A stable sort: equal sizes keep the network's order.
  groups.sort((a, b) => b.ids.length - a.ids.length);
  return { groups, isolated };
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
function ringLayout(network: Network, centre: string, allowed: ReadonlySet<string> | undefined, group: number): LayoutNode[] {
  const order = [...neighbourhood(network, centre, allowed)];
  const byDistance = order.length <= RING_BY_DISTANCE;
  const place = (id: string, x: number, y: number): LayoutNode => {
    const node = network.get(id)!;
    return { id, path: node.path, degree: degree(node), x, y, group };
  };
  const out = [place(centre, 0, 0)];
  let ring = 1;
  let k = 1;
  while (k < order.length) {
    const distance = order[k]![1];
    let end = k;
    while (end < order.length && end - k < RING_STEP * ring && (!byDistance || order[end]![1] === distance)) end++;
    const t = end - k;
    const shift = ring % 2 === 0 ? 0.35 : 0;
    for (let j = 0; j < t; j++) {
      const angle = (2 * Math.PI * (j + shift)) / t - (t > 2 ? Math.PI / 2 : 0);
      out.push(place(order[k + j]![0], ring * RING_X * Math.cos(angle), ring * RING_Y * Math.sin(angle)));
    }
    k = end;
    ring++;
  }
  return out;
}

/**
 * The starting layout: each cluster in rings (around the focus when it holds it, else around
 * its root), the isolated pages in one grid, and all blocks packed in rows. `known` are the
 * clusters of `network` within `allowed`, when the caller has them already.
 */
export function graphLayout(network: Network, focus?: string | null, allowed?: ReadonlySet<string>, known?: Clusters): GraphLayout {
  const found = known ?? clusters(network, allowed);
  const blocks: LayoutNode[][] = found.groups.map((group, index) =>
    ringLayout(network, focus != null && group.ids.includes(focus) ? focus : group.root, allowed, index),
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
    }
    rowEmpty = false;
    x += box.width + BLOCK_GAP_X;
    rowHeight = Math.max(rowHeight, box.height + BLOCK_GAP_Y);
  });

  const edges: LayoutEdge[] = [];
  let links = 0;
  for (const id of dots.keys()) {
    for (const target of network.get(id)!.outgoing) {
      if (!dots.has(target)) continue;
      links++;
      const both = network.get(target)!.outgoing.has(id);
      if (!both || id < target) edges.push({ from: id, to: target, both });
    }
  }
  return { dots, edges, links, bounds: layoutBounds(dots.values()) };
}
