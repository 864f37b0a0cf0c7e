// The linked project's place on the service in "Project status": which folders sync, how much of
// the storage it uses, and its cloud attachments, each of which an editor may delete there.

import { useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { formatBytes } from '../../shell/i18n/format';
import { Name } from '../../shell/ui/name';
import type { Text } from '../room/messages';
import type { Work } from '../../workspace/work/work';
import type { ApiClient } from '../../cloud/api/client';

interface Props {
  w: Work;
  t: Text;
  locale: string;
  api: Pick<ApiClient, 'deleteAsset'> | null;
  /** One exchange with the service, so the removal shows here at once. */
  sync: (() => Promise<void>) | null;
}

interface Listed {
  id: string;
  path: string;
  size: number;
  version: number;
}

function attachments(w: Work): Listed[] {
  const out: Listed[] = [];
  for (const [id, value] of Object.entries(w.data.assets as Record<string, unknown>)) {
    const asset = value as { path?: unknown; size?: unknown; version?: unknown; deleted?: unknown } | null;
    if (!asset || asset.deleted === true || typeof asset.path !== 'string') continue;
    out.push({ id, path: asset.path, size: typeof asset.size === 'number' ? asset.size : 0, version: typeof asset.version === 'number' ? asset.version : 0 });
  }
  return out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

export function CloudSections({ w, t, locale, api, sync }: Props) {
  const [deleting, setDeleting] = useState<Listed | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const connection = w.connection;
  if (!connection) return null;
  const usage = connection.usage as { bytes?: unknown; quota?: unknown } | undefined;
  const files = attachments(w);
  const editor = (connection.role as number) >= 3 && !w.readOnly && !!api;

  const remove = async (file: Listed) => {
    if (!api || busy) return;
    setBusy(true);
    setError(null);
    try {
      // Deleted only as it was shown: a file that changed since is reviewed again.
      const now = (w.data.assets as Record<string, { version?: unknown; deleted?: unknown } | undefined>)[file.id];
      if (!now || now.deleted === true || now.version !== file.version || w.connection?.id !== connection.id) throw new Error('stale_edit');
      await api.deleteAsset(connection.id as string, file.id);
      setDeleting(null);
      await sync?.();
    } catch (e) {
      setError(e instanceof Error && e.message === 'stale_edit' ? 'stale_edit' : errorCode(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <section className="status-sync status-folders" aria-label={t('syncedFolders')}>
        <p className="status-section-title">{t('syncedFolders')}</p>
        <ul className="status-list">
          {w.data.scopes.map((scope) => (
            <li key={scope.folder}>{scope.folder === '' ? t('entireProject') : <Name text={scope.folder} />}</li>
          ))}
        </ul>
      </section>
      {typeof usage?.bytes === 'number' && typeof usage.quota === 'number' && (
        <section className="status-sync status-storage" aria-label={t('storageSection')}>
          <p className="status-section-title">{t('storageSection')}</p>
          <p>{t('storageUsing', formatBytes(locale, usage.bytes), formatBytes(locale, usage.quota))}</p>
        </section>
      )}
      {files.length > 0 && (
        <section className="status-sync status-attachments" aria-label={t('cloudAttachments')}>
          <p className="status-section-title">{t('cloudAttachments')}</p>
          <ul className="status-list">
            {files.map((file) => (
              <li key={file.id} className="status-attachment">
                <span className="offline-path">
                  <Name text={file.path} />
                </span>
                <span className="status-issue-detail">{formatBytes(locale, file.size)}</span>
                {editor && (
                  <button type="button" className="btn btn-quiet size-sm" disabled={busy} onClick={() => (setDeleting(file), setError(null))}>
                    {t('delete')}
                  </button>
                )}
              </li>
            ))}
          </ul>
          {deleting && (
            <div className="status-offer" role="alertdialog" aria-label={t('deleteAttachment')}>
              <p className="status-offer-title">{t('deleteAttachment')}</p>
              <p className="conflict-path">{deleting.path}</p>
              <p className="status-issue-detail">{t('deleteAttachmentHint')}</p>
              <div className="dialog-actions">
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => setDeleting(null)}>
                  {t('cancel')}
                </button>
                <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void remove(deleting)}>
                  {t('delete')}
                </button>
              </div>
            </div>
          )}
          {error && (
            <p className="form-error" role="alert">
              {t(error)}
            </p>
          )}
        </section>
      )}
    </>
  );
}
