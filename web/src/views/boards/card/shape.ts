// How a card's detail opens: a titled card that is not an inbox card as a wide dialog over the
// window, a card linked to a page line without a title, and an inbox card, in the side panel.
// The window asks this before the detail's own code has loaded.

import type { CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';

// A card deleted while its detail is open keeps the detail's shape for its last message.
const shapes = new Map<string, boolean>();

/** A titled card that is not an inbox card: the kind the wide dialog shows. */
export function isDialogCard(card: CardRecord): boolean {
  const titled = hasTitle(card);
  const inbox = card.data.inboxAt !== undefined && card.data.inboxAt !== null;
  return titled && !inbox;
}

export function opensAsDialog(id: string, card: CardRecord | undefined): boolean {
  if (!card) return shapes.get(id) ?? false;
  const dialog = isDialogCard(card);
  shapes.set(id, dialog);
  return dialog;
}
