// Bookmarks between the source editor and the page: a block, an offset in it and a relative
// position that follows edits, the same form the block editor keeps.

import type { PageDoc } from '../../workspace/document/pagedoc';
import type { Bookmark } from '../editor/BlockEditor';

/** The page offset a bookmark stands for now. */
export function bookmarkOffset(page: PageDoc, bookmark: Bookmark): number {
  const block = page.block(bookmark.block);
  const relative = bookmark.relative ? page.locate(bookmark.relative) : undefined;
  if (block) {
    if (relative !== undefined && relative >= block.start && relative <= block.end) return relative;
    return Math.min(block.end, block.start + (Number.isInteger(bookmark.offset) ? Math.max(0, bookmark.offset) : 0));
  }
  return relative ?? 0;
}

export function bookmarkAt(page: PageDoc, offset: number): Bookmark {
  const block = page.rowAt(page.rowIndexAt(offset))!;
  const atEnd = offset === page.text.length && offset > 0;
  return { block: block.id, offset: Math.max(0, Math.min(block.raw.length, offset - block.start)), relative: page.position(offset, atEnd ? -1 : 0) };
}
