// The page operations a conflict needs: whether a path is taken, the first free name next to
// a page, and creating a page. The other page operations build on these.

import type { PageRecord } from '../../store/records';
import { newId } from '../../shell/command';
import { QuillfenError } from '../../shell/errors';
import { isTextPath } from '../files/media';
import { PageDoc } from '../document/pagedoc';
import { baseName, cloudPath, foldCase, isValidPath, parentFolder, stripTextExtension } from '../files/paths';
import type { Work } from './work';

function ancestors(path: string): string[] {
  const out: string[] = [];
  for (let folder = parentFolder(path); folder !== ''; folder = parentFolder(folder)) out.push(folder);
  return out;
}

function pathIndex(work: Work): { files: Set<string>; folders: Set<string> } {
  if (work.pathIndex && work.pathIndex.version === work.treeVersion) return work.pathIndex;
  const files = new Set<string>();
  const folders = new Set<string>();
  for (const page of work.pages) files.add(foldCase(page.path));
  for (const entry of work.files) (entry.dir ? folders : files).add(foldCase(entry.path));
  for (const folder of work.folders) folders.add(foldCase(folder));
  work.pathIndex = { version: work.treeVersion, files, folders };
  return work.pathIndex;
}

export function inUse(work: Work, path: string, holder?: string): boolean {
  const index = pathIndex(work);
  const folded = foldCase(path);
  if (index.folders.has(folded)) return true;
  if (ancestors(folded).some((folder) => index.files.has(folder))) return true;
  if (!index.files.has(folded)) return false;
  if (holder === undefined) return true;
  const own = work.data.pages[holder];
  if (work.pages.some((page) => page.id !== holder && foldCase(page.path) === folded)) return true;
  return work.files.some((entry) => foldCase(entry.path) === folded && entry.path !== own?.path);
}

export function availableName(work: Work, path: string, taken?: (path: string) => boolean): string {
  const index = pathIndex(work);
  if (inUse(work, path) && ancestors(foldCase(path)).some((folder) => index.files.has(folder))) return path;
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  const cut = dot > 0 ? path.length - (name.length - dot) : path.length;
  const base = path.slice(0, cut);
  const extension = path.slice(cut);
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? path : `${base} ${n}${extension}`;
    if (!inUse(work, candidate) && !taken?.(candidate)) return candidate;
  }
}

export function addPage(work: Work, page: PageRecord, doc: PageDoc): void {
  work.data.pages[page.id] = page;
  const index = work.pathIndex;
  if (index && index.version === work.treeVersion) {
    index.files.add(foldCase(page.path));
    for (const folder of ancestors(page.path)) index.folders.add(foldCase(folder));
    work.treeVersion++;
    index.version = work.treeVersion;
  } else {
    work.treeVersion++;
  }
  work.attach(page, doc);
}

export async function createPage(
  work: Work,
  given: string,
  text: string | undefined,
  open: boolean | { headingPlaceholder: string },
  local: boolean,
): Promise<PageRecord> {
  const path = isTextPath(given) ? given : `${given}.md`;
  if (!isValidPath(path) || stripTextExtension(baseName(path)).trim() === '') throw new QuillfenError('bad_path');
  if (inUse(work, path)) throw new QuillfenError('already_exists');
  if (local && !work.folder) throw new QuillfenError('no_folder');
  const shared = !local && cloudPath(path, work.data.scopes) !== null;
  work.assertEdit(shared);
  const id = newId();
  const initial = text ?? (/\.txt$/i.test(path) ? '' : `# ${stripTextExtension(baseName(path))}\n`);
  const doc = PageDoc.open(initial);
  if (typeof open === 'object') doc.configure('page', { props: { ...doc.meta('page').props, 'quillfen.page.heading-name': open.headingPlaceholder } });
  const page: PageRecord = { id, path, shared, version: 0 };
  if (local) page.detached = true;
  addPage(work, page, doc);
  if (shared) work.queue({ kind: 'page', id, path: cloudPath(path, work.data.scopes)!, update: doc.snapshot() });
  work.mark('pages', id);
  work.changed();
  if (open !== false) await work.open({ kind: 'page', id }, typeof open === 'object' ? 'new' : 'switch');
  return page;
}
