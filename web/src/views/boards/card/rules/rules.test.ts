// Board rules as the card detail meets them: which board's rules a change runs, a patch whose
// keys are given as undefined (untouched), the rule summaries and the builder's defaults.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import type { BoardRecord } from '../../../../workspace/cards/cards';
import type { Rule } from '../../../../workspace/work/rules';
import { Work } from '../../../../workspace/work/work';
import { cardText } from '../messages';
import { defaultAction, defaultRule, ruleSummary, switchAction } from './summary';

const t = cardText('en', (key) => key);
const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const LIST_B = '00000000-0000-4000-8000-0000000000a2';
const LABEL = '00000000-0000-4000-8000-0000000000c1';
const rule = (n: number, when: Rule['when'], then: Rule['then'], enabled = true): Rule => ({ id: `00000000-0000-4000-8000-00000000070${n}`, enabled, when, then });

function workWith() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const board = (name: string): BoardRecord => {
    const made = work.saveBoard(name, false);
    work.data.boards[made.id] = { ...made, data: { ...made.data, lists: [{ id: LIST_A, name: 'Now' }, { id: LIST_B, name: 'Later' }], labels: [{ id: LABEL, name: 'Urgent', color: 'red' }] } };
    return work.data.boards[made.id]!;
  };
  return { work, board };
}

function activeTab(work: Work, tab: { kind: string; id: string } | null): void {
  Object.defineProperty(work, 'active', { configurable: true, get: () => tab });
}

describe('which board’s rules a change runs', () => {
  test('the active board tab counts only when it holds the card: a one-board card changed from elsewhere runs its board’s rules', () => {
    const { work, board } = workWith();
    const a = board('A');
    const other = board('Other');
    work.nav.cardRules = { [a.id]: [rule(1, { kind: 'status', value: 'done' }, { kind: 'archive' })] };
    const card = work.createCard(a.id, 'Ship');
    activeTab(work, { kind: 'board', id: other.id });
    work.changeCard(work.data.tasks[card.id]!, { status: 'done' });
    expect(work.data.tasks[card.id]!.data[`archived:${a.id}`]).toBe(true);
  });

  test('the active board tab holding the card picks its rules among the card’s boards', () => {
    const { work, board } = workWith();
    const a = board('A');
    const b = board('B');
    work.nav.cardRules = { [a.id]: [rule(1, { kind: 'status', value: 'done' }, { kind: 'priority', value: 'low' })], [b.id]: [rule(2, { kind: 'status', value: 'done' }, { kind: 'priority', value: 'high' })] };
    const card = work.createCard(a.id, 'Ship');
    work.changeCard(work.data.tasks[card.id]!, { boards: [a.id, b.id] });
    activeTab(work, { kind: 'board', id: b.id });
    work.changeCard(work.data.tasks[card.id]!, { status: 'done' });
    expect(work.data.tasks[card.id]!.data.priority).toBe('high');
  });
});

describe('keys given as undefined are untouched', () => {
  test.each([
    ['boards', { status: 'done', boards: undefined }, 'archived'],
    ['priority', { title: 'Ship it', priority: undefined }, 'not archived'],
    ['status', { title: 'Ship it', status: undefined }, 'not archived'],
    ['the list', { title: 'Ship it', [`list:B`]: undefined }, 'not archived'],
  ])('with %s undefined', (_name, given, expected) => {
    const { work, board } = workWith();
    const a = board('A');
    work.nav.cardRules = {
      [a.id]: [
        rule(1, { kind: 'status', value: 'done' }, { kind: 'archive' }),
        rule(2, { kind: 'priority' }, { kind: 'archive' }),
        rule(3, { kind: 'list' }, { kind: 'archive' }),
        rule(4, { kind: 'status', value: 'doing' }, { kind: 'archive' }),
      ],
    };
    const card = work.createCard(a.id, 'Ship');
    const patch = Object.fromEntries(Object.entries(given).map(([key, value]) => [key.replace(':B', `:${a.id}`), value]));
    work.changeCard(work.data.tasks[card.id]!, patch);
    expect(work.data.tasks[card.id]!.data[`archived:${a.id}`] === true ? 'archived' : 'not archived').toBe(expected);
  });
});

describe('rule summaries', () => {
  const board: BoardRecord = {
    id: '00000000-0000-4000-8000-0000000000b1',
    version: 1,
    data: { name: 'B', fields: [], columns: { done: 'Shipped' }, lists: [{ id: LIST_A, name: 'Now' }], labels: [{ id: LABEL, name: 'Urgent', color: 'red' }, { id: '00000000-0000-4000-8000-0000000000c2', name: 'Design', color: 'blue' }] },
  };
  const missing = '00000000-0000-4000-8000-0000000000ff';
  test.each([
    [{ kind: 'created' }, { kind: 'priority', value: 'high' }, 'Card created · Set priority · High'],
    [{ kind: 'list', value: null }, { kind: 'status', value: 'done' }, 'List changed · No list · Set status · Shipped'],
    [{ kind: 'list', value: LIST_A }, { kind: 'archive' }, 'List changed · Now · Archive on this board'],
    [{ kind: 'list' }, { kind: 'due', days: 0 }, 'List changed · Set due date · Today'],
    [{ kind: 'status', value: 'doing' }, { kind: 'due', days: 1 }, 'Status changed · In progress · Set due date · in 1 day'],
    [{ kind: 'priority' }, { kind: 'due', days: 3 }, 'Priority changed · Set due date · in 3 days'],
    [{ kind: 'label', value: missing }, { kind: 'labels', ids: [LABEL, '00000000-0000-4000-8000-0000000000c2'] }, 'Label added · Unavailable · Add labels · Urgent, Design'],
    [{ kind: 'completed' }, { kind: 'list', value: missing }, 'All checklist items checked · Move to list · Unavailable'],
  ] as const)('%j then %j', (when, then, expected) => {
    expect(ruleSummary(t, board, rule(1, when as Rule['when'], then as Rule['then']))).toBe(expected);
  });

  test('a new rule is on, on "Card created", setting priority high', () => {
    expect(defaultRule('00000000-0000-4000-8000-000000000799')).toEqual({ id: '00000000-0000-4000-8000-000000000799', enabled: true, when: { kind: 'created' }, then: { kind: 'priority', value: 'high' } });
  });

  test.each([
    ['priority', { kind: 'priority', value: 'high' }],
    ['status', { kind: 'status', value: 'done' }],
    ['list', { kind: 'list', value: LIST_A }],
    ['labels', { kind: 'labels', ids: [] }],
    ['archive', { kind: 'archive' }],
    ['due', { kind: 'due', days: 1 }],
  ] as const)('switching the action to %s resets it to %j', (kind, expected) => {
    expect(defaultAction(board, kind)).toEqual(expected);
    const from = kind === 'archive' ? { kind: 'due' as const, days: 9 } : { kind: 'archive' as const };
    expect(switchAction(board, rule(1, { kind: 'created' }, from), kind).then).toEqual(expected);
  });
});
