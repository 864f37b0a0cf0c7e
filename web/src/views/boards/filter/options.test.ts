// Stored view options come from the device cache, where older builds and hand edits leave
// anything: each key is read alone and a malformed one reads as absent.

import { describe, expect, test } from 'vitest';
import type { BoardRecord } from '../../../workspace/cards/cards';
import { readOptions } from '../board/options';
import { readDay, readMonth, readRules, readSorts, readStage, readTable, readTimeline } from './options';

const FIELD = 'field:00000000-0000-4000-8000-0000000000f1';
const leaf = { field: 'title', op: 'contains', value: 'a' };
const nest = (depth: number): unknown => (depth === 1 ? { join: 'and', items: [leaf] } : { join: 'or', items: [nest(depth - 1)] });

describe('rules', () => {
  test.each([
    ['a condition', { join: 'and', items: [leaf] }, true],
    ['a custom field, empty without a value', { join: 'or', items: [{ field: FIELD, op: 'empty' }] }, true],
    ['three deep', nest(3), true],
    ['four deep', nest(4), false],
    ['a value of 1,024 characters', { join: 'and', items: [{ ...leaf, value: 'x'.repeat(1024) }] }, true],
    ['a value of 1,025 characters', { join: 'and', items: [{ ...leaf, value: 'x'.repeat(1025) }] }, false],
    ['an unknown join', { join: 'xor', items: [] }, false],
    ['an unknown operator', { join: 'and', items: [{ field: 'title', op: 'like', value: 'a' }] }, false],
    ['an unknown field', { join: 'and', items: [{ field: 'colour', op: 'eq', value: 'red' }] }, false],
    ['a field key that is no id', { join: 'and', items: [{ field: 'field:x', op: 'empty' }] }, false],
    ['a value that is no text', { join: 'and', items: [{ field: 'title', op: 'eq', value: 5 }] }, false],
    ['items that are no list', { join: 'and', items: 'title' }, false],
    ['an item that is null', { join: 'and', items: [null] }, false],
    ['a list for a group', [leaf], false],
  ])('%s', (_name, stored, kept) => {
    expect(readRules(stored) !== undefined).toBe(kept);
  });

  test('what is read is only the known members', () => {
    expect(readRules({ join: 'and', items: [{ ...leaf, extra: 1 }], note: 'x' })).toEqual({ join: 'and', items: [leaf] });
  });
});

describe('one key at a time', () => {
  test.each([
    ['sorts', readSorts([{ field: 'due', direction: 'desc' }, { field: FIELD, direction: 'asc' }]), [{ field: 'due', direction: 'desc' }, { field: FIELD, direction: 'asc' }]],
    ['sorts naming a field twice', readSorts([{ field: 'due', direction: 'desc' }, { field: 'due', direction: 'asc' }]), undefined],
    ['sorts by labels', readSorts([{ field: 'labels', direction: 'asc' }]), undefined],
    ['sorts with a bad direction', readSorts([{ field: 'due', direction: 'up' }]), undefined],
    ['an empty sort list', readSorts([]), undefined],
    ['a stage', readStage('doing'), 'doing'],
    ['a stage that is no status', readStage('later'), ''],
    ['a month', readMonth('9999-12'), '9999-12'],
    ['month 13', readMonth('2024-13'), undefined],
    ['year 0000', readMonth('0000-01'), undefined],
    ['a day', readDay('2024-02-29'), '2024-02-29'],
    ['a day February lacks', readDay('2023-02-29'), undefined],
    ['a day of year 0000', readDay('0000-01-01'), undefined],
    ['a timeline', readTimeline({ scale: 'weeks', anchor: '2024-01-05' }), { scale: 'weeks', anchor: '2024-01-05' }],
    ['a timeline with a bad anchor keeps its scale', readTimeline({ scale: 'days', anchor: '2024-1-5' }), { scale: 'days' }],
    ['a timeline with a bad scale keeps its anchor', readTimeline({ scale: 'months', anchor: '2024-01-05' }), { anchor: '2024-01-05' }],
    ['table settings', readTable({ hidden: ['due', FIELD], totals: { [FIELD]: 'sum' } }), { hidden: ['due', FIELD], totals: { [FIELD]: 'sum' } }],
    ['table settings hiding the title', readTable({ hidden: ['title'] }), undefined],
    ['a total of an unknown kind drops the totals only', readTable({ hidden: ['due'], totals: { due: 'median' } }), { hidden: ['due'] }],
    ['empty table settings', readTable({ hidden: [], totals: {} }), undefined],
  ])('%s', (_name, read, expected) => {
    expect(read).toEqual(expected);
  });
});

test('a board instance’s options: a bad member reads as its default and leaves the others', () => {
  const board = { id: 'b', version: 1, data: { name: 'B', lists: [], fields: [], labels: [], columns: {} } } as unknown as BoardRecord;
  const options = readOptions({ b: { view: 'table', query: 'x'.repeat(2000), stage: 'done', rules: nest(4), month: '2024-02', day: 12, presetId: 7, boardId: 'other', table: { hidden: ['due'] } } }, board);
  expect(options).toMatchObject({ view: 'table', query: '', stage: 'done', month: '2024-02', boardId: 'b', table: { hidden: ['due'] } });
  expect([options.rules, options.day, options.presetId]).toEqual([undefined, undefined, undefined]);
});
