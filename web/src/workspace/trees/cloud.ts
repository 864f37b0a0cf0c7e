// What copies and moves of shared pages ask of the cloud project: the page's own scope, and the
// service's word that the audience is the one the window shows and that nothing has happened
// there since the replica last read it.

import { fail } from '../../shell/host/errors';
import type { Scope } from '../files/paths';
import type { TreesHost } from './host';

/** The REST client's read of the changes after a cursor (its answer is checked here). */
export type ChangesOf = (project: string, after: number) => Promise<unknown>;

interface CloudChanges {
  project: { id: unknown; version: unknown; role?: unknown; visibility?: unknown; personal?: unknown };
  cursor: unknown;
  more: unknown;
}

function readChanges(answer: unknown): CloudChanges {
  const value = answer as Partial<CloudChanges> | null;
  if (typeof value !== 'object' || value === null || typeof value.project !== 'object' || value.project === null) fail('invalid_response');
  return value as CloudChanges;
}

/** The folder of the one scope holding `path`, or null when none does (or more than one). */
export function scopeOf(path: string, scopes: readonly Scope[]): string | null {
  const holding = scopes.filter((scope) => scope.folder === '' || path === scope.folder || path.startsWith(`${scope.folder}/`));
  return holding.length === 1 ? holding[0]!.folder : null;
}

/** A shared page may be copied or moved while the replica is online, in step and its user's. */
export function assertSharedWritable(work: Pick<TreesHost, 'data' | 'user' | 'state'>, path: string): void {
  if (!work.data.connection || !work.user || work.state === 'offline' || work.state === 'paused' || scopeOf(path, work.data.scopes) === null) fail('read_only');
  if (work.data.queue.length > 0 || work.data.issue) fail('view_changed');
}

/**
 * Asks the service whether the project is as the replica holds it: the same project, role,
 * audience and kind, a role that may write pages, nothing waiting to be read. `strict` (a move)
 * also wants the project's version to be the cursor the replica stands at.
 */
export async function cloudTest(work: Pick<TreesHost, 'data'>, changes: ChangesOf | undefined, strict: boolean): Promise<void> {
  const connection = work.data.connection;
  if (!connection || !changes) fail('read_only');
  if (work.data.queue.length > 0 || work.data.issue) fail('view_changed');
  const cursor = connection.cursor as number;
  // The cloud project's own id: a linked folder keeps the id of its marker beside it.
  const id = connection.id;
  const answer = readChanges(await changes(id, cursor));
  const project = answer.project;
  if (work.data.connection !== connection) fail('audience_changed');
  if (project.id !== id || project.role !== connection.role || project.visibility !== connection.visibility || !!project.personal !== !!connection.personal || !((project.role as number) >= 3)) fail('audience_changed');
  if (answer.more || answer.cursor !== cursor || work.data.queue.length > 0) fail('view_changed');
  if (strict && (project.version !== cursor || connection.cursor !== cursor)) fail('view_changed');
}
