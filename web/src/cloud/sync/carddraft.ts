// The edits of a card the service deleted while they were still queued here: they leave the
// queue only once the user saved them as a JSON draft and chose that very file again, so a
// save that went wrong cannot lose them. "Restore card from JSON" reads the draft later.
import { fail, QuillfenError } from '../../shell/host/errors';
import { CARD_DRAFT_FORMAT } from '../../workspace/cards/cards';
import type { OutboxEntry } from '../../workspace/records/records';
import type { SyncTarget } from '../../workspace/work/remote';

/** The card fields a draft carries; the reader takes exactly these. */
const DRAFT_FIELDS = ['status', 'priority', 'due', 'inboxAt', 'inboxArchived', 'title', 'description', 'checklists', 'attachments', 'start', 'dueTime', 'reminder', 'repeat'];

/** What a draft needs of the engine. */
export interface DraftHost {
  readonly work: SyncTarget;
  readonly running: Promise<void> | null;
  readonly stopped: boolean;
  sync(): Promise<void>;
}

export interface CardDraft {
  /** The card's title. */
  readonly title: string;
  /** How many queued changes the draft holds. */
  readonly count: number;
  /** The draft as a JSON file. */
  file(): Blob;
  /**
   * Takes the draft's changes out of the queue once `chosen` is byte for byte the draft;
   * `confirm` is asked last, and nothing happens when it says no.
   */
  finish(chosen: Blob, confirm?: () => boolean | Promise<boolean>): Promise<void>;
}

interface Held {
  card: { id: string; data: Record<string, unknown> };
  resolves: string[];
}

/** The queued entries the draft stands for: the card's changes, comments on it, resolutions of its comments. */
function draftEntries(queue: readonly OutboxEntry[], held: Held): OutboxEntry[] {
  const card = held.card.id;
  const resolves = new Set(held.resolves);
  return queue.filter((entry) => {
    if (entry.transfer) return false;
    const change = entry.change as { kind: string; id?: unknown; task?: unknown };
    if (change.kind === 'task') return change.id === card;
    if (change.kind === 'comment') return change.task === card;
    return change.kind === 'resolve' && resolves.has(entry.id);
  });
}

function accessOf(work: SyncTarget): string {
  const connection = work.data.connection;
  return JSON.stringify([work.user?.id ?? null, work.user?.session ?? null, connection?.role ?? null, connection?.visibility ?? null, work.accessVersion]);
}

export function cardDraft(engine: DraftHost, entry: OutboxEntry): CardDraft {
  const work = engine.work;
  const data = work.data;
  const issue = data.issue;
  const held = entry.deletedCard as Held | undefined;
  if (!issue || issue.id !== entry.id || issue.code !== 'card_deleted' || !held || !data.connection) fail('stale_edit');
  const user = work.user;
  const connection = data.connection as { personal?: unknown; owner?: unknown; account?: unknown };
  const inbox = held.card.data.inboxAt !== undefined && held.card.data.inboxAt !== null;
  if (!user || (inbox && !(connection.personal === true && connection.owner === user.id && connection.account === user.id))) fail('denied');
  const access = accessOf(work);
  const entries = draftEntries(data.queue, held);
  const cardData: Record<string, unknown> = {};
  for (const key of DRAFT_FIELDS) if (held.card.data[key] !== undefined) cardData[key] = held.card.data[key];
  const text = `${JSON.stringify({ format: CARD_DRAFT_FORMAT, card: { id: held.card.id, data: cardData }, changes: entries.map((e) => e.change) }, null, 2)}\n`;
  const bytes = new TextEncoder().encode(text);

  /** Nothing the draft was made from changed: the replica, issue, access and entries. */
  const current = () => {
    if (engine.stopped || work.data !== data || data.issue !== issue || accessOf(work) !== access) fail('stale_edit');
    const now = draftEntries(data.queue, held);
    if (now.length !== entries.length || now.some((e, k) => e !== entries[k])) fail('stale_edit');
  };

  return {
    title: typeof held.card.data.title === 'string' ? held.card.data.title : '',
    count: entries.length,
    file: () => new Blob([bytes], { type: 'application/json' }),
    async finish(chosen, confirm) {
      current();
      if (engine.running) fail('stale_edit');
      const given = new Uint8Array(await chosen.arrayBuffer());
      current();
      if (given.length !== bytes.length || given.some((byte, k) => byte !== bytes[k])) fail('card_copy_required');
      if (confirm && !(await confirm())) return;
      current();
      if (engine.running) fail('stale_edit');
      const before = [...data.queue];
      work.applyRemote(() => {
        for (const e of entries) {
          const at = data.queue.indexOf(e);
          if (at >= 0) work.unqueue(at, 1);
        }
        data.issue = null;
      });
      work.changed();
      try {
        await work.flush();
      } catch (e) {
        // Not saved: the edits and the issue come back, unless the replica moved on meanwhile.
        if (work.data === data && data.issue === null && data.queue.length === before.length - entries.length) {
          work.applyRemote(() => {
            data.queue.splice(0, data.queue.length, ...before);
            data.issue = issue;
          });
          work.changed();
        }
        throw e instanceof QuillfenError ? e : new QuillfenError('storage');
      }
      await engine.sync();
    },
  };
}
