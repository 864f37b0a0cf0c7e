// A card's activity: the service's revisions of a cloud card (or this device's card log), each
// named by the parts it changed, and restoring the title, description and checklists of one.

import { fail } from '../../../../shell/host/errors';
import { newCardData, type CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';

/** The names of the changed parts, in the order they are listed. */
export const ACTIVITY_PARTS = [
  'created', 'pageLink', 'title', 'status', 'priority', 'due', 'assignee', 'labels', 'boards', 'list', 'checklists', 'attachments',
  'members', 'archive', 'inboxArchive', 'description', 'field', 'order', 'time', 'start', 'repeat', 'reminder',
] as const;
export type ActivityPart = (typeof ACTIVITY_PARTS)[number];

const EXACT: Record<string, ActivityPart> = {
  created: 'created',
  page: 'pageLink',
  block: 'pageLink',
  source: 'pageLink',
  title: 'title',
  status: 'status',
  priority: 'priority',
  due: 'due',
  assignee: 'assignee',
  boards: 'boards',
  checklists: 'checklists',
  attachments: 'attachments',
  members: 'members',
  inboxAt: 'inboxArchive',
  inboxArchived: 'inboxArchive',
  description: 'description',
  dueTime: 'time',
  start: 'start',
  repeat: 'repeat',
  reminder: 'reminder',
};

const PREFIXED: Record<string, ActivityPart> = { labels: 'labels', list: 'list', archived: 'archive', field: 'field', order: 'order', tie: 'order' };

/** The part a card key belongs to; null for keys the list does not name. */
export function partOf(key: string): ActivityPart | null {
  const colon = key.indexOf(':');
  if (colon < 0) return EXACT[key] ?? PREFIXED[key] ?? null;
  return PREFIXED[key.slice(0, colon)] ?? null;
}

/** The named parts of the keys, in list order; "Page link" when none is named. */
export function partsOf(keys: Iterable<string>): ActivityPart[] {
  const found = new Set<ActivityPart>();
  for (const key of keys) {
    const part = partOf(key);
    if (part) found.add(part);
  }
  const out = ACTIVITY_PARTS.filter((part) => found.has(part));
  return out.length > 0 ? out : ['pageLink'];
}

export interface ActivityEntry {
  readonly at: number;
  readonly actor: string | null;
  readonly parts: ActivityPart[];
  /** The title, description and checklists before the change, when it changed them and had a title. */
  readonly restore: { title: string; description: string; checklists: unknown } | null;
}

type CardState = { page: unknown; block: unknown; data: Record<string, unknown> };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function stateOf(previous: Record<string, unknown>): CardState {
  if (isObject(previous.data)) return { page: previous.page ?? null, block: previous.block ?? null, data: previous.data };
  return { page: null, block: null, data: previous };
}

// A key a version does not hold reads as a new card's value: the service may leave those out.
const DEFAULTS: Record<string, unknown> = newCardData();

function valueOf(data: Record<string, unknown>, key: string): string {
  return JSON.stringify(data[key] ?? DEFAULTS[key] ?? null);
}

function changedKeys(before: CardState, after: CardState): string[] {
  const keys = new Set([...Object.keys(before.data), ...Object.keys(after.data)]);
  const out = [...keys].filter((key) => valueOf(before.data, key) !== valueOf(after.data, key));
  if (before.page !== after.page || before.block !== after.block) out.push('page');
  return out;
}

function timeOf(value: unknown): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string') {
    const at = Date.parse(value);
    return Number.isNaN(at) ? null : at;
  }
  return null;
}

const RESTORED = ['title', 'description', 'checklists'];

/**
 * The card's history as listed: only entries of this card of kind `task`, each with a time and,
 * when it had one, the card before it; newest first.
 */
export function cardActivity(history: unknown, card: CardRecord): ActivityEntry[] {
  const list = isObject(history) && Array.isArray(history.entries) ? history.entries : Array.isArray(history) ? history : [];
  const entries: { at: number; actor: string | null; previous: CardState | null }[] = [];
  for (const raw of list) {
    if (!isObject(raw) || raw.kind !== 'task' || (raw.object !== undefined && raw.object !== card.id)) continue;
    const at = timeOf(raw.at);
    if (at === null || (raw.previous !== null && raw.previous !== undefined && !isObject(raw.previous))) continue;
    entries.push({ at, actor: typeof raw.actor === 'string' ? raw.actor : null, previous: isObject(raw.previous) ? stateOf(raw.previous) : null });
  }
  entries.sort((a, b) => b.at - a.at);
  let after: CardState = { page: card.page, block: card.block, data: card.data as Record<string, unknown> };
  return entries.map((entry) => {
    const keys = entry.previous ? changedKeys(entry.previous, after) : ['created'];
    const parts = partsOf(keys);
    const previous = entry.previous?.data;
    const restore =
      previous && typeof previous.title === 'string' && previous.title !== '' && keys.some((key) => RESTORED.includes(key))
        ? { title: previous.title, description: typeof previous.description === 'string' ? previous.description : '', checklists: previous.checklists ?? [] }
        : null;
    if (entry.previous) after = entry.previous;
    return { at: entry.at, actor: entry.actor, parts, restore };
  });
}

/** This device's log of a local card, newest first. */
export function deviceActivity(nav: Pick<Work['nav'], 'cardLog'>, card: string): ActivityEntry[] {
  const log = Array.isArray(nav.cardLog) ? (nav.cardLog as unknown[]) : [];
  const out: ActivityEntry[] = [];
  for (const raw of log) {
    if (!isObject(raw) || raw.id !== card || typeof raw.at !== 'number') continue;
    const fields = Array.isArray(raw.fields) ? raw.fields.filter((field): field is string => typeof field === 'string') : [];
    out.push({ at: raw.at, actor: null, parts: partsOf(fields), restore: null });
  }
  return out.sort((a, b) => b.at - a.at);
}

/** Writes the entry's title, description and checklists back, as long as the card is as it was listed. */
export async function restoreActivity(work: Pick<Work, 'data' | 'canWriteCard' | 'changeCard' | 'flush' | 'closed'>, seen: CardRecord, entry: ActivityEntry): Promise<void> {
  if (!entry.restore) fail('stale_edit');
  const card = work.data.tasks[seen.id];
  if (!card || card.version !== seen.version || JSON.stringify(card.versions) !== JSON.stringify(seen.versions) || JSON.stringify(card.data) !== JSON.stringify(seen.data)) fail('stale_edit');
  if (work.data.queue.some((queued) => queued.change.id === card.id) || work.closed || !work.canWriteCard(card)) fail('stale_edit');
  const patch: Record<string, unknown> = {};
  const { title, description, checklists } = entry.restore;
  if (card.data.title !== title) patch.title = title;
  if ((card.data.description ?? '') !== description) patch.description = description;
  if (JSON.stringify(card.data.checklists ?? []) !== JSON.stringify(checklists)) patch.checklists = checklists;
  if (Object.keys(patch).length === 0) return;
  work.changeCard(card, patch);
  await work.flush();
}
