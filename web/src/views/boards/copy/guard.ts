// Who may copy or export a board in this window, checked when a plan is made and again before
// anything is written: the project is open and current, the user is the project's, and for a
// cloud board the role suffices and nothing of another audience waits to be sent.

import { fail } from '../../../shell/host/errors';
import { assertCloudWrite } from '../../../workspace/work/destination';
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

/** Fails with the code that says why the board may not be copied (or read, for an export) now. */
export function assertCopy(work: Work, boardId: string, right: CopyRight): void {
  const board = work.data.boards[boardId];
  if (!board) fail('stale_edit');
  if (work.closed || work.awaitingDisk || work.accessSignal.aborted || work.state === 'expired' || work.state === 'revoked') fail('read_only');
  if (right === 'copy' && work.readOnly) fail('read_only');
  const connection = work.connection;
  if (connection?.account !== undefined && connection.account !== work.user?.id) fail('read_only');
  if ((work.user?.session ?? null) !== work.openedSession) fail('read_only');
  if (!work.data.sharedBoards.includes(boardId)) return;
  assertCloudWrite(work, { role: right === 'copy' ? 3 : 1 });
}

export function accessPoint(work: Work, boardId: string): AccessPoint {
  return { signal: work.accessSignal, access: work.accessVersion, audience: audienceOf(work, boardId) };
}

/** The access the plan was made under still holds. */
export function checkAccess(work: Work, boardId: string, point: AccessPoint): void {
  if (point.signal.aborted || point.signal !== work.accessSignal || work.accessVersion !== point.access || audienceOf(work, boardId) !== point.audience) fail('audience_changed');
}
