import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import {
  applyPatch,
  checkPatch,
  expandPatch,
  inboxFiles,
  isArchivedCard,
  isBlockCard,
  mergeBoardData,
  newCardData,
  sameBoardKeys,
  staleBoardRefs,
  syncChecks,
  undoPatch,
  type BoardData,
  type BoardRecord,
  type InboxAsset,
  type Patch,
  type CardRecord,
} from './cards';
import { cardSchema } from '../files/sidefiles';

const A = 'aaaaaaaa-0000-4000-8000-000000000001';
const B = 'bbbbbbbb-0000-4000-8000-000000000002';
const C = 'cccccccc-0000-4000-8000-000000000003';
const LIST_A = 'aaaaaaaa-1111-4000-8000-000000000001';
const LIST_A2 = 'aaaaaaaa-1111-4000-8000-000000000002';
const LABEL_A = 'aaaaaaaa-2222-4000-8000-000000000001';
const LABEL_A2 = 'aaaaaaaa-2222-4000-8000-000000000002';

function board(id: string, data: Partial<BoardData> = {}): BoardRecord {
  return { id, version: 0, data: { name: 'Board', fields: [], columns: {}, ...data } };
}

const boards = new Map<string, BoardRecord>([
  [A, board(A, { lists: [{ id: LIST_A, name: 'One' }, { id: LIST_A2, name: 'Two' }], labels: [{ id: LABEL_A, name: 'L', color: 'red' }] })],
  [B, board(B)],
  [C, board(C, { closed: true })],
]);

function card(data: Record<string, unknown> = {}, versions: Record<string, number> = {}): CardRecord {
  return {
    id: 'dddddddd-0000-4000-8000-000000000000',
    version: 0,
    versions,
    page: null,
    block: null,
    data: {
      status: 'todo',
      priority: 'normal',
      boards: [A, B],
      due: null,
      order: 1024,
      title: 'Card',
      [`list:${A}`]: LIST_A,
      [`order:${A}`]: 2048,
      [`order:${B}`]: 512,
      ...data,
    } as CardRecord['data'],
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

describe('applyPatch', () => {
  const cases: {
    name: string;
    task: CardRecord;
    patch: Patch;
    bump?: boolean;
    data: Record<string, unknown>;
    gone?: string[];
    versions: Record<string, number>;
  }[] = [
    {
      name: 'leaving board A clears its held keys and bumps them; B stays',
      task: card({}, { [`order:${B}`]: 3 }),
      patch: { boards: [B] },
      data: { boards: [B], [`order:${B}`]: 512 },
      gone: [`list:${A}`, `order:${A}`],
      versions: { boards: 1, [`list:${A}`]: 1, [`order:${A}`]: 1, [`order:${B}`]: 3 },
    },
    {
      name: 'due null on a card without a due date changes nothing',
      task: card(),
      patch: { due: null },
      data: { due: null },
      versions: {},
    },
    {
      name: 'null for a key the data does not hold changes nothing',
      task: card(),
      patch: { start: null, [`tie:${A}`]: null },
      data: {},
      gone: ['start', `tie:${A}`],
      versions: {},
    },
    {
      name: 'due null on a card with a due date stores null and bumps',
      task: card({ due: '2026-01-10' }, { due: 2 }),
      patch: { due: null },
      data: { due: null },
      versions: { due: 3 },
    },
    {
      name: 'an equal value bumps nothing',
      task: card({ checklists: [{ id: A, name: 'x', items: [] }] }),
      patch: { title: 'Card', checklists: [{ id: A, name: 'x', items: [] }], [`order:${A}`]: 2048 },
      data: { title: 'Card' },
      versions: {},
    },
    {
      name: 'undefined leaves a key alone',
      task: card(),
      patch: { title: undefined, priority: 'high' },
      data: { title: 'Card', priority: 'high' },
      versions: { priority: 1 },
    },
    {
      name: 'null deletes a board-bound key but is stored for another key',
      task: card({ description: 'x' }),
      patch: { [`list:${A}`]: null, description: null },
      data: { description: null },
      gone: [`list:${A}`],
      versions: { [`list:${A}`]: 1, description: 1 },
    },
    {
      name: 'without bumping no version moves',
      task: card({}, { title: 4 }),
      patch: { title: 'New', boards: [B] },
      bump: false,
      data: { title: 'New', boards: [B] },
      gone: [`list:${A}`],
      versions: { title: 4 },
    },
    {
      name: 'a null left over for a board the card leaves goes without a version step',
      task: card({ [`tie:${A}`]: null }),
      patch: { boards: [B] },
      data: { boards: [B] },
      gone: [`tie:${A}`, `list:${A}`],
      versions: { boards: 1, [`list:${A}`]: 1, [`order:${A}`]: 1 },
    },
  ];

  it.each(cases)('$name', ({ task, patch, bump, data, gone = [], versions }) => {
    const next = applyPatch(task, patch, bump);
    expect(next.data).toMatchObject(data);
    for (const key of gone) expect(Object.hasOwn(next.data, key), key).toBe(false);
    expect(next.versions).toEqual(versions);
    expect(next.id).toBe(task.id);
    // The original is left as it was.
    expect(task.data.boards).toEqual(card().data.boards);
  });

  it('keeps a card valid after it leaves a board whose keys held null', () => {
    const next = applyPatch(card({ [`tie:${A}`]: null, [`archived:${A}`]: null }), { boards: [B] });
    expect(cardSchema.safeParse({ id: next.id, version: 1, page: null, block: null, data: next.data }).success).toBe(true);
  });

  it('stores a peer key named like a prototype member as data', () => {
    const next = applyPatch(card(), JSON.parse('{"__proto__": {"x": 1}}') as Patch);
    expect(Object.getPrototypeOf(next.data)).toBe(Object.prototype);
    expect(Object.hasOwn(next.data, '__proto__')).toBe(true);
  });
});

describe('expandPatch', () => {
  it('adds nulls only for held values of boards the card leaves', () => {
    const task = card({ [`tie:${A}`]: null, [`labels:${A}`]: [LABEL_A] });
    expect(expandPatch(task, { boards: [B, C] })).toEqual({
      boards: [B, C],
      [`list:${A}`]: null,
      [`labels:${A}`]: null,
      [`order:${A}`]: null,
    });
    const plain = { title: 'x' };
    expect(expandPatch(task, plain)).toBe(plain);
  });
});

describe('checkPatch', () => {
  it.each<[string, Patch, string | null]>([
    ['a plain key', { title: 'x' }, null],
    ['a list of the board', { [`list:${A}`]: LIST_A2 }, null],
    ['labels of the board', { [`labels:${A}`]: [LABEL_A] }, null],
    ['clearing a key of a board the card leaves', { boards: [B], [`list:${A}`]: null }, null],
    ['joining a board with its keys', { boards: [A, B, C], [`order:${C}`]: 5 }, null],
    ['boards that are no list', { boards: 'x' }, 'invalid_field'],
    ['boards with an upper-case id', { boards: [A.toUpperCase()] }, 'invalid_field'],
    ['boards listed twice', { boards: [A, A] }, 'invalid_field'],
    ['101 boards', { boards: Array.from({ length: 101 }, (_, i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`) }, 'invalid_field'],
    ['a value for a board the card is not on', { [`list:${C}`]: LIST_A }, 'invalid_reference'],
    ['null for a board the card was never on', { [`list:${C}`]: null }, 'invalid_reference'],
    ['a value for a board the card leaves', { boards: [B], [`order:${A}`]: 1 }, 'invalid_reference'],
    ['a board missing from the map', { boards: [A, B, 'eeeeeeee-0000-4000-8000-000000000000'], ['order:eeeeeeee-0000-4000-8000-000000000000']: 1 }, 'invalid_reference'],
    ['a list the board lacks', { [`list:${A}`]: 'ffffffff-0000-4000-8000-000000000000' }, 'invalid_field'],
    ['a label the board lacks', { [`labels:${A}`]: [LABEL_A2] }, 'invalid_field'],
    ['a label the board lacks after a key of it that fits', { [`order:${A}`]: 1, [`labels:${A}`]: [LABEL_A2] }, 'invalid_field'],
    ['a label another board lacks after the keys of one that fit', { [`order:${A}`]: 1, [`labels:${A}`]: [LABEL_A], [`labels:${B}`]: [LABEL_A] }, 'invalid_field'],
    ['a list on a board without lists', { [`list:${B}`]: LIST_A }, 'invalid_field'],
    ['a malformed order', { [`order:${A}`]: 1e15 }, 'invalid_field'],
    ['a malformed tie', { [`tie:${A}`]: 'xyz' }, 'invalid_field'],
    ['a malformed archive flag', { [`archived:${A}`]: 'yes' }, 'invalid_field'],
  ])('%s', (_name, patch, code) => {
    expect(codeOf(() => checkPatch(card(), patch, boards))).toBe(code);
  });
});

describe('undoPatch', () => {
  const before = card({ description: 'old' }, { title: 1 });
  const stale = 'stale_edit';
  const change = (patch: Patch) => ({ patch, after: applyPatch(before, patch) });

  const cases: { name: string; patch: Patch; later?: (after: CardRecord) => CardRecord; undo: Record<string, unknown> | string }[] = [
    { name: 'restores the old values', patch: { title: 'New', priority: 'high' }, undo: { title: 'Card', priority: 'normal' } },
    {
      name: 'restores empty forms for keys that were absent',
      patch: { members: ['m'], checklists: [], attachments: [A], start: '2026-01-01', due: '2026-01-02' },
      undo: { members: [], checklists: [], attachments: [], start: null, due: null },
    },
    { name: 'restores the old description text', patch: { description: 'new' }, undo: { description: 'old' } },
    {
      name: 'another device changed the same key',
      patch: { title: 'New' },
      later: (after) => applyPatch(after, { title: 'Theirs' }),
      undo: stale,
    },
    {
      name: 'another device changed an unrelated key',
      patch: { priority: 'high' },
      later: (after) => applyPatch(after, { title: 'Theirs' }),
      undo: { priority: 'normal' },
    },
    {
      name: 'the same value written again still moved the version',
      patch: { title: 'New' },
      later: (after) => ({ ...after, versions: { ...after.versions, title: (after.versions.title ?? 0) + 1 } }),
      undo: stale,
    },
    {
      name: 'a due change after which the reminder moved',
      patch: { due: '2026-02-01' },
      later: (after) => applyPatch(after, { reminder: 15 }),
      undo: stale,
    },
    {
      name: 'a start change after which the due time moved',
      patch: { start: '2026-02-01' },
      later: (after) => applyPatch(after, { dueTime: '10:00' }),
      undo: stale,
    },
    {
      name: 'a title change after which the reminder moved',
      patch: { title: 'New' },
      later: (after) => applyPatch(after, { reminder: 15 }),
      undo: { title: 'Card' },
    },
    {
      name: 'joining board C after which its order moved',
      patch: { boards: [A, B, C] },
      later: (after) => applyPatch(after, { [`order:${C}`]: 99 }),
      undo: stale,
    },
    {
      name: 'leaving board A after which its keys stayed',
      patch: { boards: [B] },
      later: (after) => applyPatch(after, { [`order:${B}`]: 7 }),
      undo: { boards: [A, B], [`list:${A}`]: LIST_A, [`order:${A}`]: 2048 },
    },
    {
      name: 'the card was bound to a block meanwhile',
      patch: { title: 'New' },
      later: (after) => ({ ...after, page: A, block: B }),
      undo: stale,
    },
  ];

  it.each(cases)('$name', ({ patch, later, undo }) => {
    const { after } = change(patch);
    const now = later ? later(after) : after;
    if (typeof undo === 'string') expect(codeOf(() => undoPatch(before, after, patch, now))).toBe(undo);
    else {
      const result = undoPatch(before, after, patch, now);
      expect(result).toEqual(undo);
      // Undoing brings the undone keys back to where they were.
      const undone = applyPatch(now, result);
      for (const key of Object.keys(undo)) {
        const old = before.data[key];
        expect(undone.data[key] ?? null, key).toEqual(old ?? (['members', 'checklists', 'attachments'].includes(key) ? [] : null));
      }
    }
  });
});

describe('sameBoardKeys', () => {
  it('compares the versions and values of all five keys', () => {
    const a = card();
    expect(sameBoardKeys(a, applyPatch(a, { title: 'x' }), [A, B])).toBe(true);
    expect(sameBoardKeys(a, applyPatch(a, { [`tie:${B}`]: '8' }), [A])).toBe(true);
    expect(sameBoardKeys(a, applyPatch(a, { [`tie:${B}`]: '8' }), [A, B])).toBe(false);
    expect(sameBoardKeys(a, { ...a, versions: { [`archived:${A}`]: 1 } }, [A])).toBe(false);
  });
});

describe('board membership', () => {
  it('tells block cards and cards archived on closed boards', () => {
    expect(isBlockCard(card())).toBe(false);
    expect(isBlockCard({ page: A, block: B })).toBe(true);
    expect(isArchivedCard(boards, card({ boards: [C] }))).toBe(true);
    expect(isArchivedCard(boards, card({ boards: [B, C] }))).toBe(false);
    expect(isArchivedCard(boards, card({ boards: [] }))).toBe(false);
    expect(isArchivedCard(boards, { ...card({ boards: [C] }), page: A, block: B })).toBe(false);
    expect(isArchivedCard(Object.fromEntries(boards), card({ boards: [C] }))).toBe(true);
  });

  it('finds stale list and label references', () => {
    const data = card({ [`list:${A}`]: 'ffffffff-0000-4000-8000-000000000000', [`labels:${A}`]: [LABEL_A, LABEL_A2] }).data;
    expect(staleBoardRefs(data, boards)).toEqual({ [`list:${A}`]: null, [`labels:${A}`]: [LABEL_A] });
    expect(staleBoardRefs(card().data, boards)).toBeNull();
    expect(staleBoardRefs(data, new Map())).toBeNull();
  });

  it('makes new card data from a block', () => {
    expect(newCardData()).toEqual({ status: 'todo', priority: 'normal', assignee: null, due: null, boards: [], order: 0 });
    expect(newCardData('  * [X] done').status).toBe('done');
    expect(newCardData('- [ ] open').status).toBe('todo');
    expect(newCardData('- [x]done').status).toBe('todo');
    expect(newCardData('plain').status).toBe('todo');
  });
});

describe('mergeBoardData', () => {
  const labels = [
    { id: LABEL_A, name: 'a', color: 'red' as const },
    { id: LABEL_A2, name: 'b', color: 'blue' as const },
    { id: 'aaaaaaaa-2222-4000-8000-000000000003', name: 'c', color: 'gray' as const },
  ];
  const fallback: BoardData = {
    name: 'Old',
    fields: [],
    columns: {},
    labels,
    description: 'from store',
    closed: false,
    lists: [
      { id: LIST_A, name: 'One', closed: true, color: 'green' },
      { id: LIST_A2, name: 'Two' },
    ],
  };

  it('fills gaps from the fallback and keeps what the data has', () => {
    const merged = mergeBoardData({ name: 'New', fields: [], columns: {}, description: 'mine' }, fallback);
    expect(merged.labels).toEqual(labels);
    expect(merged.description).toBe('mine');
    expect(merged.closed).toBe(false);
    expect(merged.name).toBe('New');
  });

  it('merges list flags only when asked, and drops columns of removed lists', () => {
    const data: BoardData = {
      name: 'New',
      fields: [],
      columns: {},
      lists: [{ id: LIST_A, name: 'Renamed', color: null }],
      kanbanColumns: ['todo', LIST_A2, LIST_A, 'done'],
    };
    const merged = mergeBoardData(data, fallback);
    expect(merged.lists).toEqual([{ id: LIST_A, name: 'Renamed', color: null, closed: true }]);
    expect(merged.kanbanColumns).toEqual(['todo', LIST_A, 'done']);
    expect(mergeBoardData(data, fallback, false).lists).toEqual(data.lists);
  });
});

describe('syncChecks', () => {
  const text = '\ufeff# Plan\n- [ ] one\r\n  * [X] two\n- [x] three\n- [ ] free';
  const rows = [
    { id: 'h', kind: 'h1', raw: '# Plan', start: 1 },
    { id: 'one', kind: 'check', raw: '- [ ] one', start: 8 },
    { id: 'two', kind: 'check', raw: '  * [X] two', start: 19 },
    { id: 'three', kind: 'check', raw: '- [x] three', start: 31 },
    { id: 'free', kind: 'check', raw: '- [ ] free', start: 43 },
  ];
  const bound = (block: string, status: string): CardRecord => ({ ...card({ status }), page: A, block });

  it('sets only the box of each bound check line to its card status', () => {
    const tasks = [bound('one', 'done'), bound('two', 'doing'), bound('three', 'done'), bound('h', 'done'), bound('gone', 'done')];
    expect(syncChecks({ text, blocks: rows }, tasks)).toBe('\ufeff# Plan\n- [x] one\r\n  * [ ] two\n- [x] three\n- [ ] free');
  });

  it('leaves a text that is already right untouched', () => {
    expect(syncChecks({ text, blocks: rows }, [bound('one', 'todo'), bound('two', 'done')])).toBe(text);
  });
});

describe('inboxFiles', () => {
  it('lists the sorted known assets of inbox cards with a stamp of them', () => {
    const inbox = (attachments: string[]) => card({ boards: [], inboxAt: 5, attachments });
    const assets = new Map<string, InboxAsset>([
      [A, { id: A, version: 1, path: 'a.png', storedPath: null, digest: 'd1' }],
      [B, { id: B, version: 2, path: 'b.png', deleted: true }],
      [C, { id: C, version: 3, path: 'c.png', storedPath: 'c.webp', digest: 'd3' }],
    ]);
    const tasks = [inbox([C, A]), inbox([A, 'ffffffff-0000-4000-8000-000000000000', B]), card({ attachments: [LIST_A] })];
    const result = inboxFiles(tasks, assets);
    expect(result.files.map((file) => file.id)).toEqual([A, C]);
    expect(result.stamp).toBe(JSON.stringify([[A, 1, 'a.png', null, 'd1'], [C, 3, 'c.png', 'c.webp', 'd3']]));
    const moved = new Map(assets).set(C, { ...assets.get(C)!, digest: 'other' });
    expect(inboxFiles(tasks, moved).stamp).not.toBe(result.stamp);
  });
});
