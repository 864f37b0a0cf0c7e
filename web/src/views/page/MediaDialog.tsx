// The media dialog: an image or attachment for a block, or the page's cover, chosen from the
// project's files or uploaded from the device into the page's attachments folder.

import { useMemo, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import { mediaLimits } from '../../workspace/files/media';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { checkUpload, insertIntoBlock, MEDIA_PAGE, mediaChoices, mediaLink, uploadTarget } from './media';
import { pageText } from './messages';
import { Name } from '../../shell/ui/name';

const formatSize = (bytes: number) => (bytes < 1024 ? `${bytes} B` : bytes < 1 << 20 ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / (1 << 20)).toFixed(1)} MB`);

export function MediaDialog({ popup, close }: PopupProps<'media'>) {
  const room = useRoom();
  const w = room.w as unknown as Work;
  const t = useMemo(() => pageText(room.locale), [room.locale]);
  const pageId = String(popup.page ?? '');
  const block = typeof popup.block === 'string' ? popup.block : undefined;
  const cover = popup.cover === true;
  const image = cover || popup.image === true;
  const given = popup.file instanceof File ? popup.file : null;
  const page = w.data.pages[pageId];
  const files = w.files as readonly { path: string; dir?: boolean }[];
  const [mode, setMode] = useState<'project' | 'device'>(given || files.every((f) => f.dir) ? 'device' : 'project');
  const [search, setSearch] = useState('');
  const [shown, setShown] = useState(MEDIA_PAGE);
  const [chosen, setChosen] = useState<string | null>(null);
  const [file, setFile] = useState<File | null>(given);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const choices = useMemo(() => mediaChoices(files, image, search), [files, image, search]);
  const target = file && page ? uploadTarget(page.path, file.name, room.locale) : null;
  const title = cover ? t('cover') : image ? t('image') : t('attachment');

  const insert = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      if (!page || !w.canWritePage(pageId) || w.readOnly) fail('read_only');
      let path = mode === 'project' ? chosen : null;
      if (mode === 'device') {
        if (!file || !target) fail('bad_path');
        checkUpload(file.name, file.size);
        const bytes = new Uint8Array(await file.arrayBuffer());
        path = w.availableName(target);
        await w.attachFile(path, bytes, false);
      }
      if (!path) fail('bad_path');
      if (cover) {
        const doc = await w.load(pageId);
        if (!w.canWritePage(pageId)) fail('read_only');
        doc.configure('page', { cover: path, coverY: undefined });
      } else {
        if (!block) fail('missing_block');
        await insertIntoBlock(w, pageId, block, mediaLink(page.path, path, image));
      }
      await w.flush();
      close();
    } catch (caught) {
      setError(errorCode(caught));
      setBusy(false);
    }
  };

  return (
    <Dialog title={title} close={busy ? () => {} : close} onSubmit={() => void insert()}>
      <div className="media-dialog">
        <fieldset className="segmented" aria-label={t('select')}>
          <label>
            <input type="radio" name="media-source" checked={mode === 'project'} onChange={() => setMode('project')} />
            {t('fromProject')}
          </label>
          <label>
            <input type="radio" name="media-source" checked={mode === 'device'} onChange={() => setMode('device')} />
            {t('fromDevice')}
          </label>
        </fieldset>
        {mode === 'project' ? (
          <>
            <input type="search" className="input size-sm" aria-label={t('search')} placeholder={t('search')} value={search} onChange={(event) => setSearch(event.target.value)} />
            <div className="media-choices" role="listbox" aria-label={title}>
              {choices.slice(0, shown).map((path) => (
                <button key={path} type="button" role="option" className="menu-item" aria-selected={chosen === path} onClick={() => setChosen(path)}>
                  <Name text={path} />
                </button>
              ))}
            </div>
            {choices.length > shown && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => setShown(shown + MEDIA_PAGE)}>
                {t('more')}
              </button>
            )}
          </>
        ) : (
          <>
            <label className="field">
              {t('chooseFile')}
              <input
                type="file"
                accept={image ? ['image/*', ...mediaLimits.images.map((e) => `.${e}`)].join(',') : undefined}
                onChange={(event) => setFile(event.target.files?.[0] ?? null)}
              />
            </label>
            {w.folder && <p className="dialog-hint">{t('attachmentsHint')}</p>}
            {target && file && (
              <p className="dialog-hint media-target">
                {target} · {formatSize(file.size)}
              </p>
            )}
          </>
        )}
        <ErrorLine error={error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-quiet" onClick={close} disabled={busy}>
            {t('cancel')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || (mode === 'project' ? !chosen : !file)}>
            {t('insert')}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
