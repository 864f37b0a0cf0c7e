// A save that failed in "Project status": the error, the open page's text to the clipboard (the
// project takes no edits until a retry succeeds, so the text is the user's only copy of them),
// and a retry that saves again and, for a linked project, sends what waits.

import { useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { copyPending } from '../../cloud/account/clipboard';
import type { Text } from '../room/messages';
import type { Work } from '../../workspace/work/work';

interface Props {
  w: Pick<Work, 'error' | 'page' | 'docs' | 'text' | 'load' | 'retry'>;
  t: Text;
  /** One exchange with the service; none without a running sync for this project. */
  sync: (() => Promise<void>) | null;
}

export function SaveError({ w, t, sync }: Props) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const page = w.page;
  // Kept while a retry runs (it clears the error before saving again) and to show its failure.
  if (!w.error && !busy && !failure) return null;
  const offered = w.error !== null || busy;

  const copy = async () => {
    if (!page) return;
    setFailure(null);
    try {
      // Started within the click, which the web view needs for a copy, and the text handed over
      // once it is read (at once for the open page, whose document is in memory).
      await copyPending(w.docs.get(page.id) ? Promise.resolve(w.text(page.id)) : w.load(page.id).then((doc) => doc.text));
    } catch (e) {
      setFailure(errorCode(e));
    }
  };

  const retry = async () => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await w.retry();
      if (sync) await sync();
    } catch (e) {
      setFailure(errorCode(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="status-issue status-save-error" aria-busy={busy}>
      {w.error && <p>{t(w.error)}</p>}
      {offered && (
        <div className="dialog-actions">
          {page && (
            <button type="button" className="btn btn-secondary" onClick={() => void copy()}>
              {t('copyDraftText')}
            </button>
          )}
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void retry()}>
            {t('tryAgain')}
          </button>
        </div>
      )}
      {failure && (
        <p className="form-error" role="alert">
          {t(failure)}
        </p>
      )}
    </section>
  );
}
