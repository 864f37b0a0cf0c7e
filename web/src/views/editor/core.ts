// What the block editor's sections (input, clipboard, links, menus, clicks) read of the editor,
// and the base of those kept as classes.

import type { Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { EditorProps } from './props';
import type { Caret, EditContext } from './transactions';

/** The editor as every section sees it: its view, its host's props and page, and its edits. */
export interface EditorCore {
  readonly view: EditorView;
  props(): EditorProps;
  page(): PageDoc;
  ctx(): EditContext;
  composing(): boolean;
  /** Whether the view shows an older page than the document holds. */
  stale(): boolean;
  /** The caret's block. */
  current(): string | null;
  dispatch(tr: Transaction, fromMenu?: boolean): void;
  act(edit: () => Caret | number | void | null): boolean;
}

export abstract class EditorPart<Host extends EditorCore> {
  constructor(protected readonly host: Host) {}

  protected get view(): EditorView {
    return this.host.view;
  }

  protected get page(): PageDoc {
    return this.host.page();
  }

  protected props(): EditorProps {
    return this.host.props();
  }
}
