// "New record" / "Edit record": the title, one input per field of its type, a collection's
// relations, and the record's location. Saving runs the record save with the state the form
// was opened on, so a record changed meanwhile is refused rather than overwritten.

import { useMemo, useRef, useState } from 'react';
import { sharedWriter } from '../../cloud/sync/guarded';
import { errorCode, fail } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { RecordValue } from '../records/format';
import type { ListedRecord } from '../records/list';
import { accessSnapshot, saveRecord, type RecordBase } from '../records/save';
import { labelText, parseDecimal, type FieldDef } from '../records/section';
import type { Row } from '../records/view';
import type { SectionSource } from './source';

type T = (key: string, ...args: unknown[]) => string;

/** The records a relation column may link to, once its target is ready. */
export interface RelationTarget {
  ready: boolean;
  records: { id: string; title: string; page: string }[];
  /** Gives a target record its identity on first use; returns it. */
  identify?: (page: string) => Promise<string>;
}

export interface RecordDialogProps {
  source: SectionSource;
  shared: boolean;
  row?: Row;
  listed?: ListedRecord;
  writable: boolean;
  assertSource: () => void;
  close: () => void;
  t: T;
  relationTargets?: ReadonlyMap<string, RelationTarget>;
}

function inputText(field: FieldDef, value: RecordValue | undefined): string {
  if (value === undefined) return '';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return String(value);
}

/** A field's typed text as its value; '' is no value. */
export function fieldValue(field: FieldDef, text: string): RecordValue | undefined {
  if (field.type === 'check') return text === '' ? undefined : text === 'true';
  const trimmed = field.type === 'text' ? text : text.trim();
  if (trimmed === '') return undefined;
  if (field.type === 'number') {
    const n = parseDecimal(trimmed);
    if (n === null) fail('invalid_field', field.id);
    return n;
  }
  return trimmed;
}

export function RecordDialog(p: RecordDialogProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const { t } = p;
  const source = { ...p.source, shared: p.shared };
  const record = p.listed?.record;
  const base = useRef<RecordBase | undefined>(
    record && p.listed ? { page: p.listed.page.id, title: record.title, archived: record.archived, values: new Map(record.values), relations: new Map(record.relations) } : undefined,
  );
  const access = useRef(accessSnapshot(w));
  const [title, setTitle] = useState(record?.title ?? '');
  const [texts, setTexts] = useState<Record<string, string>>(() => {
    const out: Record<string, string> = {};
    for (const field of source.section.fields) out[field.id] = inputText(field, record ? record.values.get(field.id) : source.defaults?.get(field.id));
    return out;
  });
  const [relations, setRelations] = useState<Map<string, string[]>>(() => new Map([...(record?.relations ?? [])].map(([k, ids]) => [k, [...ids]])));
  const [find, setFind] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const editing = !!p.listed;
  const readOnly = !p.writable;
  // A new shared record goes to the service at once: the user says so first.
  const [cloud, setCloud] = useState(false);
  const confirm = p.shared && !editing && !readOnly;
  const relationColumns = useMemo(() => (source.columns ?? []).filter((col) => col.type === 'relation'), [source.columns]);

  const run = (fn: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    fn().then(
      () => {
        setBusy(false);
        p.close();
      },
      (e: unknown) => {
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };

  const submit = () => {
    if (readOnly || (confirm && !cloud)) return;
    run(async () => {
      const values = new Map<string, RecordValue>();
      for (const field of source.section.fields) {
        const value = fieldValue(field, texts[field.id] ?? '');
        if (value !== undefined) values.set(field.id, value);
      }
      await saveRecord(w, source, access.current, { base: base.current, title, values, relations, body: '' }, p.shared, p.assertSource, sharedWriter(c.s.live, w));
    });
  };
  const archive = (archived: boolean) => run(() => saveRecord(w, source, access.current, { base: base.current!, archive: archived }, p.shared, p.assertSource, sharedWriter(c.s.live, w)).then(() => undefined));

  const link = (column: string, target: RelationTarget, page: string, many: boolean) =>
    void (async () => {
      try {
        p.assertSource();
        const id = target.identify ? await target.identify(page) : page;
        setRelations((m) => {
          const next = new Map(m);
          const ids = next.get(column) ?? [];
          if (!ids.some((x) => x.toLowerCase() === id.toLowerCase())) next.set(column, many ? [...ids, id] : [id]);
          return next;
        });
      } catch (e) {
        setError(errorCode(e));
      }
    })();

  return (
    <Dialog title={editing ? t('editRecord') : t('newRecord')} close={p.close} onSubmit={submit} className="record-dialog">
      <label className="field">
        <span className="field-label">{t('title')}</span>
        <input value={title} maxLength={240} required autoFocus readOnly={readOnly} onChange={(e) => setTitle(e.target.value)} />
      </label>
      {source.section.fields.map((field) => (
        <label key={field.id} className="field">
          <span className="field-label">
            {labelText(field.label, c.locale)}
            {field.required ? ' *' : ''}
          </span>
          <FieldInput field={field} value={texts[field.id] ?? ''} readOnly={readOnly} t={t} locale={c.locale} onChange={(v) => setTexts((x) => ({ ...x, [field.id]: v }))} />
        </label>
      ))}
      {relationColumns.length > 0 && (
        <fieldset className="field record-relations">
          <legend className="field-label">{t('relations')}</legend>
          {relationColumns.map((col) => {
            const target = p.relationTargets?.get(col.id);
            const ids = relations.get(col.id) ?? [];
            const query = (find[col.id] ?? '').trim().toLocaleLowerCase(c.locale);
            return (
              <div key={col.id} className="record-relation">
                <span className="field-label">{labelText(col.label, c.locale)}</span>
                {!target?.ready ? (
                  <p className="field-hint">{t('relatedUnavailable')}</p>
                ) : (
                  <>
                    <ul className="record-links">
                      {ids.map((id) => {
                        const hit = target.records.find((r) => r.id.toLowerCase() === id.toLowerCase());
                        const name = hit?.title ?? id;
                        return (
                          <li key={id}>
                            {name}{' '}
                            {!readOnly && (
                              <button type="button" className="btn btn-quiet" aria-label={t('unlink', name)} onClick={() => setRelations((m) => new Map(m).set(col.id, ids.filter((x) => x !== id)))}>
                                ×
                              </button>
                            )}
                          </li>
                        );
                      })}
                    </ul>
                    {!readOnly && (
                      <>
                        <input type="search" aria-label={t('findRecord')} placeholder={t('findRecord')} value={find[col.id] ?? ''} onChange={(e) => setFind((f) => ({ ...f, [col.id]: e.target.value }))} />
                        {query !== '' && (
                          <ul className="record-candidates">
                            {target.records
                              .filter((r) => r.title.toLocaleLowerCase(c.locale).includes(query))
                              .slice(0, 8)
                              .map((r) => (
                                <li key={r.page}>
                                  <button type="button" className="btn btn-link" onClick={() => link(col.id, target, r.page, col.many)}>
                                    {r.title}
                                  </button>
                                </li>
                              ))}
                          </ul>
                        )}
                        {ids.length > 0 && (
                          <button type="button" className="btn btn-quiet" onClick={() => setRelations((m) => new Map(m).set(col.id, []))}>
                            {t('clearRelation')}
                          </button>
                        )}
                      </>
                    )}
                  </>
                )}
              </div>
            );
          })}
        </fieldset>
      )}
      <p className="field-hint">{p.shared ? t('recordShared', w.data.name ?? '') : t('recordLocal')}</p>
      {confirm && (
        <label className="choice record-cloud">
          <input type="checkbox" checked={cloud} onChange={(e) => setCloud(e.target.checked)} />
          {t('recordCloud')}
        </label>
      )}
      <ErrorLine error={error} />
      <div className="dialog-actions">
        {p.listed && (
          <button type="button" className="btn btn-quiet" onClick={() => void c.open({ kind: 'page', id: p.listed!.page.id }).then(p.close)}>
            {t('openMarkdown')}
          </button>
        )}
        {p.listed && !readOnly && (
          <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => archive(!record!.archived)}>
            {record!.archived ? t('restore') : t('toArchive')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={p.close}>
          {readOnly ? t('close') : t('cancel')}
        </button>
        {!readOnly && (
          <button type="submit" className="btn btn-primary" disabled={busy || (confirm && !cloud)}>
            {t('save')}
          </button>
        )}
      </div>
    </Dialog>
  );
}

function FieldInput(p: { field: FieldDef; value: string; readOnly: boolean; t: T; locale: string; onChange: (value: string) => void }) {
  const { field } = p;
  if (field.type === 'check' || field.type === 'select') {
    return (
      <select value={p.value} disabled={p.readOnly} required={field.required} onChange={(e) => p.onChange(e.target.value)}>
        <option value="">{p.t('none')}</option>
        {field.type === 'check' ? (
          <>
            <option value="true">{p.t('yes')}</option>
            <option value="false">{p.t('no')}</option>
          </>
        ) : (
          field.options.map((o) => (
            <option key={o.id} value={o.id}>
              {labelText(o.label, p.locale)}
            </option>
          ))
        )}
      </select>
    );
  }
  if (field.type === 'number') return <input inputMode="decimal" value={p.value} maxLength={16} readOnly={p.readOnly} required={field.required} onChange={(e) => p.onChange(e.target.value)} />;
  if (field.type === 'date') return <input type="date" value={p.value} readOnly={p.readOnly} required={field.required} onChange={(e) => p.onChange(e.target.value)} />;
  return <input type={field.type === 'url' ? 'url' : 'text'} value={p.value} maxLength={512} readOnly={p.readOnly} required={field.required} onChange={(e) => p.onChange(e.target.value)} />;
}
