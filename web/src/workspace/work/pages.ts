// The page operations a conflict needs: whether a path is taken, the first free name next to
// a page, and creating a page. The other page operations build on these.

import type { PageRecord } from '../records/records';
import { newId } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';
import { isTextPath } from '../files/media';
import { PageDoc } from '../document/pagedoc';
import { baseName, cloudPath, foldCase, isValidPath, parentFolder, stripTextExtension } from '../files/paths';
import type { Documents } from './documents';
import type { Source } from './model';
import type { Navigator } from './nav';
import type { Workspace } from './ports';
import type { Saver } from './save';

/** Bidirectional controls: a name holding one can show a path other than the one it is. */
const BIDI = /[\u202A-\u202E\u2066-\u2069]/;

/** Names the program makes may not hold bidirectional controls; existing files stay usable. */
export function hasBidi(path: string): boolean {
  return BIDI.test(path);
}

function ancestors(path: string): string[] {
  const out: string[] = [];
  for (let folder = parentFolder(path); folder !== ''; folder = parentFolder(folder)) out.push(folder);
  return out;
}

/** The members of the workspace that the page operations use. */
export type PagesHost = Pick<Workspace, 'data' | 'model' | 'pages' | 'files' | 'folders' | 'folder' | 'treeVersion' | 'assertEdit'> & {
  readonly pathIndex: PathIndex;
  readonly saver: Saver;
  readonly documents: Documents;
  readonly navigator: Navigator;
};

/** The folded paths of every page, file and folder, built again once the tree changed. */
export class PathIndex {
  private built: { version: number; files: Set<string>; folders: Set<string> } | null = null;

  /** The index for the tree as it is now. */
  of(work: Pick<Workspace, 'pages' | 'files' | 'folders' | 'treeVersion'>): { files: Set<string>; folders: Set<string> } {
    if (this.built && this.built.version === work.treeVersion) return this.built;
    const files = new Set<string>();
    const folders = new Set<string>();
    for (const page of work.pages) files.add(foldCase(page.path));
    for (const entry of work.files) (entry.dir ? folders : files).add(foldCase(entry.path));
    for (const folder of work.folders) folders.add(foldCase(folder));
    this.built = { version: work.treeVersion, files, folders };
    return this.built;
  }

  /** Adds a page's path without building again; false when the index is not current. */
  add(path: string, version: number, next: number): boolean {
    const built = this.built;
    if (!built || built.version !== version) return false;
    built.files.add(foldCase(path));
    for (const folder of ancestors(path)) built.folders.add(foldCase(folder));
    built.version = next;
    return true;
  }

  invalidate(): void {
    this.built = null;
  }
}

export function inUse(work: PagesHost, path: string, holder?: string): boolean {
  const index = work.pathIndex.of(work);
  const folded = foldCase(path);
  if (index.folders.has(folded)) return true;
  if (ancestors(folded).some((folder) => index.files.has(folder))) return true;
  // A path whose file a waiting write deletes or creates is taken until that write lands.
  if (work.saver.writesTo(folded)) return true;
  if (!index.files.has(folded)) return false;
  if (holder === undefined) return true;
  const own = work.data.pages[holder];
  if (work.pages.some((page) => page.id !== holder && foldCase(page.path) === folded)) return true;
  return work.files.some((entry) => foldCase(entry.path) === folded && entry.path !== own?.path);
}

export function availableName(work: PagesHost, path: string, taken?: (path: string) => boolean): string {
  const index = work.pathIndex.of(work);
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

export function addPage(work: PagesHost, source: Source, page: PageRecord, doc: PageDoc): void {
  // The index takes the path at once; the tree version the record raises is the one it holds.
  work.pathIndex.add(page.path, work.treeVersion, work.treeVersion + 1);
  work.model.addPage(source, page);
  work.documents.attach(page, doc);
}

export async function createPage(
  work: PagesHost,
  given: string,
  text: string | undefined,
  open: boolean | { headingPlaceholder: string },
  local: boolean,
  made?: PageDoc,
): Promise<PageRecord> {
  const path = isTextPath(given) ? given : `${given}.md`;
  if (!isValidPath(path) || hasBidi(path) || stripTextExtension(baseName(path)).trim() === '') throw new QuillfenError('bad_path');
  if (inUse(work, path)) throw new QuillfenError('already_exists');
  if (local && !work.folder) throw new QuillfenError('no_folder');
  const shared = !local && cloudPath(path, work.data.scopes) !== null;
  work.assertEdit(shared);
  const id = newId();
  const initial = text ?? (/\.txt$/i.test(path) ? '' : `# ${stripTextExtension(baseName(path))}\n`);
  // A document made of the text already (laid out and checked by the caller) is taken as it is.
  const doc = made ?? PageDoc.open(initial);
  if (typeof open === 'object') doc.configure('page', { props: { ...doc.meta('page').props, 'quillfen.page.heading-name': open.headingPlaceholder } });
  const page: PageRecord = { id, path, shared, version: 0 };
  if (local) page.detached = true;
  work.model.write('user', () => {
    addPage(work, 'user', page, doc);
    if (shared) work.model.queue('user', { kind: 'page', id, path: cloudPath(path, work.data.scopes)!, update: doc.snapshot() });
    work.model.pageChanged('user', id);
  });
  if (open !== false) await work.navigator.open({ kind: 'page', id }, typeof open === 'object' ? 'new' : 'switch');
  return page;
}
