// Each column section gets only the view state that names its own cards, and the same empty
// values otherwise, so a change in one column leaves the others' inputs as they were; the
// stamps of what tiles read outside the cards change with each such thing.

import { describe, expect, test } from 'vitest';
import { columnOn } from '../../../workspace/cards/order';
import { PageDoc } from '../../../workspace/document/pagedoc';
import type { Work } from '../../../workspace/work/work';
import { boardWith, cloudWork, LIST_A, LIST_B, localWork, PAGE } from '../fixture';
import { columnParts, pagesStamp, writeStamp, type ColumnState } from './sections';
import type { CardSnapshot } from './selection/selection';

function setup() {
  const work = localWork();
  const board = boardWith(work);
  const make = (list: string | null, status = 'todo') => work.createCard(board.id, 'Card', { [`list:${board.id}`]: list, status }).id;
  const ids = { a: make(LIST_A), a2: make(LIST_A), b: make(LIST_B, 'doing'), none: make(null, 'done') };
  return { work, board, ids };
}

const NOTHING: ColumnState = { lifted: null, reveal: null, arriving: new Set(), picked: new Map() };
const snap = {} as CardSnapshot;

describe('the view state each column gets', () => {
  type Ids = ReturnType<typeof setup>['ids'];
  const cases: [string, 'lists' | 'status', (ids: Ids) => Partial<ColumnState>, Record<string, (keyof ColumnState)[]>][] = [
    ['nothing named: no column gets anything', 'lists', () => ({}), {}],
    ['the lifted card: its list only', 'lists', (ids) => ({ lifted: ids.b }), { [LIST_B]: ['lifted'] }],
    ['the card to reveal, unlisted', 'lists', (ids) => ({ reveal: ids.none }), { unlisted: ['reveal'] }],
    ['arriving cards of two lists', 'lists', (ids) => ({ arriving: new Set([ids.a, ids.b]) }), { [LIST_A]: ['arriving'], [LIST_B]: ['arriving'] }],
    ['two picked cards of one list', 'lists', (ids) => ({ picked: new Map([[ids.a, snap], [ids.a2, snap]]) }), { [LIST_A]: ['picked'] }],
    ['grouped by status, the card’s status column', 'status', (ids) => ({ lifted: ids.b, picked: new Map([[ids.none, snap]]) }), { doing: ['lifted'], done: ['picked'] }],
    ['a card no longer in the workspace: nobody', 'lists', () => ({ lifted: 'gone', arriving: new Set(['gone']) }), {}],
  ];
  test.each(cases)('%s', (_name, by, named, wanted) => {
    const { work, board, ids } = setup();
    const state = { ...NOTHING, ...named(ids) };
    const of = (id: string) => work.data.tasks[id];
    const parts = columnParts(columnOn(board, by), of, state);
    const empty = columnParts(columnOn(board, by), of, NOTHING)('todo');
    const keys = by === 'lists' ? [LIST_A, LIST_B, 'unlisted'] : ['todo', 'doing', 'done', 'unlisted'];
    for (const key of keys) {
      const got = parts(key);
      for (const member of ['lifted', 'reveal', 'arriving', 'picked'] as const) {
        // Named: the state's own value; else the very value a column with nothing named gets.
        if (wanted[key]?.includes(member)) expect(got[member], `${key} ${member}`).toBe(state[member]);
        else expect(got[member], `${key} ${member}`).toBe(empty[member]);
      }
    }
  });
});

describe('the stamps of what tiles read besides their cards', () => {
  const linked = (work: Work) => {
    work.data.pages[PAGE] = { id: PAGE, path: 'Tasks.md', shared: false, version: 0 };
    return new Set([PAGE]);
  };
  test.each<[string, (work: Work) => void]>([
    ['the page loaded', (work) => work.addPage(work.data.pages[PAGE]!, PageDoc.open('- [ ] One\n'))],
    ['the page renamed', (work) => void (work.data.pages[PAGE] = { ...work.data.pages[PAGE]!, path: 'Renamed.md' })],
    ['the page gone missing', (work) => void (work.data.pages[PAGE] = { ...work.data.pages[PAGE]!, missing: true })],
    ['the page in conflict', (work) => void ((work.data.conflicts as Record<string, unknown>)[PAGE] = { kind: 'changed' })],
  ])('linked pages: %s', (_name, change) => {
    const work = localWork();
    const pages = linked(work);
    const before = pagesStamp(work, pages);
    expect(pagesStamp(work, pages)).toBe(before);
    change(work);
    expect(pagesStamp(work, pages)).not.toBe(before);
    expect(pagesStamp(work, undefined)).toBe('');
  });

  test.each<[string, (work: Work, board: string) => void]>([
    ['a board shared', (work, board) => void work.data.sharedBoards.push(board)],
    ['another board gone', (work) => void delete work.data.boards[Object.keys(work.data.boards)[0]!]],
    ['the role in the project lowered', (work) => void (work.data.connection = { ...work.data.connection!, role: 1 })],
    ['the session expired', (work) => void (work.state = 'expired')],
  ])('writability: %s', (_name, change) => {
    const work = cloudWork();
    boardWith(work, { name: 'Other' });
    const board = boardWith(work).id;
    const before = writeStamp(work);
    expect(writeStamp(work)).toBe(before);
    change(work, board);
    expect(writeStamp(work)).not.toBe(before);
  });

  // A sync round sets the state twice; a stamp that followed it drew every column again each time.
  test.each(['syncing', 'offline', 'paused'] as const)('the sync state %s changes no writability and leaves the stamp', (state) => {
    const work = cloudWork();
    const board = boardWith(work);
    const card = work.createCard(board.id, 'Plan', {});
    work.state = 'synced';
    const before = [writeStamp(work), work.canWriteCard(card)];
    expect(before[1]).toBe(true);
    work.state = state;
    expect([writeStamp(work), work.canWriteCard(card)]).toEqual(before);
  });
});
