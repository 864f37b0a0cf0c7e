// Who may copy or export a board in this window, checked when a plan is made and again before
// anything is written: the project is open and current, the user is the project's, and for a
// cloud board the role suffices and nothing of another audience waits to be sent.

import { fail } from '../../../shell/host/errors';
import type { Work } from '../../../workspace/work/work';

export type CopyRight = 'copy' | 'read';

/** What the guard compares after every wait. */
export interface AccessPoint {
  readonly signal: AbortSignal;
  readonly access: number;
  readonly audience: string;
}

function audienceOf(work: Work, boardId: string): string {
  const connection = work.connection;
  return JSON.stringify([
    work.data.id,
    connection?.id ?? null,
    connection?.account ?? null,
    connection?.role ?? null,
    connection?.visibility ?? null,
    work.user?.id ?? null,
    work.user?.session ?? null,
    work.data.sharedBoards.includes(boardId),
  ]);
}

function roleOf(work: Work): number {
  const connection = work.connection;
  const role = connection?.role;
  if (typeof role === 'number') return role;
  // A listed person's role counts while their access lasts; else the owner may all.
  const me = work.user ? (work.data.people as { id?: string; role?: number; expires?: number | null }[]).find((person) => person?.id === work.user!.id) : undefined;
  if (me) return typeof me.expires === 'number' && me.expires <= Date.now() ? 0 : (me.role ?? 0);
  return connection?.owner === work.user?.id ? 4 : 0;
}

/** Fails with the code that says why the board may not be copied (or read, for an export) now. */
export function assertCopy(work: Work, boardId: string, right: CopyRight): void {
  const board = work.data.boards[boardId];
  if (!board) fail('stale_edit');
  if (work.closed || work.awaitingDisk || work.accessSignal.aborted || work.state === 'expired' || work.state === 'revoked') fail('read_only');
  if (right === 'copy' && work.readOnly) fail('read_only');
  const connection = work.connection;
  if (connection?.account !== undefined && connection.account !== work.user?.id) fail('read_only');
  if ((work.user?.session ?? null) !== work.openedSession) fail('read_only');
  const shared = work.data.sharedBoards.includes(boardId);
  if (!shared) return;
  if (!connection) fail('read_only');
  if (roleOf(work) < (right === 'copy' ? 3 : 1)) fail('read_only');
  if (typeof work.user?.expires === 'number' && work.user.expires <= Date.now()) fail('read_only');
  if (work.data.issue || Object.keys(work.data.conflicts).length > 0) fail('unsubmitted');
  const visibility = connection.visibility;
  if (work.data.queue.some((entry) => entry.visibility !== visibility) || work.data.uploads.some((upload) => (upload as { visibility?: unknown }).visibility !== visibility)) fail('unsubmitted');
  if (typeof connection.cursor === 'number' && typeof connection.version === 'number' && connection.cursor !== connection.version) fail('view_changed');
}

export function accessPoint(work: Work, boardId: string): AccessPoint {
  return { signal: work.accessSignal, access: work.accessVersion, audience: audienceOf(work, boardId) };
}

/** The access the plan was made under still holds. */
export function checkAccess(work: Work, boardId: string, point: AccessPoint): void {
  if (point.signal.aborted || point.signal !== work.accessSignal || work.accessVersion !== point.access || audienceOf(work, boardId) !== point.audience) fail('audience_changed');
}
