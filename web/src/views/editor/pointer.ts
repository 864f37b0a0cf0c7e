// Pointer gestures of the block editor: dragging blocks by their handle (the area scrolling near
// its edges, the drop zone before, after, left or right of a row), resizing a column pair by its
// divider, and the divider's keys. The editor hands in what a gesture needs; the page is changed
// only when a gesture ends.

import { blockTitle } from '../../workspace/document/inline';
import type { Block } from '../../workspace/document/blocks';
import { columnWidth } from './rowview';
import type { ColumnPair, Place } from './structure';

/** How near the scroll area's edge a dragged block starts scrolling it. */
const EDGE = 42;

/** What the gestures need of the editor. */
export interface PointerHost {
  readonly dom: HTMLElement;
  readOnly(): boolean;
  /** The element of a block's row, when drawn. */
  row(id: string): HTMLElement | undefined;
  block(id: string): Block | undefined;
  /** The rows a drag of this block takes along (the selection's, when it holds the block). */
  group(id: string): string[];
  pairs(): readonly ColumnPair[];
  hideMenu(): void;
  /** The group dropped at a zone: one page edit. */
  place(group: string[], target: string, place: Place): void;
  /** A pair's new width: `undoable` as one step of the page's history with the caret kept. */
  setWidth(left: string, width: number, undoable: boolean): void;
}

/** The element that scrolls the editor: its nearest scrolling ancestor, else the document. */
function scrollArea(el: HTMLElement): HTMLElement {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if ((y === 'auto' || y === 'scroll') && p.scrollHeight > p.clientHeight) return p;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** The drop zone on a row for a drag of `count` blocks at a point. */
function zoneOn(row: HTMLElement, editor: HTMLElement, count: number, x: number, y: number): Place {
  const r = row.getBoundingClientRect();
  const sideways = count === 1 && r.width > 300 && editor.getBoundingClientRect().width > 544;
  if (sideways && x < r.left + r.width * 0.18) return 'left';
  if (sideways && x > r.right - r.width * 0.18) return 'right';
  return y < r.top + r.height / 2 ? 'before' : 'after';
}

export class PointerGestures {
  /** The gesture in progress: called, it ends it without a change. */
  private gesture: (() => void) | null = null;
  /** Whether the last press on a handle became a drag (its click then opens no menu). */
  dragged = false;

  constructor(private readonly host: PointerHost) {
    host.dom.addEventListener('pointerdown', this.onPointerDown);
    host.dom.addEventListener('keydown', this.onDividerKey);
  }

  /** Whether a gesture is under way. */
  get active(): boolean {
    return this.gesture !== null;
  }

  /** Ends a gesture in progress, changing nothing. */
  cancel(): void {
    this.gesture?.();
  }

  destroy(): void {
    this.cancel();
    this.host.dom.removeEventListener('pointerdown', this.onPointerDown);
    this.host.dom.removeEventListener('keydown', this.onDividerKey);
  }

  private readonly onPointerDown = (e: PointerEvent): void => {
    const target = e.target as HTMLElement;
    if (e.button !== 0 || this.gesture || this.host.readOnly()) return;
    const row = target.closest('[data-block]') as HTMLElement | null;
    if (!row) return;
    const id = row.dataset.block!;
    if (target.closest('.column-divider')) return this.resize(e, id);
    if (target.closest('.block-handle')) this.drag(e, id);
  };

  private drag(e: PointerEvent, id: string): void {
    const host = this.host;
    this.dragged = false;
    const group = host.group(id);
    const x0 = e.clientX;
    const y0 = e.clientY;
    let ghost: HTMLDivElement | null = null;
    let zone: { id: string; place: Place } | null = null;
    let over: HTMLElement | null = null;
    const editor = host.dom;
    const start = () => {
      this.dragged = true;
      host.hideMenu();
      editor.classList.add('moving-blocks');
      for (const g of group) host.row(g)?.classList.add('moving-block');
      ghost = document.createElement('div');
      ghost.className = 'dragging-block';
      ghost.setAttribute('aria-hidden', 'true');
      const titles = group
        .slice(0, 3)
        .map((g) => host.block(g))
        .map((b) => (b ? blockTitle(b) : '').slice(0, 90))
        .filter(Boolean);
      ghost.textContent = titles.length ? titles.join(' · ') : '•••';
      document.body.append(ghost);
    };
    let pointer = { x: x0, y: y0 };
    let frame = 0;
    const area = scrollArea(editor);
    const locate = () => {
      over?.removeAttribute('data-drop');
      over = null;
      zone = null;
      const el = document.elementFromPoint(pointer.x, pointer.y)?.closest('[data-block]') as HTMLElement | null;
      if (!el || group.includes(el.dataset.block!)) return;
      const place = zoneOn(el, editor, group.length, pointer.x, pointer.y);
      zone = { id: el.dataset.block!, place };
      over = el;
      el.dataset.drop = place;
    };
    // Near the scroll area's top or bottom edge the area scrolls, and the zone follows.
    const scroll = () => {
      frame = 0;
      const r = area === document.scrollingElement ? { top: 0, bottom: window.innerHeight, left: 0, right: window.innerWidth } : area.getBoundingClientRect();
      if (pointer.x < r.left || pointer.x > r.right) return;
      const past = pointer.y < r.top + EDGE ? -(r.top + EDGE - pointer.y) : pointer.y > r.bottom - EDGE ? pointer.y - (r.bottom - EDGE) : 0;
      if (past === 0) return;
      const before = area.scrollTop;
      area.scrollTop += Math.sign(past) * Math.min(18, Math.abs(past) / 2);
      if (area.scrollTop !== before) locate();
      frame = requestAnimationFrame(scroll);
    };
    const move = (ev: PointerEvent) => {
      if (!this.dragged) {
        if (Math.hypot(ev.clientX - x0, ev.clientY - y0) < 5) return;
        start();
      }
      pointer = { x: ev.clientX, y: ev.clientY };
      ghost!.style.left = `${Math.min(ev.clientX + 15, window.innerWidth - 8 - ghost!.offsetWidth)}px`;
      ghost!.style.top = `${ev.clientY + 12}px`;
      locate();
      if (!frame) frame = requestAnimationFrame(scroll);
    };
    const end = (drop: boolean) => {
      cancelAnimationFrame(frame);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('keydown', escape, true);
      window.removeEventListener('blur', cancel);
      ghost?.remove();
      over?.removeAttribute('data-drop');
      editor.classList.remove('moving-blocks');
      for (const g of group) host.row(g)?.classList.remove('moving-block');
      this.gesture = null;
      const z = zone as { id: string; place: Place } | null;
      if (drop && this.dragged && z) host.place(group, z.id, z.place);
      setTimeout(() => (this.dragged = false), 0);
    };
    const up = () => end(true);
    const cancel = () => end(false);
    const escape = (ev: KeyboardEvent) => {
      if (ev.key === 'Escape') {
        ev.stopPropagation();
        ev.preventDefault();
        end(false);
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('keydown', escape, true);
    window.addEventListener('blur', cancel);
    this.gesture = () => end(false);
  }

  private resize(e: PointerEvent, id: string): void {
    const host = this.host;
    const pair = host.pairs().find((p) => p.left === id);
    if (!pair) return;
    e.preventDefault();
    const rect = host.dom.getBoundingClientRect();
    let width = pair.width;
    const left = host.row(pair.left);
    const right = host.row(pair.right);
    const show = (w: number) => {
      if (left) left.style.width = columnWidth(w);
      if (right) right.style.width = columnWidth(100 - w);
    };
    const move = (ev: PointerEvent) => {
      width = Math.max(20, Math.min(80, Math.round((100 * (ev.clientX - rect.left)) / rect.width)));
      show(width);
    };
    const end = (keep: boolean) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      this.gesture = null;
      if (keep) host.setWidth(pair.left, width, true);
      else show(pair.width);
    };
    const up = () => end(true);
    const cancel = () => end(false);
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    this.gesture = () => end(false);
  }

  /** Arrows, Home and End on a focused column divider change the pair's width by keys. */
  private readonly onDividerKey = (e: KeyboardEvent): void => {
    const host = this.host;
    const divider = (e.target as HTMLElement).closest?.('.column-divider');
    if (!divider || e.ctrlKey || e.metaKey || e.altKey || host.readOnly()) return;
    const id = (divider.closest('[data-block]') as HTMLElement | null)?.dataset.block;
    const pair = host.pairs().find((p) => p.left === id);
    if (!pair) return;
    const steps: Record<string, (w: number) => number> = {
      ArrowLeft: (w) => w - 5,
      ArrowDown: (w) => w - 5,
      ArrowRight: (w) => w + 5,
      ArrowUp: (w) => w + 5,
      Home: () => 20,
      End: () => 80,
    };
    const step = steps[e.key];
    if (!step) return;
    e.preventDefault();
    e.stopPropagation();
    const width = Math.max(20, Math.min(80, step(pair.width)));
    if (width === pair.width) return;
    host.setWidth(pair.left, width, false);
    // The row draws its divider anew: the focus goes back to it.
    (host.row(pair.left)?.querySelector(':scope > .column-divider') as HTMLElement | null)?.focus();
  };
}
