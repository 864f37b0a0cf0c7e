// Moving or copying an inbox card onto a board of any project the user edits, through the
// service. Every reply is checked before use: names stay text, list ids must be the board's own.
// One request id serves the one retry of a lost reply, so the service makes the card once.

import { z } from 'zod';
import { newId } from '../../../shell/host/command';
import { errorCode, fail } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import { isUuid } from '../../../workspace/files/sidefiles';
import type { Work } from '../../../workspace/work/work';

export const UNLISTED = 'unlisted';

const uuid = z.string().refine(isUuid);
const count = z.number().int().nonnegative().max(Number.MAX_SAFE_INTEGER);
const name = z.string().max(1000);

const targetsSchema = z.object({
  project: z.object({ id: uuid, role: count, visibility: count }),
  boards: z.array(z.object({ id: uuid, name, version: count, lists: z.array(z.object({ id: uuid, name })).max(100), guests: count })).max(10_000),
  people: z.array(name).max(10_000),
  invites: count,
});
export type TransferTargets = z.infer<typeof targetsSchema>;
export type TargetBoard = TransferTargets['boards'][number];

const orderSchema = z.object({ board: uuid, version: count, visibility: count, lists: z.record(z.string(), z.array(uuid).max(100_000)) });
export type BoardOrder = z.infer<typeof orderSchema>;

export interface TransferApi {
  inboxTargets(project: string): Promise<unknown>;
  inboxOrder(project: string, board: string): Promise<unknown>;
  transferInbox(project: string, body: Record<string, unknown>): Promise<unknown>;
}

/** The boards of `project` a card may go to; `invalid_response` for any other shape. */
export async function loadTargets(api: TransferApi, project: string): Promise<TransferTargets> {
  const parsed = targetsSchema.safeParse(await api.inboxTargets(project));
  if (!parsed.success || parsed.data.project.id !== project) fail('invalid_response');
  return parsed.data;
}

/** The board's card order by list; every list must be one of the board's, or "unlisted". */
export async function loadOrder(api: TransferApi, project: string, board: TargetBoard): Promise<BoardOrder> {
  const parsed = orderSchema.safeParse(await api.inboxOrder(project, board.id));
  if (!parsed.success || parsed.data.board !== board.id) fail('invalid_response');
  const lists = new Set(board.lists.map((list) => list.id));
  for (const key of Object.keys(parsed.data.lists)) if (key !== UNLISTED && !lists.has(key)) fail('invalid_response');
  return parsed.data;
}

/** The order was read for this board as the targets showed it, in the same audience. */
export function checkOrder(order: BoardOrder, board: TargetBoard, visibility: number): void {
  if (order.board !== board.id || order.version !== board.version || order.visibility !== visibility) fail('stale_edit');
}

/** Neighbours of place `index` (0-based) in a list's order. */
export function positionIn(ids: readonly string[], index: number): { index: number; left: string | null; right: string | null } {
  const at = Math.max(0, Math.min(index, ids.length));
  return { index: at, left: ids[at - 1] ?? null, right: ids[at] ?? null };
}

/** The card may leave the inbox now: synced, open, writable, on the service, nothing queued. */
export function checkTransferable(inbox: Work, card: CardRecord): CardRecord {
  inbox.requireInboxOwner();
  const held = inbox.data.tasks[card.id];
  if (!held || typeof held.data.inboxAt !== 'number' || held.data.inboxArchived || !inbox.canWriteCard(held)) fail('stale_edit');
  if (held.version <= 0 || inbox.data.queue.some((entry) => entry.change.id === held.id) || inbox.data.issue) fail('unsubmitted');
  if (inbox.state !== 'synced') fail('unsubmitted');
  return held;
}

export interface TransferReply {
  readonly id: string;
  readonly version: number;
  readonly targetVersion: number;
}

function reply(answer: unknown): TransferReply {
  const a = answer as Partial<TransferReply> | null;
  const positive = (value: unknown) => typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
  if (typeof a !== 'object' || a === null || typeof a.id !== 'string' || !isUuid(a.id) || !positive(a.version) || !positive(a.targetVersion)) fail('invalid_response');
  return a as TransferReply;
}

/** A transfer request keeps its id for its one retry; a refreshed preview makes a new one. */
export function newRequest(fields: Omit<Record<string, unknown>, 'id'>): Record<string, unknown> {
  return { ...fields, id: newId() };
}

/**
 * Sends the transfer. A lost or malformed reply is asked again once, with the same request,
 * while `allowed` (online, same session, audience and roles) still holds.
 */
export async function sendTransfer(api: TransferApi, personal: string, request: Record<string, unknown>, allowed: () => boolean): Promise<TransferReply> {
  for (let attempt = 0; ; attempt++) {
    try {
      return reply(await api.transferInbox(personal, request));
    } catch (e) {
      const code = errorCode(e);
      if (attempt > 0 || (code !== 'network' && code !== 'invalid_response') || !allowed()) throw e;
    }
  }
}
