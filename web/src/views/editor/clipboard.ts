// The block editor's clipboard: copy, cut and paste from the native events and from the menus'
// commands, drops from outside, and the selection as text or as Markdown.

import { TextSelection } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { readClipboardText } from '../../shell/host/command';
import type { EditorCore } from './core';
import { isWebAddress } from './linktext';
import { rowContent, rowOffset, rowsOf } from './positions';
import { parsedRow } from './projection';
import { markdownOfRange, pasteAcross } from './transactions';

export type EditCommand = 'copy' | 'cut' | 'paste' | 'pastePlain' | 'copyMarkdown' | 'selectAll' | 'selectRow' | 'undo' | 'redo';

/** What the clipboard needs of the editor. */
export interface ClipboardHost extends EditorCore {
  /** Whether the editor has been destroyed. */
  stopped(): boolean;
  hideMenu(): void;
  undo(): void;
  redo(): void;
  selectBlocks(anchor: string, head: string): void;
  canLink(): boolean;
  /** Links a range to `url`: one page edit. */
  link(from: number, to: number, url: string): void;
}

/** The selected text, rows joined by LF; the current row's text when nothing is selected. */
export function selectedText(view: EditorView): string {
  const { from, to, empty } = view.state.selection;
  const doc = view.state.doc;
  const rows = rowsOf(doc);
  const a = rowOffset(doc, from).row;
  if (empty) return parsedRow(rows.child(a)).textContent;
  const b = rowOffset(doc, to).row;
  if (a === b) return doc.textBetween(from, to, '\n');
  // Rows between the ends may stand unbuilt, as their Markdown: their text is as shown.
  const out = [doc.textBetween(from, rowContent(doc, a).to)];
  for (let k = a + 1; k < b; k++) out.push(parsedRow(rows.child(k)).textContent);
  out.push(doc.textBetween(rowContent(doc, b).from, to));
  return out.join('\n');
}

function selectedMarkdown(host: ClipboardHost): string {
  const { from, to, empty } = host.view.state.selection;
  const doc = host.view.state.doc;
  if (empty) return host.page().rowAt(rowOffset(doc, from).row)?.raw.replace(/\r\n?/g, '\n') ?? '';
  return markdownOfRange(host.page(), doc, from, to);
}

export function nativeCopy(host: ClipboardHost, e: ClipboardEvent, cut: boolean): boolean {
  e.preventDefault();
  if (host.view.state.selection.empty || !e.clipboardData) return true;
  if (cut && host.props().readOnly) return true;
  e.clipboardData.setData('text/plain', selectedText(host.view));
  e.clipboardData.setData('text/markdown', selectedMarkdown(host));
  if (cut) replaceText(host, '', false);
  else host.props().onCopy?.();
  return true;
}

export function nativePaste(host: ClipboardHost, e: ClipboardEvent): boolean {
  e.preventDefault();
  if (host.props().readOnly || host.composing()) return true;
  const data = e.clipboardData;
  if (!data) return true;
  const file = data.files?.[0];
  if (file) {
    const id = host.current();
    if (id) host.props().onPasteFile?.(file, id);
    return true;
  }
  // HTML is never pasted as HTML: Markdown from our own copy, else the plain text.
  const text = data.getData('text/markdown') || data.getData('text/plain');
  if (text) replaceText(host, text.replace(/\r\n?/g, '\n'), false);
  return true;
}

/** A drop from outside (the view's own drag of its content never starts): a file goes to the
 * host with the block under the pointer, plain text goes in at the caret. */
export function nativeDrop(host: ClipboardHost, e: DragEvent): void {
  if (host.props().readOnly || host.composing() || !e.dataTransfer) return;
  const file = e.dataTransfer.files?.[0];
  if (file) {
    const under = (e.target as HTMLElement | null)?.closest?.('[data-block]') as HTMLElement | null;
    const id = under?.dataset.block ?? host.current();
    if (id) host.props().onPasteFile?.(file, id);
    return;
  }
  const text = e.dataTransfer.getData('text/plain');
  if (!text) return;
  const { head } = host.view.state.selection;
  host.dispatch(host.view.state.tr.setSelection(TextSelection.create(host.view.state.doc, head)));
  replaceText(host, text.replace(/\r\n?/g, '\n'), true);
}

/** Replaces the selection with pasted text: lines go in as Markdown, a single line as text. */
export function replaceText(host: ClipboardHost, text: string, plain: boolean): void {
  if (host.props().readOnly) return;
  host.hideMenu();
  const state = host.view.state;
  const { from, to, empty } = state.selection;
  const doc = state.doc;
  if (!plain && !empty && isWebAddress(text.trim()) && text.trim() === text && host.canLink()) {
    host.link(from, to, text);
    return;
  }
  if (text.includes('\n')) {
    const a = rowOffset(doc, from).row;
    const b = rowOffset(doc, to).row;
    const describe = host.props().describe;
    for (let k = a + 1; k <= b; k++) {
      if (describe?.(rowsOf(doc).child(k).attrs.id as string)?.task) {
        host.props().onError('confirmDetach');
        return;
      }
    }
    host.page().boundary();
    host.act(() => pasteAcross(host.ctx(), doc, from, to, text));
    host.page().boundary();
    return;
  }
  const tr = text ? state.tr.insertText(text, from, to) : state.tr.deleteSelection();
  if (plain && text) tr.removeMark(from, from + text.length);
  host.page().boundary();
  host.dispatch(tr);
  host.page().boundary();
}

export async function edit(host: ClipboardHost, command: EditCommand): Promise<void> {
  const state = host.view.state;
  switch (command) {
    case 'undo':
      return host.undo();
    case 'redo':
      return host.redo();
    case 'selectAll':
      host.dispatch(state.tr.setSelection(TextSelection.create(state.doc, 2, state.doc.content.size - 2)));
      return;
    case 'selectRow': {
      const id = host.current();
      if (id) host.selectBlocks(id, id);
      return;
    }
    case 'paste':
    case 'pastePlain': {
      const revision = host.page().revision;
      const selection = state.selection;
      let text: string;
      try {
        text = await readClipboardText();
      } catch {
        host.props().onError('clipboard_read');
        return;
      }
      if (!text) return;
      if (host.stopped() || host.props().readOnly || host.composing() || host.page().revision !== revision || !host.view.state.selection.eq(selection)) {
        host.props().onError('stale_edit');
        return;
      }
      replaceText(host, text.replace(/\r\n?/g, '\n'), command === 'pastePlain');
      return;
    }
    default: {
      const text = command === 'copyMarkdown' ? selectedMarkdown(host) : selectedText(host.view);
      const revision = host.page().revision;
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        host.props().onError('clipboard_write');
        return;
      }
      if (command === 'cut') {
        if (host.page().revision !== revision) {
          host.props().onError('stale_edit');
          return;
        }
        replaceText(host, '', false);
      } else host.props().onCopy?.();
    }
  }
}
