// A board rule in words, and the builder's defaults: a new rule, an action reset when its kind
// changes, and what the builder offers on a board without lists or labels.

import type { BoardRecord } from '../../../../workspace/cards/cards';
import { openLists } from '../../../../workspace/cards/order';
import type { Rule, RuleProblem } from '../../../../workspace/work/rules';
import type { CardText } from '../messages';
import { statusName } from '../place';

export type Trigger = Rule['when']['kind'];
export type Action = Rule['then']['kind'];

export const TRIGGERS: readonly Trigger[] = ['created', 'list', 'status', 'priority', 'label', 'completed'];
export const ACTIONS: readonly Action[] = ['priority', 'status', 'labels', 'list', 'archive', 'due'];

export function defaultRule(id: string): Rule {
  return { id, enabled: true, when: { kind: 'created' }, then: { kind: 'priority', value: 'high' } };
}

/** An action of a kind with its default: priority high, status done, the first open list, no labels, archive, due in a day. */
export function defaultAction(board: BoardRecord, kind: Action): Rule['then'] {
  switch (kind) {
    case 'priority':
      return { kind, value: 'high' };
    case 'status':
      return { kind, value: 'done' };
    case 'list':
      return { kind, value: openLists(board)[0]?.id ?? '' };
    case 'labels':
      return { kind, ids: [] };
    case 'archive':
      return { kind };
    case 'due':
      return { kind, days: 1 };
  }
}

export function switchAction(board: BoardRecord, rule: Rule, kind: Action): Rule {
  return kind === rule.then.kind ? rule : { ...rule, then: defaultAction(board, kind) };
}

/** A trigger of a kind with "Any value". */
export function defaultTrigger(kind: Trigger): Rule['when'] {
  return { kind } as Rule['when'];
}

function listName(t: CardText, board: BoardRecord, id: string | null): string {
  if (id === null) return t('noList');
  const list = (board.data.lists ?? []).find((entry) => entry.id === id && !entry.closed);
  return list ? list.name : t('unavailable');
}

function labelName(t: CardText, board: BoardRecord, id: string): string {
  return (board.data.labels ?? []).find((label) => label.id === id)?.name ?? t('unavailable');
}

/** The trigger's value in words, or null for "any value". */
export function triggerValue(t: CardText, board: BoardRecord, when: Rule['when']): string | null {
  switch (when.kind) {
    case 'list':
      return when.value === undefined ? null : listName(t, board, when.value);
    case 'status':
      return when.value === undefined ? null : statusName(board, when.value, t);
    case 'priority':
      return when.value === undefined ? null : t(when.value);
    case 'label':
      return when.value === undefined ? null : labelName(t, board, when.value);
  }
  return null;
}

export function actionValue(t: CardText, board: BoardRecord, then: Rule['then']): string | null {
  switch (then.kind) {
    case 'priority':
      return t(then.value);
    case 'status':
      return statusName(board, then.value, t);
    case 'labels':
      return then.ids.map((id) => labelName(t, board, id)).join(', ');
    case 'list':
      return listName(t, board, then.value);
    case 'archive':
      return null;
    case 'due':
      return then.days === 0 ? t('today') : t(then.days === 1 ? 'inDay' : 'inDays', then.days);
  }
}

/** "Card created · Set priority · High": the trigger and its value, then the action and its value. */
export function ruleSummary(t: CardText, board: BoardRecord, rule: Rule): string {
  const parts = [t(`when.${rule.when.kind}`)];
  const when = triggerValue(t, board, rule.when);
  if (when !== null) parts.push(when);
  parts.push(t(`then.${rule.then.kind}`));
  const then = actionValue(t, board, rule.then);
  if (then !== null && then !== '') parts.push(then);
  return parts.join(' · ');
}

export function problemText(t: CardText, problem: RuleProblem): string {
  return t(`problem.${problem}`, 3650);
}
