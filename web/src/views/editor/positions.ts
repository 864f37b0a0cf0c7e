// Document positions of the rows against page text offsets. Row k of the document shows block k
// of the page; inside a row, positions go through the row's projection and the block's own
// line ends. Rows sit in chunks (doc > chunk > row) so that the view and the engine walk a few
// hundred chunks on a key, not every row: `rowsOf` gives the rows by index over them.

import type { Node } from 'prosemirror-model';
import type { PageDoc, Row } from '../../workspace/document/pagedoc';
import { fromLFOffset, projectionOf, toLFOffset, type Projection } from './projection';

/** The rows of a document by index, across its chunks; made once per document node. */
export class RowList {
  /** Index of each chunk's first row, and one past the last row at the end. */
  private readonly firsts: number[];
  /** Position of each chunk's opening token. */
  private readonly starts: number[];

  constructor(readonly doc: Node) {
    const firsts: number[] = [];
    const starts: number[] = [];
    let rows = 0;
    let pos = 0;
    doc.forEach((chunk) => {
      firsts.push(rows);
      starts.push(pos);
      rows += chunk.childCount;
      pos += chunk.nodeSize;
    });
    firsts.push(rows);
    this.firsts = firsts;
    this.starts = starts;
  }

  get childCount(): number {
    return this.firsts[this.firsts.length - 1]!;
  }

  /** Index of the chunk holding row k. */
  chunkOf(k: number): number {
    const f = this.firsts;
    let lo = 0;
    let hi = f.length - 2;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (f[mid]! <= k) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** The first row index of chunk c. */
  firstRow(c: number): number {
    return this.firsts[c]!;
  }

  /** Position of chunk c's opening token. */
  chunkStart(c: number): number {
    return this.starts[c]!;
  }

  child(k: number): Node {
    const row = this.maybeChild(k);
    if (!row) throw new RangeError(`Row ${k} out of range (${this.childCount} rows)`);
    return row;
  }

  maybeChild(k: number): Node | null {
    if (k < 0 || k >= this.childCount) return null;
    const c = this.chunkOf(k);
    return this.doc.child(c).child(k - this.firsts[c]!);
  }

  /** Position of row k's opening token (the document's end after the last row). */
  start(k: number): number {
    if (k >= this.childCount) return this.doc.content.size;
    const c = this.chunkOf(Math.max(0, k));
    return this.starts[c]! + 1 + offsetsOf(this.doc.child(c))[k - this.firsts[c]!]!;
  }

  /** Row index and visible offset of a document position. */
  at(pos: number): { row: number; offset: number } {
    const n = this.childCount;
    if (n === 0) return { row: 0, offset: 0 };
    const p = Math.max(0, Math.min(this.doc.content.size, pos));
    const s = this.starts;
    let lo = 0;
    let hi = s.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (s[mid]! <= p) lo = mid;
      else hi = mid - 1;
    }
    const chunk = this.doc.child(lo);
    const offsets = offsetsOf(chunk);
    const inside = p - s[lo]! - 1;
    let j = 0;
    while (j + 1 < chunk.childCount && offsets[j + 1]! <= inside) j++;
    const size = chunk.child(j).nodeSize;
    return { row: this.firsts[lo]! + j, offset: Math.max(0, Math.min(size - 2, inside - offsets[j]! - 1)) };
  }

  forEach(f: (row: Node, k: number) => void): void {
    let k = 0;
    this.doc.forEach((chunk) => chunk.forEach((row) => f(row, k++)));
  }

  /** Every row, in order. */
  all(): Node[] {
    const out: Node[] = [];
    this.forEach((row) => out.push(row));
    return out;
  }
}

const lists = new WeakMap<Node, RowList>();
const chunkOffsets = new WeakMap<Node, number[]>();

/** Offsets of a chunk's rows inside it. */
function offsetsOf(chunk: Node): number[] {
  let out = chunkOffsets.get(chunk);
  if (!out) {
    out = [];
    let at = 0;
    chunk.forEach((row) => {
      out!.push(at);
      at += row.nodeSize;
    });
    chunkOffsets.set(chunk, out);
  }
  return out;
}

export function rowsOf(doc: Node): RowList {
  let list = lists.get(doc);
  if (!list) {
    list = new RowList(doc);
    lists.set(doc, list);
  }
  return list;
}

/** Position of row k's opening token. */
export function rowStart(doc: Node, k: number): number {
  return rowsOf(doc).start(k);
}

/** Row index and visible offset of a document position. */
export function rowOffset(doc: Node, pos: number): { row: number; offset: number } {
  return rowsOf(doc).at(pos);
}

/** Position of the first character of row k, and of the end of its text. */
export function rowContent(doc: Node, k: number): { from: number; to: number } {
  const from = rowStart(doc, k) + 1;
  return { from, to: from + rowsOf(doc).child(k).content.size };
}

/** Page offset of a visible offset in block `block` shown with `projection`. */
export function offsetInBlock(block: Row, projection: Projection, offset: number, bias: number): number {
  return block.start + block.prefix.length + fromLFOffset(block.text, projection.raw(offset, bias));
}

/** Page offset of a document position, in a document in step with the page. */
export function pageOffset(page: PageDoc, doc: Node, pos: number, bias = 0): number {
  const { row, offset } = rowOffset(doc, pos);
  const block = page.rowAt(row);
  if (!block) return page.text.length;
  return offsetInBlock(block, projectionOf(rowsOf(doc).child(row), block.text), offset, bias);
}

/** Document position of a page offset, in a document in step with the page. */
export function docPosition(page: PageDoc, doc: Node, offset: number): number {
  const rows = rowsOf(doc);
  const k = Math.min(page.rowIndexAt(offset), rows.childCount - 1);
  const block = page.rowAt(k);
  if (!block) return 2;
  const row = rows.child(k);
  const inside = Math.max(0, Math.min(block.text.length, offset - block.start - block.prefix.length));
  const visible = projectionOf(row, block.text).view(toLFOffset(block.text, inside));
  return rowStart(doc, k) + 1 + Math.min(visible, row.content.size);
}
