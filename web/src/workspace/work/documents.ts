// The page documents in memory: building them from the cache and the disk, keeping page records,
// card states and the index text in step with their edits, and every load of a page going
// through one place. Every wait is followed by checks that the object is open and the page
// record unchanged.

import { cacheEdit, type CacheChange } from '../../store/cache';
import { docKey } from '../../store/keys';
import type { PageRecord } from '../../store/records';
import { QuillfenError } from '../../shell/errors';
import { checkState } from '../document/blocks';
import { applyPatch, syncChecks } from '../cards/cards';
import type { FileRead, Folder } from '../files/folder';
import { PageDoc } from '../document/pagedoc';
import { cloudPath } from '../files/paths';
import { notePageProperties } from '../links/properties';
import { HEADING_NAME_KEY, metadataPath, parsePageFile } from '../files/sidefiles';
import { encodeBase64, isWellFormed } from '../files/text';
import type { Work } from './work';
import { diskStateOf, type CachedDoc } from './types';

export const PRELOAD_MIN = 8;
export const PRELOAD_SLICE = 48;
const HEADING_NAME_UNITS = 240;

/** The members of the workspace that loading and following documents use. */
export type DocumentsHost = Pick<
  Work,
  | 'db'
  | 'prefix'
  | 'data'
  | 'folder'
  | 'disk'
  | 'metadata'
  | 'hashes'
  | 'indexText'
  | 'conflicts'
  | 'recovery'
  | 'error'
  | 'closed'
  | 'applying'
  | 'initialTree'
  | 'deferredMetadata'
  | 'scanner'
  | 'serial'
  | 'onIndex'
  | 'tasksFor'
  | 'mark'
  | 'changed'
  | 'queue'
  | 'report'
  | 'conflict'
  | 'external'
  | 'headingNamesVersion'
  | 'isClosed'
  | 'state'
  | 'accessSignal'
  | 'awaitingDisk'
  | 'docs'
>;

function fail(code: string): never {
  throw new QuillfenError(code);
}

export function parseCachedDoc(text: string | null): CachedDoc | null {
  if (text === null) return null;
  const value = JSON.parse(text) as unknown;
  if (typeof value !== 'object' || value === null || typeof (value as CachedDoc).state !== 'string') fail('storage');
  return value as CachedDoc;
}

/** The heading name a page shows: its first block's level-1 heading, else the property's value. */
function headingNameOf(doc: PageDoc): string | undefined {
  const value = doc.meta('page').props?.[HEADING_NAME_KEY];
  if (value === undefined) return undefined;
  const first = doc.blocks.find((row) => row.kind !== 'frontmatter' && row.raw.trim() !== '');
  if (first?.kind === 'h1') {
    let name = first.text.trim().slice(0, HEADING_NAME_UNITS);
    if (!isWellFormed(name)) name = name.slice(0, -1);
    if (name !== '') return name;
  }
  return value;
}

export class Documents {
  private readonly work: DocumentsHost;
  private readonly held = new Map<string, PageDoc>();
  private readonly pending = new Map<string, Promise<PageDoc>>();
  /** Removes each document's change listener. */
  private readonly listeners = new Map<string, () => void>();
  /** The check states of card-linked blocks, as last seen, by page. */
  private readonly checks = new Map<string, Map<string, boolean | undefined>>();
  /** Pages read while a recovery blocked merging: the text their document was based on. */
  private readonly unmerged = new Map<string, string>();

  constructor(work: DocumentsHost) {
    this.work = work;
  }

  get docs(): ReadonlyMap<string, PageDoc> {
    return this.held;
  }

  /** The base texts of the pages read while a recovery blocked merging; empties the list. */
  takeUnmergedBases(): Map<string, string> {
    const out = new Map(this.unmerged);
    this.unmerged.clear();
    return out;
  }

  /** The page's document, waiting for the first scan while the tree is the cached one. */
  async load(id: string): Promise<PageDoc> {
    const work = this.work;
    if (work.initialTree && !this.held.has(id)) {
      try {
        await work.scanner.initial();
      } catch {
        // The scan's failure is the object's error or was reported.
      }
      if (work.closed || work.initialTree) fail(work.error ?? 'closed');
    }
    return this.loadChecked(id);
  }

  loadChecked(id: string): Promise<PageDoc> {
    const doc = this.held.get(id);
    if (doc) return Promise.resolve(doc);
    const pending = this.pending.get(id);
    if (pending) return pending;
    const loading = this.read(id);
    this.pending.set(id, loading);
    const settle = () => {
      if (this.pending.get(id) === loading) this.pending.delete(id);
    };
    loading.then(settle, settle);
    return loading;
  }

  isLoading(id: string): boolean {
    return this.pending.has(id);
  }

  /** A restored document, or one opened from the file when the cached state does not decode. */
  private docFrom(cached: CachedDoc | null, file: FileRead | null, id: string): PageDoc {
    if (cached) {
      try {
        return PageDoc.restore(cached.state);
      } catch (e) {
        if (!file) throw e;
      }
    }
    return PageDoc.open(file!.text, this.work.metadata.get(id));
  }

  async read(id: string, given?: FileRead | null): Promise<PageDoc> {
    const work = this.work;
    const folder = work.folder;
    for (;;) {
      const page = work.data.pages[id];
      if (!page) fail('missing_page');
      const path = page.path;
      const sidePath = metadataPath('pages', id);
      const needSide = !!folder && work.deferredMetadata && !work.metadata.has(id);
      const [cachedText, file, side] = await Promise.all([
        work.db.get(work.prefix + docKey(id)),
        given !== undefined ? Promise.resolve(given) : folder ? folder.read(path) : Promise.resolve(null),
        needSide ? folder!.read(sidePath) : Promise.resolve(null),
      ]);
      if (work.closed) fail('closed');
      if (work.data.pages[id] !== page) fail('missing_page');
      if (page.path !== path) {
        given = undefined;
        continue;
      }
      const existing = this.held.get(id);
      if (existing) return existing;

      if (side) {
        work.metadata.set(id, parsePageFile({ path: sidePath, text: side.text }));
        work.hashes.set(sidePath, side.hash);
      }
      const cached = parseCachedDoc(cachedText);
      if (folder && page.shared && !cached) fail('storage');
      if (!cached && !file) fail('not_found');
      const replaced = !!file && page.fileId !== undefined && file.fileId !== page.fileId;
      const doc = this.docFrom(cached, file, id);

      if (folder) {
        if (replaced && !page.shared && !page.detached && cloudPath(page.path, work.data.scopes) !== null) {
          page.detached = true;
          page.review = {};
          work.changed();
        }
        if (file) page.fileId = file.fileId;
        work.disk.set(path, diskStateOf(file));
      }
      this.attach(page, doc);

      if (folder && !work.recovery && !work.conflicts[id]) {
        const base = cached?.base;
        if (base !== undefined && base !== (file?.text ?? null) && !page.missing) {
          if (file) await folder.remember(path, base);
          if (work.closed) fail('closed');
          if (work.data.pages[id] === page && page.path === path && this.held.get(id) === doc && !work.conflicts[id]) {
            if (page.shared && replaced) work.conflict(page, base, file!.text, 'private_replacement');
            else work.external(page, base, file);
          }
        } else if (file && !cached) {
          for (const task of work.tasksFor(id)) {
            if (task.data.title || doc.block(task.block!)) continue;
            if (!work.conflicts[id]) work.conflict(page, file.text, file.text, 'ambiguous_block');
          }
          if (!work.recovery) {
            const entry = cacheEdit(work.prefix + docKey(id), { state: doc.snapshot(), base: file.text });
            work.serial.run(() => work.db.save([entry])).catch((e: unknown) => work.report(e));
          }
        }
      } else if (folder && work.recovery && cached?.base !== undefined && cached.base !== (file?.text ?? null)) {
        // The document holds the text of its cached base, not of the file; a merge once the
        // recovery is settled must start from that base.
        this.unmerged.set(id, cached.base);
      }
      return doc;
    }
  }

  private updateRecord(page: PageRecord, doc: PageDoc): void {
    notePageProperties(this.work, page, doc);
    const icon = doc.meta('page').icon;
    if (icon !== undefined) page.icon = icon;
    else delete page.icon;
    const name = headingNameOf(doc);
    if (name !== page.headingName) {
      if (name === undefined) delete page.headingName;
      else page.headingName = name;
      this.work.headingNamesVersion++;
    }
  }

  private cardsFollowChecks(page: PageRecord, doc: PageDoc): string[] {
    const work = this.work;
    const noted: string[] = [];
    const recorded = this.checks.get(page.id);
    for (const task of work.tasksFor(page.id)) {
      const row = doc.block(task.block!);
      if (!row) {
        if (!task.data.title && !work.conflicts[page.id]) {
          const text = work.disk.get(page.path)?.text ?? '';
          work.conflict(page, text, text, 'ambiguous_block');
        }
        continue;
      }
      const state = checkState(row);
      if (state === undefined || state === recorded?.get(task.block!) || state === (task.data.status === 'done')) continue;
      work.data.tasks[task.id] = applyPatch(task, { status: state ? 'done' : 'todo' });
      work.mark('tasks', task.id);
      noted.push(task.block!);
    }
    return noted;
  }

  attach(page: PageRecord, doc: PageDoc): void {
    const work = this.work;
    const held = this.held.get(page.id);
    if (held && held !== doc) {
      this.listeners.get(page.id)?.();
      held.destroy();
    }
    this.held.set(page.id, doc);
    this.updateRecord(page, doc);
    this.refreshChecks(page.id, true);
    const id = page.id;
    const off = doc.onChange((kind, update) => {
      if (work.closed) return;
      const record = work.data.pages[id];
      if (!record || this.held.get(id) !== doc) return;
      this.updateRecord(record, doc);
      const own = kind !== 'remote' && !work.applying;
      if (own) {
        const noted = this.cardsFollowChecks(record, doc);
        if (record.shared) {
          work.queue(noted.length > 0 ? { kind: 'page', id, update: encodeBase64(update), checks: noted } : { kind: 'page', id, update: encodeBase64(update) });
        }
      }
      this.refreshChecks(id, false);
      work.mark('pages', id);
      if (own) work.changed();
    });
    this.listeners.set(id, off);
  }

  /** Forgets a removed page's document. */
  drop(id: string): void {
    this.listeners.get(id)?.();
    this.listeners.delete(id);
    this.held.get(id)?.destroy();
    this.held.delete(id);
    this.checks.delete(id);
    this.unmerged.delete(id);
  }

  refreshChecks(id: string, force: boolean): void {
    const work = this.work;
    const page = work.data.pages[id];
    const doc = this.held.get(id);
    if (!page || !doc) return;
    const cards = work.tasksFor(id);
    if (cards.length > 0 || this.checks.has(id)) {
      const states = new Map<string, boolean | undefined>();
      for (const task of cards) {
        const row = doc.block(task.block!);
        states.set(task.block!, row ? checkState(row) : undefined);
      }
      this.checks.set(id, states);
    }
    const text = cards.length > 0 ? syncChecks(doc, cards) : doc.text;
    if (force || work.indexText.get(page.path) !== text) {
      work.indexText.set(page.path, text);
      work.onIndex?.(page.path, text, page);
    }
  }

  /** The page's text with the checkbox of every card-linked block showing the card's status. */
  text(id: string): string {
    const doc = this.held.get(id);
    if (!doc) fail('missing_page');
    const cards = this.work.tasksFor(id);
    return cards.length > 0 ? syncChecks(doc, cards) : doc.text;
  }

  /** Opens the documents of one slice of pages; null when the object stopped meanwhile. */
  private async preloadSlice(folder: Folder, slice: readonly PageRecord[]): Promise<{ count: number; entries: CacheChange[] } | null> {
    const work = this.work;
    const [reads, cached] = await Promise.all([
      folder.readMany(slice.map((page) => page.path)),
      work.db.getMany(slice.map((page) => work.prefix + docKey(page.id))),
    ]);
    if (work.closed || work.recovery || work.error) return null;
    if (reads.length === 0 || cached.length === 0 || reads.length > slice.length || cached.length > slice.length) fail('io');
    const count = Math.min(reads.length, cached.length);
    const entries: CacheChange[] = [];
    for (let k = 0; k < count; k++) {
      const page = slice[k]!;
      const item = reads[k]!;
      const file = item.file;
      if (!file || item.error || item.path !== page.path) continue;
      if (work.data.pages[page.id] !== page || page.missing || this.pending.has(page.id) || this.held.has(page.id)) continue;
      if (work.conflicts[page.id] || page.fileId !== file.fileId) continue;
      const entry = parseCachedDoc(cached[k] ?? null);
      if ((page.shared && !entry) || (entry && entry.base !== file.text)) continue;
      let doc: PageDoc;
      if (entry) {
        try {
          doc = PageDoc.restore(entry.state);
        } catch {
          continue;
        }
      } else {
        doc = PageDoc.open(file.text, work.metadata.get(page.id));
        if (work.tasksFor(page.id).some((task) => !task.data.title && !doc.block(task.block!))) {
          doc.destroy();
          continue;
        }
      }
      page.fileId = file.fileId;
      work.disk.set(page.path, diskStateOf(file));
      this.attach(page, doc);
      if (!entry) entries.push(cacheEdit(work.prefix + docKey(page.id), { state: doc.snapshot(), base: file.text }));
    }
    return { count, entries };
  }

  async preload(list: readonly PageRecord[], progress?: (done: number, total: number) => void): Promise<void> {
    const work = this.work;
    const folder = work.folder;
    if (!folder || work.deferredMetadata || work.recovery || list.length < PRELOAD_MIN) return;
    const take = list.filter((page) => !this.held.has(page.id) && !page.missing && !work.conflicts[page.id]);
    let done = list.length - take.length;
    const writes: Promise<void>[] = [];
    try {
      for (let at = 0; at < take.length; ) {
        const slice = await this.preloadSlice(folder, take.slice(at, at + PRELOAD_SLICE));
        if (!slice) break;
        at += slice.count;
        done += slice.count;
        // The next slice is read while the store writes this one.
        const entries = slice.entries;
        if (entries.length > 0) writes.push(work.serial.run(() => work.db.save(entries)));
        progress?.(done, list.length);
      }
      await Promise.all(writes);
    } finally {
      await Promise.allSettled(writes);
    }
  }

  /** Drops every document; the object is closing. */
  destroyAll(): void {
    for (const off of this.listeners.values()) off();
    this.listeners.clear();
    for (const doc of this.held.values()) doc.destroy();
    this.held.clear();
  }
}
