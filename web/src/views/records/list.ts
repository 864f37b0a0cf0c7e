// The records of a section: the pages directly in its folder whose front matter names it. Texts
// come from the open documents or the indexer's held texts, never from opening a document per
// record; each page's parse is kept while its path and text stay the same.

import { cloudPath, parentFolder } from '../../workspace/files/paths';
import type { PageRecord } from '../../workspace/records/records';
import type { Work } from '../../workspace/work/work';
import { parseSectionRecord, type SectionRecord } from './format';

export interface RecordSource {
  /** The section id the front matter must name. */
  id: string;
  /** The folder of the records, with a final `/`. */
  folder: string;
  /** Which pages count: shared ones (cloud records) or local ones. */
  shared: boolean;
}

export interface ListedRecord {
  page: PageRecord;
  record: SectionRecord;
  text: string;
}

export interface RecordList {
  records: ListedRecord[];
  invalid: PageRecord[];
  pending: { local: number; shared: number };
}

type ListWork = Pick<Work, 'pages' | 'docs' | 'text' | 'indexText' | 'conflicts' | 'closed' | 'state' | 'data'>;

interface Parsed {
  path: string;
  text: string;
  record: SectionRecord | null;
}

const parses = new WeakMap<object, Map<string, Map<string, Parsed>>>();
let parseCount = 0;

/** How many pages have been parsed as records so far: a saved record should cost one. */
export function recordParses(): number {
  return parseCount;
}

/** The text the program holds for a page, or undefined while it is not read yet. */
export function heldText(work: ListWork, page: PageRecord): string | undefined {
  return work.docs.has(page.id) ? work.text(page.id) : work.indexText.get(page.path);
}

export function inFolder(path: string, folder: string): boolean {
  return `${parentFolder(path)}/` === folder && /\.md$/i.test(path);
}

/** Whether the page may hold a record of the source: not missing, reviewed or in conflict. */
export function recordPage(work: ListWork, source: RecordSource, page: PageRecord): boolean {
  if (page.missing || page.review || work.conflicts[page.id] || !inFolder(page.path, source.folder)) return false;
  if (!!page.shared !== source.shared) return false;
  return !page.shared || cloudPath(page.path, work.data.scopes) !== null;
}

export function readRecord(work: ListWork, source: RecordSource, page: PageRecord, text: string): SectionRecord | null {
  let bySection = parses.get(work);
  if (!bySection) parses.set(work, (bySection = new Map()));
  let cache = bySection.get(source.id);
  if (!cache) bySection.set(source.id, (cache = new Map()));
  const held = cache.get(page.id);
  if (held && held.path === page.path && held.text === text) return held.record;
  parseCount++;
  const record = parseSectionRecord(text, source.id);
  cache.set(page.id, { path: page.path, text, record });
  return record;
}

export function listRecords(work: ListWork, source: RecordSource): RecordList {
  const out: RecordList = { records: [], invalid: [], pending: { local: 0, shared: 0 } };
  if (work.closed || work.state === 'expired' || work.state === 'revoked') return out;
  const seen = new Set<string>();
  for (const page of work.pages) {
    if (!recordPage(work, source, page)) continue;
    seen.add(page.id);
    const text = heldText(work, page);
    if (text === undefined) {
      if (page.shared) out.pending.shared++;
      else out.pending.local++;
      continue;
    }
    const record = readRecord(work, source, page, text);
    if (record) out.records.push({ page, record, text });
    else out.invalid.push(page);
  }
  // Pages gone from the folder leave the cache.
  const cache = parses.get(work)?.get(source.id);
  if (cache) for (const id of cache.keys()) if (!seen.has(id)) cache.delete(id);
  return out;
}
