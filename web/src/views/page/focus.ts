// Whether a page's editor takes the focus when it is made. The editor is made anew on every mode
// switch and every time the page view mounts, so the view remembers, across those rebuilds,
// whether the focus was last in a page editor: writing goes on where it was.

/** A page editor of a tab, or one of the popovers it owns; not a peek's, not a preview or the fields inside it. */
const EDITOR = '.page-view .visual-editor, .page-view .source-editor, .page-view .source-text-menu, .page-view .source-link-prompt';
const NOT_EDITOR = '.page-peek, .block-preview, .page-meta';

export function inEditor(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest(EDITOR) && !target.closest(NOT_EDITOR);
}

/**
 * Follows the focus of one document. Focus moving anywhere else, or a click on a blank spot that
 * leaves it on nothing, ends the memory; the editor's own elements going away (a mode switch, a
 * closed menu) or the window losing the focus keep it.
 */
export class FocusMemory {
  private focused = false;
  private readonly onIn = (event: FocusEvent) => {
    this.focused = inEditor(event.target);
  };
  private readonly onOut = (event: FocusEvent) => {
    const left = event.target;
    if (!inEditor(left) || event.relatedTarget) return;
    // Decided once the focus has settled: removed elements and a window that lost the focus
    // keep the memory; an element still there with the focus on nothing ends it.
    setTimeout(() => {
      if (left instanceof Element && left.isConnected && this.document.activeElement !== left && !inEditor(this.document.activeElement)) this.focused = false;
    });
  };

  constructor(private readonly document: Document) {
    document.addEventListener('focusin', this.onIn, true);
    document.addEventListener('focusout', this.onOut, true);
    this.focused = inEditor(document.activeElement);
  }

  /** Whether the focus is, or was last, in a page editor. */
  get editor(): boolean {
    return this.focused || inEditor(this.document.activeElement);
  }

  dispose(): void {
    this.document.removeEventListener('focusin', this.onIn, true);
    this.document.removeEventListener('focusout', this.onOut, true);
  }
}

let shared: FocusMemory | null = null;

/** The memory of this window's document, started by the first page view. */
export function focusMemory(): FocusMemory {
  shared ??= new FocusMemory(document);
  return shared;
}

export interface AutoFocusState {
  peek: boolean;
  writable: boolean;
  /** A dialog is open: the window's popup, one of the page view's own or any open `dialog`. */
  dialog: boolean;
  /** The focus was in a page editor before the view was rebuilt. */
  hadFocus: boolean;
  /** A fine pointer and a window wider than 760 px. */
  desk: boolean;
}

export function autoFocus(state: AutoFocusState): boolean {
  return !state.peek && state.writable && !state.dialog && (state.hadFocus || state.desk);
}

/** A fine pointer and a window wider than 760 px: a desk, where the caret is wanted at once. */
export function deskDevice(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(pointer: fine)').matches && window.innerWidth > 760;
}
