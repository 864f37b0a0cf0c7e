// What the drawing layer is handed for one frame, and the per-layer line widths and opacities
// both drawing paths share.
import type { GraphCamera } from '../camera';
import type { FrameNode } from '../frame';
import type { SceneEdge } from '../geometry';

export interface DrawFrame {
  readonly camera: GraphCamera;
  readonly points: readonly { x: number; y: number; z: number }[];
  readonly nodes: readonly FrameNode[];
  readonly links: readonly SceneEdge[];
  /** The 13 graph colours, as CSS colour texts. */
  readonly colors: readonly string[];
  readonly light: boolean;
  readonly contrast: boolean;
  readonly motion: boolean;
  readonly showDirections: boolean;
  readonly lineScale: number;
  readonly focusOpacity?: number;
  readonly reveal: number;
  readonly edgeOpacity?: number;
  readonly dense: boolean;
  /** A frame of the opening turn: every point and size moves, so each frame refills every link. */
  readonly opening?: boolean;
}

export interface LayerStyle {
  readonly width: number;
  readonly opacity: number;
}

export function layerStyles(frame: DrawFrame): { unfocused: LayerStyle; focused: LayerStyle } {
  return {
    unfocused: {
      width: frame.contrast ? 1.6 : (frame.dense ? 0.66 : 0.88) * frame.lineScale,
      opacity: frame.edgeOpacity ?? (frame.dense ? 0.24 : 0.56),
    },
    focused: {
      width: frame.contrast ? 2.75 : 1.16 * frame.lineScale,
      opacity: frame.focusOpacity ?? (frame.light ? 0.8 : 0.9),
    },
  };
}

/** The device pixel ratio cap: 1.5 above 220 nodes, at most 4 million pixels and 8192 per side. */
export function pixelCap(nodes: number, width: number, height: number): number {
  const area = Math.max(1, width * height);
  return Math.min(nodes > 220 ? 1.5 : 2, Math.sqrt(4_000_000 / area), 8192 / Math.max(1, width, height));
}

/** Which layer a node belongs to. */
export const focusedNode = (node: FrameNode) => node.active || node.related;

/** Arrays a drawing keeps for `depthOrder` from frame to frame; they only grow. */
export interface DepthRoom {
  out: Int32Array;
  keys: Float64Array;
}

export const depthRoom = (): DepthRoom => ({ out: new Int32Array(0), keys: new Float64Array(0) });

/**
 * Indices ordered by depth, far first (`last` drawn last of all): the depths and indices are
 * packed into one number each so that the engine's numeric sort does the work. With `room` the
 * order is a view of its array, good until the next call with it: a frame of 20,000 nodes then
 * makes no new arrays.
 */
export function depthOrder(indices: ArrayLike<number>, depth: (i: number) => number, last = -1, room?: DepthRoom): Int32Array {
  const count = indices.length;
  if (room && room.out.length < count) {
    room.out = new Int32Array(count);
    room.keys = new Float64Array(count);
  }
  const out = room ? room.out.subarray(0, count) : new Int32Array(count);
  if (count === 0) return out;
  let lo = Infinity;
  let hi = -Infinity;
  for (let k = 0; k < count; k++) {
    const z = depth(indices[k]!);
    if (z < lo) lo = z;
    if (z > hi) hi = z;
  }
  const slots = 2 ** Math.ceil(Math.log2(count + 1));
  // 2^52 is where doubles stop holding every integer; the depth gets what the index leaves.
  const steps = Math.floor(2 ** 52 / slots) - 2;
  const scale = hi > lo ? steps / (hi - lo) : 0;
  const keys = room ? room.keys.subarray(0, count) : new Float64Array(count);
  for (let k = 0; k < count; k++) {
    const i = indices[k]!;
    // Far (large depth) first; the active node after everything.
    const rank = i === last ? steps + 1 : Math.round((hi - depth(i)) * scale);
    keys[k] = rank * slots + k;
  }
  keys.sort();
  for (let k = 0; k < count; k++) out[k] = indices[keys[k]! % slots]!;
  return out;
}
