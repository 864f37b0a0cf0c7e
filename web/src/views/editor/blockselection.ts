// Whole blocks selected in the block editor: the view's text selection over the rows, with the
// rows marked `block-selected` while that selection stands.

import { TextSelection, type Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { rowsOf, rowStart } from './positions';
import type { BlockView } from './rowview';

/** What a block selection needs of the editor. */
export interface BlockSelectionHost {
  readonly view: EditorView;
  /** The row views drawn, by block id. */
  readonly rows: ReadonlyMap<string, BlockView>;
  page(): PageDoc;
}

export class BlockSelection {
  /** Block selection in progress (block ids). */
  blocks: { anchor: string; head: string } | null = null;
  private range = { from: 0, to: 0 };

  constructor(private readonly host: BlockSelectionHost) {}

  select(anchor: string, head: string): void {
    const { view, rows } = this.host;
    const page = this.host.page();
    const doc = view.state.doc;
    const a = page.rowIndex(anchor);
    const h = page.rowIndex(head);
    if (a < 0 || h < 0) return;
    const lo = Math.min(a, h);
    const hi = Math.max(a, h);
    const from = rowStart(doc, lo) + 1;
    const to = rowStart(doc, hi) + rowsOf(doc).child(hi).nodeSize - 1;
    this.blocks = null;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, from, to)).scrollIntoView());
    this.blocks = { anchor, head };
    this.range = { from, to };
    for (const [id, row] of rows) {
      const k = page.rowIndex(id);
      row.dom.classList.toggle('block-selected', k >= lo && k <= hi);
    }
  }

  /** A block selection stands while the view's selection is the one it made. */
  follow(tr: Transaction): void {
    const { from, to } = tr.selection;
    if (tr.docChanged || from !== this.range.from || to !== this.range.to) this.end();
  }

  end(): void {
    if (!this.blocks) return;
    this.blocks = null;
    for (const row of this.host.rows.values()) row.dom.classList.remove('block-selected');
  }
}
