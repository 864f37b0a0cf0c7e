// The state of one pan-and-zoom surface apart from React and the DOM: the pose, the element's
// size and the pointers that are down. The `viewPlane` hook feeds it events and redraws on
// `changed`; tests drive it with plain objects.
import {
  homePose,
  keyAction,
  measured,
  panPose,
  samePose,
  toScreen,
  toWorld,
  validPose,
  wheelAction,
  zoomPose,
  type Bounds,
  type KeyInput,
  type Margins,
  type PlaneAction,
  type Point,
  type Pose,
  type Size,
  type WheelInput,
} from './pose';

/** A pointer as the plane sees it, in element coordinates. */
export interface PointerInput extends Point {
  readonly id: number;
  /** 0 primary, 1 middle; other buttons never start a gesture. */
  readonly button: number;
  readonly shiftKey: boolean;
  /** Event time in ms. */
  readonly time: number;
}

/** One drag, handed to the owner's `drag` and `release` callbacks. */
export interface PlaneDrag {
  readonly phase: 'start' | 'move' | 'end';
  readonly button: number;
  readonly shiftKey: boolean;
  readonly start: Point;
  readonly at: Point;
  /** The step since the previous call, in CSS pixels. */
  readonly dx: number;
  readonly dy: number;
  readonly time: number;
  /** Whether the owner took the drag over at its start. */
  readonly claimed: boolean;
}

export interface PlaneOptions {
  readonly margins?: Margins;
  /** A user's change of the view (never a refit after a resize). */
  readonly onChange?: (pose: Pose) => void;
  /** Offered every drag; returning true at `start` claims it, and its moves come here instead of panning. */
  readonly drag?: (drag: PlaneDrag) => boolean | void;
  /** The end of every drag, claimed or not. */
  readonly release?: (drag: PlaneDrag) => void;
  /** Takes every zoom over (keys, wheel, controls); the owner then calls `set` itself. */
  readonly zoomAt?: (factor: number, at: Point | undefined) => void;
}

/** Movement a pointer must make before a press becomes a drag. */
export const DRAG_THRESHOLD = 3;

interface Press {
  readonly id: number;
  readonly button: number;
  readonly shiftKey: boolean;
  readonly start: Point;
  last: Point;
  dragging: boolean;
  claimed: boolean;
}

interface Pinch {
  readonly ids: readonly [number, number];
  last: { mid: Point; distance: number };
}

export class PlaneState {
  private size: Size = { width: 0, height: 0 };
  /** Null while the view follows the fit (no usable stored pose, or after `set()` unmeasured). */
  private pose: Pose | null;
  private readonly pointers = new Map<number, Point>();
  private press: Press | null = null;
  private pinch: Pinch | null = null;
  private listeners = new Set<() => void>();
  /** Counts changes, so a store subscriber can tell a new state from the last one. */
  version = 0;

  constructor(
    private bounds: Bounds,
    stored: unknown,
    public options: PlaneOptions = {},
  ) {
    this.pose = validPose(stored);
  }

  get margins(): Margins {
    return this.options.margins ?? [58, 62];
  }

  get measuredSize(): Size {
    return this.size;
  }

  get home(): Pose {
    return homePose(this.bounds, this.size, this.margins);
  }

  get view(): Pose {
    return this.pose ?? this.home;
  }

  /** Whether the view is the fit, not a pose of its own. */
  get fitted(): boolean {
    return this.pose === null;
  }

  get dragging(): boolean {
    return !!this.press?.dragging || this.pinch !== null;
  }

  get touches(): number {
    return this.pointers.size;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  resize(size: Size): void {
    if (size.width === this.size.width && size.height === this.size.height) return;
    this.size = { width: size.width, height: size.height };
    this.changed();
  }

  /** New bounds, read by the render that brings them: the fit follows, with nothing to report. */
  setBounds(bounds: Bounds): void {
    const b = this.bounds;
    if (b.x === bounds.x && b.y === bounds.y && b.width === bounds.width && b.height === bounds.height) return;
    this.bounds = bounds;
  }

  /** Adopt a pose stored elsewhere (another device, the owner's reset) without reporting it back. */
  adopt(stored: unknown): void {
    const pose = validPose(stored);
    if (samePose(pose, this.pose)) return;
    this.pose = pose;
    this.changed();
  }

  /** Show `pose`, or the fit without one; an unusable pose is ignored. Reports the change. */
  set(pose?: Pose): void {
    if (pose === undefined) {
      this.pose = null;
      this.changed();
      // The fit of an element that was never laid out is no pose worth keeping.
      if (measured(this.size)) this.options.onChange?.(this.home);
      return;
    }
    const next = validPose(pose);
    if (!next || samePose(next, this.view)) return;
    this.pose = next;
    this.changed();
    this.options.onChange?.(next);
  }

  zoom(factor: number, at?: Point): void {
    if (!Number.isFinite(factor) || factor <= 0) return;
    if (this.options.zoomAt) {
      this.options.zoomAt(factor, at);
      return;
    }
    this.set(zoomPose(this.view, this.size, factor, at));
  }

  pan(dx: number, dy: number): void {
    this.set(panPose(this.view, dx, dy));
  }

  apply(action: PlaneAction): void {
    if (action.kind === 'pan') this.pan(action.dx, action.dy);
    else if (action.kind === 'zoom') this.zoom(action.factor, action.at);
    else this.set();
  }

  /** Returns whether the wheel was used (the caller then prevents scrolling). */
  wheel(input: WheelInput): boolean {
    const action = wheelAction(input);
    if (!action) return false;
    this.apply(action);
    return true;
  }

  key(input: KeyInput): boolean {
    const action = keyAction(input);
    if (!action) return false;
    this.apply(action);
    return true;
  }

  screen(world: Point): Point {
    return toScreen(this.view, this.size, world);
  }

  world(screen: Point): Point {
    return toWorld(this.view, this.size, screen);
  }

  /** A pointer went down where a gesture may start. Returns whether the plane tracks it. */
  down(input: PointerInput): boolean {
    if (input.button !== 0 && input.button !== 1) return false;
    if (this.pointers.size >= 2) return false;
    this.pointers.set(input.id, { x: input.x, y: input.y });
    if (this.pointers.size === 2) {
      // A second finger turns whatever the first one did into a pinch.
      if (this.press?.dragging) this.finishDrag(input);
      this.press = null;
      const [a, b] = [...this.pointers.keys()] as [number, number];
      this.pinch = { ids: [a, b], last: this.pinchGeometry(a, b) };
      this.changed();
      return true;
    }
    this.press = { id: input.id, button: input.button, shiftKey: input.shiftKey, start: { x: input.x, y: input.y }, last: { x: input.x, y: input.y }, dragging: false, claimed: false };
    this.changed();
    return true;
  }

  move(input: PointerInput): void {
    if (!this.pointers.has(input.id)) return;
    this.pointers.set(input.id, { x: input.x, y: input.y });
    if (this.pinch) {
      this.movePinch();
      return;
    }
    const press = this.press;
    if (!press || press.id !== input.id) return;
    const at = { x: input.x, y: input.y };
    if (!press.dragging) {
      if (Math.hypot(at.x - press.start.x, at.y - press.start.y) < DRAG_THRESHOLD) return;
      press.dragging = true;
      press.claimed = this.options.drag?.(this.dragOf(press, 'start', at, input.time)) === true;
      this.changed();
    }
    const drag = this.dragOf(press, 'move', at, input.time);
    press.last = at;
    if (press.claimed) this.options.drag?.(drag);
    else this.pan(-drag.dx, -drag.dy);
  }

  /** A pointer went up (or was cancelled). Returns whether a drag ended, so no click follows. */
  up(input: PointerInput): boolean {
    if (!this.pointers.delete(input.id)) return false;
    if (this.pinch) {
      if (this.pinch.ids.includes(input.id)) this.pinch = null;
      // The finger left down neither pans nor clicks until it is lifted too.
      this.changed();
      return true;
    }
    const press = this.press;
    this.press = null;
    if (!press || press.id !== input.id) {
      this.changed();
      return false;
    }
    const ended = press.dragging;
    if (ended) this.finishDrag(input, press);
    this.changed();
    return ended;
  }

  private finishDrag(input: PointerInput, press = this.press): void {
    if (!press) return;
    const at = this.pointers.get(press.id) ?? { x: input.x, y: input.y };
    this.options.release?.(this.dragOf(press, 'end', at, input.time));
  }

  private dragOf(press: Press, phase: PlaneDrag['phase'], at: Point, time: number): PlaneDrag {
    return { phase, button: press.button, shiftKey: press.shiftKey, start: press.start, at, dx: at.x - press.last.x, dy: at.y - press.last.y, time, claimed: press.claimed };
  }

  private pinchGeometry(a: number, b: number): { mid: Point; distance: number } {
    const p = this.pointers.get(a)!;
    const q = this.pointers.get(b)!;
    return { mid: { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 }, distance: Math.hypot(p.x - q.x, p.y - q.y) };
  }

  private movePinch(): void {
    const pinch = this.pinch!;
    const now = this.pinchGeometry(...pinch.ids);
    const before = pinch.last;
    pinch.last = now;
    // Zoom about the old midpoint, then let the content follow the midpoint's travel.
    const factor = before.distance > 0 && now.distance > 0 ? now.distance / before.distance : 1;
    const zoomed = zoomPose(this.view, this.size, factor, before.mid);
    this.set(panPose(zoomed, before.mid.x - now.mid.x, before.mid.y - now.mid.y));
  }
}
