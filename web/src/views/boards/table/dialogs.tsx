// The table's dialogs: "Columns and totals" (which columns show, and a total under each), and a
// custom field's name and place, opened from its heading.

import { useState } from 'react';
import { Dialog } from '../../popups/Dialog';
import { useBoard, writeOptions, failure } from '../board/context';
import { renameField, saveEdited } from '../model';
import { headingOf, tableOption, totalsFor, type TableColumn } from './columns';
import type { TableText } from './messages';
import type { TotalKind } from '../filter/options';

export function ColumnsDialog({ columns, t, close }: { columns: readonly TableColumn[]; t: TableText; close: () => void }) {
  const scope = useBoard();
  const [draft, setDraft] = useState<TableColumn[]>(() => columns.map((column) => ({ ...column })));
  const set = (key: string, change: Partial<TableColumn>) => setDraft((held) => held.map((column) => (column.key === key ? { ...column, ...change } : column)));
  const apply = (table: ReturnType<typeof tableOption>) => {
    writeOptions(scope, { table });
    close();
  };
  return (
    <Dialog title={t('columnsAndTotals')} close={close} onSubmit={() => apply(tableOption(draft))} className="table-columns-dialog">
      <div className="columns-list" role="table" aria-label={t('columnsAndTotals')}>
        <div role="row" className="columns-row heading">
          <span role="columnheader">{t('column')}</span>
          <span role="columnheader">{t('total')}</span>
        </div>
        {draft.map((column) => {
          const name = headingOf(t, column);
          return (
            <div key={column.key} role="row" className="columns-row" data-column={column.key}>
              <label className="choice" role="cell">
                <input type="checkbox" checked={!column.hidden} disabled={column.kind === 'title'} aria-label={`${t('shown')}: ${name}`} onChange={(event) => set(column.key, { hidden: !event.target.checked })} />
                <span>{name}</span>
              </label>
              <select role="cell" aria-label={`${t('total')}: ${name}`} value={column.total ?? ''} onChange={(event) => set(column.key, { total: (event.target.value || null) as TotalKind | null })}>
                <option value="">{t('noTotal')}</option>
                {totalsFor(column.kind).map((kind) => (
                  <option key={kind} value={kind}>
                    {t(kind)}
                  </option>
                ))}
              </select>
            </div>
          );
        })}
      </div>
      <p className="field-hint">{t('totalsNote')}</p>
      <div className="dialog-actions">
        <button type="button" className="btn btn-quiet" onClick={() => apply(undefined)}>
          {t('reset')}
        </button>
        <span className="dialog-actions-gap" />
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary">
          {t('apply')}
        </button>
      </div>
    </Dialog>
  );
}

export function FieldDialog({ field, t, close }: { field: string; t: TableText; close: () => void }) {
  const scope = useBoard();
  const { w, board } = scope;
  const fields = board.data.fields;
  const at = fields.findIndex((entry) => entry.id === field);
  const [name, setName] = useState(fields[at]?.name ?? '');
  const [position, setPosition] = useState(at + 1);
  const [error, setError] = useState<string | null>(null);
  const submit = () => {
    try {
      const held = w.data.boards[board.id];
      if (!held) return close();
      saveEdited(w, renameField(held, field, name, position - 1));
      close();
    } catch (caught) {
      setError(failure(scope, caught));
    }
  };
  return (
    <Dialog title={t('editField', fields[at]?.name ?? '')} close={close} size="compact" onSubmit={submit}>
      <label className="field">
        <span className="field-label">{t('fieldName')}</span>
        <input value={name} maxLength={100} autoFocus onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">{t('fieldPosition')}</span>
        <select value={position} onChange={(event) => setPosition(Number(event.target.value))}>
          {fields.map((_, index) => (
            <option key={index} value={index + 1}>
              {index + 1}
            </option>
          ))}
        </select>
      </label>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={name.trim() === ''}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
