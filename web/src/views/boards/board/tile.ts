// What a card tile shows, read from the card and the workspace without React.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import { dayValue, dueState, localDayText, type DueState } from '../../../workspace/cards/schedule';
import { colours } from '../../../workspace/files/sidefiles';
import type { Work } from '../../../workspace/work/work';
import { activePeople, type Person } from '../model';
import { cardCover, showsCovers, type Asset } from '../card/attachments/model';

const COLOURS: readonly string[] = colours;
const SHOWN_LABELS = 3;

export interface TileLabel {
  readonly id: string;
  readonly name: string;
  /** One of the ten colours, else none: colours reach the page only as a class of ours. */
  readonly color: string | null;
}

export interface TileFace {
  /** The title, the linked block's text, or empty when the block is gone. */
  readonly name: string;
  /** The linked card's page is not loaded yet. */
  readonly loading: boolean;
  readonly page: string | null;
  readonly labels: readonly TileLabel[];
  readonly moreLabels: readonly string[];
  readonly priority: string | null;
  readonly due: { text: string; state: DueState } | null;
  readonly checklist: { done: number; total: number } | null;
  readonly description: boolean;
  readonly comments: number;
  readonly attachments: number;
  /** The cover image, for the cloud connection's own account only. */
  readonly cover: Asset | null;
  /** `name` is null for a person whose access ended. */
  readonly people: readonly { id: string; name: string | null }[];
  readonly done: boolean;
}

export function tileLabels(board: BoardRecord, card: CardRecord): TileLabel[] {
  const held = card.data[`labels:${board.id}`];
  if (!Array.isArray(held)) return [];
  const out: TileLabel[] = [];
  for (const label of board.data.labels ?? []) {
    if (held.includes(label.id)) out.push({ id: label.id, name: label.name, color: COLOURS.includes(label.color) ? label.color : null });
  }
  return out;
}

function checklistOf(work: Work, card: CardRecord): { done: number; total: number } | null {
  if (!hasTitle(card)) return work.checklistProgress(card) ?? null;
  let done = 0;
  let total = 0;
  for (const list of (card.data.checklists ?? []) as { items?: { checked?: boolean }[] }[]) {
    for (const item of list.items ?? []) {
      total++;
      if (item.checked === true) done++;
    }
  }
  return total > 0 ? { done, total } : null;
}

function dueText(card: CardRecord, now: number, dates: Intl.DateTimeFormat, today: string): string | null {
  const due = card.data.due;
  if (typeof due !== 'string') return null;
  // The day's UTC midnight, read in UTC: the Date constructor takes years below 100 for 1900 and
  // more, and a local midnight shows a day early west of Greenwich.
  const value = dayValue(due);
  const date = due === localDayText(now) ? today : Number.isNaN(value) ? due : dates.format(value);
  const time = card.data.dueTime;
  return typeof time === 'string' ? `${date} ${time}` : date;
}

/** Unresolved comments by card id and by `page:block`, counted once for all tiles. */
export function openComments(work: Work): Map<string, number> {
  const counts = new Map<string, number>();
  for (const comment of Object.values(work.data.comments)) {
    const held = comment as { task?: string | null; resolved?: boolean; page?: string | null; block?: string | null };
    if (held.resolved) continue;
    const key = held.task ? held.task : held.page && held.block ? `${held.page}:${held.block}` : null;
    if (key) counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

/** What every tile of one render shares. */
export interface TileScope {
  readonly work: Work;
  readonly board: BoardRecord;
  readonly now: number;
  readonly locale: string;
  /** The word for today's date. */
  readonly today: string;
  readonly comments: ReadonlyMap<string, number>;
  readonly people: ReadonlyMap<string, Person>;
  readonly dates: Intl.DateTimeFormat;
  readonly covers: boolean;
  /** The workspace's file list version: a cover follows its file's record, not the card's. */
  readonly tree: number;
  /** The faces made with this scope: a list redrawn as it scrolls makes only its new tiles'. */
  readonly faces: WeakMap<CardRecord, TileFace>;
  /**
   * The last face of each card by id: a new record that shows the same (its status among open
   * ones, its order, a field the tile does not show) keeps it, so its tile is not drawn again.
   */
  readonly shown: Map<string, TileFace>;
}

const formats = new Map<string, Intl.DateTimeFormat>();

/** The date format of a locale, made once: every render of the board asks for it. */
function datesOf(locale: string): Intl.DateTimeFormat {
  let held = formats.get(locale);
  if (!held) {
    held = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeZone: 'UTC' });
    formats.set(locale, held);
  }
  return held;
}

export function tileScope(work: Work, board: BoardRecord, now: number, locale: string, today: string): TileScope {
  return { work, board, now, locale, today, comments: openComments(work), people: activePeople(work, now), dates: datesOf(locale), covers: showsCovers(work), tree: work.treeVersion, faces: new WeakMap(), shown: new Map() };
}

/**
 * The scope of the last render when nothing a tile shows from it changed, so its faces stay. A new
 * scope of the same board starts from the faces shown before: a tile whose face reads the same is
 * not drawn again (a file added to a project with covers makes a new scope, and most tiles show
 * nothing of it).
 */
export function keptScope(held: TileScope | null, next: TileScope): TileScope {
  if (!held || held.work !== next.work || held.board !== next.board) return next;
  const fresh = { ...next, shown: held.shown };
  if (held.now !== next.now || held.locale !== next.locale || held.today !== next.today || held.covers !== next.covers || (next.covers && held.tree !== next.tree)) return fresh;
  const same = <V>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>, equal: (x: V, y: V) => boolean) => a.size === b.size && [...a].every(([key, value]) => b.has(key) && equal(value, b.get(key)!));
  if (!same(held.comments, next.comments, (x, y) => x === y) || !same(held.people, next.people, (x, y) => x.name === y.name)) return fresh;
  return held;
}

/**
 * A card's face, made once per record and scope; a new record makes it again, and the card's
 * face before is kept when it shows the same. A linked card shows its page's text, which
 * changes without its record: its face is made again too.
 */
export function tileFace(scope: TileScope, card: CardRecord): TileFace {
  const held = scope.faces.get(card);
  if (held && (hasTitle(card) || card.page === null)) return held;
  const made = makeFace(scope, card);
  const before = held ?? scope.shown.get(card.id);
  const face = before && JSON.stringify(before) === JSON.stringify(made) ? before : made;
  scope.faces.set(card, face);
  scope.shown.set(card.id, face);
  return face;
}

function makeFace(scope: TileScope, card: CardRecord): TileFace {
  const { work, board, now, dates, today, people } = scope;
  const counts = scope.comments;
  const linked = card.page !== null && card.block !== null;
  const loading = linked && !hasTitle(card) && !work.docs.has(card.page!);
  const labels = tileLabels(board, card);
  const ids = [card.data.assignee, ...((card.data.members as string[] | undefined) ?? [])].filter((id): id is string => typeof id === 'string' && id !== '');
  const comments = (counts.get(card.id) ?? 0) + (linked ? (counts.get(`${card.page}:${card.block}`) ?? 0) : 0);
  const dueLabel = dueText(card, now, dates, today);
  return {
    name: loading ? '' : work.cardLabel(card),
    loading,
    page: linked ? (work.data.pages[card.page!]?.path ?? null) : null,
    labels: labels.slice(0, SHOWN_LABELS),
    moreLabels: labels.slice(SHOWN_LABELS).map((label) => label.name),
    priority: card.data.priority === 'normal' ? null : card.data.priority,
    due: dueLabel === null ? null : { text: dueLabel, state: dueState(card, now) },
    checklist: checklistOf(work, card),
    description: typeof card.data.description === 'string' && card.data.description.trim() !== '',
    comments,
    attachments: Array.isArray(card.data.attachments) ? card.data.attachments.length : 0,
    cover: scope.covers ? cardCover(work, card) : null,
    people: ids.map((id) => ({ id, name: people.has(id) ? (people.get(id)!.name ?? id) : null })),
    done: card.data.status === 'done',
  };
}
