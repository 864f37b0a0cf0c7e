// Writes of a shared page that must not race another device's: collection definitions, shared
// records and their identities. They skip the outbox: the replica is brought in step first,
// the new state goes to the service at once under the page's version, and the engine syncs
// again, so a write made from a stale view is refused instead of merged.

import { newId } from '../../shell/host/command';
import { PageDoc, type EditOptions } from '../../workspace/document/pagedoc';
import { decodeBase64 } from '../../workspace/files/text';
import type { OutboxEntry } from '../../workspace/records/records';
import type { SyncEngine } from './engine';
import { errorCode, fail, QuillfenError } from '../../shell/host/errors';
import { checkCommandReply, IMPORT_MAX } from './outbox';

/** The next text of the page, or null when nothing is to change. */
export type PagePlan = (doc: PageDoc) => { text: string; span?: EditOptions['span'] } | null;

export interface SharedWriter {
  /** Changes a shared page that the service already holds. */
  edit(id: string, plan: PagePlan): Promise<void>;
  /** Makes a new shared page at `path` (the service's path); resolves with its id. */
  create(path: string, text: string): Promise<string>;
  /**
   * Makes new shared pages (the service's paths) in import batches, after `check` passed on the
   * synced replica; resolves with their ids.
   */
  createMany(pages: readonly { path: string; text: string }[], check: () => void | Promise<void>): Promise<string[]>;
}

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

/** The writer of `work`'s replica, or null while no running engine keeps it. */
export function sharedWriter(engine: SyncEngine | null, work: object): SharedWriter | null {
  if (!engine || engine.stopped || (engine.work as object) !== work) return null;
  return {
    edit: (id, plan) => writeSharedPage(engine, id, plan),
    create: (path, text) => createSharedPage(engine, path, text),
    createMany: (pages, check) => createSharedPages(engine, pages, check),
  };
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

function newPageState(text: string): string {
  const doc = PageDoc.open(text);
  try {
    return doc.snapshot();
  } finally {
    doc.destroy();
  }
}

export async function createSharedPage(engine: SyncEngine, path: string, text: string): Promise<string> {
  await syncFirst(engine);
  const id = newId();
  await send(engine, { kind: 'page', id, path, update: newPageState(text) });
  // The page comes back with the pull, as any page another device made.
  await syncAfter(engine);
  return id;
}

/** Statuses of a service that takes no import batches; the pages then go one by one. */
const IMPORT_REFUSED = new Set([404, 405, 413, 422]);

export async function createSharedPages(engine: SyncEngine, pages: readonly { path: string; text: string }[], check: () => void | Promise<void>): Promise<string[]> {
  await syncFirst(engine);
  await check();
  ready(engine);
  const visibility = engine.work.data.connection!.visibility as number;
  const entries: OutboxEntry[] = pages.map(({ path, text }) => ({ id: newId(), visibility, change: { kind: 'page', id: newId(), path, update: newPageState(text) }, queued: Date.now() }));
  // What went stays: a later batch refused leaves the earlier ones at the service, and the same
  // import again finds them present.
  for (let at = 0; at < entries.length; at += IMPORT_MAX) {
    const batch = entries.slice(at, at + IMPORT_MAX);
    let answer: unknown = null;
    if (engine.supportsImport && batch.length > 1) {
      try {
        answer = await engine.api.importPages(engine.project, batch.map(({ id, visibility, change }) => ({ id, visibility, change })));
      } catch (e) {
        if (!(e instanceof QuillfenError) || !IMPORT_REFUSED.has(e.status) || errorCode(e) === 'audience_changed') throw e;
        engine.supportsImport = false;
      }
    }
    if (answer === null) {
      for (const entry of batch) await send(engine, entry.change);
      continue;
    }
    if (!Array.isArray(answer) || answer.length !== batch.length) throw new QuillfenError('invalid_response');
    const replies = answer.map((reply, k) => checkCommandReply(reply, batch[k]!));
    batch.forEach((entry, k) => engine.ack(entry, replies[k]!));
  }
  // The pages come back with the pull, as any page another device made.
  await syncAfter(engine);
  return entries.map((entry) => entry.change.id as string);
}
