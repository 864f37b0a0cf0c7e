// `viewPlane`: a pan-and-zoom surface for React views (the link graph, the canvas). The state
// lives in a `PlaneState`; this hook measures the element, turns DOM events into its inputs
// and redraws the caller when the view changes.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import { PlaneState, type PlaneDrag, type PointerInput } from './plane';
import type { Bounds, Margins, Point, Pose, Size } from './pose';

export type { PlaneDrag } from './plane';
export type { Bounds, Margins, Point, Pose, Size } from './pose';

export interface PlaneHandlers {
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onPointerMove(event: PointerEvent<HTMLElement>): void;
  onPointerUp(event: PointerEvent<HTMLElement>): void;
  onPointerCancel(event: PointerEvent<HTMLElement>): void;
  onClickCapture(event: MouseEvent<HTMLElement>): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

export interface ViewPlane {
  /** Put on the surface element: it is measured and receives the wheel. */
  readonly root: (element: HTMLElement | null) => void;
  readonly size: Size;
  readonly view: Pose;
  readonly home: Pose;
  readonly handlers: PlaneHandlers;
  zoom(factor: number, at?: Point): void;
  /** Show a pose; without one, the fit. */
  set(pose?: Pose): void;
  readonly dragging: boolean;
  readonly touches: number;
  screen(world: Point): Point;
  world(event: { clientX: number; clientY: number }): Point;
  /** The element-relative point of a client position. */
  local(event: { clientX: number; clientY: number }): Point;
  readonly state: PlaneState;
}

const TEXT_FIELDS = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';
const NOT_DRAGGABLE = `button, a, ${TEXT_FIELDS}, [data-interactive]`;

function elementOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target : null;
}

/** The wheel scrolls elements marked `data-no-zoom` and text fields instead of zooming. */
export function wheelBlocked(target: EventTarget | null): boolean {
  return !!elementOf(target)?.closest(`[data-no-zoom], ${TEXT_FIELDS}`);
}

/** Controls keep their own clicks; an element marked `data-drag` (a graph label) may still start a drag. */
export function dragBlocked(target: EventTarget | null): boolean {
  const element = elementOf(target);
  if (!element) return false;
  if (element.closest('[data-drag]')) return false;
  return !!element.closest(NOT_DRAGGABLE);
}

export function keyBlocked(target: EventTarget | null): boolean {
  return !!elementOf(target)?.closest(TEXT_FIELDS);
}

export function viewPlane(
  bounds: Bounds,
  storedPose: unknown,
  onChange?: (pose: Pose) => void,
  margins: Margins = [58, 62],
  drag?: (drag: PlaneDrag) => boolean | void,
  release?: (drag: PlaneDrag) => void,
  zoomAt?: (factor: number, at: Point | undefined) => void,
): ViewPlane {
  // The stored pose is read once; later changes from the owner go through `set`.
  const state = useMemo(() => new PlaneState(bounds, storedPose), []); // eslint-disable-line react-hooks/exhaustive-deps
  state.options = { margins, onChange, drag, release, zoomAt };
  const subscribe = useCallback((listener: () => void) => state.subscribe(listener), [state]);
  useSyncExternalStore(subscribe, () => state.version);
  // Taken in the render that brings them, so that this render already shows their fit: taken in
  // an effect, the render drew the old fit and the one after it the new (for a dense graph, a
  // second whole drawing right after the first).
  state.setBounds(bounds);

  const element = useRef<HTMLElement | null>(null);
  const suppressClick = useRef(false);
  const cleanup = useRef<(() => void) | null>(null);

  const root = useCallback(
    (node: HTMLElement | null) => {
      cleanup.current?.();
      cleanup.current = null;
      element.current = node;
      if (!node) return;
      const measure = () => {
        const rect = node.getBoundingClientRect();
        state.resize({ width: rect.width, height: rect.height });
      };
      measure();
      const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
      observer?.observe(node);
      // React's wheel listener is passive; zooming must keep the page from scrolling.
      const onWheel = (event: WheelEvent) => {
        if (wheelBlocked(event.target)) return;
        const rect = node.getBoundingClientRect();
        const used = state.wheel({
          x: event.clientX - rect.left,
          y: event.clientY - rect.top,
          deltaX: event.deltaX,
          deltaY: event.deltaY,
          deltaMode: event.deltaMode,
          shiftKey: event.shiftKey,
          ctrlKey: event.ctrlKey,
          metaKey: event.metaKey,
        });
        if (used) event.preventDefault();
      };
      node.addEventListener('wheel', onWheel, { passive: false });
      cleanup.current = () => {
        observer?.disconnect();
        node.removeEventListener('wheel', onWheel);
      };
    },
    [state],
  );
  useEffect(() => () => cleanup.current?.(), []);

  const local = useCallback((event: { clientX: number; clientY: number }): Point => {
    const rect = element.current?.getBoundingClientRect();
    return { x: event.clientX - (rect?.left ?? 0), y: event.clientY - (rect?.top ?? 0) };
  }, []);

  const handlers = useMemo<PlaneHandlers>(() => {
    const input = (event: PointerEvent<HTMLElement>): PointerInput => ({ ...local(event), id: event.pointerId, button: event.button, shiftKey: event.shiftKey, time: event.timeStamp });
    const end = (event: PointerEvent<HTMLElement>) => {
      const ended = state.up(input(event));
      if (ended) {
        suppressClick.current = true;
        // The click that follows a drag comes at once; a later one is the user's own.
        setTimeout(() => (suppressClick.current = false), 0);
      }
      if (element.current?.hasPointerCapture?.(event.pointerId)) element.current.releasePointerCapture(event.pointerId);
    };
    return {
      onPointerDown(event) {
        if (dragBlocked(event.target)) return;
        if (!state.down(input(event))) return;
        // The middle button would start the web view's autoscroll.
        if (event.button === 1) event.preventDefault();
      },
      onPointerMove(event) {
        const was = state.dragging;
        state.move(input(event));
        // Capture only once a drag starts, so a plain click still reaches the label under it.
        if (!was && state.dragging) element.current?.setPointerCapture?.(event.pointerId);
      },
      onPointerUp: end,
      onPointerCancel: end,
      onClickCapture(event) {
        if (!suppressClick.current) return;
        suppressClick.current = false;
        event.preventDefault();
        event.stopPropagation();
      },
      onKeyDown(event) {
        if (keyBlocked(event.target)) return;
        if (state.key(event)) event.preventDefault();
      },
    };
  }, [state, local]);

  return {
    root,
    size: state.measuredSize,
    view: state.view,
    home: state.home,
    handlers,
    zoom: (factor, at) => state.zoom(factor, at),
    set: (pose) => state.set(pose),
    dragging: state.dragging,
    touches: state.touches,
    screen: (world) => state.screen(world),
    world: (event) => state.world(local(event)),
    local,
    state,
  };
}
