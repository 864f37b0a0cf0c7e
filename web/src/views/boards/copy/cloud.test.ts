// Copies, exports and moves of a cloud board: the role each needs, what a copy queues, a queue
// of another audience, the comments an export carries, and the 500-card limit of a shared move.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../workspace/records/records';
import type { WorkUser } from '../../../workspace/work/types';
import { Work } from '../../../workspace/work/work';
import { prepareBoardExport } from '../export/export';
import { planListMove } from '../move/model';
import { commentCard } from '../../../workspace/work/boards';
import { installBoardCopy } from './install';
import { planBoardCopy } from './model';
import { codeOf } from '../../../workspace/testing/codes';

const user: WorkUser = { id: 'me', session: 's' };
const LIST = '00000000-0000-4000-8000-0000000000a1';
const always = () => true;

function cloudWork(role = 3) {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: user.id, visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), user, null);
  const made = work.saveBoard('Shared', true);
  work.data.boards[made.id] = { ...made, data: { ...made.data, lists: [{ id: LIST, name: 'Ideas' }] } };
  const card = work.createCard(made.id, 'Talked about', { [`list:${made.id}`]: LIST });
  work.data.queue.length = 0;
  work.data.connection!.role = role;
  return { work, board: work.data.boards[made.id]!, card };
}

describe('a cloud board', () => {
  test('a copy queues the new board (expected version 0) and each card, and marks the board shared', async () => {
    const { work, board } = cloudWork();
    const { review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
    const made = await installBoardCopy(work, review, 'Shared copy', always);
    expect(work.data.sharedBoards).toContain(made.id);
    const changes = work.data.queue.map((entry) => entry.change as { kind: string; id: string; expected?: unknown; page?: unknown });
    expect(changes.map((change) => [change.kind, change.id])).toEqual([
      ['board', made.id],
      ['task', review.rows[0]!.id],
    ]);
    expect(changes[0]!.expected).toBe(0);
    expect(changes[1]!.page).toBeNull();
  });

  test('role 1 may export but not copy; a queued change of another audience stops both', async () => {
    const reader = cloudWork(1);
    expect(await codeOf(() => planBoardCopy(reader.work, reader.board.id, { cards: true, locale: 'en' }, always))).toBe('read_only');
    expect(await codeOf(() => prepareBoardExport(reader.work, reader.board.id, 'en', false, always))).toBe('passed');
    const { work, board, card } = cloudWork();
    work.changeCard(card, { priority: 'high' });
    work.data.queue[0]!.visibility = 7;
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always))).toBe('unsubmitted');
    expect(await codeOf(() => prepareBoardExport(work, board.id, 'en', false, always))).toBe('unsubmitted');
  });

  test('comments go with JSON only, on the new card ids, and a new comment makes the plan stale', async () => {
    const { work, board, card } = cloudWork();
    commentCard(work, card.id, 'First note');
    work.data.queue.length = 0;
    const plan = await prepareBoardExport(work, board.id, 'en', false, always);
    expect(plan.comments).toBe(1);
    expect(await codeOf(() => plan.file('csv', true))).toBe('invalid_field');
    const file = await plan.file('json', true);
    const body = JSON.parse(await file.blob.text());
    expect(body.comments).toEqual([{ task: body.cards[0].id, created: expect.any(String), body: 'First note', resolved: false }]);
    expect(body.cards[0].id).not.toBe(card.id);
    expect(Object.keys(body)).toEqual(['format', 'board', 'cards', 'comments']);
    commentCard(work, card.id, 'Second note');
    work.data.queue.length = 0;
    expect(plan.current(true)).toBe(false);
    expect(plan.current(false)).toBe(true);
  });

  test('a shared move of 501 cards is blocked; 501 cards of private boards are not', () => {
    const { work, board } = cloudWork();
    const other = work.saveBoard('Other shared', true);
    for (let i = 1; i < 501; i++) work.createCard(board.id, `Card ${i}`, { [`list:${board.id}`]: LIST });
    work.data.queue.length = 0;
    expect(planListMove(work, board.id, LIST, other.id).block).toEqual({ kind: 'size' });
    const local = work.saveBoard('Mine', false);
    const mine = work.saveBoard('Mine too', false);
    work.data.boards[local.id] = { ...local, data: { ...local.data, lists: [{ id: LIST, name: 'Ideas' }] } };
    for (let i = 0; i < 501; i++) work.createCard(local.id, `Card ${i}`, { [`list:${local.id}`]: LIST });
    expect(planListMove(work, local.id, LIST, mine.id).block).toBeNull();
  });
});
