// Loading the side files of a folder without reading those of pages that did not change. The
// device cache keeps, for each page side file last read, the size and modification time the
// read saw with its hash and the summary a page not in use needs (`pageSummary`: no anchors);
// a page side file that the folder still lists with that size and time is taken from there, any
// other is read and parsed. So reopening a project whose side files are as they were reads only
// its marker and its board and card files and a small record per page, and a changed page reads
// only its own side file. Opening a page reads the rest of its side file. A page with a card
// linked to one of its lines is recorded whole: the card's line is looked up in its anchors.

import { chunkChanges, readChunks, type CacheChange, type CacheStore } from '../../store/cache';
import { SIDE_FILES, sideFilesChunkKey } from '../../store/cachekeys';
import { QuillfenError, errorCode } from '../../shell/host/errors';
import type { Folder, TreeEntry } from '../files/folder';
import { utf8Length } from '../files/paths';
import { METADATA_BATCH, MetadataCollector, isPageSummary, pageSummary, parsePageFile, type MetadataResult, type PageMetadata } from '../files/sidefiles';

const PAGES_FOLDER = '.quillfen/pages';
/** Side files per cache entry, so that no entry grows with the project. */
export const STAMP_CHUNK = 1024;

/**
 * A page side file as it was read: its size in bytes, modification time, hash and content, the
 * content a summary when `summary` is 1. Records written before summaries hold the whole content
 * and no sixth member.
 */
type Stamp = [path: string, size: number, modified: number, hash: string, page: PageMetadata, summary?: 0 | 1];

function stampOf(path: string, size: number, modified: number, hash: string, page: PageMetadata): Stamp {
  return [path, size, modified, hash, page, isPageSummary(page) ? 1 : 0];
}

export interface SideFilesLoad {
  result: MetadataResult;
  /** The side files read now, by path, with their hashes. */
  read: Map<string, string>;
  /** The cache changes that record what was read; empty when nothing changed. */
  changes: CacheChange[];
}

function isStamp(value: unknown): value is Stamp {
  if (!Array.isArray(value) || (value.length !== 5 && value.length !== 6)) return false;
  const [path, size, modified, hash, page, summary] = value as unknown[];
  return (
    (value.length === 5 || summary === 0 || summary === 1) &&
    typeof path === 'string' &&
    typeof size === 'number' &&
    typeof modified === 'number' &&
    typeof hash === 'string' &&
    typeof page === 'object' &&
    page !== null &&
    typeof (page as { id?: unknown }).id === 'string' &&
    typeof (page as { path?: unknown }).path === 'string'
  );
}

const headKey = (prefix: string) => prefix + SIDE_FILES;
const chunkKey = (prefix: string) => (chunk: number) => prefix + sideFilesChunkKey(chunk);

/** The recorded stamps by path, and how many chunks hold them; none when the record is unreadable. */
async function readStamps(db: CacheStore, prefix: string): Promise<{ stamps: Map<string, Stamp>; chunks: number }> {
  const stamps = new Map<string, Stamp>();
  // A damaged record costs a reading of every page side file, nothing more.
  const { lists, chunks } = await readChunks(db, headKey(prefix), chunkKey(prefix));
  for (const list of lists ?? []) {
    for (const stamp of list) {
      if (!isStamp(stamp)) return { stamps: new Map(), chunks };
      stamps.set(stamp[0], stamp);
    }
  }
  return { stamps, chunks };
}

function stampChanges(prefix: string, stamps: readonly Stamp[], before: number): CacheChange[] {
  return chunkChanges(headKey(prefix), chunkKey(prefix), stamps, STAMP_CHUNK, before);
}

async function listPageFiles(folder: Folder): Promise<TreeEntry[]> {
  try {
    return (await folder.list(PAGES_FOLDER)).filter((entry) => !entry.dir);
  } catch (e) {
    if (errorCode(e) === 'not_found') return [];
    throw e;
  }
}

/**
 * Every side file of the folder, as `loadMetadata` with pages gives them, reading only the page
 * side files not listed as they were last read. Pages come as the workspace holds a page not in
 * use: a summary (`pageSummary`), but whole for pages with a card linked to one of their lines,
 * those of the card files here and the ones in `linkedElsewhere`.
 */
export async function loadSideFiles(
  db: CacheStore,
  prefix: string,
  folder: Folder,
  closed: () => boolean,
  linkedElsewhere: ReadonlySet<string> = new Set(),
): Promise<SideFilesLoad> {
  const others = await folder.metadataPaths(false);
  const collector = new MetadataCollector();
  const read = new Map<string, string>();
  // Without a marker the folder has no side files to load.
  if (others.length === 0) return { result: collector.finish(), read, changes: [] };
  const [listed, recorded] = await Promise.all([listPageFiles(folder), readStamps(db, prefix)]);
  if (closed()) throw new QuillfenError('closed');

  const kept: Stamp[] = [];
  const toRead = [...others];
  let changed = recorded.stamps.size !== listed.length;
  for (const entry of listed) {
    const stamp = recorded.stamps.get(entry.path);
    if (stamp && stamp[1] === entry.size && stamp[2] === entry.modified) kept.push(stamp);
    else {
      toRead.push(entry.path);
      changed = true;
    }
  }
  /** Page side files read now, as the result holds them. */
  const fresh: Stamp[] = [];
  // Card files come before page side files in every read, so the pages that stay whole are known
  // by the first page side file. Each page is cut to its summary as it is parsed: a first opening
  // never holds every page's anchors at once.
  let linked: Set<string> | null = null;
  const linkedNow = (): Set<string> => {
    if (linked) return linked;
    linked = collector.linked();
    for (const id of linkedElsewhere) linked.add(id);
    return linked;
  };
  const readAll = async (paths: readonly string[]) => {
    // Requests sent ahead: the host reads the next side files while these are parsed.
    for await (const batch of folder.batches(paths, METADATA_BATCH, 2)) {
      if (closed()) throw new QuillfenError('closed');
      for (const item of batch) {
        if (item.error) throw new QuillfenError(item.error);
        const file = item.file;
        if (!file) throw new QuillfenError('metadata_changed');
        read.set(item.path, file.hash);
        if (!item.path.startsWith(PAGES_FOLDER + '/')) {
          collector.add({ path: item.path, text: file.text, hash: file.hash });
          continue;
        }
        const parsed = parsePageFile({ path: item.path, text: file.text });
        const page = linkedNow().has(parsed.id) ? parsed : pageSummary(parsed);
        // What the read saw, not what the listing saw: a file changed in between is read again next time.
        fresh.push(stampOf(item.path, utf8Length(file.text), file.modified, file.hash, page));
      }
    }
  };
  await readAll(toRead);
  const stale: string[] = [];
  const stamps: Stamp[] = [];
  for (const stamp of kept) {
    const whole = stamp[5] !== 1;
    if (!whole && linkedNow().has(stamp[4].id)) {
      stale.push(stamp[0]);
      changed = true;
      continue;
    }
    const page = whole ? (linkedNow().has(stamp[4].id) ? stamp[4] : pageSummary(stamp[4])) : pageSummary(stamp[4], true);
    collector.addPage(stamp[0], stamp[3], page);
    const again = stampOf(stamp[0], stamp[1], stamp[2], stamp[3], page);
    // A record that holds more or less than the page needs now is written again.
    if (stamp.length !== 6 || again[5] !== stamp[5]) changed = true;
    stamps.push(stamp.length === 6 && again[5] === stamp[5] ? stamp : again);
  }
  await readAll(stale);
  for (const stamp of fresh) {
    collector.addPage(stamp[0], stamp[3], stamp[4]);
    stamps.push(stamp);
  }
  const result = collector.finish();
  return { result, read, changes: changed ? stampChanges(prefix, stamps, recorded.chunks) : [] };
}
