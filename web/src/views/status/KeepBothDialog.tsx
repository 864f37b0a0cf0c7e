// "Keep both pages?": a shared page comes back where a private page now sits. The private page
// moves to a name the user chooses, so the shared one can take its path; the pull goes on.

import { useMemo, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { Dialog, ErrorLine, FormActions } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import type { Work } from '../../workspace/work/work';
import { statusText } from './messages';

export function KeepBothDialog({ close }: PopupProps<'keepBoth'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => statusText(c.t, c.locale), [c.t, c.locale]);
  // The collision this dialog opened for; a pull that meets it again reports an equal one.
  const [conflict] = useState(() => w.pathConflict);
  const [path, setPath] = useState(() => (conflict ? w.availableName(conflict.path) : ''));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (!conflict) return null;

  const submit = () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    w.keepBoth(path.trim(), conflict).then(
      () => close(),
      (e: unknown) => {
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };

  return (
    <Dialog title={t('keepBothTitle')} close={close} onSubmit={submit}>
      <p className="conflict-path">{conflict.path}</p>
      <p className="dialog-message">{t('keepBothHint')}</p>
      <label className="field">
        <span className="field-label">{t('privatePath')}</span>
        <input value={path} spellCheck={false} onChange={(event) => setPath(event.currentTarget.value)} />
      </label>
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('keepBoth')} disabled={busy || path.trim() === ''} />
    </Dialog>
  );
}
