// A graph's style (sizes, forces, switches, colour rules) and the rest of its stored view state,
// both read defensively: the navigation record may hold anything an earlier version wrote.
import { defaultGraphSettings, type Direction, type GraphSettings } from '../../workspace/links/network';
import { validPose, type Pose } from '../plane/pose';

export type Coloring = 'links' | 'folders' | 'neutral';

export interface ColorRule {
  readonly query: string;
  readonly color: number;
}

export interface GraphStyle {
  readonly radius: number;
  readonly line: number;
  readonly labels: number;
  readonly speed: number;
  readonly gravity: number;
  readonly repulsion: number;
  readonly attraction: number;
  readonly distance: number;
  readonly tags: boolean;
  readonly attachments: boolean;
  readonly arrows: boolean;
  readonly pan: boolean;
  readonly motion: boolean;
  readonly color: Coloring;
  readonly rules: readonly ColorRule[];
}

export type PercentKey = 'radius' | 'line' | 'labels' | 'speed' | 'gravity' | 'repulsion' | 'attraction' | 'distance';

/** Default and limits of each percentage; the sliders move in steps of 5. */
export const PERCENTS: Readonly<Record<PercentKey, readonly [fallback: number, min: number, max: number]>> = {
  radius: [100, 45, 210],
  line: [100, 30, 240],
  labels: [100, 0, 200],
  speed: [100, 25, 200],
  gravity: [100, 25, 200],
  repulsion: [100, 25, 200],
  attraction: [100, 25, 200],
  distance: [100, 50, 180],
};

export const SLIDER_STEP = 5;

/** Colour-rule palette: indices into the graph colours, in the order new rules take them. */
export const RULE_COLORS: readonly number[] = [1, 10, 8, 9, 11, 12, 2];
export const MAX_RULES = 8;
export const MAX_QUERY = 512;

function percent(raw: unknown, [fallback, min, max]: readonly [number, number, number]): number {
  if (typeof raw !== 'number' || !Number.isFinite(raw)) return fallback;
  return Math.min(max, Math.max(min, Math.round(raw)));
}

function rules(raw: unknown): ColorRule[] {
  if (!Array.isArray(raw)) return [];
  const out: ColorRule[] = [];
  for (const rule of raw.slice(0, MAX_RULES)) {
    if (!rule || typeof rule !== 'object') continue;
    const { query, color } = rule as Record<string, unknown>;
    if (typeof query !== 'string' || query.length > MAX_QUERY) continue;
    if (typeof color !== 'number' || !RULE_COLORS.includes(color)) continue;
    out.push({ query, color });
  }
  return out;
}

export function graphSettings(raw?: unknown): GraphStyle {
  const from = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const numbers = Object.fromEntries(Object.entries(PERCENTS).map(([key, limits]) => [key, percent(from[key], limits)])) as Record<PercentKey, number>;
  const color = from.color === 'folders' || from.color === 'neutral' ? from.color : 'links';
  return {
    ...numbers,
    tags: from.tags === true,
    attachments: from.attachments === true,
    arrows: from.arrows === true,
    pan: from.pan === true,
    motion: from.motion !== false,
    color,
    rules: rules(from.rules),
  };
}

/** The palette entry of the next new rule, and of the rule after a click on its swatch. */
export function nextRuleColor(count: number): number {
  return RULE_COLORS[count % RULE_COLORS.length]!;
}

export function cycleRuleColor(color: number): number {
  const at = RULE_COLORS.indexOf(color);
  return RULE_COLORS[(at + 1) % RULE_COLORS.length]!;
}

export interface Rotation {
  readonly yaw: number;
  readonly pitch: number;
}

export interface Vec3 {
  readonly x: number;
  readonly y: number;
  readonly z: number;
}

/** The layout generation a stored camera belongs to. */
export const SPACE = 3;
export const PITCH_LIMIT = 1.48;

/** Everything a graph tab keeps in the navigation record's `graphs`, checked. */
export interface GraphState extends GraphSettings {
  camera?: Pose;
  rotation?: Rotation;
  center?: Vec3;
  pivot?: string;
  selected?: string;
  style: GraphStyle;
  /** Web build only: where the camera's local-storage copy lives. */
  cameraKey?: string;
}

const TAU = Math.PI * 2;

export function normalRotation(rotation: Rotation): Rotation {
  const yaw = ((rotation.yaw % TAU) + TAU) % TAU;
  return { yaw, pitch: Math.max(-PITCH_LIMIT, Math.min(PITCH_LIMIT, rotation.pitch)) };
}

function finite(...values: unknown[]): boolean {
  return values.every((value) => typeof value === 'number' && Number.isFinite(value));
}

function rotationOf(raw: unknown): Rotation | undefined {
  if (!raw || typeof raw !== 'object') return undefined;
  const { yaw, pitch } = raw as Record<string, unknown>;
  return finite(yaw, pitch) ? normalRotation({ yaw: yaw as number, pitch: pitch as number }) : undefined;
}

function vectorOf(raw: unknown): Vec3 | undefined {
  if (!raw || typeof raw !== 'object') return undefined;
  const { x, y, z } = raw as Record<string, unknown>;
  return finite(x, y, z) ? { x: x as number, y: y as number, z: z as number } : undefined;
}

const text = (raw: unknown): string | undefined => (typeof raw === 'string' && raw !== '' ? raw : undefined);

/**
 * A stored graph entry as the view may use it. An entry of another layout generation keeps its
 * filters and style but not its camera, and its selection becomes the orbit target.
 */
export function graphState(raw: unknown): GraphState {
  const from = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const base = defaultGraphSettings();
  const direction: Direction = from.direction === 'in' || from.direction === 'out' ? from.direction : 'both';
  const depth = typeof from.depth === 'number' && Number.isInteger(from.depth) && from.depth >= 1 && from.depth <= 8 ? from.depth : base.depth;
  const state: GraphState = {
    query: typeof from.query === 'string' ? from.query.slice(0, MAX_QUERY) : base.query,
    direction,
    depth,
    group: typeof from.group === 'string' && from.group !== '' ? from.group : base.group,
    list: from.list === true,
    space: SPACE,
    style: graphSettings(from.style),
  };
  const selected = text(from.selected);
  const cameraKey = text(from.cameraKey);
  if (cameraKey) state.cameraKey = cameraKey;
  if (from.space !== SPACE) {
    const pivot = selected ?? text(from.pivot);
    if (pivot) state.pivot = pivot;
    return state;
  }
  if (selected) state.selected = selected;
  const pivot = text(from.pivot);
  if (pivot) state.pivot = pivot;
  const camera = validPose(from.camera);
  if (camera) state.camera = camera;
  const rotation = rotationOf(from.rotation);
  if (rotation) state.rotation = rotation;
  const center = vectorOf(from.center);
  if (center) state.center = center;
  return state;
}
