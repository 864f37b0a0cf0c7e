// What the rules dialog offers for a board and what Apply stores.

import { describe, expect, test } from 'vitest';
import { boardWith, CHECK, DATE, LABEL_A, localWork, NUMBER, TEXT } from '../fixture';
import type { ConditionGroup, SortKey } from './options';
import { addTo, appliedOptions, canApply, changeField, newCondition, operatorsFor, removeAt, replaceAt, ruleFields, validSorts, type RuleField } from './rules';

const t = (key: string) => key;
const board = boardWith(localWork());
const fields = ruleFields(board, t);
const field = (key: string) => fields.find((entry) => entry.key === key)!;
const and = (...items: ConditionGroup['items']): ConditionGroup => ({ join: 'and', items });
const or = (...items: ConditionGroup['items']): ConditionGroup => ({ join: 'or', items });

test('the fields offered: the four fixed ones, each custom field by its kind, then the labels', () => {
  expect(fields.map((entry) => [entry.key, entry.kind, entry.choices?.map((choice) => choice.value)])).toEqual([
    ['status', 'choice', ['todo', 'doing', 'done']],
    ['due', 'date', undefined],
    ['priority', 'choice', ['high', 'normal', 'low']],
    ['title', 'text', undefined],
    [`field:${TEXT}`, 'text', undefined],
    [`field:${NUMBER}`, 'number', undefined],
    [`field:${CHECK}`, 'choice', ['true', 'false']],
    [`field:${DATE}`, 'date', undefined],
    ['labels', 'multiple', [LABEL_A, '00000000-0000-4000-8000-0000000000c2']],
  ]);
  expect(ruleFields(boardWith(localWork(), { labels: [] }), t).some((entry) => entry.key === 'labels')).toBe(false);
});

test.each([
  ['text', ['eq', 'neq', 'contains', 'empty', 'filled']],
  ['number', ['eq', 'neq', 'lt', 'lte', 'gt', 'gte', 'empty', 'filled']],
  ['date', ['eq', 'neq', 'lt', 'lte', 'gt', 'gte', 'empty', 'filled']],
  ['choice', ['eq', 'neq', 'empty', 'filled']],
  ['multiple', ['eq', 'neq', 'empty', 'filled']],
] as [RuleField['kind'], string[]][])('operators of %s fields', (kind, ops) => {
  expect(operatorsFor(kind)).toEqual(ops);
});

test.each([
  ['status', { field: 'status', op: 'eq', value: 'todo' }],
  ['labels', { field: 'labels', op: 'eq', value: LABEL_A }],
  ['title', { field: 'title', op: 'contains', value: '' }],
  ['due', { field: 'due', op: 'eq', value: 'today' }],
  [`field:${NUMBER}`, { field: `field:${NUMBER}`, op: 'eq', value: '' }],
])('a new condition on %s', (key, expected) => {
  expect(newCondition(field(key))).toEqual(expected);
});

test('another field keeps a blank test and starts anything else afresh', () => {
  expect(changeField({ field: 'title', op: 'filled' }, field('due'))).toEqual({ field: 'due', op: 'filled' });
  expect(changeField({ field: 'title', op: 'contains', value: 'x' }, field('status'))).toEqual({ field: 'status', op: 'eq', value: 'todo' });
});

describe('Apply is enabled', () => {
  test.each([
    ['with no conditions', and(), true],
    ['with a valid condition in a nested group', and(or({ field: 'due', op: 'lt', value: '2024-05-01' })), true],
    ['with an empty nested group', and(or()), false],
    ['with a blank text value', and({ field: 'title', op: 'contains', value: '  ' }), false],
    ['with a blank value and "is empty"', and({ field: 'title', op: 'empty' }), true],
    ['with a value not among the choices', and({ field: 'priority', op: 'eq', value: 'urgent' }), false],
    ['with a label the board lacks', and({ field: 'labels', op: 'eq', value: '00000000-0000-4000-8000-0000000000c9' }), false],
    ['with a field the board lacks', and({ field: 'field:00000000-0000-4000-8000-000000000000', op: 'empty' }), false],
    ['with an operator the kind lacks', and({ field: 'title', op: 'gt', value: 'a' }), false],
    ['with a date word', and({ field: `field:${DATE}`, op: 'eq', value: 'tomorrow' }), true],
    ['with a date past 9999-12-31', and({ field: 'due', op: 'eq', value: '10000-01-01' }), false],
    ['with a number', and({ field: `field:${NUMBER}`, op: 'gt', value: '-2.5' }), true],
    ['with no number', and({ field: `field:${NUMBER}`, op: 'gt', value: 'ten' }), false],
    ['with groups three deep', and(or(and({ field: 'title', op: 'filled' }))), true],
    ['with groups four deep', and(or(and(or({ field: 'title', op: 'filled' })))), false],
  ] as [string, ConditionGroup, boolean][])('%s: %s', (_name, rules, expected) => {
    expect(canApply(rules, fields)).toBe(expected);
  });

  test('only while each sort field is offered and named once', () => {
    expect(validSorts([{ field: 'due', direction: 'asc' }, { field: `field:${NUMBER}`, direction: 'desc' }], fields)).toBe(true);
    expect(validSorts([{ field: 'due', direction: 'asc' }, { field: 'due', direction: 'desc' }], fields)).toBe(false);
    expect(validSorts([{ field: 'field:00000000-0000-4000-8000-000000000000', direction: 'asc' }], fields)).toBe(false);
  });
});

describe('what Apply stores', () => {
  const rule = and({ field: 'title', op: 'filled' });
  test.each([
    ['no conditions and no keys: manual order', and(), [], { rules: undefined, sort: 'order', sorts: undefined }],
    ['groups with no condition in them', and(or()), [], { rules: undefined, sort: 'order', sorts: undefined }],
    ['one ascending key on due date: the simple sort', rule, [{ field: 'due', direction: 'asc' }], { rules: rule, sort: 'due', sorts: undefined }],
    ['one descending key: a sort list', and(), [{ field: 'title', direction: 'desc' }], { rules: undefined, sort: 'order', sorts: [{ field: 'title', direction: 'desc' }] }],
    ['one ascending key on status: a sort list', and(), [{ field: 'status', direction: 'asc' }], { rules: undefined, sort: 'order', sorts: [{ field: 'status', direction: 'asc' }] }],
    ['two keys', and(), [{ field: 'priority', direction: 'asc' }, { field: 'due', direction: 'asc' }], { rules: undefined, sort: 'order', sorts: [{ field: 'priority', direction: 'asc' }, { field: 'due', direction: 'asc' }] }],
  ] as [string, ConditionGroup, SortKey[], object][])('%s', (_name, rules, sorts, expected) => {
    expect(appliedOptions(rules, sorts)).toEqual(expected);
  });
});

test('a draft is edited by path', () => {
  let draft = and({ field: 'title', op: 'filled' });
  draft = addTo(draft, [], or());
  draft = addTo(draft, [1], { field: 'due', op: 'empty' });
  draft = replaceAt(draft, [1, 0], { field: 'due', op: 'filled' });
  expect(draft).toEqual(and({ field: 'title', op: 'filled' }, or({ field: 'due', op: 'filled' })));
  expect(removeAt(draft, [1])).toEqual(and({ field: 'title', op: 'filled' }));
});
