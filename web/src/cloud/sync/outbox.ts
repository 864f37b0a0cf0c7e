// What the engine checks of the outbox and of the service's replies to it: a reply that does
// not fit the entry it answers is no answer (`invalid_response`), and a transfer group that
// does not hold together is a damaged record (`storage`).
import { QuillfenError } from '../../shell/host/errors';
import type { OutboxEntry } from '../../workspace/records/records';

/** One command's reply: the project version it reached, and for cards their identity. */
export interface CommandReply {
  version: number;
  id?: string;
  existing?: boolean;
  versions?: Record<string, number>;
}

/** What a command carries: the entry as the service takes it. */
export interface Command {
  id: string;
  visibility: number;
  change: OutboxEntry['change'];
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

function invalid(): never {
  throw new QuillfenError('invalid_response');
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isVersion = (value: unknown, least: number) => typeof value === 'number' && Number.isSafeInteger(value) && value >= least;

/** The reply, when it fits the entry it answers. */
export function checkCommandReply(reply: unknown, entry: OutboxEntry): CommandReply {
  if (!isObject(reply) || !isVersion(reply.version, 1)) invalid();
  const change = entry.change;
  if (change.kind === 'task') {
    if (reply.existing === true) {
      if (typeof change.page !== 'string' || typeof reply.id !== 'string' || !UUID.test(reply.id) || reply.id === change.id) invalid();
    } else {
      if (reply.existing !== undefined && reply.existing !== false) invalid();
      if (reply.id !== change.id || !isObject(reply.versions)) invalid();
      if (!Object.values(reply.versions).every((v) => isVersion(v, 0))) invalid();
    }
  } else if (reply.id !== undefined || reply.existing !== undefined || reply.versions !== undefined) {
    invalid();
  }
  return reply as unknown as CommandReply;
}

export const IMPORT_MIN = 8;
export const IMPORT_MAX = 32;
const IMPORT_BYTES = 2_097_152;

/**
 * The new pages at the head of the queue that can go as one import: each a page with a path
 * and nothing else to check, each page once, about 2 MiB at most, 32 at most.
 */
export function importBatch(queue: readonly OutboxEntry[]): Command[] {
  const batch: Command[] = [];
  const pages = new Set<string>();
  let estimate = 0;
  for (const entry of queue) {
    const change = entry.change;
    if (change.kind !== 'page' || typeof change.path !== 'string' || change.expected !== undefined || change.checks !== undefined) break;
    if (entry.transfer || pages.has(change.id)) break;
    const cost = change.update.length + 4 * change.path.length + 256;
    if (estimate + cost > IMPORT_BYTES) break;
    estimate += cost;
    pages.add(change.id);
    batch.push({ id: entry.id, visibility: entry.visibility, change: { kind: 'page', id: change.id, path: change.path, update: change.update } });
    if (batch.length === IMPORT_MAX) break;
  }
  return batch;
}

function broken(why: string): never {
  throw new QuillfenError('storage', 0, why);
}

/** The transfer group that starts at `start`, checked whole; its length. */
export function transferGroup(queue: readonly OutboxEntry[], start: number): number {
  const head = queue[start]!;
  const size = head.transfer?.size;
  if (typeof size !== 'number' || !Number.isInteger(size) || size < 2 || size > 502 || start + size > queue.length) {
    broken(`transfer group at ${start} has size ${String(size)}`);
  }
  const ids = new Set<string>();
  const changes = new Set<unknown>();
  for (let k = 0; k < size; k++) {
    const member = queue[start + k]!;
    const t = member.transfer;
    const kind = k === 0 || k === size - 1 ? 'board' : 'task';
    if (
      !t ||
      typeof member.id !== 'string' ||
      member.change.id === undefined ||
      t.first !== head.id ||
      t.size !== size ||
      t.index !== k ||
      member.visibility !== head.visibility ||
      !!member.attempted !== !!head.attempted ||
      member.change.kind !== kind ||
      ids.has(member.id) ||
      changes.has(member.change.id)
    ) {
      broken(`transfer group at ${start}: member ${k} does not fit`);
    }
    ids.add(member.id);
    changes.add(member.change.id);
  }
  return size;
}

/** Every transfer group of the queue holds together. */
export function checkTransferGroups(queue: readonly OutboxEntry[]): void {
  for (let at = 0; at < queue.length; ) {
    if (queue[at]!.transfer) at += transferGroup(queue, at);
    else at++;
  }
}

/** The role a change needs: comments ask for 2, everything else for 3. */
export function roleFor(entry: OutboxEntry): number {
  return entry.change.kind === 'comment' ? 2 : 3;
}
