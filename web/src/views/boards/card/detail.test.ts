// The card detail's logic on a workspace without a folder: the title in place, where the card
// stands and its position fields, custom field values and label chips, the boards it is on, and
// "Add to board" as one write.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { QuillfenError } from '../../../shell/host/errors';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord } from '../../../workspace/records/records';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { PageDoc } from '../../../workspace/document/pagedoc';
import { Work } from '../../../workspace/work/work';
import { cloudWork } from '../fixture';
import { addToBoards } from './AddToBoard';
import { cardFields, fieldValue, labelChips } from './fields';
import { boardChoices, setOnBoard } from './membership';
import { currentBoard, detailTitle, positionRange } from './place';
import { commitTitle, titlePoint, titleText } from './title';

const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const LIST_B = '00000000-0000-4000-8000-0000000000a2';
const FIELD = '00000000-0000-4000-8000-0000000000f1';
const PAGE = '00000000-0000-4000-8000-0000000000e1';

function localWork(): Work {
  const db = new LocalCacheStore(localFake().run);
  return new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
}

function boardWith(work: Work, name = 'Work', extra: Partial<BoardRecord['data']> = {}): BoardRecord {
  const board = work.saveBoard(name, false);
  work.data.boards[board.id] = { ...board, data: { ...board.data, lists: [{ id: LIST_A, name: 'Now' }, { id: LIST_B, name: 'Later' }], ...extra } };
  return work.data.boards[board.id]!;
}

function pageWith(work: Work, text: string): PageDoc {
  const record: PageRecord = { id: PAGE, path: 'Tasks.md', shared: false, version: 0 };
  const doc = PageDoc.open(text);
  work.addPage(record, doc);
  return doc;
}

function code(run: () => unknown): string {
  try {
    const result = run();
    return result === false ? 'unchanged' : 'passed';
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
}

describe('the title in place', () => {
  test.each([
    ['a new title', 'Write the brief', 'passed', 'Write the brief'],
    ['the same title', 'Plan', 'unchanged', 'Plan'],
    ['spaces around it', '  Plan it  ', 'passed', 'Plan it'],
    ['an empty title', '   ', 'invalid_name', 'Plan'],
    ['a control character', 'Pl\u0007an', 'invalid_name', 'Plan'],
    ['500 characters', 'я'.repeat(500), 'passed', 'я'.repeat(500)],
    ['501 characters', 'я'.repeat(501), 'invalid_name', 'Plan'],
    ['500 emoji (1000 UTF-16 units)', '🙂'.repeat(500), 'passed', '🙂'.repeat(500)],
  ])('a titled card given %s', (_name, text, expected, after) => {
    const work = localWork();
    const board = boardWith(work);
    const card = work.createCard(board.id, 'Plan');
    expect(code(() => commitTitle(work, titlePoint(work, card), text))).toBe(expected);
    expect(work.data.tasks[card.id]!.data.title).toBe(after);
  });

  test.each([
    ['the title changed since', (work: Work, card: CardRecord) => work.changeCard(card, { title: 'Other' }), 'stale_edit'],
    ['the access changed since', (work: Work) => (work.accessVersion += 1), 'read_only'],
    ['the card is gone', (work: Work, card: CardRecord) => work.removeCard(card.id), 'stale_edit'],
    ['its only board closed', (work: Work, card: CardRecord) => work.setBoardClosed(work.data.boards[card.data.boards[0]!]!, true), 'read_only'],
  ])('a commit is refused when %s', (_name, change, expected) => {
    const work = localWork();
    const board = boardWith(work);
    const card = work.createCard(board.id, 'Plan');
    const point = titlePoint(work, card);
    change(work, card);
    expect(code(() => commitTitle(work, point, 'Plan again'))).toBe(expected);
  });

  test.each([
    ['plain text', '- [ ] Buy milk\n', 'Buy milk', 'Buy oat milk', '- [ ] Buy oat milk\n'],
    ['inline Markdown the user keeps', '- [ ] Buy **milk**\n', 'Buy **milk**', 'Buy **oat** milk', '- [ ] Buy **oat** milk\n'],
    ['a block reference at the end', '- [x] Call Ann ^call\n', 'Call Ann', 'Call Ann back', '- [x] Call Ann back ^call\n'],
    ['a nested line', '- [ ] Trip\n    - [ ] Pack\n', 'Trip', 'Trip north', '- [ ] Trip north\n    - [ ] Pack\n'],
  ])('a linked card edits its line after the marker: %s', (_name, text, shown, typed, after) => {
    const work = localWork();
    const board = boardWith(work);
    const doc = pageWith(work, text);
    const block = doc.blocks[0]!.id;
    const card = work.bind(PAGE, block, [board.id]);
    expect(titleText(work, card)).toBe(shown);
    expect(code(() => commitTitle(work, titlePoint(work, card), typed))).toBe('passed');
    expect(doc.text).toBe(after);
    expect(doc.blocks[0]!.id).toBe(block);
    expect(work.data.tasks[card.id]!.data.title).toBeUndefined();
  });

  test('a linked card whose line changed since the field started is refused', () => {
    const work = localWork();
    const board = boardWith(work);
    const doc = pageWith(work, '- [ ] Buy milk\n');
    const card = work.bind(PAGE, doc.blocks[0]!.id, [board.id]);
    const point = titlePoint(work, card);
    doc.replace(doc.blocks[0]!.id, '- [ ] Buy bread');
    expect(code(() => commitTitle(work, point, 'Buy oat milk'))).toBe('stale_edit');
    expect(doc.text).toBe('- [ ] Buy bread\n');
  });
});

describe('where the card stands', () => {
  test('the detail shows the given board, else the active board tab holding the card, else its first board', () => {
    const work = localWork();
    const a = boardWith(work, 'A');
    const b = boardWith(work, 'B');
    const c = boardWith(work, 'C');
    const card = work.createCard(a.id, 'x');
    work.changeCard(work.data.tasks[card.id]!, { boards: [a.id, b.id] });
    const held = work.data.tasks[card.id]!;
    const on = (active: string | null, given?: string) => {
      Object.defineProperty(work, 'active', { configurable: true, get: () => (active ? { kind: 'board', id: active } : null) });
      return currentBoard(work, held, given)?.data.name ?? null;
    };
    expect(on(null, b.id)).toBe('B');
    expect(on(b.id)).toBe('B');
    expect(on(c.id)).toBe('A');
    expect(on(null, c.id)).toBe('A');
  });

  test('the title names the board and the list, or the status column on a board without lists', () => {
    const work = localWork();
    const listed = boardWith(work, 'Launch');
    const plain = work.saveBoard('Plain', false);
    const card = work.createCard(listed.id, 'x', { [`list:${listed.id}`]: LIST_B });
    const loose = work.createCard(plain.id, 'y', { status: 'doing' });
    const name = (status: string) => ({ todo: 'To do', doing: 'In progress', done: 'Done' })[status]!;
    expect(detailTitle(work.data.boards[listed.id]!, card, name, 'No list')).toBe('Launch / Later');
    expect(detailTitle(work.data.boards[plain.id]!, loose, name, 'No list')).toBe('Plain / In progress');
    work.data.boards[plain.id] = { ...plain, data: { ...plain.data, columns: { doing: 'Underway' } } };
    expect(detailTitle(work.data.boards[plain.id]!, loose, name, 'No list')).toBe('Plain / Underway');
  });

  test.each([
    ['the card in the list', LIST_A, 'b', undefined, { count: 2, initial: 2 }],
    ['another list', LIST_B, 'b', undefined, { count: 1, initial: 2 }],
    ['another list below an anchor', LIST_B, 'b', 'd', { count: 1, initial: 2 }],
    ['a list with an anchor first', LIST_A, null, 'a', { count: 3, initial: 2 }],
    ['no list', 'unlisted', 'b', undefined, { count: 0, initial: 1 }],
  ])('position fields for %s', (_name, list, who, anchor, expected) => {
    const work = localWork();
    const board = boardWith(work);
    const made: Record<string, CardRecord> = {};
    for (const [title, at] of [['a', LIST_A], ['b', LIST_A], ['c', LIST_A], ['d', LIST_B]] as const) made[title] = work.createCard(board.id, title, { [`list:${board.id}`]: at });
    const card = who ? work.data.tasks[made[who]!.id] : undefined;
    expect(positionRange(work.tasks, work.data.boards[board.id]!, list, card, anchor ? made[anchor]!.id : undefined)).toEqual(expected);
  });
});

describe('fields and labels', () => {
  test.each([
    ['text', 'A note', 'A note'],
    ['text', '   ', null],
    ['text', 'x'.repeat(4097), 'invalid_field'],
    ['text', 'я'.repeat(2048), 'я'.repeat(2048)],
    ['text', 'я'.repeat(2049), 'invalid_field'],
    ['number', ' 12.5 ', 12.5],
    ['number', '', null],
    ['number', '1e999', 'invalid_field'],
    ['date', '2027-02-28', '2027-02-28'],
    ['date', '2027-02-29', 'invalid_field'],
    ['date', '', null],
    ['check', true, true],
    ['check', false, null],
  ] as const)('a %s field given %j stores %j', (kind, input, expected) => {
    let value: unknown;
    const outcome = code(() => (value = fieldValue(kind, input)));
    expect(outcome === 'passed' || outcome === 'unchanged' ? value : outcome).toEqual(expected);
  });

  test('the fields of the card’s open boards come once per field id', () => {
    const work = localWork();
    const shared = { id: FIELD, name: 'Cost', kind: 'number' as const };
    const a = boardWith(work, 'A', { fields: [shared] });
    const b = boardWith(work, 'B', { fields: [shared, { id: '00000000-0000-4000-8000-0000000000f2', name: 'Note', kind: 'text' }] });
    const closed = boardWith(work, 'C', { fields: [{ id: '00000000-0000-4000-8000-0000000000f3', name: 'Hidden', kind: 'text' }], closed: true });
    const card = work.createCard(a.id, 'x', { [`field:${FIELD}`]: 3 });
    const held = { ...work.data.tasks[card.id]!, data: { ...work.data.tasks[card.id]!.data, boards: [a.id, b.id, closed.id] } };
    expect(cardFields(work, held).map((field) => [field.name, field.board === a.id, field.value])).toEqual([
      ['Cost', true, 3],
      ['Note', false, null],
    ]);
  });

  test('label chips show three and name the rest', () => {
    const work = localWork();
    const labels = ['Red', 'Green', 'Blue', 'Gray', 'Pink'].map((name, k) => ({ id: `00000000-0000-4000-8000-00000000010${k}`, name, color: name.toLowerCase() as 'red' }));
    const board = boardWith(work, 'A', { labels });
    const card = work.createCard(board.id, 'x', { [`labels:${board.id}`]: labels.map((label) => label.id) });
    const chips = labelChips(work.data.boards[board.id]!, card);
    expect(chips.shown.map((chip) => chip.name)).toEqual(['Red', 'Green', 'Blue']);
    expect(chips.more).toEqual(['Gray', 'Pink']);
  });
});

describe('the boards a card is on', () => {
  test('boards of the card’s sharedness that are open or hold it, with the last one marked', () => {
    const work = localWork();
    const a = boardWith(work, 'Alpha');
    boardWith(work, 'Beta');
    const closed = boardWith(work, 'Gamma', { closed: true });
    const card = work.createCard(a.id, 'x');
    expect(boardChoices(work, card, 'en').map((choice) => [choice.board.data.name, choice.on, choice.last])).toEqual([
      ['Alpha', true, true],
      ['Beta', false, false],
    ]);
    expect(boardChoices(work, card, 'en').some((choice) => choice.board.id === closed.id)).toBe(false);
  });

  test('adding a board keeps the card on both; leaving the last one or one whose values changed is refused', () => {
    const work = localWork();
    const a = boardWith(work, 'Alpha');
    const b = boardWith(work, 'Beta');
    const card = work.createCard(a.id, 'x');
    expect(code(() => setOnBoard(work, card, a.id, false))).toBe('invalid_reference');
    setOnBoard(work, card, b.id, true);
    expect(work.data.tasks[card.id]!.data.boards).toEqual([a.id, b.id]);
    const drawn = work.data.tasks[card.id]!;
    work.changeCard(drawn, { [`list:${b.id}`]: LIST_B });
    expect(code(() => setOnBoard(work, { ...drawn, versions: { ...work.data.tasks[card.id]!.versions } }, b.id, false))).toBe('stale_edit');
    setOnBoard(work, work.data.tasks[card.id]!, b.id, false);
    expect(work.data.tasks[card.id]!.data.boards).toEqual([a.id]);
    expect(work.data.tasks[card.id]!.data[`list:${b.id}`]).toBeUndefined();
  });
});

describe('"Add to board"', () => {
  test('a new board grouped by lists takes the card into the list of its status, in one stage', () => {
    const work = localWork();
    const doc = pageWith(work, '- [x] Ship it\n');
    const block = doc.blocks[0]!.id;
    const card = addToBoards(work, PAGE, block, { raw: doc.blocks[0]!.raw, card: undefined, access: 0 }, { boards: [], create: { name: 'Cards', byStatus: false, language: 'en' }, due: '2030-01-02' });
    const board = work.data.boards[card.data.boards[0]!]!;
    expect(board.data.name).toBe('Cards');
    expect(board.data.lists!.map((list) => list.name)).toEqual(['To do', 'In progress', 'Done']);
    expect(card.data[`list:${board.id}`]).toBe(board.data.lists![2]!.id);
    expect(card.data.status).toBe('done');
    expect(card.data.due).toBe('2030-01-02');
  });

  test('grouped by card status, the new board has no lists', () => {
    const work = localWork();
    const doc = pageWith(work, '- [ ] Ship it\n');
    const card = addToBoards(work, PAGE, doc.blocks[0]!.id, { raw: doc.blocks[0]!.raw, card: undefined, access: 0 }, { boards: [], create: { name: 'Flow', byStatus: true, language: 'en' }, due: null });
    expect(work.data.boards[card.data.boards[0]!]!.data.lists).toEqual([]);
  });

  test.each([
    ['no board chosen', () => ({ boards: [], create: null, due: null }), 'invalid_reference'],
    ['the line changed since', (_work: Work, doc: PageDoc) => (doc.replace(doc.blocks[0]!.id, '- [ ] Other'), { boards: [], create: { name: 'Cards', byStatus: false, language: 'en' as const }, due: null }), 'view_changed'],
    ['a due date the card cannot take', () => ({ boards: [], create: { name: 'Cards', byStatus: false, language: 'en' as const }, due: '2030-02-30' }), 'invalid_field'],
  ])('refused with %s, leaving no board behind', (_name, choose, expected) => {
    const work = localWork();
    const doc = pageWith(work, '- [ ] Ship it\n');
    const opened = { raw: doc.blocks[0]!.raw, card: undefined, access: 0 };
    const choice = choose(work, doc);
    expect(code(() => addToBoards(work, PAGE, doc.blocks[0]!.id, opened, choice))).toBe(expected);
    expect(work.boards).toEqual([]);
    expect(work.tasks).toEqual([]);
  });
});

describe('"Add to board" on a cloud page: the assignee', () => {
  const LINE = '00000000-0000-4000-8000-0000000000e8';
  test.each<[string, boolean, string | null, string | null]>([
    ['someone of the project', true, 'ann', null],
    ['no one', true, null, null],
    ['someone whose access has ended', true, 'gone', 'invalid_reference'],
    ['anyone, on a page kept to this device', false, 'ann', 'invalid_reference'],
  ])('%s', (_name, shared, assignee, refused) => {
    const work = cloudWork();
    const doc = PageDoc.open('- [ ] Call the printer\n');
    work.addPage({ id: LINE, path: 'Calls.md', shared, version: 0 }, doc);
    const row = doc.blocks[0]!;
    const add = () => addToBoards(work, LINE, row.id, { raw: row.raw, card: undefined, access: work.accessVersion }, { boards: [], create: { name: 'Calls', byStatus: false, language: 'en' }, due: null, assignee });
    if (refused) {
      expect(code(add)).toBe(refused);
      expect(work.boards).toEqual([]);
      expect(work.tasks).toEqual([]);
    } else {
      expect(add().data.assignee ?? null).toBe(assignee);
    }
  });
});
