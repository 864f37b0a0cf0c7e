// "Import CSV into collection": a file, the column mapping, a preview of the first rows and the
// counts, then one batch of new record pages.

import { useMemo, useRef, useState } from 'react';
import { sharedWriter } from '../../cloud/sync/guarded';
import { errorCode, QuillfenError } from '../../shell/host/errors';
import { parseCsvTable, type CsvTable } from '../../workspace/csvboard/table';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import { listRecords } from '../records/list';
import { accessSnapshot } from '../records/save';
import { labelText } from '../records/section';
import { CsvRowError, mapColumns, planImport, type ImportPlan, type Target } from './csv';
import type { CollectionDefinition } from './definition';
import { importCollectionCsv } from './operations';

type T = (key: string, ...args: unknown[]) => string;

const decoder = new TextDecoder('utf-8', { fatal: true });

export function CsvImportDialog(p: { definition: CollectionDefinition; assertSource: () => void; close: () => void; t: T }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const { t, definition } = p;
  const [table, setTable] = useState<CsvTable | null>(null);
  const [mapping, setMapping] = useState<(Target | null)[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const access = useRef(accessSnapshot(w));
  const shared = !!w.data.pages[definition.page]?.shared;
  // Rows of a shared collection go to the service at once: the user says so first.
  const [cloud, setCloud] = useState(false);

  const choose = (file: File | undefined) => {
    if (!file) return;
    setError(null);
    file.arrayBuffer().then(
      (buffer) => {
        try {
          if (buffer.byteLength > 2_097_152) throw new QuillfenError('too_large');
          let text: string;
          try {
            text = decoder.decode(buffer);
          } catch {
            throw new QuillfenError('unsupported');
          }
          const parsed = parseCsvTable(text);
          setTable(parsed);
          setMapping(mapColumns(parsed.headers, definition.section));
        } catch (e) {
          setTable(null);
          setError(errorCode(e));
        }
      },
      (e: unknown) => setError(errorCode(e)),
    );
  };

  const existing = listRecords(w, { id: definition.sectionId, folder: definition.folder, shared }).records.map((r) => r.text);
  const planned = useMemo((): { plan: ImportPlan | null; error: string | null } => {
    if (!table) return { plan: null, error: null };
    try {
      return { plan: planImport(table, mapping, definition.sectionId, definition.section, existing, { shared, locale: c.locale }), error: null };
    } catch (e) {
      if (e instanceof CsvRowError) return { plan: null, error: t(e.localPath ? 'csvLocalPath' : 'csvBadValue', e.row, e.column) };
      return { plan: null, error: c.t(errorCode(e)) };
    }
    // The existing texts change with the records; their joined length stands for them here.
  }, [table, mapping, definition, shared, existing.join('\u0000'), c.locale, t, c]); // eslint-disable-line react-hooks/exhaustive-deps

  const submit = () => {
    const plan = planned.plan;
    if (!plan || (shared && !cloud)) return;
    setBusy(true);
    setError(null);
    importCollectionCsv(w, definition, plan, access.current, p.assertSource, shared ? sharedWriter(c.s.live, w) : null).then(p.close, (e: unknown) => {
      setBusy(false);
      setError(errorCode(e));
    });
  };

  const targets: { value: string; label: string }[] = [
    { value: '', label: t('csvSkip') },
    { value: 'title', label: t('csvTitle') },
    { value: 'body', label: t('csvBody') },
    ...definition.section.fields.map((f) => ({ value: f.id, label: labelText(f.label, c.locale) })),
  ];
  const plan = planned.plan;
  return (
    <Dialog title={t('importCsv')} close={p.close} size="wide" onSubmit={submit} className="collection-csv">
      <p className="field-hint">{t('csvHint')}</p>
      <label className="btn btn-secondary plugin-choose">
        {t('csvFile')}
        <input type="file" accept=".csv,text/csv" data-testid="collection-csv" onChange={(e) => choose(e.target.files?.[0])} />
      </label>
      {table && (
        <div className="collection-csv-map">
          {table.headers.map((header, k) => (
            <label key={k} className="field">
              <span className="field-label">{header}</span>
              <select value={mapping[k] ?? ''} onChange={(e) => setMapping((m) => m.map((x, i) => (i === k ? e.target.value || null : x)))}>
                {targets.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </label>
          ))}
        </div>
      )}
      {plan && (
        <>
          <p className="collection-csv-counts">
            {t('csvCounts', plan.add.length, plan.present)} {plan.skipped > 0 ? t('csvSkipped', plan.skipped) : ''}
          </p>
          <ul className="collection-csv-preview">
            {plan.preview.map((row, k) => (
              <li key={k}>
                <strong>{row.title}</strong> {row.values.map(([name, value]) => `${name}: ${value}`).join(' · ')} {row.body}
              </li>
            ))}
          </ul>
        </>
      )}
      {planned.error && (
        <p className="form-error" role="alert">
          {planned.error}
        </p>
      )}
      {shared && (
        <label className="choice collection-csv-cloud">
          <input type="checkbox" checked={cloud} onChange={(e) => setCloud(e.target.checked)} />
          {t('recordCloud')}
        </label>
      )}
      <ErrorLine error={error} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={p.close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || !plan || plan.add.length === 0 || (shared && !cloud)}>
          {t('csvImport')}
        </button>
      </div>
    </Dialog>
  );
}
