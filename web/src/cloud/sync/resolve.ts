// Settling the one issue that stops the outbox. Each choice re-checks that the issue, the queue
// head and the audience are those the user chose for (`stale_edit` otherwise), changes the queue
// as the choice says, clears the issue and lets the engine exchange again.
import { newId } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';
import type { OutboxEntry } from '../../workspace/records/records';
import type { SyncTarget } from '../../workspace/work/remote';
import { checkTransferGroups } from './outbox';

export type Choice = 'confirm' | 'mine' | 'theirs' | 'retry';

/** What resolving needs of the engine. */
export interface ResolveHost {
  readonly work: SyncTarget;
  readonly running: Promise<void> | null;
  readonly stopped: boolean;
  /** Pages whose documents the next pull replaces by the service's state (never merging). */
  readonly replacing: Set<string>;
  /** Pages whose local text the user saved as a file for this issue. */
  readonly copied: Set<string>;
  sync(): Promise<void>;
}

function stale(): never {
  throw new QuillfenError('stale_edit');
}

type Issued = Pick<SyncTarget, 'data'>;

/** The issue's queue entry, when it names one. */
export function issueEntry(work: Issued): OutboxEntry | undefined {
  const id = work.data.issue?.id;
  return id === undefined ? undefined : work.data.queue.find((entry) => entry.id === id);
}

/** Whether the issue is a refused change of a page (a text edit, creation, move or a page gone). */
export function pageIssue(work: Issued): string | null {
  const entry = issueEntry(work);
  return entry?.change.kind === 'page' ? entry.change.id : null;
}

/** The entry goes again as a new request, over the service's version. */
function resend(entry: OutboxEntry): void {
  entry.id = newId();
  delete entry.attempted;
}

function unconfirmedCreation(work: SyncTarget, entry: OutboxEntry): boolean {
  const change = entry.change as Record<string, unknown>;
  if (change.kind === 'board') return change.expected === undefined && ((work.data.boards[change.id as string] as { version?: number } | undefined)?.version ?? 0) === 0;
  if (change.kind === 'task') {
    const card = work.data.tasks[change.id as string] as { version?: number; data?: { title?: unknown } } | undefined;
    return change.page == null && !!card?.data?.title && change.expected === undefined && (card?.version ?? 0) === 0;
  }
  return false;
}

export async function resolve(engine: ResolveHost, choice: Choice, visibility?: number): Promise<void> {
  const work = engine.work;
  const data = work.data;
  const issue = data.issue;
  const connection = data.connection;
  if (!issue || !connection) return;
  if (engine.stopped) stale();
  checkTransferGroups(data.queue);
  const entry = issueEntry(work);
  if (entry?.deletedCard) throw new QuillfenError('card_copy_required');
  if (entry?.transfer) {
    // Settling a refused list transfer needs the server's boards, which this build does not
    // re-read yet: only a resend is offered.
    if (choice !== 'retry') throw new QuillfenError('not_resolvable');
    if (data.queue[0] !== entry || work.state !== 'paused') stale();
  } else if (choice === 'confirm') {
    if (issue.code !== 'audience_changed') throw new QuillfenError('not_resolvable');
    const current = connection.visibility as number;
    if ((visibility ?? current) !== current) throw new QuillfenError('audience_changed');
    work.applyRemote(() => {
      for (const queued of data.queue) queued.visibility = current;
      for (const upload of data.uploads) upload.visibility = current;
    });
  } else if (choice === 'retry') {
    if (!entry || work.state !== 'paused' || !unconfirmedCreation(work, entry)) throw new QuillfenError('not_resolvable');
  } else if (choice === 'mine') {
    if (!entry) throw new QuillfenError('not_resolvable');
    const change = entry.change as Record<string, unknown>;
    const details = issue.details as Record<string, unknown> | unknown[] | undefined;
    work.applyRemote(() => {
      if (change.kind === 'task' && details && !Array.isArray(details) && typeof details.field === 'string' && typeof details.version === 'number') {
        change.expected = { ...(change.expected as Record<string, number> | undefined), [details.field]: details.version };
      } else if (change.kind === 'board' && Array.isArray(details) && typeof details[0] === 'number') {
        change.expected = details[0];
      } else if (change.kind === 'page' && change.path !== undefined && change.expected !== undefined) {
        const page = data.pages[change.id as string];
        if (!page) throw new QuillfenError('not_resolvable');
        change.expected = page.version;
      } else {
        throw new QuillfenError('not_resolvable');
      }
      resend(entry);
    });
  } else {
    if (!entry) throw new QuillfenError('not_resolvable');
    if (entry.change.kind === 'page') {
      // The refused text is the user's work: only once it is saved elsewhere may it go.
      const page = entry.change.id;
      if (!engine.copied.has(page)) throw new QuillfenError('save_copy');
      if (engine.running) await engine.running;
      if (work.data !== data || data.issue !== issue || engine.stopped) stale();
      work.applyRemote(() => {
        for (let at = data.queue.length - 1; at >= 0; at--) {
          const queued = data.queue[at]!;
          if (queued.change.kind === 'page' && queued.change.id === page) work.unqueue(at, 1);
        }
      });
      // Later updates of this document depend on the dropped ones: the document starts again
      // from the service's state, or other devices would wait for them for ever.
      engine.replacing.add(page);
    } else {
      if (unconfirmedCreation(work, entry)) throw new QuillfenError('save_copy');
      const at = data.queue.indexOf(entry);
      work.unqueue(at, 1);
    }
    work.setConnection({ cursor: 0 });
  }
  if (work.data !== data || data.issue !== issue) stale();
  work.applyRemote(() => (data.issue = null));
  engine.copied.clear();
  work.changed();
  await work.flush();
  await engine.sync();
}
