// What a Ctrl-, Cmd- or Shift-click does to the picked cards: toggle one, or with Shift the
// range from the last picked card when both are in the same list. At most 20 are picked for
// dragging; a card that cannot be snapshotted is refused.

import { DRAG_LIMIT } from './selection';

export interface PickOutcome<S> {
  readonly picked: Map<string, S>;
  /** Why a card was left out, when one was. */
  readonly refused?: 'limit' | 'read_only';
}

/**
 * `columns` are the visible cards of each column in order; `snapshot` makes a card's snapshot
 * or nothing when the user may not write it.
 */
export function pick<S>(picked: ReadonlyMap<string, S>, anchor: string | null, columns: readonly (readonly string[])[], id: string, range: boolean, snapshot: (id: string) => S | null): PickOutcome<S> {
  const next = new Map(picked);
  let refused: PickOutcome<S>['refused'];
  const add = (card: string): boolean => {
    if (next.has(card)) return true;
    if (next.size >= DRAG_LIMIT) {
      refused = 'limit';
      return false;
    }
    const snap = snapshot(card);
    if (snap === null) {
      refused = 'read_only';
      return false;
    }
    next.set(card, snap);
    return true;
  };
  const column = columns.find((cards) => cards.includes(id));
  const same = anchor !== null && picked.has(anchor) && !!column?.includes(anchor);
  if (range && same) {
    const from = column!.indexOf(anchor!);
    const to = column!.indexOf(id);
    const [low, high] = from < to ? [from, to] : [to, from];
    for (let row = low; row <= high; row++) if (!add(column![row]!)) break;
  } else if (next.has(id)) next.delete(id);
  else add(id);
  return { picked: next, refused };
}
