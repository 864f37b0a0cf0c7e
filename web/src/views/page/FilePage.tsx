// The file tab: a project file that is not a page, shown as media when it can be, with the ways
// out to the file manager, the system's own application and a download. A page file that no
// page can show opens here too, saying why; it is never read as a page, so never written.

import { useEffect, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { Name, shownName } from '../../shell/ui/name';
import { extensionOf, isTextPath, mediaFile, mediaType } from '../../workspace/files/media';
import { TEXT_BYTES, unshownReason, type Unshown } from '../../workspace/files/unshown';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import { hasPopup } from '../room/registry';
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
  const text = isTextPath(path);
  const [unshown, setUnshown] = useState<{ reason: Unshown | null; code: string } | null>(null);
  useEffect(() => {
    setUnshown(null);
    if (!text || !folder) return;
    // Past the limit the folder store refuses from the listed size alone; otherwise it says why.
    if (entry?.size !== undefined && entry.size > TEXT_BYTES) return setUnshown({ reason: 'too_large', code: 'too_large' });
    let live = true;
    folder.read(path).then(
      () => undefined,
      (caught: unknown) => live && setUnshown({ reason: unshownReason(caught), code: errorCode(caught) }),
    );
    return () => {
      live = false;
    };
  }, [folder, path, text, entry?.size]);
  const run = (work: () => Promise<unknown>) => {
    setError(null);
    void work().catch((caught: unknown) => setError(errorCode(caught)));
  };
  const download = () =>
    run(async () => {
      const content = await w.file(path, c.s.api ?? undefined);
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
      <main className="reading document" aria-label={shownName(name)}>
        <header className="page-header">
          <h1 className="page-title">
            <Name text={name} />
          </h1>
          <p className="file-meta">
            <Name text={path} />
            {entry?.size !== undefined ? ` · ${size(entry.size)}` : ''}
          </p>
        </header>
        {unshown && (
          <p className="callout warning file-unshown" role="status">
            {unshown.reason ? t('unshown', t(`unshown.${unshown.reason}`)) : c.t(unshown.code)}
          </p>
        )}
        {preview ? <MediaView path={path} wide /> : <p className="dialog-hint">{t('otherApp')}</p>}
        <div className="file-actions">
          {folder && extension === 'canvas' && w.canEdit(false) && hasPopup('newCanvas') && (
            <button type="button" className="btn btn-secondary size-sm" onClick={() => c.show({ type: 'newCanvas', import: true, file: path })}>
              {c.t('canvasImport')}
            </button>
          )}
          {folder && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => run(() => folder.show(path))}>
              {t('showInFolder')}
            </button>
          )}
          {folder && (DEFAULT_APP.has(extension) || (text && unshown)) && (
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
