// What a write into a cloud project needs beyond the right to edit: the user's own account and
// session, a membership that still lasts with a role high enough, nothing of another audience
// waiting to be sent, and a replica in step with the service.

import { fail } from '../../shell/host/errors';
import type { Work } from './work';

type Host = Pick<Work, 'connection' | 'user' | 'openedSession' | 'state' | 'data'>;

/** The user's role: the connection's, else a listed person's while their access lasts, else the owner's. */
export function cloudRole(work: Host): number {
  const connection = work.connection;
  const role = connection?.role;
  if (typeof role === 'number') return role;
  const me = work.user ? (work.data.people as { id?: string; role?: number; expires?: number | null }[]).find((person) => person?.id === work.user!.id) : undefined;
  if (me) return typeof me.expires === 'number' && me.expires <= Date.now() ? 0 : (me.role ?? 0);
  return connection?.owner === work.user?.id ? 4 : 0;
}

/** The signed-in user is the project's own, with the session it was opened with, not expired; else `code`. */
export function assertOwnAccount(work: Host, code: 'read_only' | 'denied'): void {
  const connection = work.connection;
  if (work.state === 'expired' || work.state === 'revoked') fail(code);
  if (connection?.account !== undefined && connection.account !== work.user?.id) fail(code);
  if ((work.user?.session ?? null) !== work.openedSession) fail(code);
  if (typeof work.user?.expires === 'number' && work.user.expires <= Date.now()) fail(code);
}

export interface CloudWrite {
  /** The least role the write needs. */
  readonly role: number;
  /** What a foreign account or an ended session fails with. */
  readonly account?: 'read_only' | 'denied';
  /** Whether the replica must have read the service's last change. */
  readonly current?: boolean;
}

/** Fails with the code that says why the cloud project takes no such write now. */
export function assertCloudWrite(work: Host, { role, account = 'read_only', current = true }: CloudWrite): void {
  const connection = work.connection;
  if (!connection) fail('read_only');
  assertOwnAccount(work, account);
  if (cloudRole(work) < role) fail('read_only');
  if (work.data.issue || Object.keys(work.data.conflicts).length > 0) fail('unsubmitted');
  const visibility = connection.visibility;
  if (work.data.queue.some((entry) => entry.visibility !== visibility) || work.data.uploads.some((upload) => (upload as { visibility?: unknown }).visibility !== visibility)) fail('unsubmitted');
  if (current && typeof connection.cursor === 'number' && typeof connection.version === 'number' && connection.cursor !== connection.version) fail('view_changed');
}
