// The Canvas 2D drawing of a graph frame: links in batches by colour and opacity, then discs,
// the unfocused layer below the focused one. It is the path for high contrast, for a lost or
// missing WebGL2 context, and whenever the 3D module is not there.
import type { FrameNode } from '../frame';
import type { SceneEdge } from '../geometry';
import { depthOrder, focusedNode, layerStyles, type DrawFrame } from './types';

/** The part of a 2D context the painter uses (a recording context in tests). */
export type Painting = Pick<
  CanvasRenderingContext2D,
  'setTransform' | 'clearRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'arc' | 'fill' | 'stroke' | 'closePath' | 'globalAlpha' | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'lineCap'
>;

interface Point2 {
  x: number;
  y: number;
}

/** A link's visible segment on screen, rim to rim, or null when it is not on screen. */
function segment(frame: DrawFrame, link: SceneEdge, gap: boolean): { from: Point2; to: Point2; ra: number; rb: number } | null {
  const { camera } = frame;
  const a = frame.nodes[link.a]!;
  const b = frame.nodes[link.b]!;
  if (a.scale <= 0 && b.scale <= 0) return null;
  let from: Point2 = a;
  let to: Point2 = b;
  let ra = a.radius + (gap ? 1.5 : 0);
  let rb = b.radius + (gap ? 1.5 : 0);
  if (a.scale <= 0 || b.scale <= 0) {
    // The end behind the eye is replaced by where the segment meets the near plane.
    const pa = frame.points[link.a]!;
    const pb = frame.points[link.b]!;
    const oa = a.scale > 0 ? a.z : depthOf(frame, pa);
    const ob = b.scale > 0 ? b.z : depthOf(frame, pb);
    const cut = camera.near * 1.02;
    const t = (cut - oa) / (ob - oa);
    if (!Number.isFinite(t)) return null;
    const met = camera.project({ x: pa.x + (pb.x - pa.x) * t, y: pa.y + (pb.y - pa.y) * t, z: pa.z + (pb.z - pa.z) * t });
    if (met.scale <= 0) return null;
    if (a.scale <= 0) (from = met), (ra = 0);
    else (to = met), (rb = 0);
  } else {
    const w = camera.width;
    const h = camera.height;
    if (Math.max(a.x, b.x) < 0 || Math.min(a.x, b.x) > w || Math.max(a.y, b.y) < 0 || Math.min(a.y, b.y) > h) return null;
  }
  return { from, to, ra, rb };
}

function depthOf(frame: DrawFrame, p: { x: number; y: number; z: number }): number {
  const { camera } = frame;
  const { yaw, pitch } = camera.angle;
  const d = { x: p.x - camera.target.x, y: p.y - camera.target.y, z: p.z - camera.target.z };
  return camera.distance - (-Math.cos(pitch) * Math.sin(yaw) * d.x + Math.sin(pitch) * d.y + Math.cos(pitch) * Math.cos(yaw) * d.z);
}

/** Local crowding of each node (0 = none), to fade the links of dense clumps. */
function densityFade(frame: DrawFrame): Float64Array {
  const fade = new Float64Array(frame.nodes.length);
  const cell = 16;
  const margin = 4;
  const { pose } = frame.camera;
  const ox = (((pose.x * pose.scale) % cell) + cell) % cell;
  const oy = (((pose.y * pose.scale) % cell) + cell) % cell;
  const cols = Math.ceil(frame.camera.width / cell) + 2 * margin + 1;
  const rows = Math.ceil(frame.camera.height / cell) + 2 * margin + 1;
  const grid = new Float64Array(cols * rows);
  const at = (node: FrameNode) => ({ gx: (node.x + ox) / cell + margin, gy: (node.y + oy) / cell + margin });
  for (const node of frame.nodes) {
    if (!node.visible) continue;
    const { gx, gy } = at(node);
    const x0 = Math.floor(gx);
    const y0 = Math.floor(gy);
    const fx = gx - x0;
    const fy = gy - y0;
    const put = (x: number, y: number, w: number) => {
      if (x >= 0 && y >= 0 && x < cols && y < rows) grid[y * cols + x] = grid[y * cols + x]! + w;
    };
    put(x0, y0, (1 - fx) * (1 - fy));
    put(x0 + 1, y0, fx * (1 - fy));
    put(x0, y0 + 1, (1 - fx) * fy);
    put(x0 + 1, y0 + 1, fx * fy);
  }
  frame.nodes.forEach((node, k) => {
    if (!node.visible) return;
    const { gx, gy } = at(node);
    const x0 = Math.floor(gx);
    const y0 = Math.floor(gy);
    const fx = gx - x0;
    const fy = gy - y0;
    const get = (x: number, y: number) => (x >= 0 && y >= 0 && x < cols && y < rows ? grid[y * cols + x]! : 0);
    const sampled = get(x0, y0) * (1 - fx) * (1 - fy) + get(x0 + 1, y0) * fx * (1 - fy) + get(x0, y0 + 1) * (1 - fx) * fy + get(x0 + 1, y0 + 1) * fx * fy;
    const r = Math.max(0, sampled - 10);
    fade[k] = (0.7 * r) / (r + 12);
  });
  return fade;
}

export function strokeColor(colors: readonly string[], accent: number, contrast: boolean): string {
  if (accent >= 1) return colors[0]!;
  if (contrast) return colors[7]!;
  if (accent <= 0) return colors[5]!;
  return `color-mix(in srgb, ${colors[0]} ${Math.round(accent * 1000) / 10}%, ${colors[5]})`;
}

export const quantiseOpacity = (opacity: number) => (Math.round(Math.sqrt(opacity) * 32) / 32) ** 2;

interface Stroke {
  from: Point2;
  to: Point2;
  head: 'none' | 'end' | 'both';
}

function line(ctx: Painting, s: Stroke): void {
  ctx.moveTo(s.from.x, s.from.y);
  ctx.lineTo(s.to.x, s.to.y);
  const arrow = (tip: Point2, tail: Point2) => {
    const dx = tip.x - tail.x;
    const dy = tip.y - tail.y;
    const length = Math.hypot(dx, dy);
    if (length === 0) return;
    const ux = dx / length;
    const uy = dy / length;
    ctx.moveTo(tip.x - ux * 6 - uy * 3, tip.y - uy * 6 + ux * 3);
    ctx.lineTo(tip.x, tip.y);
    ctx.lineTo(tip.x - ux * 6 + uy * 3, tip.y - uy * 6 - ux * 3);
  };
  if (s.head !== 'none') arrow(s.to, s.from);
  if (s.head === 'both') arrow(s.from, s.to);
}

/** Paints the frame; the context's transform is set to the pixel ratio. */
export function paint(ctx: Painting, frame: DrawFrame, pixelRatio: number, trace = 1): void {
  const { camera, nodes, colors, contrast } = frame;
  ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
  ctx.clearRect(0, 0, camera.width, camera.height);
  const styles = layerStyles(frame);
  const active = nodes.find((node) => node.active);
  const fade = frame.dense && frame.links.length > 0 && !active && !contrast ? densityFade(frame) : null;
  const arrows = frame.showDirections;
  const reveal = Math.min(1, Math.max(0, frame.reveal));

  const layers: { focused: boolean; links: SceneEdge[] }[] = [
    { focused: false, links: [] },
    { focused: true, links: [] },
  ];
  for (const link of frame.links) {
    const a = nodes[link.a]!;
    const b = nodes[link.b]!;
    layers[a.active || b.active ? 1 : 0]!.links.push(link);
  }
  const pick = (focused: boolean) => {
    const list: number[] = [];
    for (let i = 0; i < nodes.length; i++) if (nodes[i]!.visible && focusedNode(nodes[i]!) === focused) list.push(i);
    return Array.from(depthOrder(list, (i) => nodes[i]!.z, active?.index ?? -1), (i) => nodes[i]!);
  };
  const unfocused = pick(false);
  const focused = pick(true);

  const drawLinks = (layer: { focused: boolean; links: SceneEdge[] }) => {
    const style = layer.focused ? styles.focused : styles.unfocused;
    const batches = new Map<string | number, { color: string; opacity: number; strokes: Stroke[] }>();
    const many = layer.links.length > 128;
    for (const link of layer.links) {
      const a = nodes[link.a]!;
      const b = nodes[link.b]!;
      let opacity: number;
      if (contrast) opacity = 1;
      else if (layer.focused) opacity = style.opacity;
      else {
        opacity = (frame.edgeOpacity ?? link.strength) * Math.min(a.strength, b.strength);
        if (fade) opacity *= 1 - ((fade[link.a]! + fade[link.b]!) / 2) * (1 - opacity);
      }
      let accent = a.active || b.active ? 1 : link.accent;
      if (many && !layer.focused && !contrast) {
        opacity = quantiseOpacity(opacity);
        accent = Math.round(accent * 8) / 8;
      }
      if (!(opacity > 0)) continue;
      const seg = segment(frame, link, arrows);
      if (!seg) continue;
      // Drawn from the active end outward.
      let { from, to, ra, rb } = seg;
      const reversed = b.active && !a.active;
      if (reversed) [from, to, ra, rb] = [to, from, rb, ra];
      const dx = to.x - from.x;
      const dy = to.y - from.y;
      const length = Math.hypot(dx, dy);
      if (length <= ra + rb) continue;
      const ux = dx / length;
      const uy = dy / length;
      const start = { x: from.x + ux * ra, y: from.y + uy * ra };
      const visible = length - ra - rb;
      const share = layer.focused ? Math.min(reveal, trace) : reveal;
      const end = { x: start.x + ux * visible * share, y: start.y + uy * visible * share };
      let head: Stroke['head'] = 'none';
      if (arrows && share >= 1 && visible > 40) {
        // The head sits at the link's target; `reversed` swapped the ends on screen.
        head = link.both ? 'both' : 'end';
      }
      const stroke: Stroke = reversed && head === 'end' ? { from: end, to: start, head } : { from: start, to: end, head };
      // Quantised values make a small number key; a few exact ones a text key.
      const key = layer.focused || contrast ? 'one' : many ? Math.round(accent * 8) * 64 + Math.round(Math.sqrt(opacity) * 32) : `${accent}|${opacity}`;
      let batch = batches.get(key);
      if (!batch) batches.set(key, (batch = { color: strokeColor(colors, accent, contrast), opacity, strokes: [] }));
      batch.strokes.push(stroke);
    }
    ctx.lineWidth = style.width;
    ctx.lineCap = 'round';
    for (const batch of batches.values()) {
      ctx.globalAlpha = batch.opacity;
      ctx.strokeStyle = batch.color;
      ctx.beginPath();
      for (const stroke of batch.strokes) line(ctx, stroke);
      ctx.stroke();
    }
  };

  const drawNodes = (list: readonly FrameNode[]) => {
    for (let k = 0; k < list.length; k++) {
      const node = list[k]!;
      const alpha = contrast ? 1 : node.strength;
      const fill = contrast ? colors[node.active ? 0 : 7]! : colors[node.tint] ?? colors[3]!;
      ctx.globalAlpha = alpha;
      ctx.fillStyle = fill;
      ctx.beginPath();
      ctx.arc(node.x, node.y, node.radius, 0, Math.PI * 2);
      // Opaque discs of one colour that follow each other fill as one path: where they overlap
      // the pixels are the same, and 20,000 fills become a few.
      while (alpha >= 1 && k + 1 < list.length && !list[k + 1]!.active && !node.active) {
        const next = list[k + 1]!;
        if ((contrast ? 1 : next.strength) < 1 || (contrast ? colors[7]! : colors[next.tint] ?? colors[3]!) !== fill) break;
        ctx.moveTo(next.x + next.radius, next.y);
        ctx.arc(next.x, next.y, next.radius, 0, Math.PI * 2);
        k++;
      }
      ctx.fill();
      if (contrast && node.active) {
        ctx.globalAlpha = 1;
        ctx.strokeStyle = colors[7]!;
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.arc(node.x, node.y, node.radius + 4, 0, Math.PI * 2);
        ctx.stroke();
      }
    }
  };

  drawLinks(layers[0]!);
  drawNodes(unfocused);
  drawLinks(layers[1]!);
  drawNodes(focused);
  ctx.globalAlpha = 1;
}
