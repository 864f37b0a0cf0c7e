// What a list row or gallery card does: open the card, complete or reopen it (a linked card's
// check box changes in the same save), and go to its source line.

import type { CardRecord } from '../../../workspace/cards/cards';
import { panelFor } from '../../room/registry';
import { failure, say, type BoardScope } from '../board/context';
import { checkCardField, type CardPoint } from '../model';
import { writeRow } from '../table/commit';

export function openCard(scope: BoardScope, card: CardRecord): void {
  if (panelFor('task')) scope.c.inspect({ kind: 'task', id: card.id, board: scope.board.id });
}

/** Completes or reopens the card as the row showed it. */
export function toggleDone(scope: BoardScope, card: CardRecord, point: CardPoint): void {
  const { w } = scope;
  writeRow(w, card, () => {
    const held = checkCardField(w, point, 'status');
    w.changeCard(held, { status: held.data.status === 'done' ? 'todo' : 'done' });
  }).catch((caught: unknown) => say(scope, failure(scope, caught)));
}

export function goToSource(scope: BoardScope, card: CardRecord): void {
  if (card.page === null || card.block === null) return;
  scope.w.action(() => scope.c.open({ kind: 'page', id: card.page! }, card.block!));
}
