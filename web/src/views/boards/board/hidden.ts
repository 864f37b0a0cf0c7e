// A card that a change took out of the filtered board while it stays on it: which card, what
// the change wrote, and the undo that puts the values from before it back.

import { fail } from '../../../shell/host/errors';
import { undoPatch, type CardRecord, type Patch } from '../../../workspace/cards/cards';
import { hiddenOn } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import type { BoardModel } from './model';

/** The card as the earlier model held it and as it is now, when the filters showed it then and hide it now. */
export function hiddenByChange(before: BoardModel, after: BoardModel, id: string): { before: CardRecord; after: CardRecord } | null {
  if (!before.shown.has(id) || after.shown.has(id) || before.board.id !== after.board.id) return null;
  const now = after.cards.find((card) => card.id === id);
  // A card archived, in a closed list or off the board is gone from it, not hidden by a filter.
  if (!now || hiddenOn(after.board)(now)) return null;
  const held = before.cards.find((card) => card.id === id);
  return held && held !== now ? { before: held, after: now } : null;
}

/** The keys whose values differ between the two records, with the values of `after`. */
export function changedKeys(before: CardRecord, after: CardRecord): Patch {
  const patch: Record<string, unknown> = {};
  for (const key of new Set([...Object.keys(before.data), ...Object.keys(after.data)])) {
    const value = after.data[key] ?? null;
    if (JSON.stringify(before.data[key] ?? null) === JSON.stringify(value)) continue;
    // Keys come from card files: `__proto__` must stay a key, not become the prototype.
    Object.defineProperty(patch, key, { value, writable: true, enumerable: true, configurable: true });
  }
  return patch as Patch;
}

/** Puts back what the card held before the change, while every key still holds what the change left. */
export function undoHidden(work: Work, before: CardRecord, after: CardRecord): void {
  const now = work.data.tasks[after.id];
  if (!now) fail('stale_edit');
  if (work.closed || !work.canWriteCard(now)) fail('read_only');
  const back = undoPatch(before, after, changedKeys(before, after), now);
  work.changeCard(now, back, false, false, false);
}
