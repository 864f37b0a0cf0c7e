// The editors of pages shown lately, kept alive while their tabs live: coming back to a tab, or
// switching between a page's blocks and its source, shows the editor as it was instead of
// building it again. A few of each kind at most, the oldest destroyed first: a block editor holds
// its page's rows in the DOM, a source editor a copy of its text.

import type { PageDoc } from '../../workspace/document/pagedoc';
import type { BlockEditor } from './BlockEditor';

export const KEPT_EDITORS = 4;

/** An editor that can leave its mount alive, or end. */
export interface Keepable {
  detach(): void;
  destroy(): void;
}

const all: Kept<Keepable>[] = [];

/** The kept editors of one kind, by page document. */
export class Kept<T extends Keepable> {
  private readonly held = new Map<PageDoc, T>();

  constructor(private readonly limit = KEPT_EDITORS) {
    all.push(this);
  }

  /** Detaches the editor of `doc` and keeps it; the oldest kept beyond the limit is destroyed. */
  keep(doc: PageDoc, editor: T): void {
    editor.detach();
    const old = this.held.get(doc);
    if (old !== editor) old?.destroy();
    this.held.delete(doc);
    this.held.set(doc, editor);
    for (const [page, held] of this.held) {
      if (this.held.size <= this.limit) break;
      this.held.delete(page);
      held.destroy();
    }
  }

  /** The kept editor of `doc`, no longer kept: its caller shows it. */
  take(doc: PageDoc): T | undefined {
    const editor = this.held.get(doc);
    this.held.delete(doc);
    return editor;
  }

  drop(gone: (doc: PageDoc) => boolean): void {
    for (const [doc, editor] of this.held) {
      if (!gone(doc)) continue;
      this.held.delete(doc);
      editor.destroy();
    }
  }
}

const blocks = new Kept<BlockEditor>();

export function keepEditor(doc: PageDoc, editor: BlockEditor): void {
  blocks.keep(doc, editor);
}

export function takeEditor(doc: PageDoc): BlockEditor | undefined {
  return blocks.take(doc);
}

/** Destroys the kept editors, of every kind, whose page `gone` tells is no longer shown in a tab. */
export function dropEditors(gone: (doc: PageDoc) => boolean): void {
  for (const kept of all) kept.drop(gone);
}
