// "Review move": a private page moved into a shared folder is sent only once the user saw what
// goes and to whom; what was shown is what the workspace checks before it publishes.

import { useEffect, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { Name } from '../../shell/ui/name';
import type { Text } from '../room/messages';
import type { PageRecord } from '../../workspace/records/records';
import type { Work } from '../../workspace/work/work';

/** How much of the page the review shows; the whole text is what is checked. */
const SHOWN = 4000;

export function MoveReview({ w, t, page }: { w: Work; t: Text; page: PageRecord }) {
  const [text, setText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const folder = w.folder;
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setText(null);
    // A file that just moved may not be readable at its new path yet: it is read again shortly.
    const read = (left: number) =>
      folder?.read(page.path).then(
        (file) => {
          if (!live) return;
          if (file) setText(file.text);
          else if (left > 0) timer = setTimeout(() => void read(left - 1), 500);
          else setError('not_found');
        },
        (caught: unknown) => live && setError(errorCode(caught)),
      );
    void read(10);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [folder, page]);
  const people = ((w.data.people ?? []) as { name?: unknown }[]).map((person) => (typeof person.name === 'string' ? person.name : '')).filter(Boolean);
  const decide = (accept: boolean) => async () => {
    if (text === null || busy) return;
    setBusy(true);
    setError(null);
    try {
      await w.reviewTransfer(page.id, accept, { path: page.path, text, visibility: w.connection?.visibility as number });
    } catch (caught) {
      setError(errorCode(caught));
      setBusy(false);
    }
  };
  return (
    <div className="status-offer move-review">
      <p className="conflict-path">
        <Name text={page.path} />
      </p>
      <p>{t('reviewMoveHint')}</p>
      {people.length > 0 && <p className="status-issue-detail">{t('reviewMoveMembers', people.join(', '))}</p>}
      {text !== null && <pre className="move-review-text">{text.length > SHOWN ? `${text.slice(0, SHOWN)}…` : text}</pre>}
      {error && (
        <p className="form-error" role="alert">
          {t(error)}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={busy || text === null} onClick={decide(false)}>
          {t('keepPrivate')}
        </button>
        <button type="button" className="btn btn-primary" disabled={busy || text === null} onClick={decide(true)}>
          {t('confirmSync')}
        </button>
      </div>
    </div>
  );
}
