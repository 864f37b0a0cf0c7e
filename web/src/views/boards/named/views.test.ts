// Saved views: names within their bounds and unique on the board whatever the case, copies named
// within 80 characters without splitting a character, stored views read entry by entry and key
// by key, "Modified" blind to member order and `presetId`, and delete clearing every instance.

import { describe, expect, test } from 'vitest';
import type { NavState } from '../../../workspace/records/records';
import { optionsKey, readOptions } from '../board/options';
import { boardWith, localWork } from '../fixture';
import { appliedView, clearPreset, copyName, optionsDiffer, savedViews, savedWith, storeViews, viewName, viewOptions, type SavedView } from './views';

const BOARD = 'b1';
const a = (n: number) => 'a'.repeat(n);
const smile = '\u{1F600}';
const view = (id: string, name: string, extra: Partial<SavedView> = {}): SavedView => ({ id, name, options: { boardId: BOARD }, ...extra });
const code = (run: () => unknown) => {
  try {
    run();
    return 'ok';
  } catch (caught) {
    return (caught as { code?: string }).code ?? String(caught);
  }
};

describe('names', () => {
  test.each([
    ['trimmed', '  Due today ', 'Due today'],
    ['blank', '   ', null],
    ['80 characters', a(80), a(80)],
    ['81 characters', a(81), null],
    ['80 characters of two code units each', smile.repeat(80), smile.repeat(80)],
    ['81 such characters', smile.repeat(81), null],
  ])('%s', (_name, given, expected) => {
    expect(viewName(given)).toBe(expected);
  });

  const held = [view('v1', 'Due today'), view('v2', 'Mine')];
  test.each([
    ['a new name', 'Overdue', undefined, 'ok'],
    ['a name taken in another case', 'due TODAY', undefined, 'invalid_name'],
    ['the replaced view keeps its own name in another case', 'DUE today', 'v1', 'ok'],
    ['the replaced view takes another view’s name', 'mine', 'v1', 'invalid_name'],
    ['blank', ' ', undefined, 'invalid_name'],
    ['81 characters', a(81), undefined, 'invalid_name'],
  ])('save: %s', (_name, name, replacing, expected) => {
    expect(code(() => savedWith(held, BOARD, name, {}, 'v3', replacing))).toBe(expected);
  });

  test('save replaces the view in its place, keeping its id and pin, or adds one at the end', () => {
    const pinned = [view('v1', 'Due', { pinned: true }), view('v2', 'Mine')];
    const replaced = savedWith(pinned, BOARD, ' Due soon ', { query: 'x', presetId: 'v1' }, 'new', 'v1');
    expect(replaced.views.map((held) => [held.id, held.name, held.pinned])).toEqual([
      ['v1', 'Due soon', true],
      ['v2', 'Mine', undefined],
    ]);
    expect(replaced.view.options).toEqual({ query: 'x', boardId: BOARD });
    const added = savedWith(pinned, BOARD, 'Later', {}, 'v3');
    expect(added.views.map((held) => held.id)).toEqual(['v1', 'v2', 'v3']);
  });

  test.each([
    ['the first free number from 2', 'Due', ['Due'], 'Due (2)'],
    ['numbers taken in any case', 'Due', ['Due', 'due (2)', 'DUE (3)'], 'Due (4)'],
    ['a long name cut to 68 characters', a(100), [a(100)], `${a(68)} (2)`],
    ['a character of two code units at the cut kept whole', `${a(67)}${smile}${a(10)}`, [], `${a(67)}${smile} (2)`],
    ['a copy of a copy', 'Due (2)', ['Due (2)'], 'Due (2) (2)'],
  ])('copy: %s', (_name, name, taken, expected) => {
    const copy = copyName(name, taken);
    expect(copy).toBe(expected);
    expect(viewName(copy)).toBe(copy);
  });
});

describe('stored views', () => {
  const nav = (entries: unknown) => ({ namedViews: { [BOARD]: entries } });
  test.each([
    ['no record', {}, []],
    ['not a list', nav({ id: 'v1' }), []],
    ['a well-formed view', nav([{ id: 'v1', name: 'Due', options: {} }]), ['v1']],
    ['an entry that is no object', nav([null, 'v1', ['v1']]), []],
    ['no id, an empty one, one of 1,025 characters', nav([{ name: 'A', options: {} }, { id: '', name: 'B', options: {} }, { id: a(1025), name: 'C', options: {} }]), []],
    ['an id of 1,024 characters', nav([{ id: a(1024), name: 'A', options: {} }]), [a(1024)]],
    ['the same id twice: the first', nav([{ id: 'v1', name: 'A', options: {} }, { id: 'v1', name: 'B', options: {} }]), ['v1']],
    ['a blank name, an untrimmed one, one of 81 characters', nav([{ id: 'v1', name: ' ', options: {} }, { id: 'v2', name: ' A', options: {} }, { id: 'v3', name: a(81), options: {} }]), []],
    ['a name taken in another case: the first', nav([{ id: 'v1', name: 'Due', options: {} }, { id: 'v2', name: 'DUE', options: {} }]), ['v1']],
    ['options that are no object', nav([{ id: 'v1', name: 'A', options: [] }, { id: 'v2', name: 'B' }]), []],
  ])('%s', (_name, stored, ids) => {
    expect(savedViews(stored, BOARD).map((held) => held.id)).toEqual(ids);
  });

  test('options are read key by key: a malformed or unknown key, presetId and a foreign boardId do not pass', () => {
    const stored = {
      view: 'table',
      group: 'sideways',
      query: 'x'.repeat(1025),
      stage: 'doing',
      sort: 'due',
      sorts: [{ field: 'title', direction: 'up' }],
      rules: { join: 'and', items: [{ field: 'title', op: 'contains', value: 'a' }] },
      table: { hidden: ['status'] },
      month: '2024-13',
      timeline: { scale: 'weeks', anchor: '0000-01-01' },
      foldedLists: ['l1', 5, 'l1'],
      compactLabels: 'yes',
      presetId: 'v9',
      boardId: 'other',
      colour: 'red',
    };
    const [read] = savedViews(nav([{ id: 'v1', name: 'A', options: stored, pinned: 'yes' }]), BOARD);
    expect(read).toEqual({
      id: 'v1',
      name: 'A',
      options: {
        view: 'table',
        query: '',
        stage: 'doing',
        sort: 'due',
        rules: stored.rules,
        table: { hidden: ['status'] },
        timeline: { scale: 'weeks' },
        foldedLists: ['l1'],
        boardId: BOARD,
      },
    });
    expect(viewOptions({ rules: { join: 'and', items: [{ field: 'title', op: 'eq', value: 1 }] } }, BOARD)).toEqual({ boardId: BOARD });
  });

  test('stored and read back; the last view gone takes the board’s entry with it', () => {
    const record = { views: {}, namedViews: { other: [] } } as unknown as NavState;
    storeViews(record, BOARD, [view('v1', 'Due', { pinned: true }), view('v2', 'Mine', { pinned: false })]);
    expect(record.namedViews![BOARD]).toEqual([
      { id: 'v1', name: 'Due', options: { boardId: BOARD }, pinned: true },
      { id: 'v2', name: 'Mine', options: { boardId: BOARD } },
    ]);
    expect(savedViews(record, BOARD).map((held) => held.name)).toEqual(['Due', 'Mine']);
    storeViews(record, BOARD, []);
    expect(record.namedViews).toEqual({ other: [] });
  });
});

describe('applied views', () => {
  test('"Modified" ignores member order and presetId, not values or list order', () => {
    expect(optionsDiffer({ query: 'a', sort: 'due', presetId: 'v1' }, { sort: 'due', query: 'a' })).toBe(false);
    expect(optionsDiffer({ table: { totals: { a: 'sum', b: 'empty' } } }, { table: { totals: { b: 'empty', a: 'sum' } } })).toBe(false);
    expect(optionsDiffer({ query: 'a' }, { query: 'b' })).toBe(true);
    expect(optionsDiffer({ table: { hidden: ['a', 'b'] } }, { table: { hidden: ['b', 'a'] } })).toBe(true);
  });

  test('an instance that applied a view reads as it, whatever the board’s own defaults', () => {
    const work = localWork();
    const board = boardWith(work);
    const key = optionsKey(board.id, 'e1');
    const views = { [key]: { view: 'list', query: 'brief', rules: { join: 'or', items: [{ field: 'due', op: 'eq', value: 'today' }] } } };
    const current = viewOptions(readOptions(views, board, 'e1') as unknown as Record<string, unknown>, board.id);
    const { view: saved } = savedWith([], board.id, 'Due', current, 'v1');
    const applied = appliedView(board.id, saved);
    expect(applied.presetId).toBe('v1');
    const after = viewOptions(readOptions({ [key]: applied }, board, 'e1') as unknown as Record<string, unknown>, board.id);
    expect(optionsDiffer(after, current)).toBe(false);
  });

  test('delete clears presetId of the board and its embeds only where it points at the view', () => {
    const record = {
      views: {
        [BOARD]: { presetId: 'v1', query: 'a' },
        [`embed:${BOARD}:p1`]: { presetId: 'v1', view: 'table' },
        [`embed:${BOARD}:p2`]: { presetId: 'v2' },
        other: { presetId: 'v1' },
        [`embed:other:${BOARD}`]: { presetId: 'v1' },
      },
    } as unknown as NavState;
    clearPreset(record, BOARD, 'v1');
    expect(record.views).toEqual({
      [BOARD]: { query: 'a' },
      [`embed:${BOARD}:p1`]: { view: 'table' },
      [`embed:${BOARD}:p2`]: { presetId: 'v2' },
      other: { presetId: 'v1' },
      [`embed:other:${BOARD}`]: { presetId: 'v1' },
    });
  });
});
