// A new board from a CSV file: the mapping step reads the file and lets the user give each
// column a role, the review shows the cards ten at a time, and only "Create board" writes.

import { useMemo, useRef, useState, useEffect } from 'react';
import { errorCode } from '../../shell/host/errors';
import { CsvBoardError, csvBoardErrorText } from '../../workspace/csvboard/errors';
import {
  distinctValues,
  guessColumns,
  installCsvBoard,
  planCsvBoard,
  SINGLE_ROLES,
  type ColumnChoice,
  type CsvBoardPlan,
  type Role,
} from '../../workspace/csvboard/plan';
import { readCsvFile, type CsvTable } from '../../workspace/csvboard/table';
import { priorities, statuses } from '../../workspace/files/sidefiles';
import type { Work } from '../../workspace/work/work';
import { Dialog } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { importText, type ImportText } from './messages';
import './imports.css';

const PAGE_ROWS = 10;
const SAMPLE_CHARS = 80;
const ROLES: readonly Role[] = ['title', 'description', 'checklist', 'status', 'due', 'priority', 'text', 'number', 'date', 'check', 'skip'];

interface Loaded {
  file: string;
  table: CsvTable;
  exported: boolean;
}

function failureText(e: unknown, locale: string, t: ImportText): string {
  if (e instanceof CsvBoardError) return csvBoardErrorText(e, locale);
  return t(errorCode(e));
}

function sample(value: string): string {
  if (value === '') return '∅';
  const points = [...value.replace(/\s+/g, ' ')];
  return points.length > SAMPLE_CHARS ? `${points.slice(0, SAMPLE_CHARS).join('')}…` : points.join('');
}

export default function CsvBoardDialog({ close }: PopupProps<'csvBoard'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => importText(c.locale, c.t), [c.locale, c.t]);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [columns, setColumns] = useState<ColumnChoice[]>([]);
  const [name, setName] = useState('');
  // Page mode when set: the root page whose check items become the cards.
  const [page, setPage] = useState<string | null>(null);
  const [pageName, setPageName] = useState('');
  const [plan, setPlan] = useState<CsvBoardPlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A file read that finishes after another was chosen, or after the dialog closed, is dropped.
  const reading = useRef(0);
  const open = useRef(true);
  useEffect(() => () => void (open.current = false), []);

  const choose = async (file: File | undefined) => {
    const mine = ++reading.current;
    setError(null);
    setLoaded(null);
    if (!file) return;
    try {
      const table = await readCsvFile(file);
      if (mine !== reading.current || !open.current) return;
      const guessed = guessColumns(table.headers, table.rows);
      setLoaded({ file: file.name, table, exported: guessed.exported });
      setColumns(guessed.columns);
      setName(file.name.replace(/\.csv$/i, ''));
      setPageName(file.name.replace(/\.csv$/i, ''));
    } catch (e) {
      if (mine === reading.current && open.current) setError(failureText(e, c.locale, t));
    }
  };

  const preview = () => {
    if (!loaded) return;
    setError(null);
    try {
      setPlan(planCsvBoard(w, loaded.table, { name, columns, ...(page !== null ? { page } : {}) }));
    } catch (e) {
      setError(failureText(e, c.locale, t));
    }
  };

  const create = () => {
    if (!plan || busy) return;
    setBusy(true);
    setError(null);
    installCsvBoard(w, plan, () => open.current, plan.skipped.map((skip) => skip.column)).then(
      async (made) => {
        if (!open.current) return;
        close();
        await c.open({ kind: 'board', id: made.board });
      },
      (e: unknown) => {
        if (!open.current) return;
        setBusy(false);
        setError(failureText(e, c.locale, t));
      },
    );
  };

  if (plan && loaded) {
    return <Review plan={plan} loaded={loaded} w={w} t={t} error={error} busy={busy} back={() => { setPlan(null); setError(null); }} create={create} close={close} />;
  }

  const update = (i: number, change: Partial<ColumnChoice>) => setColumns((list) => list.map((column, k) => (k === i ? { ...column, ...change } : column)));

  return (
    <Dialog title={t('csvBoard')} close={close} size="wide" className="import-dialog" onSubmit={preview}>
      <p className="import-note">{t('csvIntro')}</p>
      <p className="import-note">{t('csvLimits')}</p>
      <label className="field import-file">
        <span className="field-label">{t('chooseCsv')}</span>
        <input type="file" accept=".csv,text/csv" data-testid="csv-file" onChange={(event) => void choose(event.target.files?.[0])} />
      </label>
      {loaded && (
        <>
          <p className="import-note" data-testid="csv-loaded">
            {loaded.file} · {t('rows')}: {loaded.table.rows.length}
          </p>
          <label className="field">
            <span className="field-label">{t('boardName')}</span>
            <input value={name} maxLength={160} onChange={(event) => setName(event.target.value)} />
          </label>
          <fieldset className="field import-as">
            <legend className="field-label">{t('importAs')}</legend>
            <label className="choice">
              <input type="radio" name="csv-import-as" checked={page === null} onChange={() => setPage(null)} />
              <span>{t('asCards')}</span>
            </label>
            <label className="choice">
              <input
                type="radio"
                name="csv-import-as"
                checked={page !== null}
                onChange={() => {
                  setPage(pageName);
                  // Descriptions and checklists have no place on a page's items.
                  setColumns((list) => list.map((column) => (column.role === 'description' || column.role === 'checklist' ? { ...column, role: 'text' } : column)));
                }}
              />
              <span>{t('asPage')}</span>
            </label>
          </fieldset>
          {page !== null && (
            <label className="field">
              <span className="field-label">{t('rootPage')}</span>
              <input
                value={page}
                maxLength={255}
                onChange={(event) => {
                  setPage(event.target.value);
                  setPageName(event.target.value);
                }}
              />
            </label>
          )}
          {loaded.exported && <p className="import-note">{t('csvExported')}</p>}
          <p className="import-note">{t('csvInstruction')}</p>
          <div className="import-columns">
            {columns.map((column, i) => (
              <ColumnGroup key={i} index={i} column={column} columns={columns} table={loaded.table} pageMode={page !== null} t={t} update={(change) => update(i, change)} />
            ))}
          </div>
        </>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!loaded}>
          {t('preview')}
        </button>
      </div>
    </Dialog>
  );
}

function ColumnGroup({ index, column, columns, table, pageMode, t, update }: { index: number; column: ColumnChoice; columns: readonly ColumnChoice[]; table: CsvTable; pageMode: boolean; t: ImportText; update: (change: Partial<ColumnChoice>) => void }) {
  const header = table.headers[index]!;
  const samples = table.rows.slice(0, 3).map((row) => sample(row[index] ?? ''));
  const heldElsewhere = (role: Role) => SINGLE_ROLES.includes(role) && columns.some((other, k) => k !== index && other.role === role);
  const values = column.role === 'status' || column.role === 'priority' ? distinctValues(table.rows, index) : [];
  const targets = column.role === 'status' ? statuses : priorities;
  const named = column.role === 'checklist' || ['text', 'number', 'date', 'check'].includes(column.role) || column.keepText;
  const hint = { due: 'hintDate', date: 'hintDate', number: 'hintNumber', check: 'hintCheck', checklist: 'hintChecklist' }[column.role as string];
  return (
    <fieldset className="import-column" data-column={index + 1}>
      <legend className="import-column-head">
        <span>{index + 1}.</span>
        <span>{header}</span>
      </legend>
      <span className="import-samples">{samples.join(' · ')}</span>
      <label className="field">
        <span className="field-label">{t('useAs')}</span>
        <select
          value={column.role}
          onChange={(event) => {
            const role = event.target.value as Role;
            update({ role, map: role === 'status' || role === 'priority' ? (role === column.role ? column.map : new Map()) : undefined, keepText: role === 'status' || role === 'priority' ? column.keepText : undefined });
          }}
        >
          {ROLES.filter((role) => !pageMode || (role !== 'description' && role !== 'checklist')).map((role) => (
            <option key={role} value={role} disabled={heldElsewhere(role)}>
              {t(`role_${role}`)}
            </option>
          ))}
        </select>
      </label>
      {named && (
        <label className="field">
          <span className="field-label">{column.role === 'checklist' ? t('checklistName') : t('fieldName')}</span>
          <input value={column.name} onChange={(event) => update({ name: event.target.value })} />
        </label>
      )}
      {hint && <span className="field-hint">{t(hint)}</span>}
      {values.length > 0 && (
        <>
          <label className="choice">
            <input type="checkbox" checked={!!column.keepText} onChange={(event) => update({ keepText: event.target.checked })} />
            <span>{t('keepText')}</span>
          </label>
          <div className="import-values">
            {values.map((value) => (
              <ValueChoice key={value} value={value} column={column} targets={targets} t={t} update={update} />
            ))}
          </div>
        </>
      )}
    </fieldset>
  );
}

function ValueChoice({ value, column, targets, t, update }: { value: string; column: ColumnChoice; targets: readonly string[]; t: ImportText; update: (change: Partial<ColumnChoice>) => void }) {
  const label = value === '' ? t('emptyCell') : sample(value);
  return (
    <>
      <span title={value}>{label}</span>
      <select
        aria-label={label}
        value={column.map?.get(value) ?? ''}
        onChange={(event) => {
          const map = new Map(column.map ?? []);
          if (event.target.value === '') map.delete(value);
          else map.set(value, event.target.value);
          update({ map });
        }}
      >
        <option value="">{t('chooseValue')}</option>
        {targets.map((target) => (
          <option key={target} value={target}>
            {t(target)}
          </option>
        ))}
      </select>
    </>
  );
}

function Review({ plan, loaded, w, t, error, busy, back, create, close }: { plan: CsvBoardPlan; loaded: Loaded; w: Work; t: ImportText; error: string | null; busy: boolean; back: () => void; create: () => void; close: () => void }) {
  const [first, setFirst] = useState(0);
  const [confirmed, setConfirmed] = useState(plan.skipped.length === 0);
  const changed = w.treeVersion !== plan.audience.tree || w.data.id !== plan.audience.project;
  const shown = plan.rows.slice(first, first + PAGE_ROWS);
  const connection = w.connection as { personal?: boolean } | null | undefined;
  const audience = !plan.shared ? 'audienceLocal' : connection?.personal ? 'audiencePersonal' : 'audienceShared';
  const project = w.folder?.selection.name ?? w.data.name ?? '';
  return (
    <Dialog title={t('csvBoard')} close={close} size="wide" className="import-dialog" onSubmit={create}>
      <dl className="import-summary">
        <dt>{t('destination')}</dt>
        <dd>{plan.path ? `${project} · ${plan.path}` : project}</dd>
        <dt>{t('board')}</dt>
        <dd>{plan.name}</dd>
        <dt />
        <dd>{t(plan.path ? 'tasksAndFields' : 'cardsAndFields', plan.rows.length, plan.fields.length)}</dd>
      </dl>
      <p className="import-note">{t(audience)}</p>
      <table className="import-table" data-testid="csv-preview">
        <thead>
          <tr>
            <th>{t('colTitle')}</th>
            <th>{t('colStatus')}</th>
            <th>{t('colPriority')}</th>
            <th>{t('colDue')}</th>
          </tr>
        </thead>
        <tbody>
          {shown.map((row, i) => (
            <tr key={first + i}>
              <td title={row.title}>{row.title}</td>
              <td>{t(row.status)}</td>
              <td>{t(row.priority)}</td>
              <td>{row.due ?? ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="import-pager">
        <button type="button" className="btn btn-quiet size-sm" disabled={first === 0} onClick={() => setFirst(Math.max(0, first - PAGE_ROWS))}>
          {t('previousRows')}
        </button>
        <span data-testid="csv-range">
          {first + 1}–{first + shown.length} / {plan.rows.length}
        </span>
        <button type="button" className="btn btn-quiet size-sm" disabled={first + PAGE_ROWS >= plan.rows.length} onClick={() => setFirst(first + PAGE_ROWS)}>
          {t('nextRows')}
        </button>
      </div>
      {plan.defaults.status && plan.defaults.priority && <p className="import-note">{t('defaultsLine', t('todo'), t('normal'))}</p>}
      {plan.defaults.status && !plan.defaults.priority && <p className="import-note">{t('defaultStatus', t('todo'))}</p>}
      {!plan.defaults.status && plan.defaults.priority && <p className="import-note">{t('defaultPriority', t('normal'))}</p>}
      <p className="import-note">
        {t(plan.path ? 'pageRows' : 'standaloneRows')} {t('textStays')}
      </p>
      {loaded.exported && <p className="import-note">{t('archivedActive')}</p>}
      {plan.skipped.length > 0 && (
        <div className="field">
          <span className="field-label">{t('excluded')}</span>
          <ul className="import-note">
            {plan.skipped.map((skip) => (
              <li key={skip.column}>
                {skip.column}. {skip.header} · {t('filled', skip.filled)}
              </li>
            ))}
          </ul>
          <label className="choice">
            <input type="checkbox" checked={confirmed} onChange={(event) => setConfirmed(event.target.checked)} />
            <span>{t('confirmSkip', plan.skipped.length)}</span>
          </label>
        </div>
      )}
      <p className="import-note">{t(plan.shared ? 'createCloud' : 'createLocal')}</p>
      {changed && (
        <p className="form-error" role="alert">
          {t('projectChanged')}
        </p>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={back} disabled={busy}>
          {t('back')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || changed || !confirmed}>
          {t('createBoard')}
        </button>
      </div>
    </Dialog>
  );
}
