// A shared page's discussion: the page's comments that belong to no card (for a block, that
// block's), who may write and resolve them, and sending against what the form was drawn for.

import { fail } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { audienceOf, commentsWhere, unchanged, type CardComment } from '../boards/card/discussion/model';

function role(work: Work): number {
  const value = work.connection?.role;
  return typeof value === 'number' ? value : 0;
}

/** Comments live on cloud pages only. */
export function hasPageDiscussion(work: Pick<Work, 'data' | 'connection'>, page: string): boolean {
  return !!work.connection && work.data.pages[page]?.shared === true;
}

export function pageComments(work: Pick<Work, 'data'>, page: string, block: string | null, showResolved: boolean): CardComment[] {
  return commentsWhere(work, (comment) => comment.task === null && comment.page === page && (block === null || comment.block === block), showResolved);
}

/** The open comments of a shared page's blocks, by block: what the badges beside the rows count. */
export function openCommentCounts(work: Pick<Work, 'data' | 'connection'>, page: string): Map<string, number> {
  const out = new Map<string, number>();
  if (!hasPageDiscussion(work, page)) return out;
  for (const comment of commentsWhere(work, (c) => c.task === null && c.page === page && c.block !== null, false)) {
    out.set(comment.block!, (out.get(comment.block!) ?? 0) + 1);
  }
  return out;
}

/** The form: role 2 and up, on a block of a shared page the project can still change. */
export function canCommentPage(work: Work, page: string, block: string | null): boolean {
  return block !== null && hasPageDiscussion(work, page) && role(work) >= 2 && !work.closed && !work.readOnly && work.state !== 'expired' && !!work.docs.get(page)?.block(block);
}

export function canResolvePage(work: Work, page: string): boolean {
  return hasPageDiscussion(work, page) && role(work) >= 3 && work.canWritePage(page);
}

export interface PagePoint {
  readonly page: string;
  readonly block: string;
  readonly audience: string;
}

export function pagePoint(work: Work, page: string, block: string): PagePoint {
  return { page, block, audience: audienceOf(work) };
}

/** Sends the comment on the block; a refusal leaves the text with the caller. */
export async function sendPageComment(work: Work, point: PagePoint, body: string): Promise<void> {
  if (audienceOf(work) !== point.audience) fail('audience_changed');
  if (!hasPageDiscussion(work, point.page)) fail('denied');
  if (!work.docs.get(point.page)?.block(point.block)) fail('missing_block');
  work.comment(point.page, point.block, body);
  await work.flush();
}

/** Resolves or reopens the comment as it was shown. */
export async function resolvePageComment(work: Work, shown: CardComment, resolved: boolean): Promise<void> {
  if (!unchanged(work, shown)) fail('stale_edit');
  if (shown.page === null || !canResolvePage(work, shown.page)) fail('read_only');
  work.resolveComment(shown.id, resolved);
  await work.flush();
}
