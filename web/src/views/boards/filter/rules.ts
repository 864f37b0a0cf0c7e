// What the "Rules and sorting" dialog offers and stores: the fields a board's conditions and
// sort keys may name, the operators of each kind, a new condition's defaults, whether a draft may
// be applied, and the options an applied draft becomes.

import type { BoardRecord } from '../../../workspace/cards/cards';
import { dayValue } from '../../../workspace/cards/schedule';
import { isGroup, RULE_DEPTH, VALUE_LIMIT, type Condition, type ConditionGroup, type Operator, type SortKey } from './options';

export type FieldKind = 'choice' | 'multiple' | 'date' | 'text' | 'number';

export interface Choice {
  readonly value: string;
  readonly label: string;
}

export interface RuleField {
  readonly key: string;
  readonly label: string;
  readonly kind: FieldKind;
  readonly choices?: readonly Choice[];
}

export const DATE_WORDS = ['today', 'yesterday', 'tomorrow'] as const;
const SIMPLE_SORT_FIELDS: readonly string[] = ['title', 'due', 'priority'];

/**
 * The fields a board's rules may name, in the dialog's order: status, due date, priority,
 * title, each custom field with its kind, and the labels when the board has some.
 */
export function ruleFields(board: BoardRecord, t: (key: string) => string): RuleField[] {
  const status = (key: 'todo' | 'doing' | 'done') => board.data.columns[key] || t(key);
  const fields: RuleField[] = [
    { key: 'status', label: t('status'), kind: 'choice', choices: (['todo', 'doing', 'done'] as const).map((key) => ({ value: key, label: status(key) })) },
    { key: 'due', label: t('dueDate'), kind: 'date' },
    { key: 'priority', label: t('priority'), kind: 'choice', choices: ['high', 'normal', 'low'].map((key) => ({ value: key, label: t(key) })) },
    { key: 'title', label: t('titleField'), kind: 'text' },
  ];
  for (const field of board.data.fields) {
    const key = `field:${field.id}`;
    if (field.kind === 'check') fields.push({ key, label: field.name, kind: 'choice', choices: [{ value: 'true', label: t('yes') }, { value: 'false', label: t('no') }] });
    else fields.push({ key, label: field.name, kind: field.kind });
  }
  const labels = board.data.labels ?? [];
  if (labels.length > 0) fields.push({ key: 'labels', label: t('labels'), kind: 'multiple', choices: labels.map((label) => ({ value: label.id, label: label.name })) });
  return fields;
}

/** The fields a sort key may name: every rule field but the labels. */
export function sortFields(fields: readonly RuleField[]): RuleField[] {
  return fields.filter((field) => field.key !== 'labels');
}

/** The operators of a field kind: equality always, text search for text, order for dates and numbers, then blank tests. */
export function operatorsFor(kind: FieldKind): Operator[] {
  const ops: Operator[] = ['eq', 'neq'];
  if (kind === 'text') ops.push('contains');
  if (kind === 'date' || kind === 'number') ops.push('lt', 'lte', 'gt', 'gte');
  ops.push('empty', 'filled');
  return ops;
}

/** A new condition on a field: its first choice, a search for text, today for dates. */
export function newCondition(field: RuleField): Condition {
  if (field.choices) return { field: field.key, op: 'eq', value: field.choices[0]?.value ?? '' };
  if (field.kind === 'text') return { field: field.key, op: 'contains', value: '' };
  if (field.kind === 'date') return { field: field.key, op: 'eq', value: 'today' };
  return { field: field.key, op: 'eq', value: '' };
}

/** The condition moved to another field: a blank test stays one, anything else starts as the field's new condition. */
export function changeField(condition: Condition, field: RuleField): Condition {
  return condition.op === 'empty' || condition.op === 'filled' ? { field: field.key, op: condition.op } : newCondition(field);
}

/** Whether a condition names an offered field with an operator of its kind and a value it can hold. */
export function validCondition(condition: Condition, fields: readonly RuleField[]): boolean {
  const field = fields.find((entry) => entry.key === condition.field);
  if (!field || !operatorsFor(field.kind).includes(condition.op)) return false;
  if (condition.op === 'empty' || condition.op === 'filled') return true;
  const value = condition.value ?? '';
  if (value.trim() === '' || value.length > VALUE_LIMIT) return false;
  if (field.choices) return field.choices.some((choice) => choice.value === value);
  if (field.kind === 'date') return (DATE_WORDS as readonly string[]).includes(value) || !Number.isNaN(dayValue(value));
  if (field.kind === 'number') return Number.isFinite(Number(value));
  return true;
}

/** Whether every group holds something, at most three deep, and every condition is valid. */
export function canApply(group: ConditionGroup, fields: readonly RuleField[], depth = 1): boolean {
  if (depth > RULE_DEPTH || (depth > 1 && group.items.length === 0)) return false;
  return group.items.every((item) => (isGroup(item) ? canApply(item, fields, depth + 1) : validCondition(item, fields)));
}

/** Whether the sort keys name offered fields, each once. */
export function validSorts(sorts: readonly SortKey[], fields: readonly RuleField[]): boolean {
  const keys = sorts.map((key) => key.field);
  return new Set(keys).size === keys.length && keys.every((key) => fields.some((field) => field.key === key));
}

/**
 * The options an applied draft becomes: the rules only when they hold a condition; one ascending
 * key on title, due date or priority as the simple sort, any other keys as a sort list.
 */
export function appliedOptions(rules: ConditionGroup, sorts: readonly SortKey[]): { rules: ConditionGroup | undefined; sort: string; sorts: SortKey[] | undefined } {
  const kept = hasCondition(rules) ? rules : undefined;
  const only = sorts.length === 1 ? sorts[0]! : null;
  if (only && only.direction === 'asc' && SIMPLE_SORT_FIELDS.includes(only.field)) return { rules: kept, sort: only.field, sorts: undefined };
  return { rules: kept, sort: 'order', sorts: sorts.length > 0 ? sorts.map((key) => ({ field: key.field, direction: key.direction })) : undefined };
}

function hasCondition(group: ConditionGroup): boolean {
  return group.items.some((item) => (isGroup(item) ? hasCondition(item) : true));
}

/** The sort keys the options hold: the list, or the simple sort ascending, or none for manual order. */
export function sortsOf(options: { sort?: string; sorts?: readonly SortKey[] }): SortKey[] {
  if (options.sorts && options.sorts.length > 0) return options.sorts.map((key) => ({ ...key }));
  return options.sort && options.sort !== 'order' ? [{ field: options.sort, direction: 'asc' }] : [];
}

// ---------------------------------------------------------------------------
// Editing a draft group by path: the indexes from the outer group down to an item.

export type Path = readonly number[];

function updateAt(group: ConditionGroup, path: Path, change: (item: Condition | ConditionGroup) => Condition | ConditionGroup | null): ConditionGroup {
  const [first, ...rest] = path;
  if (first === undefined) return group;
  const items = group.items.flatMap((item, index) => {
    if (index !== first) return [item];
    const next = rest.length === 0 ? change(item) : isGroup(item) ? updateAt(item, rest, change) : item;
    return next === null ? [] : [next];
  });
  return { ...group, items };
}

export function itemAt(group: ConditionGroup, path: Path): Condition | ConditionGroup | undefined {
  let at: Condition | ConditionGroup = group;
  for (const index of path) {
    if (!isGroup(at)) return undefined;
    const next: Condition | ConditionGroup | undefined = at.items[index];
    if (!next) return undefined;
    at = next;
  }
  return at;
}

export function replaceAt(group: ConditionGroup, path: Path, item: Condition | ConditionGroup): ConditionGroup {
  return path.length === 0 ? (item as ConditionGroup) : updateAt(group, path, () => item);
}

export function removeAt(group: ConditionGroup, path: Path): ConditionGroup {
  return updateAt(group, path, () => null);
}

/** Adds an item at the end of the group at the path. */
export function addTo(group: ConditionGroup, path: Path, item: Condition | ConditionGroup): ConditionGroup {
  const target = itemAt(group, path);
  if (!target || !isGroup(target)) return group;
  return replaceAt(group, path, { ...target, items: [...target.items, item] });
}
