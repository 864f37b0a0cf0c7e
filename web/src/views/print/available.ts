// Kept apart from the printer so the window menu can ask without loading the renderer.

/** Whether this web view prints and takes frames with inline documents. */
export function canPrint(): boolean {
  return typeof window !== 'undefined' && typeof window.print === 'function' && typeof HTMLIFrameElement !== 'undefined' && 'srcdoc' in HTMLIFrameElement.prototype;
}
