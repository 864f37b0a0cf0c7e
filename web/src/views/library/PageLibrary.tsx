// The `catalog` tab, "Library": the project's pages by section with a search, page branches
// that expand in place and 40 rows at a time; or the properties view. Its state is the nav
// record's `catalog`, kept per project.

import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, Clock, FileText, Globe, Lock, MoreHorizontal, Search, Sparkles, Star } from 'lucide-react';
import type { Work } from '../../workspace/work/work';
import { shownName } from '../../shell/ui/name';
import { Loading } from '../../shell/ui/controls';
import { useRoom, type RoomContextValue } from '../room/context';
import type { Text } from '../room/messages';
import type { ViewProps } from '../room/registry';
import type { Tab } from '../room/work';
import { scopeOf } from '../sidebar/source';
import { itemMenu } from '../tabs/itemMenu';
import { collatorOf, fullTime, libraryPages, OPEN_IN, readCatalog, ROWS_STEP, SEARCH_LIMIT, searchKey, sectionPages, SECTIONS, shownRows, timeText, type CatalogState, type LibraryPage, type OpenIn, type PageSource, type Section } from './model';
import { libraryText } from './messages';
import './library.css';

const PropertiesView = lazy(() => import('./PropertiesView').then((module) => ({ default: module.PropertiesView })));

const ICONS: Record<Section, React.ReactNode> = {
  recent: <Clock aria-hidden />,
  favorites: <Star aria-hidden />,
  shared: <Globe aria-hidden />,
  private: <Lock aria-hidden />,
  all: <FileText aria-hidden />,
  skills: <Sparkles aria-hidden />,
};

/** The pages readable in this window, as the library lists them. */
export function pageSources(w: Work): PageSource[] {
  const modified = new Map<string, number>();
  for (const file of w.files) if (!file.dir) modified.set(file.path, file.modified);
  const visits = (w.nav.pageVisits as Record<string, number> | undefined) ?? {};
  const people = new Map<string, string>();
  for (const person of w.data.people as { id?: unknown; name?: unknown }[]) {
    if (typeof person?.id === 'string' && typeof person.name === 'string') people.set(person.id, person.name);
  }
  return w.pages
    .filter((page) => !page.missing)
    .map((page) => ({
      id: page.id,
      path: page.path,
      scope: scopeOf(w, page.shared),
      author: page.shared && typeof page.createdBy === 'string' ? (people.get(page.createdBy) ?? null) : null,
      edited: page.shared ? (page.editedAt ?? null) : (modified.get(page.path) ?? page.seen?.modified ?? null),
      visited: visits[page.id] ?? null,
    }));
}

export function PageLibrary(_props: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => libraryText(c.locale, c.t), [c.locale, c.t]);
  if (c.s.work !== (w as unknown)) return null;
  if (w.state === 'expired' && !w.folder) {
    return (
      <div className="empty">
        <p>{t('expired')}</p>
      </div>
    );
  }
  if (w.inspectingFolder) return <Loading className="library-loading" />;
  const catalog = readCatalog(w.nav.catalog, w.data.id);
  const save = (next: CatalogState) => {
    w.model.nav('user', (nav) => (nav.catalog = next), 'shown');
  };
  const properties = catalog.library.properties;
  return (
    <section className="page-library" aria-label={t('library')}>
      <header className="library-head">
        <h1>{t('library')}</h1>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => save({ ...catalog, library: { ...catalog.library, properties: !properties } })}>
          {properties ? t('backToLibrary') : t('viewsAndProperties')}
        </button>
      </header>
      {properties ? (
        <Suspense fallback={<Loading />}>
          <PropertiesView catalog={catalog} save={save} t={t} />
        </Suspense>
      ) : (
        <SectionsView catalog={catalog} save={save} t={t} />
      )}
    </section>
  );
}

function SectionsView({ catalog, save, t }: { catalog: CatalogState; save: (next: CatalogState) => void; t: Text }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const section = catalog.library.section;
  const [query, setQuery] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [limit, setLimit] = useState(ROWS_STEP);
  const field = useRef<HTMLInputElement>(null);
  const collator = collatorOf(c.locale);
  const recent = w
    .recentTabs()
    .filter((tab) => tab.kind === 'page')
    .map((tab) => tab.id);
  const favorites = (w.nav.favorites as Tab[]).filter((tab) => tab.kind === 'page').map((tab) => tab.id);
  const recentKey = recent.join();
  const favoritesKey = favorites.join();
  // Rebuilt on a change of the tree, the visits or the locale only: the window renders on every key.
  const all = useMemo(() => libraryPages(pageSources(w)), [w, w.treeVersion, w.headingNamesVersion, w.nav.pageVisits, w.data.people]);
  const listed = useMemo(() => sectionPages(all, section, { recent, favorites }, collator), [all, section, recentKey, favoritesKey, collator]);
  // The rows without a search are kept apart from the search's: the key that empties the field
  // shows them again without walking every page's branch once more.
  const tree = useMemo(() => shownRows(listed, all, section, '', expanded, collator), [listed, all, section, expanded, collator]);
  const searching = searchKey((query ?? '').trim()) !== '';
  const rows = useMemo(() => (searching ? shownRows(listed, all, section, query ?? '', expanded, collator) : tree), [searching, tree, listed, all, section, query, expanded, collator]);
  useEffect(() => setLimit(ROWS_STEP), [section, query]);
  useEffect(() => {
    if (query !== null) field.current?.focus();
  }, [query !== null]);

  const choose = (next: Section) => save({ ...catalog, library: { ...catalog.library, section: next } });
  const openIn = catalog.library.openIn[section] ?? 'full';
  const toggle = useCallback(
    (id: string) =>
      setExpanded((held) => {
        const next = new Set(held);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );
  const now = Date.now();
  const shown = rows.slice(0, limit);
  const empty = query ? t('noMatches') : section === 'recent' ? t('emptyRecent') : section === 'favorites' ? t('emptyFavorites') : section === 'skills' ? t('emptySkills') : t('emptySection');
  return (
    <>
      <div className="library-toolbar">
        <div className="segmented" role="radiogroup" aria-label={t('sections')}>
          {SECTIONS.map((key) => (
            <button key={key} type="button" role="radio" aria-checked={key === section} className={key === section ? 'selected' : undefined} onClick={() => choose(key)}>
              {ICONS[key]}
              <span>{t(`section.${key}`)}</span>
            </button>
          ))}
        </div>
        <div className="library-tools">
          {query === null ? (
            <button type="button" className="icon-button size-sm" aria-label={t('searchPages')} onClick={() => setQuery('')}>
              <Search aria-hidden />
            </button>
          ) : (
            <input
              ref={field}
              type="search"
              className="input size-sm library-search"
              placeholder={t('nameOrPath')}
              aria-label={t('nameOrPath')}
              maxLength={SEARCH_LIMIT}
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== 'Escape') return;
                event.preventDefault();
                event.stopPropagation();
                setQuery(null);
              }}
            />
          )}
          <label className="library-open-in">
            <span>{t('openPagesIn')}</span>
            <select
              className="select size-sm"
              value={openIn}
              onChange={(event) => save({ ...catalog, library: { ...catalog.library, openIn: { ...catalog.library.openIn, [section]: event.target.value as OpenIn } } })}
            >
              {OPEN_IN.map((mode) => (
                <option key={mode} value={mode}>
                  {t(`openIn.${mode}`)}
                </option>
              ))}
            </select>
          </label>
        </div>
      </div>
      {rows.length === 0 ? (
        <div className="library-empty">
          <p>{empty}</p>
          {section !== 'all' && (
            <button type="button" className="btn btn-secondary size-sm" onClick={() => choose('all')}>
              {t('section.all')}
            </button>
          )}
        </div>
      ) : (
        <table className="library-table">
          <thead>
            <tr>
              <th scope="col">{t('pageName')}</th>
              <th scope="col">{t('createdBy')}</th>
              <th scope="col">{t('source')}</th>
              <th scope="col">{t('lastEdited')}</th>
              <th scope="col">{t('lastVisited')}</th>
              <th scope="col" className="library-more-column" />
            </tr>
          </thead>
          <tbody>
            {/* Rows are keyed by place: the first key of a search changes every row shown, and a
                row that takes new text costs far less than one made anew. */}
            {shown.map((row, place) => (
              <LibraryRow key={place} c={c} t={t} row={row} now={now} openIn={openIn} toggle={toggle} />
            ))}
          </tbody>
        </table>
      )}
      {rows.length > shown.length && (
        <button type="button" className="btn btn-quiet size-sm library-show-more" onClick={() => setLimit((held) => held + ROWS_STEP)}>
          {t('showMore')}
        </button>
      )}
    </>
  );
}

interface RowProps {
  c: RoomContextValue;
  t: Text;
  row: { page: LibraryPage; depth: number; expandable: boolean; expanded: boolean };
  now: number;
  openIn: OpenIn;
  toggle: (id: string) => void;
}

const MINUTE = 60_000;

/**
 * A row draws again only when what it shows changed: a key in the search keeps the rows still
 * listed as they are, and the times it shows move on by the minute.
 */
function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    a.c === b.c &&
    a.t === b.t &&
    a.openIn === b.openIn &&
    a.toggle === b.toggle &&
    a.row.page === b.row.page &&
    a.row.depth === b.row.depth &&
    a.row.expandable === b.row.expandable &&
    a.row.expanded === b.row.expanded &&
    Math.floor(a.now / MINUTE) === Math.floor(b.now / MINUTE)
  );
}

const LibraryRow = memo(function LibraryRow({ c, t, row, now, openIn, toggle }: RowProps) {
  const { page, depth } = row;
  const name = shownName(page.name);
  const time = (value: number | null) => (
    <td title={fullTime(value, c.locale)}>{timeText(value, now, c.locale, t('justNow')) ?? '—'}</td>
  );
  return (
    <tr data-page={page.id}>
      <td className="library-name-cell">
        <span className="library-name" style={{ paddingInlineStart: `min(${depth * 1.25}rem, 27%)` }}>
          {row.expandable ? (
            <button type="button" className="icon-button size-sm library-disclosure" aria-expanded={row.expanded} aria-label={t(row.expanded ? 'collapse' : 'expand', name)} onClick={() => toggle(page.id)}>
              {row.expanded ? <ChevronDown aria-hidden /> : <ChevronRight aria-hidden />}
            </button>
          ) : (
            <span className="library-disclosure-space" />
          )}
          <button type="button" className="library-open" title={page.path} onClick={() => c.openPage(page.id, openIn)}>
            {name}
          </button>
        </span>
      </td>
      <td>{page.author ?? '—'}</td>
      <td className="library-folder">{page.folder === '' ? '—' : shownName(page.folder)}</td>
      {time(page.edited)}
      {time(page.visited)}
      <td className="library-more-column">
        <button
          type="button"
          className="icon-button size-sm"
          aria-label={t('more', name)}
          onClick={(event) => {
            const box = event.currentTarget.getBoundingClientRect();
            c.menu({ label: name, at: { x: box.left, y: box.bottom + 4 }, items: itemMenu(c, { kind: 'page', id: page.id }) });
          }}
        >
          <MoreHorizontal aria-hidden />
        </button>
      </td>
    </tr>
  );
}, sameRow);
