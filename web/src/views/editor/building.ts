// Rows built in slices, so that a long page's first screen is drawn before the rest. A chunk not
// built yet stands as an empty box of its stand-in height, as a chunk off screen does (see
// chunks.ts); the chunks around the caret are built at once, those on screen before the first
// paint, and the others after it, a few milliseconds at a time between frames, the nearest to the
// screen first. Whatever must reach a row (the caret, a scroll-to, a click, PageDown) builds its
// chunk first.
//
// Which chunks wait is the state of a plugin: node decorations on them, which the view hands to
// the chunk's node view, so a chunk whose mark comes or goes is made anew, as a placeholder or
// with its rows. A chunk made by a change is built. An editor taken out of the window drops the
// rows of its chunks but those around the caret, as showing a page's rows again costs the web
// view a style pass over every one of them, and builds them again when it is shown.

import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type ViewMutationRecord } from 'prosemirror-view';
import { ChunkView, scrollerOf, standIn } from './chunks';

/** Chunks of a page that are built at once (some 1,000 rows): a short page has no placeholders. */
export const BUILD_AT_ONCE = 16;
/** Main-thread time one slice of building takes at most before it hands the thread back. */
const SLICE_MS = 6;
/**
 * How long after a key the building waits: a built chunk costs the web view a style and layout
 * pass, which would stand between a typist's keys and their frames.
 */
const KEYS_QUIET_MS = 400;

type Change = { build: readonly number[] } | { wait: readonly number[] };

const key = new PluginKey<DecorationSet>('building');

const waitMark = (doc: Node, pos: number): Decoration => Decoration.node(pos, pos + doc.nodeAt(pos)!.nodeSize, {}, { waiting: true });

const waiting = (decorations: readonly Decoration[]): boolean => decorations.some((d) => (d.spec as { waiting?: boolean }).waiting === true);

function buildingPlugin(initial: readonly number[]): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_, state) => DecorationSet.create(state.doc, initial.map((pos) => waitMark(state.doc, pos))),
      apply(tr, set) {
        let next = set.map(tr.mapping, tr.doc);
        const change = tr.getMeta(key) as Change | undefined;
        if (change && 'build' in change) {
          const starts = new Set(change.build);
          next = next.remove(next.find(undefined, undefined, (spec: { waiting?: boolean }) => spec.waiting === true).filter((d) => starts.has(d.from)));
        } else if (change) next = next.add(tr.doc, change.wait.map((pos) => waitMark(tr.doc, pos)));
        return next;
      },
    },
    props: { decorations: (state) => key.getState(state) },
  });
}

/** A chunk not built yet: an empty box of the chunk's stand-in height. */
class PendingChunk implements NodeView {
  readonly dom: HTMLElement;

  constructor(
    node: Node,
    readonly pos: () => number | undefined,
    private readonly gone: (view: PendingChunk) => void,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'block-chunk chunk-pending';
    this.dom.style.setProperty('contain-intrinsic-block-size', standIn(node));
  }

  update(node: Node, decorations: readonly Decoration[]): boolean {
    if (node.type.name !== 'chunk' || !waiting(decorations)) return false;
    this.dom.style.setProperty('contain-intrinsic-block-size', standIn(node));
    return true;
  }

  ignoreMutation(_mutation: ViewMutationRecord): boolean {
    return true;
  }

  destroy(): void {
    this.gone(this);
  }
}

/** The building of one editor's chunks. */
export class Building {
  private readonly pending = new Map<Element, PendingChunk>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private frame = 0;
  private view: EditorView | null = null;
  private lastKey = -Infinity;
  /** The scroll area listened to: what scrolls into view is built while keys wait for the rest. */
  private scroller: EventTarget | null = null;
  private scrollFrame = 0;

  /** `finished` is told each time every chunk is built again after some waited. */
  constructor(private readonly finished: () => void) {}

  /** Whether every chunk is built. */
  get complete(): boolean {
    return this.pending.size === 0;
  }

  /** The plugin for an editor's first state: on a long page every chunk but those at the indexes in `built` waits. */
  plugin(doc: Node, built: ReadonlySet<number>): Plugin {
    const wait: number[] = [];
    if (doc.childCount > BUILD_AT_ONCE) {
      let pos = 0;
      doc.forEach((chunk, _, k) => {
        if (!built.has(k)) wait.push(pos);
        pos += chunk.nodeSize;
      });
    }
    return buildingPlugin(wait);
  }

  /** The node view of a chunk: its rows when built, else a placeholder. */
  readonly nodeView = (node: Node, _view: EditorView, getPos: () => number | undefined, decorations: readonly Decoration[]): NodeView => {
    if (!waiting(decorations)) return new ChunkView(node, (next) => !waiting(next));
    const pending = new PendingChunk(node, getPos, (view) => {
      if (this.pending.get(view.dom) === view) this.pending.delete(view.dom);
    });
    this.pending.set(pending.dom, pending);
    return pending;
  };

  /**
   * Builds, before the next paint, the chunks on screen (once the host has put back its scroll),
   * and the rest after it.
   */
  start(view: EditorView): void {
    this.view = view;
    cancelAnimationFrame(this.frame);
    clearTimeout(this.timer);
    if (this.complete) return;
    this.listen(view);
    this.frame = requestAnimationFrame(() => {
      this.build(this.nearest(true));
      this.timer = setTimeout(this.slice, 0);
    });
  }

  /** A key came: the building waits until keys pause. */
  keyTyped(): void {
    this.lastKey = performance.now();
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
    cancelAnimationFrame(this.scrollFrame);
    clearTimeout(this.timer);
    this.timer = undefined;
    this.scroller?.removeEventListener('scroll', this.onScroll);
    this.scroller = null;
  }

  private listen(view: EditorView): void {
    const area = scrollerOf(view.dom);
    const target = !area || area === document.scrollingElement ? window : area;
    if (target === this.scroller) return;
    this.scroller?.removeEventListener('scroll', this.onScroll);
    this.scroller = target;
    target.addEventListener('scroll', this.onScroll, { passive: true });
  }

  /** Rows scrolled to are built before their frame, keys or not. */
  private readonly onScroll = (): void => {
    if (this.scrollFrame || this.complete) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = 0;
      if (this.view && !this.view.composing) this.build(this.nearest(true).slice(0, 4));
    });
  };

  /** Whether `el` is a chunk not built yet. */
  isPending(el: Element | null | undefined): boolean {
    return !!el && this.pending.has(el);
  }

  /** Builds now the chunks (by their elements) that are not built yet. */
  build(elements: Iterable<Element>): void {
    const positions: number[] = [];
    for (const el of elements) {
      const at = this.pending.get(el)?.pos();
      if (at !== undefined) positions.push(at);
    }
    this.change({ build: positions });
  }

  /** Builds now the chunks starting at these positions that are not built yet. */
  buildAt(positions: readonly number[]): void {
    const view = this.view;
    if (!view || this.complete) return;
    this.change({ build: positions.filter((pos) => this.isPending(view.nodeDOM(pos) as Element | null)) });
  }

  /** Drops the rows of every chunk but those starting at `keep`, to be built again by `start`. */
  unbuild(keep: readonly number[]): void {
    const view = this.view;
    if (!view || view.state.doc.childCount <= BUILD_AT_ONCE) return;
    this.stop();
    const kept = new Set(keep);
    const wait: number[] = [];
    let pos = 0;
    view.state.doc.forEach((chunk) => {
      if (!kept.has(pos) && !this.isPending(view.nodeDOM(pos) as Element | null)) wait.push(pos);
      pos += chunk.nodeSize;
    });
    this.change({ wait });
  }

  private change(change: Change): void {
    const view = this.view;
    const list = 'build' in change ? change.build : change.wait;
    if (!view || list.length === 0) return;
    view.updateState(view.state.apply(view.state.tr.setMeta(key, change).setMeta('addToHistory', false)));
  }

  private readonly slice = (): void => {
    this.timer = undefined;
    const view = this.view;
    if (!view) return;
    const quiet = this.lastKey + KEYS_QUIET_MS - performance.now();
    if (quiet > 0 && !this.complete) {
      this.timer = setTimeout(this.slice, quiet);
      return;
    }
    // A composition is never disturbed: the building waits for its end.
    if (!this.complete && !view.composing) {
      const deadline = performance.now() + SLICE_MS;
      for (const el of this.nearest()) {
        this.build([el]);
        if (performance.now() >= deadline) break;
      }
    }
    if (this.complete) this.finished();
    else this.timer = setTimeout(this.slice, 0);
  };

  /** The placeholders by their distance from the screen, nearest first; `near`: only those within a screen of it. */
  private nearest(near = false): Element[] {
    const view = this.view!;
    const area = scrollerOf(view.dom);
    const box = area && area !== document.scrollingElement ? area.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const screen = box.bottom - box.top;
    const distance = (el: Element) => {
      const r = el.getBoundingClientRect();
      return r.bottom < box.top ? box.top - r.bottom : r.top > box.bottom ? r.top - box.bottom : 0;
    };
    return [...this.pending.keys()]
      .map((el) => ({ el, d: distance(el) }))
      .filter((x) => !near || x.d <= screen)
      .sort((a, b) => a.d - b.d)
      .map((x) => x.el);
  }
}
