// The graph tab's data as the view reads it: the node set once per frame of index changes at
// most; the link network, the flat input, the layout (only when nodes, links or forces changed)
// and the scene in a module worker, so that a project of 20,000 pages never holds up the window.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { parseQuery } from '../../workspace/search/query';
import type { Work } from '../../workspace/work/work';
import type { PageIndexer } from '../indexer';
import { PROJECT_GRAPH, type Clusters, type LinkSource, type Network } from '../../workspace/links/network';
import type { Scene } from './geometry';
import type { GraphInput } from './layout';
import { selectNodes, type Found, type NodeSource, type Selection } from './nodes';
import { answer, packSource, sceneWorker, unpackNetwork, unpackScene, type PackedNetwork, type PackedScene, type SceneRequest, type WorkCall, type WorkerCall, type WorkerReply } from './sceneWork';
import { MAX_QUERY, type GraphState, type GraphStyle } from './settings';

/** Re-renders at most once per animation frame however often the index notifies. */
export function useIndexTick(index: PageIndexer | null): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!index) return;
    let frame = 0;
    const off = index.subscribe(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((n) => n + 1);
      });
    });
    return () => {
      off();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [index]);
  return tick;
}

export function indexSource(index: PageIndexer, work: Work, network: Network = index.graph()): NodeSource {
  const pagePaths = new Set(work.pages.map((page) => page.path));
  const files = work.files.filter((entry) => !entry.dir && !pagePaths.has(entry.path)).map((entry) => entry.path);
  return {
    network,
    page(id) {
      const page = work.data.pages[id];
      if (!page) return undefined;
      return { id, path: page.path, shared: !!page.shared, held: page.review !== undefined || !!work.conflicts[id] };
    },
    text(id) {
      const entry = index.entries.get(id);
      return entry && entry.path === work.data.pages[id]?.path ? entry.body : undefined;
    },
    files,
    search(query, within): Found {
      let parsed;
      try {
        parsed = parseQuery(query.slice(0, MAX_QUERY));
      } catch (error) {
        if (errorCode(error) === 'invalid_search') return 'invalid';
        throw error;
      }
      const result = index.search(parsed, Math.max(1, within.size), (page) => within.has(page.id));
      return { ids: result.hits.map((hit) => hit.id), approximate: result.approximate };
    },
  };
}

/** Runs the scene's calls in the module worker, or in the page where none can start. */
export interface SceneClient {
  readonly kind: () => 'worker' | 'page';
  /** Each call answers at most once; a newer call of the same kind replaces one not yet sent. */
  network(source: LinkSource, done: (network: PackedNetwork, clusters: Clusters) => void): () => void;
  /** `on` made the network whose indices the request names: once another has been sent, it never answers. */
  scene(on: LinkSource, request: SceneRequest, done: (scene: PackedScene) => void): () => void;
  dispose(): void;
}

/** `on` is the source a network call sends, or the one a scene's indices come from. */
type Pending = { call: WorkCall; on: LinkSource; done: (reply: WorkerReply) => void };

/** How long the worker waits with nothing asked after an answer before a fresh one takes over from it. */
export const HAND_OVER_MS = 5000;

export function sceneClient(start: () => Worker | null = startWorker, handOverMs = HAND_OVER_MS): SceneClient {
  let worker: Worker | null = null;
  try {
    worker = start();
  } catch (error) {
    console.warn('Quillfen: the graph lays out in the page', error);
  }
  let local: ReturnType<typeof sceneWorker> | null = null;
  let seq = 0;
  let flying: Pending | null = null;
  let nextNetwork: Pending | null = null;
  let nextScene: Pending | null = null;
  // The network the worker holds (or will, once its call is read): scenes name its indices.
  let held: LinkSource | null = null;
  let disposed = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // An idle worker never collects: the heap that making the network and a layout grew stays as
  // long as the worker does. After a pause with nothing asked, a fresh worker takes its state up
  // straight from it and readies its code, and only then is the old one ended; a call asked
  // meanwhile goes to the old one as ever, and the hand-over is called off. One that took over
  // waits for its first answer before it can be handed over in turn.
  let successor: Worker | null = null;
  let pause: ReturnType<typeof setTimeout> | null = null;

  const settle = (reply: WorkerReply) => {
    const call = flying;
    if (!call || call.call.seq !== reply.seq) return;
    flying = null;
    if (reply.kind === 'failed') console.error('Quillfen: graph layout failed', reply.message);
    else call.done(reply);
    pump();
  };
  const callOff = () => {
    if (pause) clearTimeout(pause);
    pause = null;
    successor?.terminate();
    successor = null;
  };
  const listen = (to: Worker) => {
    to.onmessage = (event: MessageEvent<WorkerReply>) => settle(event.data);
    to.onerror = (event) => {
      event.preventDefault();
      fallBack(event.message || 'worker error');
    };
  };
  const handOver = () => {
    pause = null;
    const from = worker;
    if (!from || flying || disposed) return;
    let next: Worker | null = null;
    try {
      next = start();
    } catch {
      return;
    }
    if (!next) return;
    const ready = next;
    const at = ++seq;
    successor = ready;
    ready.onmessage = (event: MessageEvent<WorkerReply>) => {
      if (successor !== ready) return;
      successor = null;
      // One that failed to take over is dropped; the old worker stays.
      if (event.data.kind !== 'taken' || event.data.seq !== at) return ready.terminate();
      from.terminate();
      worker = ready;
      listen(ready);
    };
    ready.onerror = (event) => {
      event.preventDefault();
      if (successor === ready) callOff();
    };
    const channel = new MessageChannel();
    try {
      from.postMessage({ kind: 'hand', seq: at, port: channel.port1 } satisfies WorkerCall, [channel.port1]);
      ready.postMessage({ kind: 'take', seq: at, port: channel.port2 } satisfies WorkerCall, [channel.port2]);
    } catch {
      callOff();
    }
  };
  const rest = () => {
    if (worker && !successor && !pause && !disposed) pause = setTimeout(handOver, handOverMs);
  };
  const runHere = (call: WorkCall) => {
    // A turn of its own, so that a page without a worker still answers after the render.
    timer = setTimeout(() => {
      timer = null;
      if (disposed) return;
      local ??= sceneWorker();
      settle(answer(local, call));
    }, 0);
  };
  const fallBack = (error: unknown) => {
    console.warn('Quillfen: the graph lays out in the page', error);
    callOff();
    worker?.terminate();
    worker = null;
    if (flying) runHere(flying.call);
  };
  if (worker) listen(worker);
  const pump = () => {
    if (flying || disposed) return;
    const next = nextNetwork ?? nextScene;
    if (!next) return rest();
    if (next === nextNetwork) nextNetwork = null;
    else nextScene = null;
    if (next.call.kind === 'network') held = next.on;
    // A scene asked while a newer network was on its way would be laid out on the wrong nodes.
    else if (next.on !== held) return pump();
    flying = next;
    if (worker) {
      try {
        worker.postMessage(next.call);
        return;
      } catch (error) {
        fallBack(error);
        return;
      }
    }
    runHere(next.call);
  };
  const queue = (call: WorkCall, done: (reply: WorkerReply) => void, on: LinkSource) => {
    callOff();
    let live = true;
    const pending: Pending = { call, on, done: (reply) => live && done(reply) };
    if (call.kind === 'network') {
      nextNetwork = pending;
      // A scene not yet sent names the old network's indices.
      nextScene = null;
    } else nextScene = pending;
    pump();
    return () => {
      live = false;
      if (nextNetwork === pending) nextNetwork = null;
      if (nextScene === pending) nextScene = null;
    };
  };
  return {
    kind: () => (worker ? 'worker' : 'page'),
    network: (source, done) => queue({ kind: 'network', seq: ++seq, source: packSource(source) }, (reply) => reply.kind === 'network' && done(reply.network, reply.clusters), source),
    scene: (on, request, done) => queue({ kind: 'scene', seq: ++seq, request }, (reply) => reply.kind === 'scene' && done(reply.scene), on),
    dispose() {
      disposed = true;
      if (timer) clearTimeout(timer);
      callOff();
      worker?.terminate();
      worker = null;
      flying = nextNetwork = nextScene = null;
    },
  };
}

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./scene.worker.ts', import.meta.url), { type: 'module' });
}

/** What the view shows of the node set: counts, errors, colours and the input on demand. */
export interface GraphNodes {
  readonly clusters: Clusters;
  readonly error?: 'invalid_search';
  readonly approximate: boolean;
  readonly pages: number;
  readonly tags: number;
  readonly files: number;
  readonly links: number;
  readonly ruleColors: ReadonlyMap<string, number>;
  readonly invalidRules: ReadonlySet<number>;
  input(): GraphInput;
}

export interface GraphModel {
  /** The link network the shown scene is made from. */
  readonly network: Network | null;
  readonly nodes: GraphNodes | null;
  readonly scene: Scene | null;
  /** A newer node set or layout is being made; the one shown is the last finished. */
  readonly pending: boolean;
  readonly runs: 'worker' | 'page';
}

const sameSet = <T>(a: ReadonlySet<T>, b: ReadonlySet<T>) => a.size === b.size && [...a].every((item) => b.has(item));

const sameMap = <K, V>(a: ReadonlyMap<K, V>, b: ReadonlyMap<K, V>) => a.size === b.size && [...a].every(([key, value]) => b.get(key) === value);

export function sameSelection(a: Selection, b: Selection): boolean {
  return (
    a.error === b.error &&
    a.approximate === b.approximate &&
    a.tags === b.tags &&
    a.files === b.files &&
    sameSet(a.ids, b.ids) &&
    sameSet(a.invalidRules, b.invalidRules) &&
    sameMap(a.ruleColors, b.ruleColors) &&
    JSON.stringify(a.extra) === JSON.stringify(b.extra) &&
    JSON.stringify([...a.extraLinks]) === JSON.stringify([...b.extraLinks])
  );
}

const forcesKey = (style: GraphStyle) => `${style.gravity}|${style.repulsion}|${style.attraction}|${style.distance}`;

export function useGraphModel(index: PageIndexer | null, work: Work, tab: string, state: GraphState, portrait: boolean): GraphModel {
  const source = index?.available ? index.linkSource() : null;
  const [client] = useState(() => sceneClient());
  useEffect(() => () => client.dispose(), [client]);

  // The network once per change of the links: the worker makes and keeps it, and answers with
  // it packed and its components; the page unpacks it for the selection.
  const [known, setKnown] = useState<{ source: LinkSource; network: Network; packed: PackedNetwork; clusters: Clusters } | null>(null);
  useEffect(() => {
    if (!source) return;
    // Asked in a turn of its own: packing 20,000 pages for the worker and posting them is a long
    // task, and in the one that mounts the view it would be longer still.
    let cancel: (() => void) | null = null;
    const asking = setTimeout(() => {
      cancel = client.network(source, (packed, found) => setKnown({ source, network: unpackNetwork(packed), packed, clusters: found }));
    }, 0);
    return () => {
      clearTimeout(asking);
      cancel?.();
    };
  }, [source, client]);

  // The selection needs the page index's search, so it is made here; it is quick.
  const rulesKey = JSON.stringify(state.style.rules);
  const lastSelection = useRef<{ known: unknown; selection: Selection } | null>(null);
  const selection = useMemo(
    () => {
      if (!index || !known) return null;
      const next = selectNodes(indexSource(index, work, known.network), tab, state, known.clusters);
      // A tree change that leaves the selection as it was (an edit elsewhere) asks for no new scene.
      const last = lastSelection.current;
      if (last && last.known === known && sameSelection(last.selection, next)) return last.selection;
      lastSelection.current = { known, selection: next };
      return next;
    },
    // The node set depends on the network, the filters, the tag and attachment switches and the rules.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [known, tab, state.query, state.direction, state.depth, state.group, state.style.tags, state.style.attachments, rulesKey, work.treeVersion],
  );

  const focus = tab === PROJECT_GRAPH ? undefined : tab;
  const forces = forcesKey(state.style);
  const [made, setMade] = useState<{ nodes: GraphNodes; scene: Scene; from: Selection } | null>(null);
  const [asked, setAsked] = useState<Selection | null>(null);
  useEffect(() => {
    if (!selection || !known) return;
    const { ids, paths } = known.packed;
    let shown: Int32Array | null = null;
    if (selection.ids.size !== ids.length) {
      const picked: number[] = [];
      ids.forEach((id, k) => selection.ids.has(id) && picked.push(k));
      shown = Int32Array.from(picked);
    }
    const at = new Map(ids.map((id, k) => [id, k]));
    const extraLinks = [...selection.extraLinks].map(([id, list]) => [at.get(id)!, list] as const);
    const request: SceneRequest = { tab, shown, extra: selection.extra, extraLinks, style: state.style, focus, portrait };
    setAsked(selection);
    return client.scene(known.source, request, (packed) => {
      const unpacked = unpackScene(packed, ids, paths, selection.extra);
      const { ids: chosen, extra: _extra, extraLinks: _links, ...rest } = selection;
      setMade({ from: selection, scene: unpacked.scene, nodes: { ...rest, clusters: known.clusters, pages: chosen.size, links: packed.links, input: unpacked.input } });
    });
    // The scene depends on the selection, the forces, the focus and the orientation.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection, forces, focus, portrait, client]);
  return { network: made ? known?.network ?? null : null, nodes: made?.nodes ?? null, scene: made?.scene ?? null, pending: asked !== null && made?.from !== asked, runs: client.kind() };
}
