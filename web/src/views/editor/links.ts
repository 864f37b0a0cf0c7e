// Links in the block editor: the link run around the caret, the link dialog's range and its save,
// and removing a link. The page is changed by one transaction each, between history boundaries.

import type { EditorCore } from './core';
import { isSafeLink } from './linktext';
import type { Menu, Rect } from './menus';
import { rowOffset, rowsOf } from './positions';
import { blockSchema, isRichKind } from './schema';

/** What links need of the editor. */
export interface LinkHost extends EditorCore {
  menu(): Menu | null;
  caretRect(): Rect;
  show(menu: Menu): void;
  hideMenu(): void;
}

/** Whether the selection may become a link: within one row of a kind with inline marks. */
export function canLink(host: LinkHost): boolean {
  if (host.props().readOnly) return false;
  const { from, to } = host.view.state.selection;
  const doc = host.view.state.doc;
  const a = rowOffset(doc, from);
  const b = rowOffset(doc, to);
  return a.row === b.row && isRichKind(rowsOf(doc).child(a.row).attrs.kind as string) && !doc.textBetween(from, to).includes('\n');
}

/** The range of the link run around the caret. */
function linkAround(host: LinkHost, pos: number): { from: number; to: number; target: string } | null {
  const $pos = host.view.state.doc.resolve(pos);
  const link = blockSchema.marks.link!;
  const mark = link.isInSet($pos.marks()) ?? ($pos.nodeAfter ? link.isInSet($pos.nodeAfter.marks) : undefined);
  if (!mark) return null;
  const row = $pos.parent;
  const start = $pos.start();
  let from = -1;
  let to = -1;
  row.forEach((child, offset) => {
    const a = start + offset;
    const b = a + child.nodeSize;
    if (mark.isInSet(child.marks)) {
      if (from < 0 || a > to) {
        if (a <= pos && pos <= b) {
          from = a;
          to = b;
        } else if (from < 0 || to < pos) {
          from = a;
          to = b;
        }
      } else to = b;
    }
  });
  return from >= 0 && from <= pos && pos <= to ? { from, to, target: mark.attrs.target as string } : null;
}

/** The target of the link at the caret, if any. */
export function linkAtCaret(host: LinkHost): string | null {
  return linkAround(host, host.view.state.selection.from)?.target ?? null;
}

export function openLink(host: LinkHost): void {
  if (!canLink(host)) return;
  const { from, to } = host.view.state.selection;
  const around = linkAround(host, from);
  host.show({ type: 'link', from, to, revision: host.page().revision, target: around?.target ?? null, id: host.current() ?? '', point: host.caretRect() });
}

/** Saves the open link dialog. */
export function setLink(host: LinkHost, url: string, label?: string): void {
  const menu = host.menu();
  const state = host.view.state;
  if (!menu || menu.type !== 'link' || host.composing() || host.stale() || !canLink(host) || menu.revision !== host.page().revision || state.selection.from !== menu.from || state.selection.to !== menu.to) {
    host.props().onError('stale_edit');
    return;
  }
  if (!isSafeLink(url)) {
    host.props().onError('invalid_url');
    return;
  }
  host.hideMenu();
  const around = linkAround(host, menu.from);
  if (menu.from === menu.to && !around) {
    const text = label?.trim() || url;
    const marks = blockSchema.marks.link!.create({ target: url }).addToSet(state.storedMarks ?? state.selection.$from.marks());
    host.page().boundary();
    host.dispatch(state.tr.insert(menu.from, blockSchema.text(text, marks)), true);
    host.page().boundary();
    return;
  }
  const range = menu.from === menu.to && around ? around : { from: menu.from, to: menu.to };
  setLinkRange(host, range.from, range.to, url);
}

export function setLinkRange(host: LinkHost, from: number, to: number, url: string): void {
  const link = blockSchema.marks.link!;
  const tr = host.view.state.tr.removeMark(from, to, link).addMark(from, to, link.create({ target: url }));
  host.page().boundary();
  host.dispatch(tr, true);
  host.page().boundary();
}

export function unlink(host: LinkHost): void {
  const menu = host.menu();
  const { from, to } = host.view.state.selection;
  const range = (from === to ? linkAround(host, from) : null) ?? { from, to };
  if (menu?.type === 'link') host.hideMenu();
  host.page().boundary();
  host.dispatch(host.view.state.tr.removeMark(range.from, range.to, blockSchema.marks.link!), true);
  host.page().boundary();
}
