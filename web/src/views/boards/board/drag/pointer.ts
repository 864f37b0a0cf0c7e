// A card drag by pointer events (mouse, touch and pen share it): the lift after a few pixels,
// the ghost, the target marks, auto-scroll near the edges, and the drop handed to the view.
// Escape, pointer cancel, another pointer, blur, page hide and a hidden page end it unmarked.

import { axisSpeed, columnAt, frameStep, ghostPlace, rowAt } from './geometry';
import type { RowLayout } from './rows';

const MOUSE_SLOP = 5;
const TOUCH_SLOP = 4;

export interface DragColumn {
  readonly key: string;
  readonly element: HTMLElement;
  /** The scrolling list of the column's cards. */
  readonly list: HTMLElement | null;
  readonly manual: boolean;
  /** The column takes drops of this card. */
  readonly accepts: boolean;
}

export interface DropTarget {
  readonly column: string;
  /** The card the drop goes before or after; none for the end of the column. */
  readonly anchor?: string;
  readonly after: boolean;
}

/** How a drag marks its target: board cards by classes, inbox cards by their own attributes. */
export interface DragMarks {
  readonly column: string;
  readonly above: string;
  readonly below: string;
  set(element: Element, mark: string): void;
  clear(element: Element, mark: string): void;
}

export const CARD_MARKS: DragMarks = {
  column: 'drag-over',
  above: 'drop-above',
  below: 'drop-below',
  set: (element, mark) => element.classList.add(mark),
  clear: (element, mark) => element.classList.remove(mark),
};

export interface DragHost {
  /** The target marks; the board's card marks when absent. */
  readonly marks?: DragMarks;
  area(): HTMLElement | null;
  columns(): readonly DragColumn[];
  /** The row model of a column: its card ids in order and their offsets in the list. */
  rows(key: string): { ids: readonly string[]; layout: RowLayout } | undefined;
  /** The narrow layout's column buttons, which take drops too. */
  jumps(): readonly { key: string; element: HTMLElement }[];
  label(card: string): string;
  lifted(card: string | null): void;
  drop(card: string, target: DropTarget): void;
}

/** Lifted drags; the cover goes when none is left. */
let marking = 0;
let cover: HTMLElement | null = null;
/**
 * Which ways each box under the cover lets its content scroll, read once a drag: nothing
 * changes its overflow while a card is held, so a wheel step need not read the computed style
 * of every box up from the pointer again.
 */
let overflows = new WeakMap<Element, { readonly x: boolean; readonly y: boolean }>();

/**
 * While a card is held, one empty layer over the window shows the grabbing cursor: a cursor set
 * on every element (a mark on the root) restyled all 3,000 of a board at the lift and again at
 * the drop. The drag reads the board by geometry, so the layer hides nothing from it.
 */
function showCover(): void {
  if (cover?.isConnected) return;
  overflows = new WeakMap();
  cover = document.createElement('div');
  cover.className = 'board-drag-cover';
  cover.setAttribute('aria-hidden', 'true');
  cover.addEventListener('wheel', wheelThrough, { passive: false });
  document.body.append(cover);
}

function hideCover(afterFrame: boolean): void {
  const off = () => {
    if (marking > 0 || !cover) return;
    cover.remove();
    cover = null;
  };
  // After a drop it goes once the frame that shows the dropped card is drawn.
  if (afterFrame) requestAnimationFrame(() => setTimeout(off, 0));
  else off();
}

function overflowOf(element: Element): { readonly x: boolean; readonly y: boolean } {
  let held = overflows.get(element);
  if (!held) {
    const style = getComputedStyle(element);
    const free = (overflow: string) => overflow === 'auto' || overflow === 'scroll';
    held = { x: free(style.overflowX), y: free(style.overflowY) };
    overflows.set(element, held);
  }
  return held;
}

/** Whether the element scrolls by the wheel's step: it lets content overflow that way and is not at that end. */
function scrollsBy(element: Element, dx: number, dy: number): boolean {
  const free = overflowOf(element);
  const across = dx !== 0 && free.x && (dx < 0 ? element.scrollLeft > 0 : element.scrollLeft + element.clientWidth < element.scrollWidth);
  const down = dy !== 0 && free.y && (dy < 0 ? element.scrollTop > 0 : element.scrollTop + element.clientHeight < element.scrollHeight);
  return across || down;
}

/** A wheel over the cover scrolls the nearest box under the pointer that can scroll that way, as it would without the cover. */
export function wheelThrough(event: WheelEvent): void {
  const layer = event.currentTarget as HTMLElement;
  // What lies under the cover, without taking the cover out of hit testing (which restyles it).
  const under = document.elementsFromPoint(event.clientX, event.clientY).find((element) => element !== layer && !layer.contains(element));
  const unit = event.deltaMode === 1 ? 16 : 1;
  for (let element = under ?? null; element; element = element.parentElement) {
    const page = event.deltaMode === 2 ? [element.clientWidth, element.clientHeight] : [unit, unit];
    const dx = event.deltaX * page[0]!;
    const dy = event.deltaY * page[1]!;
    if (!scrollsBy(element, dx, dy)) continue;
    event.preventDefault();
    element.scrollLeft += dx;
    element.scrollTop += dy;
    return;
  }
}

function listPadding(list: HTMLElement): number {
  return parseFloat(getComputedStyle(list).paddingTop) || 0;
}

export class CardDrag {
  readonly #host: DragHost;
  readonly #card: string;
  readonly #pointer: number;
  readonly #slop: number;
  readonly #start: { x: number; y: number };
  #at: { x: number; y: number };
  #lifted = false;
  #ghost: HTMLElement | null = null;
  #target: DropTarget | null = null;
  #marked = new Map<Element, string>();
  #frame = 0;
  #last = 0;
  #ended = false;
  /** A drag that lifted swallows the click that ends it. */
  moved = false;

  constructor(host: DragHost, card: string, event: PointerEvent, fromGrip: boolean) {
    this.#host = host;
    this.#card = card;
    this.#pointer = event.pointerId;
    this.#slop = event.pointerType === 'mouse' ? MOUSE_SLOP : TOUCH_SLOP;
    this.#start = { x: event.clientX, y: event.clientY };
    this.#at = this.#start;
    // Touch and pen lift a card only from its grip; elsewhere the finger scrolls.
    if (event.pointerType !== 'mouse' && !fromGrip) {
      this.#ended = true;
      return;
    }
    window.addEventListener('pointermove', this.#move, true);
    window.addEventListener('pointerup', this.#up, true);
    window.addEventListener('pointercancel', this.#cancel, true);
    window.addEventListener('pointerdown', this.#other, true);
    window.addEventListener('keydown', this.#key, true);
    window.addEventListener('blur', this.#cancel);
    window.addEventListener('pagehide', this.#cancel);
    document.addEventListener('visibilitychange', this.#hidden);
    // Tiles take no text selection; nothing else starts one while the card is held either.
    document.addEventListener('selectstart', this.#noSelection, true);
  }

  get active(): boolean {
    return !this.#ended;
  }

  #move = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer) return;
    this.#at = { x: event.clientX, y: event.clientY };
    if (!this.#lifted) {
      if (Math.hypot(event.clientX - this.#start.x, event.clientY - this.#start.y) < this.#slop) return;
      this.#lift();
    }
    event.preventDefault();
    this.#follow();
  };

  #lift(): void {
    this.#lifted = true;
    this.moved = true;
    const ghost = document.createElement('div');
    ghost.className = 'board-ghost';
    // The card's name as text, never as markup.
    ghost.textContent = this.#host.label(this.#card);
    document.body.append(ghost);
    this.#ghost = ghost;
    marking++;
    showCover();
    this.#host.lifted(this.#card);
    this.#last = performance.now();
    this.#frame = requestAnimationFrame(this.#scroll);
  }

  #follow(): void {
    const ghost = this.#ghost;
    if (ghost) {
      const box = ghost.getBoundingClientRect();
      const place = ghostPlace(this.#at.x, this.#at.y, box.width, box.height, { width: window.innerWidth, height: window.innerHeight });
      ghost.style.transform = `translate(${place.left}px, ${place.top}px)`;
    }
    this.#mark(this.#find());
  }

  /** The target under the pointer: a column button of the narrow layout, or a column and row. */
  #find(): DropTarget | null {
    const { x, y } = this.#at;
    for (const jump of this.#host.jumps()) {
      const box = jump.element.getBoundingClientRect();
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) {
        const column = this.#host.columns().find((held) => held.key === jump.key);
        return column?.accepts ? { column: jump.key, after: false } : null;
      }
    }
    const area = this.#host.area();
    if (!area) return null;
    const bounds = area.getBoundingClientRect();
    if (y < bounds.top || y > bounds.bottom) return null;
    const columns = this.#host.columns();
    const at = columnAt(columns.map((column) => column.element.getBoundingClientRect()), x);
    const column = columns[at];
    if (!column || !column.accepts) return null;
    if (!column.manual || !column.list) return { column: column.key, after: false };
    const rows = this.#host.rows(column.key);
    if (!rows) return { column: column.key, after: false };
    const list = column.list;
    const top = list.getBoundingClientRect().top + listPadding(list) - list.scrollTop;
    const row = rowAt(rows.layout.tops, rows.layout.bottoms, y - top);
    if (row.index < 0) return { column: column.key, after: false };
    return { column: column.key, anchor: rows.ids[row.index], after: row.after };
  }

  #mark(target: DropTarget | null): void {
    this.#target = target;
    const marks = this.#host.marks ?? CARD_MARKS;
    const wanted = new Map<Element, string>();
    if (target) {
      const column = this.#host.columns().find((held) => held.key === target.column);
      if (column) wanted.set(column.element, marks.column);
      const jump = this.#host.jumps().find((held) => held.key === target.column);
      if (jump) wanted.set(jump.element, marks.column);
      const row = target.anchor && column ? column.element.querySelector(`[data-card="${CSS.escape(target.anchor)}"]`) : null;
      if (row) wanted.set(row, target.after ? marks.below : marks.above);
    }
    // Only what changed: taking a mark off and on again would restyle the column at every frame.
    for (const [element, mark] of this.#marked) if (wanted.get(element) !== mark) marks.clear(element, mark);
    for (const [element, mark] of wanted) if (this.#marked.get(element) !== mark) marks.set(element, mark);
    this.#marked = wanted;
  }

  /** Scrolls the columns area and the list under the pointer while the pointer is near an edge. */
  #scroll = (now: number) => {
    if (this.#ended) return;
    const step = (speed: number) => frameStep(speed, now - this.#last);
    const area = this.#host.area();
    let scrolled = false;
    if (area) {
      const box = area.getBoundingClientRect();
      const speed = this.#at.y >= box.top && this.#at.y <= box.bottom ? axisSpeed(this.#at.x, box.left, box.right) : 0;
      const pixels = speed === 0 ? 0 : step(speed);
      if (pixels === null) {
        this.#frame = requestAnimationFrame(this.#scroll);
        return;
      }
      if (pixels !== 0) {
        area.scrollLeft += pixels;
        scrolled = true;
      }
      if (area.hasAttribute('data-drag-scroll') !== (speed !== 0)) area.toggleAttribute('data-drag-scroll', speed !== 0);
    }
    const target = this.#target ? this.#host.columns().find((held) => held.key === this.#target!.column) : undefined;
    const list = target?.list;
    if (list) {
      const box = list.getBoundingClientRect();
      const speed = this.#at.x >= box.left && this.#at.x <= box.right ? axisSpeed(this.#at.y, box.top, box.bottom) : 0;
      const pixels = speed === 0 ? 0 : (step(speed) ?? 0);
      if (pixels !== 0) {
        list.scrollTop += pixels;
        scrolled = true;
      }
    }
    this.#last = now;
    if (scrolled) this.#mark(this.#find());
    this.#frame = requestAnimationFrame(this.#scroll);
  };

  #up = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer) return;
    this.#at = { x: event.clientX, y: event.clientY };
    const target = this.#lifted ? this.#find() : null;
    this.end(target !== null);
    if (target) this.#host.drop(this.#card, target);
  };

  #cancel = () => this.end();

  #noSelection = (event: Event) => event.preventDefault();

  #other = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer) this.end();
  };

  #key = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    if (this.#lifted) {
      event.preventDefault();
      event.stopPropagation();
    }
    this.end();
  };

  #hidden = () => {
    if (document.visibilityState === 'hidden') this.end();
  };

  /** Ends the drag (before its drop, if `dropping`): marks, ghost and scrolling go. */
  end(dropping = false): void {
    if (this.#ended) return;
    this.#ended = true;
    cancelAnimationFrame(this.#frame);
    window.removeEventListener('pointermove', this.#move, true);
    window.removeEventListener('pointerup', this.#up, true);
    window.removeEventListener('pointercancel', this.#cancel, true);
    window.removeEventListener('pointerdown', this.#other, true);
    window.removeEventListener('keydown', this.#key, true);
    window.removeEventListener('blur', this.#cancel);
    window.removeEventListener('pagehide', this.#cancel);
    document.removeEventListener('visibilitychange', this.#hidden);
    this.#mark(null);
    this.#host.area()?.removeAttribute('data-drag-scroll');
    this.#ghost?.remove();
    this.#ghost = null;
    document.removeEventListener('selectstart', this.#noSelection, true);
    if (this.#lifted) {
      marking--;
      hideCover(dropping);
      this.#host.lifted(null);
    }
  }
}
