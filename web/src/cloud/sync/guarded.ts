// Writes of a shared page that must not race another device's: collection definitions, shared
// records and their identities. They skip the outbox: the replica is brought in step first,
// the new state goes to the service at once under the page's version, and the engine syncs
// again, so a write made from a stale view is refused instead of merged.

import { fail } from '../../shell/host/errors';
import { newId } from '../../shell/host/command';
import { PageDoc, type EditOptions } from '../../workspace/document/pagedoc';
import { decodeBase64 } from '../../workspace/files/text';
import type { OutboxEntry } from '../../workspace/records/records';
import type { SyncEngine } from './engine';
import { checkCommandReply } from './outbox';

/** The next text of the page, or null when nothing is to change. */
export type PagePlan = (doc: PageDoc) => { text: string; span?: EditOptions['span'] } | null;

export interface SharedWriter {
  /** Changes a shared page that the service already holds. */
  edit(id: string, plan: PagePlan): Promise<void>;
  /** Makes a new shared page at `path` (the service's path); resolves with its id. */
  create(path: string, text: string): Promise<string>;
}

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

/** The writer of `work`'s replica, or null while no running engine keeps it. */
export function sharedWriter(engine: SyncEngine | null, work: object): SharedWriter | null {
  if (!engine || engine.stopped || (engine.work as object) !== work) return null;
  return { edit: (id, plan) => writeSharedPage(engine, id, plan), create: (path, text) => createSharedPage(engine, path, text) };
}

function ready(engine: SyncEngine): void {
  const work = engine.work;
  if (engine.stopped || !online() || work.closed || !work.data.connection || work.state !== 'synced' || work.data.issue) fail('cloud_unverified');
}

async function syncFirst(engine: SyncEngine): Promise<void> {
  ready(engine);
  try {
    await engine.sync();
  } catch {
    fail('cloud_unverified');
  }
  ready(engine);
}

/** Sends one page change at once and takes the reply as the engine takes a queued one's. */
async function send(engine: SyncEngine, change: OutboxEntry['change']): Promise<void> {
  const connection = engine.work.data.connection!;
  const entry: OutboxEntry = { id: newId(), visibility: connection.visibility as number, change, queued: Date.now() };
  const answer = await engine.api.command(engine.project, { id: entry.id, visibility: entry.visibility, change });
  engine.ack(entry, checkCommandReply(answer, entry));
}

/** The engine's next exchange; a failure there is its own to retry, the write has gone. */
const syncAfter = (engine: SyncEngine) => engine.sync().catch(() => undefined);

export async function writeSharedPage(engine: SyncEngine, id: string, plan: PagePlan): Promise<void> {
  const work = engine.work;
  const page = () => {
    const record = work.data.pages[id];
    const queued = work.data.queue.some((entry) => entry.change.id === id && (entry.change.kind === 'page' || entry.change.kind === 'remove'));
    if (!record?.shared || !(record.version > 0) || queued) fail('cloud_unverified');
    return record;
  };
  page();
  await syncFirst(engine);
  page();
  const doc = await work.load(id);
  ready(engine);
  const next = plan(doc);
  if (!next || next.text === doc.text) return;
  const version = page().version;
  const scratch = PageDoc.restore(doc.snapshot());
  let update: string;
  try {
    scratch.edit(next.text, next.span ? { span: next.span } : {});
    update = scratch.snapshot(doc.vector);
  } finally {
    scratch.destroy();
  }
  await send(engine, { kind: 'page', id, update, expected: version });
  // The service holds it now: the replica takes it as the service's, never to be queued back.
  if (work.docs.get(id) === doc) work.receivePageState(id, doc, decodeBase64(update));
  await syncAfter(engine);
}

export async function createSharedPage(engine: SyncEngine, path: string, text: string): Promise<string> {
  await syncFirst(engine);
  const id = newId();
  const doc = PageDoc.open(text);
  let update: string;
  try {
    update = doc.snapshot();
  } finally {
    doc.destroy();
  }
  await send(engine, { kind: 'page', id, path, update });
  // The page comes back with the pull, as any page another device made.
  await syncAfter(engine);
  return id;
}
