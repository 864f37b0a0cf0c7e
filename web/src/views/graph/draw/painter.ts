// The Canvas 2D drawing of a graph frame: links in batches by colour and opacity, then discs,
// the unfocused layer below the focused one. It is the path for high contrast, for a lost or
// missing WebGL2 context, and whenever the 3D module is not there.
import { finish, type Steps } from '../../../workspace/search/index';
import type { FrameNode } from '../frame';
import type { SceneEdge } from '../geometry';
import { depthOrder, depthRoom, focusedNode, layerStyles, type DepthRoom, type DrawFrame } from './types';

/** The part of a 2D context the painter uses (a recording context in tests). */
export type Painting = Pick<
  CanvasRenderingContext2D,
  'setTransform' | 'clearRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'arc' | 'fill' | 'stroke' | 'closePath' | 'globalAlpha' | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'lineCap'
>;

function depthOf(frame: DrawFrame, p: { x: number; y: number; z: number }): number {
  const { camera } = frame;
  const { yaw, pitch } = camera.angle;
  const d = { x: p.x - camera.target.x, y: p.y - camera.target.y, z: p.z - camera.target.z };
  return camera.distance - (-Math.cos(pitch) * Math.sin(yaw) * d.x + Math.sin(pitch) * d.y + Math.cos(pitch) * Math.cos(yaw) * d.z);
}

/** Local crowding of each node (0 = none), to fade the links of dense clumps, in `room`'s arrays. */
function densityFade(frame: DrawFrame, room: NodeRoom): Float64Array {
  const nodes = frame.nodes;
  // A hidden node's links are drawn too: its crowding is 0, not what an earlier frame left.
  const fade = (room.fade = grown(room.fade, nodes.length)).fill(0, 0, nodes.length);
  const cell = 16;
  const margin = 4;
  const { pose } = frame.camera;
  const ox = (((pose.x * pose.scale) % cell) + cell) % cell;
  const oy = (((pose.y * pose.scale) % cell) + cell) % cell;
  const cols = Math.ceil(frame.camera.width / cell) + 2 * margin + 1;
  const rows = Math.ceil(frame.camera.height / cell) + 2 * margin + 1;
  // One spare row and column, so that the four cells around a point need one bounds check.
  const stride = cols + 1;
  const grid = (room.grid = grown(room.grid, stride * (rows + 1))).fill(0);
  const inside = (x: number, y: number) => x >= 0 && y >= 0 && x < cols && y < rows;
  for (let k = 0; k < nodes.length; k++) {
    const node = nodes[k]!;
    if (!node.visible) continue;
    const gx = (node.x + ox) / cell + margin;
    const gy = (node.y + oy) / cell + margin;
    const x0 = Math.floor(gx);
    const y0 = Math.floor(gy);
    const fx = gx - x0;
    const fy = gy - y0;
    const at = y0 * stride + x0;
    if (inside(x0, y0)) grid[at] = grid[at]! + (1 - fx) * (1 - fy);
    if (inside(x0 + 1, y0)) grid[at + 1] = grid[at + 1]! + fx * (1 - fy);
    if (inside(x0, y0 + 1)) grid[at + stride] = grid[at + stride]! + (1 - fx) * fy;
    if (inside(x0 + 1, y0 + 1)) grid[at + stride + 1] = grid[at + stride + 1]! + fx * fy;
  }
  for (let k = 0; k < nodes.length; k++) {
    const node = nodes[k]!;
    if (!node.visible) continue;
    const gx = (node.x + ox) / cell + margin;
    const gy = (node.y + oy) / cell + margin;
    const x0 = Math.floor(gx);
    const y0 = Math.floor(gy);
    const fx = gx - x0;
    const fy = gy - y0;
    const at = y0 * stride + x0;
    const sampled =
      (inside(x0, y0) ? grid[at]! : 0) * (1 - fx) * (1 - fy) +
      (inside(x0 + 1, y0) ? grid[at + 1]! : 0) * fx * (1 - fy) +
      (inside(x0, y0 + 1) ? grid[at + stride]! : 0) * (1 - fx) * fy +
      (inside(x0 + 1, y0 + 1) ? grid[at + stride + 1]! : 0) * fx * fy;
    const r = Math.max(0, sampled - 10);
    fade[k] = (0.7 * r) / (r + 12);
  }
  return fade;
}

export function strokeColor(colors: readonly string[], accent: number, contrast: boolean): string {
  if (accent >= 1) return colors[0]!;
  if (contrast) return colors[7]!;
  if (accent <= 0) return colors[5]!;
  return `color-mix(in srgb, ${colors[0]} ${Math.round(accent * 1000) / 10}%, ${colors[5]})`;
}

export const quantiseOpacity = (opacity: number) => (Math.round(Math.sqrt(opacity) * 32) / 32) ** 2;

/** The strokes of one layer, kept between frames: ends, heads and batch, packed by link. */
interface Strokes {
  ends: Float64Array;
  heads: Uint8Array;
  batch: Int32Array;
  order: Int32Array;
}

/** Number keys below this take a table instead of the map: accent 0–8 × 64 + opacity 0–32 fit. */
const SLOTS = 1024;

const HEAD_NONE = 0;
const HEAD_END = 1;
const HEAD_BOTH = 2;

const strokesOf = (size: number): Strokes => ({ ends: new Float64Array(size * 4), heads: new Uint8Array(size), batch: new Int32Array(size), order: new Int32Array(size) });

/** Each layer's strokes, kept for the next whole paint. */
const held: [Strokes, Strokes] = [strokesOf(0), strokesOf(0)];

/** Room for `count` strokes of a layer; kept arrays only grow, so that frames do not make them again. */
function strokesFor(count: number, layer: 0 | 1, kept: boolean): Strokes {
  if (!kept) return strokesOf(count);
  if (held[layer].heads.length < count) held[layer] = strokesOf(Math.max(count, held[layer].heads.length * 2));
  return held[layer];
}

/**
 * A layer's discs as they are when the paint starts: four numbers each (x, y, radius, opacity),
 * the fill, and whether it is the active node; `count` of them.
 */
interface Discs {
  shape: Float64Array;
  fills: string[];
  actives: Uint8Array;
  count: number;
}

/** What a paint works out per node, for each layer: its visible nodes, their depth order, their discs; and the batch table. */
interface NodeRoom {
  readonly visible: [Int32Array, Int32Array];
  readonly depth: [DepthRoom, DepthRoom];
  readonly discs: [Discs, Discs];
  readonly slots: Int32Array;
  /** The crowding of each node and its grid (a paint without contrast or focus). */
  fade: Float64Array;
  grid: Float64Array;
}

/** `array` when it holds `size` values, else a new one that does (its values are not kept). */
const grown = (array: Float64Array, size: number) => (array.length >= size ? array : new Float64Array(Math.max(size, array.length * 2)));

const discsOf = (size: number): Discs => ({ shape: new Float64Array(size * 4), fills: new Array<string>(size), actives: new Uint8Array(size), count: 0 });

const nodeRoom = (size: number): NodeRoom => ({
  visible: [new Int32Array(size), new Int32Array(size)],
  depth: [depthRoom(), depthRoom()],
  discs: [discsOf(size), discsOf(size)],
  slots: new Int32Array(SLOTS),
  fade: new Float64Array(0),
  grid: new Float64Array(0),
});

/** The node arrays kept for the next whole paint: a pan or orbit of 20,000 nodes makes none a frame. */
let heldNodes = nodeRoom(0);

function nodesFor(count: number, kept: boolean): NodeRoom {
  if (!kept) return nodeRoom(count);
  if (heldNodes.visible[0].length < count) {
    const size = Math.max(count, heldNodes.visible[0].length * 2);
    heldNodes = { ...nodeRoom(size), depth: heldNodes.depth, grid: heldNodes.grid };
  }
  return heldNodes;
}

function arrow(ctx: Painting, tipX: number, tipY: number, tailX: number, tailY: number): void {
  const dx = tipX - tailX;
  const dy = tipY - tailY;
  const length = Math.hypot(dx, dy);
  if (length === 0) return;
  const ux = dx / length;
  const uy = dy / length;
  ctx.moveTo(tipX - ux * 6 - uy * 3, tipY - uy * 6 + ux * 3);
  ctx.lineTo(tipX, tipY);
  ctx.lineTo(tipX - ux * 6 + uy * 3, tipY - uy * 6 - ux * 3);
}

/**
 * Links or discs in one opaque path at most. The 2D context's cost of a path grows faster than
 * its length: 50,000 segments stroked as one took some 2.6 s here, as twelve paths 0.5–0.7 s
 * (load 70). Where opaque strokes of one colour overlap, paths apart leave the same pixels as one
 * but for the antialiased rims; a translucent batch stays one path, as apart its overlaps would
 * darken.
 */
export const PATH_CUT = 4096;

/** Paints the frame; the context's transform is set to the pixel ratio. */
export function paint(ctx: Painting, frame: DrawFrame, pixelRatio: number, trace = 1): void {
  finish(painting(ctx, frame, pixelRatio, trace, PATH_CUT, 'kept'));
}

/**
 * `paint` in steps, a stroke or a fill each, for a frame too big for one task: an opaque batch of
 * links is stroked `cut` links at a time and a run of opaque discs filled `cut` at a time. The
 * strokes are worked out in `kept` arrays that the next paint reuses only by a paint run to its
 * end at once: another may run between the steps of one that is not.
 */
export function* painting(ctx: Painting, frame: DrawFrame, pixelRatio: number, trace = 1, cut = PATH_CUT, room: 'kept' | 'own' = 'own'): Steps<void> {
  const { camera, nodes, colors, contrast } = frame;
  ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
  ctx.clearRect(0, 0, camera.width, camera.height);
  const styles = layerStyles(frame);
  const active = nodes.find((node) => node.active);
  // The node arrays of this paint: kept from the last whole paint, or its own.
  const arrays = nodesFor(nodes.length, room === 'kept');
  const fade = frame.dense && frame.links.length > 0 && !active && !contrast ? densityFade(frame, arrays) : null;
  const arrows = frame.showDirections;
  const reveal = Math.min(1, Math.max(0, frame.reveal));
  const links = frame.links;
  const width = camera.width;
  const height = camera.height;

  // Without an active node every link is in the lower layer.
  let focusedLinks = 0;
  if (active) for (let i = 0; i < links.length; i++) if (nodes[links[i]!.a]!.active || nodes[links[i]!.b]!.active) focusedLinks++;

  // The visible nodes of each layer, far first.
  const [lower, upper] = arrays.visible;
  let lowerCount = 0;
  let upperCount = 0;
  for (let i = 0; i < nodes.length; i++) {
    const node = nodes[i]!;
    if (!node.visible) continue;
    if (focusedNode(node)) upper[upperCount++] = i;
    else lower[lowerCount++] = i;
  }
  const depth = (i: number) => nodes[i]!.z;
  const unfocused = depthOrder(lower.subarray(0, lowerCount), depth, active?.index ?? -1, arrays.depth[0]);
  const focused = depthOrder(upper.subarray(0, upperCount), depth, active?.index ?? -1, arrays.depth[1]);

  /** One layer's strokes, sorted into batches: `order[first[k]]` up to `first[k + 1]` are batch k's. */
  const collect = (focusedLayer: boolean) => {
    const count = focusedLayer ? focusedLinks : links.length - focusedLinks;
    if (count === 0) return null;
    const style = focusedLayer ? styles.focused : styles.unfocused;
    const many = count > 128;
    const strokes = strokesFor(count, focusedLayer ? 1 : 0, room === 'kept');
    const { ends, heads, batch: batchOf } = strokes;
    // Batches in the order they first appear, each link's strokes in link order within it.
    const keys = new Map<string | number, number>();
    // Batch + 1 by small number key, 0 for none yet.
    const slots = arrays.slots.fill(0);
    const batches: { color: string; opacity: number; size: number }[] = [];
    let made = 0;
    for (let i = 0; i < links.length; i++) {
      const link = links[i]!;
      const a = nodes[link.a]!;
      const b = nodes[link.b]!;
      if ((a.active || b.active) !== focusedLayer) continue;
      let opacity: number;
      if (contrast) opacity = 1;
      else if (focusedLayer) opacity = style.opacity;
      else {
        opacity = (frame.edgeOpacity ?? link.strength) * Math.min(a.strength, b.strength);
        if (fade) opacity *= 1 - ((fade[link.a]! + fade[link.b]!) / 2) * (1 - opacity);
      }
      let accent = a.active || b.active ? 1 : link.accent;
      if (many && !focusedLayer && !contrast) {
        opacity = quantiseOpacity(opacity);
        accent = Math.round(accent * 8) / 8;
      }
      if (!(opacity > 0)) continue;

      // The visible segment, rim to rim: an end behind the eye is replaced by where the
      // segment meets the near plane.
      if (a.scale <= 0 && b.scale <= 0) continue;
      let fromX = a.x;
      let fromY = a.y;
      let toX = b.x;
      let toY = b.y;
      let ra = a.radius + (arrows ? 1.5 : 0);
      let rb = b.radius + (arrows ? 1.5 : 0);
      if (a.scale <= 0 || b.scale <= 0) {
        const pa = frame.points[link.a]!;
        const pb = frame.points[link.b]!;
        const oa = a.scale > 0 ? a.z : depthOf(frame, pa);
        const ob = b.scale > 0 ? b.z : depthOf(frame, pb);
        const t = (camera.near * 1.02 - oa) / (ob - oa);
        if (!Number.isFinite(t)) continue;
        const met = camera.project({ x: pa.x + (pb.x - pa.x) * t, y: pa.y + (pb.y - pa.y) * t, z: pa.z + (pb.z - pa.z) * t });
        if (met.scale <= 0) continue;
        if (a.scale <= 0) (fromX = met.x), (fromY = met.y), (ra = 0);
        else (toX = met.x), (toY = met.y), (rb = 0);
      } else if (Math.max(fromX, toX) < 0 || Math.min(fromX, toX) > width || Math.max(fromY, toY) < 0 || Math.min(fromY, toY) > height) continue;

      // Drawn from the active end outward.
      const reversed = b.active && !a.active;
      if (reversed) {
        [fromX, toX] = [toX, fromX];
        [fromY, toY] = [toY, fromY];
        [ra, rb] = [rb, ra];
      }
      const dx = toX - fromX;
      const dy = toY - fromY;
      // Math.hypot is several times slower, and nothing here is near overflow.
      const length = Math.sqrt(dx * dx + dy * dy);
      if (length <= ra + rb) continue;
      const ux = dx / length;
      const uy = dy / length;
      const startX = fromX + ux * ra;
      const startY = fromY + uy * ra;
      const visible = length - ra - rb;
      const share = focusedLayer ? Math.min(reveal, trace) : reveal;
      const endX = startX + ux * visible * share;
      const endY = startY + uy * visible * share;
      // The head sits at the link's target; `reversed` swapped the ends on screen.
      const head = arrows && share >= 1 && visible > 40 ? (link.both ? HEAD_BOTH : HEAD_END) : HEAD_NONE;
      const flip = reversed && head === HEAD_END;
      ends[made * 4] = flip ? endX : startX;
      ends[made * 4 + 1] = flip ? endY : startY;
      ends[made * 4 + 2] = flip ? startX : endX;
      ends[made * 4 + 3] = flip ? startY : endY;
      heads[made] = head;
      // Quantised values make a small number key (looked up in a table); a few exact ones a
      // text key.
      const key = focusedLayer || contrast ? 0 : many ? Math.round(accent * 8) * 64 + Math.round(Math.sqrt(opacity) * 32) : `${accent}|${opacity}`;
      const slot = typeof key === 'number' && key >= 0 && key < SLOTS ? key : -1;
      let batch = slot >= 0 ? slots[slot]! - 1 : keys.get(key) ?? -1;
      if (batch < 0) {
        batch = batches.length;
        if (slot >= 0) slots[slot] = batch + 1;
        else keys.set(key, batch);
        batches.push({ color: strokeColor(colors, accent, contrast), opacity, size: 0 });
      }
      batches[batch]!.size++;
      batchOf[made] = batch;
      made++;
    }

    // The strokes ordered by batch (a stable counting sort).
    const first = new Int32Array(batches.length + 1);
    for (let k = 0; k < batches.length; k++) first[k + 1] = first[k]! + batches[k]!.size;
    const next = first.slice(0, batches.length);
    const order = strokes.order;
    for (let k = 0; k < made; k++) order[next[batchOf[k]!]!++] = k;
    return { style, batches, first, order, ends, heads };
  };

  /** Each batch in one path, or in paths of `cut` strokes where it is opaque. */
  function* drawLinks(collected: ReturnType<typeof collect>): Steps<void> {
    if (!collected || collected.batches.length === 0) return;
    const { style, batches, first, order, ends, heads } = collected;
    yield;
    ctx.lineWidth = style.width;
    ctx.lineCap = 'round';
    for (let k = 0; k < batches.length; k++) {
      const batch = batches[k]!;
      const step = batch.opacity >= 1 ? cut : Infinity;
      for (let from = first[k]!; from < first[k + 1]!; from += step) {
        ctx.globalAlpha = batch.opacity;
        ctx.strokeStyle = batch.color;
        ctx.beginPath();
        outline(ctx, order, ends, heads, from, Math.min(first[k + 1]!, from + step));
        ctx.stroke();
        yield;
      }
    }
  }

  /** The discs of `list` as they are now: the next frame of the scene refills these nodes, maybe before a paint in steps is done. */
  const discsIn = (list: Int32Array, discs: Discs): Discs => {
    const { shape, fills, actives } = discs;
    discs.count = list.length;
    for (let k = 0; k < list.length; k++) {
      const node = nodes[list[k]!]!;
      shape[k * 4] = node.x;
      shape[k * 4 + 1] = node.y;
      shape[k * 4 + 2] = node.radius;
      shape[k * 4 + 3] = contrast ? 1 : node.strength;
      fills[k] = contrast ? colors[node.active ? 0 : 7]! : colors[node.tint] ?? colors[3]!;
      actives[k] = node.active ? 1 : 0;
    }
    return discs;
  };
  // Everything read from the frame before the first step.
  const lowerLinks = collect(false);
  const upperLinks = collect(true);
  const lowerDiscs = discsIn(unfocused, arrays.discs[0]);
  const upperDiscs = discsIn(focused, arrays.discs[1]);

  function* drawNodes({ shape, fills, actives, count }: Discs): Steps<void> {
    // Discs filled since the last step.
    let filled = 0;
    for (let k = 0; k < count; k++) {
      const from = k;
      const x = shape[k * 4]!;
      const y = shape[k * 4 + 1]!;
      const radius = shape[k * 4 + 2]!;
      const alpha = shape[k * 4 + 3]!;
      const fill = fills[k]!;
      ctx.globalAlpha = alpha;
      ctx.fillStyle = fill;
      ctx.beginPath();
      ctx.arc(x, y, radius, 0, Math.PI * 2);
      // Opaque discs of one colour that follow each other fill as one path: where they overlap
      // the pixels are the same, and 20,000 fills become a few.
      const end = Math.min(count, k + cut - filled);
      while (alpha >= 1 && k + 1 < end && !actives[k + 1] && !actives[from]) {
        if (shape[(k + 1) * 4 + 3]! < 1 || fills[k + 1] !== fill) break;
        k++;
        ctx.moveTo(shape[k * 4]! + shape[k * 4 + 2]!, shape[k * 4 + 1]!);
        ctx.arc(shape[k * 4]!, shape[k * 4 + 1]!, shape[k * 4 + 2]!, 0, Math.PI * 2);
      }
      ctx.fill();
      if (contrast && actives[from]) {
        ctx.globalAlpha = 1;
        ctx.strokeStyle = colors[7]!;
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.arc(x, y, radius + 4, 0, Math.PI * 2);
        ctx.stroke();
      }
      filled += k - from + 1;
      if (filled >= cut) {
        filled = 0;
        yield;
      }
    }
  }

  yield* drawLinks(lowerLinks);
  yield* drawNodes(lowerDiscs);
  yield* drawLinks(upperLinks);
  yield* drawNodes(upperDiscs);
  ctx.globalAlpha = 1;
}

/** Adds the strokes `order[from]` up to `order[to]` to the path. */
function outline(ctx: Painting, order: Int32Array, ends: Float64Array, heads: Uint8Array, from: number, to: number): void {
  for (let j = from; j < to; j++) {
    const s = order[j]!;
    const x0 = ends[s * 4]!;
    const y0 = ends[s * 4 + 1]!;
    const x1 = ends[s * 4 + 2]!;
    const y1 = ends[s * 4 + 3]!;
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    if (heads[s] !== HEAD_NONE) arrow(ctx, x1, y1, x0, y0);
    if (heads[s] === HEAD_BOTH) arrow(ctx, x0, y0, x1, y1);
  }
}
