// The link graph's pure half on a generated project of 20,000 pages and about 60,000 links
// (hubs, clusters, chains, 2,000 unlinked pages, tag nodes): the graph worker's network from the
// written links and its first scene, the node set's flat input, the 3D layout, the scene geometry
// and one frame with its labels. Run with bench/web/run.
import { graphLayout as flatLayout, PROJECT_GRAPH, type LinkSource, type Network } from '../../web/src/workspace/links/network';
import { graphCamera } from '../../web/src/views/graph/camera';
import { graphFrame } from '../../web/src/views/graph/frame';
import { graphGeometry } from '../../web/src/views/graph/geometry';
import { sceneWorker } from '../../web/src/views/graph/sceneWork';
import { graphLayout, type GraphInput } from '../../web/src/views/graph/layout';
import { graphSettings } from '../../web/src/views/graph/settings';
import { paint, type Painting } from '../../web/src/views/graph/draw/painter';
import { projectLinks } from '../graph/links.mjs';
import { random } from '../random.mjs';
import { result } from '../result.mjs';

const PAGES = 20_000;
const UNLINKED = 2_000;

/** Hubs linking their clusters, chains of 30, cross links between clusters, tags, and unlinked pages. */
function project(): Network {
  const draw = random(7);
  const net: Network = new Map();
  const id = (k: number) => `n${String(k).padStart(5, '0')}`;
  for (let k = 0; k < PAGES; k++) net.set(id(k), { id: id(k), path: `f${k % 40}/${id(k)}.md`, incoming: new Set(), outgoing: new Set() });
  const link = (a: number, b: number) => {
    if (a === b) return;
    net.get(id(a))!.outgoing.add(id(b));
    net.get(id(b))!.incoming.add(id(a));
  };
  const linked = PAGES - UNLINKED;
  projectLinks({ linked, inner: 2.2, cross: 6000, draw, link });
  // Tags: 40 tag nodes, each on a few hundred pages.
  for (let t = 0; t < 40; t++) {
    const tag = `tag:t${t}`;
    const node = { id: tag, path: `#t${t}`, incoming: new Set<string>(), outgoing: new Set<string>() };
    net.set(tag, node);
    for (let i = 0; i < 250; i++) {
      const page = id(Math.floor(draw() * linked));
      net.get(page)!.outgoing.add(tag);
      node.incoming.add(page);
    }
  }
  return net;
}

function time<T>(run: () => T): { ms: number; value: T } {
  const start = performance.now();
  const value = run();
  return { ms: performance.now() - start, value };
}

const net = project();
// The worker's two calls before a graph is first drawn, on the pages and their written links as
// the page index hands them over (targets relative to each page; no tag nodes): the network made
// from the links (resolving each, packing, components), then the first scene of every page.
const written: LinkSource = {
  pages: [...net.values()].filter((node) => !node.id.startsWith('tag:')).map((node) => ({ id: node.id, path: node.path })),
  links: new Map(
    [...net.values()]
      .filter((node) => !node.id.startsWith('tag:'))
      .map((node) => [node.path, [...node.outgoing].filter((to) => !to.startsWith('tag:')).map((to) => `../${net.get(to)!.path}`)]),
  ),
};
const worker = sceneWorker();
const networkCall = time(() => worker.network(written));
const sceneCall = time(() => worker.scene({ tab: PROJECT_GRAPH, shown: null, extra: [], extraLinks: [], style: graphSettings(), focus: undefined, portrait: false }));
const flat = time(() => flatLayout(net, null));
const input: GraphInput = { dots: flat.value.dots, edges: flat.value.edges, links: flat.value.links };
const style = graphSettings();
const layout = time(() => graphLayout(input, style));
const again = graphLayout(input, style);
const identical = layout.value.points.every((p, k) => p.x === again.points[k]!.x && p.y === again.points[k]!.y && p.z === again.points[k]!.z);
const scene = time(() => graphGeometry(input, style, undefined, false, layout.value));
const camera = graphCamera({ width: 1280, height: 800 }, { yaw: 0.4, pitch: 0.2 }, { x: 0, y: 0, scale: 0.3 }, scene.value.radius, { x: 0, y: 0, z: 0 });
const frames: number[] = [];
let labels = 0;
for (let k = 0; k < 30; k++) {
  const at = graphCamera({ width: 1280, height: 800 }, { yaw: 0.4 + k * 0.01, pitch: 0.2 }, camera.pose, scene.value.radius, camera.target);
  const f = time(() => graphFrame({ scene: scene.value, camera: at, style, homeScale: 0.3, intro: 1, moving: false }));
  frames.push(f.ms);
  labels = f.value.labels.length;
}
frames.sort((a, b) => a - b);
const nothing = () => undefined;
const ctx = { setTransform: nothing, clearRect: nothing, beginPath: nothing, moveTo: nothing, lineTo: nothing, arc: nothing, fill: nothing, stroke: nothing, closePath: nothing, globalAlpha: 1, strokeStyle: '', fillStyle: '', lineWidth: 1, lineCap: 'round' } as unknown as Painting;
const frame = graphFrame({ scene: scene.value, camera, style, homeScale: 0.3, intro: 1, moving: false });
const colors = Array.from({ length: 13 }, () => '#888888');
const paints: number[] = [];
for (let k = 0; k < 100; k++) {
  paints.push(time(() => paint(ctx, { camera, points: frame.points, nodes: frame.nodes, links: scene.value.edges, colors, light: false, contrast: false, motion: true, showDirections: false, lineScale: 1, reveal: 1, dense: true }, 1)).ms);
}
paints.sort((a, b) => a - b);

const nodes = input.dots.size;
console.log(`${nodes} nodes, ${input.edges.length} linked pairs, ${input.links} links; ${labels} labels; layout radius ${layout.value.radius.toFixed(0)}`);
result({ measure: `graph worker, ${written.pages.length} pages: link network from the written links (${networkCall.value.network.outTo.length} links)`, value: networkCall.ms, unit: 'ms' });
result({ measure: `graph worker, ${written.pages.length} pages: first scene of every page (${sceneCall.value.order.length} dots)`, value: sceneCall.ms, unit: 'ms' });
result({ measure: `graph, ${nodes} nodes: node-set input (components, breadth-first order)`, value: flat.ms, unit: 'ms' });
result({ measure: `graph, ${nodes} nodes: 3D layout`, value: layout.ms, unit: 'ms', goal: 'part of first frame ≤ 2 s', met: layout.ms + flat.ms + scene.ms < 2000 });
result({ measure: `graph, ${nodes} nodes: layout identical on a second run`, value: identical ? 1 : 0, goal: 'identical', met: identical });
result({ measure: `graph, ${nodes} nodes: scene geometry`, value: scene.ms, unit: 'ms' });
result({ measure: `graph, ${nodes} nodes: frame (projection, labels), p95 of 30`, value: frames[Math.floor(frames.length * 0.95)]!, unit: 'ms' });
const paintP95 = paints[Math.floor(paints.length * 0.95)]!;
result({ measure: `graph, ${nodes} nodes: Canvas 2D draw without pixels, p95 of 100`, value: paintP95, unit: 'ms', goal: 'draw p95 ≤ 8 ms', met: paintP95 <= 8 });
