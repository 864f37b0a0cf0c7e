import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { applyPatch, type BoardRecord, type CardRecord } from './cards';
import {
  boardCopyOrders,
  columnCards,
  columnOf,
  columnStamp,
  compareCards,
  editLists,
  highestOrder,
  listCopyOrders,
  listStamp,
  newBoard,
  nextOrder,
  orderBetween,
  placeCard,
  placementStamp,
  statusColumns,
  tieBetween,
  tieKey,
  type PlaceRequest,
} from './order';
import { boardDataSchema } from '../files/sidefiles';

const BOARD = 'b0000000-0000-4000-8000-000000000000';
const NOW = 'a0000000-0000-4000-8000-000000000001';
const LATER = 'a0000000-0000-4000-8000-000000000002';
const SHUT = 'a0000000-0000-4000-8000-000000000003';

function board(data: Partial<BoardRecord['data']> = {}): BoardRecord {
  return {
    id: BOARD,
    version: 0,
    data: {
      name: 'Plan',
      fields: [],
      columns: {},
      lists: [
        { id: NOW, name: 'Now' },
        { id: LATER, name: 'Later' },
        { id: SHUT, name: 'Shut', closed: true },
      ],
      ...data,
    },
  };
}

let serial = 0;
function card(data: Record<string, unknown> = {}, id?: string): CardRecord {
  serial++;
  return {
    id: id ?? `c0000000-0000-4000-8000-${serial.toString(16).padStart(12, '0')}`,
    version: 0,
    versions: {},
    page: null,
    block: null,
    data: { status: 'todo', priority: 'normal', boards: [BOARD], due: null, order: 0, title: 'x', ...data } as CardRecord['data'],
  };
}

function codeOf(run: () => unknown): string | null {
  try {
    run();
  } catch (error) {
    return error instanceof QuillfenError ? error.code : 'not a QuillfenError';
  }
  return null;
}

// A small seeded generator (mulberry32) so that failures repeat.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('tieBetween', () => {
  it.each([
    ['7', '9', '8'],
    ['7', '8', '78'],
    ['', undefined, '8'],
    ['f', undefined, 'f8'],
    ['78', '8', '7c'],
    ['7f', '8', '7f8'],
    ['', '1', '08'],
  ])('between %j and %j is %j', (lower, upper, expected) => {
    expect(tieBetween(lower, upper)).toBe(expected);
  });

  it('lies strictly between random keys', () => {
    const next = random(20260110);
    const key = () => {
      const length = 1 + Math.floor(next() * 12);
      let text = '';
      for (let i = 0; i < length - 1; i++) text += Math.floor(next() * 16).toString(16);
      // Real keys end in a non-zero digit (the suffix 8).
      return text + (1 + Math.floor(next() * 15)).toString(16);
    };
    for (let round = 0; round < 5000; round++) {
      let a = key();
      let b = key();
      if (a === b) continue;
      if (a > b) [a, b] = [b, a];
      const between = tieBetween(a, b);
      expect(between > a && between < b, `${a} < ${between} < ${b}`).toBe(true);
      expect(between).toMatch(/^[0-9a-f]+$/);
      const above = tieBetween(a);
      expect(above > a, `${a} < ${above}`).toBe(true);
    }
  });

  it('caps the key at 4096 digits', () => {
    expect(tieBetween('f'.repeat(4095))).toBe('f'.repeat(4095) + '8');
    expect(codeOf(() => tieBetween('f'.repeat(4096)))).toBe('too_large');
    expect(codeOf(() => tieBetween('7', '7'))).toBe('too_large');
  });
});

describe('columns', () => {
  it('puts cards into list, status and priority columns', () => {
    const kanban = board({ kanbanColumns: ['todo', NOW, 'done'] });
    const cases: [CardRecord, BoardRecord, 'lists' | 'status' | 'priority', string][] = [
      [card({ [`list:${BOARD}`]: NOW }), board(), 'lists', NOW],
      [card({ [`list:${BOARD}`]: 'd0000000-0000-4000-8000-000000000000' }), board(), 'lists', 'unlisted'],
      [card(), board(), 'lists', 'unlisted'],
      [card({ status: 'doing' }), board(), 'status', 'doing'],
      [card({ status: 'doing', [`list:${BOARD}`]: NOW }), kanban, 'status', NOW],
      [card({ status: 'done', [`list:${BOARD}`]: LATER }), kanban, 'status', 'done'],
      [card({ status: 'doing', [`list:${BOARD}`]: LATER }), kanban, 'status', 'unlisted'],
      [card({ priority: 'high' }), board(), 'priority', 'high'],
    ];
    for (const [entry, on, mode, key] of cases) expect(columnOf(entry, on, mode)).toBe(key);
    expect(statusColumns(board({ kanbanColumns: ['todo', SHUT, LATER, 'd0000000-0000-4000-8000-000000000000'] }))).toEqual(['todo', LATER]);
    expect(statusColumns(board())).toEqual(['todo', 'doing', 'done']);
  });

  it('orders by board order, then tie key, and leaves hidden cards out', () => {
    const first = card({ order: 5, [`order:${BOARD}`]: 3072 }, 'c0000000-0000-4000-8000-00000000000b');
    const tied = card({ [`order:${BOARD}`]: 3072, [`tie:${BOARD}`]: '0' }, 'c0000000-0000-4000-8000-00000000000c');
    const low = card({ order: 100 });
    const archived = card({ [`archived:${BOARD}`]: true });
    const closedList = card({ [`list:${BOARD}`]: SHUT });
    const elsewhere = card({ boards: [] });
    const column = columnCards(board(), [first, tied, low, archived, closedList, elsewhere], 'lists', 'unlisted');
    expect(column.map((entry) => entry.id)).toEqual([low.id, tied.id, first.id]);
    // In a list's column too: archived cards, cards off the board and other lists' cards stay out.
    const listed = card({ [`list:${BOARD}`]: NOW });
    const gone = card({ [`list:${BOARD}`]: NOW, [`archived:${BOARD}`]: true });
    const away = card({ [`list:${BOARD}`]: NOW, boards: [] });
    const later = card({ [`list:${BOARD}`]: LATER });
    expect(columnCards(board(), [gone, listed, away, later, low], 'lists', NOW).map((entry) => entry.id)).toEqual([listed.id]);
    expect(tieKey(first, BOARD)).toBe('c000000000004000800000000000000b8');
    expect(tieKey(card({}, 'ab'), BOARD)).toBe('006100628');
    // Without a board: by plain order, then id.
    expect(compareCards(first, tied)).toBeGreaterThan(0);
    expect(Math.sign(compareCards(card({}, 'a'), card({}, 'b')))).toBe(-1);
  });
});

describe('placeCard', () => {
  const manual = (index?: number): PlaceRequest => ({ by: 'lists', key: NOW, manual: true, index });
  const inNow = (order: number, extra: Record<string, unknown> = {}) => card({ [`list:${BOARD}`]: NOW, [`order:${BOARD}`]: order, ...extra });

  it('computes the wanted order at every place', () => {
    expect(placeCard(board(), [], manual()).patch).toEqual({ [`list:${BOARD}`]: NOW, [`order:${BOARD}`]: 1024 });
    const cards = [inNow(1024), inNow(2048)];
    expect(placeCard(board(), cards, manual(0)).patch[`order:${BOARD}`]).toBe(0);
    expect(placeCard(board(), cards, manual(1)).patch[`order:${BOARD}`]).toBe(1536);
    expect(placeCard(board(), cards, manual()).patch[`order:${BOARD}`]).toBe(3072);
    expect(placeCard(board(), cards, { ...manual(), target: cards[0]!.id, after: true }).patch[`order:${BOARD}`]).toBe(1536);
    expect(placeCard(board(), cards, { ...manual(), target: cards[0]!.id }).patch[`order:${BOARD}`]).toBe(0);
  });

  it('places between equal orders with a tie, or renumbers the column when asked', () => {
    const cards = [inNow(3072), inNow(3072), inNow(9000)];
    const sorted = columnCards(board(), cards, 'lists', NOW);
    const moving = card({ [`tie:${BOARD}`]: 'aa' });
    const { patch } = placeCard(board(), cards, manual(1), moving);
    expect(patch[`order:${BOARD}`]).toBe(3072);
    const tie = patch[`tie:${BOARD}`] as string;
    const placed = applyPatch(moving, patch);
    expect(tieKey(placed, BOARD) > tieKey(sorted[0]!, BOARD)).toBe(true);
    expect(tieKey(placed, BOARD) < tieKey(sorted[1]!, BOARD)).toBe(true);
    expect(tie).toMatch(/^[0-9a-f]+$/);

    const renumbered = placeCard(board(), cards, manual(1), moving, true);
    expect(renumbered.patch).toEqual({ [`list:${BOARD}`]: NOW, [`order:${BOARD}`]: 1536, [`tie:${BOARD}`]: null });
    expect(renumbered.neighbors.map(({ card: entry, patch: next }) => [entry.id, next])).toEqual([
      [sorted[0]!.id, { [`order:${BOARD}`]: 1024 }],
      [sorted[1]!.id, { [`order:${BOARD}`]: 2048 }],
      [sorted[2]!.id, { [`order:${BOARD}`]: 3072 }],
    ]);
  });

  it('keeps the intended order over 50 placements into one slot', () => {
    // A gap of 1 halves down to the spacing of doubles after 42 placements.
    let cards = [inNow(1024), inNow(1025)];
    const [top, bottom] = cards;
    const placedIds: string[] = [];
    for (let round = 0; round < 50; round++) {
      const fresh = card({ [`list:${BOARD}`]: NOW });
      const { patch, neighbors } = placeCard(board(), cards, { by: 'lists', key: NOW, manual: true, target: top!.id, after: true }, fresh);
      expect(neighbors).toEqual([]);
      cards = [...cards, applyPatch(fresh, patch)];
      placedIds.unshift(fresh.id);
    }
    const ids = columnCards(board(), cards, 'lists', NOW).map((entry) => entry.id);
    expect(ids).toEqual([top!.id, ...placedIds, bottom!.id]);
    // The numbers ran out on the way: ties carried the rest.
    expect(cards.some((entry) => typeof entry.data[`tie:${BOARD}`] === 'string')).toBe(true);
  });

  it('leaves a card at its own place alone and moves columns without ordering when not manual', () => {
    const a = inNow(1024);
    const b = inNow(2048);
    const c = inNow(3072);
    expect(placeCard(board(), [a, b, c], manual(1), b)).toEqual({ patch: {}, neighbors: [] });
    expect(placeCard(board(), [a, b, c], { by: 'lists', key: LATER, manual: false }, b).patch).toEqual({ [`list:${BOARD}`]: LATER });
    expect(placeCard(board(), [a, b, c], { by: 'lists', key: 'unlisted', manual: false }, b).patch).toEqual({ [`list:${BOARD}`]: null });
  });

  it('moves across status and priority columns', () => {
    const kanban = board({ kanbanColumns: ['todo', NOW, 'done'] });
    const inList = card({ [`list:${BOARD}`]: NOW });
    expect(placeCard(kanban, [], { by: 'status', key: 'done', manual: false }, inList).patch).toEqual({ status: 'done', [`list:${BOARD}`]: null });
    expect(placeCard(kanban, [], { by: 'status', key: NOW, manual: false }, card()).patch).toEqual({ [`list:${BOARD}`]: NOW });
    expect(placeCard(board(), [], { by: 'priority', key: 'high', manual: false }, card()).patch).toEqual({ priority: 'high' });
  });

  it.each<[string, PlaceRequest, Record<string, unknown>]>([
    ['a closed list', { by: 'lists', key: SHUT, manual: true }, {}],
    ['an unknown list', { by: 'lists', key: 'd0000000-0000-4000-8000-000000000000', manual: true }, {}],
    ['a status column not shown', { by: 'status', key: 'doing', manual: true }, {}],
    ['unlisted in status mode for a card in a status column', { by: 'status', key: 'unlisted', manual: true }, {}],
    ['an unknown priority', { by: 'priority', key: 'urgent', manual: true }, {}],
    ['a missing target', { by: 'lists', key: NOW, manual: true, target: 'nobody' }, {}],
    ['an index past the end', { by: 'lists', key: NOW, manual: true, index: 1 }, {}],
    ['a fractional index', { by: 'lists', key: NOW, manual: true, index: 0.5 }, {}],
    ['a card hidden on the board', { by: 'lists', key: NOW, manual: true }, { [`archived:${BOARD}`]: true }],
    ['a card on another board', { by: 'lists', key: NOW, manual: true }, { boards: [] }],
  ])('refuses %s', (_name, request, data) => {
    const on = board({ kanbanColumns: ['todo', 'done'] });
    expect(codeOf(() => placeCard(on, [], request, card(data)))).toBe('stale_edit');
  });

  it('refuses orders that cannot be kept', () => {
    const huge = [inNow(1e15 - 1), inNow(1e15 - 1)];
    expect(codeOf(() => orderBetween(BOARD, undefined, Number.NaN, undefined, undefined, undefined, undefined))).toBe('invalid_field');
    expect(placeCard(board(), huge, manual()).patch[`order:${BOARD}`]).toBe(1e15 - 1);
  });
});

describe('boards and lists', () => {
  it('makes a new board with three lists in the interface language', () => {
    const made = newBoard('  Plan  ', 'ru');
    expect(made.data.name).toBe('Plan');
    expect(made.version).toBe(0);
    expect(made.data.lists!.map((list) => list.name)).toEqual(['Сделать', 'В работе', 'Готово']);
    expect(newBoard('x', 'en').data.lists!.map((list) => list.name)).toEqual(['To do', 'In progress', 'Done']);
    expect(boardDataSchema.safeParse(made.data).success).toBe(true);
  });

  const fresh = 'e0000000-0000-4000-8000-000000000000';
  it.each<[string, Parameters<typeof editLists>[2], string | string[]]>([
    ['adds at an index', { kind: 'add', id: fresh, name: ' Soon ', index: 1 }, ['Now', 'Soon', 'Later', 'Shut']],
    ['renames in place', { kind: 'rename', id: LATER, name: 'Afterwards', index: 1 }, ['Now', 'Afterwards', 'Shut']],
    ['moves to the front', { kind: 'move', id: LATER, name: 'Later', index: 0 }, ['Later', 'Now', 'Shut']],
    ['renames in another letter case', { kind: 'rename', id: NOW, name: 'NOW', index: 0 }, ['NOW', 'Later', 'Shut']],
    ['deletes an empty list', { kind: 'delete', id: SHUT }, ['Now', 'Later']],
    ['adds a list named No List', { kind: 'add', id: fresh, name: 'No  List', index: 0 }, 'invalid_name'],
    ['adds a list named без списка', { kind: 'add', id: fresh, name: 'Без списка', index: 0 }, 'invalid_name'],
    ['adds a name taken in another case', { kind: 'add', id: fresh, name: 'later', index: 0 }, 'invalid_name'],
    ['adds an empty name', { kind: 'add', id: fresh, name: '  ', index: 0 }, 'invalid_name'],
    ['adds a name with a line break', { kind: 'add', id: fresh, name: 'a\nb', index: 0 }, 'invalid_name'],
    ['adds a name of 101 characters', { kind: 'add', id: fresh, name: 'n'.repeat(101), index: 0 }, 'invalid_name'],
    ['adds an existing id', { kind: 'add', id: NOW, name: 'Again', index: 0 }, 'invalid_field'],
    ['adds an id that is no UUID', { kind: 'add', id: 'list-1', name: 'x', index: 0 }, 'invalid_field'],
    ['adds the nil id', { kind: 'add', id: '00000000-0000-0000-0000-000000000000', name: 'x', index: 0 }, 'invalid_field'],
    ['adds past the end', { kind: 'add', id: fresh, name: 'x', index: 4 }, 'stale_edit'],
    ['renames a missing list', { kind: 'rename', id: fresh, name: 'x', index: 0 }, 'stale_edit'],
    ['deletes a list that holds a card', { kind: 'delete', id: NOW }, 'stale_edit'],
  ])('%s', (_name, request, expected) => {
    const cards = [card({ [`list:${BOARD}`]: NOW }), card({ boards: [], [`list:${BOARD}`]: SHUT })];
    let result: string | string[];
    try {
      result = editLists(board(), cards, request).data.lists!.map((list) => list.name);
    } catch (error) {
      result = (error as QuillfenError).code;
    }
    expect(result).toEqual(expected);
  });

  it('lets a list keep a name like the unlisted column but not take one', () => {
    const named = board({ lists: [{ id: NOW, name: 'No list', color: 'red' }] });
    expect(editLists(named, [], { kind: 'move', id: NOW, name: 'No list', index: 0 }).data.lists).toEqual([{ id: NOW, name: 'No list', color: 'red' }]);
    expect(codeOf(() => editLists(named, [], { kind: 'rename', id: NOW, name: 'no LIST', index: 0 }))).toBe('invalid_name');
    expect(editLists(board(), [], { kind: 'add', id: 'E0000000-0000-4000-8000-000000000000', name: 'x', index: 0 }).data.lists).toHaveLength(4);
  });

  it('changes each stamp with what it covers', () => {
    const base = card({ [`list:${BOARD}`]: NOW, [`order:${BOARD}`]: 5 });
    const stamp = placementStamp(base, BOARD, 'lists');
    expect(placementStamp(applyPatch(base, { [`order:${BOARD}`]: 6 }), BOARD, 'lists')).not.toBe(stamp);
    expect(placementStamp(applyPatch(base, { order: 6 }), BOARD, 'lists')).toBe(stamp);
    expect(placementStamp(applyPatch(base, { order: 6 }), BOARD, 'lists', true)).not.toBe(placementStamp(base, BOARD, 'lists', true));
    expect(placementStamp(applyPatch(base, { status: 'done' }), BOARD, 'status')).not.toBe(placementStamp(base, BOARD, 'status'));
    expect(placementStamp(applyPatch(base, { status: 'done' }), BOARD, 'lists')).toBe(stamp);
    const b = board();
    expect(listStamp(b)).toBe(JSON.stringify([[NOW, 'Now', false, null], [LATER, 'Later', false, null], [SHUT, 'Shut', true, null]]));
    expect(columnStamp(b)).toBe(JSON.stringify([['todo', 'doing', 'done'], null, null, null]));
    expect(columnStamp(board({ columns: { done: 'Shipped' }, kanbanColumns: ['done'] }))).toBe(JSON.stringify([['done'], null, null, 'Shipped']));
  });
});

describe('fixed numbering', () => {
  it.each([
    ['an empty board', [], 0],
    ['the board order over the default', [{ order: 5, [`order:${BOARD}`]: 7000 }, { order: 6000 }], 7000],
    ['cards of other boards left out', [{ order: 9000, boards: [] }, { order: 10 }], 10],
  ])('highestOrder of %s', (_name, datas, expected) => {
    expect(highestOrder(BOARD, datas.map((data) => card(data)))).toBe(expected);
  });

  it('nextOrder steps by 1024 and stays at the highest near the bound', () => {
    expect([nextOrder(0), nextOrder(1024), nextOrder(1e15 - 1024), nextOrder(1e15 - 1025)]).toEqual([1024, 2048, 1e15 - 1024, 1e15 - 1]);
  });

  it('list copies count up in steps, on the board and by default', () => {
    expect(listCopyOrders('t', 2)).toEqual([{ order: 1024, 'order:t': 1024 }, { order: 2048, 'order:t': 2048 }]);
  });

  it('board copies keep order and tie; cards tied with a neighbour get their position as the tie', () => {
    const a = card({ order: 1, [`order:${BOARD}`]: 1024, [`tie:${BOARD}`]: 'f' });
    const b = card({ order: 2, [`order:${BOARD}`]: 2048 });
    const c = card({ order: 3, [`order:${BOARD}`]: 2048, [`tie:${BOARD}`]: '1' });
    expect(boardCopyOrders(BOARD, 'n', [c, a, b])).toEqual([
      { 'order:n': 2048, 'tie:n': '00000001' },
      { 'order:n': 1024, 'tie:n': 'f' },
      { 'order:n': 2048, 'tie:n': '00000002' },
    ]);
  });
});
