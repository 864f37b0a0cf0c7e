// The detail's field writes: each checks that the keys it changes are still as the detail drew
// them, on the board it shows the card on (or, for a card on no board, on the card itself).

import { fail } from '../../../shell/host/errors';
import type { Patch, CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { checkCardField, type CardPoint } from '../model';

/** What the detail drew the card as: the record and, when it shows a board, the guard point there. */
export interface Shown {
  readonly card: CardRecord;
  readonly point: CardPoint | null;
}

function sameKey(a: CardRecord, b: CardRecord, key: string): boolean {
  return (a.versions[key] ?? 0) === (b.versions[key] ?? 0) && JSON.stringify(a.data[key] ?? null) === JSON.stringify(b.data[key] ?? null);
}

/** The card as held now, when every key of the patch is as it was shown. */
export function checkShown(work: Work, shown: Shown, keys: readonly string[]): CardRecord {
  if (shown.point) {
    let card = shown.card;
    for (const key of keys) card = checkCardField(work, shown.point, key);
    return card;
  }
  const seen = shown.card;
  const card = work.data.tasks[seen.id];
  if (!card || card.page !== seen.page || card.block !== seen.block || !keys.every((key) => sameKey(card, seen, key))) fail('stale_edit');
  if (work.closed || !work.canWriteCard(card)) fail('read_only');
  return card;
}

/** Writes the patch after the check; resolves once it is saved. */
export async function writeShown(work: Work, shown: Shown, patch: Patch): Promise<void> {
  const card = checkShown(work, shown, Object.keys(patch));
  work.changeCard(card, patch);
  await work.flush();
}
