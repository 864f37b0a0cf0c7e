// Which bar the phone layout docks at the bottom of the work area.

/**
 * Focus where the text bar belongs: in the text of the page editor (block or source), not in a
 * block's preview, the page header or a peek; or in the bar itself, whose buttons keep it.
 */
export function textBarFocus(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest('.mobile-tools')) return true;
  if (!element.closest('.workspace-view') || element.closest('.page-header, .block-preview, .page-peek')) return false;
  return !!element.closest('.block-editor, .source-editor .cm-content');
}
