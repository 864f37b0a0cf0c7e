// Changing a card's due date from a view (a calendar drop, a timeline key or drag, the table's
// due cell): the guard taken when the view offered the change, checked again right before it
// is written.

import { fail } from '../../../shell/host/errors';
import type { CardRecord, Patch } from '../../../workspace/cards/cards';
import { dayValue } from '../../../workspace/cards/schedule';
import type { Work } from '../../../workspace/work/work';
import { boardShared, cardPoint, checkCardField, writableOn, type CardPoint } from '../model';

export interface DueIntent {
  readonly point: CardPoint;
  readonly project: string;
  readonly connection: string | null;
  readonly account: string | null;
  readonly role: unknown;
  readonly user: string | null;
  /** The user could change the card's due date on this board when the view offered it. */
  readonly editable: boolean;
}

function audience(work: Work): Omit<DueIntent, 'point' | 'editable'> {
  const connection = work.connection;
  return { project: work.data.id, connection: connection?.id ?? null, account: connection?.account ?? null, role: connection?.role ?? null, user: work.user?.id ?? null };
}

export function dueIntent(work: Work, card: CardRecord, board: string): DueIntent {
  const editable = !work.readOnly && writableOn(work, card, board) && work.canEdit(boardShared(work, board));
  return { point: cardPoint(work, card, board), ...audience(work), editable };
}

/** Writes a card's patch; the view may route it (a linked card's page box, for one). */
export type DueChange = (card: CardRecord, patch: Patch) => void;

/**
 * Sets or clears the due date after the checks: `read_only` when the view did not offer it or the
 * user may no longer edit this kind of board, `audience_changed` when the project, connection,
 * account, user or role changed, the card-field guard for `due`, and `invalid_field` for a date
 * that is no calendar date or comes before the start. True when it wrote; an unchanged date
 * writes nothing.
 */
export function setDue(work: Work, intent: DueIntent, date: string | null, change: DueChange = (card, patch) => work.changeCard(card, patch)): boolean {
  if (!intent.editable) fail('read_only');
  const now = audience(work);
  if (now.project !== intent.project || now.connection !== intent.connection || now.account !== intent.account || now.user !== intent.user || now.role !== intent.role) fail('audience_changed');
  const card = checkCardField(work, intent.point, 'due');
  if (!work.canEdit(boardShared(work, intent.point.board))) fail('read_only');
  if (date !== null) {
    const day = dayValue(date);
    if (Number.isNaN(day)) fail('invalid_field');
    const start = card.data.start;
    if (typeof start === 'string' && day < dayValue(start)) fail('invalid_field');
  }
  if ((card.data.due ?? null) === date) return false;
  change(card, { due: date });
  return true;
}
