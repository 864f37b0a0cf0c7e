// Moving a list to another board: the name and labels made free, fields to add, what blocks a
// move in its order of precedence, the cards' keys moved, and the undo that refuses once a moved
// card was changed in a way that conflicts.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../workspace/records/records';
import type { BoardRecord } from '../../../workspace/cards/cards';
import { Work } from '../../../workspace/work/work';
import type { Rule } from '../../../workspace/work/rules';
import { applyListMove, planListMove } from './model';
import { codeOf } from '../../../workspace/testing/codes';

const IDEAS = '00000000-0000-4000-8000-00000000a001';
const OTHER = '00000000-0000-4000-8000-00000000a002';
const THERE = '00000000-0000-4000-8000-00000000a003';
const RED = '00000000-0000-4000-8000-00000000b001';
const COST = '00000000-0000-4000-8000-00000000c001';

function put(work: Work, board: BoardRecord, data: Partial<BoardRecord['data']>): BoardRecord {
  work.data.boards[board.id] = { ...board, data: { ...board.data, ...data } };
  return work.data.boards[board.id]!;
}

function setup() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const source = put(work, work.saveBoard('From', false), {
    lists: [
      { id: IDEAS, name: 'Ideas', color: 'green' },
      { id: OTHER, name: 'Other' },
    ],
    kanbanColumns: ['todo', IDEAS, OTHER],
    labels: [{ id: RED, name: 'Red', color: 'red' }],
    fields: [{ id: COST, name: 'Cost', kind: 'number' }],
  });
  const target = put(work, work.saveBoard('To', false), { lists: [{ id: THERE, name: 'ideas' }], labels: [{ id: '00000000-0000-4000-8000-00000000b002', name: 'red', color: 'blue' }] });
  const on = (patch: Record<string, unknown>) => ({ [`list:${source.id}`]: IDEAS, ...patch });
  const one = work.createCard(source.id, 'One', on({ order: 1024, [`labels:${source.id}`]: [RED], [`field:${COST}`]: 5 }));
  const two = work.createCard(source.id, 'Two', on({ order: 2048, [`order:${source.id}`]: 2048, [`archived:${source.id}`]: true, [`tie:${source.id}`]: 'a0' }));
  const stay = work.createCard(source.id, 'Stay', { [`list:${source.id}`]: OTHER });
  return { work, source: work.data.boards[source.id]!, target: work.data.boards[target.id]!, cards: { one, two, stay } };
}

describe('planListMove', () => {
  test('names, labels and fields: "Ideas (2)", a free label name, the valued field to add', () => {
    const { work, source, target } = setup();
    const plan = planListMove(work, source.id, IDEAS, target.id);
    expect(plan.name).toBe('Ideas (2)');
    expect(plan.labels.map((entry) => [entry.from, entry.label.name, entry.label.color])).toEqual([[RED, 'Red (2)', 'red']]);
    expect(plan.fields.map((entry) => entry.id)).toEqual([COST]);
    expect([plan.cards.map((card) => card.data.title), plan.archived, plan.block]).toEqual([['One', 'Two'], 1, null]);
    expect(plan.positions).toEqual([
      { before: THERE, name: 'ideas' },
      { before: null, name: null },
    ]);
  });

  test.each([
    ['cards on both boards before everything else', (work: Work, _s: BoardRecord, t: BoardRecord, cards: ReturnType<typeof setup>['cards']) => {
      work.changeCard(work.data.tasks[cards.one.id]!, { boards: [...cards.one.data.boards, t.id] });
      put(work, work.data.boards[t.id]!, { lists: Array.from({ length: 100 }, (_, i) => ({ id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, name: `L${i}` })) });
    }, { kind: 'duplicate', count: 1 }],
    ['a destination with 100 lists', (work: Work, _s: BoardRecord, t: BoardRecord) => put(work, t, { lists: Array.from({ length: 100 }, (_, i) => ({ id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, name: `L${i}` })) }), { kind: 'limit' }],
    ['a destination with the list id', (work: Work, _s: BoardRecord, t: BoardRecord) => put(work, t, { lists: [{ id: IDEAS, name: 'Same id' }] }), { kind: 'collision' }],
    ['a field of the same id and another kind', (work: Work, _s: BoardRecord, t: BoardRecord) => put(work, t, { fields: [{ id: COST, name: 'Cost', kind: 'text' }] }), { kind: 'field' }],
    ['a destination field with the same name', (work: Work, _s: BoardRecord, t: BoardRecord) => put(work, t, { fields: [{ id: '00000000-0000-4000-8000-00000000c009', name: 'cost', kind: 'number' }] }), { kind: 'field' }],
  ])('blocked: %s', (_name, prepare, expected) => {
    const { work, source, target, cards } = setup();
    prepare(work, source, target, cards);
    expect(planListMove(work, source.id, IDEAS, target.id).block).toEqual(expected);
  });

  test('boards of different access, the same board or a missing list are refused', async () => {
    const { work, source, target } = setup();
    expect(await codeOf(() => planListMove(work, source.id, IDEAS, source.id))).toBe('scope_boundary');
    work.data.sharedBoards.push(target.id);
    expect(await codeOf(() => planListMove(work, source.id, IDEAS, target.id))).toBe('scope_boundary');
    expect(await codeOf(() => planListMove(work, source.id, '00000000-0000-4000-8000-00000000ffff', source.id))).toBe('scope_boundary');
  });
});

describe('applyListMove', () => {
  test('the list moves with its keys, labels and fields; undo puts back every record as it was', async () => {
    const { work, source, target, cards } = setup();
    const records = () => structuredClone([work.data.boards[source.id]!.data, work.data.boards[target.id]!.data, work.data.tasks[cards.one.id]!.data, work.data.tasks[cards.two.id]!.data]);
    const before = records();
    const plan = planListMove(work, source.id, IDEAS, target.id);
    const moved = await applyListMove(work, plan, THERE, plan.name);
    const to = work.data.boards[target.id]!;
    const from = work.data.boards[source.id]!;
    expect(to.data.lists!.map((list) => [list.id, list.name, list.color ?? null])).toEqual([
      [IDEAS, 'Ideas (2)', 'green'],
      [THERE, 'ideas', null],
    ]);
    expect(from.data.lists!.map((list) => list.id)).toEqual([OTHER]);
    expect(from.data.kanbanColumns).toEqual(['todo', OTHER]);
    expect(to.data.fields.map((entry) => entry.id)).toEqual([COST]);
    const label = to.data.labels!.find((entry) => entry.name === 'Red (2)')!.id;
    const two = work.data.tasks[cards.two.id]!;
    expect(two.data).toMatchObject({ boards: [target.id], [`list:${target.id}`]: IDEAS, [`order:${target.id}`]: 2048, [`tie:${target.id}`]: 'a0', [`archived:${target.id}`]: true });
    expect(Object.keys(two.data).some((key) => key.endsWith(source.id))).toBe(false);
    expect(work.data.tasks[cards.one.id]!.data[`labels:${target.id}`]).toEqual([label]);
    expect(work.data.tasks[cards.stay.id]).toBe(cards.stay);
    await moved.undo();
    expect(records()).toEqual(before);
  });

  test('card rules of either board do not run on the moved cards, nor on the undo', async () => {
    const { work, source, target, cards } = setup();
    const rule = (n: number, board: BoardRecord, when: Rule['when'], then: Rule['then']) => work.saveRule(work.data.boards[board.id]!, null, { id: `00000000-0000-4000-8000-00000000f00${n}`, enabled: true, when, then });
    // A move changes the cards' boards: neither the created nor the list event is theirs.
    await rule(1, target, { kind: 'created' }, { kind: 'priority', value: 'high' });
    await rule(2, target, { kind: 'list' }, { kind: 'archive' });
    await rule(3, source, { kind: 'list' }, { kind: 'status', value: 'done' });
    work.notice = null;
    const plan = planListMove(work, source.id, IDEAS, work.data.boards[target.id]!.id);
    const moved = await applyListMove(work, plan, THERE, plan.name);
    const one = work.data.tasks[cards.one.id]!;
    expect([one.data.priority, one.data.status, one.data[`archived:${target.id}`]]).toEqual(['normal', 'todo', undefined]);
    await moved.undo();
    const back = work.data.tasks[cards.one.id]!;
    expect([back.data.priority, back.data.status, back.data[`archived:${source.id}`]]).toEqual(['normal', 'todo', undefined]);
    expect(work.notice).toBeNull();
  });

  test('undo after a moved card was placed elsewhere on the destination fails with stale_edit', async () => {
    const { work, source, target, cards } = setup();
    const plan = planListMove(work, source.id, IDEAS, target.id);
    const moved = await applyListMove(work, plan, null, 'Moved');
    work.changeCard(work.data.tasks[cards.one.id]!, { [`list:${target.id}`]: THERE });
    const held = JSON.stringify([work.data.boards, work.data.tasks]);
    expect(await codeOf(() => moved.undo())).toBe('stale_edit');
    expect(JSON.stringify([work.data.boards, work.data.tasks])).toBe(held);
  });

  test.each([
    ['a card joins the list', (work: Work, source: BoardRecord, cards: ReturnType<typeof setup>['cards']) => work.changeCard(work.data.tasks[cards.stay.id]!, { [`list:${source.id}`]: IDEAS })],
    ['a card leaves the list', (work: Work, source: BoardRecord, cards: ReturnType<typeof setup>['cards']) => work.changeCard(work.data.tasks[cards.two.id]!, { [`list:${source.id}`]: OTHER })],
    ['a card of the list is edited', (work: Work, _source: BoardRecord, cards: ReturnType<typeof setup>['cards']) => work.changeCard(work.data.tasks[cards.one.id]!, { title: 'One more' })],
  ])('the cards of the list changed since the plan (%s): stale_edit, nothing written', async (_name, change) => {
    const { work, source, target, cards } = setup();
    const plan = planListMove(work, source.id, IDEAS, target.id);
    change(work, source, cards);
    const held = JSON.stringify([work.data.boards, work.data.tasks]);
    expect(await codeOf(() => plan.check())).toBe('stale_edit');
    expect(await codeOf(() => applyListMove(work, plan, null, 'New'))).toBe('stale_edit');
    expect(JSON.stringify([work.data.boards, work.data.tasks])).toBe(held);
  });

  test('a plan gone stale, a blocked plan, a taken name or a closed position is refused, nothing written', async () => {
    const { work, source, target, cards } = setup();
    const held = () => JSON.stringify([work.data.boards, work.data.tasks]);
    const plan = planListMove(work, source.id, IDEAS, target.id);
    const before = held();
    expect(await codeOf(() => applyListMove(work, plan, null, 'ideas'))).toBe('invalid_name');
    expect(await codeOf(() => applyListMove(work, plan, OTHER, 'New'))).toBe('invalid_field');
    expect(held()).toBe(before);
    work.changeCard(work.data.tasks[cards.one.id]!, { priority: 'high' });
    expect(await codeOf(() => applyListMove(work, plan, null, 'New'))).toBe('stale_edit');
    put(work, work.data.boards[target.id]!, { lists: [{ id: IDEAS, name: 'Same id' }] });
    const blocked = planListMove(work, source.id, IDEAS, target.id);
    expect(await codeOf(() => applyListMove(work, blocked, null, 'New'))).toBe('invalid_field');
  });
});
