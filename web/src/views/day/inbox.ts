// What "Inbox" lists and the sidebar counts: the watched cards with changes the user has not
// seen, and the unresolved comments of other people since the last "Mark all read". The list and
// the count read the same function, so they never disagree.

import type { CardRecord } from '../../workspace/cards/cards';
import type { Work } from '../../workspace/work/work';
import { commentShown, commentsOf, type DayComment } from './model';

declare module '../../workspace/records/records' {
  interface NavState {
    /** When "Mark all read" was last chosen, as stored: `readTime` reads it. */
    readAt?: unknown;
  }
}

export interface InboxUpdates {
  /** Cards with unseen changes, newest version first. */
  readonly cards: readonly CardRecord[];
  /** Unresolved comments by other people, newest first. */
  readonly comments: readonly DayComment[];
}

/** The read time of the nav record as ms; none (or one that does not read as a time) is null. */
export function readTime(readAt: unknown): number | null {
  if (typeof readAt !== 'string') return null;
  const time = Date.parse(readAt);
  return Number.isFinite(time) ? time : null;
}

/**
 * The unresolved comments by someone other than `me` that `shown` lets through, created after
 * `readAt` unless `all`; newest first. A comment whose time does not read counts as new.
 */
export function unreadComments(comments: Iterable<DayComment>, me: string | null, readAt: number | null, all: boolean, shown: (comment: DayComment) => boolean): DayComment[] {
  const out: { comment: DayComment; time: number }[] = [];
  for (const comment of comments) {
    if (comment.resolved || (me !== null && comment.author === me) || !shown(comment)) continue;
    const parsed = Date.parse(comment.created);
    const time = Number.isFinite(parsed) ? parsed : Infinity;
    if (!all && readAt !== null && time <= readAt) continue;
    out.push({ comment, time });
  }
  return out.sort((a, b) => b.time - a.time || (a.comment.id < b.comment.id ? -1 : 1)).map((entry) => entry.comment);
}

/** The updates of the inbox; `all` also lists the comments read before. */
export function inboxUpdates(work: Work, all = false): InboxUpdates {
  return {
    cards: work.watchedUpdates(),
    comments: unreadComments(commentsOf(work), work.user?.id ?? null, readTime(work.nav.readAt), all, (comment) => commentShown(work, comment)),
  };
}

/** The sidebar's inbox count: unseen card updates and unread comments. */
export function inboxCount(work: Work): number {
  const { cards, comments } = inboxUpdates(work);
  return cards.length + comments.length;
}

/** "Mark all read": every watch read up to the cursor, seen versions forgotten, `readAt` now; stored at once. */
export function markAllRead(work: Work, now = Date.now()): void {
  work.model.write('user', () => {
    work.resetSeen();
    work.model.nav('user', (nav) => (nav.readAt = new Date(now).toISOString()), 'now');
  });
}
