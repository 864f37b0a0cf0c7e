// The graph's heavy half as messages: the worker (or the page itself where no worker runs) makes
// the link network from the pages' written links and packs it into flat arrays; the page sends
// each node selection as indices into it, and the worker turns that into the flat input, the 3D
// layout and the scene, and packs the scene back. Flat arrays cross the thread boundary as a few
// buffers instead of tens of thousands of objects.
import { clusters, networkOf, numberNetwork, PROJECT_GRAPH, sourceNumbered, type Clusters, type LinkSource, type Network, type NumberedNetwork } from '../../workspace/links/network';
import { graphGeometry, neighbours, type Scene, type SceneDot, type SceneEdge } from './geometry';
import { graphLayout, type GraphDot, type GraphEdge, type GraphInput, type Layout } from './layout';
import { flatInput, shownNetwork, type ExtraNode } from './nodes';
import type { GraphStyle } from './settings';

export type PackedNetwork = NumberedNetwork;

export interface SceneRequest {
  readonly tab: string;
  /** Network indices of the shown pages, in the network's order; null for every page. */
  readonly shown: Int32Array | null;
  readonly extra: readonly ExtraNode[];
  /** Network index of a scanned page → its extra node ids in text order. */
  readonly extraLinks: readonly (readonly [number, readonly string[]])[];
  readonly style: GraphStyle;
  readonly focus: string | undefined;
  readonly portrait: boolean;
}

/** Per dot: degree, group, flat x, flat y, x, y, z, label width, size, rank, shade, folder. */
const DOT = 12;

export interface PackedScene {
  /** Per dot: its network index, or −(k + 1) for extra node k. */
  readonly order: Int32Array;
  readonly dots: Float64Array;
  readonly a: Int32Array;
  readonly b: Int32Array;
  readonly both: Uint8Array;
  readonly strength: Float64Array;
  readonly accent: Float64Array;
  readonly priority: Int32Array;
  readonly radius: number;
  readonly bounds: Scene['bounds'];
  readonly compact: boolean;
  readonly links: number;
}

/**
 * A link source as a few flat values. Posting 20,000 page records and their link lists to the
 * worker copies each object and string one by one, a long task of its own on the page; one text
 * and the lengths that cut it cross as a handful of copies.
 */
export interface PackedSource {
  /** Each page's id and path, then each linking path followed by its targets, end to end. */
  readonly text: string;
  /** The length of each of those texts, in the same order. */
  readonly lengths: Int32Array;
  /** Per page: 1 when missing, 2 when shared. */
  readonly flags: Uint8Array;
  /** Per linking path: how many targets follow it. */
  readonly counts: Int32Array;
}

const MISSING = 1;
const SHARED = 2;
// A source is the same object while its pages and links are, so it is packed once.
const packedSources = new WeakMap<LinkSource, PackedSource>();

export function packSource(source: LinkSource): PackedSource {
  const known = packedSources.get(source);
  if (known) return known;
  const parts: string[] = [];
  const flags = new Uint8Array(source.pages.length);
  source.pages.forEach((page, k) => {
    parts.push(page.id, page.path);
    flags[k] = (page.missing ? MISSING : 0) | (page.shared ? SHARED : 0);
  });
  const counts = new Int32Array(source.links.size);
  let k = 0;
  for (const [path, targets] of source.links) {
    parts.push(path, ...targets);
    counts[k++] = targets.length;
  }
  const lengths = new Int32Array(parts.length);
  parts.forEach((part, i) => (lengths[i] = part.length));
  const packed = { text: parts.join(''), lengths, flags, counts };
  packedSources.set(source, packed);
  return packed;
}

export function unpackSource(packed: PackedSource): LinkSource {
  const { text, lengths } = packed;
  let at = 0;
  let i = 0;
  const next = () => text.slice(at, (at += lengths[i++]!));
  const pages = Array.from(packed.flags, (flag) => ({ id: next(), path: next(), missing: (flag & MISSING) !== 0, shared: (flag & SHARED) !== 0 }));
  const links = new Map<string, string[]>();
  for (const count of packed.counts) {
    const path = next();
    const targets = new Array<string>(count);
    for (let t = 0; t < count; t++) targets[t] = next();
    links.set(path, targets);
  }
  return { pages, links };
}

/** The last layout a worker made and the request it was made for (in the network's indices). */
export interface HeldLayout {
  readonly request: SceneRequest;
  readonly forces: string;
  /** x, y, z of each point. */
  readonly points: Float64Array;
  readonly radius: number;
  readonly compact: boolean;
}

/** What a worker holds between calls, as it crosses to the worker that takes over from it. */
export interface WorkerState {
  readonly network: PackedNetwork;
  readonly clusters: Clusters;
  readonly held: HeldLayout | null;
}

/** The calls that ask for work; the page queues these. */
export type WorkCall =
  | { readonly kind: 'network'; readonly seq: number; readonly source: PackedSource }
  | { readonly kind: 'scene'; readonly seq: number; readonly request: SceneRequest };

/**
 * `hand`: post what you hold on `port`; `take`: take up what comes on `port`, ready your code, and
 * answer `taken`. The two workers of a hand-over meet over the ports of one channel, so the
 * state never crosses the window's thread.
 */
export type WorkerCall =
  | WorkCall
  | { readonly kind: 'hand'; readonly seq: number; readonly port: MessagePort }
  | { readonly kind: 'take'; readonly seq: number; readonly port: MessagePort };

export type WorkerReply =
  | { readonly kind: 'network'; readonly seq: number; readonly network: PackedNetwork; readonly clusters: Clusters }
  | { readonly kind: 'scene'; readonly seq: number; readonly scene: PackedScene }
  | { readonly kind: 'taken'; readonly seq: number }
  | { readonly kind: 'failed'; readonly seq: number; readonly message: string };

/** The network as the page gets it: numbered, its links as indices. */
export const packNetwork = (network: Network): PackedNetwork => numberNetwork(network);

/** The page's copy of the network: a node's link sets are made when first read, as the page reads those of a few nodes. */
export const unpackNetwork = (packed: PackedNetwork): Network => networkOf(packed);

function sameInput(a: GraphInput, b: GraphInput): boolean {
  if (a.dots.size !== b.dots.size || a.edges.length !== b.edges.length) return false;
  const left = a.dots.values();
  for (const dot of b.dots.values()) {
    const other = left.next().value!;
    if (other.id !== dot.id || other.group !== dot.group || other.degree !== dot.degree) return false;
  }
  return a.edges.every((edge, k) => {
    const other = b.edges[k]!;
    return edge.from === other.from && edge.to === other.to && edge.both === other.both;
  });
}

const forcesKey = (style: GraphStyle) => `${style.gravity}|${style.repulsion}|${style.attraction}|${style.distance}`;

export function packScene(scene: Scene, networkIndex: ReadonlyMap<string, number>, extra: readonly ExtraNode[], links: number): PackedScene {
  const n = scene.dots.length;
  const extraAt = new Map(extra.map((entry, k) => [entry.id, k]));
  const order = new Int32Array(n);
  const dots = new Float64Array(n * DOT);
  scene.dots.forEach((dot, i) => {
    const id = dot.node.id;
    order[i] = networkIndex.get(id) ?? -(extraAt.get(id)! + 1);
    dots.set([dot.node.degree, dot.node.group, dot.node.x, dot.node.y, dot.x, dot.y, dot.z, dot.width, dot.size, dot.rank, dot.shade, dot.folder], i * DOT);
  });
  const m = scene.edges.length;
  const a = new Int32Array(m);
  const b = new Int32Array(m);
  const both = new Uint8Array(m);
  const strength = new Float64Array(m);
  const accent = new Float64Array(m);
  scene.edges.forEach((edge, k) => {
    a[k] = edge.a;
    b[k] = edge.b;
    both[k] = edge.both ? 1 : 0;
    strength[k] = edge.strength;
    accent[k] = edge.accent;
  });
  return { order, dots, a, b, both, strength, accent, priority: Int32Array.from(scene.priority), radius: scene.radius, bounds: scene.bounds, compact: scene.compact, links };
}

/** The buffers a reply can hand over instead of copying. */
export function replyBuffers(reply: WorkerReply): ArrayBuffer[] {
  const arrays =
    reply.kind === 'scene'
      ? [reply.scene.order, reply.scene.dots, reply.scene.a, reply.scene.b, reply.scene.both, reply.scene.strength, reply.scene.accent, reply.scene.priority]
      : reply.kind === 'network'
        ? [reply.network.outStart, reply.network.outTo, reply.network.inStart, reply.network.inFrom]
        : [];
  return arrays.map((array) => array.buffer as ArrayBuffer);
}

export interface UnpackedScene {
  readonly scene: Scene;
  /** The layout's input, built when asked for (the canvas dialog wants it, frames do not). */
  input(): GraphInput;
}

export function unpackScene(packed: PackedScene, ids: readonly string[], paths: readonly string[], extra: readonly ExtraNode[]): UnpackedScene {
  const n = packed.order.length;
  const d = packed.dots;
  const dots: SceneDot[] = new Array<SceneDot>(n);
  const index = new Map<string, number>();
  for (let i = 0; i < n; i++) {
    const k = packed.order[i]!;
    const own = k >= 0 ? null : extra[-k - 1]!;
    const id = own ? own.id : ids[k]!;
    const at = i * DOT;
    const node: GraphDot = { id, path: own ? own.path : paths[k]!, degree: d[at]!, group: d[at + 1]!, x: d[at + 2]!, y: d[at + 3]! };
    dots[i] = { x: d[at + 4]!, y: d[at + 5]!, z: d[at + 6]!, node, width: d[at + 7]!, size: d[at + 8]!, rank: d[at + 9]!, shade: d[at + 10]!, folder: d[at + 11]! };
    index.set(id, i);
  }
  const m = packed.a.length;
  const edges: SceneEdge[] = new Array<SceneEdge>(m);
  for (let k = 0; k < m; k++) edges[k] = { a: packed.a[k]!, b: packed.b[k]!, both: packed.both[k] === 1, strength: packed.strength[k]!, accent: packed.accent[k]! };
  const scene: Scene = {
    dots,
    ids: index,
    edges,
    adjacent: neighbours(n, packed.a, packed.b),
    priority: Array.from(packed.priority),
    radius: packed.radius,
    bounds: packed.bounds,
    compact: packed.compact,
  };
  let input: GraphInput | null = null;
  return {
    scene,
    input() {
      input ??= {
        dots: new Map(dots.map((dot) => [dot.node.id, dot.node])),
        edges: edges.map((edge): GraphEdge => ({ from: dots[edge.a]!.node.id, to: dots[edge.b]!.node.id, both: edge.both })),
        links: packed.links,
      };
      return input;
    },
  };
}

/** Pages of the small layout a worker that has taken over makes to ready that code. */
const WARM_PAGES = 400;

/** What runs in the worker: it keeps the network and the last layout between calls. */
export function sceneWorker() {
  let network: Network = new Map();
  let found: Clusters = { groups: [], isolated: [] };
  let ids: string[] = [];
  let at = new Map<string, number>();
  let numbered: NumberedNetwork = numberNetwork(network);
  let held: { input: GraphInput; forces: string; layout: Layout; request: SceneRequest } | null = null;
  const take = (made: NumberedNetwork) => {
    numbered = made;
    network = networkOf(numbered);
    ids = numbered.ids;
    at = new Map(ids.map((id, k) => [id, k]));
  };
  const inputOf = (request: SceneRequest): GraphInput => {
    // Every page and nothing added: the network as it is, with the clusters already found.
    // A copy of 20,000 pages and their link sets, and their clusters again, would be the same.
    if (request.shown === null && request.extra.length === 0) return flatInput(network, request.tab, found, numbered);
    const shown = request.shown ? new Set(Array.from(request.shown, (k) => ids[k]!)) : new Set(ids);
    const extraLinks = new Map(request.extraLinks.map(([k, list]) => [ids[k]!, list]));
    return flatInput(shownNetwork(network, shown, request.extra, extraLinks), request.tab);
  };
  const sceneOf = (input: GraphInput, request: SceneRequest, layout: Layout) =>
    packScene(graphGeometry(input, request.style, request.focus, request.portrait, layout), at, request.extra, input.links);
  return {
    network(source: LinkSource): { network: PackedNetwork; clusters: Clusters } {
      // Numbered as it is made; the worker's own reads of link sets (a shown part) make them as needed.
      take(sourceNumbered(source));
      found = clusters(network, undefined, numbered);
      // The reply hands its arrays over: the worker keeps copies of its own.
      const { outStart, outTo, inStart, inFrom } = numbered;
      return { network: { ...numbered, outStart: outStart.slice(), outTo: outTo.slice(), inStart: inStart.slice(), inFrom: inFrom.slice() }, clusters: found };
    },
    scene(request: SceneRequest): PackedScene {
      const input = inputOf(request);
      const forces = forcesKey(request.style);
      // The layout is the costly part: reused while nodes, links and forces stay the same.
      const layout = held && held.forces === forces && sameInput(held.input, input) ? held.layout : graphLayout(input, request.style);
      held = { input, forces, layout, request };
      return sceneOf(input, request, layout);
    },
    /** What this worker holds, for another to take up. */
    state(): WorkerState {
      let last: HeldLayout | null = null;
      if (held) {
        const { points, radius, compact } = held.layout;
        const packed = new Float64Array(points.length * 3);
        points.forEach((p, i) => {
          packed[i * 3] = p.x;
          packed[i * 3 + 1] = p.y;
          packed[i * 3 + 2] = p.z;
        });
        last = { request: held.request, forces: held.forces, points: packed, radius, compact: !!compact };
      }
      return { network: numbered, clusters: found, held: last };
    },
    /** Takes up what another worker held: its network, clusters and last layout, as they were. */
    resume(state: WorkerState) {
      take(state.network);
      found = state.clusters;
      held = null;
      const last = state.held;
      if (!last) return;
      const points = Array.from({ length: last.points.length / 3 }, (_, i) => ({ x: last.points[i * 3]!, y: last.points[i * 3 + 1]!, z: last.points[i * 3 + 2]! }));
      const layout: Layout = last.compact ? { points, radius: last.radius, compact: true } : { points, radius: last.radius };
      held = { input: inputOf(last.request), forces: last.forces, layout, request: last.request };
    },
    /**
     * Makes the held scene once and a small one laid out anew, and drops both: a worker's code
     * runs slowly until it has run, and the next scene asked of a worker that has just taken
     * over must not wait for that.
     */
    warm() {
      if (!held) return;
      const { input, layout, request } = held;
      sceneOf(input, request, layout);
      const few: SceneRequest = { ...request, tab: PROJECT_GRAPH, focus: undefined, shown: Int32Array.from({ length: Math.min(WARM_PAGES, ids.length) }, (_, k) => k), extra: [], extraLinks: [] };
      const small = inputOf(few);
      sceneOf(small, few, graphLayout(small, few.style));
    },
  };
}

type SceneWorker = ReturnType<typeof sceneWorker>;

const failed = (seq: number, error: unknown): WorkerReply => ({ kind: 'failed', seq, message: error instanceof Error ? error.message : String(error) });

/** Answers one call; the worker and the in-page fallback share it. */
export function answer(worker: SceneWorker, call: WorkCall): WorkerReply {
  try {
    if (call.kind === 'network') return { kind: 'network', seq: call.seq, ...worker.network(unpackSource(call.source)) };
    return { kind: 'scene', seq: call.seq, scene: worker.scene(call.request) };
  } catch (error) {
    return failed(call.seq, error);
  }
}

/** Runs one call in a worker, `post` sending its reply. */
export function serve(worker: SceneWorker, call: WorkerCall, post: (reply: WorkerReply) => void): void {
  if (call.kind === 'hand') {
    // A copy: if the hand-over is called off, this worker answers on with what it holds.
    call.port.postMessage(worker.state());
  } else if (call.kind === 'take') {
    const { port, seq } = call;
    port.onmessage = (event: MessageEvent<WorkerState>) => {
      port.close();
      try {
        worker.resume(event.data);
        worker.warm();
        post({ kind: 'taken', seq });
      } catch (error) {
        post(failed(seq, error));
      }
    };
  } else post(answer(worker, call));
}
