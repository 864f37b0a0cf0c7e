// The page's fields under the title: values edited in place, names and new fields through the
// field dialog. Keys, pointer and clipboard stay here and never reach the editor.

import { useEffect, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { FIELD_NAME_LIMIT, FIELD_VALUE_LIMIT, pageFields, setPageField, type Field } from './fields';
import type { PageText } from './messages';

export interface PageFieldsProps {
  page: string;
  doc: PageDoc;
  writable: boolean;
  current: () => PageDoc | undefined;
  report: (code: string) => void;
  t: PageText;
}

function FieldValue({ field, write, t }: { field: Field; write: (next: Field) => void; t: PageText }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null && draft !== field[1]) write([field[0], draft]);
    setDraft(null);
  };
  return (
    <textarea
      className="property-input"
      rows={1}
      maxLength={FIELD_VALUE_LIMIT}
      placeholder={t('empty')}
      aria-label={field[0]}
      value={draft ?? field[1]}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === 'Enter' && !event.shiftKey) {
          event.preventDefault();
          commit();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          setDraft(null);
        }
      }}
    />
  );
}

function FieldDialog({ field, save, remove, close, t }: { field?: Field; save: (next: Field) => void; remove?: () => void; close: () => void; t: PageText }) {
  const [name, setName] = useState(field?.[0] ?? '');
  const [value, setValue] = useState(field?.[1] ?? '');
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const attempt = (run: () => void) => {
    try {
      run();
      close();
    } catch (caught) {
      setError(errorCode(caught));
    }
  };
  return (
    <Dialog title={field ? t('editField') : t('addField')} close={close} size="compact" onSubmit={() => name.trim() && attempt(() => save([name, value]))}>
      <label className="field">
        <span>{t('fieldName')}</span>
        <input className="input" required maxLength={FIELD_NAME_LIMIT} value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span>{t('value')}</span>
        <textarea
          className="input"
          maxLength={FIELD_VALUE_LIMIT}
          value={value}
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey && name.trim()) {
              event.preventDefault();
              attempt(() => save([name, value]));
            }
          }}
        />
      </label>
      <ErrorLine error={error} />
      {confirming ? (
        <div className="dialog-actions">
          <span className="dialog-message">{t('deleteField')}</span>
          <button type="button" className="btn btn-danger" onClick={() => remove && attempt(remove)}>
            {t('delete')}
          </button>
        </div>
      ) : null}
      <div className="dialog-actions">
        {remove && !confirming && (
          <button type="button" className="btn btn-quiet" onClick={() => setConfirming(true)}>
            {t('delete')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!name.trim()}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}

export function PageFields({ page, doc, writable, current, report, t }: PageFieldsProps) {
  const [editing, setEditing] = useState<{ field?: Field } | null>(null);
  // Drawn again only when the fields change, not on every keystroke in the page.
  const read = () => JSON.stringify(doc.meta('page').props ?? {});
  const [stored, setStored] = useState(read);
  useEffect(() => {
    setStored(read());
    return doc.onChange(() => setStored(read()));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doc]);
  const fields = pageFields(JSON.parse(stored) as Record<string, string>);
  const host = () => ({ writable, current: current() });
  const write = (previous: Field | undefined, next: Field | null) => setPageField(host(), { page, doc, previous }, next);
  if (fields.length === 0 && !writable) return null;
  const stop = (event: React.SyntheticEvent) => event.stopPropagation();
  return (
    <section className="page-fields" aria-label={t('properties')} onKeyDown={stop} onPaste={stop} onCopy={stop} onCut={stop} onMouseDown={stop}>
      {fields.length > 0 && (
        <dl className="properties">
          {fields.map((field) => (
            <div key={field[0]} className="property">
              <dt>
                {writable ? (
                  <button type="button" className="property-key" aria-label={t('change', field[0])} onClick={() => setEditing({ field })}>
                    {field[0]}
                  </button>
                ) : (
                  field[0]
                )}
              </dt>
              <dd>
                {writable ? (
                  <FieldValue
                    field={field}
                    t={t}
                    write={(next) => {
                      try {
                        write(field, next);
                      } catch (caught) {
                        report(errorCode(caught));
                      }
                    }}
                  />
                ) : (
                  field[1] || '—'
                )}
              </dd>
            </div>
          ))}
        </dl>
      )}
      {writable && (
        <button type="button" className="btn btn-quiet size-sm property-add" onClick={() => setEditing({})}>
          {t('addField')}
        </button>
      )}
      {editing && (
        <FieldDialog
          field={editing.field}
          t={t}
          close={() => setEditing(null)}
          save={(next) => write(editing.field, next)}
          remove={editing.field ? () => write(editing.field, null) : undefined}
        />
      )}
    </section>
  );
}
