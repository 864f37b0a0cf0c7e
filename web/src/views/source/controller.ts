// The code editor of a page's raw Markdown and its following of the page. Every keystroke is
// written to the page as the ranges it changed, with the page's own line ends and mark (see
// mapper.ts); the page's history is the only one, so undo keys and the web view's own undo
// input always come here.

import { Annotation, ChangeSet, Compartment, EditorSelection, EditorState, Prec, type Extension } from '@codemirror/state';
import {
  EditorView,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  type ViewUpdate,
} from '@codemirror/view';
import { defaultKeymap } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { gotoLine, highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { errorCode, fail } from '../../shell/host/errors';
import { readClipboardText } from '../../shell/host/command';
import type { TextChange } from '../../workspace/document/blocks';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { Bookmark, PageLinkMenu, Suggestion } from '../editor/BlockEditor';
import { isInlineKind } from '../editor/schema';
import { bookmarkAt, bookmarkOffset } from './bookmark';
import { sourceHighlight } from './highlight';
import { sourceMarkdown } from './markdown';
import { SourceText, sourceChangeMapper } from './mapper';
import { RUSSIAN_PHRASES } from './phrases';
import { sourceLink } from './link';
import { SOURCE_FORMAT_KEYS } from './format';
import { formatSourceRange, sourceFormats } from '../editor/structure';

export interface SourceEditorProps {
  doc: PageDoc;
  /** Asked as the editor goes: whether to keep it alive for its page's next showing. */
  keep?: () => boolean;
  readOnly?: boolean;
  plain?: boolean;
  locale: string;
  position?: Bookmark | null;
  autoFocus?: boolean;
  onCursor?: (bookmark: Bookmark) => void;
  onError?: (code: string) => void;
  /** Writes an edit of the page text; the page's own `editSource` when not given. */
  onSource?: (after: string, base: string, ranges: readonly TextChange[]) => void;
  /** The page text as the workspace holds it, checked before a command writes. */
  readSource?: () => string;
  suggest?: (kind: 'page', query: string) => Suggestion[];
  /** The "Create page" item for an unresolved link being typed. */
  wikiCreate?: (menu: PageLinkMenu) => { title: string; open: () => void } | undefined;
  /** Searches the project for a text ("Find in project"). */
  onSearch?: (text: string) => void;
  onCopy?: () => void;
}

/** A popover of the editor's own: the link prompt or "Text actions", with what it was opened on. */
export type SourcePopover = { kind: 'link' | 'menu'; left: number; top: number; generation: number; from: number; to: number };

/** Marks the editor's own following of the page, which is never written back. */
const following = Annotation.define<boolean>();

/** The one changed span between two texts: common prefix and suffix trimmed. */
function changedSpan(a: string, b: string): { from: number; to: number; insert: string } | null {
  if (a === b) return null;
  let start = 0;
  const shortest = Math.min(a.length, b.length);
  while (start < shortest && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  while (end < shortest - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
  return { from: start, to: a.length - end, insert: b.slice(start, b.length - end) };
}

// `[[` and up to 120 characters without brackets or line ends, right before the caret.
const PAGE_LINK = /(^|[^!\\[])\[\[([^[\]\n]{0,120})$/;

/** The page-link trigger before a collapsed caret, or null. */
export function pageLinkAt(before: string): { query: string; length: number } | null {
  const m = PAGE_LINK.exec(before);
  if (!m) return null;
  return { query: m[2]!, length: m[2]!.length + 2 };
}

/** What the editor is besides the page: keys, search, gutters, drawing and wrapping. */
function baseExtensions(): Extension[] {
  return [
    keymap.of([...searchKeymap, { key: 'Mod-Alt-g', run: gotoLine }, ...defaultKeymap]),
    search({ top: true }),
    highlightSelectionMatches(),
    lineNumbers(),
    highlightActiveLine(),
    highlightActiveLineGutter(),
    drawSelection(),
    dropCursor(),
    EditorView.lineWrapping,
    EditorState.tabSize.of(2),
  ];
}

/** The code editor alone with the source editor's extensions and no page behind it (a benchmark floor). */
export function bareSourceView(parent: HTMLElement, text: string): EditorView {
  return new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      selection: EditorSelection.cursor(text.length),
      extensions: [...baseExtensions(), sourceMarkdown, syntaxHighlighting(sourceHighlight)],
    }),
  });
}

export class SourceController {
  readonly view: EditorView;
  private source: SourceText;
  private deferred: ChangeSet | undefined;
  private composingNow = false;
  private generation = 0;
  private remembered: Bookmark | null;
  private cursorTimer: ReturnType<typeof setTimeout> | undefined;
  private menuOpen = false;
  private readonly editable = new Compartment();
  private readonly language = new Compartment();
  private stopPage: () => void;
  /** The page-link popover's state and keys, kept by the component. */
  linkMenu: PageLinkMenu | null = null;
  onLinkMenu: (menu: PageLinkMenu | null) => void = () => {};
  linkKeys: ((key: string) => boolean) | null = null;
  onPopover: (popover: SourcePopover | null) => void = () => {};

  constructor(
    parent: HTMLElement,
    private props: SourceEditorProps,
  ) {
    const page = props.doc;
    this.source = SourceText.from(page.text);
    this.remembered = props.position ?? null;
    const selection = this.selectionFor(this.remembered);
    this.view = new EditorView({
      parent,
      state: EditorState.create({ doc: this.source.editorText, selection, extensions: this.extensions() }),
    });
    this.stopPage = page.onChange(() => this.follow());
    this.view.contentDOM.addEventListener('compositionstart', this.onCompositionStart);
    this.view.contentDOM.addEventListener('compositionend', this.onCompositionEnd);
    this.view.contentDOM.addEventListener('blur', this.onCompositionEnd);
  }

  private extensions(): Extension[] {
    const { plain, readOnly, locale } = this.props;
    return [
      // The page's history is the only one: these keys are always consumed, so neither the
      // code editor nor the web view's own undo ever edits the text behind the page's back.
      Prec.highest(
        keymap.of([
          { key: 'Mod-z', run: () => this.history('undo'), preventDefault: true },
          { key: 'Mod-Shift-z', run: () => this.history('redo'), preventDefault: true },
          { key: 'Mod-y', run: () => this.history('redo'), preventDefault: true },
        ]),
      ),
      Prec.highest(
        keymap.of(
          ['ArrowUp', 'ArrowDown', 'Enter', 'Tab', 'Escape'].map((key) => ({
            key,
            run: () => !!this.linkMenu && !!this.linkKeys?.(key),
          })),
        ),
      ),
      Prec.highest(
        keymap.of([
          { key: 'Mod-Alt-k', run: () => this.popover('link'), preventDefault: true },
          ...Object.entries(SOURCE_FORMAT_KEYS).map(([key, name]) => ({ key, run: () => this.format(name), preventDefault: true })),
          { key: 'Shift-F10', run: () => this.popover('menu'), preventDefault: true },
          { key: 'ContextMenu', run: () => this.popover('menu'), preventDefault: true },
        ]),
      ),
      Prec.highest(
        EditorView.domEventHandlers({
          contextmenu: (event) => {
            if ((event.target as HTMLElement).closest('.cm-panels')) return false;
            event.preventDefault();
            this.popover('menu', { left: event.clientX, top: event.clientY });
            return true;
          },
          // A right-button press leaves the selection where it is.
          mousedown: (event) => event.button === 2,
          beforeinput: (event) => {
            if (event.inputType !== 'historyUndo' && event.inputType !== 'historyRedo') return false;
            event.preventDefault();
            this.history(event.inputType === 'historyUndo' ? 'undo' : 'redo');
            return true;
          },
        }),
      ),
      ...baseExtensions(),
      this.editable.of([EditorView.editable.of(!readOnly), EditorState.readOnly.of(!!readOnly)]),
      this.language.of(this.languageExtensions(plain, locale)),
      EditorView.updateListener.of((update) => this.onUpdate(update)),
    ];
  }

  private languageExtensions(plain: boolean | undefined, locale: string): Extension[] {
    return [
      EditorView.contentAttributes.of({
        'aria-label': plain ? (locale === 'ru' ? 'Простой текст' : 'Plain text') : locale === 'ru' ? 'Исходный текст Markdown' : 'Markdown source',
        tabindex: '0',
        spellcheck: 'false',
        autocapitalize: 'off',
        autocorrect: 'off',
      }),
      locale === 'ru' ? EditorState.phrases.of(RUSSIAN_PHRASES) : [],
      plain ? [] : [sourceMarkdown, syntaxHighlighting(sourceHighlight)],
    ];
  }

  /** Whether it shows a plain text page (no Markdown). */
  get plain(): boolean {
    return !!this.props.plain;
  }

  /** Applies changed properties in place. */
  update(props: SourceEditorProps): void {
    const before = this.props;
    this.props = props;
    if (before.readOnly !== props.readOnly || before.locale !== props.locale || before.plain !== props.plain) {
      this.generation++;
      this.view.dispatch({
        effects: [
          this.editable.reconfigure([EditorView.editable.of(!props.readOnly), EditorState.readOnly.of(!!props.readOnly)]),
          this.language.reconfigure(this.languageExtensions(props.plain, props.locale)),
        ],
      });
    }
  }

  /**
   * Takes the editor out of its mount, alive: its text, caret and parse stay, and it stops
   * following the page until it is shown again.
   */
  detach(): void {
    clearTimeout(this.cursorTimer);
    this.position();
    this.stopPage();
    this.stopPage = () => {};
    this.setLinkMenu(null);
    this.closeMenu();
    this.onLinkMenu = () => {};
    this.onPopover = () => {};
    this.linkKeys = null;
    this.view.dom.remove();
  }

  /** Shows a detached editor in a new mount: the page's changes meanwhile, then the host's place. */
  attach(parent: HTMLElement, props: SourceEditorProps): this {
    parent.append(this.view.dom);
    this.update(props);
    this.stopPage = props.doc.onChange(() => this.follow());
    if (props.position) this.remembered = props.position;
    this.follow();
    const selection = this.selectionFor(this.remembered);
    if (selection) this.view.dispatch({ selection });
    this.view.requestMeasure();
    return this;
  }

  destroy(): void {
    clearTimeout(this.cursorTimer);
    this.stopPage();
    this.view.contentDOM.removeEventListener('compositionstart', this.onCompositionStart);
    this.view.contentDOM.removeEventListener('compositionend', this.onCompositionEnd);
    this.view.contentDOM.removeEventListener('blur', this.onCompositionEnd);
    this.view.destroy();
  }

  history(direction: 'undo' | 'redo'): boolean {
    if (this.props.readOnly || this.composingNow || this.view.composing) return true;
    try {
      if (direction === 'undo') this.props.doc.undo();
      else this.props.doc.redo();
    } catch (error) {
      this.fail(error);
    }
    return true;
  }

  private onUpdate(update: ViewUpdate): void {
    if (!update.docChanged && !update.selectionSet) return;
    this.generation++;
    this.closeMenu();
    const own = update.docChanged && !update.transactions.some((tr) => tr.annotation(following));
    if (own) this.write(update.changes);
    this.scheduleCursor();
    if (own) this.evaluateLink();
    else if (this.linkMenu) this.setLinkMenu(null);
  }

  /** "Text actions" closes once the text or the selection it was opened on changes. */
  private closeMenu(): void {
    if (!this.menuOpen) return;
    this.menuOpen = false;
    this.onPopover(null);
  }

  setLinkMenu(menu: PageLinkMenu | null): void {
    this.linkMenu = menu;
    this.onLinkMenu(menu);
  }

  /** Offers page links while `[[` is typed in an inline block, outside code and links. */
  private evaluateLink(): void {
    const { plain, readOnly, wikiCreate } = this.props;
    const view = this.view;
    const range = view.state.selection.main;
    if (plain || readOnly || !wikiCreate || !range.empty || !view.hasFocus || this.composing) return this.setLinkMenu(null);
    const head = range.head;
    const found = pageLinkAt(view.state.sliceDoc(Math.max(0, head - 123), head));
    if (!found) return this.setLinkMenu(null);
    const page = this.props.doc;
    const to = this.source.toPage(head);
    const from = this.source.toPage(head - found.length);
    const block = page.rowAt(page.rowIndexAt(from));
    if (!block || !isInlineKind(block.kind) || from < block.start + block.prefix.length || to > block.end) return this.setLinkMenu(null);
    const inside = page.text.slice(block.start, from);
    const after = page.text.slice(to, block.end);
    if ((inside.match(/`/g)?.length ?? 0) % 2 === 1 || /\[[^\]]*$/.test(inside) || /^[^[]*\]\]/.test(after)) return this.setLinkMenu(null);
    const coords = view.coordsAtPos(head);
    this.setLinkMenu({ kind: 'page', query: found.query, block: block.id, from, to, revision: page.revision, left: coords?.left ?? 0, top: coords?.bottom ?? 0 });
  }

  /** A format key: the main selection formatted in the page, then selected again the same way round. */
  format(name: string): boolean {
    if (this.props.plain || this.props.readOnly || this.composing) return true;
    const { anchor, head, from, to } = this.view.state.selection.main;
    try {
      if (this.view.state.doc.length !== this.source.editorLength) fail('stale_edit');
      const caret = formatSourceRange(this.props.doc, this.source.toPage(from), this.source.toPage(to), name);
      if (!caret) return true;
      const a = this.source.toEditor(Math.min(caret.anchor, caret.head));
      const b = this.source.toEditor(Math.max(caret.anchor, caret.head));
      this.view.dispatch({ selection: anchor <= head ? EditorSelection.single(a, b) : EditorSelection.single(b, a) });
    } catch (error) {
      this.fail(error);
    }
    return true;
  }

  /** The formats of the main selection, for the format bar. */
  formats(): string[] {
    const { from, to } = this.view.state.selection.main;
    if (this.props.plain || this.view.state.doc.length !== this.source.editorLength) return [];
    return sourceFormats(this.props.doc, this.source.toPage(from), this.source.toPage(to));
  }

  /** Opens the link prompt (not in plain mode, only when editable) or "Text actions". */
  popover(kind: 'link' | 'menu', at?: { left: number; top: number }): boolean {
    if (kind === 'link' && (this.props.plain || this.props.readOnly)) return true;
    const { from, to, head } = this.view.state.selection.main;
    const coords = at ?? this.view.coordsAtPos(head) ?? { left: 0, top: 0 };
    this.setLinkMenu(null);
    this.menuOpen = kind === 'menu';
    this.onPopover({ kind, left: coords.left, top: 'bottom' in coords ? (coords as { bottom: number }).bottom : coords.top, generation: this.generation, from, to });
    return true;
  }

  /** Whether a command captured at `generation` may still act: same editor state, no composition. */
  current(generation: number, write: boolean): boolean {
    if (this.composing || generation !== this.generation) return false;
    if (write && this.props.readOnly) return false;
    const read = this.props.readSource?.() ?? this.props.doc.text;
    return this.source.text === this.props.doc.text && read === this.source.text;
  }

  /** Replaces the captured selection with a link to the address. */
  link(popover: SourcePopover, address: string): void {
    if (!this.current(popover.generation, true)) fail('stale_edit');
    const insert = sourceLink(this.view.state.sliceDoc(popover.from, popover.to), address);
    this.view.dispatch({ changes: { from: popover.from, to: popover.to, insert }, selection: EditorSelection.cursor(popover.from + insert.length), userEvent: 'input' });
    this.view.focus();
  }

  /** The selection's text, or the current line's when nothing is selected. */
  clipText(): string {
    const { from, to, head } = this.view.state.selection.main;
    if (from !== to) return this.view.state.sliceDoc(from, to);
    return this.view.state.doc.lineAt(head).text;
  }

  /** The edit menu's commands; writes need currency, copying and selecting do not. */
  async edit(command: 'selectAll' | 'selectLine' | 'copy' | 'cut' | 'paste' | 'undo' | 'redo', generation: number): Promise<void> {
    const view = this.view;
    const { from, to, head } = view.state.selection.main;
    const writes = command === 'cut' || command === 'paste' || command === 'undo' || command === 'redo';
    if (writes && !this.current(generation, true)) fail('stale_edit');
    switch (command) {
      case 'selectAll':
        view.dispatch({ selection: EditorSelection.single(0, view.state.doc.length) });
        break;
      case 'selectLine': {
        const line = view.state.doc.lineAt(head);
        view.dispatch({ selection: EditorSelection.single(line.from, line.to) });
        break;
      }
      case 'copy':
        await navigator.clipboard.writeText(this.clipText());
        this.props.onCopy?.();
        break;
      case 'cut':
        if (from === to) break;
        await navigator.clipboard.writeText(view.state.sliceDoc(from, to));
        view.dispatch({ changes: { from, to, insert: '' }, userEvent: 'delete.cut' });
        break;
      case 'paste': {
        const text = (await readClipboardText()).replace(/\r\n?/g, '\n');
        if (!this.current(generation, true)) fail('stale_edit');
        // Pasted text is an undo step of its own, apart from the typing around it.
        this.props.doc.boundary();
        view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste' });
        this.props.doc.boundary();
        break;
      }
      case 'undo':
      case 'redo':
        this.history(command);
        break;
    }
    view.focus();
  }

  /** Replaces the typed `[[query` with the chosen insert; the caret goes after it. */
  chooseLink(insert: string): void {
    const menu = this.linkMenu;
    if (!menu || this.props.readOnly) return;
    const from = this.source.toEditor(menu.from);
    const to = this.source.toEditor(menu.to);
    this.setLinkMenu(null);
    // The choice is an undo step of its own, apart from the typing before it.
    this.props.doc.boundary();
    this.view.dispatch({ changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input' });
    this.props.doc.boundary();
    this.view.focus();
  }

  private write(changes: ChangeSet): void {
    const page = this.props.doc;
    if (this.props.readOnly) return;
    try {
      const base = this.source;
      const mapped = sourceChangeMapper(base, page.eol, changes, this.deferred);
      // The page must hold exactly what this editor last saw, else the ranges would land elsewhere.
      if (page.text.length !== base.text.length) fail('stale_edit');
      this.source = mapped.after;
      this.deferred = mapped.deferred;
      const run = () => {
        if (this.props.onSource) this.props.onSource(mapped.after.text, base.text, mapped.ranges);
        else page.editSource(base.text, mapped.after.text, mapped.ranges);
      };
      if (this.composingNow || this.view.composing) page.compositionInput(run);
      else run();
    } catch (error) {
      this.composingNow = false;
      this.deferred = undefined;
      this.fail(error);
      queueMicrotask(() => this.resync());
    }
  }

  /** A page change: our own write is recognised by its text before any folding. */
  private follow(): void {
    const text = this.props.doc.text;
    if (text === this.source.text) return;
    const next = SourceText.from(text);
    const span = changedSpan(this.source.editorText, next.editorText);
    if (this.composingNow || this.view.composing) {
      if (span) {
        const change = ChangeSet.of([span], this.source.editorLength);
        this.deferred = this.deferred ? this.deferred.compose(change) : change;
      }
      this.source = next;
      return;
    }
    this.deferred = undefined;
    this.source = next;
    if (!span) return;
    // While the user works in the editor its caret is live and the change maps it; the bookmark
    // is taken only once typing pauses, so it may still be where the editor was opened.
    const head = this.remembered && !this.view.hasFocus ? next.toEditor(bookmarkOffset(this.props.doc, this.remembered)) : undefined;
    this.view.dispatch({
      changes: span,
      annotations: following.of(true),
      selection: head !== undefined ? EditorSelection.cursor(Math.min(head, next.editorLength)) : undefined,
    });
  }

  /** Puts the editor back to the page's text after a refused write. */
  resync(): void {
    const text = this.props.doc.text;
    this.source = SourceText.from(text);
    this.deferred = undefined;
    const current = this.view.state.doc.toString();
    const span = changedSpan(current, this.source.editorText);
    if (span) this.view.dispatch({ changes: span, annotations: following.of(true) });
  }

  private onCompositionStart = () => {
    this.generation++;
    this.composingNow = true;
    this.setLinkMenu(null);
    this.closeMenu();
    this.props.doc.boundary();
  };

  private onCompositionEnd = () => {
    if (!this.composingNow) return;
    requestAnimationFrame(() => {
      if (this.view.composing) return;
      this.composingNow = false;
      this.props.doc.boundary();
      const deferred = this.deferred;
      this.deferred = undefined;
      if (deferred && !deferred.empty) this.view.dispatch({ changes: deferred, annotations: following.of(true) });
      else if (this.view.state.doc.length !== this.source.editorLength) this.resync();
    });
  };

  private selectionFor(bookmark: Bookmark | null | undefined): EditorSelection | undefined {
    if (!bookmark) return undefined;
    const page = this.props.doc;
    const head = this.source.toEditor(bookmarkOffset(page, bookmark));
    const anchor = bookmark.anchor ? this.source.toEditor(bookmarkOffset(page, bookmark.anchor)) : head;
    return EditorSelection.single(anchor, head);
  }

  /** The bookmark is computed once the typing pauses, not on every keystroke. */
  private scheduleCursor(): void {
    clearTimeout(this.cursorTimer);
    this.cursorTimer = setTimeout(() => {
      const bookmark = this.position();
      if (bookmark) this.props.onCursor?.(bookmark);
    }, 120);
  }

  position(): Bookmark | null {
    if (this.composingNow) return this.remembered;
    const page = this.props.doc;
    const { head, anchor } = this.view.state.selection.main;
    if (this.view.state.doc.length !== this.source.editorLength) return this.remembered;
    const at = (offset: number) => bookmarkAt(page, this.source.toPage(offset));
    const bookmark = at(head);
    if (anchor !== head) bookmark.anchor = at(anchor);
    this.remembered = bookmark;
    return bookmark;
  }

  focus(bookmark?: Bookmark | null): void {
    const selection = bookmark ? this.selectionFor(bookmark) : undefined;
    if (selection) this.view.dispatch({ selection, scrollIntoView: true });
    this.view.focus();
  }

  get composing(): boolean {
    return this.composingNow || this.view.composing;
  }

  insert(text: string): void {
    if (this.props.readOnly) return;
    this.view.dispatch(this.view.state.replaceSelection(text));
  }

  private fail(error: unknown): void {
    this.props.onError?.(errorCode(error));
  }
}

