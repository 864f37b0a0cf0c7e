// Reordering of lists the user may arrange: by dragging a row's handle (mouse) or grip
// (finger), with Alt+Up/Down, or from the row's menu. This module only computes new orders
// of keys; the owner stores them.

export interface OrderHandlers {
  /** The group's keys in display order, or nothing while it cannot be reordered. */
  keys(group: string): readonly string[] | undefined;
  inside?(group: string, key: string, target: string): boolean;
  enter?(group: string, key: string, target: string): void;
  commit(group: string, keys: string[], moved: string): void;
}

/** Items in the stored order first; the rest follow in their own order. */
export function applyOrder<T>(items: readonly T[], order: readonly string[] | undefined, keyOf: (item: T) => string): T[] {
  if (!order || order.length === 0) return [...items];
  const rank = new Map<string, number>();
  order.forEach((key, i) => {
    if (!rank.has(key)) rank.set(key, i);
  });
  const placed = items.filter((item) => rank.has(keyOf(item))).sort((a, b) => rank.get(keyOf(a))! - rank.get(keyOf(b))!);
  return [...placed, ...items.filter((item) => !rank.has(keyOf(item)))];
}

/** The keys with `moved` put right before (or after) `target`; nothing when that changes nothing. */
export function moveKey(keys: readonly string[], moved: string, target: string, after: boolean): string[] | undefined {
  if (moved === target || !keys.includes(moved) || !keys.includes(target)) return undefined;
  const rest = keys.filter((key) => key !== moved);
  const at = rest.indexOf(target) + (after ? 1 : 0);
  const next = [...rest.slice(0, at), moved, ...rest.slice(at)];
  return next.every((key, i) => key === keys[i]) ? undefined : next;
}

/** Moves a row one place up (−1) or down (+1) and commits; nothing at the ends. */
export function moveByStep(handlers: OrderHandlers, group: string, key: string, step: -1 | 1): boolean {
  const keys = handlers.keys(group);
  if (!keys) return false;
  const at = keys.indexOf(key);
  const neighbour = keys[at + step];
  if (at < 0 || neighbour === undefined) return false;
  const next = moveKey(keys, key, neighbour, step > 0);
  if (!next) return false;
  handlers.commit(group, next, key);
  return true;
}

/** Alt+Up/Down on a focused row; true when it moved. */
export function orderKeyDown(handlers: OrderHandlers, event: KeyboardEvent): boolean {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || event.isComposing) return false;
  if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return false;
  const row = (event.target as Element | null)?.closest?.<HTMLElement>('[data-order-key]');
  const group = row?.dataset.orderGroup;
  const key = row?.dataset.orderKey;
  if (!row || group === undefined || key === undefined) return false;
  event.preventDefault();
  return moveByStep(handlers, group, key, event.key === 'ArrowUp' ? -1 : 1);
}

export type DropPosition = 'before' | 'after' | 'inside';

export interface DropTarget {
  row: HTMLElement;
  key: string;
  position: DropPosition;
}

interface Drag {
  pointer: number;
  finger: boolean;
  group: string;
  key: string;
  keys: readonly string[];
  row: HTMLElement;
  handle: HTMLElement;
  root: HTMLElement;
  scroller: HTMLElement;
  tolerance: number;
  startX: number;
  startY: number;
  x: number;
  y: number;
  active: boolean;
  frame: number;
  lastFrame: number;
  target: DropTarget | null;
  label: HTMLElement | null;
}

const SCROLLERS = '.navigation-scroll, .dialog-content, .start-main';

function sameKeys(a: readonly string[], b: readonly string[] | undefined): boolean {
  return !!b && a.length === b.length && a.every((key, i) => key === b[i]);
}

/** The drop target under a point, or nothing. Exported for tests of the geometry. */
export function dropTargetAt(drag: Pick<Drag, 'root' | 'row' | 'group' | 'key' | 'keys' | 'scroller' | 'tolerance' | 'finger'>, x: number, y: number, handlers: OrderHandlers): DropTarget | null {
  const area = drag.scroller.getBoundingClientRect();
  if (area.right - area.left < 2) return null;
  if (y < area.top || y > area.bottom || x < area.left - drag.tolerance || x > area.right + drag.tolerance) return null;
  const probe = (px: number) => document.elementFromPoint(px, y)?.closest<HTMLElement>('[data-order-key]') ?? null;
  let row = probe(drag.finger ? Math.min(Math.max(x, area.left + 1), area.right - 1) : x);
  if (!row && drag.finger) row = probe((area.left + area.right) / 2);
  if (!row || !drag.root.contains(row) || row === drag.row) return null;
  const key = row.dataset.orderKey!;
  const box = row.getBoundingClientRect();
  const p = box.height > 0 ? (y - box.top) / box.height : 0.5;
  const [low, high] = drag.finger ? [0.32, 0.68] : [0.25, 0.75];
  if (p >= low && p <= high && handlers.inside?.(drag.group, drag.key, key)) return { row, key, position: 'inside' };
  if (row.dataset.orderGroup !== drag.group) return null;
  const position: DropPosition = p >= 0.5 ? 'after' : 'before';
  if (!moveKey(drag.keys, drag.key, key, position === 'after')) return null;
  return { row, key, position };
}

/** The auto-scroll step for one frame: negative upwards, 0 outside the edge zones. */
export function scrollStep(top: number, bottom: number, y: number, finger: boolean, frameMs: number): number {
  const height = bottom - top;
  const zone = Math.min(finger ? 56 : 40, height / 3);
  if (zone <= 0) return 0;
  let depth = 0;
  let direction = 0;
  if (y < top + zone) {
    depth = (top + zone - y) / zone;
    direction = -1;
  } else if (y > bottom - zone) {
    depth = (y - (bottom - zone)) / zone;
    direction = 1;
  }
  if (direction === 0) return 0;
  depth = Math.min(1, depth);
  const speed = (finger ? 0.8 : 1) * depth * depth;
  return direction * Math.max(1, speed * Math.min(32, frameMs));
}

/**
 * The pointer-down handler of a list's root. `reset` is a value whose change cancels a
 * running drag (call the returned `reset` when it changes).
 */
export function dragReorder(getRoot: () => HTMLElement | null, getHandlers: () => OrderHandlers) {
  let drag: Drag | null = null;
  let swallowClick = false;

  const clearMarks = () => {
    if (!drag) return;
    drag.row.removeAttribute('data-order-dragging');
    drag.target?.row.removeAttribute('data-drop');
    drag.label?.remove();
    cancelAnimationFrame(drag.frame);
    try {
      if (drag.root.hasPointerCapture?.(drag.pointer)) drag.root.releasePointerCapture(drag.pointer);
    } catch {
      // the capture is already gone
    }
  };

  const detach = () => {
    window.removeEventListener('pointermove', onMove, true);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', cancel, true);
    window.removeEventListener('blur', cancel);
    window.removeEventListener('pagehide', cancel);
    document.removeEventListener('visibilitychange', cancel);
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('touchmove', blockTouch, { capture: true } as EventListenerOptions);
    window.removeEventListener('contextmenu', blockMenu, true);
    drag?.root.removeEventListener('lostpointercapture', cancel);
  };

  function cancel() {
    clearMarks();
    detach();
    drag = null;
  }

  const blockTouch = (event: TouchEvent) => {
    if (event.touches.length > 1) return cancel();
    event.preventDefault();
  };
  const blockMenu = (event: Event) => event.preventDefault();

  const setTarget = (target: DropTarget | null) => {
    if (!drag) return;
    if (drag.target && (drag.target.row !== target?.row || drag.target.position !== target?.position)) drag.target.row.removeAttribute('data-drop');
    drag.target = target;
    target?.row.setAttribute('data-drop', target.position);
  };

  const placeLabel = () => {
    if (!drag?.label) return;
    const label = drag.label;
    const w = label.offsetWidth;
    const h = label.offsetHeight;
    let left: number;
    let top: number;
    if (drag.finger) {
      left = drag.x - w / 2;
      top = drag.y - 16 - h;
      if (top < 8) top = drag.y + 16;
      const area = drag.scroller.getBoundingClientRect();
      left = Math.max(area.left, Math.min(left, area.right - w));
    } else {
      left = drag.x + 14;
      top = drag.y + 16;
    }
    left = Math.max(8, Math.min(left, window.innerWidth - 8 - w));
    top = Math.max(8, Math.min(top, window.innerHeight - 8 - h));
    label.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
  };

  const frame = (now: number) => {
    if (!drag?.active) return;
    const elapsed = drag.lastFrame ? now - drag.lastFrame : 16;
    drag.lastFrame = now;
    placeLabel();
    setTarget(dropTargetAt(drag, drag.x, drag.y, getHandlers()));
    const area = drag.scroller.getBoundingClientRect();
    const beside = drag.x < area.left - drag.tolerance || drag.x > area.right + drag.tolerance;
    const step = beside ? 0 : scrollStep(area.top, area.bottom, drag.y, drag.finger, elapsed);
    if (step !== 0) {
      const before = drag.scroller.scrollTop;
      drag.scroller.scrollTop = before + step;
      if (drag.scroller.scrollTop !== before) {
        drag.frame = requestAnimationFrame(frame);
        return;
      }
    }
    drag.frame = 0;
    drag.lastFrame = 0;
  };

  const request = () => {
    if (drag && !drag.frame) drag.frame = requestAnimationFrame(frame);
  };

  const activate = () => {
    if (!drag) return;
    drag.active = true;
    drag.row.setAttribute('data-order-dragging', '');
    if (!drag.finger) drag.handle.focus({ preventScroll: true });
    try {
      drag.root.setPointerCapture(drag.pointer);
    } catch {
      // a synthetic pointer cannot be captured
    }
    drag.root.addEventListener('lostpointercapture', cancel);
    const label = document.createElement('div');
    label.className = 'navigation-drag-label';
    const main = drag.row.querySelector<HTMLElement>('[data-order-handle]:not(.order-grip)') ?? drag.handle;
    label.textContent = main.textContent ?? '';
    label.style.position = 'fixed';
    label.style.left = '0';
    label.style.top = '0';
    label.style.pointerEvents = 'none';
    (drag.row.closest('dialog') ?? document.body).append(label);
    drag.label = label;
  };

  function onMove(event: PointerEvent) {
    if (!drag || event.pointerId !== drag.pointer) return;
    if (!drag.finger && event.buttons === 0) return cancel();
    drag.x = event.clientX;
    drag.y = event.clientY;
    if (!drag.active) {
      if (Math.hypot(drag.x - drag.startX, drag.y - drag.startY) < (drag.finger ? 7 : 5)) return;
      activate();
    }
    request();
  }

  function onUp(event: PointerEvent) {
    if (!drag || event.pointerId !== drag.pointer) return;
    const ended = drag;
    const handlers = getHandlers();
    if (ended.active) {
      // A release under pointer capture can come without coordinates (WebKit gives 0, 0 for a
      // synthesized one): the drop then lands where the last move left the pointer.
      if (event.clientX !== 0 || event.clientY !== 0) {
        ended.x = event.clientX;
        ended.y = event.clientY;
      }
      if (!ended.finger) swallowClick = true;
      const keys = handlers.keys(ended.group);
      const usable = ended.root.isConnected && !ended.root.closest('[inert]') && sameKeys(ended.keys, keys);
      const target = usable ? dropTargetAt(ended, ended.x, ended.y, handlers) : null;
      cancel();
      if (target?.position === 'inside') handlers.enter?.(ended.group, ended.key, target.key);
      else if (target) {
        const next = moveKey(ended.keys, ended.key, target.key, target.position === 'after');
        if (next) handlers.commit(ended.group, next, ended.key);
      }
      return;
    }
    cancel();
  }

  function onKey(event: KeyboardEvent) {
    if (event.key === 'Escape' && drag?.active) {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    }
  }

  const onPointerDown = (event: PointerEvent | React.PointerEvent) => {
    const native = 'nativeEvent' in event ? event.nativeEvent : event;
    if (!native.isPrimary || native.button !== 0) return;
    const root = getRoot();
    const handle = (native.target as Element | null)?.closest?.<HTMLElement>('[data-order-handle]');
    const row = handle?.closest<HTMLElement>('[data-order-key]');
    if (!root || !handle || !row || !root.contains(row)) return;
    const finger = native.pointerType === 'touch' || native.pointerType === 'pen';
    if (finger && !handle.classList.contains('order-grip')) return;
    const group = row.dataset.orderGroup ?? '';
    const key = row.dataset.orderKey!;
    const keys = getHandlers().keys(group);
    if (!keys?.includes(key)) return;
    cancel();
    if (finger) native.preventDefault();
    drag = {
      pointer: native.pointerId,
      finger,
      group,
      key,
      keys: [...keys],
      row,
      handle,
      root,
      scroller: row.closest<HTMLElement>(SCROLLERS) ?? root,
      tolerance: finger ? 24 : 0,
      startX: native.clientX,
      startY: native.clientY,
      x: native.clientX,
      y: native.clientY,
      active: false,
      frame: 0,
      lastFrame: 0,
      target: null,
      label: null,
    };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('pointercancel', cancel, true);
    window.addEventListener('blur', cancel);
    window.addEventListener('pagehide', cancel);
    document.addEventListener('visibilitychange', cancel);
    window.addEventListener('keydown', onKey, true);
    if (finger) {
      window.addEventListener('touchmove', blockTouch, { capture: true, passive: false });
      window.addEventListener('contextmenu', blockMenu, true);
    }
  };

  /** The click after a mouse drag's release is the drop, not a press of the row. */
  const onClickCapture = (event: MouseEvent | React.MouseEvent) => {
    if (!swallowClick) return;
    swallowClick = false;
    event.preventDefault();
    event.stopPropagation();
  };

  return { onPointerDown, onClickCapture, reset: cancel, get dragging() { return drag?.active ?? false; } };
}
