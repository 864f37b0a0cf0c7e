// Picking cards and moving the picked group, on a workspace without a folder.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../../shell/host/errors';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import type { BoardRecord, CardRecord } from '../../../../workspace/cards/cards';
import { columnCards, UNLISTED } from '../../../../workspace/cards/order';
import { Work } from '../../../../workspace/work/work';
import { filterCards, type ViewOptions } from '../../filter/filter';
import { captureBoard } from '../../model';
import { pick } from './picking';
import { COPY_DEFAULTS, planCardCopy } from '../../card/copy/model';
import { pickedView, planGroupMove, sameSelection, selectionCheck, snapshotCard, type CardSnapshot } from './selection';

const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const LIST_B = '00000000-0000-4000-8000-0000000000a2';

function setup(): { work: Work; board: BoardRecord; make: (title: string, list: string) => CardRecord } {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const saved = work.saveBoard('Work', false);
  work.data.boards[saved.id] = { ...saved, data: { ...saved.data, lists: [{ id: LIST_A, name: 'Inbox' }, { id: LIST_B, name: 'Later' }] } };
  const board = work.data.boards[saved.id]!;
  const make = (title: string, list: string) => work.createCard(board.id, title, { [`list:${board.id}`]: list });
  return { work, board, make };
}

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  return 'passed';
}

const options: ViewOptions = { sort: 'order', group: 'lists', query: '' };
const view = () => ({ options, folded: [], manualLists: true });

function titles(work: Work, board: BoardRecord, list: string): string[] {
  return columnCards(work.data.boards[board.id]!, work.tasks, 'lists', list).map((card) => String(card.data.title));
}

function snapshots(work: Work, board: BoardRecord, cards: CardRecord[]): CardSnapshot[] {
  return cards.map((card) => snapshotCard(work, work.data.tasks[card.id]!, board.id)!);
}

describe('picking', () => {
  const columns = [
    ['a1', 'a2', 'a3', 'a4'],
    ['b1', 'b2'],
  ];
  const snap = (id: string) => (id === 'ro' ? null : id.toUpperCase());
  const ids = (map: Map<string, string>) => [...map.keys()];

  test('Ctrl-click toggles; Shift-click picks the range from the last pick in the same list', () => {
    let picked = pick(new Map(), null, columns, 'a1', false, snap).picked;
    expect(ids(picked)).toEqual(['a1']);
    picked = pick(picked, 'a1', columns, 'a3', true, snap).picked;
    expect(ids(picked)).toEqual(['a1', 'a2', 'a3']);
    picked = pick(picked, 'a3', columns, 'a2', false, snap).picked;
    expect(ids(picked)).toEqual(['a1', 'a3']);
  });

  test('Shift-click in another list adds only that card', () => {
    const picked = pick(new Map([['a2', 'A2']]), 'a2', columns, 'b2', true, snap).picked;
    expect(ids(picked)).toEqual(['a2', 'b2']);
  });

  test('the 21st card is refused, leaving 20; a card that cannot be written is refused', () => {
    const many = [Array.from({ length: 25 }, (_, k) => `c${k}`)];
    let picked = new Map<string, string>();
    for (let k = 0; k < 20; k++) picked = pick(picked, null, many, `c${k}`, false, snap).picked;
    const outcome = pick(picked, 'c19', many, 'c20', false, snap);
    expect([outcome.picked.size, outcome.refused]).toEqual([20, 'limit']);
    expect(pick(new Map(), null, [['ro']], 'ro', false, snap)).toEqual({ picked: new Map(), refused: 'read_only' });
  });
});

describe('the picked group', () => {
  test('moving five cards of which two are in the target list moves three and reports two skipped', () => {
    const { work, board, make } = setup();
    const picked = [make('a1', LIST_A), make('a2', LIST_A), make('a3', LIST_A), make('b1', LIST_B), make('b2', LIST_B)];
    make('b3', LIST_B);
    const plan = planGroupMove(work, captureBoard(work, board), snapshots(work, board, picked), pickedView(board.id, options), view(), LIST_B);
    expect([plan.ids.length, plan.skipped, plan.start]).toEqual([3, 2, 4]);
    const result = plan.apply();
    expect(result.moved.length).toBe(3);
    expect(titles(work, board, LIST_B)).toEqual(['b1', 'b2', 'b3', 'a1', 'a2', 'a3']);
    expect(titles(work, board, LIST_A)).toEqual([]);
    result.undo!();
    expect(titles(work, board, LIST_A)).toEqual(['a1', 'a2', 'a3']);
  });

  test('a drop places the group by the anchor among the unpicked cards, in view order', () => {
    const { work, board, make } = setup();
    const [, p1, b, p2] = ['a', 'p1', 'b', 'p2', 'c'].map((title) => make(title, LIST_A));
    const picked = snapshots(work, board, [p2!, p1!]);
    const intent = captureBoard(work, board);
    const plan = planGroupMove(work, intent, picked, pickedView(board.id, options), view(), LIST_A, { intent, target: b!.id, after: true });
    plan.apply();
    expect(titles(work, board, LIST_A)).toEqual(['a', 'b', 'p1', 'p2', 'c']);
  });

  test('a drop that leaves the group where it is moves nothing; a drop onto a picked card is refused', () => {
    const { work, board, make } = setup();
    const [, p1, p2] = ['a', 'p1', 'p2', 'c'].map((title) => make(title, LIST_A));
    const intent = captureBoard(work, board);
    const picked = snapshots(work, board, [p1!, p2!]);
    const a = work.tasks.find((card) => card.data.title === 'a')!;
    expect(planGroupMove(work, intent, picked, pickedView(board.id, options), view(), LIST_A, { intent, target: a.id, after: true }).ids).toEqual([]);
    expect(code(() => planGroupMove(work, intent, picked, pickedView(board.id, options), view(), LIST_A, { intent, target: p2!.id, after: false }))).toBe('stale_edit');
  });

  test('a drop into No list is allowed; a move there without a drop is not', () => {
    const { work, board, make } = setup();
    const picked = snapshots(work, board, [make('x', LIST_A), make('y', LIST_A)]);
    const intent = captureBoard(work, board);
    expect(code(() => planGroupMove(work, intent, picked, pickedView(board.id, options), view(), UNLISTED))).toBe('stale_edit');
    planGroupMove(work, intent, picked, pickedView(board.id, options), view(), UNLISTED, { intent, after: false }).apply();
    expect(titles(work, board, UNLISTED)).toEqual(['x', 'y']);
  });

  test('the group is checked again right before it moves', () => {
    const { work, board, make } = setup();
    const [x, y] = [make('x', LIST_A), make('y', LIST_A)];
    const other = make('z', LIST_B);
    const plan = planGroupMove(work, captureBoard(work, board), snapshots(work, board, [x, y]), pickedView(board.id, options), view(), LIST_B);
    work.changeCard(work.data.tasks[other.id]!, { [`order:${board.id}`]: 5 });
    expect(code(() => plan.apply())).toBe('stale_edit');
    expect(titles(work, board, LIST_A)).toEqual(['x', 'y']);
  });
});

describe('the selection check', () => {
  test.each<[string, (work: Work, board: BoardRecord, card: CardRecord) => ViewOptions | void, boolean, string]>([
    ['nothing changed', () => {}, true, 'passed'],
    ['another filter', () => ({ ...options, query: 'x' }), false, 'stale_edit'],
    ['the card renamed, for an edit', (work, _board, card) => void work.changeCard(card, { title: 'Renamed' }), true, 'stale_edit'],
    ['the card renamed, for a move', (work, _board, card) => void work.changeCard(card, { title: 'Renamed' }), false, 'passed'],
    ['the card archived out of view', (work, board, card) => void work.changeCard(card, { [`archived:${board.id}`]: true }), false, 'stale_edit'],
    ['the card deleted', (work, _board, card) => void work.removeCard(card.id), false, 'stale_edit'],
    ['the access counter', (work) => void work.accessVersion++, false, 'audience_changed'],
    ['the board closed', (work, board) => void work.setBoardClosed(work.data.boards[board.id]!, true), false, 'read_only'],
  ])('%s', (_name, change, strict, expected) => {
    const { work, board, make } = setup();
    const card = make('x', LIST_A);
    const picked = snapshots(work, board, [card]);
    const now = change(work, board, work.data.tasks[card.id]!) ?? options;
    expect(code(() => selectionCheck(work, picked, pickedView(board.id, options), now, strict))).toBe(expected);
  });

  test('the filters run once and the result keeps view order', () => {
    const { work, board, make } = setup();
    const [x, y] = [make('x', LIST_A), make('y', LIST_A)];
    const checked = selectionCheck(work, snapshots(work, board, [y, x]), pickedView(board.id, options), options, true);
    expect(checked.map((card) => card.data.title)).toEqual(['x', 'y']);
    expect(filterCards(work, work.tasks, options, board.id).length).toBe(2);
  });
});

describe('copying the picked cards', () => {
  // Each change runs between the plan and the copy; the picked cards are x, y, z of list A.
  test.each<[string, (work: Work, board: BoardRecord, picked: CardSnapshot[]) => { picked?: CardSnapshot[]; options?: ViewOptions } | void, string, string[]]>([
    ['nothing changed', () => {}, 'passed', ['x', 'y', 'z', 'b']],
    ['a picked card renamed', (work, _board, picked) => void work.changeCard(work.data.tasks[picked[1]!.id]!, { title: 'Renamed' }), 'stale_edit', ['b']],
    ['a card deselected', (_work, _board, picked) => ({ picked: picked.slice(0, 2) }), 'stale_edit', ['b']],
    ['another filter', () => ({ options: { ...options, query: 'x' } }), 'stale_edit', ['b']],
  ])('%s', (_name, change, expected, later) => {
    const { work, board, make } = setup();
    const cards = ['x', 'y', 'z'].map((title) => make(title, LIST_A));
    make('b', LIST_B);
    const picked = snapshots(work, board, cards);
    let now: { picked?: CardSnapshot[]; options?: ViewOptions } = {};
    const plan = planCardCopy(work, cards, board.id, () => sameSelection(work, now.picked ?? picked, pickedView(board.id, options), now.options ?? options, cards.map((card) => card.id)));
    now = change(work, board, picked) ?? {};
    expect(code(() => plan.install({ board: board.id, list: LIST_B, index: 0, options: COPY_DEFAULTS }))).toBe(expected);
    expect(titles(work, board, LIST_B)).toEqual(later);
  });
});
