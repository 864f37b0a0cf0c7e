// The block editor's controller: the view of a page's rows, every change of the view turned into
// an edit of the page's Markdown, and the view drawn again when the page changes.

import type { Node } from 'prosemirror-model';
import { AllSelection, EditorState, type Plugin, Selection, TextSelection, type Transaction } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { errorCode, fail } from '../../shell/host/errors';
import type { BlockKind } from '../../workspace/document/blocks';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { BlockLayout } from '../../workspace/files/sidefiles';
import { headingName, leadingRow } from './title';
import { piecesPlugin } from './pieces';
import { foldKey, foldPlugin, RENDER, toggleFold, type FoldState } from './folds';
import { activeFormats, type CaseMode } from './format';
import { edit, nativeCopy, nativeDrop, nativePaste, replaceText, selectedText, type ClipboardHost, type EditCommand } from './clipboard';
import { canLink, linkAtCaret, openLink, setLink, setLinkRange, unlink, type LinkHost } from './links';
import { isOutlineMarker, OUTLINE_MARKER } from './outline';
import type { InsertKind, Menu, Rect } from './menus';
import { docPosition, pageOffset, rowOffset, rowsOf } from './positions';
import { CHUNK, chunksOf, docFor, parsedChunks, parsedRow, projectionOf, rowFor, type Projection } from './projection';
import { anchorChunks, type Anchoring, AROUND, chunkOf, keepSizes, layOut, scrollerOf, skipped } from './chunks';
import { BlockSelection } from './blockselection';
import { Building } from './building';
import { Clicks } from './clicks';
import type { EditorCore } from './core';
import { keepRows, shownRows } from './lastrows';
import { Input, type InputHost } from './input';
import { MenuControl, type MenuType } from './menucontrol';
import type { Bookmark, EditorProps, MenuListener, Portal, Suggestion } from './props';
import { PointerGestures, type PointerHost } from './pointer';
import { BlockView, type RowState } from './rowview';
import { blockSchema } from './schema';
import { columnPairs, placeBlocks, type ColumnPair, type Place } from './structure';
import { say, type Translate } from './text';
import { badgeChanges, badgeKey } from './badges';
import { typingElsewhere } from './autofocus';
import { applyTransaction, replaceSpan, type Caret, type EditContext } from './transactions';

export type { Bookmark, EditorProps, MenuListener, PageLinkMenu, Portal, PreviewBlock, Suggestion } from './props';

const BOM = '\ufeff';

/** Room kept between a caret scrolled to and the edge of the area, as the engine keeps. */
const REVEAL_MARGIN = 5;

/** Indexes of the chunk holding a position and of those around it. */
function chunksAround(doc: Node, pos: number): number[] {
  const rows = rowsOf(doc);
  const c = rows.chunkOf(rows.at(pos).row);
  const out: number[] = [];
  for (let k = Math.max(0, c - AROUND); k <= Math.min(doc.childCount - 1, c + AROUND); k++) out.push(k);
  return out;
}

/** What may open or close a region that hides outline markers and headings. */
const regionMark = /<!--|-->|%%|<\/?(?:pre|script|style|textarea|details|div|table|code)\b|^\$\$$/im;

export class BlockEditor {
  readonly view: EditorView;
  private applying = false;
  private stale = false;
  private stopped = false;
  private bookmark: Bookmark | null = null;
  private focused: string | null = null;
  private pairs: ColumnPair[] = [];
  private readonly rows = new Map<string, BlockView>();
  private readonly unsubscribe: () => void;
  private readonly formatListeners = new Set<(formats: string[]) => void>();
  private readonly pointer: PointerGestures;
  private readonly links: LinkHost;
  private readonly clipboard: ClipboardHost;
  private readonly selected: BlockSelection;
  private readonly menus: MenuControl;
  private readonly input: Input;
  private readonly clicks: Clicks;

  constructor(
    mount: HTMLElement,
    private props: () => EditorProps,
    private t: () => Translate = () => say,
    private onMenu: MenuListener = () => {},
    private onPortals: (portals: Portal[]) => void = () => {},
  ) {
    const p = props();
    this.pairs = columnPairs(p.doc);
    // A page opened again starts from the rows its last editor showed: as they are while the page
    // is as it was then, else each row that still shows its block.
    const last = shownRows(p.doc);
    // Rows made anew find their marks only as their chunk is built.
    let doc = last?.revision === p.doc.revision ? last.doc : docFor(p.doc.blocks, last?.doc, this.together, true);
    const plugins: Plugin[] = p.headingFolds
      ? [
          piecesPlugin(),
          foldPlugin({
            closed: p.headingFolds.closed,
            columnMember: (id) => this.pairs.some((x) => x.left === id || x.right === id),
            conflicts: () => this.props().doc.conflicts.length > 0,
            layout: () => this.props().doc.layoutRevision,
            save: (closed) => this.props().headingFolds?.save(closed),
            changed: () => {
              this.refreshIfNeeded();
              this.view.dom.dispatchEvent(new CustomEvent('quillfen:fold-visibility', { bubbles: true }));
            },
          }),
        ]
      : [piecesPlugin()];
    const ends: number[] = [];
    if (p.position) {
      const at = this.bookmarkOffset(p.doc, p.position);
      ends.push(p.position.anchor ? this.bookmarkOffset(p.doc, p.position.anchor) : at, at);
    }
    // A long page: the chunks around the caret and the first are built before anything is drawn.
    const near = new Set<number>([0]);
    for (const offset of ends) for (const c of chunksAround(doc, docPosition(p.doc, doc, offset))) near.add(c);
    doc = parsedChunks(doc, near);
    const selection = ends.length ? TextSelection.create(doc, docPosition(p.doc, doc, ends[0]!), docPosition(p.doc, doc, ends[1]!)) : undefined;
    this.building = new Building({
      changed: () => this.view.dom.dispatchEvent(new CustomEvent('quillfen:rows-built', { bubbles: true })),
      kept: () => {
        const { anchor, head } = this.view.state.selection;
        return this.startsNear([0, anchor, head]);
      },
      busy: () => this.detached || this.pointer.active || this.selected.blocks !== null,
      listed: (chunk) => this.listed(chunk),
    });
    plugins.push(this.building.plugin(doc, near));
    const state = EditorState.create({ doc, schema: blockSchema, plugins, selection });
    this.made = state;
    this.shown = p.doc.revision;
    this.view = new EditorView(mount, {
      state,
      editable: () => !this.props().readOnly,
      nodeViews: {
        chunk: this.building.nodeView,
        row: (node) => new BlockView(node, { state: (id, kind) => this.rowState(id, kind), rows: this.rows, updated: () => this.portalsChanged() }),
      },
      dispatchTransaction: (tr) => this.dispatch(tr),
      handleKeyDown: (_view, event) => this.key(event),
      // Before the view measures the caret to scroll to it, its chunk is laid out.
      handleScrollToSelection: () => {
        this.followCaret();
        return false;
      },
      handleDOMEvents: {
        beforeinput: (_view, event) => this.input.beforeInput(event as InputEvent),
        dragstart: (_view, event) => {
          event.preventDefault();
          return true;
        },
        drop: (_view, event) => {
          event.preventDefault();
          nativeDrop(this.clipboard, event as DragEvent);
          return true;
        },
        contextmenu: (_view, event) => {
          event.preventDefault();
          this.clicks.context(event as MouseEvent);
          return true;
        },
        copy: (_view, event) => nativeCopy(this.clipboard, event as ClipboardEvent, false),
        cut: (_view, event) => nativeCopy(this.clipboard, event as ClipboardEvent, true),
        paste: (_view, event) => nativePaste(this.clipboard, event as ClipboardEvent),
        compositionstart: () => {
          this.props().doc.boundary();
          return false;
        },
        compositionend: () => {
          if (this.stale) queueMicrotask(() => this.composingEnded());
          return false;
        },
        mousedown: (_view, event) => this.clicks.pointerDown(event as MouseEvent),
        click: (_view, event) => this.clicks.click(event as MouseEvent),
      },
      attributes: { class: 'block-editor', spellcheck: 'true' },
    });
    this.made = null;
    this.selected = new BlockSelection({ view: this.view, rows: this.rows, page: () => this.page });
    this.menus = new MenuControl({ ...this.core(), rows: this.rows, selected: this.selected, announce: (menu) => this.onMenu(menu) });
    this.input = new Input(this.inputHost());
    // WebKit has no scroll anchoring, so the view measures the page around every update to keep
    // it in place: a layout of every row of a long page. A key typed in the caret's row moves
    // nothing above it, so the fast path tells the view the engine anchors for itself.
    const style = this.view.dom.style as CSSStyleDeclaration & { overflowAnchor?: string };
    if (!('overflowAnchor' in style)) Object.defineProperty(style, 'overflowAnchor', { configurable: true, get: () => (this.anchored ? 'auto' : undefined) });
    this.pointer = new PointerGestures(this.pointerHost());
    this.clicks = new Clicks({
      ...this.core(),
      building: this.building,
      selected: this.selected,
      toggleCheck: (id) => this.toggleCheck(id),
      takes: (action) => this.takes(action),
      openMenu: (type, id, point, keyboard) => this.openMenu(type, id, point, keyboard),
      dragged: () => this.pointer.dragged,
    });
    this.links = this.linkHost();
    this.clipboard = this.clipboardHost();
    this.view.dom.addEventListener('quillfen:reveal-block', this.onReveal);
    this.anchoring = anchorChunks(this.view.dom as HTMLElement);
    this.building.start(this.view);
    this.unsubscribe = p.doc.onChange((kind) => this.pageChanged(kind));
    this.remember();
    this.markCurrent();
    if (p.autoFocus) this.focusSoon();
  }

  /** The frame the focus waits for (`focusSoon`). */
  private focusFrame = 0;

  /**
   * Takes the focus in the next frame's callback, after the building's: putting the window's
   * selection in the rows lays the page out, and the page view around an editor just made is
   * still being put together (its second pass, its fields), which that frame lays out again. So
   * is whether the user types in a field elsewhere asked there: the web view answers from the
   * page's style. Whatever moved the focus meanwhile (a dialog, the user) keeps it, as it would
   * have after a focus taken at once.
   */
  private focusSoon(): void {
    const before = document.activeElement;
    cancelAnimationFrame(this.focusFrame);
    this.focusFrame = requestAnimationFrame(() => {
      this.focusFrame = 0;
      if (this.stopped || this.detached || this.view.hasFocus()) return;
      const now = document.activeElement;
      const moved = !!now && now !== before && now !== document.body && now.isConnected;
      if (!moved && !typingElsewhere(this.view.dom)) this.view.focus();
    });
  }

  // ---- reading ----

  private get page(): PageDoc {
    return this.props().doc;
  }

  private ctx(): EditContext {
    const describe = this.props().describe;
    return { page: this.page, linked: describe ? (id) => !!describe(id)?.task : undefined };
  }

  get composing(): boolean {
    return this.view.composing;
  }

  /** The editor as its sections see it (input.ts, clipboard.ts, links.ts, menucontrol.ts, clicks.ts). */
  private core(): EditorCore {
    return {
      view: this.view,
      props: () => this.props(),
      page: () => this.page,
      ctx: () => this.ctx(),
      composing: () => this.composing,
      stale: () => this.stale,
      current: () => this.current(),
      dispatch: (tr, fromMenu) => this.dispatch(tr, fromMenu),
      act: (edit) => this.act(edit),
    };
  }

  /** Lookups for the row views, made once per fold state and column layout. */
  private lookup: {
    folds: FoldState | undefined;
    pairs: ColumnPair[];
    sections: Map<string, { closed: boolean }>;
    hidden: Set<string>;
    pairById: Map<string, ColumnPair>;
  } | null = null;

  /**
   * The state the view is made with, while it is: the rows drawn meanwhile read their folds from
   * it, so they are drawn right at once, not drawn again (which would read the page's style before
   * its first frame does).
   */
  private made: EditorState | null = null;

  private lookups() {
    const state = this.view?.state ?? this.made;
    const folds = state ? foldKey.getState(state) : undefined;
    const l = this.lookup;
    if (l && l.folds === folds && l.pairs === this.pairs) return l;
    const sections = new Map<string, { closed: boolean }>();
    const hidden = new Set<string>();
    if (folds && state) {
      const doc = state.doc;
      const rows = rowsOf(doc);
      for (const k of folds.hidden) hidden.add(rows.child(k).attrs.id as string);
      for (const s of folds.sections) sections.set(s.id, { closed: folds.closed.has(s.id) });
    }
    const pairById = new Map<string, ColumnPair>();
    for (const p of this.pairs) {
      pairById.set(p.left, p);
      pairById.set(p.right, p);
    }
    this.lookup = { folds, pairs: this.pairs, sections, hidden, pairById };
    return this.lookup;
  }

  private rowState(id: string, kind: string): RowState {
    const p = this.props();
    const page = p.doc;
    const l = this.lookups();
    const pair = l.pairById.get(id);
    const section = l.sections.get(id);
    const hidden = l.hidden.has(id);
    return {
      layout: page.meta(id) as BlockLayout,
      description: p.describe?.(id),
      t: this.t(),
      column: pair ? { side: pair.left === id ? 'left' : 'right', width: pair.width } : null,
      title: this.titleId() === id,
      titleHint: this.titleId() === id ? headingName(page) : undefined,
      readOnly: p.readOnly,
      fold: section && !hidden ? { closed: section.closed, text: page.block(id)?.text ?? '' } : null,
      hidden,
      outline: kind === 'raw' && this.liveMarker(id),
      previews: p.preview !== undefined,
    };
  }

  /** The rows of a chunk that the outline lists: headings, not the title, not in a column, not folded away (as the row views mark them). */
  private listed(chunk: Node): string[] {
    const l = this.lookups();
    const title = this.titleId();
    const out: string[] = [];
    chunk.forEach((row) => {
      const id = row.attrs.id as string;
      const kind = row.attrs.kind as string;
      if (/^h[1-6]$/.test(kind) && !(id === title && kind === 'h1') && !l.pairById.has(id) && !l.hidden.has(id)) out.push(id);
    });
    return out;
  }

  /**
   * Only a marker line costs the page scan, and that once per revision. Asked only of raw rows:
   * finding a row by id maps every row's id again after rows were added or removed (an Enter).
   */
  private liveMarker(id: string): boolean {
    const b = this.page.block(id);
    return b !== undefined && b.kind === 'raw' && b.raw === OUTLINE_MARKER && isOutlineMarker(this.page, b);
  }

  /** Marker rows drawn again: an edit that may open or close a region hiding them. */
  private refreshMarkers(): void {
    // Found in the text, not by a walk over every row: a page has a marker or two, if any.
    const page = this.page;
    const text = page.text;
    for (let at = text.indexOf(OUTLINE_MARKER); at >= 0; at = text.indexOf(OUTLINE_MARKER, at + OUTLINE_MARKER.length)) {
      const block = page.rowAt(page.rowIndexAt(at));
      if (block?.raw === OUTLINE_MARKER) this.rows.get(block.id)?.refresh();
    }
  }

  /** What every row shows besides its own block; all rows are redrawn only when it changes. */
  private globalKey = '';

  private refreshIfNeeded(): void {
    const p = this.props();
    const key = JSON.stringify([
      p.readOnly,
      this.titleId(),
      this.pairs,
      p.doc.layoutRevision,
      this.t()('Insert block'),
      foldKey.getState(this.view.state) ? this.lookups().sections.size + ':' + [...this.lookups().hidden].length : '',
    ]);
    if (key === this.globalKey && this.lookup?.folds === foldKey.getState(this.view.state)) return;
    this.globalKey = key;
    this.refreshRows();
  }

  private titleCache: { revision: number; id: string | null } = { revision: -1, id: null };

  /** The first block that is neither front matter nor blank (the title when it is an h1). */
  private titleId(): string | null {
    const page = this.page;
    if (this.titleCache.revision === page.revision) return this.titleCache.id;
    const id = leadingRow(page)?.id ?? null;
    this.titleCache = { revision: page.revision, id };
    return id;
  }

  /** The bookmark's current page offset. */
  private bookmarkOffset(page: PageDoc, b: Bookmark): number {
    const block = page.block(b.block);
    const rel = b.relative ? page.locate(b.relative) : undefined;
    if (block) {
      if (rel !== undefined && rel >= block.start && rel <= block.end) return rel;
      return Math.min(block.end, block.start + (Number.isInteger(b.offset) ? b.offset : block.prefix.length));
    }
    if (rel !== undefined) return rel;
    const first = page.rowAt(0)!;
    return first.start + first.prefix.length;
  }

  private bookmarkAt(offset: number): Bookmark {
    const page = this.page;
    const block = page.rowAt(page.rowIndexAt(offset))!;
    const atEnd = offset === page.text.length && offset > 0;
    return { block: block.id, offset: Math.max(0, Math.min(block.raw.length, offset - block.start)), relative: page.position(offset, atEnd ? -1 : 0) };
  }

  /** The current bookmark from the selection (the remembered one while stale, composing or out of view). */
  position(): Bookmark | null {
    if (this.stale || this.composing || this.detached) return this.bookmark;
    const { head, anchor } = this.view.state.selection;
    const doc = this.view.state.doc;
    const h = this.bookmarkAt(pageOffset(this.page, doc, head));
    if (head !== anchor) h.anchor = this.bookmarkAt(pageOffset(this.page, doc, anchor));
    return h;
  }

  remember(): void {
    if (this.stale) return;
    const b = this.position();
    if (!b) return;
    this.bookmark = b;
    this.props().onCursor?.(b);
    const formats = activeFormats(this.view.state, parsedRow);
    for (const l of this.formatListeners) l(formats);
  }

  watchFormats(listener: (formats: string[]) => void): () => void {
    this.formatListeners.add(listener);
    listener(activeFormats(this.view.state, parsedRow));
    return () => this.formatListeners.delete(listener);
  }

  /** The block holding the caret. */
  current(): string | null {
    const { row } = rowOffset(this.view.state.doc, this.view.state.selection.head);
    return (rowsOf(this.view.state.doc).child(row).attrs.id as string) || null;
  }

  private currentDom: HTMLElement | null = null;
  /** The page revision the rows show. */
  private shown = -1;
  /** The chunk the caret was last in. */
  private caretChunk: Element | null = null;
  private readonly anchoring: Anchoring;
  private readonly building: Building;

  /**
   * A caret that moved to another chunk: that chunk is laid out and the selection put there again,
   * as the engine placed it among the estimated sizes of chunks never drawn (where a typed letter
   * would land in another row). A key typed in the same chunk costs a lookup.
   */
  private followCaret(head = this.view.state.selection.head): void {
    const view = this.view;
    if (!this.building.complete) this.buildNear(head, view.state.selection.anchor);
    const chunk = chunkOf(view.domAtPos(head).node);
    if (chunk === this.caretChunk) return;
    this.caretChunk = chunk;
    if (!layOut(chunk) || !view.state.selection.empty) return;
    const dom = document.getSelection();
    const { anchorNode, anchorOffset, focusNode, focusOffset } = dom ?? {};
    if (!dom || !anchorNode || !focusNode || !view.dom.contains(anchorNode)) return;
    dom.removeAllRanges();
    dom.setBaseAndExtent(anchorNode, anchorOffset!, focusNode, focusOffset!);
  }
  /** Builds the chunks around these positions, where the caret and the selection's other end go. */
  private buildNear(...positions: number[]): void {
    this.building.buildAt(this.startsNear(positions));
  }

  /** Where the chunks around these positions start. */
  private startsNear(positions: readonly number[]): number[] {
    const doc = this.view.state.doc;
    const rows = rowsOf(doc);
    return positions.flatMap((pos) => chunksAround(doc, pos).map((c) => rows.chunkStart(c)));
  }

  /** While a typed key is drawn: the view skips its scroll bookkeeping. */
  private anchored = false;

  private markCurrent(): void {
    const id = this.current();
    this.focused = id;
    // By element, not id: a redraw may make a new view for the same block, and a split's copy
    // briefly shares its id with the row it came from.
    const dom = id ? (this.rows.get(id)?.dom ?? null) : null;
    if (dom !== this.currentDom) {
      this.currentDom?.classList.remove('current');
      dom?.classList.add('current');
      this.currentDom = dom;
    }
    // The other end of a selection is marked too: the chunks of both ends are always drawn, as
    // the engine moves a selection that stands in rows it skips.
    const { anchor, head } = this.view.state.selection;
    let end: HTMLElement | null = null;
    if (anchor !== head) {
      const doc = this.view.state.doc;
      const other = rowsOf(doc).child(rowOffset(doc, anchor).row).attrs.id as string;
      end = other && other !== id ? (this.rows.get(other)?.dom ?? null) : null;
    }
    if (end === this.anchorDom) return;
    this.anchorDom?.classList.remove('selection-end');
    end?.classList.add('selection-end');
    this.anchorDom = end;
  }

  private anchorDom: HTMLElement | null = null;

  private portalsQueued = false;

  private portalsChanged(): void {
    if (this.portalsQueued) return;
    this.portalsQueued = true;
    queueMicrotask(() => {
      this.portalsQueued = false;
      if (this.stopped) return;
      const out: Portal[] = [];
      for (const [id, row] of this.rows) {
        if (row.preview && row.portalKey) out.push({ id, element: row.preview, key: row.portalKey });
        if (row.meta) out.push({ id, element: row.meta, key: 'meta' });
      }
      this.onPortals(out);
    });
  }

  /** Rows still to be drawn again after a change that touches every row, and the slice drawing them. */
  private readonly staleRows = new Set<BlockView>();
  private staleTimer: ReturnType<typeof setTimeout> | undefined;

  /**
   * Every row drawn again: at once those of the chunks drawn now, the others a few milliseconds at
   * a time between frames, since a chunk off screen shows nothing of them.
   */
  private refreshRows(): void {
    this.building.relist();
    const later: BlockView[] = [];
    const drawn = new Map<Element | null, boolean>();
    for (const row of this.rows.values()) {
      const chunk = row.dom.parentElement;
      let now = drawn.get(chunk);
      if (now === undefined) drawn.set(chunk, (now = !chunk || !skipped(chunk)));
      if (now) {
        row.refresh();
        this.staleRows.delete(row);
      } else later.push(row);
    }
    for (const row of later) this.staleRows.add(row);
    if (this.staleRows.size > 0 && this.staleTimer === undefined) this.staleTimer = setTimeout(this.refreshStale, 0);
  }

  /** What each row with badges was last drawn with (`redescribe`). */
  private badges = new Map<string, string>();

  /**
   * The rows whose badges changed drawn again, after the host's descriptions changed: a comment or
   * a cursor on one row costs that row, whatever the page's length. A row not built yet draws what
   * it is given when it is built.
   */
  redescribe(): void {
    if (this.stopped) return;
    const p = this.props();
    const { next, changed } = badgeChanges(this.badges, p.decoratedBlocks ?? [], (id) => badgeKey(p.describe?.(id)));
    this.badges = next;
    for (const id of changed) this.rows.get(id)?.refresh();
  }

  private readonly refreshStale = (): void => {
    this.staleTimer = undefined;
    if (this.stopped) return;
    const deadline = performance.now() + 6;
    for (const row of this.staleRows) {
      this.staleRows.delete(row);
      if (this.rows.get(row.id) === row) row.refresh();
      if (performance.now() >= deadline) break;
    }
    if (this.staleRows.size > 0) this.staleTimer = setTimeout(this.refreshStale, 0);
  };

  // ---- the view's transactions ----

  dispatch(tr: Transaction, fromMenu = false): void {
    if (this.stopped) return;
    const view = this.view;
    if (this.selected.blocks && (tr.docChanged || tr.selectionSet)) this.selected.follow(tr);
    if (!fromMenu && (tr.docChanged || tr.selectionSet) && this.currentMenu && this.currentMenu.type !== 'palette' && this.currentMenu.type !== 'selection') {
      this.hideMenu();
    }
    if (!tr.docChanged) {
      // The chunk it goes to is laid out before the view puts the selection there; building it
      // may have given its rows their marks, and the selection then goes to the same places in them.
      if (tr.selectionSet) this.followCaret(tr.selection.head);
      const moved = tr.before === view.state.doc ? tr : this.rebased(tr);
      if (!moved) return;
      view.updateState(view.state.apply(moved));
      this.followCaret();
      this.markCurrent();
      if (!this.stale) this.remember();
      this.menus.scheduleMenu();
      return;
    }
    const next = view.state.applyTransaction(tr);
    // The folds refused the change (it would remove folded-away rows): redraw only.
    if (next.state === view.state) {
      this.render();
      return;
    }
    if (this.props().readOnly) {
      this.render();
      return;
    }
    const page = this.page;
    if (this.stale) {
      this.staleEdit(tr);
      return;
    }
    this.applying = true;
    try {
      const before = view.state.doc;
      const after = tr.doc;
      const sel = { head: tr.selection.head, anchor: tr.selection.anchor };
      const run = () => applyTransaction(this.ctx(), before, after, sel);
      const caret = view.composing ? page.compositionInput(run) : run();
      if (this.fastPath(tr, after)) {
        const k = rowOffset(after, tr.selection.head).row;
        const opens = regionMark.test(rowsOf(before).child(k).textContent) || regionMark.test(rowsOf(after).child(k).textContent) || regionMark.test(page.rowAt(k)?.raw ?? '');
        this.anchored = true;
        try {
          view.updateState(next.state);
          this.shown = page.revision;
        } finally {
          this.anchored = false;
        }
        if (opens) this.refreshMarkers();
        this.followCaret();
        this.pairsChanged();
        this.markCurrent();
        this.remember();
        this.menus.scheduleMenu();
      } else {
        this.render(caret);
      }
    } catch (e) {
      this.props().onError(errorCode(e));
      this.render();
    } finally {
      this.applying = false;
    }
  }

  /** A selection made before a build gave rows their marks, in the view's document now. */
  private rebased(tr: Transaction): Transaction | null {
    const view = this.view;
    const doc = view.state.doc;
    const map = (pos: number) => this.building.mapFrom(tr.before, pos);
    const { selection } = tr;
    const anchor = map(selection.anchor);
    const head = map(selection.head);
    if (anchor === null || head === null) return null;
    const next = view.state.tr;
    if (selection instanceof AllSelection) next.setSelection(new AllSelection(doc));
    else if (selection instanceof TextSelection) next.setSelection(TextSelection.create(doc, anchor, head));
    else next.setSelection(Selection.near(doc.resolve(head)));
    if (tr.scrolledIntoView) next.scrollIntoView();
    if (tr.storedMarksSet) next.setStoredMarks(tr.storedMarks);
    for (const meta of ['pointer', 'uiEvent', 'addToHistory']) if (tr.getMeta(meta) !== undefined) next.setMeta(meta, tr.getMeta(meta));
    return next;
  }

  /** Whether the view's own result already shows the page. */
  private fastPath(tr: Transaction, after: Node): boolean {
    const page = this.page;
    const rows = rowsOf(after);
    if (page.rowCount !== rows.childCount || tr.steps.length !== 1 || !tr.selection.empty) return false;
    const was = rowsOf(tr.docs[0]!);
    if (was.childCount !== rows.childCount) return false;
    const { row } = rowOffset(after, tr.selection.head);
    const block = page.rowAt(row)!;
    const node = rows.child(row);
    if (rowFor(block, node) !== node) return false;
    const old = was.child(row);
    // A search for a character, not a trimmed copy of a row that may be megabytes long.
    const wasBlank = !/\S/.test(old.textContent);
    const isBlank = !/\S/.test(node.textContent);
    if (wasBlank !== isBlank && this.titleId() !== this.rowsTitle(after)) return false;
    return true;
  }

  private rowsTitle(doc: Node): string | null {
    const rows = rowsOf(doc);
    for (let k = 0; k < rows.childCount; k++) {
      const r = rows.child(k);
      if (r.attrs.kind !== 'frontmatter' && r.textContent.trim() !== '') return r.attrs.id as string;
    }
    return null;
  }

  private pairsChanged(): void {
    const page = this.page;
    if (page.layoutRevision === this.pairsRevision) return;
    this.pairsRevision = page.layoutRevision;
    const next = columnPairs(page);
    if (JSON.stringify(next) !== JSON.stringify(this.pairs)) this.pairs = next;
    this.refreshIfNeeded();
  }

  private pairsRevision = -1;

  /** A change made while the page changed under a composition: placed by the bookmark, or refused. */
  private staleEdit(tr: Transaction): void {
    const page = this.page;
    const before = tr.docs[0]!;
    let from = -1;
    let to = -1;
    let insert = '';
    tr.steps[0]?.getMap().forEach((a, b, c, d) => {
      from = a;
      to = b;
      insert = tr.doc.textBetween(c, d, '\n');
    });
    const mark = this.bookmark;
    try {
      if (from < 0 || !mark) fail('stale_edit');
      const caretPos = this.view.state.selection.head;
      const base = this.bookmarkOffset(page, mark);
      const start = base + (from - caretPos);
      const end = base + (to - caretPos);
      const replaced = before.textBetween(from, to, '\n');
      if (start < 0 || page.text.slice(start, end) !== replaced) fail('stale_edit');
      const caret = page.compositionInput(() => replaceSpan(page, start, end, insert));
      this.stale = false;
      this.render(caret);
    } catch (e) {
      this.props().onError(errorCode(e));
      this.stale = false;
      this.render();
    }
  }

  private composingEnded(): void {
    if (this.composing || !this.stale) return;
    this.stale = false;
    this.render();
  }

  private pageChanged(_kind: string): void {
    // A kept editor out of view catches up once, when it is shown again.
    if (this.applying || this.stopped || this.detached) return;
    if (this.composing) {
      this.stale = true;
      return;
    }
    if (this.currentMenu && this.currentMenu.type !== 'link') this.hideMenu();
    this.selected.end();
    this.render();
  }

  /** Whether two neighbouring rows are a column pair, which one chunk must hold. */
  private readonly together = (a: Node, b: Node): boolean => this.pairs.some((p) => p.left === a.attrs.id && p.right === b.attrs.id);

  /**
   * The chunks that show the page where `old` no longer does, last first: each changed stretch of
   * rows (unchanged rows are the same nodes) with the chunks around it, filled anew. A change in
   * two far places (an undo step of keys typed here and there) refills the chunks around each,
   * not every chunk between them: a chunk made anew is built at once, and a mebibyte's worth
   * built in one task takes the window away for seconds. `first` is the first row of `old` that
   * the change does not keep (its row count when it keeps them all).
   */
  private changedChunks(old: Node): { first: number; changes: { from: number; to: number; chunks: Node[] }[] } {
    const page = this.page;
    const rows = rowsOf(old);
    const m = rows.childCount;
    const n = page.rowCount;
    const same = (k: number, j: number) => {
      const row = rows.child(j);
      return rowFor(page.rowAt(k)!, row) === row;
    };
    // The view showed the page one change ago: only the rows that change replaced are looked at.
    const known = this.shown === page.revision - 1 ? page.rowsChangedAt(page.revision) : null;
    const fits = !!known && m - known.count + known.added === n;
    const head = fits ? known.from : 0;
    const end = fits ? m - known.from - known.count : 0;
    let first = head;
    while (first < m - end && first < n - end && same(first, first)) first++;
    let tail = end;
    while (tail < m - first && tail < n - first && same(n - 1 - tail, m - 1 - tail)) tail++;
    if (first + tail === m && first + tail === n) return { first: m, changes: [] };
    const byId = new Map<string, Node>();
    const oldAt = new Map<Node, number>();
    for (let j = first; j < m - tail; j++) {
      const row = rows.child(j);
      oldAt.set(row, j);
      const id = row.attrs.id as string;
      if (id && !byId.has(id)) byId.set(id, row);
    }
    const fresh: Node[] = [];
    for (let k = first; k < n - tail; k++) {
      const block = page.rowAt(k)!;
      fresh.push(rowFor(block, byId.get(block.id)));
    }
    const oldEnd = m - tail;
    const newEnd = n - tail;
    const row = (k: number) => fresh[k - first]!;
    // Whether `run` rows from old row j and new row k are the same nodes (or both middles end).
    const runs = (j: number, k: number, run: number) => {
      for (let i = 0; i < run; i++) {
        if (j + i >= oldEnd || k + i >= newEnd) return j + i >= oldEnd && k + i >= newEnd;
        if (rows.child(j + i) !== row(k + i)) return false;
      }
      return true;
    };
    // The changed stretches: old rows [o0, o1) shown anew as new rows [k0, k1). A stretch ends
    // where a chunk's worth of rows is the same again.
    const stretches: { o0: number; o1: number; k0: number; k1: number }[] = [];
    let j = first;
    let k = first;
    while (j < oldEnd || k < newEnd) {
      if (j < oldEnd && k < newEnd && rows.child(j) === row(k)) {
        j++;
        k++;
        continue;
      }
      let o1 = oldEnd;
      let k1 = newEnd;
      for (let kk = k; kk < newEnd; kk++) {
        const at = oldAt.get(row(kk));
        if (at !== undefined && at >= j && runs(at, kk, CHUNK)) {
          o1 = at;
          k1 = kk;
          break;
        }
      }
      stretches.push({ o0: j, o1, k0: k, k1 });
      j = o1;
      k = k1;
    }
    const chunks = old.childCount;
    const size = (c: number) => rows.firstRow(c + 1) - rows.firstRow(c);
    // Each stretch's chunks, those of stretches that share or touch a chunk taken together.
    type Group = { c0: number; c1: number; o0: number; o1: number; k0: number; k1: number };
    const groups: Group[] = [];
    for (const s of stretches) {
      const lo = Math.min(s.o0, m - 1);
      const c0 = rows.chunkOf(lo);
      const c1 = rows.chunkOf(Math.max(lo, s.o1 - 1));
      const last = groups[groups.length - 1];
      if (last && c0 <= last.c1 + 1) Object.assign(last, { c1: Math.max(last.c1, c1), o1: s.o1, k1: s.k1 });
      else groups.push({ c0, c1, ...s });
    }
    const out: { from: number; to: number; chunks: Node[] }[] = [];
    for (let g = groups.length - 1; g >= 0; g--) {
      const group = groups[g]!;
      let { c0, c1 } = group;
      const { o0, o1, k0, k1 } = group;
      // A chunk left small joins its neighbour, when no other stretch takes that one.
      const kept = rows.firstRow(c1 + 1) - rows.firstRow(c0) - (o1 - o0) + (k1 - k0);
      if (kept < CHUNK / 2) {
        const next = groups[g + 1];
        const before = groups[g - 1];
        if (c1 + 1 < chunks && size(c1 + 1) < CHUNK && (!next || next.c0 > c1 + 2)) c1++;
        else if (c0 > 0 && size(c0 - 1) < CHUNK && (!before || before.c1 < c0 - 2)) c0--;
      }
      // A chunk made anew is built: its rows with their marks.
      const region: Node[] = [];
      for (let i = rows.firstRow(c0); i < o0; i++) region.push(parsedRow(rows.child(i)));
      for (let i = k0; i < k1; i++) region.push(parsedRow(row(i)));
      for (let i = o1; i < rows.firstRow(c1 + 1); i++) region.push(parsedRow(rows.child(i)));
      const from = rows.chunkStart(c0);
      const to = rows.chunkStart(c1) + old.child(c1).nodeSize;
      out.push({ from, to, chunks: chunksOf(region, this.together) });
    }
    return { first, changes: out };
  }

  /**
   * Whether row `k` of `doc`, as the view shows it now, starts at or below the top of the scroll
   * area (or is past the last row): a change from it on moves nothing the reader sees above it.
   */
  private startsBelowTop(doc: Node, k: number): boolean {
    const rows = rowsOf(doc);
    if (k >= rows.childCount) return true;
    const view = this.view;
    // A row of a chunk standing unbuilt has no element of its own: its chunk stands for it.
    const el = view.nodeDOM(rows.start(k)) ?? view.nodeDOM(rows.chunkStart(rows.chunkOf(k)));
    if (!(el instanceof Element)) return false;
    const area = scrollerOf(view.dom);
    const top = !area || area === document.scrollingElement ? 0 : area.getBoundingClientRect().top;
    return el.getBoundingClientRect().top >= top;
  }

  /** Redraws the rows from the page, keeping every row that still shows its block. */
  render(caret?: Caret | number): void {
    if (this.stopped) return;
    const view = this.view;
    const page = this.page;
    const old = view.state.doc;
    this.pairs = columnPairs(page);
    const tr = view.state.tr.setMeta(RENDER, true).setMeta('addToHistory', false);
    // Last first: the positions of the earlier ones stay as they are.
    const { first, changes } = this.changedChunks(old);
    for (const change of changes) {
      if (change.chunks.length) tr.replaceWith(change.from, change.to, change.chunks);
      else tr.delete(change.from, change.to);
    }
    const after = tr.doc;
    const sameBlockCaret = typeof caret === 'undefined';
    let selection: Selection;
    try {
      if (caret !== undefined) {
        const c = typeof caret === 'number' ? { head: caret, anchor: caret } : caret;
        selection = TextSelection.create(after, docPosition(page, after, c.anchor), docPosition(page, after, c.head));
      } else if (this.bookmark) {
        const head = this.bookmarkOffset(page, this.bookmark);
        const anchor = this.bookmark.anchor ? this.bookmarkOffset(page, this.bookmark.anchor) : head;
        selection = TextSelection.create(after, docPosition(page, after, anchor), docPosition(page, after, head));
      } else selection = Selection.atStart(after);
    } catch {
      selection = Selection.atStart(after);
    }
    tr.setSelection(selection);
    if (sameBlockCaret && view.state.storedMarks && view.editable) tr.setStoredMarks(view.state.storedMarks);
    // The view keeps the reader's place around its update by hit-testing the screen every few
    // pixels down, which on a long page cost more than the change (an undo of a typed burst spent
    // 10-40 ms there). A change that starts below the top of the screen moves nothing above it:
    // the view is told the engine keeps the place, as for a typed key.
    this.anchored = this.startsBelowTop(old, first);
    try {
      view.updateState(view.state.apply(tr));
    } finally {
      this.anchored = false;
    }
    this.shown = page.revision;
    // Rows drawn anew stand at estimates until drawn: the row at the top is noted where the view left it.
    this.anchoring.note();
    this.followCaret();
    this.remember();
    this.refreshIfNeeded();
    this.refreshMarkers();
    this.markCurrent();
  }

  /** Runs a page edit, then redraws with its caret. */
  act(edit: () => Caret | number | void | null): boolean {
    if (this.stopped || this.props().readOnly) return false;
    this.selected.end();
    this.hideMenu();
    this.applying = true;
    try {
      const caret = edit();
      this.applying = false;
      this.render(caret ?? undefined);
      this.view.focus();
      return true;
    } catch (e) {
      this.applying = false;
      this.props().onError(errorCode(e));
      this.render();
      return false;
    } finally {
      this.applying = false;
    }
  }

  undo(): void {
    if (this.props().readOnly) return;
    this.hideMenu();
    this.page.undo();
  }

  redo(): void {
    if (this.props().readOnly) return;
    this.hideMenu();
    this.page.redo();
  }

  // ---- input ----

  private inputHost(): InputHost {
    return {
      ...this.core(),
      building: this.building,
      selected: this.selected,
      undo: () => this.undo(),
      redo: () => this.redo(),
      caretRect: () => this.caretRect(),
      menu: () => this.currentMenu,
      paletteKey: () => this.paletteKey,
      menuBeforeKey: () => this.menus.beforeKey(),
      hideMenu: () => this.hideMenu(),
      openMenu: (type, id, point, keyboard) => this.openMenu(type, id, point, keyboard),
      openLink: () => this.openLink(),
      menuGroup: (id) => this.menuGroup(id),
    };
  }

  format(name: string): void {
    this.input.format(name);
  }

  /** The selection in another case: one undo step, the selection kept. */
  changeCase(mode: CaseMode): void {
    this.input.changeCase(mode);
  }

  /** The kind fields set from their menus and dialogs: callout type, code language, section title. */
  setField(id: string, field: 'callout' | 'language' | 'summary', value: string): boolean {
    return this.input.setField(id, field, value);
  }

  /** Moves the group of the open menu's block to another block ("Move to block"). */
  moveTo(id: string, target: string, place: Place): void {
    this.input.moveTo(id, target, place);
  }

  key(e: KeyboardEvent): boolean {
    return this.input.key(e);
  }

  toggleCheck(id: string): void {
    this.input.toggleCheck(id);
  }

  // ---- block selection ----

  selectBlocks(anchor: string, head: string): void {
    this.selected.select(anchor, head);
  }

  /** Whether whole blocks are selected (the rows marked `block-selected`). */
  get blockSelection(): { anchor: string; head: string } | null {
    return this.selected.blocks;
  }

  // ---- clipboard ----

  private clipboardHost(): ClipboardHost {
    return {
      ...this.core(),
      stopped: () => this.stopped,
      hideMenu: () => this.hideMenu(),
      undo: () => this.undo(),
      redo: () => this.redo(),
      selectBlocks: (anchor, head) => this.selectBlocks(anchor, head),
      canLink: () => this.canLink(),
      link: (from, to, url) => setLinkRange(this.links, from, to, url),
    };
  }

  /** The selected text, rows joined by LF; the current row's text when nothing is selected. */
  selectedText(): string {
    return selectedText(this.view);
  }

  /** Replaces the selection with pasted text: lines go in as Markdown, a single line as text. */
  replaceText(text: string, plain: boolean): void {
    replaceText(this.clipboard, text, plain);
  }

  edit(command: EditCommand): Promise<void> {
    return edit(this.clipboard, command);
  }

  // ---- links ----

  private linkHost(): LinkHost {
    return {
      ...this.core(),
      menu: () => this.currentMenu,
      caretRect: () => this.caretRect(),
      show: (menu) => this.show(menu),
      hideMenu: () => this.hideMenu(),
    };
  }

  canLink(): boolean {
    return canLink(this.links);
  }

  /** The target of the link at the caret, if any. */
  linkAtCaret(): string | null {
    return linkAtCaret(this.links);
  }

  openLink(): void {
    openLink(this.links);
  }

  /** Saves the open link dialog. */
  setLink(url: string, label?: string): void {
    setLink(this.links, url, label);
  }

  unlink(): void {
    unlink(this.links);
  }

  // ---- menus ----

  get currentMenu(): Menu | null {
    return this.menus.currentMenu;
  }

  /** Palette keys, supplied by the view that draws the palette. */
  get paletteKey(): ((e: KeyboardEvent) => boolean) | null {
    return this.menus.paletteKey;
  }

  set paletteKey(keys: ((e: KeyboardEvent) => boolean) | null) {
    this.menus.paletteKey = keys;
  }

  show(menu: Menu): void {
    this.menus.show(menu);
  }

  hideMenu(): void {
    this.menus.hideMenu();
  }

  openMenu(type: MenuType, id: string, point: Rect, keyboard = false): void {
    this.menus.openMenu(type, id, point, keyboard);
  }

  caretRect(): Rect {
    return this.menus.caretRect();
  }

  requestMenu(): void {
    this.menus.requestMenu();
  }

  /** Kinds a dialog of the host inserts are offered only while the host can open that dialog. */
  offersKind(kind: InsertKind): boolean {
    return this.menus.offersKind(kind);
  }

  /** The host's own actions show only while the host can carry them out. */
  takes(action: string): boolean {
    return this.menus.takes(action);
  }

  /** A kind chosen from the palette or the insert and change menus. */
  choose(kind: InsertKind, id: string, mode: 'palette' | 'add' | 'change'): void {
    this.menus.choose(kind, id, mode);
  }

  /** A page or mention suggestion chosen from the palette. */
  selectSuggestion(s: Suggestion): void {
    this.menus.selectSuggestion(s);
  }

  /** The host's create-page item for the open page palette, while it is still current. */
  wikiItem(): { title: string; open: () => void } | undefined {
    return this.menus.wikiItem();
  }

  /** The create-page item chosen: the palette closes for this place and the host takes over. */
  createSuggestion(item: { open: () => void }): void {
    this.menus.createSuggestion(item);
  }

  blockAction(id: string, action: string): void {
    this.menus.blockAction(id, action);
  }

  /** The rows covered by the selection when the block is among them, else the block alone. */
  menuGroup(id: string): string[] {
    return this.menus.menuGroup(id);
  }

  changeKinds(kind: BlockKind, id: string): void {
    this.menus.changeKinds(kind, id);
  }

  // ---- pointer ----

  private pointerHost(): PointerHost {
    return {
      dom: this.view.dom as HTMLElement,
      readOnly: () => this.props().readOnly,
      row: (id) => this.rows.get(id)?.dom,
      block: (id) => this.page.block(id),
      group: (id) => this.menuGroup(id),
      pairs: () => this.pairs,
      hideMenu: () => this.hideMenu(),
      place: (group, target, place) => void this.act(() => placeBlocks(this.ctx(), group, target, place)),
      setWidth: (left, width, undoable) => {
        if (undoable) {
          this.act(() => this.page.configure(left, { width }));
          return;
        }
        try {
          this.page.configure(left, { width });
        } catch (err) {
          this.props().onError(errorCode(err));
        }
      },
    };
  }

  /** A hidden row asked to be shown (find, outline, links): the sections folding it open. */
  private readonly onReveal = (e: Event): void => {
    const id = ((e.target as HTMLElement).closest?.('[data-block]') as HTMLElement | null)?.dataset.block;
    const folds = foldKey.getState(this.view.state);
    if (!id || !folds) return;
    const rows = rowsOf(this.view.state.doc);
    let k = this.page.rowIndex(id);
    if (rows.maybeChild(k)?.attrs.id !== id) k = rows.all().findIndex((row) => row.attrs.id === id);
    if (k < 0 || !folds.hidden.has(k)) return;
    const open = folds.sections.filter((s) => folds.closed.has(s.id) && s.index < k && k < s.end).map((s) => s.id);
    for (const sid of open) this.view.dispatch(toggleFold(this.view.state, sid));
  };

  focus(bookmark?: Bookmark): void {
    if (bookmark) {
      const at = this.bookmarkOffset(this.page, bookmark);
      const from = bookmark.anchor ? this.bookmarkOffset(this.page, bookmark.anchor) : at;
      const doc = this.view.state.doc;
      this.dispatch(this.view.state.tr.setSelection(TextSelection.create(doc, docPosition(this.page, doc, from), docPosition(this.page, doc, at))).scrollIntoView());
      this.revealHead();
    }
    this.view.focus();
  }

  /**
   * The caret's line into view. The engine scrolls only to a selection the window's selection
   * already stands in, which a dialog still closing (a search hit's) keeps elsewhere.
   */
  private revealHead(): void {
    const area = scrollerOf(this.view.dom);
    if (!area || this.stopped) return;
    this.followCaret();
    let caret: Rect;
    try {
      caret = this.view.coordsAtPos(this.view.state.selection.head);
    } catch {
      return;
    }
    const view = area === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : area.getBoundingClientRect();
    if (caret.top < view.top) area.scrollTop -= view.top - caret.top + REVEAL_MARGIN;
    else if (caret.bottom > view.bottom) area.scrollTop += caret.bottom - view.bottom + REVEAL_MARGIN;
  }

  /** The caret to the start of a block's text, the block scrolled into view and marked as arrived at. */
  focusBlock(id: string): void {
    const b = this.page.block(id);
    if (!b || this.stopped) return;
    const doc = this.view.state.doc;
    this.dispatch(this.view.state.tr.setSelection(TextSelection.create(doc, docPosition(this.page, doc, b.start + b.prefix.length))).scrollIntoView());
    this.revealHead();
    this.view.focus();
    const dom = this.rows.get(id)?.dom;
    if (dom) {
      dom.classList.remove('arrived');
      void dom.offsetWidth;
      dom.classList.add('arrived');
      dom.addEventListener('animationend', () => dom.classList.remove('arrived'), { once: true });
    }
  }

  /** The projection of a row, for the table editor's format tracker. */
  projectionOf(row: Node, text: string): Projection {
    return projectionOf(row, text);
  }

  private detached = false;
  private unbuildTimer: ReturnType<typeof setTimeout> | undefined;

  /**
   * Takes the editor out of its mount, alive: its rows, the sizes they were drawn at and the caret
   * stay, so showing it again costs the page's changes meanwhile and its first screen; the row
   * elements of a long page but those around the caret go meanwhile (see building.ts).
   */
  detach(): void {
    this.detached = true;
    this.hideMenu();
    this.selected.end();
    this.pointer.cancel();
    this.onMenu = () => {};
    this.onPortals = () => {};
    keepSizes(this.view.dom);
    this.view.dom.remove();
    this.anchoring.note();
    // Out of the window its rows go, but those around the caret: showing them all again would
    // cost a style pass over every row.
    clearTimeout(this.unbuildTimer);
    this.unbuildTimer = setTimeout(() => {
      const { anchor, head } = this.view.state.selection;
      if (this.detached && !this.stopped) this.building.unbuild(this.startsNear([0, anchor, head]));
    }, 0);
  }

  /** Shows a detached editor in a new mount, answering to its new host. */
  attach(mount: HTMLElement, props: () => EditorProps, t: () => Translate, onMenu: MenuListener, onPortals: (portals: Portal[]) => void): void {
    this.props = props;
    this.t = t;
    this.onMenu = onMenu;
    this.onPortals = onPortals;
    clearTimeout(this.unbuildTimer);
    mount.append(this.view.dom);
    this.detached = false;
    this.anchoring.settle();
    this.building.start(this.view);
    this.globalKey = '';
    // The new host's place wins: a link or a search hit opens the page at its block.
    const position = props().position;
    if (position) this.bookmark = position;
    this.render();
    // Shown at that place from the first frame; a host that keeps a scroll of its own sets it after.
    if (position) {
      this.view.dispatch(this.view.state.tr.scrollIntoView());
      this.revealHead();
    }
    this.portalsChanged();
    if (props().autoFocus && !typingElsewhere(this.view.dom)) this.view.focus();
  }

  destroy(): void {
    // Rows drawn while a composition waited for the page's changes may not show the page.
    if (!this.stale && !this.composing) keepRows(this.page, { revision: this.shown, doc: this.view.state.doc });
    this.stopped = true;
    this.unsubscribe();
    this.menus.cancelFrame();
    this.pointer.destroy();
    this.view.dom.removeEventListener('quillfen:reveal-block', this.onReveal);
    this.anchoring.stop();
    this.building.stop();
    cancelAnimationFrame(this.focusFrame);
    clearTimeout(this.staleTimer);
    clearTimeout(this.unbuildTimer);
    this.view.destroy();
  }
}

export { BOM };
