// A project file shown from an object address: image, video, audio or PDF. The Blob's type is
// ours (from the extension), never the file's say, and the address is revoked when it goes.

import { useEffect, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { extensionOf, isImagePath, mediaFile, mediaType } from '../../workspace/files/media';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';

export function MediaView({ path, alt, wide, cover }: { path: string; alt?: string; wide?: boolean; cover?: boolean }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const supported = mediaFile(path);
  // A project without a folder reads its files from the device cache, else from the service.
  const api = c.s?.api ?? undefined;
  useEffect(() => {
    if (!supported) return;
    let live = true;
    let made: string | null = null;
    setError(null);
    w.file(path, api).then(
      (content) => {
        if (!live) return;
        made = URL.createObjectURL(new Blob([content.bytes as BlobPart], { type: mediaType(path) }));
        setUrl(made);
      },
      (caught: unknown) => live && setError(errorCode(caught)),
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
      setUrl(null);
    };
  }, [w, api, path, supported, attempt]);
  if (!supported) return <p className="media-error">{c.t('unsupported')}</p>;
  if (error) {
    return (
      <div className="media-error" role="alert">
        <span>{c.t(error)}</span>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setAttempt((n) => n + 1)}>
          {c.locale === 'ru' ? 'Повторить' : 'Try again'}
        </button>
      </div>
    );
  }
  if (!url) return <div className="media-loading" aria-busy="true" />;
  const name = path.slice(path.lastIndexOf('/') + 1);
  if (isImagePath(path)) {
    const image = <img src={url} loading="lazy" alt={alt || name} className={cover ? 'image-cover' : 'image-media'} draggable={false} />;
    if (wide || cover) return image;
    return (
      <button type="button" className="image-link" onClick={() => void c.open({ kind: 'file', id: path })}>
        {image}
      </button>
    );
  }
  const type = mediaType(path);
  if (type.startsWith('video/')) return <video src={url} controls preload="metadata" playsInline className="media-video" />;
  if (type.startsWith('audio/')) return <audio src={url} controls preload="metadata" />;
  // No scripts: a same-origin frame that runs script could reach the window's commands. The web
  // view's own PDF viewer needs script, so the frame may stay empty: the system's viewer is offered.
  if (extensionOf(path) === 'pdf') {
    return (
      <div className="pdf-media">
        <iframe src={url} className="pdf-preview" sandbox="allow-same-origin" title={name} />
        {w.folder && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => void w.folder!.show(path, true).catch((caught: unknown) => setError(errorCode(caught)))}>
            {c.locale === 'ru' ? 'Открыть в приложении по умолчанию' : 'Open in default app'}
          </button>
        )}
      </div>
    );
  }
  return <p className="media-error">{c.t('unsupported')}</p>;
}
