// The library's properties view: the pages of one scope with their properties as a table or a
// gallery, searched, filtered and sorted, 40 a page; "Load properties" for the rows not known
// yet; "Set property" for the selected rows and one value edited in place.

import { useEffect, useMemo, useRef, useState } from 'react';
import { ArrowDownNarrowWide, ArrowUpNarrowWide, Filter as FilterIcon, Plus } from 'lucide-react';
import { errorCode, QuillfenError } from '../../shell/host/errors';
import { shownName } from '../../shell/ui/name';
import { pageProperties } from '../../workspace/links/properties';
import { restoreCachedDoc, type Work } from '../../workspace/work/work';
import { Dialog, ErrorLine, FormActions } from '../popups/Dialog';
import { useRoom, type RoomContextValue } from '../room/context';
import type { Text } from '../room/messages';
import { loadProperties, LOAD_ROWS } from './loadprops';
import { collatorOf, OPEN_IN, readCatalog, type CatalogState, type OpenIn } from './model';
import {
  FILTER_OPS,
  firstTextLine,
  keysAndFolders,
  matchRows,
  MAX_COLUMNS,
  MAX_FILTERS,
  pageAt,
  PAGE_SIZE,
  QUERY_LIMIT,
  readViewState,
  shownColumns,
  VALUE_LIMIT,
  type Filter,
  type PropertyRow,
  type ViewState,
} from './properties';
import { MAX_ROWS, setProperty, showPage, showWindow, writableRow } from './setproperty';

const RECOMPUTE_MS = 180;
const KEYS_SHOWN = 120;

const TEXT = /\.(md|markdown|txt)$/i;

function rowsOf(w: Work): PropertyRow[] {
  return w.pages
    .filter((page) => !page.missing && !page.shared)
    .map((page) => {
      const slash = page.path.lastIndexOf('/');
      return {
        id: page.id,
        path: page.path,
        name: page.headingName || page.path.slice(slash + 1).replace(TEXT, ''),
        folder: slash < 0 ? '' : page.path.slice(0, slash),
        properties: pageProperties(w, page),
      };
    });
}

/** A value that follows the given one 180 ms after it last changed. */
function useSettled<T>(value: T): T {
  const [held, setHeld] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setHeld(value), RECOMPUTE_MS);
    return () => clearTimeout(timer);
  }, [value]);
  return held;
}

interface Props {
  catalog: CatalogState;
  save: (next: CatalogState) => void;
  t: Text;
}

export function PropertiesView({ catalog, save, t }: Props) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const collator = collatorOf(c.locale);
  const state = readViewState(catalog.local);
  const setState = (patch: Partial<ViewState>) => save({ ...catalog, local: { ...state, ...patch } });
  const [loaded, setLoaded] = useState(0);
  const changes = useSettled(`${w.version}:${w.treeVersion}:${loaded}`);
  const rows = useMemo(() => rowsOf(w), [w, changes]);
  const { keys, folders } = useMemo(() => keysAndFolders(rows, collator), [rows, collator]);
  const matched = useMemo(() => matchRows(rows, state, collator), [rows, JSON.stringify(state), collator]);
  const page = pageAt(matched.results.length, state.offset);
  const shown = matched.results.slice(page.offset, page.last);
  const columns = shownColumns(state, keys);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [dialog, setDialog] = useState<null | 'filters' | 'columns' | { rows: readonly string[] }>(null);
  const [status, setStatus] = useState<string | null>(null);
  const failed = useRef(new Set<string>());
  const loading = useRef(false);
  const openIn: OpenIn = state.openIn[state.mode] ?? 'full';
  const filtersOn = state.query !== '' || state.folder !== '' || state.filters.length > 0;
  const missingRows = rows.filter((row) => row.properties === undefined && !failed.current.has(row.id));
  const writable = (id: string) => writableRow(w, id);

  const loadMissing = async () => {
    if (loading.current) return;
    loading.current = true;
    const view = JSON.stringify(state);
    const access = w.accessSignal;
    const current = () => c.s.work === (w as unknown) && !w.isClosed && w.accessSignal === access && !access.aborted && JSON.stringify(readViewState(readCatalog(w.nav.catalog, w.data.id).local)) === view;
    try {
      const result = await loadProperties(w, missingRows.map((row) => row.id), restoreCachedDoc, current, () => setLoaded((n) => n + 1));
      for (const id of result.unreadable) failed.current.add(id);
      if (result.unreadable.length > 0) w.report(new QuillfenError('storage'));
    } finally {
      loading.current = false;
    }
  };

  const run = (fn: () => Promise<unknown>) => {
    setStatus(null);
    fn().catch((e: unknown) => w.report(e));
  };

  return (
    <div className="library-properties">
      <div className="library-toolbar properties-toolbar">
        <input
          type="search"
          className="input size-sm"
          placeholder={t('nameOrProperty')}
          aria-label={t('nameOrProperty')}
          maxLength={QUERY_LIMIT}
          value={state.query}
          onChange={(event) => setState({ query: event.target.value, offset: 0 })}
        />
        <div className="segmented" role="radiogroup" aria-label={t('viewsAndProperties')}>
          {(['table', 'gallery'] as const).map((mode) => (
            <button key={mode} type="button" role="radio" aria-checked={state.mode === mode} className={state.mode === mode ? 'selected' : undefined} onClick={() => setState({ mode })}>
              {t(mode)}
            </button>
          ))}
        </div>
        <select className="select size-sm" aria-label={t('openPagesIn')} value={openIn} onChange={(event) => setState({ openIn: { ...state.openIn, [state.mode]: event.target.value as OpenIn } })}>
          {OPEN_IN.map((mode) => (
            <option key={mode} value={mode}>
              {t(`openIn.${mode}`)}
            </option>
          ))}
        </select>
        <select className="select size-sm" aria-label={t('folder')} value={state.folder} onChange={(event) => setState({ folder: event.target.value, offset: 0 })}>
          <option value="">{t('allFolders')}</option>
          {folders.map((folder) => (
            <option key={folder} value={folder}>
              {shownName(folder)}
            </option>
          ))}
        </select>
        <select className="select size-sm" aria-label={t('sortBy')} value={state.sort} onChange={(event) => setState({ sort: event.target.value })}>
          <option value="name">{t('sortName')}</option>
          <option value="path">{t('sortPath')}</option>
          {keys.map((key) => (
            <option key={key} value={`:${key}`}>
              {shownName(key)}
            </option>
          ))}
        </select>
        <button type="button" className="icon-button size-sm" aria-label={state.desc ? t('sortDescending') : t('sortAscending')} title={state.desc ? t('sortDescending') : t('sortAscending')} onClick={() => setState({ desc: !state.desc })}>
          {state.desc ? <ArrowUpNarrowWide aria-hidden /> : <ArrowDownNarrowWide aria-hidden />}
        </button>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setDialog('filters')}>
          <FilterIcon aria-hidden />
          <span>{state.filters.length > 0 ? t('filterCount', state.filters.length) : t('filter')}</span>
        </button>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setDialog('columns')}>
          {t('propertiesCount', columns.length, keys.length)}
        </button>
        {filtersOn && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => setState({ query: '', folder: '', filters: [], offset: 0 })}>
            {t('clearFilters')}
          </button>
        )}
      </div>
      <div className="properties-summary" role="status">
        <span>
          {t('results')} <strong className="results-count">{matched.results.length}</strong>
        </span>
        <span>
          {t('propertiesLoaded')} <strong>{`${matched.total - matched.missing}/${matched.total}`}</strong>
        </span>
        {matched.missing > 0 &&
          (c.index?.indexing ? (
            <span>{t('indexing')}</span>
          ) : (
            missingRows.length > 0 && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => run(loadMissing)}>
                {t('loadProperties', Math.min(LOAD_ROWS, missingRows.length))}
              </button>
            )
          ))}
        {matched.missing > 0 && <span className="properties-note">{t('incomplete')}</span>}
        {status && <span className="properties-status">{status}</span>}
      </div>
      {selected.size > 0 && (
        <div className="properties-selection">
          <button type="button" className="btn btn-primary size-sm" onClick={() => setDialog({ rows: [...selected] })}>
            {t('setProperty')}
          </button>
        </div>
      )}
      {state.mode === 'table' ? (
        <table className="library-table properties-table">
          <thead>
            <tr>
              <th scope="col" className="select-column">
                <input
                  type="checkbox"
                  aria-label={t('onThisPage')}
                  checked={shown.length > 0 && shown.filter((row) => writable(row.id)).every((row) => selected.has(row.id)) && shown.some((row) => writable(row.id))}
                  onChange={(event) => setSelected(event.target.checked ? new Set(shown.filter((row) => writable(row.id)).slice(0, MAX_ROWS).map((row) => row.id)) : new Set())}
                />
              </th>
              <th scope="col">{t('page')}</th>
              <th scope="col">{t('folder')}</th>
              {columns.map((key) => (
                <th key={key} scope="col">
                  {shownName(key)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => (
              <tr key={row.id} data-page={row.id}>
                <td className="select-column">
                  {writable(row.id) && (
                    <input
                      type="checkbox"
                      aria-label={t('selectRow', row.name)}
                      checked={selected.has(row.id)}
                      onChange={(event) =>
                        setSelected((held) => {
                          const next = new Set(held);
                          if (event.target.checked && next.size < MAX_ROWS) next.add(row.id);
                          else next.delete(row.id);
                          return next;
                        })
                      }
                    />
                  )}
                </td>
                <td>
                  <span className="property-page">
                    <button type="button" className="library-open" title={row.path} onClick={() => c.openPage(row.id, openIn)}>
                      {shownName(row.name)}
                    </button>
                    {writable(row.id) && (
                      <button type="button" className="icon-button size-sm property-add" aria-label={`${t('addField')} · ${shownName(row.name)}`} title={t('addField')} onClick={() => setDialog({ rows: [row.id] })}>
                        <Plus aria-hidden />
                      </button>
                    )}
                  </span>
                </td>
                <td className="library-folder">{row.folder === '' ? '—' : shownName(row.folder)}</td>
                {columns.map((key) => (
                  <td key={key} className="property-cell">
                    <ValueCell c={c} t={t} row={row} field={key} writable={writable(row.id)} done={(count) => setStatus(t('pagesUpdated', count))} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <ul className="properties-gallery">
          {shown.map((row) => (
            <GalleryCard key={row.id} c={c} row={row} columns={columns} openIn={openIn} />
          ))}
        </ul>
      )}
      {matched.results.length > PAGE_SIZE && (
        <div className="properties-pager">
          <button type="button" className="btn btn-quiet size-sm" disabled={page.offset === 0} onClick={() => setState({ offset: Math.max(0, page.offset - PAGE_SIZE) })}>
            {t('previousPage')}
          </button>
          <span>{`${page.first}–${page.last} / ${matched.results.length}`}</span>
          <button type="button" className="btn btn-quiet size-sm" disabled={page.last >= matched.results.length} onClick={() => setState({ offset: page.offset + PAGE_SIZE })}>
            {t('next')}
          </button>
        </div>
      )}
      {dialog === 'filters' && <FiltersDialog t={t} keys={keys} filters={state.filters} close={() => setDialog(null)} apply={(filters) => setState({ filters, offset: 0 })} />}
      {dialog === 'columns' && <ColumnsDialog t={t} keys={keys} columns={columns} close={() => setDialog(null)} apply={(next) => setState({ columns: next })} />}
      {typeof dialog === 'object' && dialog !== null && (
        <SetPropertyDialog
          c={c}
          t={t}
          keys={keys}
          rows={[...matched.results, ...rows].filter((row, index, all) => dialog.rows.includes(row.id) && all.findIndex((held) => held.id === row.id) === index)}
          close={() => setDialog(null)}
          done={(key, count) => {
            setDialog(null);
            setSelected(new Set());
            setStatus(t('pagesUpdated', count));
            if (count > 0 && !columns.includes(key) && columns.length < MAX_COLUMNS) setState({ columns: [...columns, key] });
          }}
        />
      )}
    </div>
  );
}

/** One value, edited in place: a two-line field; Enter saves, Shift+Enter breaks the line, Escape cancels. */
function ValueCell({ c, t, row, field, writable, done }: { c: RoomContextValue; t: Text; row: PropertyRow; field: string; writable: boolean; done: (count: number) => void }) {
  const w = c.w as unknown as Work;
  const value = row.properties?.get(field);
  const [editing, setEditing] = useState<{ text: string; shown: ReturnType<typeof showPage> } | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (editing) {
    const commit = () => {
      const text = editing.text;
      if (text === (value ?? '')) {
        setEditing(null);
        return;
      }
      setProperty(showWindow(w, 'local'), [editing.shown], field, text, () => c.s.work as unknown as Work | null).then(
        (count) => {
          setEditing(null);
          done(count);
        },
        (e: unknown) => setError(errorCode(e)),
      );
    };
    return (
      <>
        <textarea
          className="input property-input"
          rows={2}
          autoFocus
          maxLength={VALUE_LIMIT}
          aria-label={`${shownName(field)} · ${shownName(row.name)}`}
          value={editing.text}
          onChange={(event) => setEditing({ ...editing, text: event.target.value })}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey) {
              event.preventDefault();
              commit();
            } else if (event.key === 'Escape') {
              event.preventDefault();
              event.stopPropagation();
              setEditing(null);
              setError(null);
            }
          }}
        />
        <ErrorLine error={error} />
      </>
    );
  }
  const label = value === undefined || value === '' ? '—' : value;
  if (!writable) return <span className="property-value">{label}</span>;
  return (
    <button
      type="button"
      className={`property-value${value === undefined || value === '' ? ' empty' : ''}`}
      aria-label={`${shownName(field)} · ${shownName(row.name)}`}
      onClick={() => {
        setError(null);
        setEditing({ text: value ?? '', shown: showPage(w, row.id, field) });
      }}
    >
      {label}
    </button>
  );
}

function GalleryCard({ c, row, columns, openIn }: { c: RoomContextValue; row: PropertyRow; columns: readonly string[]; openIn: OpenIn }) {
  const w = c.w as unknown as Work;
  const doc = w.docs.get(row.id);
  const line = doc ? firstTextLine(doc.text) : '';
  return (
    <li className="gallery-card" data-page={row.id}>
      <button type="button" className="library-open" title={row.path} onClick={() => c.openPage(row.id, openIn)}>
        {shownName(row.name)}
      </button>
      <span className="library-folder">{row.folder === '' ? '—' : shownName(row.folder)}</span>
      {line && <p className="gallery-line">{line}</p>}
      <dl>
        {columns
          .filter((key) => row.properties?.get(key))
          .map((key) => (
            <div key={key}>
              <dt>{shownName(key)}</dt>
              <dd>{row.properties!.get(key)}</dd>
            </div>
          ))}
      </dl>
    </li>
  );
}

function FiltersDialog({ t, keys, filters, close, apply }: { t: Text; keys: readonly string[]; filters: readonly Filter[]; close: () => void; apply: (filters: Filter[]) => void }) {
  const [list, setList] = useState<Filter[]>(filters.length > 0 ? [...filters] : []);
  const needsValue = (filter: Filter) => filter.op === 'contains' || filter.op === 'equals';
  const valid = list.every((filter) => filter.key !== '' && (!needsValue(filter) || filter.value.trim() !== '') && filter.value.length <= VALUE_LIMIT);
  const change = (index: number, patch: Partial<Filter>) => setList((held) => held.map((filter, at) => (at === index ? { ...filter, ...patch } : filter)));
  return (
    <Dialog
      title={t('propertyFilters')}
      close={close}
      size="wide"
      className="filters-dialog"
      onSubmit={() => {
        if (!valid) return;
        apply(list.map((filter) => (needsValue(filter) ? filter : { ...filter, value: '' })));
        close();
      }}
    >
      <p className="dialog-message">{t('matchEvery')}</p>
      {list.map((filter, index) => (
        <div key={index} className="filter-row">
          <select className="select size-sm" aria-label={t('property')} value={filter.key} onChange={(event) => change(index, { key: event.target.value })}>
            <option value="" disabled>
              {t('property')}
            </option>
            {keys.map((key) => (
              <option key={key} value={key}>
                {shownName(key)}
              </option>
            ))}
          </select>
          <select className="select size-sm" aria-label={t('condition')} value={filter.op} onChange={(event) => change(index, { op: event.target.value as Filter['op'] })}>
            {FILTER_OPS.map((op) => (
              <option key={op} value={op}>
                {t(`op.${op}`)}
              </option>
            ))}
          </select>
          {needsValue(filter) && (
            <input className="input size-sm" aria-label={t('value')} required maxLength={VALUE_LIMIT} value={filter.value} onChange={(event) => change(index, { value: event.target.value })} />
          )}
          <button type="button" className="btn btn-quiet size-sm" onClick={() => setList((held) => held.filter((_, at) => at !== index))}>
            {t('removeCondition')}
          </button>
        </div>
      ))}
      {list.length < MAX_FILTERS && (
        <button type="button" className="btn btn-secondary size-sm" disabled={keys.length === 0} onClick={() => setList((held) => [...held, { key: keys[0] ?? '', op: 'contains', value: '' }])}>
          {t('addCondition')}
        </button>
      )}
      <FormActions back={close} submit={t('apply')} disabled={!valid} />
    </Dialog>
  );
}

function ColumnsDialog({ t, keys, columns, close, apply }: { t: Text; keys: readonly string[]; columns: readonly string[]; close: () => void; apply: (columns: string[]) => void }) {
  const [search, setSearch] = useState('');
  const on = new Set(columns);
  const wanted = search.trim().toLowerCase();
  const matching = keys.filter((key) => key.toLowerCase().includes(wanted));
  const listed = matching.slice(0, KEYS_SHOWN);
  const set = (next: string[]) => apply(keys.filter((key) => next.includes(key)).slice(0, MAX_COLUMNS));
  return (
    <Dialog title={t('visibleProperties')} close={close} className="columns-dialog">
      <input type="search" className="input size-sm" aria-label={t('searchKeys')} placeholder={t('searchKeys')} value={search} onChange={(event) => setSearch(event.target.value)} />
      <div className="columns-actions">
        <button type="button" className="btn btn-quiet size-sm" onClick={() => set(keys.slice(0, MAX_COLUMNS))}>
          {keys.length > MAX_COLUMNS ? t('first24') : t('selectAll')}
        </button>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => apply([])}>
          {t('hideAll')}
        </button>
        <span>{t('shownOf24', columns.length)}</span>
      </div>
      <div className="columns-list">
        {listed.map((key) => (
          <label key={key} className="check-row">
            <input
              type="checkbox"
              checked={on.has(key)}
              disabled={!on.has(key) && on.size >= MAX_COLUMNS}
              onChange={(event) => set(event.target.checked ? [...columns, key] : columns.filter((held) => held !== key))}
            />
            <span>{shownName(key)}</span>
          </label>
        ))}
      </div>
      {matching.length > KEYS_SHOWN && <p className="dialog-message">{t('first120')}</p>}
      <div className="dialog-actions">
        <button type="button" className="btn btn-primary" onClick={close}>
          {t('close')}
        </button>
      </div>
    </Dialog>
  );
}

function SetPropertyDialog({ c, t, keys, rows, close, done }: { c: RoomContextValue; t: Text; keys: readonly string[]; rows: readonly PropertyRow[]; close: () => void; done: (key: string, count: number) => void }) {
  const w = c.w as unknown as Work;
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // What the dialog shows of each row, for the key being typed; the write compares it again.
  const shown = useMemo(() => (key.trim() === '' ? [] : rows.map((row) => showPage(w, row.id, key.trim()))), [rows, key, w]);
  const window = useRef(showWindow(w, 'local')).current;
  const replacing = shown.filter((row) => row.value !== null && row.value !== value).length;
  const changing = shown.filter((row) => row.value !== value).length;
  const save = () => {
    if (busy || changing === 0) return;
    setBusy(true);
    setError(null);
    setProperty(window, shown, key.trim(), value, () => c.s.work as unknown as Work | null).then(
      (count) => done(key.trim(), count),
      (e: unknown) => {
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };
  return (
    <Dialog title={t('setProperty')} close={close} className="set-property-dialog" onSubmit={save}>
      <label className="field">
        <span>{t('fieldName')}</span>
        <input className="input" list="library-keys" maxLength={100} value={key} onChange={(event) => setKey(event.target.value)} />
        <datalist id="library-keys">
          {keys.map((known) => (
            <option key={known} value={known} />
          ))}
        </datalist>
      </label>
      <label className="field">
        <span>{t('value')}</span>
        <input className="input" maxLength={VALUE_LIMIT} value={value} onChange={(event) => setValue(event.target.value)} />
      </label>
      <p className="dialog-message">{t('replaceValues', replacing)}</p>
      <ul className="set-property-rows">
        {rows.map((row, index) => (
          <li key={row.id}>
            <span>{shownName(row.name)}</span>
            <span className="library-folder">{shown[index]?.value ?? '—'}</span>
          </li>
        ))}
      </ul>
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('save')} disabled={busy || key.trim() === '' || value.trim() === '' || changing === 0} />
    </Dialog>
  );
}

