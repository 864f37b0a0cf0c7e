// "New collection": a name and its properties; the page goes to `Collections/<name>.md`.

import { useMemo, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { pluginText } from '../plugins/messages';
import { accessSnapshot } from '../records/save';
import { createCollection, NAME_LIMIT } from './operations';
import { definitionFrom, newField, type Draft } from './schema';
import { SchemaForm } from './SchemaForm';
import '../plugins/records.css';

export function NewCollection({ close }: PopupProps<'newCollection'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const [name, setName] = useState('');
  const [drafts, setDrafts] = useState<Draft[]>([newField()]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const access = useRef(accessSnapshot(w));
  const submit = () => {
    setBusy(true);
    setError(null);
    (async () => {
      const json = definitionFrom(name, drafts, null, () => null);
      await createCollection(w, json, name, false, access.current, () => {});
    })().then(close, (e: unknown) => {
      setBusy(false);
      setError(errorCode(e));
    });
  };
  return (
    <Dialog title={t('newCollection')} close={close} size="wide" onSubmit={submit} className="new-collection">
      <p className="field-hint">{t('newCollectionHint')}</p>
      <label className="field">
        <span className="field-label">{t('collectionName')}</span>
        <input value={name} maxLength={NAME_LIMIT} required autoFocus onChange={(e) => setName(e.target.value)} />
      </label>
      <SchemaForm drafts={drafts} set={setDrafts} editing={false} targets={[]} locale={c.locale} t={t} />
      <ErrorLine error={error} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {t('create')}
        </button>
      </div>
    </Dialog>
  );
}
