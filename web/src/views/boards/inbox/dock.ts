// Whether the "Personal cards" dock is shown beside the boards of this window. One switch for
// the window: the toolbar and the options menu flip it, the board view draws the dock.

import { useSyncExternalStore } from 'react';

let shown = false;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function setDock(on: boolean): void {
  if (on === shown) return;
  shown = on;
  for (const listener of [...listeners]) listener();
}

export function useDock(): boolean {
  return useSyncExternalStore(subscribe, () => shown);
}
