// The arithmetic of a pan-and-zoom surface: a pose is the world point at the middle of the
// element and the scale from world units to CSS pixels. Screen points are element-relative.

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface Pose extends Point {
  readonly scale: number;
}

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface Bounds extends Point, Size {}

/** Horizontal and vertical room kept free around the bounds when fitting them. */
export type Margins = readonly [number, number];

export const MIN_SCALE = 0.001;
export const MAX_SCALE = 5;

export function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

/** The pose itself when it can be shown as stored: finite, with its scale in range. */
export function validPose(raw: unknown): Pose | null {
  if (!raw || typeof raw !== 'object') return null;
  const { x, y, scale } = raw as Record<string, unknown>;
  if (typeof x !== 'number' || typeof y !== 'number' || typeof scale !== 'number') return null;
  if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(scale)) return null;
  if (scale < MIN_SCALE || scale > MAX_SCALE) return null;
  return { x, y, scale };
}

/** Whether the element has been laid out; a fit into 0 × 0 would be meaningless. */
export function measured(size: Size): boolean {
  return size.width > 0 && size.height > 0 && Number.isFinite(size.width) && Number.isFinite(size.height);
}

/** The pose that fits `bounds` into the element, centred on the bounds' middle. */
export function homePose(bounds: Bounds, size: Size, [mx, my]: Margins): Pose {
  const x = bounds.x + bounds.width / 2;
  const y = bounds.y + bounds.height / 2;
  if (!measured(size)) return { x, y, scale: 1 };
  // An empty extent (one point) fits at any scale: the quotient is Infinity and 1 wins.
  const across = bounds.width > 0 ? Math.max(0.42 * size.width, size.width - 2 * mx) / bounds.width : Infinity;
  const down = bounds.height > 0 ? Math.max(0.38 * size.height, size.height - 2 * my) / bounds.height : Infinity;
  return { x, y, scale: clampScale(Math.min(1, across, down)) };
}

export function toScreen(pose: Pose, size: Size, world: Point): Point {
  return { x: size.width / 2 + (world.x - pose.x) * pose.scale, y: size.height / 2 + (world.y - pose.y) * pose.scale };
}

export function toWorld(pose: Pose, size: Size, screen: Point): Point {
  return { x: pose.x + (screen.x - size.width / 2) / pose.scale, y: pose.y + (screen.y - size.height / 2) / pose.scale };
}

/** Zoom by `factor` keeping the world point under `at` (default: the middle) where it is. */
export function zoomPose(pose: Pose, size: Size, factor: number, at?: Point): Pose {
  const scale = clampScale(pose.scale * factor);
  if (!Number.isFinite(scale) || scale === pose.scale) return pose;
  const anchor = at ?? { x: size.width / 2, y: size.height / 2 };
  const world = toWorld(pose, size, anchor);
  return { x: world.x - (anchor.x - size.width / 2) / scale, y: world.y - (anchor.y - size.height / 2) / scale, scale };
}

/** Move the view by a distance in screen pixels (content moves the other way). */
export function panPose(pose: Pose, dx: number, dy: number): Pose {
  if (dx === 0 && dy === 0) return pose;
  return { x: pose.x + dx / pose.scale, y: pose.y + dy / pose.scale, scale: pose.scale };
}

export function samePose(a: Pose | null | undefined, b: Pose | null | undefined): boolean {
  if (!a || !b) return a === b;
  return a.x === b.x && a.y === b.y && a.scale === b.scale;
}

export type PlaneAction =
  | { readonly kind: 'pan'; readonly dx: number; readonly dy: number }
  | { readonly kind: 'zoom'; readonly factor: number; readonly at?: Point }
  | { readonly kind: 'home' };

export interface WheelInput extends Point {
  readonly deltaX: number;
  readonly deltaY: number;
  /** 0 pixels, 1 lines, 2 pages (as `WheelEvent.deltaMode`). */
  readonly deltaMode: number;
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
}

const LINE = 20;

/** Shift, or a sideways scroll without Ctrl or Meta, pans; anything else zooms about the pointer. */
export function wheelAction(input: WheelInput): PlaneAction | null {
  const unit = input.deltaMode === 0 ? 1 : LINE;
  const dx = input.deltaX * unit;
  const dy = input.deltaY * unit;
  const command = input.ctrlKey || input.metaKey;
  if (input.shiftKey || (dx !== 0 && !command)) return dx === 0 && dy === 0 ? null : { kind: 'pan', dx, dy };
  if (dy === 0) return null;
  const step = Math.min(120, Math.max(-120, dy));
  return { kind: 'zoom', factor: Math.exp(-step * (input.ctrlKey ? 0.012 : 0.0024)), at: { x: input.x, y: input.y } };
}

export interface KeyInput {
  readonly key: string;
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
}

const ARROWS: Record<string, readonly [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

export function keyAction(input: KeyInput): PlaneAction | null {
  if (input.ctrlKey || input.metaKey || input.altKey) return null;
  const arrow = ARROWS[input.key];
  if (arrow) {
    const step = input.shiftKey ? 160 : 60;
    return { kind: 'pan', dx: arrow[0] * step, dy: arrow[1] * step };
  }
  switch (input.key) {
    case '+':
    case '=':
      return { kind: 'zoom', factor: 1.25 };
    case '-':
    case '_':
      return { kind: 'zoom', factor: 0.8 };
    case 'Home':
    case '0':
      return { kind: 'home' };
    default:
      return null;
  }
}

/** The scale as the controls show it: one decimal below 10 %, never below 0.1 %. */
export function scaleText(scale: number): string {
  const percent = Math.max(0.1, scale * 100);
  return percent < 10 ? `${(Math.round(percent * 10) / 10).toFixed(1)}%` : `${Math.round(percent)}%`;
}
