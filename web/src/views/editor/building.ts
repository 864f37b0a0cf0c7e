// Rows built in slices, so that a page's first screen is drawn before the rest. A chunk not
// built yet stands as an empty box of its stand-in height, as a chunk off screen does (see
// chunks.ts); the chunks around the caret are built at once, those on screen before the first
// paint, and the others once that paint is done, a few milliseconds at a time between frames,
// the nearest to the screen first. A page of a few hundred rows also builds only its first
// screen before that paint: every row built then is one the web view styles and lays out
// before it draws anything. Whatever must reach a row (the caret, a scroll-to, a click,
// PageDown) builds its chunk first.
//
// A short page ends with every row built. On a long one only the rows near the screen are built:
// every built row costs the web view work on each key (its selection and layout bookkeeping walks
// the editable's whole tree), and the removal of all of them when the tab closes or the page
// turns to its source. When keys and the scroll pause, chunks within a few screens of the scroll
// area are built and those far beyond it drop their rows again, standing at the height they were
// last drawn at, so nothing above the screen moves. The chunks around the selection's ends, the
// focus and the first are kept; a composition or a drag keeps everything as it is. Whatever reads
// every row's rendered text (find in page) holds the whole page built meanwhile.
//
// Which chunks wait is the state of a plugin: node decorations on their first rows, which the
// view hands to the chunk's node view, so a chunk whose mark comes or goes is made anew, as a placeholder or
// with its rows. A chunk made by a change is built. An editor taken out of the window drops the
// rows of its chunks but those around the caret, as showing a page's rows again costs the web
// view a style pass over every one of them, and builds them again when it is shown.
//
// The rows a chunk holds until it is first built are its blocks' text without their inline marks
// (see projection.ts): the change that builds it gives them their marks, and a selection end in
// them keeps its row and its place in the row's text.

import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, type DecorationSource, type EditorView, type NodeView, type ViewMutationRecord } from 'prosemirror-view';
import { ChunkView, scrollerOf, standIn } from './chunks';
import { rowOffset, rowsOf, rowStart } from './positions';
import { cachedProjection, parsedChunk } from './projection';

/** Chunks a page may have (some 1,000 rows) to keep all its rows built once they are; a longer page keeps only those near the screen. */
export const ALL_BUILT = 16;
/** Main-thread time one slice of building takes at most before it hands the thread back. */
const SLICE_MS = 6;
/**
 * How long after a key, or any change of the page, the building waits: a built chunk costs the
 * web view a style and layout pass, which would stand between a typist's keys and their frames,
 * and measuring where the chunks stand lays out what the change touched before its own frame
 * does, while the change's save runs.
 */
const KEYS_QUIET_MS = 400;
/** How long after a scroll rows far away go: a scroll that goes on may well come back. */
const SCROLL_QUIET_MS = 300;
/** Screens on either side of the scroll area within which chunks are built. */
export const BUILT_SCREENS = 3;
/** Screens on either side beyond which a built chunk drops its rows (well past the built ones, so a chunk at the edge does not come and go). */
export const KEPT_SCREENS = 8;
/** Chunks dropped (or built for a holder) in one change of the view: dropping one costs the web view a millisecond or so. */
const DROP_BATCH = 4;

/** A chunk as the windowing sees it: its place in window coordinates, whether it is built, whether it must stay so. */
export interface ChunkPlace {
  top: number;
  bottom: number;
  built: boolean;
  kept: boolean;
}

/**
 * What the windowing does next, by chunk index: the chunks to build, nearest to the screen first
 * (within `BUILT_SCREENS`, or all when `all`), and the built ones to drop, farthest first (beyond
 * `KEPT_SCREENS`, never one kept, none when `all`).
 */
export function windowPlan(chunks: readonly ChunkPlace[], screen: { top: number; bottom: number }, all = false): { build: number[]; drop: number[] } {
  const height = Math.max(1, screen.bottom - screen.top);
  const build: { k: number; d: number }[] = [];
  const drop: { k: number; d: number }[] = [];
  chunks.forEach((c, k) => {
    const d = c.bottom < screen.top ? screen.top - c.bottom : c.top > screen.bottom ? c.top - screen.bottom : 0;
    if (!c.built) {
      if (all || d <= height * BUILT_SCREENS) build.push({ k, d });
    } else if (!all && !c.kept && d > height * KEPT_SCREENS) drop.push({ k, d });
  });
  return { build: build.sort((a, b) => a.d - b.d).map((x) => x.k), drop: drop.sort((a, b) => b.d - a.d).map((x) => x.k) };
}

/** What the editor tells its building. */
export interface BuildingHost {
  /** Told each time rows were built or dropped and the building rests again. */
  changed(): void;
  /** Where the chunks start that keep their rows (around the selection's ends, the first). */
  kept(): readonly number[];
  /** Whether a gesture is under way that the rows must stay for (a drag). */
  busy(): boolean;
  /** The ids of a chunk's rows that the page's outline lists (its headings as shown), for a chunk standing unbuilt. */
  listed(chunk: Node): readonly string[];
}

type Change = { build: readonly number[] } | { wait: readonly number[] };

const key = new PluginKey<DecorationSet>('building');

/**
 * The mark of a waiting chunk: a node decoration on its first row. The view holds it in the
 * chunk's own part of its decorations; one on the chunk itself would stand among the page's own
 * decorations, which the view walks for every chunk on every key.
 */
const waitMark = (doc: Node, pos: number): Decoration => Decoration.node(pos + 1, pos + 1 + doc.nodeAt(pos)!.firstChild!.nodeSize, {}, { waiting: true });

const isMark = (spec: { waiting?: boolean }): boolean => spec.waiting === true;

/** Whether the chunk's own decorations hold its wait mark. */
function waiting(chunk: Node, inner: DecorationSource): boolean {
  const first = chunk.firstChild;
  let found = false;
  if (first) inner.forEachSet((set) => (found ||= set.find(0, first.nodeSize, isMark).some((d) => d.from === 0)));
  return found;
}

function buildingPlugin(initial: readonly number[], changed: () => void): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    // A change of the page may build chunks (those it makes) far from the screen.
    view: () => ({ update: (view, prev) => void (view.state.doc !== prev.doc && changed()) }),
    state: {
      init: (_, state) => DecorationSet.create(state.doc, initial.map((pos) => waitMark(state.doc, pos))),
      apply(tr, set) {
        let next = set.map(tr.mapping, tr.doc);
        const change = tr.getMeta(key) as Change | undefined;
        if (change && 'build' in change) {
          // A chunk whose rows were given their marks in the same change took its mark along.
          const starts = new Set(change.build.map((pos) => tr.mapping.map(pos)));
          next = next.remove(next.find(undefined, undefined, isMark).filter((d) => starts.has(d.from - 1)));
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
    private node: Node,
    readonly pos: () => number | undefined,
    private readonly host: BuildingHost,
    private readonly gone: (view: PendingChunk) => void,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'block-chunk chunk-pending';
    this.dom.style.setProperty('contain-intrinsic-block-size', standIn(node));
    this.list();
  }

  update(node: Node, _decorations: readonly Decoration[], inner: DecorationSource): boolean {
    if (node.type.name !== 'chunk' || !waiting(node, inner)) return false;
    this.dom.style.setProperty('contain-intrinsic-block-size', standIn(node));
    if (node !== this.node) {
      this.node = node;
      this.list();
    }
    return true;
  }

  /** The headings it holds, for the outline, which reads them from the page's elements. */
  list(): void {
    const ids = this.host.listed(this.node).join(' ');
    if (ids) this.dom.dataset.outline = ids;
    else delete this.dom.dataset.outline;
  }

  ignoreMutation(_mutation: ViewMutationRecord): boolean {
    return true;
  }

  destroy(): void {
    this.gone(this);
  }
}

/** The building of each editor by its element, for what holds its rows built from outside. */
const byEditor = new WeakMap<Element, Building>();

/**
 * Holds every row of the block editor inside `root` built until the answer is called: for what
 * reads the rendered text of every row (find in page).
 */
export function holdRows(root: Element): () => void {
  const editor = root.matches('.block-editor') ? root : root.querySelector('.block-editor');
  return (editor && byEditor.get(editor)?.hold()) ?? (() => {});
}

/** The building of one editor's chunks. */
export class Building {
  private readonly pending = new Map<Element, PendingChunk>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private frame = 0;
  private view: EditorView | null = null;
  private lastKey = -Infinity;
  private lastChange = -Infinity;
  private lastScroll = -Infinity;
  /** The scroll area listened to: what scrolls into view is built while keys wait for the rest. */
  private scroller: EventTarget | null = null;
  private scrollFrame = 0;
  /** Holders of the whole page built. */
  private holds = 0;
  /** Whether rows were built or dropped since the building last rested. */
  private moved = false;

  constructor(private readonly host: BuildingHost) {}

  /** Whether the page is long enough for its rows to be built near the screen only. */
  private get windowed(): boolean {
    return (this.view?.state.doc.childCount ?? 0) > ALL_BUILT;
  }

  /** Whether every chunk is built. */
  get complete(): boolean {
    return this.pending.size === 0;
  }

  /** The plugin for an editor's first state: every chunk but those at the indexes in `built` waits. */
  plugin(doc: Node, built: ReadonlySet<number>): Plugin {
    const wait: number[] = [];
    let pos = 0;
    doc.forEach((chunk, _, k) => {
      if (!built.has(k)) wait.push(pos);
      pos += chunk.nodeSize;
    });
    return buildingPlugin(wait, () => this.pageChanged());
  }

  /** The node view of a chunk: its rows when built, else a placeholder. */
  readonly nodeView = (node: Node, _view: EditorView, getPos: () => number | undefined, _decorations: readonly Decoration[], inner: DecorationSource): NodeView => {
    if (!waiting(node, inner)) return new ChunkView(node, (next, nextInner) => !waiting(next, nextInner));
    const pending = new PendingChunk(node, getPos, this.host, (view) => {
      if (this.pending.get(view.dom) === view) this.pending.delete(view.dom);
    });
    this.pending.set(pending.dom, pending);
    return pending;
  };

  /**
   * Builds, before the next paint, the chunks on screen (once the host has put back its scroll),
   * and the rest from the frame after it, once that paint is done. Nothing here reads the page's
   * style or layout before that frame's callback (the scroll area is found there too): a read
   * while the page view is still being put together costs a style or layout pass of its own,
   * besides the frame's.
   */
  start(view: EditorView): void {
    this.view = view;
    byEditor.set(view.dom, this);
    cancelAnimationFrame(this.frame);
    clearTimeout(this.timer);
    this.timer = undefined;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.listen(view);
      if (this.complete) return this.wake();
      this.build(this.nearest(0));
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        clearTimeout(this.timer);
        this.timer = setTimeout(this.slice, 0);
      });
    });
  }

  /** A key came: the building waits until keys pause. */
  keyTyped(): void {
    this.lastKey = performance.now();
  }

  /**
   * The page changed (a key, an undo, a change from outside): chunks it made far away drop their
   * rows once changes pause. Nothing near waits for that: a chunk a change makes is built.
   */
  private pageChanged(): void {
    if (this.parsing) return;
    this.lastChange = performance.now();
    this.wake();
  }

  /** Holds every chunk built until the answer is called (what reads every row's rendered text). */
  hold(): () => void {
    this.holds++;
    this.wake();
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      this.holds--;
      this.wake();
    };
  }

  /** The headings of the chunks standing unbuilt listed again (a fold or the title changed). */
  relist(): void {
    for (const pending of this.pending.values()) pending.list();
  }

  /** The slices run again, unless they wait already. */
  private wake(): void {
    if (this.view && this.timer === undefined && !this.frame) this.timer = setTimeout(this.slice, 0);
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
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
    if (!this.windowed && this.complete) return;
    this.lastScroll = performance.now();
    this.wake();
    if (this.scrollFrame || this.complete) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = 0;
      if (this.view && !this.view.composing) this.build(this.nearest().slice(0, 4));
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
    if (!view || !this.windowed) return;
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
    this.moved = true;
    const tr = view.state.tr.setMeta(key, change).setMeta('addToHistory', false);
    if ('build' in change) this.parse(tr, change.build);
    this.parsing = tr.docChanged;
    try {
      view.updateState(view.state.apply(tr));
    } finally {
      this.parsing = false;
    }
  }

  /**
   * Gives the rows of every chunk between two positions their marks, built or not, those not
   * built staying so: what changes the text's marks or letters over a selection (a format, a
   * change of case) reads them.
   */
  parseBetween(from: number, to: number): void {
    const view = this.view;
    if (!view) return;
    const starts: number[] = [];
    view.state.doc.forEach((chunk, pos) => {
      if (pos + chunk.nodeSize > from && pos < to) starts.push(pos);
    });
    const waiting = starts.filter((pos) => this.isPending(view.nodeDOM(pos) as Element | null));
    const tr = view.state.tr.setMeta('addToHistory', false);
    this.parse(tr, starts);
    if (!tr.docChanged) return;
    // A chunk given its marks took its wait mark along: those not built get theirs again.
    tr.setMeta(key, { wait: waiting.map((pos) => tr.mapping.map(pos)) });
    this.parsing = true;
    try {
      view.updateState(view.state.apply(tr));
    } finally {
      this.parsing = false;
    }
  }

  /** Whether the view takes a change that only gives rows their marks (no change of the page). */
  private parsing = false;

  /**
   * The rows of the chunks starting at `starts` given their marks (see projection.ts), in `tr`:
   * each such chunk replaced, last first so the places before it hold. A selection end in one of
   * them keeps its row and its place in the row's text.
   */
  private parse(tr: Transaction, starts: readonly number[]): void {
    const doc = tr.doc;
    const replaced: [number, number][] = [];
    for (const pos of [...new Set(starts)].sort((a, b) => b - a)) {
      const chunk = doc.nodeAt(pos);
      const parsed = chunk ? parsedChunk(chunk) : null;
      if (!chunk || !parsed) continue;
      tr.replaceWith(pos, pos + chunk.nodeSize, parsed);
      replaced.push([pos, pos + chunk.nodeSize]);
    }
    if (replaced.length === 0) return;
    const inside = (at: number) => replaced.some(([from, to]) => at > from && at < to);
    const map = (at: number): number => {
      if (!inside(at)) return tr.mapping.map(at);
      const { row, offset } = rowOffset(doc, at);
      const shown = rowsOf(tr.doc).child(row);
      return rowStart(tr.doc, row) + 1 + Math.min(shown.content.size, cachedProjection(shown)?.view(offset) ?? offset);
    };
    this.lastParse = { before: doc, after: tr.doc, map };
    const old = this.view!.state.selection;
    if (old instanceof TextSelection && (inside(old.anchor) || inside(old.head))) tr.setSelection(TextSelection.create(tr.doc, map(old.anchor), map(old.head)));
  }

  /** The last change that gave rows their marks: positions of the document before it, in the one after it. */
  private lastParse: { before: Node; after: Node; map: (pos: number) => number } | null = null;

  /**
   * A position of `doc` in the view's document, when a build since gave rows their marks (a
   * transaction made before it, say); null when `doc` is neither the view's nor the one before that build.
   */
  mapFrom(doc: Node, pos: number): number | null {
    if (this.view?.state.doc === doc) return pos;
    const last = this.lastParse;
    return last && last.before === doc && this.view?.state.doc === last.after ? last.map(pos) : null;
  }

  private readonly slice = (): void => {
    this.timer = undefined;
    const view = this.view;
    if (!view || !view.dom.isConnected) return;
    const now = performance.now();
    // A reader of every row (find in page) waits for keys, not for a change made before it asked.
    const quiet = Math.max(this.lastKey, this.holds > 0 ? -Infinity : this.lastChange) + KEYS_QUIET_MS - now;
    // A composition is never disturbed: the building waits for its end.
    if (quiet > 0 || view.composing) {
      this.timer = setTimeout(this.slice, Math.max(quiet, 50));
      return;
    }
    const deadline = now + SLICE_MS;
    const { build, drop, places } = this.plan();
    let busy = false;
    // Rows held for a reader of every row come a few chunks a change: each change of the view
    // costs a walk of its whole tree besides the rows it builds.
    const batch = this.holds > 0 ? DROP_BATCH : 1;
    for (let k = 0; k < build.length; k += batch) {
      this.build(build.slice(k, k + batch));
      busy = true;
      if (performance.now() >= deadline) break;
    }
    // Rows far away go once everything near is built, the scroll rests and no drag needs them.
    let later = 0;
    if (!busy && drop.length > 0) {
      later = this.lastScroll + SCROLL_QUIET_MS - performance.now();
      if (later <= 0 && this.host.busy()) later = SCROLL_QUIET_MS;
      // At least one batch a slice, however long the measuring took.
      for (let k = 0; later <= 0 && k < drop.length; k += DROP_BATCH) {
        this.change({ wait: drop.slice(k, k + DROP_BATCH).map((c) => places[c]!) });
        busy = true;
        if (performance.now() >= deadline) break;
      }
    }
    if (busy) this.timer = setTimeout(this.slice, 0);
    else if (later > 0) this.timer = setTimeout(this.slice, later);
    else if (this.moved) {
      this.moved = false;
      this.host.changed();
    }
  };

  /** The screen the windowing measures from: the scroll area's box in window coordinates. */
  private screen(): { top: number; bottom: number } {
    const area = scrollerOf(this.view!.dom);
    const box = area && area !== document.scrollingElement ? area.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    return { top: box.top, bottom: box.bottom };
  }

  /** The chunks to build (their placeholders) and to drop (by index into `places`, their starts). */
  private plan(): { build: Element[]; drop: number[]; places: number[] } {
    const view = this.view!;
    const doc = view.state.doc;
    const places: number[] = [];
    const chunks: ChunkPlace[] = [];
    const elements: Element[] = [];
    const windowed = this.windowed;
    const kept = new Set(windowed ? this.host.kept() : []);
    const focus = document.activeElement;
    let pos = 0;
    doc.forEach((chunk) => {
      const el = view.nodeDOM(pos) as Element | null;
      if (el) {
        const box = el.getBoundingClientRect();
        const built = !this.pending.has(el);
        places.push(pos);
        elements.push(el);
        chunks.push({ top: box.top, bottom: box.bottom, built, kept: !windowed || kept.has(pos) || (built && !!focus && el.contains(focus)) });
      }
      pos += chunk.nodeSize;
    });
    // A short page is built whole.
    const plan = windowPlan(chunks, this.screen(), this.holds > 0 || !windowed);
    return { build: plan.build.map((k) => elements[k]!), drop: plan.drop, places };
  }

  /** The placeholders by their distance from the screen, nearest first, within `within` px of it (a screen). */
  private nearest(within?: number): Element[] {
    const box = this.screen();
    const screen = within ?? box.bottom - box.top;
    const distance = (el: Element) => {
      const r = el.getBoundingClientRect();
      return r.bottom < box.top ? box.top - r.bottom : r.top > box.bottom ? r.top - box.bottom : 0;
    };
    return [...this.pending.keys()]
      .map((el) => ({ el, d: distance(el) }))
      .filter((x) => x.d <= screen)
      .sort((a, b) => a.d - b.d)
      .map((x) => x.el);
  }
}
