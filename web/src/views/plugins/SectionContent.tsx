// The records view of plugin sections, collection pages and linked collections: a toolbar, the
// rows in one of five views, the totals and the record dialog. Every action first asks the host
// whether it still shows the same section.

import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { sharedWriter } from '../../cloud/sync/guarded';
import { errorCode } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { RecordValue } from '../records/format';
import { listRecords, type ListedRecord } from '../records/list';
import type { Column } from '../records/save';
import { labelText, type FieldDef, type SectionDef, type ViewDef } from '../records/section';
import { columnWidths, formatNumber, formatValue, metricValue, PAGE_ROWS, readRules, shownFields, viewRows, type FieldKind, type Row, type RuleSet, type Sort } from '../records/view';
import { FilterDialog } from './FilterDialog';
import { pluginText } from './messages';
import { RecordDialog, type RelationTarget } from './RecordDialog';
import { useWorkVersion } from './usePlugins';
import './records.css';
import type { SectionSource } from './source';

export type { SectionSource };


export interface SectionContentProps {
  source: SectionSource;
  /** The key of this view's remembered state: a section id, `collection:<id>`, or a linked view's. */
  host: string;
  label: ReactNode;
  assertSource: () => void;
  /** Relation and rollup columns of a collection, computed over the listed records. */
  project?: (records: readonly ListedRecord[]) => Row[];
  /** The records each relation column may link to, asked for when the record dialog opens. */
  relationTargets?: () => ReadonlyMap<string, RelationTarget>;
  raw?: () => void;
  editSchema?: () => void;
  importCsv?: () => void;
  exportView?: (view: ViewDef, rows: readonly Row[], fields: readonly string[]) => Promise<void>;
  embedded?: { instance: string; initial?: string; open: () => void };
}

type NavMap = Record<string, unknown>;

function navMember(work: Work, key: 'pluginViews' | 'collectionFilters' | 'collectionLayouts' | 'collectionSorts' | 'collectionDays'): NavMap {
  const value = work.nav[key];
  if (typeof value === 'object' && value !== null && !Array.isArray(value)) return value as NavMap;
  const fresh: NavMap = {};
  work.nav[key] = fresh;
  return fresh;
}

function setNav(work: Work, key: Parameters<typeof navMember>[1], member: string, value: unknown): void {
  const map = navMember(work, key);
  if (value === undefined) delete map[member];
  else map[member] = value;
  void work.persistNav();
  work.render();
}

export function toRow(listed: ListedRecord): Row {
  return { page: listed.page.id, title: listed.record.title, archived: listed.record.archived, values: listed.record.values };
}

export function SectionContent(props: SectionContentProps) {
  const { source, host, assertSource } = props;
  const c = useRoom();
  const w = c.w as unknown as Work;
  const version = useWorkVersion(w);
  const index = c.index;
  const settled = useSyncExternalStore(
    useCallback((listener: () => void) => index?.subscribe(listener) ?? (() => {}), [index]),
    useCallback(() => (index ? index.settled : true), [index]),
  );
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const yesNo: [string, string] = [t('yes'), t('no')];
  const collection = source.id.startsWith('collection.');
  const canShare = !collection && !!w.folder && !!w.connection;
  const [sharedChoice, setShared] = useState(() => source.shared ?? !w.folder);
  const shared = collection ? !!source.shared : canShare ? sharedChoice : !w.folder;
  const [query, setQuery] = useState('');
  const [archive, setArchive] = useState(false);
  const [shown, setShown] = useState(PAGE_ROWS);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ kind: 'record'; row?: Row } | { kind: 'filter' } | { kind: 'layout' } | null>(null);
  const [memorySort, setMemorySort] = useState<Record<string, Sort | undefined>>({});

  const views = source.section.views;
  const storedView = navMember(w, 'pluginViews')[host];
  const view = views.find((v) => v.id === storedView) ?? views.find((v) => v.id === props.embedded?.initial) ?? views[0]!;
  const viewKey = `${host}:${view.id}`;

  const fields = useMemo(() => new Map(source.section.fields.map((f) => [f.id, f])), [source.section]);
  const kinds = useMemo(() => {
    const out = new Map<string, { kind: FieldKind; field?: FieldDef }>([['title', { kind: 'text' }]]);
    for (const f of source.section.fields) out.set(f.id, { kind: f.type, field: f });
    for (const col of source.columns ?? []) out.set(col.id, { kind: col.type });
    return out;
  }, [source]);

  const rules: RuleSet | undefined = collection ? readRules(navMember(w, 'collectionFilters')[viewKey], kinds) : undefined;
  const layout = collection ? (navMember(w, 'collectionLayouts')[viewKey] as { fields?: unknown; wrap?: unknown } | undefined) : undefined;
  const layoutFields = Array.isArray(layout?.fields) ? (layout.fields as unknown[]).filter((f): f is string => typeof f === 'string') : undefined;
  const storedSort = collection ? (navMember(w, 'collectionSorts')[viewKey] as Sort | undefined) : memorySort[view.id];
  const sort = storedSort && kinds.has(storedSort.field) && (storedSort.direction === 'asc' || storedSort.direction === 'desc') ? storedSort : undefined;

  // Read again when the workspace or the index changes, not on every key of the search.
  const { project } = props;
  const { list, all } = useMemo(() => {
    const list = listRecords(w, { id: source.id, folder: source.folder, shared });
    return { list, all: project ? project(list.records) : list.records.map(toRow) };
    // `version` and `settled` stand for the workspace's pages and texts the list reads.
  }, [w, version, settled, source.id, source.folder, shared, project]); // eslint-disable-line react-hooks/exhaustive-deps
  const rows = viewRows(all, source.section, view, { archive, rules, query, sort, locale: c.locale, yesNo });
  const visible = rows.slice(0, shown);
  const extra = (source.columns ?? []).map((col) => col.id);
  const columns = shownFields(source.section, view, layoutFields, extra);
  const pending = list.pending.local + list.pending.shared;
  const writable = !w.readOnly && (shared ? !!sharedWriter(c.s.live, w) && w.canEdit(true) : !!w.folder && w.canEdit(false));

  useEffect(() => setShown(PAGE_ROWS), [view.id, archive, shared]);

  const act = (fn: () => void | Promise<void>) => {
    setError(null);
    try {
      assertSource();
      const result = fn();
      if (result) result.catch((e: unknown) => setError(errorCode(e)));
    } catch (e) {
      setError(errorCode(e));
    }
  };

  const columnLabel = (id: string): string => {
    if (id === 'title') return t('name');
    const field = fields.get(id);
    if (field) return labelText(field.label, c.locale);
    const col = source.columns?.find((x) => x.id === id);
    return col ? labelText(col.label, c.locale) : id;
  };
  const cell = (row: Row, id: string): string => {
    const value = row.values.get(id);
    const field = fields.get(id);
    if (!field && typeof value === 'number') return formatNumber(value, c.locale);
    return formatValue(field, value, c.locale, yesNo);
  };
  const open = (row: Row) => act(() => setDialog({ kind: 'record', row }));
  const toggleSort = (field: string) =>
    act(() => {
      const next: Sort = sort?.field === field && sort.direction === 'asc' ? { field, direction: 'desc' } : { field, direction: 'asc' };
      if (collection) setNav(w, 'collectionSorts', viewKey, next);
      else setMemorySort((s) => ({ ...s, [view.id]: next }));
    });

  const body = (() => {
    if (rows.length === 0) return <p className="records-empty">{t('noRecords')}</p>;
    switch (view.type) {
      case 'table':
        return <TableRows rows={visible} columns={columns} kind={(id) => kinds.get(id)?.kind ?? 'text'} label={columnLabel} cell={cell} drawn={`${c.locale}\u0000${columns.join('\u0000')}`} section={source.section} sort={sort} toggle={toggleSort} open={open} t={t} wrap={layout?.wrap === true} />;
      case 'list':
        return (
          <ul className="records-list">
            {visible.map((row) => (
              <li key={row.page}>
                <button type="button" className="record-line" onClick={() => open(row)}>
                  <span className="record-title">{row.title}</span>
                  <span className="record-meta">{columns.map((id) => cell(row, id)).filter(Boolean).join(' · ')}</span>
                </button>
              </li>
            ))}
          </ul>
        );
      case 'gallery':
        return (
          <div className="records-gallery">
            {visible.map((row) => (
              <button type="button" key={row.page} className="record-card" onClick={() => open(row)}>
                <span className="record-title">{row.title}</span>
                {columns.map((id) => {
                  const text = cell(row, id);
                  return text ? (
                    <span key={id} className="record-field">
                      <span className="record-field-name">{columnLabel(id)}</span> {text}
                    </span>
                  ) : null;
                })}
              </button>
            ))}
          </div>
        );
      case 'board':
        return <BoardRows rows={visible} field={fields.get(view.groupBy ?? '')} open={open} locale={c.locale} t={t} />;
      case 'calendar':
        return <CalendarRows rows={visible} field={view.dateBy ?? ''} open={open} locale={c.locale} t={t} dayKey={collection ? viewKey : null} work={w} />;
    }
  })();

  const ruleCount = rules?.rules.length ?? 0;
  const metrics = source.section.metrics ?? [];
  return (
    <section className={`records${props.embedded ? ' records-embedded' : ''}`} aria-label={typeof props.label === 'string' ? props.label : undefined}>
      <header className="records-head">
        <h1 className="records-label">{props.label}</h1>
        {canShare && (
          <div className="segmented" role="group">
            <button type="button" aria-pressed={!shared} onClick={() => act(() => setShared(false))}>
              {t('onDisk')}
            </button>
            <button type="button" aria-pressed={shared} onClick={() => act(() => setShared(true))}>
              {t('inCloud')}
            </button>
          </div>
        )}
      </header>
      <div className="records-toolbar">
        <label className="records-view">
          <span className="sr-only">{t('switchView')}</span>
          <select aria-label={t('switchView')} value={view.id} onChange={(e) => act(() => setNav(w, 'pluginViews', host, e.target.value))}>
            {views.map((v) => (
              <option key={v.id} value={v.id}>
                {labelText(v.name, c.locale)}
              </option>
            ))}
          </select>
        </label>
        <input
          type="search"
          className="records-search"
          aria-label={t('searchRecords')}
          placeholder={t('searchRecords')}
          value={query}
          maxLength={200}
          onChange={(e) => {
            setQuery(e.target.value);
            setShown(PAGE_ROWS);
          }}
        />
        <button type="button" className="btn btn-quiet" aria-pressed={archive} onClick={() => act(() => setArchive((a) => !a))}>
          {t('archive')}
        </button>
        {collection && (
          <button type="button" className="btn btn-quiet" onClick={() => act(() => setDialog({ kind: 'filter' }))}>
            {ruleCount > 0 ? t('filterCount', ruleCount) : t('filter')}
          </button>
        )}
        {collection && (
          <button type="button" className="btn btn-quiet" onClick={() => act(() => setDialog({ kind: 'layout' }))}>
            {t('layout')}
          </button>
        )}
        {props.editSchema && (
          <button type="button" className="btn btn-quiet" onClick={() => act(props.editSchema!)}>
            {t('editSchema')}
          </button>
        )}
        {props.importCsv && (
          <button type="button" className="btn btn-quiet" onClick={() => act(props.importCsv!)}>
            {t('importCsv')}
          </button>
        )}
        {props.raw && (
          <button type="button" className="btn btn-quiet" onClick={() => act(props.raw!)}>
            {t('openSchema')}
          </button>
        )}
        {props.embedded && (
          <button type="button" className="btn btn-quiet" onClick={() => act(props.embedded!.open)}>
            {t('openCollection')}
          </button>
        )}
        {props.exportView && (
          <button type="button" className="btn btn-quiet" disabled={pending > 0 || rows.length === 0} onClick={() => act(() => props.exportView!(view, rows, columns))}>
            {t('exportCsv')}
          </button>
        )}
        {writable && (
          <button type="button" className="btn btn-primary" onClick={() => act(() => setDialog({ kind: 'record' }))}>
            {t('newRecord')}
          </button>
        )}
      </div>
      <ErrorLine error={error} />
      {pending > 0 && <p className="records-note">{t('readingPages', pending)}</p>}
      {list.invalid.length > 0 && (
        <details className="records-invalid">
          <summary>{t('unreadable', list.invalid.length)}</summary>
          <ul>
            {list.invalid.slice(0, 20).map((page) => (
              <li key={page.id}>
                <button type="button" className="btn btn-link" onClick={() => void c.open({ kind: 'page', id: page.id })}>
                  {page.path}
                </button>
              </li>
            ))}
          </ul>
        </details>
      )}
      {!archive && metrics.length > 0 && (
        <dl className="records-totals" aria-label={t('totals')}>
          {metrics.map((m) => (
            <div key={m.id} className="records-total">
              <dt>{labelText(m.label, c.locale)}</dt>
              <dd>{formatNumber(metricValue(all, m), c.locale)}</dd>
            </div>
          ))}
        </dl>
      )}
      <div className="records-body" data-view={view.type}>
        {body}
      </div>
      {rows.length > visible.length && (
        <div className="records-more">
          <span>{t('showing', visible.length, rows.length)}</span>
          <button type="button" className="btn btn-secondary" onClick={() => setShown((n) => n + PAGE_ROWS)}>
            {t('showMore')}
          </button>
        </div>
      )}
      {dialog?.kind === 'record' && (
        <RecordDialog
          source={source}
          shared={shared}
          row={dialog.row}
          listed={dialog.row ? list.records.find((r) => r.page.id === dialog.row!.page) : undefined}
          writable={writable}
          assertSource={assertSource}
          close={() => setDialog(null)}
          t={t}
          relationTargets={props.relationTargets?.()}
        />
      )}
      {dialog?.kind === 'filter' && rules && (
        <FilterDialog
          locale={c.locale}
          kinds={kinds}
          label={columnLabel}
          rules={rules}
          t={t}
          close={() => setDialog(null)}
          apply={(next) => {
            assertSource();
            setNav(w, 'collectionFilters', viewKey, next.rules.length === 0 ? undefined : next);
            setDialog(null);
          }}
        />
      )}
      {dialog?.kind === 'layout' && (
        <LayoutDialog
          all={[...source.section.fields.map((f) => f.id), ...extra]}
          shown={columns}
          wrap={layout?.wrap === true}
          label={columnLabel}
          t={t}
          close={() => setDialog(null)}
          apply={(next) => {
            assertSource();
            setNav(w, 'collectionLayouts', viewKey, next);
            setDialog(null);
          }}
        />
      )}
    </section>
  );
}

type T = (key: string, ...args: unknown[]) => string;

interface RowProps {
  row: Row;
  columns: readonly string[];
  cell: (row: Row, id: string) => string;
  open: (row: Row) => void;
  /** What the cells are drawn with besides the row: the locale and the columns. */
  drawn: string;
  section: SectionDef;
}

// A row is drawn again only when its record, the columns or the schema changed: a search key
// then redraws the places whose record changed, not every row shown.
const TableRow = memo(
  function TableRow(p: RowProps) {
    return (
      <tr>
        <td>
          <button type="button" className="record-open" onClick={() => p.open(p.row)}>
            {p.row.title}
          </button>
        </td>
        {p.columns.map((id) => (
          <td key={id}>{p.cell(p.row, id)}</td>
        ))}
      </tr>
    );
  },
  (a, b) => a.row === b.row && a.drawn === b.drawn && a.section === b.section && a.open === b.open,
);

export function TableRows(p: { rows: readonly Row[]; columns: readonly string[]; kind: (id: string) => FieldKind; label: (id: string) => string; cell: (row: Row, id: string) => string; drawn: string; section: SectionDef; sort?: Sort; toggle: (field: string) => void; open: (row: Row) => void; t: T; wrap: boolean }) {
  // One opener for every row, always the latest: a row kept from an earlier drawing opens as now.
  const latest = useRef(p.open);
  latest.current = p.open;
  const open = useCallback((row: Row) => latest.current(row), []);
  const header = (id: string) => {
    const sorted = p.sort?.field === id ? (p.sort.direction === 'asc' ? 'ascending' : 'descending') : 'none';
    return (
      <th key={id} scope="col" aria-sort={sorted}>
        <button type="button" className="records-sort" aria-label={p.t('sortBy', p.label(id))} onClick={() => p.toggle(id)}>
          {p.label(id)}
        </button>
      </th>
    );
  };
  const widths = columnWidths(['title', ...p.columns.map(p.kind)]);
  return (
    <table className={`records-table${p.wrap ? ' records-wrap' : ''}`} style={{ minWidth: `${widths.least}rem` }}>
      <colgroup>
        {widths.shares.map((share, k) => (
          <col key={k} style={{ width: `${share.toFixed(3)}%` }} />
        ))}
      </colgroup>
      <thead>
        <tr>{['title', ...p.columns].map(header)}</tr>
      </thead>
      <tbody>
        {p.rows.map((row, k) => (
          // Keyed by place, not page: a search key that brings in other records then rewrites
          // the texts of the rows already drawn instead of building every row and cell anew.
          <TableRow key={k} row={row} columns={p.columns} cell={p.cell} open={open} drawn={p.drawn} section={p.section} />
        ))}
      </tbody>
    </table>
  );
}

function BoardRows(p: { rows: readonly Row[]; field: FieldDef | undefined; open: (row: Row) => void; locale: string; t: T }) {
  const options = p.field?.type === 'select' ? p.field.options : [];
  const groups = [...options.map((o) => ({ id: o.id, name: labelText(o.label, p.locale) })), { id: null, name: p.t('ungrouped') }];
  return (
    <div className="records-board">
      {groups.map((group) => {
        const inGroup = p.rows.filter((row) => {
          const value = p.field ? row.values.get(p.field.id) : undefined;
          return group.id === null ? !options.some((o) => o.id === value) : value === group.id;
        });
        return (
          <section key={group.id ?? ''} className="records-column" aria-label={group.name}>
            <h2>
              {group.name} <span className="records-count">{inGroup.length}</span>
            </h2>
            {inGroup.map((row) => (
              <button type="button" key={row.page} className="record-card" onClick={() => p.open(row)}>
                {row.title}
              </button>
            ))}
          </section>
        );
      })}
    </div>
  );
}

function monthDays(year: number, month: number): (string | null)[] {
  const first = new Date(Date.UTC(year, month, 1));
  const lead = (first.getUTCDay() + 6) % 7;
  const count = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  const out: (string | null)[] = Array(lead).fill(null);
  for (let d = 1; d <= count; d++) out.push(`${year}-${String(month + 1).padStart(2, '0')}-${String(d).padStart(2, '0')}`);
  return out;
}

function CalendarRows(p: { rows: readonly Row[]; field: string; open: (row: Row) => void; locale: string; t: T; dayKey: string | null; work: Work }) {
  const today = new Date();
  const todayText = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
  const stored = p.dayKey ? navMember(p.work, 'collectionDays')[p.dayKey] : undefined;
  const [day, setDay] = useState(typeof stored === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(stored) ? stored : todayText);
  const [year, month] = [Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1];
  const choose = (next: string) => {
    setDay(next);
    if (p.dayKey) setNav(p.work, 'collectionDays', p.dayKey, next);
  };
  const shift = (by: number) => {
    const d = new Date(Date.UTC(year, month + by, 1));
    choose(`${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}-01`);
  };
  const byDay = new Map<string, Row[]>();
  const undated: Row[] = [];
  for (const row of p.rows) {
    const value = row.values.get(p.field);
    if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) byDay.set(value, [...(byDay.get(value) ?? []), row]);
    else undated.push(row);
  }
  const monthName = new Intl.DateTimeFormat(p.locale, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(Date.UTC(year, month, 1)));
  const chosen = byDay.get(day) ?? [];
  return (
    <div className="records-calendar">
      <div className="records-calendar-head">
        <button type="button" className="btn btn-quiet" onClick={() => shift(-1)}>
          {p.t('previousMonth')}
        </button>
        <strong>{monthName}</strong>
        <button type="button" className="btn btn-quiet" onClick={() => choose(todayText)}>
          {p.t('today')}
        </button>
        <button type="button" className="btn btn-quiet" onClick={() => shift(1)}>
          {p.t('nextMonth')}
        </button>
      </div>
      <div className="records-month" role="grid">
        {monthDays(year, month).map((d, k) =>
          d === null ? (
            <span key={`lead${k}`} />
          ) : (
            <button type="button" key={d} className="records-day" aria-pressed={d === day} onClick={() => choose(d)}>
              {Number(d.slice(8))}
              {byDay.has(d) && <span className="records-count">{byDay.get(d)!.length}</span>}
            </button>
          ),
        )}
      </div>
      <div className="records-day-list">
        {chosen.length === 0 ? (
          <p>{p.t('noRecordsDay')}</p>
        ) : (
          chosen.map((row) => (
            <button type="button" key={row.page} className="record-card" onClick={() => p.open(row)}>
              {row.title}
            </button>
          ))
        )}
      </div>
      {undated.length > 0 && (
        <section className="records-undated">
          <h2>{p.t('noDate')}</h2>
          {undated.map((row) => (
            <button type="button" key={row.page} className="record-card" onClick={() => p.open(row)}>
              {row.title}
            </button>
          ))}
        </section>
      )}
    </div>
  );
}

function LayoutDialog(p: { all: readonly string[]; shown: readonly string[]; wrap: boolean; label: (id: string) => string; t: T; close: () => void; apply: (layout: { fields: string[]; wrap: boolean } | undefined) => void }) {
  const [fields, setFields] = useState<string[]>([...p.shown]);
  const [wrap, setWrap] = useState(p.wrap);
  return (
    <Dialog title={p.t('layout')} close={p.close} onSubmit={() => p.apply({ fields: p.all.filter((id) => fields.includes(id)), wrap })}>
      <p className="field-hint">{p.t('layoutHint')}</p>
      <fieldset className="field">
        <legend className="field-label">{p.t('showProperties')}</legend>
        {p.all.map((id) => (
          <label key={id} className="check">
            <input type="checkbox" checked={fields.includes(id)} onChange={(e) => setFields((f) => (e.target.checked ? [...f, id] : f.filter((x) => x !== id)))} /> {p.label(id)}
          </label>
        ))}
      </fieldset>
      <label className="check">
        <input type="checkbox" checked={wrap} onChange={(e) => setWrap(e.target.checked)} /> {p.t('wrap')}
      </label>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={() => p.apply(undefined)}>
          {p.t('resetView')}
        </button>
        <button type="submit" className="btn btn-primary">
          {p.t('apply')}
        </button>
      </div>
    </Dialog>
  );
}
