// The library's pages view without React: the pages readable in this window, the six sections,
// the search, and page branches expanded under their heading page. Names sort with one locale
// collator; the lists are rebuilt only when the tree, the navigation or the locale change.

declare module '../../workspace/records/records' {
  interface NavState {
    /** As stored: `readCatalog` reads it. */
    catalog?: unknown;
  }
}

export type Section = 'recent' | 'favorites' | 'shared' | 'private' | 'all' | 'skills';
export const SECTIONS: readonly Section[] = ['recent', 'favorites', 'shared', 'private', 'all', 'skills'];
export type OpenIn = 'full' | 'side' | 'center';
export const OPEN_IN: readonly OpenIn[] = ['full', 'side', 'center'];

export const SEARCH_LIMIT = 240;
export const ROWS_STEP = 40;
/** Times beyond this many milliseconds from the epoch are not shown. */
const TIME_LIMIT = 8.64e15;

export interface LibraryPage {
  readonly id: string;
  readonly path: string;
  /** The file name without its extension. */
  readonly name: string;
  readonly scope: 'shared' | 'private';
  /** The page's folder, empty at the top. */
  readonly folder: string;
  readonly author: string | null;
  readonly edited: number | null;
  readonly visited: number | null;
  /** The page heading the branch this page is in. */
  readonly parent: string | null;
  /** The path as the search compares it. */
  readonly key: string;
}

export interface PageSource {
  readonly id: string;
  readonly path: string;
  readonly scope: 'shared' | 'private';
  readonly author?: string | null;
  readonly edited?: number | null;
  readonly visited?: number | null;
}

const TEXT = /\.(md|markdown|txt)$/i;
const BRANCH = ['.md', '.markdown'];

function folderOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

function shownTime(time: number | null | undefined): number | null {
  return typeof time === 'number' && Number.isFinite(time) && Math.abs(time) <= TIME_LIMIT ? time : null;
}

/**
 * The library's pages: a page X.md (or X.markdown) heads the pages of the folder X beside it on
 * the same side, unless two pages claim that folder, as in the page tree.
 */
export function libraryPages(sources: readonly PageSource[]): LibraryPage[] {
  const byPath = new Map<string, PageSource[]>();
  for (const page of sources) {
    const list = byPath.get(page.path);
    if (list) list.push(page);
    else byPath.set(page.path, [page]);
  }
  const head = (folder: string, scope: string): string | null => {
    if (folder === '') return null;
    const claims = BRANCH.flatMap((ext) => byPath.get(folder + ext) ?? []).filter((page) => page.scope === scope);
    return claims.length === 1 ? claims[0]!.id : null;
  };
  return sources.map((page) => {
    const folder = folderOf(page.path);
    return {
      id: page.id,
      path: page.path,
      name: page.path.slice(folder === '' ? 0 : folder.length + 1).replace(TEXT, ''),
      scope: page.scope,
      folder,
      author: page.author ?? null,
      edited: shownTime(page.edited),
      visited: shownTime(page.visited),
      parent: head(folder, page.scope),
      key: searchKey(page.path),
    };
  });
}

const collators = new Map<string, Intl.Collator>();

/** The one collator of a locale: numeric, base sensitivity. */
export function collatorOf(locale: string): Intl.Collator {
  let held = collators.get(locale);
  if (!held) {
    held = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
    collators.set(locale, held);
  }
  return held;
}

export function byName(collator: Intl.Collator): (a: LibraryPage, b: LibraryPage) => number {
  return (a, b) => collator.compare(a.name, b.name) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);
}

const SKILL = /(^|\/)skill\.md$/i;

/** Whether the section lists the page in its own order (recents, favourites) rather than by name. */
export function ownOrder(section: Section): boolean {
  return section === 'recent' || section === 'favorites';
}

/** The pages of a section: recents and favourites in their own order, the others by name. */
export function sectionPages(pages: readonly LibraryPage[], section: Section, order: { recent: readonly string[]; favorites: readonly string[] }, collator: Intl.Collator): LibraryPage[] {
  if (ownOrder(section)) {
    const byId = new Map(pages.map((page) => [page.id, page]));
    const seen = new Set<string>();
    const out: LibraryPage[] = [];
    for (const id of section === 'recent' ? order.recent : order.favorites) {
      const page = byId.get(id);
      if (page && !seen.has(id)) {
        seen.add(id);
        out.push(page);
      }
    }
    return out;
  }
  const kept = pages.filter((page) => (section === 'all' ? true : section === 'skills' ? SKILL.test(page.path) : page.scope === section));
  return kept.sort(byName(collator));
}

/** A search text as compared: NFC, lower case. */
export function searchKey(text: string): string {
  return text.normalize('NFC').toLowerCase();
}

export interface ShownRow {
  readonly page: LibraryPage;
  readonly depth: number;
  /** The page heads a branch with pages to show under it. */
  readonly expandable: boolean;
  readonly expanded: boolean;
}

/**
 * The rows drawn, before the limit: with a search, the matching pages flat; otherwise the
 * section's top pages and, under every expanded one, its child pages sorted the same way. In a
 * sorted section a child whose parent is listed shows only under it; in recents and favourites
 * every listed page stays on top and a branch shows only the children not listed there.
 */
export function shownRows(listed: readonly LibraryPage[], all: readonly LibraryPage[], section: Section, query: string, expanded: ReadonlySet<string>, collator: Intl.Collator): ShownRow[] {
  const wanted = searchKey(query.trim());
  if (wanted !== '') return listed.filter((page) => page.key.includes(wanted)).map((page) => ({ page, depth: 0, expandable: false, expanded: false }));
  const own = ownOrder(section);
  const listedIds = new Set(listed.map((page) => page.id));
  const pool = own ? all.filter((page) => !listedIds.has(page.id)) : listed;
  const children = new Map<string, LibraryPage[]>();
  for (const page of pool) {
    if (page.parent === null) continue;
    const list = children.get(page.parent);
    if (list) list.push(page);
    else children.set(page.parent, [page]);
  }
  const compare = byName(collator);
  for (const list of children.values()) list.sort(compare);
  const top = own ? listed : listed.filter((page) => page.parent === null || !listedIds.has(page.parent));
  const out: ShownRow[] = [];
  const walk = (page: LibraryPage, depth: number, path: Set<string>) => {
    const kids = children.get(page.id) ?? [];
    const open = kids.length > 0 && expanded.has(page.id);
    out.push({ page, depth, expandable: kids.length > 0, expanded: open });
    if (!open) return;
    // A branch never holds its own head, but a cycle of names must not loop.
    path.add(page.id);
    for (const kid of kids) if (!path.has(kid.id)) walk(kid, depth + 1, path);
    path.delete(page.id);
  };
  for (const page of top) walk(page, 0, new Set());
  return out;
}

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

// Formatters are costly to make: one of each kind per locale, shared by every row.
const formats = new Map<string, { relative: Intl.RelativeTimeFormat; date: Intl.DateTimeFormat; full: Intl.DateTimeFormat }>();

function formatsOf(locale: string) {
  let held = formats.get(locale);
  if (!held) {
    held = {
      relative: new Intl.RelativeTimeFormat(locale, { numeric: 'always' }),
      date: new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }),
      full: new Intl.DateTimeFormat(locale, { dateStyle: 'full', timeStyle: 'short' }),
    };
    formats.set(locale, held);
  }
  return held;
}

/** A time as the table shows it: "Just now", minutes, hours, else the date; null shows "—". */
export function timeText(time: number | null, now: number, locale: string, justNow: string): string | null {
  if (time === null) return null;
  const ago = now - time;
  if (ago >= 0 && ago < MINUTE) return justNow;
  const { relative, date } = formatsOf(locale);
  if (ago >= 0 && ago < HOUR) return relative.format(-Math.floor(ago / MINUTE), 'minute');
  if (ago >= 0 && ago < DAY) return relative.format(-Math.floor(ago / HOUR), 'hour');
  return date.format(time);
}

export function fullTime(time: number | null, locale: string): string | undefined {
  return time === null ? undefined : formatsOf(locale).full.format(time);
}

// ---------------------------------------------------------------------------
// Stored state: the nav record's `catalog`

export interface LibraryState {
  readonly section: Section;
  readonly properties: boolean;
  readonly openIn: Readonly<Partial<Record<Section, OpenIn>>>;
}

export interface CatalogState {
  readonly project: string;
  readonly scope: 'local' | 'shared';
  readonly library: LibraryState;
  readonly local?: unknown;
  readonly shared?: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored state when it is this project's and well formed; the defaults otherwise. */
export function readCatalog(value: unknown, project: string): CatalogState {
  const fresh: CatalogState = { project, scope: 'local', library: { section: 'recent', properties: false, openIn: {} } };
  if (!isObject(value) || value.project !== project) return fresh;
  const library = isObject(value.library) ? value.library : {};
  const openIn: Partial<Record<Section, OpenIn>> = {};
  if (isObject(library.openIn)) {
    for (const section of SECTIONS) {
      const mode = library.openIn[section];
      if (typeof mode === 'string' && (OPEN_IN as readonly string[]).includes(mode)) openIn[section] = mode as OpenIn;
    }
  }
  return {
    project,
    scope: value.scope === 'shared' ? 'shared' : 'local',
    library: {
      section: typeof library.section === 'string' && (SECTIONS as readonly string[]).includes(library.section) ? (library.section as Section) : 'recent',
      properties: library.properties === true,
      openIn,
    },
    local: value.local,
    shared: value.shared,
  };
}
