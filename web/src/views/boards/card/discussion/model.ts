// A cloud card's discussion: its comments in order, who may write and resolve them, mentions
// while typing, and sending against what the form was drawn for.

import { fail } from '../../../../shell/host/errors';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import { commentCard, resolveComment } from '../../../../workspace/work/boards';
import type { Work } from '../../../../workspace/work/work';
import type { Person } from '../../model/guards';

export const COMMENT_CHARACTERS = 10_000;

export interface CardComment {
  readonly id: string;
  readonly author: string;
  readonly body: string;
  readonly resolved: boolean;
  readonly version: number;
  readonly created: string;
  /** What it is on: a card, or a page's block. */
  readonly task: string | null;
  readonly page: string | null;
  readonly block: string | null;
}

const idOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

/** A stored comment as a thread shows it, or null when it is not one. */
export function readComment(value: unknown): CardComment | null {
  if (typeof value !== 'object' || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== 'string' || typeof raw.body !== 'string') return null;
  return {
    id: raw.id,
    author: typeof raw.author === 'string' ? raw.author : '',
    body: raw.body,
    resolved: raw.resolved === true,
    version: typeof raw.version === 'number' ? raw.version : 0,
    created: typeof raw.created === 'string' ? raw.created : '',
    task: idOrNull(raw.task),
    page: idOrNull(raw.page),
    block: idOrNull(raw.block),
  };
}

/** The comments that `belongs` takes, by creation time, resolved ones only when asked for. */
export function commentsWhere(work: Pick<Work, 'data'>, belongs: (comment: CardComment) => boolean, showResolved: boolean): CardComment[] {
  const out: CardComment[] = [];
  for (const value of Object.values(work.data.comments)) {
    const comment = readComment(value);
    if (comment && belongs(comment) && (showResolved || !comment.resolved)) out.push(comment);
  }
  return out.sort((a, b) => (a.created < b.created ? -1 : a.created > b.created ? 1 : a.id < b.id ? -1 : 1));
}

/** The card's comments by creation time, resolved ones only when asked for. */
export function cardComments(work: Pick<Work, 'data'>, card: string, showResolved: boolean): CardComment[] {
  return commentsWhere(work, (comment) => comment.task === card, showResolved);
}

/** The comment still as it was shown: same version, state and text. */
export function unchanged(work: Pick<Work, 'data'>, shown: CardComment): boolean {
  const now = readComment(work.data.comments[shown.id]);
  return !!now && now.version === shown.version && now.resolved === shown.resolved && now.body === shown.body;
}

export type Author = { readonly name: string } | { readonly self: true } | { readonly guest: true };

/** Who wrote it: a project person, the user, else a guest. */
export function commentAuthor(work: Pick<Work, 'data' | 'user'>, author: string): Author {
  const person = (work.data.people as Person[]).find((entry) => typeof entry === 'object' && entry !== null && entry.id === author);
  if (person && typeof person.name === 'string' && person.name !== '') return { name: person.name };
  if (author === work.user?.id) return { self: true };
  return { guest: true };
}

function role(work: Work): number {
  const value = work.connection?.role;
  return typeof value === 'number' ? value : 0;
}

/** Cloud cards with their own title that are not inbox cards have a discussion. */
export function hasDiscussion(work: Work, card: CardRecord): boolean {
  return hasTitle(card) && !card.data.inboxAt && work.cardShared(card) === true && !!work.connection;
}

/** The form shows for role 2 and up, except on a free card whose boards are all closed. */
export function canComment(work: Work, card: CardRecord): boolean {
  if (!hasDiscussion(work, card) || role(work) < 2 || work.closed || work.readOnly) return false;
  const free = card.page === null;
  return !(free && card.data.boards.length > 0 && card.data.boards.every((id) => work.data.boards[id]?.data.closed));
}

export function canResolve(work: Work, card: CardRecord): boolean {
  return hasDiscussion(work, card) && role(work) >= 3 && work.canWriteCard(card);
}

// ---------------------------------------------------------------------------
// Mentions

export interface MentionQuery {
  /** Where the `@` stands. */
  readonly from: number;
  readonly to: number;
  readonly query: string;
}

/** The `@` and the letters typed right before the caret, when the caret ends a mention. */
export function mentionAt(text: string, caret: number): MentionQuery | null {
  const before = text.slice(0, caret);
  const match = /(^|\s)@(\p{L}+)$/u.exec(before);
  if (!match) return null;
  const from = caret - match[2]!.length - 1;
  return { from, to: caret, query: match[2]! };
}

/** The people whose names start with, or have a word starting with, the letters typed. */
export function mentionOptions(people: readonly Person[], query: string, locale: string): Person[] {
  const folded = query.toLocaleLowerCase(locale);
  return people
    .filter((person) => !!person.name && person.name.toLocaleLowerCase(locale).split(/\s+/).some((word) => word.startsWith(folded)))
    .slice(0, 8);
}

/** The text with the mention replaced by the name and a space, and the caret after it; null when it would be too long. */
export function insertMention(text: string, at: MentionQuery, name: string): { text: string; caret: number } | null {
  const inserted = `${name} `;
  const next = text.slice(0, at.from + 1) + inserted + text.slice(at.to);
  if (next.length > COMMENT_CHARACTERS) return null;
  return { text: next, caret: at.from + 1 + inserted.length };
}

// ---------------------------------------------------------------------------
// Sending and resolving

export interface DiscussionPoint {
  readonly id: string;
  readonly audience: string;
  readonly card: string;
}

/** Who may see what the user writes: a change between drawing a form and sending refuses the send. */
export function audienceOf(work: Work): string {
  const c = work.connection;
  return JSON.stringify([work.data.id, work.accessVersion, c?.id ?? null, c?.account ?? null, c?.role ?? null, c?.visibility ?? null, work.user?.id ?? null, work.user?.session ?? null]);
}

function cardStamp(card: CardRecord): string {
  return JSON.stringify([card.data.title ?? null, card.versions.title ?? 0, card.data.boards, card.versions.boards ?? 0]);
}

export function discussionPoint(work: Work, card: CardRecord): DiscussionPoint {
  return { id: card.id, audience: audienceOf(work), card: cardStamp(card) };
}

/** Sends the comment; a refusal leaves the text with the caller. */
export async function sendComment(work: Work, point: DiscussionPoint, body: string): Promise<string> {
  if (audienceOf(work) !== point.audience) fail('audience_changed');
  const card = work.data.tasks[point.id];
  if (!card || cardStamp(card) !== point.card) fail('stale_edit');
  const id = commentCard(work, card.id, body);
  await work.flush();
  return id;
}

/** Resolves or reopens the comment as it was shown. */
export async function resolveShown(work: Work, shown: CardComment, resolved: boolean): Promise<void> {
  if (!unchanged(work, shown) || shown.task === null) fail('stale_edit');
  const card = work.data.tasks[shown.task];
  if (!card || !canResolve(work, card)) fail('read_only');
  resolveComment(work, shown.id, resolved);
  await work.flush();
}
