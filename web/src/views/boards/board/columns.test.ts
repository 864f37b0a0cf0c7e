// Which columns a grouping shows, where "No list" comes in, the default grouping and the view
// options read from a nav record that may hold anything.

import { describe, expect, test } from 'vitest';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { UNLISTED, type ColumnMode } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { boardWith, localWork } from '../fixture';
import { CardsOfBoard, columnKeys, columnName, groupColumns, isNarrow } from './columns';
import { ruleCount } from '../filter/options';
import { clearedFilters, defaultGroup, isManual, readOptions } from './options';

const B = '00000000-0000-4000-8000-0000000000b1';
const A = '00000000-0000-4000-8000-0000000000a1';
const C = '00000000-0000-4000-8000-0000000000a2';
const GONE = '00000000-0000-4000-8000-0000000000a3';

function board(data: Partial<BoardRecord['data']> = {}): BoardRecord {
  return { id: B, version: 1, data: { name: 'Work', fields: [], columns: {}, lists: [{ id: A, name: 'Inbox' }, { id: C, name: 'Later' }], ...data } };
}

let next = 0;
function card(data: Record<string, unknown> = {}): CardRecord {
  next++;
  return { id: `card-${next}`, page: null, block: null, version: 1, versions: {}, data: { status: 'todo', priority: 'normal', assignee: null, due: null, order: next * 1024, boards: [B], title: `Card ${next}`, ...data } as CardRecord['data'] };
}

describe('column keys', () => {
  const cases: [string, Partial<BoardRecord['data']>, ColumnMode, Record<string, unknown>[], string[]][] = [
    ['a board without lists shows only No list', { lists: [] }, 'lists', [], [UNLISTED]],
    ['lists in order, no unlisted card', {}, 'lists', [{ [`list:${B}`]: A }], [A, C]],
    ['a card without a list brings No list first', {}, 'lists', [{}], [UNLISTED, A, C]],
    ['a card of a list that is gone counts as unlisted', {}, 'lists', [{ [`list:${B}`]: GONE }], [UNLISTED, A, C]],
    ['an archived unlisted card does not', {}, 'lists', [{ [`archived:${B}`]: true }], [A, C]],
    ['a card in a closed list does not, and the closed list is no column', { lists: [{ id: A, name: 'Inbox', closed: true }, { id: C, name: 'Later' }] }, 'lists', [{ [`list:${B}`]: A }], [C]],
    ['the three statuses by default', {}, 'status', [{}], ['todo', 'doing', 'done']],
    ['the kanban set, a card of a status not in it is unlisted', { kanbanColumns: ['todo', A] }, 'status', [{ status: 'done' }], [UNLISTED, 'todo', A]],
    ['priorities high to low, never No list', { lists: [] }, 'priority', [{}], ['high', 'normal', 'low']],
  ];
  test.each(cases)('%s', (_name, data, by, cards, keys) => {
    expect(columnKeys(board(data), by, cards.map((extra) => card(extra)))).toEqual(keys);
  });

  test('grouping keeps the visible order and drops cards of columns not shown', () => {
    const first = card({ [`list:${B}`]: C });
    const second = card({ [`list:${B}`]: A });
    const third = card({ [`list:${B}`]: C });
    const columns = groupColumns(board(), 'lists', [A, C], [third, first, second]);
    expect(columns.map((column) => [column.key, column.kind, column.cards.map((held) => held.id)])).toEqual([
      [A, 'list', [second.id]],
      [C, 'list', [third.id, first.id]],
    ]);
  });

  test('names: custom status names, default ones, lists and No list', () => {
    const text = (key: string) => `<${key}>`;
    const held = board({ columns: { doing: 'Busy' } });
    expect(['todo', 'doing', UNLISTED, A].map((key) => columnName(held, key, key === A ? 'lists' : 'status', text))).toEqual(['<todo>', 'Busy', '<unlisted>', 'Inbox']);
    expect(columnName(held, 'high', 'priority', text)).toBe('<high>');
  });

  test('the cards of a board are kept while no record changed', () => {
    const cache = new CardsOfBoard();
    const one = card();
    const other = { ...card(), data: { ...card().data, boards: ['elsewhere'] } };
    const all: Record<string, CardRecord> = { [one.id]: one, [other.id]: other };
    const first = cache.read(B, all);
    expect(first.cards).toEqual([one]);
    expect(cache.read(B, all)).toEqual(first);
    all[one.id] = { ...one, data: { ...one.data, title: 'Renamed' } };
    const changed = cache.read(B, all);
    expect(changed.version).toBe(first.version + 1);
    delete all[one.id];
    expect(cache.read(B, all).cards).toEqual([]);
  });
});

describe('the cards of a board read with the workspace card revision', () => {
  // Each way a card record changes in a workspace: the read after it sees what a fresh read sees,
  // whether it walks the cards or puts the cards the workspace names in place. Putting cards back
  // ends where it began, so the board is read between its steps, as a redraw meanwhile would.
  const many = (work: Work, card: CardRecord) => {
    for (let k = 0; k < 600; k++) work.changeCard(work.data.tasks[card.id]!, { title: `Renamed ${k}` });
  };
  test.each<[string, (work: Work, board: string, card: CardRecord, read: () => void, other: string) => void]>([
    ['a card changed', (work, _board, card) => void work.changeCard(card, { title: 'Renamed' })],
    ['a card created', (work, board) => void work.createCard(board, 'Third')],
    ['a card removed', (work, _board, card) => work.removeCard(card.id)],
    ['a card of another board changed', (work, _board, _card, _read, other) => void work.changeCard(work.data.tasks[work.createCard(other, 'Elsewhere').id]!, { title: 'Elsewhere, renamed' })],
    ['a card joining from another board', (work, board, _card, read, other) => {
      const elsewhere = work.createCard(other, 'Joining');
      read();
      work.changeCard(work.data.tasks[elsewhere.id]!, { boards: [other, board] });
    }],
    ['a card leaving for another board', (work, board, card, _read, other) => void work.changeCard(card, { boards: [other] })],
    ['a card changed, another removed', (work, _board, card) => {
      const second = Object.values(work.data.tasks).find((held) => held.data.title === 'Second')!;
      work.changeCard(card, { title: 'Renamed' });
      work.removeCard(second.id);
    }],
    ['more changes than the workspace names', (work, _board, card) => many(work, card)],
    ['cards put back after a failed operation', (work, board, _card, read) => {
      const held = work.holdCards();
      work.createCard(board, 'Third');
      read();
      work.restoreCards(held);
    }],
    ['cards adopted from their files', (work, board, card) => work.model.adoptFiles([], [{ ...card, data: { ...card.data, boards: [board], title: 'From disk' } }])],
  ])('%s', (_name, change) => {
    const work = localWork();
    const board = boardWith(work).id;
    const other = boardWith(work, { name: 'Other' }).id;
    const card = work.createCard(board, 'First');
    work.createCard(board, 'Second');
    const cache = new CardsOfBoard();
    const read = () => cache.read(board, work.data.tasks, work.model.cardRevision, (revision) => work.model.cardsChangedSince(revision));
    const first = read();
    expect(read()).toEqual(first);
    const ids = (cards: readonly CardRecord[]) => cards.map((held) => held.id).sort();
    let between: string[] | null = null;
    let last = first;
    change(work, board, card, () => (between = ids((last = read()).cards)), other);
    const seen = read();
    // Each changed card's record before, from the read before, and now, where it is on the board.
    if (seen.changed && seen.version !== last.version) {
      const before = new Map(last.cards.map((held) => [held.id, held]));
      for (const id of seen.changed) {
        expect(seen.prior.get(id)).toBe(before.get(id));
        const now = work.data.tasks[id];
        expect(seen.current.get(id)).toBe(now && now.data.boards.includes(board) ? now : undefined);
      }
      expect([...seen.prior.keys(), ...seen.current.keys()].every((id) => seen.changed!.has(id))).toBe(true);
    }
    const fresh = new CardsOfBoard().read(board, work.data.tasks).cards;
    expect(ids(seen.cards)).toEqual(ids(fresh));
    // The records themselves, not older ones of the same cards.
    for (const held of seen.cards) expect(held).toBe(work.data.tasks[held.id]);
    // The counter moves only when a card of the board changed.
    const moved = seen.version !== first.version;
    expect(moved).toBe(ids(fresh).join() !== ids(first.cards).join() || fresh.some((held, k) => held !== first.cards[k]) || between !== null);
  });
});

describe('view options', () => {
  test('the default grouping: lists when a list is not a kanban column, else status', () => {
    expect(defaultGroup(board())).toBe('lists');
    expect(defaultGroup(board({ lists: [] }))).toBe('status');
    expect(defaultGroup(board({ kanbanColumns: ['todo', A, C] }))).toBe('status');
    expect(defaultGroup(board({ lists: [{ id: A, name: 'Inbox', closed: true }] }))).toBe('status');
  });

  test('members of the wrong shape read as their defaults', () => {
    const views = { [B]: { view: 'map', group: 7, sort: 'colour', query: 3, foldedLists: [A, 4], compactLabels: 'yes', rules: { join: 'xor', items: [] }, sorts: [{ field: 'due', direction: 'up' }] } };
    const options = readOptions(views, board());
    expect(options).toMatchObject({ view: 'board', group: 'lists', sort: 'order', query: '', foldedLists: [A], compactLabels: false, boardId: B });
    expect(options.rules).toBeUndefined();
    expect(options.sorts).toBeUndefined();
    expect(isManual(options)).toBe(true);
  });

  test('an embed keeps options of its own', () => {
    const views = { [B]: { group: 'status' }, [`embed:${B}:p1:b1`]: { group: 'priority', sort: 'due' } };
    expect(readOptions(views, board()).group).toBe('status');
    const embed = readOptions(views, board(), 'p1:b1');
    expect([embed.group, isManual(embed)]).toEqual(['priority', false]);
  });

  test('rules count their leaves; clearing keeps view, folds and labels and leaves priority grouping', () => {
    const rules = { join: 'and' as const, items: [{ field: 'title', op: 'contains' as const, value: 'a' }, { join: 'or' as const, items: [{ field: 'due', op: 'empty' as const }, { field: 'status', op: 'eq' as const, value: 'done' }] }] };
    expect(ruleCount(rules)).toBe(3);
    const options = readOptions({ [B]: { group: 'priority', query: 'x', stage: 'done', rules, sort: 'due', foldedLists: [A], compactLabels: true } }, board());
    expect(clearedFilters(options)).toEqual({ query: '', stage: '', assignee: '', rules: undefined, sort: 'order', sorts: undefined, presetId: undefined, group: 'status' });
  });
});

describe('the narrow layout', () => {
  test.each([
    ['one column of 640 pixels', { columns: 1, first: 640, content: 640, view: 640 }, true],
    ['one column of 641 pixels', { columns: 1, first: 641, content: 641, view: 900 }, false],
    ['columns that fit the view', { columns: 3, first: 300, content: 900, view: 900 }, false],
    ['columns past the view, the first under half of it', { columns: 3, first: 300, content: 1200, view: 900 }, false],
    ['columns past the view, the first over half of it', { columns: 3, first: 300, content: 1200, view: 560 }, true],
    ['a pixel past the view is rounding, not overflow', { columns: 2, first: 300, content: 561, view: 560 }, false],
    ['no columns', { columns: 0, first: 0, content: 0, view: 560 }, false],
  ])('%s', (_name, size, narrow) => {
    expect(isNarrow(size)).toBe(narrow);
  });
});
