// The viewer of one attachment: images, video and audio previewed from the file's bytes (never
// played on their own), other files named with "Open this file in another app."; "Download"
// saves the bytes through the export service.

import { useEffect, useState } from 'react';
import { errorCode, QuillfenError } from '../../../../shell/host/errors';
import { formatBytes } from '../../../../shell/i18n/format';
import { Dialog } from '../../../../shell/ui/dialog';
import type { ApiClient } from '../../../../cloud/api/client';
import { saveFile, type SaveSession } from '../../../../workspace/export/save';
import type { Work } from '../../../../workspace/work/work';
import type { CardText } from '../messages';
import { loadFile } from './load';
import type { Asset } from './model';

/** What the page may draw itself: SVG and HTML are never shown, only saved. */
function previewKind(type: string): 'image' | 'video' | 'audio' | null {
  if (type.startsWith('image/') && type !== 'image/svg+xml') return 'image';
  if (type.startsWith('video/')) return 'video';
  if (type.startsWith('audio/')) return 'audio';
  return null;
}

interface Props {
  w: Work;
  t: CardText;
  locale: string;
  api: Pick<ApiClient, 'assets'>;
  session: SaveSession;
  file: Asset;
  close: () => void;
}

export function FileViewer({ w, t, locale, api, session, file, close }: Props) {
  const [loaded, setLoaded] = useState<{ url: string; blob: Blob } | null>(null);
  const url = loaded?.url ?? null;
  const [error, setError] = useState<string | null>(null);
  const kind = previewKind(file.type);
  const name = file.path.slice(file.path.lastIndexOf('/') + 1);
  // Loaded for a preview and for Download alike; the URL is released when the viewer closes.
  useEffect(() => loadFile(w, api, file, (event) => ('url' in event ? setLoaded(event) : setError(t(event.error)))), [w, api, file.id, file.version]); // eslint-disable-line react-hooks/exhaustive-deps
  // A PDF of a project with a folder opens in the desktop's viewer, once the folder's file is
  // known to be the attached one: the web view draws no PDF frame.
  const inFolder = w.folder !== null && file.type === 'application/pdf';
  const openInApp = () => {
    const folder = w.folder!;
    setError(null);
    folder
      .mediaDigest(file.path)
      .then((held) => {
        if (held.size !== file.size || (file.digest !== null && held.digest !== file.digest)) throw new QuillfenError('attachment_changed');
        return folder.show(file.path, true);
      })
      .catch((caught: unknown) => setError(t(errorCode(caught))));
  };
  const download = () => {
    if (!loaded) return;
    setError(null);
    saveFile(session, name, loaded.blob).catch((caught: unknown) => setError(t(errorCode(caught))));
  };
  return (
    <Dialog title={name} onClose={close} size="wide" className="file-viewer">
      <div className="file-viewer-body">
        {kind === null ? (
          <p className="card-empty">{t('openElsewhere')}</p>
        ) : !url ? (
          !error && <p className="card-empty">{t('activityLoading')}</p>
        ) : kind === 'image' ? (
          <img src={url} alt={name} />
        ) : kind === 'video' ? (
          <video src={url} controls preload="metadata" />
        ) : (
          <audio src={url} controls preload="metadata" />
        )}
      </div>
      <p className="card-empty">
        {file.path} · {formatBytes(locale, file.size)}
      </p>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        {inFolder && (
          <button type="button" className="btn btn-secondary" onClick={openInApp}>
            {t('openInApp')}
          </button>
        )}
        <button type="button" className="btn btn-primary" disabled={!url} onClick={download}>
          {t('download')}
        </button>
      </div>
    </Dialog>
  );
}
