// Formats as transactions of the view: a mark name, a colour mark with its colour, or `clear`.

import type { Mark, MarkType, Node } from 'prosemirror-model';
import { TextSelection, type EditorState, type Transaction } from 'prosemirror-state';
import { isPaletteColor } from '../../workspace/document/inline';
import { blockSchema, isRichKind, type MarkName } from './schema';

const formatting: readonly MarkName[] = [
  'bold',
  'italic',
  'strike',
  'underline',
  'highlight',
  'superscript',
  'subscript',
  'color',
  'background',
  'inlineCode',
];

function richSelection(state: EditorState): boolean {
  const { from, to } = state.selection;
  let rich = true;
  state.doc.nodesBetween(from, Math.max(from, to), (node) => {
    if (node.type.name === 'row' && !isRichKind(node.attrs.kind as string)) rich = false;
    return node.type.name === 'doc' || node.type.name === 'chunk';
  });
  if (from === to) {
    const row = state.selection.$from.parent;
    if (!isRichKind(row.attrs.kind as string)) rich = false;
  }
  return rich;
}

function formatName(mark: Mark): string {
  const name = mark.type.name;
  return name === 'color' || name === 'background' ? `${name}:${mark.attrs.color as string}` : name;
}

/**
 * Names of the formats every text run of the selection carries (the caret's marks when empty).
 * `shown` gives a row as it is drawn: a row standing unbuilt may not hold its marks yet, and the
 * selection covers such a row whole.
 */
export function activeFormats(state: EditorState, shown: (row: Node) => Node = (row) => row): string[] {
  const { from, to, empty } = state.selection;
  const skip = (m: Mark) => m.type.name === 'link' || m.type.name === 'mention';
  if (empty) return (state.storedMarks ?? state.selection.$from.marks()).filter((m) => !skip(m)).map(formatName);
  let common: Mark[] | null = null;
  const take = (node: Node) => void (common = common === null ? node.marks.slice() : common.filter((m) => m.isInSet(node.marks)));
  state.doc.nodesBetween(from, to, (node) => {
    if (node.type.name === 'row' && shown(node) !== node) {
      shown(node).forEach(take);
      return false;
    }
    if (!node.isText) return true;
    take(node);
    return false;
  });
  return ((common ?? []) as Mark[]).filter((m) => !skip(m)).map(formatName);
}

/** The transaction of a format toggle, or null when it does nothing here. */
export function toggleFormat(state: EditorState, format: string): Transaction | null {
  if (!richSelection(state)) return null;
  const { from, to, empty } = state.selection;
  const tr = state.tr;
  if (format === 'clear') {
    if (empty) return tr.setStoredMarks([]);
    for (const name of formatting) tr.removeMark(from, to, blockSchema.marks[name]);
    return tr;
  }
  const [name, color] = format.split(':') as [string, string | undefined];
  if (name === 'link' || name === 'mention') return null;
  const type: MarkType | undefined = blockSchema.marks[name];
  if (!type || !formatting.includes(name as MarkName)) return null;
  if (name === 'color' || name === 'background') {
    if (color !== 'default' && !isPaletteColor(color)) return null;
    if (empty) {
      const marks = type.removeFromSet(state.storedMarks ?? state.selection.$from.marks());
      return tr.setStoredMarks(color === 'default' ? marks : type.create({ color }).addToSet(marks));
    }
    tr.removeMark(from, to, type);
    if (color !== 'default') tr.addMark(from, to, type.create({ color }));
    return tr;
  }
  const active = activeFormats(state).includes(name);
  if (empty) {
    let marks = state.storedMarks ?? state.selection.$from.marks();
    if (active) marks = type.removeFromSet(marks);
    else {
      if (name === 'superscript') marks = blockSchema.marks.subscript!.removeFromSet(marks);
      if (name === 'subscript') marks = blockSchema.marks.superscript!.removeFromSet(marks);
      marks = type.create().addToSet(marks);
    }
    return tr.setStoredMarks(marks);
  }
  if (active) return tr.removeMark(from, to, type);
  if (name === 'superscript') tr.removeMark(from, to, blockSchema.marks.subscript);
  if (name === 'subscript') tr.removeMark(from, to, blockSchema.marks.superscript);
  return tr.addMark(from, to, type.create());
}

export type CaseMode = 'sentence' | 'lower' | 'upper';

/** A text in the case asked for; `first` says whether its first letter starts the sentence. */
export function caseText(text: string, mode: CaseMode, first = true): string {
  if (mode === 'upper') return text.toUpperCase();
  const lower = text.toLowerCase();
  if (mode === 'lower' || !first) return lower;
  return lower.replace(/\p{L}/u, (c) => c.toUpperCase());
}

/**
 * The selection in another case, run by run so each keeps its marks, the selection kept around
 * it; null when nothing is selected or a row of the selection holds no formattable text.
 */
export function changeCase(state: EditorState, mode: CaseMode): Transaction | null {
  const { from, to, empty } = state.selection;
  if (empty || !richSelection(state)) return null;
  const tr = state.tr;
  let first = true;
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isText) return true;
    const start = Math.max(from, pos);
    const end = Math.min(to, pos + node.nodeSize);
    const text = node.text!.slice(start - pos, end - pos);
    const next = caseText(text, mode, first);
    if (/\p{L}/u.test(text)) first = false;
    if (next !== text) tr.replaceWith(tr.mapping.map(start), tr.mapping.map(end), blockSchema.text(next, node.marks));
    return false;
  });
  if (!tr.docChanged) return null;
  const anchor = tr.mapping.map(state.selection.anchor, state.selection.anchor <= state.selection.head ? -1 : 1);
  const head = tr.mapping.map(state.selection.head, state.selection.head < state.selection.anchor ? -1 : 1);
  return tr.setSelection(TextSelection.create(tr.doc, anchor, head));
}
