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
