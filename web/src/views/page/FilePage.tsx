// The file tab: a project file that is not a page, shown as media when it can be, with the ways
// out to the file manager, the system's own application and a download.

import { useState } from 'react';
import { errorCode } from '../../shell/errors';
import { extensionOf, mediaFile, mediaType } from '../../workspace/files/media';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import type { ViewProps } from '../room/registry';
import { pageText } from './messages';
import { MediaView } from './MediaView';
import './page.css';

const DEFAULT_APP = new Set(['docx', 'xlsx', 'pptx', 'psd', 'canvas', 'odt', 'ods', 'pdf', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'mp3', 'wav', 'ogg', 'm4a', 'mp4', 'webm']);

const size = (bytes: number) => (bytes < 1024 ? `${bytes} B` : bytes < 1 << 20 ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / (1 << 20)).toFixed(1)} MB`);

export function FilePage({ tab }: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = pageText(c.locale);
  const [error, setError] = useState<string | null>(null);
  const path = tab.id;
  const entry = w.files.find((f) => f.path === path);
  const name = path.slice(path.lastIndexOf('/') + 1);
  const extension = extensionOf(path);
  const folder = w.folder;
  const run = (work: () => Promise<unknown>) => {
    setError(null);
    void work().catch((caught: unknown) => setError(errorCode(caught)));
  };
  const download = () =>
    run(async () => {
      const content = await w.file(path);
      const url = URL.createObjectURL(new Blob([content.bytes as BlobPart], { type: mediaType(path) }));
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 0);
    });
  // The web view's PDF viewer needs script, which a frame that can reach the window must not
  // run; a PDF is opened with the system's application instead.
  const preview = mediaFile(path) && extension !== 'pdf';
  return (
    <div className="scroll-area document-scroll page-view file-page">
      <main className="reading document" aria-label={name}>
        <header className="page-header">
          <h1 className="page-title">{name}</h1>
          <p className="file-meta">
            {path}
            {entry?.size !== undefined ? ` · ${size(entry.size)}` : ''}
          </p>
        </header>
        {preview ? <MediaView path={path} wide /> : <p className="dialog-hint">{t('otherApp')}</p>}
        <div className="file-actions">
          {folder && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => run(() => folder.show(path))}>
              {t('showInFolder')}
            </button>
          )}
          {folder && DEFAULT_APP.has(extension) && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => run(() => folder.show(path, true))}>
              {t('openDefault')}
            </button>
          )}
          {mediaFile(path) && (
            <button type="button" className="btn btn-quiet size-sm" onClick={download}>
              {t('download')}
            </button>
          )}
        </div>
        {error && (
          <p className="form-error" role="alert">
            {c.t(error)}
          </p>
        )}
      </main>
    </div>
  );
}
