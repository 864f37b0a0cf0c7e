// The one-click ways onto a cloud card from its menu: "Add me" for a titled card, whose people
// the card holds, and "Assign to me" for a page line's card on a cloud board, which has one
// assignee only.

import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import { activePeople, boardShared, everyone, MEMBERS, membersPoint, peopleOf, writableOn } from '../../model';

export type MeAction =
  | { readonly kind: 'add'; readonly state: 'ready' | 'on' | 'full' }
  | { readonly kind: 'assign'; readonly state: 'ready' | 'mine'; readonly assignee: string | null };

/** What the card's menu offers the signed-in user on the card shown on `boardId`, if anything. */
export function meAction(w: Work, card: CardRecord, boardId: string): MeAction | null {
  const me = w.user?.id ?? null;
  if (!w.connection || me === null || !boardShared(w, boardId) || !activePeople(w).has(me) || !writableOn(w, card, boardId)) return null;
  const people = peopleOf(card);
  if (hasTitle(card)) {
    if (card.data.inboxAt || w.cardShared(card) !== true || !membersPoint(w, card).allowed) return null;
    const all = everyone(people);
    return { kind: 'add', state: all.includes(me) ? 'on' : all.length > MEMBERS ? 'full' : 'ready' };
  }
  return { kind: 'assign', state: people.assignee === me ? 'mine' : 'ready', assignee: people.assignee };
}
