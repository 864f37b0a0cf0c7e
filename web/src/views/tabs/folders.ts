// The folder browser of the page path: one folder's sub-folders, pages and files on the side
// (private or shared) of the current item, in the tree's name order.

const TEXT = /\.(md|markdown|txt)$/i;
const MARKDOWN = /\.(md|markdown)$/i;

export interface BrowsePage {
  id: string;
  path: string;
  title: string;
  shared: boolean;
  /** Missing, under review or in conflict: never listed. */
  hidden: boolean;
}

export interface BrowseFile {
  path: string;
  dir: boolean;
  shared: boolean;
}

export interface BrowseSource {
  pages: readonly BrowsePage[];
  files: readonly BrowseFile[];
  /** The project's known folders, offered on the private side even when empty. */
  known: readonly string[];
  /** Whether known folders are offered: the private side, or a project without a folder. */
  offerKnown: boolean;
  /** The tree's attachment rule for files that are not pages. */
  shownFile: (path: string) => boolean;
  /** Paths (pages or folders) the workspace skipped. */
  skipped: ReadonlySet<string>;
  shared: boolean;
  locale?: string;
}

export type BrowseEntry =
  | { kind: 'folder'; path: string; title: string }
  | { kind: 'page'; id: string; path: string; title: string }
  | { kind: 'file'; path: string; title: string };

export interface FolderContents {
  /** The parent page of the folder: the page whose path without extension is the folder. */
  parent: BrowsePage | null;
  entries: BrowseEntry[];
}

const nameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

function inside(folder: string, path: string): boolean {
  return folder === '' || path.startsWith(folder + '/');
}

function skippedUnder(skipped: ReadonlySet<string>, path: string): boolean {
  if (skipped.size === 0) return false;
  for (let at = path.length; at > 0; at = path.lastIndexOf('/', at - 1)) {
    if (skipped.has(path.slice(0, at))) return true;
  }
  return false;
}

export function folderContents(src: BrowseSource, folder: string): FolderContents {
  const collator = new Intl.Collator(src.locale, { numeric: true, sensitivity: 'base' });
  const folders = new Set<string>();
  const items: BrowseEntry[] = [];
  // A shown item directly in the folder is listed; deeper ones name the sub-folder on their way.
  const take = (path: string, entry: () => BrowseEntry) => {
    if (!inside(folder, path) || path === folder || skippedUnder(src.skipped, path)) return;
    const rest = folder === '' ? path : path.slice(folder.length + 1);
    const slash = rest.indexOf('/');
    if (slash < 0) items.push(entry());
    else folders.add(rest.slice(0, slash));
  };
  const pages = src.pages.filter((page) => !page.hidden && page.shared === src.shared);
  for (const page of pages) take(page.path, () => ({ kind: 'page', id: page.id, path: page.path, title: page.title }));
  for (const file of src.files) {
    if (file.dir || TEXT.test(file.path) || file.shared !== src.shared || !src.shownFile(file.path)) continue;
    take(file.path, () => ({ kind: 'file', path: file.path, title: nameOf(file.path) }));
  }
  if (src.offerKnown) {
    const listed = new Set(src.files.filter((file) => file.dir).map((file) => file.path));
    const full = new Set<string>();
    for (const file of src.files) if (!file.dir) for (let dir = folderOf(file.path); dir !== ''; dir = folderOf(dir)) full.add(dir);
    for (const known of src.known) {
      // A known folder that the listing shows with something in it is listed through its items.
      if (listed.has(known) && full.has(known)) continue;
      if (!inside(folder, known) || known === folder || skippedUnder(src.skipped, known)) continue;
      const rest = folder === '' ? known : known.slice(folder.length + 1);
      folders.add(rest.split('/')[0]!);
    }
  }
  const parent =
    folder === '' ? null : (pages.find((page) => MARKDOWN.test(page.path) && page.path.replace(MARKDOWN, '') === folder) ?? null);
  const folderEntries: BrowseEntry[] = [...folders]
    .sort((a, b) => collator.compare(a, b))
    .map((name) => ({ kind: 'folder', path: folder === '' ? name : `${folder}/${name}`, title: name }));
  items.sort((a, b) => collator.compare(a.title, b.title));
  return { parent, entries: [...folderEntries, ...items] };
}
