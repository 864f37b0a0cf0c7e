// Which change takes a card out of the filtered board, and the undo of that change.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import { boardWith, LABEL_A, LIST_A, localWork } from '../fixture';
import { changedKeys, hiddenByChange, undoHidden } from './hidden';
import { boardModel } from './model';
import { readOptions } from './options';

function setup() {
  const work = localWork();
  const board = boardWith(work);
  const card = work.createCard(board.id, 'Plan', { [`list:${board.id}`]: LIST_A });
  work.createCard(board.id, 'Other', { [`list:${board.id}`]: LIST_A });
  const options = { ...readOptions(work.nav.views, board), stage: 'todo' };
  const model = () => {
    const held = work.data.boards[board.id]!;
    return boardModel(work, held, work.tasks.filter((each) => each.data.boards.includes(held.id)), options, Date.now());
  };
  return { work, board, card, model };
}

describe('a card hidden by a change', () => {
  test.each([
    ['the filter no longer matches', () => ({ status: 'done' }), true],
    ['still shown', () => ({ priority: 'high' }), false],
    ['archived on the board', (board: string) => ({ status: 'done', [`archived:${board}`]: true }), false],
    ['off the board', () => ({ status: 'done', boards: [] }), false],
  ] as const)('%s', (_name, change, hidden) => {
    const { work, board, card, model } = setup();
    const before = model();
    work.changeCard(work.data.tasks[card.id]!, change(board.id));
    const found = hiddenByChange(before, model(), card.id);
    expect(found !== null).toBe(hidden);
    if (found) expect(found.after).toBe(work.data.tasks[card.id]);
  });

  test('changed keys keep odd names as keys and give removed ones as null', () => {
    const before = { id: 'c', page: null, block: null, version: 1, versions: {}, data: JSON.parse('{"status":"todo","__proto__":1,"due":"2030-01-01","boards":[]}') } as CardRecord;
    const after = { ...before, data: JSON.parse('{"status":"done","__proto__":2,"boards":[]}') } as CardRecord;
    const patch = changedKeys(before, after);
    expect(Object.getPrototypeOf(patch)).toBe(Object.prototype);
    expect(Object.entries(patch)).toEqual([
      ['status', 'done'],
      ['__proto__', 2],
      ['due', null],
    ]);
  });

  test('the undo puts back every key the change wrote; a key changed since makes it stale; a gone card too', () => {
    const { work, board, card } = setup();
    const before = work.data.tasks[card.id]!;
    work.changeCard(before, { status: 'done', [`labels:${board.id}`]: [LABEL_A] });
    const after = work.data.tasks[card.id]!;
    undoHidden(work, before, after);
    expect(work.data.tasks[card.id]!.data.status).toBe('todo');
    expect(work.data.tasks[card.id]!.data[`labels:${board.id}`] ?? null).toBeNull();

    work.changeCard(work.data.tasks[card.id]!, { status: 'done' });
    const done = work.data.tasks[card.id]!;
    work.changeCard(done, { status: 'doing' });
    const stale = () => undoHidden(work, before, done);
    expect(stale).toThrow(QuillfenError);
    work.removeCard(card.id);
    expect(() => undoHidden(work, before, done)).toThrow(QuillfenError);
  });
});
