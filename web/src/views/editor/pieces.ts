// Rows of many thousand characters drawn in pieces. The web view lays a paragraph out again from a
// change to its end, and a run without spaces costs it several times its length, so a key in a row
// of 100,000 characters takes it a fifth of a second, and one of 15 MB several. Drawn as blocks of
// some thousand characters each, a key lays out one piece, and pieces off screen are not laid out
// at all (`content-visibility` in the sheet) until they come near it. A piece ends after a line
// break or a space where it can, so its own line ends fall where the text would break anyway.
// Pieces are not smaller: on every move of the selection the engine looks at each skipped piece
// at a cost that grows with their number squared (at 4,096 characters a 15 MB row took it a
// quarter of a second a key).
//
// A block of plain text (code) is drawn in pieces from a shorter length, with pieces of a screen or
// two of lines: it is one run that the web view lays out whole, so a fence of some hundred lines
// held up a page's first frame and every key typed in it. Such a row is cut into a few dozen
// pieces at most, far from where their number costs the engine.

import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { LONG_ROW } from './projection';
import { isRichKind } from './schema';

/** Characters a piece holds at least (its end moves on to a break within a fifth more). */
export const PIECE = 16_384;
/** Characters of a plain text row (code) past which it is drawn in pieces. */
export const PLAIN_ROW = 8_192;
/** Characters a piece holds at least: about a hundred lines of code. */
const SMALL_PIECE = 4_096;
/** Pieces a row is cut into before they grow past `SMALL_PIECE`. */
const PIECES = 16;

/** The size of the pieces of a row of `length` characters: small for a row of some thousand lines, `PIECE` for a long one. */
export function pieceSize(length: number): number {
  return Math.min(PIECE, Math.max(SMALL_PIECE, Math.ceil(length / PIECES)));
}
/** Characters of a line in the reading column, for a piece's height before it is first drawn. */
const COLUMN = 80;

const piecesKey = new PluginKey<Pieces>('rowPieces');

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;

/** Where the pieces of a text end: each after a line break, else a space, near `size` characters. */
export function pieceEnds(text: string, size = PIECE): number[] {
  const ends: number[] = [];
  const n = text.length;
  let at = 0;
  while (n - at > size + size / 5) {
    const from = at + size;
    const limit = from + size / 5;
    // The search stays within the piece's last fifth: a text without breaks is not walked to its
    // end for every piece.
    let end = from - 1;
    let space = -1;
    for (let k = from; k < limit; k++) {
      const c = text.charCodeAt(k);
      if (c === 10) {
        end = k;
        space = -2;
        break;
      }
      if (c === 32 && space === -1) space = k;
    }
    if (space >= 0) end = space;
    end++;
    // Never between the halves of a surrogate pair.
    if (isHigh(text.charCodeAt(end - 1))) end++;
    ends.push(end);
    at = end;
  }
  ends.push(n);
  return ends;
}

/** Whether a row is drawn in pieces: a long row shown as one run of text (the only kind that long). */
function pieced(row: Node): boolean {
  const limit = isRichKind(row.attrs.kind as string) ? LONG_ROW : PLAIN_ROW;
  return row.content.size > limit && row.childCount === 1 && row.firstChild!.isText;
}

/** Lines a piece of text takes in the reading column, for its height before it is first drawn. */
function linesOf(text: string, from: number, to: number): number {
  let breaks = 0;
  for (let k = text.indexOf('\n', from); k >= 0 && k < to; k = text.indexOf('\n', k + 1)) breaks++;
  return Math.max(Math.ceil((to - from) / COLUMN), breaks + 1);
}

function piece(from: number, to: number, first: boolean, lines: number, drawn = false): Decoration {
  return Decoration.inline(
    from,
    to,
    {
      nodeName: 'span',
      class: drawn ? 'row-piece piece-drawn' : 'row-piece',
      style: `contain-intrinsic-block-size: auto ${(lines * 1.6).toFixed(1)}em`,
    },
    // Text typed at a piece's end joins it; at the row's start, the first piece.
    { inclusiveStart: first, inclusiveEnd: true, piece: true, first, drawn, lines },
  );
}

function piecesOf(row: Node, start: number): Decoration[] {
  const text = row.textContent;
  const out: Decoration[] = [];
  let from = 0;
  for (const end of pieceEnds(text, pieceSize(text.length))) {
    out.push(piece(start + from, start + end, from === 0, linesOf(text, from, end)));
    from = end;
  }
  return out;
}

/** Whether the pieces found over a row still cover it end to end, none too large. */
function cover(found: readonly Decoration[], start: number, end: number): boolean {
  if (found.length === 0) return false;
  // A piece that typing or a paste grew to twice its size is cut again.
  const largest = 2 * pieceSize(end - start);
  const list = [...found].sort((a, b) => a.from - b.from);
  let at = start;
  for (const d of list) {
    if (d.from !== at || d.to - d.from > largest) return false;
    at = d.to;
  }
  return at === end;
}

/** The rows of `doc` that hold a position in one of `ranges`, with their start positions. */
function rowsIn(doc: Node, ranges: readonly [number, number][]): Map<number, Node> {
  const rows = new Map<number, Node>();
  for (const [a, b] of ranges) {
    const from = Math.max(0, Math.min(a, doc.content.size));
    const to = Math.max(from, Math.min(b, doc.content.size));
    doc.nodesBetween(from, to, (node, pos) => {
      if (node.type.name !== 'row') return true;
      rows.set(pos, node);
      return false;
    });
  }
  return rows;
}

/** The ranges of the new document that a transaction changed. */
function changedRanges(tr: Transaction): [number, number][] {
  let ranges: [number, number][] = [];
  for (const map of tr.mapping.maps) {
    ranges = ranges.map(([a, b]) => [map.map(a, -1), map.map(b, 1)]);
    map.forEach((_a, _b, from, to) => ranges.push([from, to]));
  }
  return ranges;
}

/** The pieces again over the rows a transaction changed. */
function repiece(set: DecorationSet, tr: Transaction): DecorationSet {
  let next = set.map(tr.mapping, tr.doc);
  for (const [pos, row] of rowsIn(tr.doc, changedRanges(tr))) {
    const start = pos + 1;
    const end = start + row.content.size;
    const found = next.find(start, end, (spec) => spec.piece === true);
    if (!pieced(row)) {
      if (found.length) next = next.remove(found);
      continue;
    }
    if (cover(found, start, end)) continue;
    if (found.length) next = next.remove(found);
    next = next.add(tr.doc, piecesOf(row, start));
  }
  return next;
}

/** The piece holding a position (at a piece's end, that piece). */
function pieceAt(set: DecorationSet, pos: number): Decoration | undefined {
  const found = set.find(pos, pos, (spec) => spec.piece === true);
  return found.find((d) => d.from <= pos && pos < d.to) ?? found.find((d) => d.to === pos);
}

function redrawn(d: Decoration, drawn: boolean): Decoration {
  const spec = d.spec as { first: boolean; lines: number };
  return piece(d.from, d.to, spec.first, spec.lines, drawn);
}

interface Pieces {
  set: DecorationSet;
  /** Where the piece holding the caret starts, which is always laid out; -1 when none does. */
  drawn: number;
}

/**
 * The piece holding the caret is always laid out, at once: the engine measures and places a caret
 * in a piece it skips among the stand-in sizes, so a caret moved far (a search hit, an undo) would
 * be scrolled to and drawn in the wrong place until the next frame.
 */
function follow(value: Pieces, tr: Transaction, doc: Node): Pieces {
  let { set, drawn } = value;
  if (drawn >= 0 && tr.docChanged) drawn = tr.mapping.map(drawn, 1);
  const was = drawn >= 0 ? set.find(drawn, drawn, (spec) => spec.drawn === true)[0] : undefined;
  const now = pieceAt(set, tr.selection.head);
  if (was && now && was.from === now.from && was.to === now.to) return { set, drawn: was.from };
  if (was) set = set.remove([was]).add(doc, [redrawn(was, false)]);
  if (!now) return { set, drawn: -1 };
  const fresh = pieceAt(set, tr.selection.head)!;
  return { set: set.remove([fresh]).add(doc, [redrawn(fresh, true)]), drawn: fresh.from };
}

function initial(state: EditorState): DecorationSet {
  const all: Decoration[] = [];
  state.doc.descendants((node, pos) => {
    if (node.type.name !== 'row') return true;
    if (pieced(node)) all.push(...piecesOf(node, pos + 1));
    return false;
  });
  return DecorationSet.create(state.doc, all);
}

/** Whether the page ends in a row drawn in pieces, where the engine would not find the end. */
function endsInPieces(state: EditorState): boolean {
  const end = Selection.atEnd(state.doc).head;
  return pieceAt(piecesKey.getState(state)!.set, end) !== undefined;
}

export function piecesPlugin(): Plugin<Pieces> {
  return new Plugin<Pieces>({
    key: piecesKey,
    state: {
      init: (_config, state) => ({ set: initial(state), drawn: -1 }),
      apply(tr, value) {
        if (!tr.docChanged && !tr.selectionSet) return value;
        const set = tr.docChanged ? repiece(value.set, tr) : value.set;
        return follow({ set, drawn: value.drawn }, tr, tr.doc);
      },
    },
    props: {
      decorations: (state) => piecesKey.getState(state)!.set,
      // Ctrl+End into pieces the engine skipped: it would stop at the end of the last one drawn.
      handleKeyDown(view, e) {
        if (e.key !== 'End' || !e.ctrlKey || e.altKey || e.metaKey || !endsInPieces(view.state)) return false;
        const { doc, selection } = view.state;
        const end = Selection.atEnd(doc).head;
        view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, e.shiftKey ? selection.anchor : end, end)).scrollIntoView());
        return true;
      },
    },
  });
}
