// Which inbox cards the capture list shows and in which order. Pure functions of the cards and
// the filter, so the list, the "displayed cards" count and the archive of them agree.

import type { CardRecord } from '../../../workspace/cards/cards';

export type InboxSort = 'newest' | 'oldest' | 'alpha' | 'due';

export interface InboxFilter {
  readonly search: string;
  readonly sort: InboxSort;
  /** A status key, or '' for any. */
  readonly status: string;
  /** "Created since": a date as yyyy-mm-dd, or ''. */
  readonly since: string;
  /** "Due date" equal to this yyyy-mm-dd, or ''. */
  readonly due: string;
}

export const NO_FILTER: InboxFilter = { search: '', sort: 'newest', status: '', since: '', due: '' };

/** Whether the filter narrows the list (the sort alone does not). */
export function filtering(filter: InboxFilter): boolean {
  return filter.search.trim() !== '' || filter.status !== '' || filter.since !== '' || filter.due !== '';
}

/** The inbox cards of the workspace, open or archived. */
export function inboxCards(tasks: Iterable<CardRecord>, archived: boolean): CardRecord[] {
  const out: CardRecord[] = [];
  for (const task of tasks) {
    const at = task.data.inboxAt;
    if (typeof at !== 'number' || task.page !== null) continue;
    if (!!task.data.inboxArchived === archived) out.push(task);
  }
  return out;
}

/** Local midnight of a yyyy-mm-dd date, in ms; null when it is no date. */
export function localMidnight(date: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const at = new Date(year, month - 1, day);
  // 2027-02-30 would roll over into March: not a date.
  if (at.getFullYear() !== year || at.getMonth() !== month - 1 || at.getDate() !== day) return null;
  return at.getTime();
}

/** The text a search looks in: title, description, checklist names and items. */
function searchText(card: CardRecord): string {
  const parts = [card.data.title ?? '', typeof card.data.description === 'string' ? card.data.description : ''];
  const lists = Array.isArray(card.data.checklists) ? (card.data.checklists as { name?: unknown; items?: { text?: unknown }[] }[]) : [];
  for (const list of lists) {
    if (typeof list.name === 'string') parts.push(list.name);
    for (const item of list.items ?? []) if (typeof item.text === 'string') parts.push(item.text);
  }
  return parts.join('\n');
}

const createdAt = (card: CardRecord): number => card.data.inboxAt as number;
const dueOf = (card: CardRecord): string | null => (typeof card.data.due === 'string' && card.data.due !== '' ? card.data.due : null);

/** Newest first, then by id: the tie-break of every sort. */
function tie(a: CardRecord, b: CardRecord): number {
  return createdAt(b) - createdAt(a) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** The cards the filter lets through, in its order; `locale` is the interface language. */
export function shownInbox(cards: readonly CardRecord[], filter: InboxFilter, locale: string): CardRecord[] {
  const needle = filter.search.trim().toLocaleLowerCase(locale);
  const since = filter.since === '' ? null : localMidnight(filter.since);
  const kept = cards.filter((card) => {
    if (filter.status !== '' && card.data.status !== filter.status) return false;
    if (since !== null && createdAt(card) < since) return false;
    if (filter.due !== '' && dueOf(card) !== filter.due) return false;
    return needle === '' || searchText(card).toLocaleLowerCase(locale).includes(needle);
  });
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  const order: Record<InboxSort, (a: CardRecord, b: CardRecord) => number> = {
    newest: tie,
    oldest: (a, b) => createdAt(a) - createdAt(b) || tie(a, b),
    alpha: (a, b) => collator.compare(a.data.title ?? '', b.data.title ?? '') || tie(a, b),
    due: (a, b) => {
      const [x, y] = [dueOf(a), dueOf(b)];
      if (x === y) return tie(a, b);
      if (x === null) return 1;
      if (y === null) return -1;
      return x < y ? -1 : 1;
    },
  };
  return kept.sort(order[filter.sort]);
}

/** What the archive confirmation listed: the ids in order; a different list must be confirmed again. */
export function displayedStamp(cards: readonly CardRecord[]): string {
  return cards.map((card) => card.id).join(',');
}
