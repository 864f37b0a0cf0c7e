// "Add to card": the parts a card can take more of where it is shown, in the menu's order.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { canAddAttachments } from './attachments/model';
import { CHECKLISTS, listsOf } from './checklists/model';
import { canPickMembers } from './people/CardMembers';
import { scheduleVisible } from './schedule/form';

export type AddPart = 'labels' | 'dates' | 'checklist' | 'members' | 'attachments';

/** The entries of "Add to card" for the card on `board`, whose label rows are `labelRows`. */
export function addParts(w: Work, card: CardRecord, board: BoardRecord | null, labelRows: readonly BoardRecord[]): AddPart[] {
  const parts: AddPart[] = [];
  if (board && labelRows.some((row) => row.id === board.id) && (board.data.labels ?? []).length > 0) parts.push('labels');
  if (hasTitle(card) && scheduleVisible(w, card)) parts.push('dates');
  if (hasTitle(card) && listsOf(card).length < CHECKLISTS) parts.push('checklist');
  if (canPickMembers(w, card)) parts.push('members');
  if (canAddAttachments(w, card)) parts.push('attachments');
  return parts;
}
