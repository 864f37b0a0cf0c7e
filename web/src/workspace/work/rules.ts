// Card rules of a board: when something happens to a card, do something to it. They are kept per
// device in the navigation state, applied to every card change the workspace plans, and checked
// for problems before one is saved. A rule that cannot run is skipped with a message.

import { z } from 'zod';
import type { BoardRecord, CardRecord } from '../cards/cards';
import { parseBoardKey, type Patch } from '../cards/cards';
import { dayValue, localDayText, utcDayText, dueMoment } from '../cards/schedule';
import { isLowerUuid } from '../files/sidefiles';
import { fail } from '../../shell/host/errors';
import type { Navigator } from './nav';
import type { Workspace } from './ports';

export const RULES_PER_BOARD = 50;
const LABELS = 64;

/** The members of the workspace that card rules use. */
export type RulesHost = Pick<Workspace, 'active' | 'canEdit' | 'closed' | 'connection' | 'data' | 'message' | 'model' | 'nav' | 'render' | 'state' | 'user'> & {
  readonly navigator: Navigator;
};

const uuid = z.string().refine(isLowerUuid);
const whenSchema = z.discriminatedUnion('kind', [
  z.strictObject({ kind: z.literal('created') }),
  z.strictObject({ kind: z.literal('list'), value: uuid.nullable().optional() }),
  z.strictObject({ kind: z.literal('status'), value: z.enum(['todo', 'doing', 'done']).optional() }),
  z.strictObject({ kind: z.literal('priority'), value: z.enum(['low', 'normal', 'high']).optional() }),
  z.strictObject({ kind: z.literal('label'), value: uuid.optional() }),
  z.strictObject({ kind: z.literal('completed') }),
]);
const thenSchema = z.discriminatedUnion('kind', [
  z.strictObject({ kind: z.literal('priority'), value: z.enum(['low', 'normal', 'high']) }),
  z.strictObject({ kind: z.literal('status'), value: z.enum(['todo', 'doing', 'done']) }),
  z.strictObject({ kind: z.literal('labels'), ids: z.array(uuid).max(LABELS) }),
  z.strictObject({ kind: z.literal('list'), value: uuid }),
  z.strictObject({ kind: z.literal('archive') }),
  z.strictObject({ kind: z.literal('due'), days: z.number() }),
]);
export const ruleSchema = z.strictObject({ id: uuid, enabled: z.boolean(), when: whenSchema, then: thenSchema });
export type Rule = z.infer<typeof ruleSchema>;
export type RuleProblem = 'self' | 'labels' | 'days' | 'missing' | 'duplicate' | 'conflict';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The board's rules; an empty list for none, null when they cannot be read. */
export function boardRules(work: Pick<Workspace, 'nav'>, id: string): Rule[] | null {
  if (!isLowerUuid(id)) return null;
  const all = work.nav.cardRules;
  if (all === undefined) return [];
  if (!isRecord(all)) return null;
  const list = all[id];
  if (list === undefined) return [];
  if (!Array.isArray(list) || list.length > RULES_PER_BOARD) return null;
  const rules: Rule[] = [];
  for (const entry of list) {
    const parsed = ruleSchema.safeParse(entry);
    if (!parsed.success) return null;
    rules.push(parsed.data);
  }
  if (new Set(rules.map((rule) => rule.id)).size !== rules.length) return null;
  return rules;
}

export function rulesActive(work: RulesHost, board: BoardRecord): boolean {
  if (work.data.boards[board.id] !== board || board.data.closed || work.closed || work.state === 'expired') return false;
  const shared = work.data.sharedBoards.includes(board.id);
  if (!work.canEdit(shared) || (shared && !work.connection)) return false;
  return !work.connection || work.connection.account === work.user?.id;
}

function openList(board: BoardRecord, id: string): boolean {
  return (board.data.lists ?? []).some((list) => list.id === id && !list.closed);
}

function hasLabel(board: BoardRecord, id: string): boolean {
  return (board.data.labels ?? []).some((label) => label.id === id);
}

function refersToMissing(board: BoardRecord, rule: Rule): boolean {
  const { when, then } = rule;
  if (when.kind === 'list' && typeof when.value === 'string' && !openList(board, when.value)) return true;
  if (when.kind === 'label' && when.value !== undefined && !hasLabel(board, when.value)) return true;
  if (then.kind === 'list' && !openList(board, then.value)) return true;
  if (then.kind === 'labels' && then.ids.some((id) => !hasLabel(board, id))) return true;
  return false;
}

const thenValue = (rule: Rule): unknown => {
  const then = rule.then as { value?: unknown; ids?: unknown; days?: unknown };
  return JSON.stringify(then.value ?? then.ids ?? then.days ?? null);
};
const whenValue = (rule: Rule): unknown => (rule.when as { value?: unknown }).value;

export function ruleProblem(board: BoardRecord, rule: Rule, rules: readonly Rule[]): RuleProblem | null {
  const { when, then } = rule;
  if (when.kind === then.kind || (when.kind === 'label' && then.kind === 'labels' && then.ids.length === 1 && then.ids[0] === when.value)) return 'self';
  if (then.kind === 'labels' && (then.ids.length === 0 || new Set(then.ids).size !== then.ids.length)) return 'labels';
  if (then.kind === 'due' && (!Number.isInteger(then.days) || then.days < 0 || then.days > 3650)) return 'days';
  if (refersToMissing(board, rule)) return 'missing';
  if (!rule.enabled) return null;
  for (const other of rules) {
    if (other.id === rule.id || !other.enabled || other.when.kind !== when.kind || other.then.kind !== then.kind || refersToMissing(board, other)) continue;
    const sameWhen = JSON.stringify(whenValue(other) ?? null) === JSON.stringify(whenValue(rule) ?? null);
    if (sameWhen && thenValue(other) === thenValue(rule)) return 'duplicate';
    const overlap = whenValue(other) === undefined || whenValue(rule) === undefined || sameWhen;
    if (then.kind !== 'labels' && thenValue(other) !== thenValue(rule) && overlap) return 'conflict';
  }
  return null;
}

const editing = new WeakSet<object>();

export async function saveRule(work: RulesHost, board: BoardRecord, old: Rule | null, next: Rule | null): Promise<void> {
  if (!rulesActive(work, board) || editing.has(work)) fail('stale_edit');
  const rules = boardRules(work, board.id);
  if (rules === null) fail('storage');
  if (next !== null && !ruleSchema.safeParse(next).success) fail('invalid_field');
  if (old === null && next === null) fail('invalid_field');
  let list: Rule[];
  if (old) {
    const at = rules.findIndex((rule) => JSON.stringify(rule) === JSON.stringify(old));
    if (at < 0 || (next && next.id !== old.id)) fail('stale_edit');
    list = [...rules];
    if (next) list[at] = next;
    else list.splice(at, 1);
  } else {
    if (rules.some((rule) => rule.id === next!.id)) fail('stale_edit');
    if (rules.length >= RULES_PER_BOARD) fail('too_large');
    list = [...rules, next!];
  }
  if (next) {
    const switchedOff = old !== null && !next.enabled && JSON.stringify({ ...old, enabled: false }) === JSON.stringify(next);
    if (!switchedOff && ruleProblem(board, next, list) !== null) fail('invalid_field');
  }
  const previous = work.nav.cardRules;
  const copy = { ...(isRecord(previous) ? previous : {}), [board.id]: list };
  // Stored here at once, and taken back when that fails.
  work.model.nav('user', (nav) => (nav.cardRules = copy), 'later');
  editing.add(work);
  try {
    await work.navigator.persist(true);
  } catch (e) {
    if (work.nav.cardRules === copy) work.model.nav('user', (nav) => (nav.cardRules = previous), 'later');
    throw e;
  } finally {
    editing.delete(work);
    work.render();
  }
}

function labelsOf(data: Record<string, unknown>, board: string): string[] | null {
  const value = data[`labels:${board}`];
  if (value === undefined || value === null) return [];
  return Array.isArray(value) && value.every((id) => typeof id === 'string') ? (value as string[]) : null;
}

/** Whether the patch sets the key: a key given as undefined leaves it untouched. */
function given(patch: Patch, key: string): boolean {
  return patch[key] !== undefined;
}

/** The board whose rules apply to the change, or null. */
function ruleBoard(work: RulesHost, card: CardRecord, patch: Patch, creating: boolean): BoardRecord | null {
  const title = (creating ? patch.title : card.data.title) as unknown;
  if (typeof title !== 'string' || title.trim() === '') return null;
  const boards = creating ? ((patch.boards as string[] | undefined) ?? card.data.boards) : card.data.boards;
  if (creating) {
    if (work.data.tasks[card.id] || boards.length !== 1) return null;
  } else if (work.data.tasks[card.id] !== card || given(patch, 'boards')) {
    return null;
  }
  const named = new Set<string>();
  for (const key of Object.keys(patch)) {
    const bound = parseBoardKey(key);
    if (bound && given(patch, key)) named.add(bound.board);
  }
  if (named.size > 1) return null;
  let id: string | undefined = [...named][0];
  // The active board tab counts only when it holds the card: a card changed from elsewhere runs its own board's rules.
  if (id === undefined && !creating && work.active?.kind === 'board' && boards.includes(work.active.id)) id = work.active.id;
  if (id === undefined && boards.length === 1) id = boards[0];
  if (id === undefined || !boards.includes(id)) return null;
  const board = work.data.boards[id];
  if (!board) return null;
  const data = { ...card.data, ...patch } as Record<string, unknown>;
  if (data[`archived:${id}`] === true) return null;
  const list = data[`list:${id}`];
  if (typeof list === 'string' && (board.data.lists ?? []).some((entry) => entry.id === list && entry.closed)) return null;
  return rulesActive(work, board) ? board : null;
}

function fires(rule: Rule, card: CardRecord, patch: Patch, board: string, creating: boolean, rollover: boolean): boolean {
  const when = rule.when;
  if (when.kind === 'created') return creating;
  if (creating) return false;
  switch (when.kind) {
    case 'completed': {
      const next = patch.checklists as { items: { checked: boolean }[] }[] | undefined;
      if (!Array.isArray(next)) return false;
      const items = next.flatMap((list) => list.items);
      const before = (card.data.checklists ?? []).flatMap((list) => list.items);
      return items.length > 0 && items.every((item) => item.checked) && before.some((item) => !item.checked);
    }
    case 'label': {
      const key = `labels:${board}`;
      if (!given(patch, key)) return false;
      const before = new Set(labelsOf(card.data as Record<string, unknown>, board) ?? []);
      const added = (labelsOf(patch as Record<string, unknown>, board) ?? []).filter((id) => !before.has(id));
      return when.value === undefined ? added.length > 0 : added.includes(when.value);
    }
    case 'list': {
      const key = `list:${board}`;
      if (!given(patch, key) || patch[key] === (card.data as Record<string, unknown>)[key]) return false;
      return when.value === undefined || patch[key] === when.value;
    }
    case 'status':
      if (rollover) return false;
      return given(patch, 'status') && patch.status !== card.data.status && (when.value === undefined || patch.status === when.value);
    case 'priority':
      return given(patch, 'priority') && patch.priority !== card.data.priority && (when.value === undefined || patch.priority === when.value);
  }
  return false;
}

/** The patch with the changes of the board's rules that fire for it. */
export function applyRules(work: RulesHost, card: CardRecord, patch: Patch, creating: boolean, rollover = false): Patch {
  if (work.nav.cardRules === undefined) return patch;
  const board = ruleBoard(work, card, patch, creating);
  if (!board) return patch;
  const rules = boardRules(work, board.id);
  if (!rules || rules.length === 0) return patch;
  const id = board.id;
  const labelKey = `labels:${id}`;
  const held = labelsOf(card.data as Record<string, unknown>, id);
  const wanted = given(patch, labelKey) ? labelsOf(patch as Record<string, unknown>, id) : held;
  const known = (labels: string[] | null) => labels !== null && labels.length <= LABELS && labels.every((label) => hasLabel(board, label));
  if (!known(held) || !known(wanted)) return patch;
  const listKey = `list:${id}`;
  if (given(patch, listKey) && patch[listKey] !== null && !(board.data.lists ?? []).some((list) => list.id === patch[listKey])) return patch;

  const proposed = new Map<string, unknown>();
  const conflicted = new Set<string>();
  let missing = false;
  let labelsConflict = false;
  const added: string[] = [];
  const current = (key: string) => (card.data as Record<string, unknown>)[key];
  const propose = (key: string, value: unknown) => {
    const own = given(patch, key) && JSON.stringify(patch[key]) !== JSON.stringify(value) && (!creating || JSON.stringify(patch[key]) !== JSON.stringify(current(key)));
    const earlier = proposed.has(key) && JSON.stringify(proposed.get(key)) !== JSON.stringify(value);
    if (own || earlier) conflicted.add(key);
    else proposed.set(key, value);
  };
  for (const rule of rules) {
    if (!rule.enabled || !fires(rule, card, patch, id, creating, rollover)) continue;
    if (refersToMissing(board, rule)) {
      missing = true;
      continue;
    }
    const then = rule.then;
    switch (then.kind) {
      case 'status':
      case 'priority':
        propose(then.kind, then.value);
        break;
      case 'list':
        propose(listKey, then.value);
        break;
      case 'archive':
        propose(`archived:${id}`, true);
        break;
      case 'due': {
        const noon = new Date();
        noon.setHours(12, 0, 0, 0);
        noon.setDate(noon.getDate() + then.days);
        const day = localDayText(noon.getTime());
        const start = (patch.start ?? card.data.start) as unknown;
        const time = (patch.dueTime ?? card.data.dueTime) as unknown;
        if ((typeof start === 'string' && dayValue(start) > dayValue(day)) || dueMoment(day, typeof time === 'string' ? time : undefined) === null) conflicted.add('due');
        else propose('due', utcDayText(dayValue(day)));
        break;
      }
      case 'labels': {
        const after = wanted ?? [];
        const removed = (held ?? []).filter((label) => !after.includes(label));
        for (const label of then.ids) {
          if (after.includes(label) || added.includes(label)) continue;
          if ((given(patch, labelKey) && after.length === 0 && (held ?? []).length > 0) || removed.includes(label)) labelsConflict = true;
          else added.push(label);
        }
        break;
      }
    }
  }
  if (conflicted.size > 0 || labelsConflict) work.message('field_changed');
  else if (missing) work.message('invalid_reference');
  const out: Record<string, unknown> = { ...patch };
  for (const [key, value] of proposed) {
    if (conflicted.has(key)) continue;
    if (JSON.stringify(value) !== JSON.stringify(current(key)) || given(patch, key)) out[key] = value;
  }
  if (!labelsConflict && added.length > 0) out[labelKey] = [...(wanted ?? []), ...added];
  return out;
}
