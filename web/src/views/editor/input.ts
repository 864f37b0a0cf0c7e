// The block editor's input: keys (as tables on the keymap), the view's input events, Enter,
// Backspace and Delete at a row's edges, and the edits the toolbar and menus ask for by name
// (formats, case, kind fields, moves, checkboxes).

import type { Node } from 'prosemirror-model';
import { Selection, TextSelection } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { fail } from '../../shell/host/errors';
import { setCheck, type BlockKind } from '../../workspace/document/blocks';
import type { BlockSelection } from './blockselection';
import type { Building } from './building';
import { chunksIn, layOutBand, scrollerOf } from './chunks';
import { EditorPart, type EditorCore } from './core';
import { foldKey } from './folds';
import { changeCase, toggleFormat, type CaseMode } from './format';
import { keyTables, type KeyAction, type KeyTable } from './keys';
import type { Menu, Rect } from './menus';
import { pageOffset, rowContent, rowOffset, rowsOf, rowStart } from './positions';
import { isInlineKind } from './schema';
import {
  changeKind,
  copyBlocksAfter,
  deleteBlocks,
  indentBlocks,
  moveGroup,
  placeBlocks,
  setCalloutType,
  setCodeLanguage,
  setSectionTitle,
  splitBlock,
  type Place,
} from './structure';
import { pasteAcross } from './transactions';

/** What input needs of the editor. */
export interface InputHost extends EditorCore {
  readonly building: Building;
  readonly selected: BlockSelection;
  undo(): void;
  redo(): void;
  caretRect(): Rect;
  menu(): Menu | null;
  /** Palette keys, supplied by the view that draws the palette. */
  paletteKey(): ((e: KeyboardEvent) => boolean) | null;
  /** A menu still waiting for its frame is worked out now, before a key acts on it. */
  menuBeforeKey(): void;
  hideMenu(): void;
  openMenu(type: 'block' | 'context', id: string, point: Rect, keyboard?: boolean): void;
  openLink(): void;
  /** The rows the menus of this block act on. */
  menuGroup(id: string): string[];
}

/** Ids of the rows the selection touches. */
export function groupIds(view: EditorView): string[] {
  const doc = view.state.doc;
  const { from, to } = view.state.selection;
  const a = rowOffset(doc, from).row;
  const b = rowOffset(doc, to).row;
  const ids: string[] = [];
  for (let k = a; k <= b; k++) ids.push(rowsOf(doc).child(k).attrs.id as string);
  return ids;
}

/** Whether a fold hides any of these rows. */
export function hiddenIn(view: EditorView, ids: readonly string[]): boolean {
  const folds = foldKey.getState(view.state);
  if (!folds || folds.hidden.size === 0) return false;
  const doc = view.state.doc;
  const rows = rowsOf(doc);
  return [...folds.hidden].some((k) => ids.includes(rows.child(k).attrs.id as string));
}

export class Input extends EditorPart<InputHost> {
  beforeInput(e: InputEvent): boolean {
    const type = e.inputType;
    if (type === 'historyUndo' || type === 'historyRedo') {
      e.preventDefault();
      if (type === 'historyUndo') this.host.undo();
      else this.host.redo();
      return true;
    }
    if (type.startsWith('format')) {
      e.preventDefault();
      return true;
    }
    if ((type === 'insertParagraph' || type === 'insertLineBreak') && !this.host.composing()) {
      e.preventDefault();
      this.enter(false);
      return true;
    }
    return false;
  }

  private selectionPositions(): { from: number; to: number; empty: boolean } {
    const s = this.view.state.selection;
    return { from: s.from, to: s.to, empty: s.empty };
  }

  private enter(forced: boolean): boolean {
    const { from, to } = this.selectionPositions();
    const doc = this.view.state.doc;
    const a = rowOffset(doc, from);
    const b = rowOffset(doc, to);
    if (a.row !== b.row) {
      const describe = this.props().describe;
      for (let k = a.row + 1; k <= b.row; k++) {
        if (describe?.(rowsOf(doc).child(k).attrs.id as string)?.task) {
          this.props().onError('confirmDetach');
          return true;
        }
      }
      return this.host.act(() => pasteAcross(this.host.ctx(), doc, from, to, '\n'));
    }
    const block = this.page.rowAt(a.row);
    if (!forced && block && ['bullet', 'number', 'check'].includes(block.kind) && block.text === '' && /^[ \t]/.test(block.prefix)) {
      return this.host.act(() => indentBlocks(this.host.ctx(), [block.id], true, { head: block.start + block.raw.length, anchor: block.start + block.raw.length }));
    }
    return this.host.act(() => splitBlock(this.host.ctx(), doc, from, to, forced));
  }

  format(name: string): void {
    // The rows it covers with their marks, as a toggle keeps or takes the marks they have.
    this.host.building.parseBetween(this.view.state.selection.from, this.view.state.selection.to);
    const tr = toggleFormat(this.view.state, name);
    if (!tr) return;
    this.page.boundary();
    this.host.dispatch(tr, true);
    this.page.boundary();
  }

  /** The selection in another case: one undo step, the selection kept. */
  changeCase(mode: CaseMode): void {
    if (this.props().readOnly || this.host.composing() || this.host.stale()) return;
    this.host.building.parseBetween(this.view.state.selection.from, this.view.state.selection.to);
    const tr = changeCase(this.view.state, mode);
    this.host.hideMenu();
    if (!tr) return;
    this.page.boundary();
    this.host.dispatch(tr, true);
    this.page.boundary();
    this.view.focus();
  }

  /** The kind fields set from their menus and dialogs: callout type, code language, section title. */
  setField(id: string, field: 'callout' | 'language' | 'summary', value: string): boolean {
    const ctx = this.host.ctx();
    const at = this.page.block(id)?.start;
    return this.host.act(() => {
      if (field === 'callout') setCalloutType(ctx, id, value);
      else if (field === 'language') setCodeLanguage(ctx, id, value);
      else setSectionTitle(ctx, id, value);
      const b = this.page.block(id);
      return b ? b.start + b.prefix.length + b.text.length : at;
    });
  }

  /** Moves the group of the open menu's block to another block ("Move to block"). */
  moveTo(id: string, target: string, place: Place): void {
    const group = this.host.menuGroup(id);
    if (hiddenIn(this.view, group)) return;
    const ctx = this.host.ctx();
    this.host.act(() => {
      placeBlocks(ctx, group, target, place);
      const b = this.page.block(id);
      return b ? b.start + b.prefix.length + b.text.length : undefined;
    });
  }

  key(e: KeyboardEvent): boolean {
    this.host.building.keyTyped();
    if (this.host.composing() || e.isComposing) return false;
    // The engine moves the caret by a page through the rows as they are laid out: the chunks it
    // may land in are laid out first.
    if ((e.key === 'PageDown' || e.key === 'PageUp') && !e.altKey) this.layOutPage(e.key === 'PageDown');
    // A key typed before the menu frame acts on the menu of the text as it is now.
    this.host.menuBeforeKey();
    const menu = this.host.menu();
    if (menu?.type === 'palette' && this.host.paletteKey()?.(e)) {
      e.preventDefault();
      return true;
    }
    if (e.key === 'Escape' && menu) {
      this.host.hideMenu();
      return true;
    }
    if (!this.props().readOnly) {
      if (this.host.selected.blocks && this.blockSelectionKey(e)) return true;
      // Nothing joins or deletes rows a fold hides.
      if (e.key === 'Backspace' || e.key === 'Delete') {
        const { empty, from } = this.view.state.selection;
        const at = rowOffset(this.view.state.doc, from);
        if (hiddenIn(this.view, this.neighbourIds(at.row, e.key === 'Backspace' ? -1 : 1, empty, at.offset, rowsOf(this.view.state.doc).child(at.row)))) return true;
      }
    }
    return this.keyTable(this.view, e);
  }

  private layOutPage(down: boolean): void {
    const area = scrollerOf(this.view.dom);
    const box = area && area !== document.scrollingElement ? area.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const page = (box.bottom - box.top) * 1.5;
    const [top, bottom] = down ? [box.bottom, box.bottom + page] : [box.top - page, box.top];
    if (!this.host.building.complete) this.host.building.build(chunksIn(this.view.dom, top, bottom));
    layOutBand(this.view.dom, top, bottom);
  }

  /** The caret's block, when the page may be changed. */
  private editedBlock() {
    if (this.props().readOnly) return undefined;
    return this.page.rowAt(rowOffset(this.view.state.doc, this.view.state.selection.from).row);
  }

  /** A focused link clicks as a button would (the controls are buttons and click by themselves). */
  private clickLink(e: KeyboardEvent): boolean {
    const target = e.target as HTMLElement | null;
    if (!target || target === this.view.dom || !target.matches?.('[data-link]')) return false;
    e.preventDefault();
    target.click();
    return true;
  }

  private selectTo(to: 'start' | 'end', extend: boolean): boolean {
    const doc = this.view.state.doc;
    const at = to === 'start' ? Selection.atStart(doc).from : Selection.atEnd(doc).from;
    const anchor = extend ? this.view.state.selection.anchor : at;
    this.host.dispatch(this.view.state.tr.setSelection(TextSelection.create(doc, anchor, at)).scrollIntoView());
    return true;
  }

  private readonly keyTable = ((): ((view: EditorView, e: KeyboardEvent) => boolean) => {
    const edits = (f: KeyAction): KeyAction => (e) => !this.props().readOnly && f(e);
    const context: KeyAction = () => {
      this.host.openMenu('context', this.host.current() ?? '', this.host.caretRect(), true);
      return true;
    };
    // The page's start and end are reached here, not by the web view, which cannot walk into rows not built yet.
    const home = (extend: boolean, always: boolean): KeyAction => () => (always || this.onFirstLine()) && this.selectTo('start', extend);
    const move = edits((e) => {
      const ids = groupIds(this.view);
      if (!hiddenIn(this.view, ids)) this.host.act(() => void moveGroup(this.host.ctx(), ids, e.key === 'ArrowDown'));
      return true;
    });
    const enter = (forced: boolean): KeyAction => (e) => {
      if (!forced && !e.shiftKey && this.clickLink(e)) return true;
      const block = this.editedBlock();
      if (this.props().readOnly) return false;
      if (forced && block?.kind === 'check') this.toggleCheck(block.id);
      else if (forced && block?.kind === 'toggle') this.host.act(() => this.page.configure(block.id, { collapsed: this.page.meta(block.id).collapsed ? undefined : true }));
      else return this.enter(forced);
      return true;
    };
    const tab = edits((e) => {
      const block = this.editedBlock();
      if (!block) return false;
      const state = this.view.state;
      if (block.kind === 'code' && !e.shiftKey) {
        this.host.dispatch(state.tr.insertText('  '));
        return true;
      }
      if (!['bullet', 'number', 'check'].includes(block.kind)) return false;
      const ids = groupIds(this.view);
      const sel = { head: pageOffset(this.page, state.doc, state.selection.head), anchor: pageOffset(this.page, state.doc, state.selection.anchor) };
      this.host.act(() => indentBlocks(this.host.ctx(), ids, e.shiftKey, sel));
      return true;
    });
    const joinAt = (side: 'start' | 'end'): KeyAction =>
      edits(() => {
        const { from, empty } = this.view.state.selection;
        const doc = this.view.state.doc;
        const at = rowOffset(doc, from);
        if (!empty || !this.page.rowAt(at.row)) return false;
        if (side === 'start') return at.offset === 0 && this.backspaceAtStart(at.row);
        return at.offset === rowsOf(doc).child(at.row).content.size && this.deleteAtEnd(at.row);
      });
    const named: KeyTable = {
      Enter: enter(false),
      'Shift-Enter': enter(false),
      'Mod-Enter': enter(true),
      'Shift-Mod-Enter': enter(true),
      Space: (e) => this.clickLink(e),
      Escape: edits(() => {
        const block = this.editedBlock();
        if (block) this.host.selected.select(block.id, block.id);
        return !!block;
      }),
      ContextMenu: context,
      'Shift-ContextMenu': context,
      'Shift-F10': context,
      'Mod-End': () => this.selectTo('end', false),
      'Shift-Mod-End': () => this.selectTo('end', true),
      Home: home(false, false),
      'Shift-Home': home(true, false),
      'Mod-Home': home(false, true),
      'Shift-Mod-Home': home(true, true),
      'Alt-Shift-ArrowUp': move,
      'Alt-Shift-ArrowDown': move,
      'Shift-Mod-ArrowUp': move,
      'Shift-Mod-ArrowDown': move,
      Tab: tab,
      'Shift-Tab': tab,
      Backspace: joinAt('start'),
      'Shift-Backspace': joinAt('start'),
      Delete: joinAt('end'),
      'Shift-Delete': joinAt('end'),
    };
    const format = (name: string): KeyAction =>
      edits((e) => {
        if (!e.repeat) this.format(name);
        return true;
      });
    const undo = edits(() => (this.host.undo(), true));
    const redo = edits(() => (this.host.redo(), true));
    const blockMenu = edits(() => (this.host.openMenu('block', this.host.current() ?? '', this.host.caretRect(), true), true));
    const link = edits(() => (this.host.openLink(), true));
    const positional: KeyTable = {
      'Mod-a': () => {
        this.host.dispatch(this.view.state.tr.setSelection(TextSelection.create(this.view.state.doc, 2, this.view.state.doc.content.size - 2)));
        return true;
      },
      'Mod-z': undo,
      'Shift-Mod-Z': redo,
      'Mod-y': redo,
      'Shift-Mod-Y': redo,
      'Mod-b': format('bold'),
      'Mod-i': format('italic'),
      'Mod-e': format('inlineCode'),
      'Mod-u': format('underline'),
      'Mod-\\': format('clear'),
      'Shift-Mod-S': format('strike'),
      'Shift-Mod-H': format('highlight'),
      'Shift-Mod->': format('superscript'),
      'Shift-Mod-<': format('subscript'),
      'Mod-Alt-k': link,
      'Shift-Mod-Alt-K': link,
      'Mod-/': blockMenu,
      'Shift-Mod-?': blockMenu,
      'Mod-d': edits((e) => {
        const block = this.editedBlock();
        if (!e.repeat && block) this.host.act(() => void copyBlocksAfter(this.host.ctx(), [block.id], block.id));
        return true;
      }),
    };
    for (let level = 0; level <= 6; level++) {
      positional[`Mod-Alt-${level}`] = edits(() => {
        const block = this.editedBlock();
        if (block && isInlineKind(block.kind)) this.host.act(() => changeKind(this.host.ctx(), block.id, (level === 0 ? 'paragraph' : `h${level}`) as BlockKind));
        return true;
      });
    }
    return keyTables(named, positional);
  })();

  /** Whether the caret stands on the first visual line of the first row. */
  private onFirstLine(): boolean {
    const { head } = this.view.state.selection;
    if (rowOffset(this.view.state.doc, head).row !== 0) return false;
    try {
      const caret = this.view.coordsAtPos(head);
      const first = this.view.coordsAtPos(1);
      return caret.top < first.bottom;
    } catch {
      return false;
    }
  }

  /** Keys while whole blocks are selected: move, extend, delete, or back to the text. */
  private blockSelectionKey(e: KeyboardEvent): boolean {
    const { anchor, head } = this.host.selected.blocks!;
    const page = this.page;
    if ((e.key === 'Escape' || e.key === 'Enter') && !e.ctrlKey && !e.metaKey) {
      this.host.selected.end();
      this.caretToEnd(head);
      return true;
    }
    if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const next = page.rowAt(page.rowIndex(head) + (e.key === 'ArrowUp' ? -1 : 1));
      if (next) this.host.selected.select(e.shiftKey ? anchor : next.id, next.id);
      return true;
    }
    if ((e.key === 'Delete' || e.key === 'Backspace') && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const ids = groupIds(this.view);
      if (!hiddenIn(this.view, ids)) this.host.act(() => deleteBlocks(this.host.ctx(), ids, head));
      return true;
    }
    // A printable key ends the selection and is typed at the end of the head block, so no block
    // is lost to a stray key.
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      this.host.selected.end();
      this.caretToEnd(head);
    }
    return false;
  }

  private caretToEnd(id: string): void {
    const doc = this.view.state.doc;
    const k = this.page.rowIndex(id);
    if (k < 0) return;
    const end = rowStart(doc, k) + rowsOf(doc).child(k).nodeSize - 1;
    this.host.dispatch(this.view.state.tr.setSelection(TextSelection.create(doc, end)).scrollIntoView());
  }

  /** Ids of the row and its neighbour on the side a Backspace or Delete reaches. */
  private neighbourIds(k: number, side: -1 | 1, empty: boolean, offset: number, row: Node): string[] {
    const doc = this.view.state.doc;
    if (!empty) return groupIds(this.view);
    const edge = side < 0 ? offset === 0 : offset === row.content.size;
    const other = rowsOf(doc).maybeChild(k + side);
    return edge && other ? [other.attrs.id as string] : [];
  }

  private backspaceAtStart(k: number): boolean {
    const page = this.page;
    const block = page.rowAt(k)!;
    if (!isInlineKind(block.kind)) {
      this.host.openMenu('block', block.id, this.host.caretRect());
      return true;
    }
    if (block.prefix) {
      return this.host.act(() => {
        page.replace(block.id, block.text + block.suffix);
        return block.start;
      });
    }
    if (k === 0) return true;
    const prev = page.rowAt(k - 1)!;
    if (!isInlineKind(prev.kind)) return true;
    if (this.props().describe?.(block.id)?.task && prev.raw !== '') {
      this.props().onError('confirmDetach');
      return true;
    }
    if (prev.raw === '') {
      return this.host.act(() => {
        const current = page.text;
        const span = { from: prev.start, to: block.start, insert: '' };
        page.edit(current.slice(0, span.from) + current.slice(span.to), { span });
        return prev.start;
      });
    }
    const doc = this.view.state.doc;
    const tr = this.view.state.tr.delete(rowContent(doc, k - 1).to, rowContent(doc, k).from);
    this.host.dispatch(tr);
    return true;
  }

  private deleteAtEnd(k: number): boolean {
    const page = this.page;
    const block = page.rowAt(k)!;
    const next = page.rowAt(k + 1);
    if (!next || !isInlineKind(block.kind) || !isInlineKind(next.kind)) return true;
    if (this.props().describe?.(next.id)?.task) {
      this.props().onError('confirmDetach');
      return true;
    }
    const doc = this.view.state.doc;
    this.host.dispatch(this.view.state.tr.delete(rowContent(doc, k).to, rowContent(doc, k + 1).from));
    return true;
  }

  toggleCheck(id: string): void {
    if (this.props().readOnly) return;
    const toggle = this.props().toggle;
    this.host.act(() => {
      if (toggle) toggle(id);
      else {
        const b = this.page.block(id) ?? fail('missing_block');
        this.page.boundary();
        this.page.replace(id, setCheck(b.raw, !b.prefix.match(/\[[xX]\]/)));
        this.page.boundary();
      }
    });
  }
}
