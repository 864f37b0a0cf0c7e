// The graph's perspective camera: a target, a rotation (yaw about y, then pitch about x), a
// distance set by the zoom, and the plane's pose as a screen-space shift. The 3D drawing path
// reproduces exactly this projection.
import type { Pose, Size } from '../plane/pose';
import { normalRotation, PITCH_LIMIT, type Rotation, type Vec3 } from './settings';

export interface Projected {
  readonly x: number;
  readonly y: number;
  /** Distance in front of the eye along the view axis. */
  readonly z: number;
  /** Pixels per world unit at that depth; 0 behind the eye or beyond the far plane. */
  readonly scale: number;
}

export interface GraphCamera {
  readonly width: number;
  readonly height: number;
  readonly pose: Pose;
  readonly focal: number;
  readonly distance: number;
  readonly near: number;
  readonly far: number;
  readonly target: Vec3;
  readonly angle: Rotation;
  /** With `out`, writes into it and returns it: a frame of 20,000 nodes makes no garbage. */
  project(point: Vec3, out?: MutableProjected): Projected;
}

export type MutableProjected = { -readonly [K in keyof Projected]: Projected[K] };

export function graphCamera(viewport: Size, rotation: Rotation, pose: Pose, layoutRadius: number, target: Vec3): GraphCamera {
  const { width, height } = viewport;
  const focal = Math.max(160, 1.06 * Math.min(width, height));
  const distance = focal / pose.scale;
  const near = Math.max(0.2, 0.012 * distance);
  const far = distance + Math.max(200, 3 * layoutRadius);
  const cy = Math.cos(rotation.yaw);
  const sy = Math.sin(rotation.yaw);
  const cp = Math.cos(rotation.pitch);
  const sp = Math.sin(rotation.pitch);
  const ox = width / 2 - pose.x * pose.scale;
  const oy = height / 2 - pose.y * pose.scale;
  return {
    width,
    height,
    pose,
    focal,
    distance,
    near,
    far,
    target,
    angle: rotation,
    project(p, out) {
      const dx = p.x - target.x;
      const dy = p.y - target.y;
      const dz = p.z - target.z;
      const a = -cp * sy * dx + sp * dy + cp * cy * dz;
      const o = distance - a;
      const to = out ?? { x: 0, y: 0, z: 0, scale: 0 };
      to.z = o;
      if (o <= near || o >= far) {
        to.x = ox;
        to.y = oy;
        to.scale = 0;
        return to;
      }
      const k = focal / o;
      to.x = ox + (cy * dx + sy * dz) * k;
      to.y = oy + (sp * sy * dx + cp * dy - sp * cy * dz) * k;
      to.scale = k;
      return to;
    },
  };
}

/** Orbit by a drag step: yaw 0.008 rad and pitch −0.007 rad per px, pitch never past ±1.48. */
export function orbit(rotation: Rotation, dx: number, dy: number): Rotation {
  return normalRotation({ yaw: rotation.yaw + dx * 0.008, pitch: Math.max(-PITCH_LIMIT, Math.min(PITCH_LIMIT, rotation.pitch - dy * 0.007)) });
}

export const smooth = (t: number) => t * t * (3 - 2 * t);

const TAU = Math.PI * 2;

/** The yaw between a and b along the shorter arc, at s. */
function yawBetween(a: number, b: number, s: number): number {
  let d = (b - a) % TAU;
  if (d > Math.PI) d -= TAU;
  if (d < -Math.PI) d += TAU;
  return a + d * s;
}

export interface CameraState {
  readonly pose: Pose;
  readonly rotation: Rotation;
  readonly target: Vec3;
}

/** A flight between two camera states at time fraction t (0–1). */
export function flightAt(from: CameraState, to: CameraState, t: number): CameraState {
  const s = smooth(Math.min(1, Math.max(0, t)));
  const lerp = (a: number, b: number) => a + (b - a) * s;
  const travel = Math.hypot(to.target.x - from.target.x, to.target.y - from.target.y, to.target.z - from.target.z);
  const dip = Math.min(0.21, (travel * Math.min(from.pose.scale, to.pose.scale)) / 2700);
  const scale = from.pose.scale * (to.pose.scale / from.pose.scale) ** s * (1 - dip * 4 * s * (1 - s));
  return {
    pose: { x: lerp(from.pose.x, to.pose.x), y: lerp(from.pose.y, to.pose.y), scale },
    rotation: normalRotation({ yaw: yawBetween(from.rotation.yaw, to.rotation.yaw, s), pitch: lerp(from.rotation.pitch, to.rotation.pitch) }),
    target: { x: lerp(from.target.x, to.target.x), y: lerp(from.target.y, to.target.y), z: lerp(from.target.z, to.target.z) },
  };
}

export const COAST_MS = 240;
export const OPENING_MS = 1480;

/**
 * The coast after a release within 50 ms of the last move: the total turn (or pan) still to
 * come, or null when the drag was too slow. `step` is the last move, `interval` its time.
 */
export function coastOf(step: { dx: number; dy: number }, interval: number, sinceMove: number): { dx: number; dy: number } | null {
  if (sinceMove > 50 || !(interval > 0) || interval > 90) return null;
  // Speed in orbit radians (0.008 per px), for panning too: one feel for both gestures.
  const velocity = (0.008 * Math.hypot(step.dx, step.dy)) / interval;
  if (velocity <= 0.0015) return null;
  const factor = Math.min(80, 0.32 / velocity) / interval;
  return { dx: step.dx * factor, dy: step.dy * factor };
}

/** The share of a coast done after `elapsed` ms. */
export const coastShare = (elapsed: number) => 1 - (1 - Math.min(1, elapsed / COAST_MS)) ** 3;

/** The opening turn: yaw from −0.62 and pitch from 0.24 toward 0. */
export function openingAt(elapsed: number): { rotation: Rotation; progress: number } {
  const k = (1 - Math.min(1, elapsed / OPENING_MS)) ** 3;
  return { rotation: normalRotation({ yaw: -0.62 * k, pitch: 0.24 * k }), progress: Math.min(1, elapsed / (0.68 * OPENING_MS)) };
}
