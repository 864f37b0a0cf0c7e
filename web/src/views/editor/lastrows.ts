// The rows a page's block editor showed as it ended (the editor's document, not its elements),
// kept for the page's next opening (its tab closed and opened again): making every row anew costs
// a long page's opening a good part of its script.

import type { Node } from 'prosemirror-model';
import type { PageDoc } from '../../workspace/document/pagedoc';

/** Pages whose last rows are kept: the latest ended. */
export const KEPT_ROWS = 4;

/** The rows an ended block editor showed, and the page revision they show. */
export interface ShownRows {
  revision: number;
  doc: Node;
}

const rowsShown = new WeakMap<PageDoc, ShownRows>();
/** The pages whose rows are kept, oldest first; held weakly, so a page the window lets go takes its rows along. */
const order: WeakRef<PageDoc>[] = [];

/** Keeps the rows an editor showed as it ended; the oldest kept beyond the limit go. */
export function keepRows(page: PageDoc, shown: ShownRows): void {
  rowsShown.set(page, shown);
  const at = order.findIndex((held) => held.deref() === page);
  if (at >= 0) order.splice(at, 1);
  order.push(new WeakRef(page));
  while (order.length > KEPT_ROWS) {
    const old = order.shift()!.deref();
    if (old) rowsShown.delete(old);
  }
}

/** The rows the page's last block editor showed, while they are kept. */
export function shownRows(page: PageDoc): ShownRows | undefined {
  return rowsShown.get(page);
}
