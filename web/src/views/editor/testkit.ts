// Test set-up shared by the editor's logic tests: a page, its rows, and view transactions run
// through the page as the controller would.

import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { PageDoc } from '../../workspace/document/pagedoc';
import { docFor } from './projection';
import { blockSchema } from './schema';
import { docPosition, rowStart } from './positions';
import { applyTransaction, type Caret, type EditContext } from './transactions';

/** A page with its rows, and a way to run a view transaction through the page. */
export function setup(text: string, linked: string[] = []) {
  const page = PageDoc.open(text);
  const ctx: EditContext = { page, linked: (id) => linked.includes(id) };
  let state = EditorState.create({ doc: docFor(page.blocks), schema: blockSchema });
  const sync = (caret?: Caret) => {
    const doc = docFor(page.blocks, state.doc);
    const selection = caret
      ? TextSelection.create(doc, docPosition(page, doc, caret.anchor), docPosition(page, doc, caret.head))
      : undefined;
    state = EditorState.create({ doc, schema: blockSchema, selection });
  };
  return {
    page,
    ctx,
    get state() {
      return state;
    },
    /** Row k's position at visible offset v. */
    pos: (k: number, v: number) => rowStart(state.doc, k) + 1 + v,
    select(from: number, to = from) {
      state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, from, to)));
    },
    run(make: (s: EditorState) => Transaction | null) {
      const tr = make(state);
      if (!tr) return null;
      const after = tr.doc;
      const caret = applyTransaction(ctx, state.doc, after, { head: tr.selection.head, anchor: tr.selection.anchor });
      sync(caret);
      return caret;
    },
    command(body: (doc: typeof state.doc) => Caret | void | null) {
      const caret = body(state.doc);
      sync(caret ?? undefined);
      return caret;
    },
    ids: () => page.blocks.map((b) => b.id),
  };
}

