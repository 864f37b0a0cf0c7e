// Setting a due date from a view: what is refused, and that an unchanged date writes nothing.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../shell/host/errors';
import type { Work } from '../../../workspace/work/work';
import { boardWith, localWork } from '../fixture';
import { dueIntent, setDue } from './due';

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  return 'passed';
}

function setup(data: Record<string, unknown> = {}) {
  const work = localWork();
  const board = boardWith(work);
  const card = work.createCard(board.id, 'Brief', { start: '2024-03-10', due: '2024-03-15', ...data });
  return { work, board, card, intent: dueIntent(work, card, board.id) };
}

describe('setDue', () => {
  test('writes a new date once, clears it with null, and writes nothing for the same date', () => {
    const { work, card, intent } = setup();
    expect(setDue(work, intent, '2024-03-20')).toBe(true);
    expect(work.data.tasks[card.id]!.data.due).toBe('2024-03-20');
    const next = dueIntent(work, work.data.tasks[card.id]!, intent.point.board);
    expect(setDue(work, next, '2024-03-20')).toBe(false);
    expect(work.data.tasks[card.id]!.versions.due).toBe(2);
    expect(setDue(work, next, null)).toBe(true);
    expect(work.data.tasks[card.id]!.data.due).toBeNull();
  });

  test('the start day itself is allowed', () => {
    const { work, intent } = setup();
    expect(setDue(work, intent, '2024-03-10')).toBe(true);
  });

  test('a change goes through the function given', () => {
    const { work, intent } = setup();
    const seen: unknown[] = [];
    expect(setDue(work, intent, '2024-04-01', (card, patch) => seen.push([card.id, patch]))).toBe(true);
    expect(seen).toEqual([[intent.point.task.id, { due: '2024-04-01' }]]);
  });

  test.each([
    ['a date before the start', () => {}, '2024-03-09', 'invalid_field'],
    ['a day that does not exist', () => {}, '2024-02-30', 'invalid_field'],
    ['year 0000', () => {}, '0000-01-01', 'invalid_field'],
    ['the due date changed meanwhile', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { due: '2024-03-16' }), '2024-03-20', 'stale_edit'],
    ['the start changed meanwhile', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { start: '2024-03-11' }), '2024-03-20', 'stale_edit'],
    ['the card left the board', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { boards: [work.saveBoard('Other', false).id] }), '2024-03-20', 'stale_edit'],
    ['the access counter moved', (work: Work) => void work.accessVersion++, '2024-03-20', 'audience_changed'],
    ['the board closed', (work: Work, _id: string, board: string) => work.setBoardClosed(work.data.boards[board]!, true), '2024-03-20', 'read_only'],
  ] as [string, (work: Work, id: string, board: string) => unknown, string, string][])('refuses %s', (_name, change, date, expected) => {
    const { work, board, card, intent } = setup();
    change(work, card.id, board.id);
    expect(code(() => setDue(work, intent, date))).toBe(expected);
  });

  test('refuses what the view did not offer, and a change of who acts', () => {
    const { work, intent } = setup();
    expect(code(() => setDue(work, { ...intent, editable: false }, '2024-03-20'))).toBe('read_only');
    expect(code(() => setDue(work, { ...intent, user: 'someone' }, '2024-03-20'))).toBe('audience_changed');
    expect(code(() => setDue(work, { ...intent, role: 1 }, '2024-03-20'))).toBe('audience_changed');
    expect(code(() => setDue(work, { ...intent, project: 'other' }, '2024-03-20'))).toBe('audience_changed');
  });
});
