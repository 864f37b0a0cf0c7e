// Ctrl+Z and Ctrl+Shift+Z (Ctrl+Y) in the detail's text fields. The web view leaves these keys
// without their editing command, so the field's own undo history is asked for directly; it
// holds typing and the toolbar's edits alike, since both go in as typed text.

export interface UndoKey {
  readonly key: string;
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

/** `undo`, `redo` or null for a key chord. */
export function undoCommand(event: UndoKey, mac: boolean): 'undo' | 'redo' | null {
  const mod = mac ? event.metaKey : event.ctrlKey;
  if (!mod || event.altKey || (mac ? event.ctrlKey : event.metaKey)) return null;
  const key = event.code === 'KeyZ' || event.key.toLowerCase() === 'z' ? 'z' : event.code === 'KeyY' || event.key.toLowerCase() === 'y' ? 'y' : null;
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !mac && !event.shiftKey) return 'redo';
  return null;
}

/** Runs the field's undo or redo for the chord; true when the key was one of them. */
export function fieldUndo(event: UndoKey & { preventDefault(): void }, mac: boolean): boolean {
  const command = undoCommand(event, mac);
  if (!command) return false;
  event.preventDefault();
  document.execCommand(command);
  return true;
}
