// What the agent executor needs of the cloud service: the two REST calls of a plan's checks and
// a sync of the project's engine, and their implementation over the REST client. Answers are
// checked before the executor compares anything of them.
import { QuillfenError } from '../shell/host/errors';

/** One access grant of a cloud project, as the service lists them. */
export interface McpGrant {
  kind: string;
  resource: string;
  target: string | null;
  expires: number | string | null;
  accepted: boolean;
  revoked: boolean;
  /** An invitation's deadline to be accepted, when the service gives one. */
  deadline: number | string | null;
}

/** A member of the project with the end of their access (null: none). */
export interface McpPerson {
  name: string;
  expires: number | string | null;
}

export interface McpGrants {
  links: McpGrant[];
  people: McpPerson[];
}

export interface McpChanges {
  project: { id: string; visibility: number; role: number; version: number };
  cursor: number;
  more: boolean;
}

export interface McpCloud {
  /** GET /projects/{id}/grants */
  grants(project: string): Promise<McpGrants>;
  /** GET /projects/{id}/changes?after={cursor} */
  changes(project: string, after: number): Promise<McpChanges>;
  /** A sync of the project's engine, when one runs. */
  sync(): Promise<void> | null;
  /** Schedules a sync after the service refused the project. */
  scheduleSync(): void;
}

const time = (value: number | string | null | undefined) => (typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : NaN);

/** A grant that still gives access now. */
export function liveGrant(grant: McpGrant, now = Date.now()): boolean {
  if (grant.revoked) return false;
  const expires = time(grant.expires);
  if (!Number.isNaN(expires) && expires <= now) return false;
  if (grant.kind === 'invite') {
    const deadline = time(grant.deadline);
    return grant.accepted || Number.isNaN(deadline) || deadline > now;
  }
  return true;
}

/** A member whose access has not ended. */
export function currentMember(person: McpPerson, now = Date.now()): boolean {
  const expires = time(person.expires);
  return Number.isNaN(expires) || expires > now;
}

// ---- over the REST client ----

/** What the implementation uses of the REST client and the project's sync engine. */
export interface CloudPorts {
  grants(project: string): Promise<unknown>;
  changes(project: string, after: number): Promise<unknown>;
  /** The engine of the open project, when one runs. */
  engine(): { sync(): Promise<void>; kick(delay: number): void } | null;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const isTime = (value: unknown): value is number | string | null => value === null || value === undefined || typeof value === 'string' || typeof value === 'number';

function invalid(detail: string): never {
  throw new QuillfenError('invalid_response', 0, detail);
}

function checkGrant(value: unknown): McpGrant {
  if (!isObject(value) || typeof value.kind !== 'string' || typeof value.resource !== 'string') invalid('grant');
  const { target, expires, deadline } = value;
  if (!(target === null || target === undefined || typeof target === 'string') || !isTime(expires) || !isTime(deadline)) invalid('grant fields');
  return {
    kind: value.kind,
    resource: value.resource,
    target: (target as string | null | undefined) ?? null,
    expires: expires ?? null,
    accepted: typeof value.accepted_by === 'string' && value.accepted_by !== '',
    revoked: value.revoked === true,
    deadline: deadline ?? null,
  };
}

function checkPerson(value: unknown): McpPerson {
  if (!isObject(value) || !isTime(value.expires)) invalid('person');
  return { name: typeof value.name === 'string' ? value.name : '', expires: value.expires ?? null };
}

/** The grants answer as the executor reads it; anything else is `invalid_response`. */
export function checkGrants(answer: unknown): McpGrants {
  if (!isObject(answer) || !Array.isArray(answer.links)) invalid('no links');
  const people = answer.people === undefined ? [] : answer.people;
  if (!Array.isArray(people)) invalid('people');
  return { links: answer.links.map(checkGrant), people: people.map(checkPerson) };
}

/**
 * The head of a changes answer: the project's record and the cursor. The pages and the rest are
 * the sync engine's to check; the executor only asks whether anything is newer.
 */
export function checkChangesHead(answer: unknown): McpChanges {
  if (!isObject(answer) || !isObject(answer.project)) invalid('no project');
  const { id, visibility, role, version } = answer.project;
  if (typeof id !== 'string' || !Number.isSafeInteger(visibility) || !Number.isSafeInteger(role) || !isCount(version)) invalid('project fields');
  if (!isCount(answer.cursor) || typeof answer.more !== 'boolean') invalid('cursor');
  return { project: { id, visibility: visibility as number, role: role as number, version }, cursor: answer.cursor, more: answer.more };
}

export function restCloud(ports: CloudPorts): McpCloud {
  return {
    grants: async (project) => checkGrants(await ports.grants(project)),
    changes: async (project, after) => checkChangesHead(await ports.changes(project, after)),
    sync: () => ports.engine()?.sync() ?? null,
    scheduleSync: () => ports.engine()?.kick(0),
  };
}
