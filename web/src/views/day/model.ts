// What "My day" lists, read from the cards without React: the cards that need attention in four
// sections by due date, and the comments that mention the user. A linked card's line is known
// to exist from the page's side file, so no page document is opened to decide what is listed;
// documents are loaded only for the rows drawn.

import { hasTitle, boardIn, isBlockCard, type BoardRecord, type CardRecord} from '../../workspace/cards/cards';
import { dueState, localDayText } from '../../workspace/cards/schedule';
import type { Work } from '../../workspace/work/work';

export type DaySection = 'overdue' | 'today' | 'later' | 'noDate';
export const SECTIONS: readonly DaySection[] = ['overdue', 'today', 'later', 'noDate'];

export interface DayInput {
  readonly tasks: Iterable<CardRecord>;
  readonly boards: Readonly<Record<string, BoardRecord | undefined>>;
  readonly now: number;
  /** The signed-in user's id, null outside a cloud project. */
  readonly me: string | null;
  /** "My tasks": cards of other people are left out. */
  readonly myTasks: boolean;
  readonly showCompleted: boolean;
  /** A titled card may be shown in this window: its sharing is known and it is available. */
  visible(card: CardRecord): boolean;
  /** An untitled card's line exists on a page this window shows. */
  lineExists(card: CardRecord): boolean;
}

export type DaySections = Readonly<Record<DaySection, readonly CardRecord[]>>;

/** Whether the card is held by someone else: it has people and the user is none of them. */
function othersOnly(card: CardRecord, me: string | null): boolean {
  const people = [card.data.assignee, ...(Array.isArray(card.data.members) ? card.data.members : [])].filter((id): id is string => typeof id === 'string' && id !== '');
  return people.length > 0 && (me === null || !people.includes(me));
}

/** A card on boards that is archived, or on a closed or deleted board, on every one of them. */
function goneFromBoards(card: CardRecord, boards: DayInput['boards']): boolean {
  const on = card.data.boards;
  return (
    on.length > 0 &&
    on.every((id) => {
      const board = boardIn(boards, id);
      return !board || board.data.closed === true || card.data[`archived:${id}`] === true;
    })
  );
}

export function listed(card: CardRecord, input: DayInput): boolean {
  if (card.data.inboxArchived === true) return false;
  if (input.myTasks && othersOnly(card, input.me)) return false;
  if (!input.showCompleted && card.data.status === 'done') return false;
  if (goneFromBoards(card, input.boards)) return false;
  return hasTitle(card) ? input.visible(card) : isBlockCard(card) && input.lineExists(card);
}

function sectionOf(card: CardRecord, now: number, today: string): DaySection {
  const due = card.data.due;
  if (typeof due !== 'string') return 'noDate';
  if (dueState(card, now) === 'overdue') return 'overdue';
  return due === today ? 'today' : 'later';
}

// Cards without a date sort as if due on the last day, without a time as after the last hour.
function dueKey(card: CardRecord): string {
  const due = typeof card.data.due === 'string' ? card.data.due : '9999';
  const time = typeof card.data.dueTime === 'string' ? card.data.dueTime : '24';
  return `${due} ${time}`;
}

export function daySections(input: DayInput): DaySections {
  const today = localDayText(input.now);
  const keyed: { card: CardRecord; key: string }[] = [];
  for (const card of input.tasks) if (listed(card, input)) keyed.push({ card, key: dueKey(card) });
  // A stable sort: cards due at the same time keep the workspace's order.
  keyed.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const out: Record<DaySection, CardRecord[]> = { overdue: [], today: [], later: [], noDate: [] };
  for (const { card } of keyed) out[sectionOf(card, input.now, today)].push(card);
  return out;
}

/** Whether a page line is known: from the open document, else from the page's side file. */
export function lineKnown(work: Work, page: string, block: string): boolean {
  const record = work.data.pages[page];
  if (!record || record.missing) return false;
  const doc = work.docs.get(page);
  if (doc) return !!doc.block(block);
  return work.metadata.get(page)?.anchors.some((anchor) => anchor.id === block) ?? false;
}

/** The day's input from the workspace. */
export function dayInput(work: Work, now: number, options: { me: string | null; myTasks: boolean; showCompleted: boolean }): DayInput {
  return {
    tasks: Object.values(work.data.tasks),
    boards: work.data.boards,
    now,
    ...options,
    visible: (card) => work.cardShared(card) !== undefined && work.cardAvailable(card),
    lineExists: (card) => work.cardShared(card) !== undefined && lineKnown(work, card.page!, card.block!),
  };
}

// ---------------------------------------------------------------------------
// Mentions

const WORD = /[\p{L}\p{N}]/u;

/**
 * Whether the text mentions the name: `@` and the name, case-insensitive, followed by the end
 * or by a character that is neither a letter nor a digit, so "@Ann" does not mention Anna.
 */
export function mentions(text: string, name: string): boolean {
  const wanted = `@${name.trim()}`.toLowerCase();
  if (wanted.length < 2) return false;
  const lower = text.toLowerCase();
  for (let at = lower.indexOf(wanted); at >= 0; at = lower.indexOf(wanted, at + 1)) {
    const next = String.fromCodePoint(lower.codePointAt(at + wanted.length) ?? 32);
    if (at + wanted.length >= lower.length || !WORD.test(next)) return true;
  }
  return false;
}

export interface DayComment {
  readonly id: string;
  readonly author: string | null;
  readonly body: string;
  readonly resolved: boolean;
  readonly created: string;
  readonly task: string | null;
  readonly page: string | null;
  readonly block: string | null;
}

/** The unresolved comments by other people that mention the user, newest first. */
export function mentionList(comments: Iterable<DayComment>, me: { id: string; name: string }, shown: (comment: DayComment) => boolean): DayComment[] {
  const out: DayComment[] = [];
  for (const comment of comments) {
    if (comment.resolved || comment.author === me.id || !shown(comment)) continue;
    if (mentions(comment.body, me.name)) out.push(comment);
  }
  return out.sort((a, b) => (a.created < b.created ? 1 : a.created > b.created ? -1 : 0));
}

/** The workspace's comments that have the shape of one; cloud answers fill them. */
export function commentsOf(work: Work): DayComment[] {
  const out: DayComment[] = [];
  const text = (value: unknown) => (typeof value === 'string' ? value : null);
  for (const [id, held] of Object.entries(work.data.comments)) {
    if (typeof held !== 'object' || held === null) continue;
    const comment = held as Record<string, unknown>;
    if (typeof comment.body !== 'string' || typeof comment.created !== 'string') continue;
    out.push({ id, author: text(comment.author), body: comment.body, resolved: comment.resolved === true, created: comment.created, task: text(comment.task), page: text(comment.page), block: text(comment.block) });
  }
  return out;
}

/** A comment is shown in this window when its card or its page is. */
export function commentShown(work: Work, comment: DayComment): boolean {
  if (comment.task !== null) {
    const card = work.data.tasks[comment.task];
    return !!card && work.cardShared(card) !== undefined;
  }
  const page = comment.page !== null ? work.data.pages[comment.page] : undefined;
  return !!page && !page.missing;
}
