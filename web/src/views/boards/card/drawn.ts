// Which redraw of the window the card's body has taken in. The body follows the window at a lower
// priority, so typing beside the panel is not held up by it; a change of what the body shows is
// drawn at once and counts as the redraw it was made in, so the low-priority pass that catches
// up afterwards finds nothing new.

import { useDeferredValue, useRef } from 'react';

/** `current` (a value new at every redraw of the window) when `shown` changed since the last render, else its deferred value. */
export function useDrawnRedraw<T>(current: T, shown: readonly unknown[]): T {
  const deferred = useDeferredValue(current);
  const held = useRef<readonly unknown[] | null>(null);
  const before = held.current;
  held.current = shown;
  const changed = before === null || before.length !== shown.length || shown.some((value, k) => value !== before[k]);
  return changed ? current : deferred;
}
