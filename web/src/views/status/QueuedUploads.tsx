// The linked project's queued attachments in "Project status": each path with the error that
// stopped it, "Try again" for a failed one and, in a folder project, "Cancel upload" for a card's
// file (the file stays on disk; only its upload is dropped).

import { useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { Name } from '../../shell/ui/name';
import type { Upload } from '../../workspace/records/records';
import type { Text } from '../room/messages';
import type { Work } from '../../workspace/work/work';

interface Props {
  w: Pick<Work, 'data' | 'folder' | 'readOnly' | 'retryUpload' | 'cancelCardUpload'>;
  t: Text;
  /** One exchange with the service, which sends what is queued; none without a running sync. */
  sync: (() => Promise<void>) | null;
}

export function QueuedUploads({ w, t, sync }: Props) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const uploads = w.data.uploads.filter((upload): upload is Upload & { path: string } => typeof upload.path === 'string');
  if (uploads.length === 0) return null;

  const retry = async (upload: Upload) => {
    if (!sync || busy) return;
    setBusy(true);
    setError(null);
    try {
      w.retryUpload(upload);
      await sync();
    } catch (e) {
      setError(errorCode(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <ul className="status-list status-uploads">
        {uploads.map((upload) => (
          <li key={upload.id} className="status-attachment">
            <span className="offline-path">
              <Name text={upload.path} />
            </span>
            {upload.error && <span className="status-issue-detail">{t(upload.error)}</span>}
            {upload.error && sync && !w.readOnly && (
              <button type="button" className="btn btn-quiet size-sm" disabled={busy} onClick={() => void retry(upload)}>
                {t('tryAgain')}
              </button>
            )}
            {w.folder && upload.cardFile === true && !w.readOnly && (
              <button type="button" className="btn btn-quiet size-sm" disabled={busy} onClick={() => w.cancelCardUpload(upload)}>
                {t('cancelUpload')}
              </button>
            )}
          </li>
        ))}
      </ul>
      {error && (
        <p className="form-error" role="alert">
          {t(error)}
        </p>
      )}
    </>
  );
}
