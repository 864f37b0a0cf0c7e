// Chunks off screen skip style, layout and paint (`content-visibility: auto` in the sheet): a
// chunk stands at the size it had when last drawn, or at an estimate from its rows until then,
// also when its element is made anew (built again, see building.ts).
// Three things keep the geometry right around that:
// - a scroll to a row far away first lays out its chunk and those around it, else it would be
//   measured among estimates, and the engine would place a caret set there among them too;
// - a key that moves the caret by a page lays out the chunks it may land in;
// - the web view has no scroll anchoring: when chunks above the top of the scroll area change
//   size (drawn for the first time on the way up, or after a jump), the row at the top is put
//   back where it stood, so what the reader sees stays where it was.

import type { Node } from 'prosemirror-model';
import type { Decoration, DecorationSource, NodeView, ViewMutationRecord } from 'prosemirror-view';

/** Line heights in em by kind: headings scale the text, code is set tighter. */
const LINE: Record<string, number> = { h1: 2.35, h2: 1.98, h3: 1.7, h4: 1.5, h5: 1.36, h6: 1.28, code: 1.5, frontmatter: 1.5 };
/** Characters of a line at the reading column's width. */
const COLUMN = 80;

/** A chunk's height in em before it is first laid out: its rows' lines at the column's width. */
export function chunkEstimate(chunk: Node): number {
  let height = 0;
  chunk.forEach((row) => {
    const text = row.textContent;
    let lines = 0;
    for (let at = 0; ; ) {
      const end = text.indexOf('\n', at);
      lines += Math.max(1, Math.ceil(((end < 0 ? text.length : end) - at) / COLUMN));
      if (end < 0) break;
      at = end + 1;
    }
    height += lines * (LINE[row.attrs.kind as string] ?? 1.6) + 0.125;
  });
  return Math.ceil(height);
}

/** Heights chunks were last drawn at, by chunk: a chunk's element made anew stands at it. */
const heights = new WeakMap<Node, number>();

/** The stand-in size of a chunk's element until it is drawn: as it was last drawn, else the estimate. */
export function standIn(chunk: Node): string {
  const height = heights.get(chunk);
  return height ? `auto ${height}px` : `auto ${chunkEstimate(chunk)}em`;
}

/**
 * A chunk's element: its stand-in size until it is drawn, and its own classes and style (set
 * here, by the drawing above) are no change of the document for the view. `keeps` tells whether
 * it stays as it is under the decorations of its rows (see building.ts).
 */
export class ChunkView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;

  constructor(
    private node: Node,
    private readonly keeps: (node: Node, inner: DecorationSource) => boolean = () => true,
  ) {
    this.dom = this.contentDOM = document.createElement('div');
    this.dom.className = 'block-chunk';
    this.dom.style.setProperty('contain-intrinsic-block-size', standIn(node));
    views.set(this.dom, this);
  }

  /** The chunk it shows now. */
  get chunk(): Node {
    return this.node;
  }

  update(node: Node, _decorations: readonly Decoration[], inner: DecorationSource): boolean {
    if (node.type !== this.node.type || !this.keeps(node, inner)) return false;
    this.node = node;
    const height = seen.get(this.dom);
    if (height) heights.set(node, height);
    return true;
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    return mutation.type === 'attributes' && mutation.target === this.dom;
  }

}

/** The chunk views by element, so that a size seen is remembered for the chunk it shows. */
const views = new WeakMap<Element, ChunkView>();

/** A chunk element's size as seen now: a chunk made anew (built again, say) stands at it. */
function remember(el: Element, height: number): void {
  seen.set(el, height);
  const view = views.get(el);
  if (view) heights.set(view.chunk, height);
}

/**
 * The size each chunk of `root` was last drawn at becomes its stand-in: an editor taken out of the
 * window and shown again finds the rows where they were, not at their estimates.
 */
export function keepSizes(root: Element): void {
  for (const el of root.children) {
    const height = seen.get(el);
    if (height && el instanceof HTMLElement) el.style.setProperty('contain-intrinsic-block-size', `auto ${height}px`);
  }
}

const CHUNK = '.block-chunk';
const DRAWN = 'chunk-drawn';
/** A chunk whose rows are not built yet (see building.ts). */
const PENDING = 'chunk-pending';
/** Chunks laid out on either side of a target: enough for a screen around it. */
export const AROUND = 2;

/** The chunk element holding a node of the editor. */
export function chunkOf(node: globalThis.Node | null | undefined): Element | null {
  const start = node instanceof Element ? node : node?.parentElement;
  return start?.closest(CHUNK) ?? null;
}

/** Chunk heights as last seen. */
const seen = new WeakMap<Element, number>();

// The chunk's own box is drawn when its rows are skipped: its first row tells.
export const skipped = (el: Element): boolean => {
  const row = el.firstElementChild;
  return !!row && typeof row.checkVisibility === 'function' && !row.checkVisibility({ contentVisibilityAuto: true });
};

/**
 * Lays the chunks out, now, until two frames have drawn them and their sizes are remembered.
 * Their sizes as laid out are taken as seen: a scroll that follows measures with them already.
 */
function draw(chunks: Iterable<Element>): boolean {
  const fresh: Element[] = [];
  for (const el of chunks) {
    if (el.classList.contains(DRAWN) || el.classList.contains(PENDING)) continue;
    el.classList.add(DRAWN);
    fresh.push(el);
  }
  if (fresh.length === 0) return false;
  for (const el of fresh) remember(el, el.getBoundingClientRect().height);
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      for (const el of fresh) el.classList.remove(DRAWN);
    }),
  );
  return true;
}

function around(chunk: Element, out: Set<Element>): void {
  out.add(chunk);
  for (let k = 0, el = chunk.previousElementSibling; k < AROUND && el; k++, el = el.previousElementSibling) out.add(el);
  for (let k = 0, el = chunk.nextElementSibling; k < AROUND && el; k++, el = el.nextElementSibling) out.add(el);
}

/**
 * Lays out the chunk holding `target` and those around it, so that what is measured or placed
 * next stands where it will be drawn. Whether any was not laid out already.
 */
export function layOut(target: globalThis.Node | null | undefined): boolean {
  const chunk = chunkOf(target);
  if (!chunk) return false;
  const out = new Set<Element>();
  around(chunk, out);
  return draw(out);
}

/** The chunks of `root` that stand, as laid out now, between `top` and `bottom` (window coordinates), and those around them. */
export function chunksIn(root: Element, top: number, bottom: number): Set<Element> {
  const chunks = root.children;
  let lo = 0;
  let hi = chunks.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (chunks[mid]!.getBoundingClientRect().bottom < top) lo = mid + 1;
    else hi = mid;
  }
  const out = new Set<Element>();
  for (let k = lo; k < chunks.length; k++) {
    const el = chunks[k]!;
    if (!el.matches(CHUNK)) continue;
    if (el.getBoundingClientRect().top > bottom) break;
    around(el, out);
  }
  return out;
}

/** Lays out the chunks of `root` that stand, as laid out now, between `top` and `bottom` (window coordinates). */
export function layOutBand(root: Element, top: number, bottom: number): void {
  draw(chunksIn(root, top, bottom));
}

/** The element that scrolls the editor. */
export function scrollerOf(el: Element): Element | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return document.scrollingElement;
}

/**
 * The element whose place on screen stands for what the reader sees at `top`: the row across it
 * when its chunk is drawn; else the chunk after it, which the skipped one moves when it is drawn.
 */
function anchorAt(root: Element, top: number): Element | null {
  const chunk = firstBelow(root.children, top);
  if (!chunk) return null;
  if (skipped(chunk)) return chunk.nextElementSibling ?? chunk;
  return firstBelow(chunk.children, top) ?? chunk;
}

/** The first of `list` (in document order, top to bottom) whose bottom lies below `top`. */
function firstBelow(list: HTMLCollection, top: number): Element | null {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid]!.getBoundingClientRect().bottom <= top) lo = mid + 1;
    else hi = mid;
  }
  return list[lo] ?? null;
}

export interface Anchoring {
  /** Notes the row at the top anew: after the view drew a change and kept its own place. */
  note(): void;
  /**
   * Leaves the place to the host for the next two frames: an editor shown again is put back at
   * its host's scroll, measured with what fills in meanwhile (the title's fields, previews).
   */
  settle(): void;
  stop(): void;
}

/**
 * Keeps what the reader sees in place while chunks above it change size (drawn for the first time
 * on the way up, or after a jump, or laid out by a scroll-to), as browsers with scroll anchoring
 * do: the row at the top of the scroll area, noted at every scroll, is put back where it stood.
 * Changes of the view's own (an edit, a fold) are kept in place by the view itself.
 */
export function anchorChunks(root: HTMLElement): Anchoring {
  if (typeof ResizeObserver !== 'function' || typeof MutationObserver !== 'function') return { note: () => {}, settle: () => {}, stop: () => {} };
  let scroller: Element | null = null;
  /**
   * The row at the top, how far below the editor's top it stood, and the area's scroll then: a
   * scroll may be drawn before its event, and after a jump of more than a screen nothing on
   * screen was seen before.
   */
  let anchor: { el: Element; offset: number; scrolled: number } | null = null;
  const area = (): Element | null => {
    if (!scroller?.contains(root)) scroller = scrollerOf(root);
    return scroller;
  };
  const areaTop = (s: Element) => (s === document.scrollingElement ? 0 : s.getBoundingClientRect().top);
  const note = () => {
    const s = root.isConnected ? area() : null;
    const el = s ? anchorAt(root, areaTop(s)) : null;
    anchor = s && el ? { el, offset: el.getBoundingClientRect().top - root.getBoundingClientRect().top, scrolled: s.scrollTop } : null;
  };
  const scrolled = (event: Event) => {
    const target = event.target === document ? document.scrollingElement : event.target;
    if (target === scroller || (target instanceof Element && target.contains(root))) note();
  };
  const resized = new ResizeObserver((entries) => {
    if (!root.isConnected) return;
    for (const entry of entries) {
      const el = entry.target;
      if (el.isConnected) remember(el, entry.borderBoxSize?.[0]?.blockSize ?? el.getBoundingClientRect().height);
    }
    const s = area();
    if (s && !settling && anchor?.el.isConnected && Math.abs(s.scrollTop - anchor.scrolled) <= s.clientHeight) {
      const shift = anchor.el.getBoundingClientRect().top - root.getBoundingClientRect().top - anchor.offset;
      if (Math.abs(shift) >= 0.5) s.scrollTop += shift;
    }
    note();
  });
  const watch = (el: globalThis.Node) => {
    if (el instanceof Element && el.matches(CHUNK)) resized.observe(el);
  };
  const added = new MutationObserver((records) => {
    for (const record of records) {
      record.addedNodes.forEach(watch);
      record.removedNodes.forEach((el) => el instanceof Element && resized.unobserve(el));
    }
  });
  for (const el of root.children) watch(el);
  added.observe(root, { childList: true });
  document.addEventListener('scroll', scrolled, { capture: true, passive: true });
  let settling = false;
  let frame = 0;
  return {
    note,
    settle: () => {
      settling = true;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => {
        settling = false;
        note();
      })));
    },
    stop: () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('scroll', scrolled, { capture: true });
      added.disconnect();
      resized.disconnect();
    },
  };
}
