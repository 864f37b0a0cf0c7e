// "Copy to Inbox": a titled cloud card copied into the user's personal space, through the service
// for a card of another project (one request id for every retry of the same copy), or as a new
// inbox card for a card already in the inbox.

import { newId } from '../../../../shell/host/command';
import { errorCode, fail } from '../../../../shell/host/errors';
import type { CardRecord, Patch } from '../../../../workspace/cards/cards';
import { isWellFormed } from '../../../../workspace/files/text';
import type { Work } from '../../../../workspace/work/work';
import { attachableAsset, type Asset } from '../attachments/model';

const TITLE_POINTS = 500;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const SCHEDULE = ['start', 'due', 'dueTime', 'reminder', 'repeat'] as const;

export interface InboxOptions {
  readonly description: boolean;
  readonly stage: boolean;
  readonly dates: boolean;
  readonly checklists: boolean;
  readonly checked: boolean;
  readonly attachments: boolean;
}

export const INBOX_DEFAULTS: InboxOptions = { description: true, stage: true, dates: true, checklists: true, checked: true, attachments: true };

/** What of the session the copy reads: its projects, the signed-in user and the REST call. */
export interface InboxSession {
  readonly user: { readonly id: string } | null;
  readonly projects: readonly { readonly id: string; readonly personal?: boolean; readonly owner?: unknown; readonly role?: number; readonly visibility?: unknown }[];
  readonly api: { copyToInbox(project: string, body: Record<string, unknown>): Promise<unknown> };
  readonly online: () => boolean;
}

type InboxWork = Pick<Work, 'data' | 'connection' | 'user' | 'closed' | 'readOnly' | 'state' | 'accessVersion' | 'canWriteCard' | 'cardShared' | 'createInboxCard' | 'flush' | 'folder'>;

export interface InboxCopyPlan {
  /** The personal project the copy goes to. */
  readonly personal: string;
  readonly files: Asset[];
  /** The card lives in another project: the service makes the copy. */
  readonly remote: boolean;
  /** The request id every retry of this copy sends. */
  readonly request: string;
  readonly card: CardRecord;
  readonly board: string | null;
  readonly stamp: string;
}

function personalOf(session: InboxSession) {
  const user = session.user?.id;
  return session.projects.find((project) => project.personal === true && (project.owner === undefined || project.owner === user)) ?? null;
}

function attachments(card: CardRecord): string[] {
  return Array.isArray(card.data.attachments) ? (card.data.attachments as string[]) : [];
}

function stampOf(work: InboxWork, session: InboxSession, card: CardRecord, files: readonly Asset[]): string {
  const c = work.connection;
  const personal = personalOf(session);
  return JSON.stringify([
    work.data.id, work.user?.id ?? null, session.user?.id ?? null, work.accessVersion, c?.id ?? null, c?.role ?? null, c?.visibility ?? null,
    personal?.id ?? null, personal?.role ?? null, personal?.visibility ?? null, card.version, card.versions, files.map((file) => [file.id, file.version]),
  ]);
}

function queued(work: InboxWork, ...ids: string[]): boolean {
  return work.data.queue.some((entry) => ids.includes(entry.change.id as string));
}

/** Whether the copy may be planned now; the plan remembers what it checked against. */
export function planInboxCopy(session: InboxSession, work: InboxWork, card: CardRecord, board: string | null): InboxCopyPlan {
  const personal = personalOf(session);
  if (!personal || !session.user) fail('denied');
  const project = work.connection?.id;
  const remote = project !== personal.id;
  if (remote) {
    if (card.data.inboxAt) fail('stale_edit');
    const held = board === null ? undefined : work.data.boards[board];
    if (!held || !work.data.sharedBoards.includes(held.id) || !card.data.boards.includes(held.id) || card.data[`archived:${held.id}`]) fail('stale_edit');
    if (card.version <= 0 || held.version <= 0 || queued(work, card.id, held.id)) fail('unsubmitted');
  } else if (!card.data.inboxAt || card.data.inboxArchived) fail('stale_edit');
  const files: Asset[] = [];
  for (const id of attachments(card)) {
    const asset = attachableAsset(work, id);
    if (!asset) fail('invalid_reference');
    files.push(asset);
  }
  const plan = { personal: personal.id, files, remote, request: newId(), card, board, stamp: stampOf(work, session, card, files) };
  checkInboxCopy(session, work, plan);
  return plan;
}

/** The copy may still be made as planned. */
export function checkInboxCopy(session: InboxSession, work: InboxWork, plan: InboxCopyPlan): CardRecord {
  const role = work.connection?.role;
  if (work.closed || work.readOnly || !session.user || session.user.id !== work.user?.id || typeof role !== 'number' || role < 3) fail('read_only');
  if (!plan.remote) {
    const personal = personalOf(session);
    if (!personal || (typeof personal.role === 'number' && personal.role < 3)) fail('read_only');
  }
  const card = work.data.tasks[plan.card.id];
  if (!card) fail('stale_edit');
  const files = plan.files.map((file) => attachableAsset(work, file.id));
  if (files.some((file, at) => !file || file.version !== plan.files[at]!.version)) fail('invalid_reference');
  if (stampOf(work, session, card, files as Asset[]) !== plan.stamp) fail('stale_edit');
  if (!work.canWriteCard(card) || work.cardShared(card) !== true) fail('read_only');
  return card;
}

export function checkTitle(title: string): string {
  const trimmed = title.trim();
  if (trimmed === '' || [...trimmed].length > TITLE_POINTS || !isWellFormed(trimmed) || CONTROL.test(trimmed)) fail('invalid_name');
  return trimmed;
}

/** The values an inbox card keeps of the card under the options. */
export function keptValues(card: CardRecord, options: InboxOptions): Patch {
  const data = card.data;
  const out: Record<string, unknown> = {};
  if (options.description && typeof data.description === 'string' && data.description !== '') out.description = data.description;
  if (options.stage) {
    if (data.status !== undefined) out.status = data.status;
    if (data.priority !== undefined) out.priority = data.priority;
  }
  if (options.dates) for (const key of SCHEDULE) if (data[key] !== undefined && data[key] !== null) out[key] = data[key];
  if (options.attachments && attachments(card).length > 0) out.attachments = [...attachments(card)];
  if (options.checklists && Array.isArray(data.checklists)) {
    out.checklists = (data.checklists as { name: string; items?: { text: string; checked?: boolean }[] }[]).map((list) => ({
      id: newId(),
      name: list.name,
      items: (list.items ?? []).map((item) => ({ id: newId(), text: item.text, checked: options.checked && item.checked === true })),
    }));
  }
  return out;
}

function validAnswer(answer: unknown): { id: string; version: number; targetVersion: number } {
  const a = answer as { id?: unknown; version?: unknown; targetVersion?: unknown } | null;
  const positive = (value: unknown) => typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
  if (typeof a !== 'object' || a === null || typeof a.id !== 'string' || a.id === '' || !positive(a.version) || !positive(a.targetVersion)) fail('invalid_response');
  return a as { id: string; version: number; targetVersion: number };
}

/**
 * Makes the copy: returns the new card's id in the personal project. A lost or malformed answer
 * of the service is asked again once, with the same request id, so the copy is made only once.
 */
export async function copyToInbox(session: InboxSession, work: InboxWork, plan: InboxCopyPlan, title: string, options: InboxOptions): Promise<string> {
  const name = checkTitle(title);
  const card = checkInboxCopy(session, work, plan);
  if (!plan.remote) {
    const made = work.createInboxCard(name, keptValues(card, options));
    await work.flush();
    return made.id;
  }
  const personal = personalOf(session)!;
  const board = work.data.boards[plan.board!]!;
  const request: Record<string, unknown> = {
    id: plan.request,
    card: card.id,
    expected: card.version,
    visibility: work.connection?.visibility,
    project: personal.id,
    targetVisibility: personal.visibility,
    board: board.id,
    boardVersion: board.version,
    list: null,
    copy: { title: name, ...options },
  };
  if (options.attachments && plan.files.length > 0) request.files = plan.files.map((file) => ({ id: file.id, version: file.version }));
  for (let attempt = 0; ; attempt++) {
    try {
      return validAnswer(await session.api.copyToInbox(work.connection!.id, request)).id;
    } catch (e) {
      const code = errorCode(e);
      if (attempt > 0 || (code !== 'network' && code !== 'invalid_response') || !session.online()) throw e;
      checkInboxCopy(session, work, plan);
    }
  }
}
