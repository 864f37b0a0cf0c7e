// An editor made with `autoFocus` takes the focus when it is built, which can be a while after
// the page was asked for (its text loading, its code arriving). A field the user has put the
// focus in meanwhile keeps it: the keys typed there must not land in the page.

const TEXT_INPUTS = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', '']);

function typing(element: Element): boolean {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) return TEXT_INPUTS.has(element.type) && !element.readOnly && !element.disabled;
  if (element instanceof HTMLSelectElement) return !element.disabled;
  return element instanceof HTMLElement && element.isContentEditable;
}

/** Whether the focus is in a field outside `root` that the user can type in. */
export function typingElsewhere(root: Element): boolean {
  const active = root.ownerDocument.activeElement;
  return !!active && active.isConnected && !root.contains(active) && typing(active);
}
