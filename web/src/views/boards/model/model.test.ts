// The board model on a workspace without a folder: guards, structure edits, moves, creation of
// many cards, bulk edit, deletion and column sort.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord } from '../../../workspace/records/records';
import { QuillfenError } from '../../../shell/host/errors';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { columnCards, compareCards, UNLISTED } from '../../../workspace/cards/order';
import { PageDoc } from '../../../workspace/document/pagedoc';
import { Work, type WorkUser } from '../../../workspace/work/work';
import {
  addColumn,
  applyCardPatch,
  addField,
  archiveOnBoard,
  bulkEdit,
  captureBoard,
  captureColumn,
  captureSelection,
  cardPoint,
  checkBoard,
  checkCardField,
  createCards,
  editColumn,
  editLabel,
  editList,
  membersPoint,
  moveCardToBoard,
  placeCard,
  planCardDeletion,
  removeColumn,
  renameField,
  setListClosed,
  setMembers,
  sortColumn,
  sortedOrders,
  toggleCardLabel,
  toggleMember,
} from './index';
import { filterCards } from '../filter/filter';
import type { ViewOptions } from '../filter/options';

const user: WorkUser = { id: 'me', session: 's' };
const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const LIST_B = '00000000-0000-4000-8000-0000000000a2';
const LABEL = '00000000-0000-4000-8000-0000000000c1';
const FIELD = '00000000-0000-4000-8000-0000000000f1';

function localWork(): Work {
  const db = new LocalCacheStore(localFake().run);
  return new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
}

function cloudWork(): Work {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: user.id, visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }, { id: 'ann', name: 'Ann Lee' }, { id: 'bob', name: 'Bob' }, { id: 'gone', name: 'Gone', expires: 1 }];
  return new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), user, null);
}

function boardWith(work: Work, extra: Partial<BoardRecord['data']> = {}, shared = false): BoardRecord {
  const board = work.saveBoard('Work', shared);
  const data = { ...board.data, lists: [{ id: LIST_A, name: 'Inbox' }, { id: LIST_B, name: 'Later' }], ...extra };
  work.data.boards[board.id] = { ...board, data };
  return work.data.boards[board.id]!;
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

function card(work: Work, id: string): CardRecord {
  return work.data.tasks[id]!;
}

describe('guards', () => {
  type Change = (work: Work, board: BoardRecord) => void;
  const changes: [string, Change, string][] = [
    ['nothing', () => {}, 'passed'],
    ['a list renamed', (work, board) => (work.data.boards[board.id] = { ...board, data: { ...board.data, lists: [{ id: LIST_A, name: 'Other' }] } }), 'stale_edit'],
    ['a list coloured', (work, board) => (work.data.boards[board.id] = { ...board, data: { ...board.data, lists: board.data.lists!.map((l) => ({ ...l, color: 'red' as const })) } }), 'stale_edit'],
    ['the kanban column set', (work, board) => (work.data.boards[board.id] = { ...board, data: { ...board.data, kanbanColumns: ['todo', 'done'] } }), 'stale_edit'],
    ['a status column name', (work, board) => (work.data.boards[board.id] = { ...board, data: { ...board.data, columns: { todo: 'Next' } } }), 'stale_edit'],
    ['the board deleted', (work, board) => delete work.data.boards[board.id], 'stale_edit'],
    ['the access counter', (work) => work.accessVersion++, 'audience_changed'],
    ['the visibility', (work) => (work.data.connection!.visibility = 2), 'audience_changed'],
    ['the sharedness', (work, board) => (work.data.sharedBoards = work.data.sharedBoards.filter((id) => id !== board.id)), 'audience_changed'],
    ['the board closed', (work, board) => (work.data.boards[board.id] = { ...board, data: { ...board.data, closed: true } }), 'read_only'],
    ['the role', (work) => (work.data.connection!.role = 2), 'read_only'],
    ['the connection expired', (work) => (work.state = 'expired'), 'read_only'],
    ['the workspace closed', (work) => work.begin('closed'), 'read_only'],
  ];

  test.each(changes)('checkBoard (status grouping) after %s', (_name, change, expected) => {
    const work = cloudWork();
    const board = boardWith(work, {}, true);
    const intent = captureBoard(work, board, 'status');
    change(work, board);
    expect(code(() => checkBoard(work, intent))).toBe(expected);
  });

  test('the lists grouping does not mind the kanban columns', () => {
    const work = localWork();
    const board = boardWith(work);
    const intent = captureBoard(work, board);
    work.data.boards[board.id] = { ...board, data: { ...board.data, kanbanColumns: ['done'] } };
    expect(code(() => checkBoard(work, intent))).toBe('passed');
  });

  const fieldChanges: [string, (work: Work, task: CardRecord, board: BoardRecord) => void, string][] = [
    ['nothing', () => {}, 'passed'],
    ['the key by another hand', (work, task) => work.changeCard(task, { priority: 'high' }), 'stale_edit'],
    ['another key', (work, task) => work.changeCard(task, { status: 'done' }), 'passed'],
    ['the card off the board', (work, task, board) => work.changeCard(task, { boards: [work.saveBoard('Other', false).id] }), 'stale_edit'],
    ['the card deleted', (work, task) => work.removeCard(task.id), 'stale_edit'],
    ['the access counter', (work) => work.accessVersion++, 'audience_changed'],
    ['the board closed', (work, _task, board) => work.setBoardClosed(work.data.boards[board.id]!, true), 'read_only'],
  ];

  test.each(fieldChanges)('checkCardField on priority after %s', (_name, change, expected) => {
    const work = localWork();
    const board = boardWith(work);
    const task = work.createCard(board.id, 'one');
    const point = cardPoint(work, task, board.id);
    change(work, task, board);
    expect(code(() => checkCardField(work, point, 'priority'))).toBe(expected);
  });

  test('a due edit also needs the rest of the schedule unchanged', () => {
    const work = localWork();
    const board = boardWith(work);
    const task = work.createCard(board.id, 'one', { due: '2030-01-02' });
    const point = cardPoint(work, task, board.id);
    work.changeCard(task, { dueTime: '10:00' });
    expect(code(() => checkCardField(work, point, 'due'))).toBe('stale_edit');
  });

  const memberChanges: [string, (work: Work, task: CardRecord) => void, string][] = [
    ['nothing', () => {}, 'passed'],
    ['the access signal replaced', (work) => work.renewAccess(work.lifetime), 'audience_changed'],
    ['the members by another hand', (work, task) => work.changeCard(task, { members: ['bob'] }), 'stale_edit'],
    ['the connection role', (work) => (work.data.connection!.role = 2), 'audience_changed'],
    ['the card title cleared', (work, task) => (work.data.tasks[task.id] = { ...task, data: { ...task.data, title: '' } }), 'stale_edit'],
  ];

  test.each(memberChanges)('the members point after %s', (_name, change, expected) => {
    const work = cloudWork();
    const board = boardWith(work, {}, true);
    const task = work.createCard(board.id, 'one');
    const point = membersPoint(work, task);
    expect(point.allowed).toBe(true);
    change(work, task);
    expect(code(() => setMembers(work, point, { assignee: 'ann', members: [] }))).toBe(expected);
  });

  test('applyCardPatch and its undo: the ColumnKey guards both, and the undo logs nothing', () => {
    const work = localWork();
    const board = boardWith(work);
    const one = work.createCard(board.id, 'one', { [`list:${board.id}`]: LIST_A });
    const intent = captureBoard(work, board);
    const undo = applyCardPatch(work, intent, { card: one, patch: { [`list:${board.id}`]: LIST_B } });
    expect(card(work, one.id).data[`list:${board.id}`]).toBe(LIST_B);
    const logged = (work.nav.cardLog as unknown[]).length;
    undo();
    expect(card(work, one.id).data[`list:${board.id}`]).toBe(LIST_A);
    expect((work.nav.cardLog as unknown[]).length).toBe(logged);
    expect(work.nav.cardLog).toContainEqual(expect.objectContaining({ id: one.id, fields: ['list'] }));
    // The intent saw the card in list A; it has moved since.
    const seen = card(work, one.id);
    const stale = captureBoard(work, board);
    work.changeCard(seen, { [`order:${board.id}`]: 5 });
    expect(code(() => applyCardPatch(work, stale, { card: seen, patch: { [`list:${board.id}`]: LIST_B } }))).toBe('stale_edit');
  });

  test('placeCard and archiveOnBoard', () => {
    const work = localWork();
    const board = boardWith(work);
    const [a, b] = ['a', 'b'].map((title) => work.createCard(board.id, title, { [`list:${board.id}`]: LIST_A }));
    expect([a!.data.order, b!.data.order]).toEqual([1024, 2048]);
    const intent = captureBoard(work, board);
    expect(placeCard(work, intent, { key: LIST_A, manual: true, index: 1 }, b!.id)).toBeUndefined();
    placeCard(work, intent, { key: LIST_A, manual: true, index: 0 }, b!.id)!;
    expect(columnCards(board, work.tasks, 'lists', LIST_A).map((t) => t.data.title)).toEqual(['b', 'a']);
    const now = captureBoard(work, board);
    expect(code(() => archiveOnBoard(work, now, card(work, a!.id), false))).toBe('stale_edit');
    const undo = archiveOnBoard(work, now, card(work, a!.id), true);
    expect(columnCards(board, work.tasks, 'lists', LIST_A).map((t) => t.data.title)).toEqual(['b']);
    undo();
    expect(card(work, a!.id).data[`archived:${board.id}`]).toBeUndefined();
  });
});

describe('lists, columns, labels, fields and members', () => {
  test.each([
    ['add', { kind: 'add', id: '00000000-0000-4000-8000-0000000000a3', name: 'Soon', index: 2 }, 'passed'],
    ['add named No  LIST', { kind: 'add', id: '00000000-0000-4000-8000-0000000000a3', name: 'No \t LIST', index: 0 }, 'invalid_name'],
    ['add a name taken in another case', { kind: 'add', id: '00000000-0000-4000-8000-0000000000a3', name: 'inbox', index: 0 }, 'invalid_name'],
    ['add with a bad id', { kind: 'add', id: 'nope', name: 'Soon', index: 0 }, 'invalid_field'],
    ['add past the end', { kind: 'add', id: '00000000-0000-4000-8000-0000000000a3', name: 'Soon', index: 3 }, 'stale_edit'],
    ['rename a missing list', { kind: 'edit', id: '00000000-0000-4000-8000-0000000000a9', name: 'x', index: 0 }, 'stale_edit'],
    ['delete a list an archived card uses', { kind: 'delete', id: LIST_A }, 'stale_edit'],
    ['delete an unused list', { kind: 'delete', id: LIST_B }, 'passed'],
  ])('editList: %s', (_name, edit, expected) => {
    const work = localWork();
    const board = boardWith(work);
    const used = work.createCard(board.id, 'x', { [`list:${board.id}`]: LIST_A });
    work.changeCard(used, { [`archived:${board.id}`]: true });
    expect(code(() => editList(work.data.boards[board.id]!, work.tasks, edit))).toBe(expected);
  });

  test('an existing list called No list keeps its name when only moved', () => {
    const work = localWork();
    const board = boardWith(work, { lists: [{ id: LIST_A, name: 'No list' }, { id: LIST_B, name: 'B' }] });
    expect(editList(board, [], { kind: 'edit', id: LIST_A, name: 'No list', index: 1 }).data.lists!.map((l) => l.name)).toEqual(['B', 'No list']);
  });

  test('closing a list hides its cards; restoring shows them', () => {
    const work = localWork();
    const board = boardWith(work);
    work.createCard(board.id, 'x', { [`list:${board.id}`]: LIST_A });
    const closed = setListClosed(board, LIST_A, true);
    expect(columnCards(closed, work.tasks, 'lists', LIST_A)).toHaveLength(0);
    expect(code(() => setListClosed(closed, LIST_A, true))).toBe('stale_edit');
    expect(setListClosed(closed, LIST_A, false).data.lists![0]).toEqual({ id: LIST_A, name: 'Inbox' });
  });

  test('kanban columns: add, rename, move, remove', () => {
    const work = localWork();
    const board = boardWith(work);
    const grouped = () => captureBoard(work, work.data.boards[board.id]!, 'status');
    expect(code(() => addColumn(work, captureBoard(work, board, 'lists'), { list: LIST_A }))).toBe('stale_edit');
    addColumn(work, grouped(), { list: LIST_A });
    expect(work.data.boards[board.id]!.data.kanbanColumns).toEqual(['todo', 'doing', 'done', LIST_A]);
    expect(code(() => addColumn(work, grouped(), { list: LIST_A }))).toBe('stale_edit');
    const made = addColumn(work, grouped(), { name: 'Review' });
    expect(work.data.boards[board.id]!.data.kanbanColumns).toEqual(['todo', 'doing', 'done', LIST_A, made.id]);

    expect(code(() => editColumn(work, { ...grouped(), column: 'todo', index: 0 }, { name: '  ' }))).toBe('invalid_name');
    const renamed = editColumn(work, { ...grouped(), column: 'todo', index: 0 }, { name: ' Next ' })!;
    expect(work.data.boards[board.id]!.data.columns.todo).toBe('Next');
    renamed();
    expect(work.data.boards[board.id]!.data.columns.todo).toBeUndefined();
    expect(editColumn(work, { ...grouped(), column: 'done', index: 2 }, { index: 2 })).toBeUndefined();
    const moved = editColumn(work, { ...grouped(), column: 'done', index: 2 }, { index: 0 })!;
    expect(work.data.boards[board.id]!.data.kanbanColumns!.slice(0, 3)).toEqual(['done', 'todo', 'doing']);
    const stale = grouped();
    moved();
    expect(code(() => editColumn(work, { ...stale, column: 'todo', index: 1 }, { index: 0 }))).toBe('stale_edit');

    const task = work.createCard(board.id, 'x', { [`list:${board.id}`]: LIST_A });
    expect(code(() => removeColumn(work, grouped(), LIST_A))).toBe('layout_in_use');
    work.changeCard(task, { [`list:${board.id}`]: null });
    expect(code(() => removeColumn(work, grouped(), 'todo'))).toBe('stale_edit');
    const undo = removeColumn(work, grouped(), LIST_A);
    expect(work.data.boards[board.id]!.data.kanbanColumns).not.toContain(LIST_A);
    undo();
    expect(work.data.boards[board.id]!.data.kanbanColumns).toContain(LIST_A);
  });

  test.each([
    ['a new label', LABEL, { name: 'Bug', color: 'red' }, 'passed'],
    ['a blank name', LABEL, { name: ' ', color: 'red' }, 'invalid_name'],
    ['a name of 81 characters', LABEL, { name: 'x'.repeat(81), color: 'red' }, 'invalid_name'],
    ['a name taken in another case', LABEL, { name: 'URGENT', color: 'red' }, 'invalid_name'],
    ['a colour outside the ten', LABEL, { name: 'Bug', color: 'black' }, 'invalid_field'],
    ['an id that is no UUID', 'x', { name: 'Bug', color: 'red' }, 'invalid_field'],
    ['deleting a label a card carries', '00000000-0000-4000-8000-0000000000c2', null, 'invalid_reference'],
    ['deleting a missing label', LABEL, null, 'stale_edit'],
  ])('editLabel: %s', (_name, id, change, expected) => {
    const work = localWork();
    const board = boardWith(work, { labels: [{ id: '00000000-0000-4000-8000-0000000000c2', name: 'Urgent', color: 'blue' }] });
    work.createCard(board.id, 'x', { [`labels:${board.id}`]: ['00000000-0000-4000-8000-0000000000c2'] });
    expect(code(() => editLabel(board, id, change, work.tasks))).toBe(expected);
  });

  test('a 65th label is refused; toggling the last label off writes null', () => {
    const work = localWork();
    const many = Array.from({ length: 64 }, (_, i) => ({ id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, name: `L${i}`, color: 'red' as const }));
    const full = boardWith(work, { labels: many });
    expect(code(() => editLabel(full, LABEL, { name: 'One more', color: 'red' }, []))).toBe('invalid_field');
    const task = work.createCard(full.id, 'x');
    const on = toggleCardLabel(full, task, many[0]!.id, true);
    expect(on).toEqual({ [`labels:${full.id}`]: [many[0]!.id] });
    work.changeCard(task, on);
    expect(toggleCardLabel(full, card(work, task.id), many[0]!.id, false)).toEqual({ [`labels:${full.id}`]: null });
    expect(code(() => toggleCardLabel(full, task, LABEL, true))).toBe('stale_edit');
  });

  test('fields: a case twin may be added but not renamed to', () => {
    const work = localWork();
    const board = boardWith(work, { fields: [{ id: FIELD, name: 'Cost', kind: 'number' }] });
    expect(code(() => addField(work, board, 'Cost', 'text'))).toBe('invalid_name');
    expect(code(() => addField(work, board, ' ', 'text'))).toBe('invalid_name');
    const saved = addField(work, board, 'cost', 'text');
    const twin = saved.data.fields[1]!;
    expect(code(() => renameField(saved, twin.id, 'COST', 1))).toBe('invalid_name');
    expect(code(() => renameField(saved, twin.id, 'Price', 2))).toBe('stale_edit');
    expect(code(() => renameField(saved, '00000000-0000-4000-8000-0000000000f9', 'Price', 0))).toBe('stale_edit');
    expect(renameField(saved, twin.id, ' Price ', 0).data.fields.map((f) => f.name)).toEqual(['Price', 'Cost']);
  });

  const full = Array.from({ length: 32 }, (_, i) => `p${i}`);
  test.each([
    ['add to an empty card', { assignee: null, members: [] }, 'ann', 'add', { assignee: 'ann', members: [] }],
    ['add beside an assignee', { assignee: 'ann', members: [] }, 'bob', 'add', { assignee: 'ann', members: ['bob'] }],
    ['add to 32 members and no assignee', { assignee: null, members: full }, 'ann', 'add', { assignee: 'ann', members: full }],
    ['add to a few members and no assignee', { assignee: null, members: ['bob'] }, 'ann', 'add', { assignee: null, members: ['bob', 'ann'] }],
    ['remove the assignee', { assignee: 'ann', members: ['bob'] }, 'ann', 'remove', { assignee: null, members: ['bob'] }],
    ['make a member primary', { assignee: 'ann', members: ['bob'] }, 'bob', 'primary', { assignee: 'bob', members: ['ann'] }],
    ['primary on the assignee clears it', { assignee: 'ann', members: [] }, 'ann', 'primary', { assignee: null, members: [] }],
  ] as const)('toggleMember: %s', (_name, people, person, action, expected) => {
    expect(toggleMember(people, person, action)).toEqual(expected);
  });

  test('setMembers: only active people, no assignee among members; only changed keys; undo', () => {
    const work = cloudWork();
    const board = boardWith(work, {}, true);
    const task = work.createCard(board.id, 'one');
    const point = () => membersPoint(work, card(work, task.id));
    expect(code(() => setMembers(work, point(), { assignee: 'gone', members: [] }))).toBe('invalid_reference');
    expect(code(() => setMembers(work, point(), { assignee: 'ann', members: ['ann'] }))).toBe('invalid_reference');
    expect(code(() => setMembers(work, point(), { assignee: null, members: ['bob', 'bob'] }))).toBe('invalid_reference');
    const queued = work.data.queue.length;
    const undo = setMembers(work, point(), { assignee: 'ann', members: [] })!;
    expect(work.data.queue.at(-1)!.change).toMatchObject({ kind: 'task', patch: { assignee: 'ann' } });
    expect(Object.keys((work.data.queue.at(-1)!.change as unknown as { patch: object }).patch)).toEqual(['assignee']);
    expect(setMembers(work, point(), { assignee: 'ann', members: [] })).toBeUndefined();
    undo();
    expect(card(work, task.id).data.assignee).toBeNull();
    expect(work.data.queue.length).toBe(queued + 2);
  });
});

describe('moveCardToBoard', () => {
  function setup() {
    const work = localWork();
    const source = boardWith(work, { fields: [{ id: FIELD, name: 'Cost', kind: 'number' }] });
    const target = work.saveBoard('Target', false);
    const task = work.createCard(source.id, 'one', { [`list:${source.id}`]: LIST_A });
    return { work, source, target, task };
  }

  test('a move replaces the board and drops its values; the undo puts them back', () => {
    const { work, source, target, task } = setup();
    const undo = moveCardToBoard(work, cardPoint(work, task, source.id), target.id, false);
    const moved = card(work, task.id);
    expect(moved.data.boards).toEqual([target.id]);
    expect(moved.data[`list:${source.id}`]).toBeUndefined();
    undo();
    expect(card(work, task.id).data.boards).toEqual([source.id]);
    expect(card(work, task.id).data[`list:${source.id}`]).toBe(LIST_A);
  });

  test.each([
    ['to its own board', (s: ReturnType<typeof setup>) => s.source.id, false, 'scope_boundary'],
    ['to a missing board', () => '00000000-0000-4000-8000-00000000dead', false, 'scope_boundary'],
    ['to a closed board', (s: ReturnType<typeof setup>) => s.work.setBoardClosed(s.target, true).id, false, 'read_only'],
    ['keeping both', (s: ReturnType<typeof setup>) => s.target.id, true, 'passed'],
  ])('%s', (_name, to, keep, expected) => {
    const s = setup();
    expect(code(() => moveCardToBoard(s.work, cardPoint(s.work, s.task, s.source.id), to(s), keep))).toBe(expected);
  });

  test('a populated field the target lacks stops the move; so does a source value changed since the menu', () => {
    const { work, source, target, task } = setup();
    work.changeCard(task, { [`field:${FIELD}`]: 3 });
    expect(code(() => moveCardToBoard(work, cardPoint(work, card(work, task.id), source.id), target.id, false))).toBe('stale_edit');
    work.changeCard(card(work, task.id), { [`field:${FIELD}`]: null });
    const point = cardPoint(work, card(work, task.id), source.id);
    work.changeCard(card(work, task.id), { [`list:${source.id}`]: LIST_B });
    expect(code(() => moveCardToBoard(work, point, target.id, false))).toBe('stale_edit');
  });

  test('a chosen list and place of the target, guarded by that list', async () => {
    const { work, source, task } = setup();
    const target = boardWith(work);
    const there = work.createCard(target.id, 'there', { [`list:${target.id}`]: LIST_A });
    const { targetList } = await import('./cards');
    const place = { ...targetList(work, target, LIST_A), index: 0 };
    moveCardToBoard(work, cardPoint(work, task, source.id), target.id, false, place);
    expect(columnCards(target, work.tasks, 'lists', LIST_A).map((t) => t.id)).toEqual([task.id, there.id]);
    const stale = { ...targetList(work, target, LIST_A), index: 0 };
    const other = work.createCard(source.id, 'two');
    work.changeCard(card(work, there.id), { [`order:${target.id}`]: 1 });
    expect(code(() => moveCardToBoard(work, cardPoint(work, other, source.id), target.id, false, stale))).toBe('stale_edit');
  });
});

describe('createCards', () => {
  test('1 to 100 titles; each after the previous, after the target', () => {
    const work = localWork();
    const board = boardWith(work);
    const intent = () => captureBoard(work, work.data.boards[board.id]!);
    expect(code(() => createCards(work, intent(), LIST_A, Array(101).fill('x')))).toBe('too_large');
    expect(code(() => createCards(work, intent(), LIST_A, []))).toBe('too_large');
    expect(code(() => createCards(work, intent(), LIST_A, ['ok', '\u0007bell']))).toBe('invalid_name');
    const first = work.createCard(board.id, 'first', { [`list:${board.id}`]: LIST_A });
    const last = work.createCard(board.id, 'last', { [`list:${board.id}`]: LIST_A });
    let renders = 0;
    work.subscribe(() => renders++);
    const made = createCards(work, intent(), LIST_A, ['a', 'b', 'c'], first.id);
    expect(renders).toBe(1);
    expect(made.map((t) => t.data.order)).toEqual([3072, 4096, 5120]);
    expect(columnCards(board, work.tasks, 'lists', LIST_A).map((t) => t.data.title)).toEqual(['first', 'a', 'b', 'c', 'last']);
    expect(createCards(work, intent(), LIST_A, Array(100).fill('many'))).toHaveLength(100);
  });

  test('near 10^15 the order stays at the highest and ties keep the pasted order', () => {
    const work = localWork();
    const board = boardWith(work);
    work.createCard(board.id, 'top', { order: 1e15 - 100, [`list:${board.id}`]: LIST_A });
    const made = createCards(work, captureBoard(work, board), LIST_A, ['a', 'b', 'c']);
    expect(made.map((t) => t.data.order)).toEqual([1e15 - 100, 1e15 - 100, 1e15 - 100]);
    expect(columnCards(board, work.tasks, 'lists', LIST_A).map((t) => t.data.title)).toEqual(['top', 'a', 'b', 'c']);
    expect(made.every((t) => typeof t.data[`tie:${board.id}`] === 'string')).toBe(true);
  });

  test('a failure midway takes back the queue, the cards and the card log', () => {
    const work = cloudWork();
    const board = boardWith(work, {}, true);
    const intent = captureBoard(work, board);
    const queued = work.data.queue.length;
    const tasks = Object.keys(work.data.tasks).length;
    const log = work.nav.cardLog;
    // A board change arriving while the cards are queued: the guard after queueing refuses.
    work.installCards = ((original) =>
      function (this: Work, id: string, cards: Parameters<Work['installCards']>[1], check: () => void) {
        return original.call(this, id, cards, () => {
          work.accessVersion++;
          check();
        });
      })(work.installCards);
    expect(code(() => createCards(work, intent, LIST_A, ['a', 'b']))).toBe('audience_changed');
    expect([work.data.queue.length, Object.keys(work.data.tasks).length, work.nav.cardLog]).toEqual([queued, tasks, log]);
  });

  test('a card that fails to install takes the earlier ones of its stage with it', () => {
    const work = localWork();
    const board = boardWith(work);
    const a = '00000000-0000-4000-8000-00000000000a';
    const b = '00000000-0000-4000-8000-00000000000b';
    const before = JSON.stringify([work.data.tasks, work.nav.cardLog]);
    expect(code(() => work.installCards(board.id, [{ id: a, title: 'a', patch: {} }, { id: b, title: 'b', patch: { [`list:${board.id}`]: 'not-a-list' } }], () => {}))).toBe('invalid_field');
    expect(JSON.stringify([work.data.tasks, work.nav.cardLog])).toBe(before);
  });
});

describe('bulkEdit', () => {
  function setup() {
    const work = cloudWork();
    const board = boardWith(work, {}, true);
    const cards = ['a', 'b', 'c'].map((title) => work.createCard(board.id, title));
    return { work, board, cards, view: { boardId: board.id } as ViewOptions };
  }

  test('writes only what differs, in one render; the undo restores every card left alone', () => {
    const { work, board, cards, view } = setup();
    work.changeCard(cards[0]!, { priority: 'high' });
    const picked = cards.map((t) => card(work, t.id));
    let renders = 0;
    work.subscribe(() => renders++);
    const queued = work.data.queue.length;
    const result = bulkEdit(work, captureSelection(work, board.id, picked, view), { priority: 'high', due: '2030-05-01' });
    expect([result.count, renders]).toEqual([3, 1]);
    expect(work.data.queue.slice(queued).map((entry) => Object.keys((entry.change as unknown as { patch: object }).patch))).toEqual([['due'], ['priority', 'due'], ['priority', 'due']]);
    expect(result.undo()).toEqual({ restored: cards.map((t) => t.id), skipped: [] });
    expect(cards.map((t) => [card(work, t.id).data.priority, card(work, t.id).data.due])).toEqual([['high', null], ['normal', null], ['normal', null]]);
  });

  test('the undo leaves a card whose edited key another device changed since, and says so', () => {
    const { work, board, cards, view } = setup();
    const result = bulkEdit(work, captureSelection(work, board.id, cards, view), { priority: 'high' });
    // Another device sets the same value again: same value, a later counter.
    const b = card(work, cards[1]!.id);
    work.data.tasks[b.id] = { ...b, versions: { ...b.versions, priority: (b.versions.priority ?? 0) + 1 } };
    // And another changes the value itself.
    work.changeCard(card(work, cards[2]!.id), { priority: 'low' });
    expect(result.undo()).toEqual({ restored: [cards[0]!.id], skipped: [cards[1]!.id, cards[2]!.id] });
    expect(cards.map((t) => card(work, t.id).data.priority)).toEqual(['normal', 'high', 'low']);
  });

  test.each([
    ['an empty selection', (s: ReturnType<typeof setup>) => captureSelection(s.work, s.board.id, [], s.view), { status: 'done' }, 'stale_edit'],
    ['a card twice', (s: ReturnType<typeof setup>) => captureSelection(s.work, s.board.id, [s.cards[0]!, s.cards[0]!], s.view), { status: 'done' }, 'stale_edit'],
    [
      'a card changed since',
      (s: ReturnType<typeof setup>) => {
        const picked = captureSelection(s.work, s.board.id, s.cards, s.view);
        s.work.changeCard(s.cards[0]!, { title: 'renamed' });
        return picked;
      },
      { status: 'done' },
      'stale_edit',
    ],
    [
      'a card the filters hide now',
      (s: ReturnType<typeof setup>) => {
        const picked = captureSelection(s.work, s.board.id, [s.cards[1]!], { ...s.view, query: 'b' });
        s.work.data.tasks[s.cards[1]!.id] = s.cards[1]!;
        return { ...picked, view: { ...picked.view, query: 'zzz' } };
      },
      { status: 'done' },
      'stale_edit',
    ],
    ['a bad status', (s: ReturnType<typeof setup>) => captureSelection(s.work, s.board.id, s.cards, s.view), { status: 'later' }, 'invalid_field'],
    ['a bad due date', (s: ReturnType<typeof setup>) => captureSelection(s.work, s.board.id, s.cards, s.view), { due: '2030-02-30' }, 'invalid_field'],
    ['an unknown key', (s: ReturnType<typeof setup>) => captureSelection(s.work, s.board.id, s.cards, s.view), { title: 'x' }, 'invalid_field'],
    ['an assignee who left', (s: ReturnType<typeof setup>) => captureSelection(s.work, s.board.id, s.cards, s.view), { assignee: 'gone' }, 'invalid_reference'],
  ])('%s is refused', (_name, select, values, expected) => {
    const s = setup();
    expect(code(() => bulkEdit(s.work, select(s), values as never))).toBe(expected);
  });

  test('an assignee leaves the members of titled cards; a local board takes none', () => {
    const { work, board, cards, view } = setup();
    work.changeCard(cards[0]!, { members: ['ann', 'bob'] });
    bulkEdit(work, captureSelection(work, board.id, [card(work, cards[0]!.id)], view), { assignee: 'ann' });
    expect([card(work, cards[0]!.id).data.assignee, card(work, cards[0]!.id).data.members]).toEqual(['ann', ['bob']]);
    const local = localWork();
    const own = boardWith(local);
    const task = local.createCard(own.id, 'x');
    expect(code(() => bulkEdit(local, captureSelection(local, own.id, [task], { boardId: own.id }), { assignee: 'ann' }))).toBe('invalid_reference');
  });
});

describe('planCardDeletion', () => {
  function page(work: Work, text: string): { id: string; doc: PageDoc } {
    const record: PageRecord = { id: '00000000-0000-4000-8000-0000000000e1', path: 'Tasks.md', shared: false, version: 0 };
    const doc = PageDoc.open(text);
    work.addPage(record, doc);
    return { id: record.id, doc };
  }

  test.each([
    ['nothing', () => {}, 'passed'],
    ['a comment on it', (work: Work, task: CardRecord) => (work.data.comments.c = { id: 'c', task: task.id }), 'linked_tasks'],
    ['a personal template made from it', (work: Work, task: CardRecord) => (work.nav.cardTemplates = { b: [{ source: task.id }] }), 'linked_tasks'],
    ['its id in a page', (work: Work, task: CardRecord) => work.indexText.set('a.md', `see ${task.id}`), 'linked_tasks'],
    ['a checklist item id in a page', (work: Work, task: CardRecord) => work.indexText.set('a.md', `see ${(task.data.checklists as { items: { id: string }[] }[])[0]!.items[0]!.id}`), 'linked_tasks'],
    ['an attachment', (work: Work, task: CardRecord) => (work.data.tasks[task.id] = { ...task, data: { ...task.data, attachments: ['f'] } }), 'stale_edit'],
    ['a change since it was offered', (work: Work, task: CardRecord) => work.changeCard(task, { priority: 'high' }), 'stale_edit'],
    ['its board closed', (work: Work, task: CardRecord) => work.setBoardClosed(work.data.boards[task.data.boards[0]!]!, true), 'audience_changed'],
    ['the card gone', (work: Work, task: CardRecord) => work.removeCard(task.id), 'stale_edit'],
  ])('a free card with %s', (_name, change, expected) => {
    const work = localWork();
    const board = boardWith(work);
    const checklists = [{ id: '00000000-0000-4000-8000-0000000000d1', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-0000000000d2', text: 'one', checked: false }] }];
    const task = work.createCard(board.id, 'one', { checklists });
    const remove = planCardDeletion(work, task);
    change(work, work.data.tasks[task.id] ?? task);
    expect(code(() => remove(true))).toBe(expected);
    if (expected === 'passed') {
      remove();
      expect(work.data.tasks[task.id]).toBeUndefined();
    }
  });

  test('attachments need the caller to allow them; a queued change after the offer refuses', () => {
    const work = cloudWork();
    const board = boardWith(work, {}, true);
    const task = work.createCard(board.id, 'one');
    work.data.tasks[task.id] = { ...task, data: { ...task.data, attachments: ['f'] } };
    const held = card(work, task.id);
    expect(code(() => planCardDeletion(work, held)(true))).toBe('linked_tasks');
    const allowed = planCardDeletion(work, held, { attachments: true });
    expect(code(() => allowed(true))).toBe('passed');
    work.model.queue('user', { kind: 'task', id: task.id, page: null, block: null, patch: { priority: 'high' }, expected: {} });
    expect(code(() => allowed(true))).toBe('linked_tasks');
  });

  test('a linked card goes with its nested items, but not while one of them is bound (another card, a comment)', () => {
    const work = localWork();
    const board = boardWith(work);
    const { id, doc } = page(work, '# Tasks\r\n\r\n- [ ] parent\r\n    - [ ] child\r\n    - [x] other\r\n- [ ] after\r\n');
    const rows = doc.blocks.filter((row) => row.kind === 'check');
    const parent = work.bind(id, rows[0]!.id, [board.id]);
    const child = work.bind(id, rows[1]!.id, [board.id]);
    expect(code(() => planCardDeletion(work, card(work, parent.id))(true))).toBe('linked_tasks');
    work.removeCard(child.id);
    work.data.comments.k = { id: 'k', page: id, block: rows[2]!.id };
    expect(code(() => planCardDeletion(work, card(work, parent.id))(true))).toBe('linked_tasks');
    delete work.data.comments.k;
    const remove = planCardDeletion(work, card(work, parent.id));
    remove();
    expect(work.data.tasks[parent.id]).toBeUndefined();
    expect(doc.text).toBe('# Tasks\r\n\r\n- [ ] after\r\n');
    expect(work.conflicts[id]).toBeUndefined();
  });

  test('a linked card whose block changed since the offer is stale', () => {
    const work = localWork();
    const board = boardWith(work);
    const { id, doc } = page(work, '- [ ] one\n- [ ] two\n');
    const task = work.bind(id, doc.blocks[0]!.id, [board.id]);
    const remove = planCardDeletion(work, card(work, task.id));
    doc.replace(doc.blocks[0]!.id, '- [ ] one!\n');
    expect(code(() => remove(true))).toBe('stale_edit');
  });
});

describe('column sort', () => {
  function setup(orders: number[]) {
    const work = localWork();
    const board = boardWith(work);
    const names = ['pear', 'Apple', 'item 10', 'item 9'];
    const cards = names.map((title, i) => work.createCard(board.id, title, { order: orders[i], [`list:${board.id}`]: LIST_A }));
    return { work, board, cards };
  }

  test.each([
    ['distinct orders are redistributed', [10, 20, 30, 40], 'asc', [['Apple', 10], ['item 9', 20], ['item 10', 30], ['pear', 40]]],
    ['equal orders become steps of 1024', [5, 5, 5, 5], 'asc', [['Apple', 1024], ['item 9', 2048], ['item 10', 3072], ['pear', 4096]]],
    ['descending', [10, 20, 30, 40], 'desc', [['pear', 10], ['item 10', 20], ['item 9', 30], ['Apple', 40]]],
  ] as const)('by title: %s', (_name, orders, direction, expected) => {
    const { work, board } = setup([...orders]);
    const snapshot = captureColumn(work, captureBoard(work, board), LIST_A);
    expect(sortedOrders(work, snapshot, 'title', direction, 'en').map(({ card: t, order }) => [t.data.title, order])).toEqual(expected);
  });

  test('only changed cards are written, ties removed, empty dues last; the undo restores', () => {
    const { work, board, cards } = setup([1024, 2048, 3072, 4096]);
    work.changeCard(cards[3]!, { due: '2030-01-01' });
    work.changeCard(card(work, cards[0]!.id), { due: '2030-02-01', [`tie:${board.id}`]: 'ab' });
    const snapshot = captureColumn(work, captureBoard(work, board), LIST_A);
    const queuedOrders = () => columnCards(board, work.tasks, 'lists', LIST_A).map((t) => t.data.title);
    const undo = sortColumn(work, snapshot, 'due', 'asc', 'en')!;
    expect(queuedOrders()).toEqual(['item 9', 'pear', 'Apple', 'item 10']);
    expect(card(work, cards[0]!.id).data[`tie:${board.id}`]).toBeUndefined();
    expect(code(() => sortColumn(work, snapshot, 'due', 'asc', 'en'))).toBe('stale_edit');
    expect(sortColumn(work, captureColumn(work, captureBoard(work, board), LIST_A), 'due', 'asc', 'en')).toBeUndefined();
    expect(undo().skipped).toEqual([]);
    expect(queuedOrders()).toEqual(['pear', 'Apple', 'item 10', 'item 9']);
    expect(compareCards(card(work, cards[0]!.id), card(work, cards[1]!.id), board.id)).toBeLessThan(0);
  });

  test('a collator is made only for a sort by value, once per language', () => {
    const { work, board, cards } = setup([10, 20, 30, 40]);
    const Real = Intl.Collator;
    let made = 0;
    Intl.Collator = class extends Real {
      constructor(...args: ConstructorParameters<typeof Real>) {
        super(...args);
        made++;
      }
    } as typeof Real;
    try {
      for (const held of cards) filterCards(work, [card(work, held.id)], { query: 'item' } as ViewOptions, board.id);
      expect(made).toBe(0);
      const snapshot = captureColumn(work, captureBoard(work, board), LIST_A);
      for (let k = 0; k < 3; k++) expect(sortedOrders(work, snapshot, 'title', 'asc', 'fi')[0]!.card.data.title).toBe('Apple');
      expect(made).toBe(1);
    } finally {
      Intl.Collator = Real;
    }
  });

  test('unlisted cards are their own column', () => {
    const { work, board } = setup([1, 2, 3, 4]);
    work.createCard(board.id, 'loose');
    expect(captureColumn(work, captureBoard(work, board), UNLISTED).cards.map((t) => t.data.title)).toEqual(['loose']);
  });
});
