// Side files that another program changed while the project was open. Leaving the error state
// takes the folder's version of each and puts this program's unsaved changes back over it, key by
// key: the data keys of a card or board changed here since the last save, the layout entries of a
// loaded page changed here. The base is what the last save left: the cached record for cards and
// boards, the held side file for pages. Where both sides changed one key, this program's value is
// the user's latest and stays; it is saved over the folder's version with that version's hash.

import { WorkspaceRecords } from '../records/records';
import {
  boardFile,
  cardFile,
  type BoardRecord,
  type CardRecord,
  type MetadataResult,
  type PageMetadata,
} from '../files/sidefiles';
import type { PageDoc } from '../document/pagedoc';
import type { Model } from './model';
import type { Workspace } from './ports';

type Kind = 'pages' | 'boards' | 'tasks';

export interface OutsideHost {
  readonly work: Pick<Workspace, 'db' | 'prefix' | 'hashes' | 'metadata'>;
  readonly model: Model;
  readonly docs: ReadonlyMap<string, PageDoc>;
  mark(kind: Kind, id: string): void;
  /** An unsaved change of the item waits. */
  waiting(kind: Kind, id: string): boolean;
}

/** What taking the folder's side files leaves to do. */
export interface Adopted {
  /** Pages without a document whose side file changed: their records follow it once read. */
  described: string[];
}

const SIDE = /^\.quillfen\/(pages|boards|tasks)\/([^/]+)\.json$/;

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Card data never written to side files: it is this program's alone. */
const LOCAL_CARD_KEYS = ['assignee', 'members'] as const;

/** The folder's data with every key this program changed since the base put back over it. */
function mergeKeys<T extends Record<string, unknown>>(outside: T, ours: T, base: T): T {
  const out: Record<string, unknown> = { ...outside };
  for (const key of new Set([...Object.keys(ours), ...Object.keys(base)])) {
    if (same(ours[key], base[key])) continue;
    if (ours[key] === undefined) delete out[key];
    else out[key] = ours[key];
  }
  return out as T;
}

function mergeCard(outside: CardRecord, ours: CardRecord, base: CardRecord | undefined): CardRecord {
  if (!base) return ours;
  const data = mergeKeys(outside.data as Record<string, unknown>, ours.data as Record<string, unknown>, base.data as Record<string, unknown>);
  for (const key of LOCAL_CARD_KEYS) {
    if (ours.data[key] === undefined) delete data[key];
    else data[key] = ours.data[key];
  }
  const bound = ours.page !== base.page || ours.block !== base.block ? ours : outside;
  const merged: CardRecord = { ...ours, page: bound.page, block: bound.block, data: data as CardRecord['data'] };
  try {
    cardFile(merged);
    return merged;
  } catch {
    // The two versions do not make a valid card together: this program's stays whole.
    return ours;
  }
}

function mergeBoard(outside: BoardRecord, ours: BoardRecord, base: BoardRecord | undefined): BoardRecord {
  if (!base) return ours;
  const merged: BoardRecord = { ...ours, data: mergeKeys(outside.data as Record<string, unknown>, ours.data as Record<string, unknown>, base.data as Record<string, unknown>) as BoardRecord['data'] };
  try {
    boardFile(merged);
    return merged;
  } catch {
    return ours;
  }
}

/**
 * The folder's layout entries put into the loaded document where this program left the entry as
 * the base had it. Anchors stay the document's: it knows its blocks.
 */
function takeLayout(doc: PageDoc, id: string, path: string, outside: PageMetadata, base: PageMetadata | undefined): void {
  const ours = doc.metadata(id, path).layout;
  const held = base?.layout ?? {};
  const patches = new Map<string, Record<string, unknown> | null>();
  for (const key of new Set([...Object.keys(outside.layout), ...Object.keys(held)])) {
    if (!same(ours[key], held[key]) || same(ours[key], outside.layout[key])) continue;
    if (key !== 'page' && !doc.block(key)) continue;
    const next = outside.layout[key];
    if (next === undefined) {
      patches.set(key, null);
      continue;
    }
    const patch: Record<string, unknown> = { ...next };
    for (const member of Object.keys(ours[key] ?? {})) if (!(member in patch)) patch[member] = undefined;
    patches.set(key, patch);
  }
  if (patches.size > 0) doc.compose(patches as Parameters<PageDoc['compose']>[0]);
}

/**
 * Takes the folder's version of every side file whose hash differs from the held one (`changed`:
 * paths, with the loaded result), this program's unsaved changes put back over it.
 */
export async function adoptOutside(host: OutsideHost, loaded: MetadataResult, changed: readonly string[]): Promise<Adopted> {
  const { work, model } = host;
  const adopted: Adopted = { described: [] };
  if (changed.length === 0) return adopted;
  const pagesById = new Map<string, PageMetadata>();
  for (const page of loaded.lookup.values()) pagesById.set(page.id, page);
  // The cards and boards as the last save left them. A reader of its own: the project's record
  // store keeps what it wrote to save only what changed.
  const base = changed.some((path) => !path.startsWith('.quillfen/pages/')) ? await new WorkspaceRecords(work.db, work.prefix).load() : null;

  for (const path of changed) {
    const match = SIDE.exec(path);
    if (!match) continue;
    const kind = match[1] as Kind;
    const id = match[2]!;
    const hash = loaded.hashes.get(path);
    if (hash === undefined) work.hashes.delete(path);
    else work.hashes.set(path, hash);

    if (kind === 'tasks') {
      const ours = model.data.tasks[id];
      const outside = loaded.tasks.get(id);
      if (!outside) {
        // Removed outside: a card with unsaved changes is written again, any other goes.
        if (ours && !host.waiting('tasks', id)) model.removeCard('disk', id);
      } else if (!ours) {
        model.adoptFiles([], [outside]);
      } else {
        const merged = mergeCard(outside, ours, base?.tasks[id]);
        if (same(cardFile(merged), cardFile(outside))) model.adoptFiles([], [{ ...merged, data: { ...outside.data, ...pick(ours.data, LOCAL_CARD_KEYS) } }]);
        else model.card('disk', merged);
      }
    } else if (kind === 'boards') {
      const ours = model.data.boards[id];
      const outside = loaded.boards.get(id);
      // Removed outside: the board is written again, as the cards on it still name it.
      if (!outside) {
        if (ours) host.mark('boards', id);
      } else if (!ours) {
        model.adoptFiles([outside], []);
      } else {
        const merged = mergeBoard(outside, ours, base?.boards[id]);
        if (same(boardFile(merged), boardFile(outside))) model.adoptFiles([outside], []);
        else model.board('disk', merged);
      }
    } else {
      const outside = pagesById.get(id);
      const doc = host.docs.get(id);
      const record = model.data.pages[id];
      const held = work.metadata.get(id);
      if (outside) work.metadata.set(id, outside);
      else work.metadata.delete(id);
      if (doc && record) {
        if (outside) takeLayout(doc, id, record.path, outside, held);
        // The document's side file is written over the folder's when it differs.
        host.mark('pages', id);
      } else if (record) {
        adopted.described.push(id);
      }
    }
  }
  return adopted;
}

function pick<T extends object>(data: T, keys: readonly string[]): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const key of keys) if ((data as Record<string, unknown>)[key] !== undefined) out[key] = (data as Record<string, unknown>)[key];
  return out as Partial<T>;
}
