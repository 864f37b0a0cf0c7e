// Document positions of the rows against page text offsets. Row k of the document shows block k
// of the page; inside a row, positions go through the row's projection and the block's own
// line ends.

import type { Node } from 'prosemirror-model';
import type { PageDoc, Row } from '../../workspace/document/pagedoc';
import { fromLFOffset, projectionOf, toLFOffset, type Projection } from './projection';

/** Position of row k's opening token. */
export function rowStart(doc: Node, k: number): number {
  let pos = 0;
  for (let j = 0; j < k && j < doc.childCount; j++) pos += doc.child(j).nodeSize;
  return pos;
}

/** Row index and visible offset of a document position. */
export function rowOffset(doc: Node, pos: number): { row: number; offset: number } {
  const at = Math.max(0, Math.min(doc.content.size, pos));
  let start = 0;
  for (let k = 0; k < doc.childCount; k++) {
    const size = doc.child(k).nodeSize;
    if (at < start + size || k === doc.childCount - 1) {
      return { row: k, offset: Math.max(0, Math.min(size - 2, at - start - 1)) };
    }
    start += size;
  }
  return { row: 0, offset: 0 };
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
  return offsetInBlock(block, projectionOf(doc.child(row), block.text), offset, bias);
}

/** Document position of a page offset, in a document in step with the page. */
export function docPosition(page: PageDoc, doc: Node, offset: number): number {
  const k = Math.min(page.rowIndexAt(offset), doc.childCount - 1);
  const block = page.rowAt(k);
  if (!block) return 1;
  const row = doc.child(k);
  const inside = Math.max(0, Math.min(block.text.length, offset - block.start - block.prefix.length));
  const visible = projectionOf(row, block.text).view(toLFOffset(block.text, inside));
  return rowStart(doc, k) + 1 + Math.min(visible, row.content.size);
}
