// Board files as the user picks them: one board JSON, or a Workspace ZIP whose board files are
// read one by one, each failure kept beside the boards that passed.

import { NotionError, type NotionReason } from '../imports/errors';
import { IMPORT_LIMITS } from '../imports/limits';
import { pauseForPage } from '../imports/pause';
import { listZip, zipSource } from '../imports/zip';
import { TrelloError, trelloFail, type TrelloReason } from './errors';
import { guardJson, JSON_LIMITS } from './guard';
import { planTrelloBoard, type TrelloPlan } from './plan';

const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function decode(bytes: Uint8Array, reason: TrelloReason): string {
  try {
    return strict.decode(bytes);
  } catch {
    trelloFail(reason);
  }
}

async function bytesOf(file: Blob, reason: TrelloReason): Promise<Uint8Array> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length !== file.size) trelloFail(reason);
    return bytes;
  } catch (e) {
    if (e instanceof TrelloError) throw e;
    trelloFail(reason);
  }
}

export async function parseTrelloJson(file: File, locale: string): Promise<TrelloPlan> {
  if (!/\.json$/i.test(file.name) || file.size === 0) trelloFail('file');
  if (file.size > JSON_LIMITS.bytes) trelloFail('limit');
  const text = decode(await bytesOf(file, 'file'), 'file');
  return planTrelloBoard(guardJson(text), locale);
}

export interface TrelloZip {
  boards: { path: string; plan: TrelloPlan }[];
  skipped: { path: string; error: TrelloError }[];
  ignored: number;
}

const ZIP_REASONS: Partial<Record<NotionReason, TrelloReason>> = {
  encoding: 'zipPath',
  path: 'zipPath',
  collision: 'zipCollision',
  limit: 'zipLimit',
  format: 'zipFormat',
  support: 'zipSupport',
};

function zipError(e: unknown): never {
  if (e instanceof NotionError) trelloFail(ZIP_REASONS[e.reason] ?? 'zip', e.path);
  throw e;
}

const BOARD_FILE = /^(?:boards\/)?[^/]+\.json$/i;
const TRELLO_ID = /^[0-9a-f]{24}$/;

export async function parseTrelloZip(file: File, locale: string, signal?: AbortSignal): Promise<TrelloZip> {
  if (!/\.zip$/i.test(file.name) || file.size === 0) trelloFail('zipRead');
  if (file.size > IMPORT_LIMITS.input) trelloFail('zipLimit');
  const bytes = await bytesOf(file, 'zipRead');
  signal?.throwIfAborted();
  let files: Awaited<ReturnType<typeof listZip>>;
  try {
    files = await listZip(zipSource(bytes), signal);
  } catch (e) {
    zipError(e);
  }
  const chosen = files.filter((entry) => BOARD_FILE.test(entry.path));
  if (chosen.length > 100 || chosen.reduce((sum, entry) => sum + entry.size, 0) > 32 * 1_048_576) trelloFail('zipLimit');
  const read: { path: string; plan: TrelloPlan }[] = [];
  const skipped: TrelloZip['skipped'] = [];
  let since = performance.now();
  for (const entry of chosen) {
    if (performance.now() - since > 16) {
      await pauseForPage();
      since = performance.now();
    }
    signal?.throwIfAborted();
    try {
      if (entry.size > JSON_LIMITS.bytes) trelloFail('zipSize');
      let content: Uint8Array;
      try {
        content = await entry.read();
      } catch (e) {
        if (signal?.aborted) throw e;
        zipError(e);
      }
      let value: unknown;
      try {
        value = guardJson(decode(content, 'zipJson'));
      } catch (e) {
        if (e instanceof TrelloError && (e.reason === 'format' || e.reason === 'file')) trelloFail('zipJson');
        throw e;
      }
      if (typeof value !== 'object' || value === null || Array.isArray(value) || !('lists' in value) || !('cards' in value)) trelloFail('zipBoard');
      read.push({ path: entry.path, plan: planTrelloBoard(value, locale) });
    } catch (e) {
      if (!(e instanceof TrelloError)) throw e;
      skipped.push({ path: entry.path, error: e });
    }
  }
  // Two copies of one board would make two boards of one name: neither is offered.
  const keyOf = (plan: TrelloPlan) => (plan.id !== null && TRELLO_ID.test(plan.id) ? `id:${plan.id}` : `plan:${JSON.stringify({ ...plan, zone: '' })}`);
  const seen = new Map<string, number>();
  for (const board of read) seen.set(keyOf(board.plan), (seen.get(keyOf(board.plan)) ?? 0) + 1);
  const boards: TrelloZip['boards'] = [];
  for (const board of read) {
    const key = keyOf(board.plan);
    if ((seen.get(key) ?? 0) > 1) skipped.push({ path: board.path, error: new TrelloError(key.startsWith('id:') ? 'zipDuplicate' : 'zipIdentical') });
    else boards.push(board);
  }
  return { boards, skipped, ignored: files.length - chosen.length };
}
