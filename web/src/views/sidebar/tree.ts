// The page tree's row model: every scope's folders, pages and files as a forest of rows, sorted
// once per change of its inputs, and the visible rows as a walk of that forest through the
// expanded folders. Building groups items by folder in one pass and sorts each group, so the
// whole build is O(n log n); the walk touches only the rows it returns.

export type TreeScope = 'private' | 'shared';
export type TreeSort = 'manual' | 'asc' | 'desc' | 'recentlyOpened';

/** Rows deeper than this are drawn at this depth; their level stays true for assistive tools. */
export const DEPTH_CAP = 7;

export interface TreePage {
  id: string;
  path: string;
  /** The page's tab title: its heading name, else its file name without the text extension. */
  title: string;
  scope: TreeScope;
  missing?: boolean;
  /** A missing page stays listed while it is shared or still has side metadata. */
  keep?: boolean;
  /** Whether the page may head a branch (not under review; a shared page attached and in scope). */
  branchable?: boolean;
}

export interface TreeFile {
  path: string;
  dir: boolean;
  /** For folders whose own listing was read: whether they hold nothing. */
  empty?: boolean;
  scope: TreeScope;
  /** A cloud asset, always shown. */
  asset?: boolean;
}

export interface TreeSource {
  pages: readonly TreePage[];
  /** The folder listing. */
  files: readonly TreeFile[];
  /** The project's known folders. */
  folders: readonly string[];
  /** The scope a new page in this folder would go to. */
  newPageScope: (folder: string) => TreeScope;
  sort: TreeSort;
  /** Scope, a colon and the folder path → the ordered row keys of that folder. */
  fileOrder: Readonly<Record<string, readonly string[]>>;
  /** Page id → time of the last visit. */
  visits: Readonly<Record<string, number>>;
  localAttachments: boolean;
  isMedia: (path: string) => boolean;
  locale?: string;
}

export interface TreeRow {
  /** `page:` and the id, `file:` or `folder:` and the path. */
  key: string;
  kind: 'page' | 'file' | 'folder';
  /** The page id, or the path of a file or folder. */
  id: string;
  path: string;
  title: string;
  scope: TreeScope;
  /** The folder whose order the row belongs to. */
  folder: string;
  /** 1-based nesting for aria-level; `depth` is the drawn nesting, capped. */
  level: number;
  depth: number;
  setsize: number;
  posinset: number;
  /** The folder whose expansion shows the children: the folder itself, or a branch's folder. */
  opens: string | null;
  /** The page heading the branch this page sits in. */
  parentPage: string | null;
  /** The key of the row this one nests under. */
  parent: string | null;
  missing: boolean;
  children: TreeRow[];
}

export interface TreeForest {
  scopes: Record<TreeScope, TreeRow[]>;
  rows: ReadonlyMap<string, TreeRow>;
}

const TEXT_PAGE = /\.(md|markdown|txt)$/i;
const BRANCH_PAGE = /\.(md|markdown)$/i;

export function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function orderKey(scope: TreeScope, folder: string): string {
  return `${scope}:${folder}`;
}

function row(kind: TreeRow['kind'], id: string, path: string, title: string, scope: TreeScope, missing = false): TreeRow {
  return {
    key: `${kind}:${id}`,
    kind,
    id,
    path,
    title,
    scope,
    folder: parentOf(path),
    level: 1,
    depth: 0,
    setsize: 0,
    posinset: 0,
    opens: kind === 'folder' ? path : null,
    parentPage: null,
    parent: null,
    missing,
    children: [],
  };
}

interface Scoped {
  folders: Map<string, TreeRow>;
  /** folder path → its items (pages and files), in listing order. */
  items: Map<string, TreeRow[]>;
}

function folderRow(scoped: Scoped, path: string, scope: TreeScope): void {
  // Walk up only until a folder that already exists: each folder is created once.
  for (let folder = path; folder !== '' && !scoped.folders.has(folder); folder = parentOf(folder)) {
    scoped.folders.set(folder, row('folder', folder, folder, nameOf(folder), scope));
  }
}

function addItem(scoped: Scoped, item: TreeRow): void {
  folderRow(scoped, item.folder, item.scope);
  // The rows of a folder share its row's path: cut from each row's own, it is a string a row.
  const folder = scoped.folders.get(item.folder);
  if (folder) item.folder = folder.path;
  const list = scoped.items.get(item.folder);
  if (list) list.push(item);
  else scoped.items.set(item.folder, [item]);
}

export function buildForest(source: TreeSource): TreeForest {
  const scopes: Record<TreeScope, Scoped> = {
    private: { folders: new Map(), items: new Map() },
    shared: { folders: new Map(), items: new Map() },
  };
  const pages = new Map<string, TreePage>();
  for (const page of source.pages) {
    if (page.missing && !page.keep) continue;
    pages.set(page.id, page);
    addItem(scopes[page.scope], row('page', page.id, page.path, page.title, page.scope, !!page.missing));
  }
  const nonEmpty = new Set<string>();
  for (const file of source.files) {
    if (file.dir) {
      if (file.empty === false) nonEmpty.add(file.path);
      continue;
    }
    if (TEXT_PAGE.test(file.path)) continue;
    const shown = file.asset || /\.canvas$/i.test(file.path) || (source.localAttachments && source.isMedia(file.path));
    if (shown) addItem(scopes[file.scope], row('file', file.path, file.path, nameOf(file.path), file.scope));
  }
  // A known folder with nothing under it in any scope still shows, where a new page would go.
  for (const folder of source.folders) {
    if (folder === '' || nonEmpty.has(folder)) continue;
    if (scopes.private.folders.has(folder) || scopes.shared.folders.has(folder)) continue;
    folderRow(scopes[source.newPageScope(folder)], folder, source.newPageScope(folder));
  }

  const compare = comparator(source, pages);
  const all = new Map<string, TreeRow>();
  const result = {} as Record<TreeScope, TreeRow[]>;
  for (const scope of ['private', 'shared'] as const) {
    result[scope] = assemble(scopes[scope], scope, source, compare, pages);
    link(result[scope], null, 1, all);
  }
  return { scopes: result, rows: all };
}

function assemble(
  scoped: Scoped,
  scope: TreeScope,
  source: TreeSource,
  compare: (a: TreeRow, b: TreeRow) => number,
  pages: ReadonlyMap<string, TreePage>,
): TreeRow[] {
  const childFolders = new Map<string, TreeRow[]>();
  for (const folder of scoped.folders.values()) {
    const list = childFolders.get(folder.folder);
    if (list) list.push(folder);
    else childFolders.set(folder.folder, [folder]);
  }
  // Branches: a page X.md or X.markdown heads the folder X beside it on the same side, unless
  // two pages claim that folder.
  const claims = new Map<string, TreeRow[]>();
  for (const items of scoped.items.values()) {
    for (const item of items) {
      if (item.kind !== 'page' || item.missing || !BRANCH_PAGE.test(item.path) || !pages.get(item.id)?.branchable) continue;
      const folder = item.path.replace(BRANCH_PAGE, '');
      if (!scoped.folders.has(folder)) continue;
      const list = claims.get(folder);
      if (list) list.push(item);
      else claims.set(folder, [item]);
    }
  }
  const branches = new Map<string, TreeRow>();
  for (const [folder, claimants] of claims) if (claimants.length === 1) branches.set(folder, claimants[0]!);

  const ordered = (folder: string, list: TreeRow[]) => sortRows(list, source.fileOrder[orderKey(scope, folder)], source.sort, compare);
  const childrenOf = (folder: string): TreeRow[] => {
    const list: TreeRow[] = [];
    for (const sub of childFolders.get(folder) ?? []) {
      const head = branches.get(sub.path);
      const inner = childrenOf(sub.path);
      if (head) {
        head.opens = sub.path;
        head.children = ordered(sub.path, inner.filter((child) => child.kind === 'page'));
        for (const child of head.children) child.parentPage = head.id;
        sub.children = inner.filter((child) => child.kind !== 'page');
        // The folder row stays for what the branch does not show, or when it holds nothing.
        if (sub.children.length === 0 && head.children.length > 0) continue;
      } else sub.children = inner;
      sub.children = ordered(sub.path, sub.children);
      list.push(sub);
    }
    for (const item of scoped.items.get(folder) ?? []) list.push(item);
    return list;
  };
  return ordered('', childrenOf(''));
}

function link(rows: TreeRow[], parent: TreeRow | null, level: number, all: Map<string, TreeRow>): void {
  rows.forEach((item, index) => {
    item.level = level;
    item.depth = Math.min(level - 1, DEPTH_CAP);
    item.setsize = rows.length;
    item.posinset = index + 1;
    item.parent = parent?.key ?? null;
    all.set(item.key, item);
    link(item.children, item, level + 1, all);
  });
}

function comparator(source: TreeSource, pages: ReadonlyMap<string, TreePage>): (a: TreeRow, b: TreeRow) => number {
  const collator = new Intl.Collator(source.locale, { numeric: true, sensitivity: 'base' });
  const byTitle = source.sort === 'asc' || source.sort === 'desc';
  const sign = source.sort === 'desc' ? -1 : 1;
  const name = (item: TreeRow) => (byTitle && item.kind === 'page' ? (pages.get(item.id)?.title ?? item.title) : nameOf(item.path));
  const visit = (item: TreeRow) => (item.kind === 'page' ? (source.visits[item.id] ?? 0) : 0);
  return (a, b) => {
    if ((a.kind === 'folder') !== (b.kind === 'folder')) return a.kind === 'folder' ? -1 : 1;
    if (source.sort === 'recentlyOpened') {
      const diff = visit(b) - visit(a);
      if (diff !== 0) return diff;
    }
    const byName = collator.compare(name(a), name(b));
    if (byName !== 0) return sign * byName;
    return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
  };
}

function sortRows(list: TreeRow[], stored: readonly string[] | undefined, sort: TreeSort, compare: (a: TreeRow, b: TreeRow) => number): TreeRow[] {
  list.sort(compare);
  if (sort !== 'manual' || !stored?.length) return list;
  const byKey = new Map(list.map((item) => [item.key, item]));
  const first: TreeRow[] = [];
  for (const key of stored) {
    const item = byKey.get(key);
    if (item) {
      first.push(item);
      byKey.delete(key);
    }
  }
  return [...first, ...list.filter((item) => byKey.has(item.key))];
}

/** The rows shown: depth first, descending into expanded folders and branches. */
export function visibleRows(roots: readonly TreeRow[], expanded: ReadonlySet<string>): TreeRow[] {
  const out: TreeRow[] = [];
  const stack: TreeRow[] = [];
  for (let i = roots.length - 1; i >= 0; i--) stack.push(roots[i]!);
  while (stack.length) {
    const item = stack.pop()!;
    out.push(item);
    if (item.opens !== null && expanded.has(item.opens)) {
      for (let i = item.children.length - 1; i >= 0; i--) stack.push(item.children[i]!);
    }
  }
  return out;
}

/**
 * Keeps the last forest while its inputs are unchanged: the window renders on every keystroke,
 * and the tree must not be rebuilt for one.
 */
export class TreeModel {
  private inputs: readonly unknown[] | null = null;
  private forest: TreeForest | null = null;
  private shownFor: { roots: readonly TreeRow[]; expanded: readonly string[]; rows: TreeRow[] }[] = [];
  builds = 0;

  build(inputs: readonly unknown[], source: () => TreeSource): TreeForest {
    if (this.forest && this.inputs && sameInputs(this.inputs, inputs)) return this.forest;
    this.inputs = inputs;
    this.forest = buildForest(source());
    this.shownFor = [];
    this.builds++;
    return this.forest;
  }

  /** The visible rows of one scope: the same array while forest and expansion are unchanged. */
  visible(roots: readonly TreeRow[], expanded: readonly string[]): TreeRow[] {
    const held = this.shownFor.find((entry) => entry.roots === roots);
    if (held && held.expanded === expanded) return held.rows;
    const rows = visibleRows(roots, new Set(expanded));
    if (held) Object.assign(held, { expanded, rows });
    else this.shownFor.push({ roots, expanded, rows });
    return rows;
  }
}

function sameInputs(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}
