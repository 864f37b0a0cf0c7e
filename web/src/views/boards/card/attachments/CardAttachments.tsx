// The attachments section of a cloud card and its attach dialog: files from the project, or
// uploaded from the device and attached together once every upload is a project file.

import { useEffect, useMemo, useRef, useState } from 'react';
import { File as FileIcon, FileText, Image } from 'lucide-react';
import { errorCode } from '../../../../shell/host/errors';
import { formatBytes } from '../../../../shell/i18n/format';
import { Dialog } from '../../../../shell/ui/dialog';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { CardText } from '../messages';
import type { ApiClient } from '../../../../cloud/api/client';
import type { SaveSession } from '../../../../workspace/export/save';
import { FileViewer } from './FileViewer';
import { carriesFiles, takeFiles } from './drop';
import { readClipboardImage } from '../../../../shell/host/command';
import { hasPopup } from '../../../room/registry';
import {
  ATTACHMENTS,
  FILE_BYTES,
  hasAttachments,
  attachPoint,
  attachableAsset,
  cardFiles,
  changeAttachments,
  checkAttachPoint,
  fileName,
  isCoverType,
  planUploads,
  uploadAndAttach,
  type Asset,
  type PickedFile,
  type UploadPlan,
} from './model';

const PAGE = 40;
/** The name a pasted picture is uploaded under. */
const PASTED = 'image.png';

function TypeIcon({ asset }: { asset: Asset }) {
  if (asset.type.startsWith('image/')) return <Image size={16} aria-hidden />;
  if (asset.type === 'application/pdf') return <FileText size={16} aria-hidden />;
  return <FileIcon size={16} aria-hidden />;
}

interface Props {
  w: Work;
  t: CardText;
  locale: string;
  card: CardRecord;
  /** The project's name, or null for the personal space. */
  project: string | null;
  /** One exchange with the service. */
  round: () => Promise<void>;
  showStatus: () => void;
  api: Pick<ApiClient, 'assets'> | null;
  session: SaveSession;
  /** Counts the asks of "Attachments" in "Add to card"; each opens the attach dialog. */
  adding: number;
}

export function CardAttachments({ w, t, locale, card, project, round, showStatus, api, session, adding }: Props) {
  const [error, setError] = useState<string | null>(null);
  const [attaching, setAttaching] = useState<File[] | null>(null);
  const [viewing, setViewing] = useState<Asset | null>(null);
  const shown = hasAttachments(w, card);
  const writableNow = useRef(false);
  const section = useRef<HTMLElement>(null);
  const [incoming, setIncoming] = useState<{ files: File[]; n: number } | null>(null);
  const open = useRef(false);
  open.current = attaching !== null;
  // Files offered while the dialog is open join what it lists.
  const offer = (files: File[]) => (open.current ? setIncoming((held) => ({ files, n: (held?.n ?? 0) + 1 })) : setAttaching(files));
  // Files pasted outside text fields go to the open card, as a drop on it does. WebKitGTK gives
  // the paste event nothing for a copied picture: the host reads it from the clipboard then.
  useEffect(() => {
    if (!shown) return;
    const paste = (event: ClipboardEvent) => {
      const files = [...(event.clipboardData?.files ?? [])];
      const target = event.target as HTMLElement | null;
      if (!writableNow.current || target?.closest('input, textarea, [contenteditable="true"], [contenteditable=""]')) return;
      if (files.length > 0) {
        event.preventDefault();
        offer(files);
        return;
      }
      if ((event.clipboardData?.types.length ?? 0) > 0) return;
      readClipboardImage(PASTED).then(
        (file) => file && writableNow.current && offer([file]),
        (caught: unknown) => setError(t(errorCode(caught))),
      );
    };
    document.addEventListener('paste', paste);
    return () => document.removeEventListener('paste', paste);
  }, [shown]); // eslint-disable-line react-hooks/exhaustive-deps
  // Files dropped on a tile of this card wait for its detail.
  useEffect(() => {
    if (!shown) return;
    return takeFiles(w, (id, files) => {
      if (id !== card.id || !writableNow.current) return false;
      offer(files);
      return true;
    });
  }, [shown, w, card.id]);
  // Files dropped anywhere on the open card.
  useEffect(() => {
    const element = section.current?.closest<HTMLElement>('.card-detail');
    if (!shown || !element) return;
    const over = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer!.dropEffect = writableNow.current ? 'copy' : 'none';
      element.classList.toggle('file-over', writableNow.current);
    };
    const leave = (event: DragEvent) => {
      if (!event.relatedTarget || !element.contains(event.relatedTarget as Node)) element.classList.remove('file-over');
    };
    const drop = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      element.classList.remove('file-over');
      const files = [...(event.dataTransfer?.files ?? [])];
      if (files.length > 0 && writableNow.current) offer(files);
    };
    element.addEventListener('dragover', over);
    element.addEventListener('dragleave', leave);
    element.addEventListener('drop', drop);
    return () => {
      element.classList.remove('file-over');
      element.removeEventListener('dragover', over);
      element.removeEventListener('dragleave', leave);
      element.removeEventListener('drop', drop);
    };
  }, [shown]);
  // "Attachments" in "Add to card".
  const asked = useRef(adding);
  useEffect(() => {
    if (adding === asked.current) return;
    asked.current = adding;
    if (writableNow.current) setAttaching((held) => held ?? []);
  }, [adding]);
  if (!shown) return null;
  const { files, missing } = cardFiles(w, card);
  const count = files.length + missing.length;
  let writable = true;
  try {
    checkAttachPoint(w, attachPoint(w, card));
  } catch {
    writable = false;
  }
  writableNow.current = writable && count < ATTACHMENTS;
  const cover = files.find(isCoverType) ?? null;
  const change = (run: () => Promise<void>) => {
    setError(null);
    run().catch((caught: unknown) => setError(t(errorCode(caught))));
  };
  return (
    <section ref={section} className="card-section card-attachments" aria-label={t('attachments')}>
      <div className="card-section-head">
        <h3 className="card-section-title">{t('attachmentsCount', count, ATTACHMENTS)}</h3>
        {writable && count < ATTACHMENTS && (
          <button type="button" className="btn btn-secondary size-sm" title={t('attachHint')} onClick={() => setAttaching([])}>
            {t('attach')}
          </button>
        )}
      </div>
      {!writable && <p className="card-empty">{w.state === 'offline' ? t('filesOffline') : t('filesReadOnly')}</p>}
      {files.length > 0 && (
        <ul className="card-files">
          {files.map((file) => (
            <li key={file.id} className="card-file" data-file={file.id}>
              <TypeIcon asset={file} />
              <button type="button" className="card-file-name card-file-open" onClick={() => setViewing(file)}>
                {fileName(file)}
              </button>
              <span className="card-file-size">{file === cover ? `${t('cover')} · ` : ''}{formatBytes(locale, file.size)}</span>
              {writable && isCoverType(file) && file !== cover && (
                <button type="button" className="btn btn-quiet size-sm" onClick={() => change(() => changeAttachments(w, attachPoint(w, card), { kind: 'cover', file }))}>
                  {cover ? t('makeCover') : t('moveFirst')}
                </button>
              )}
              {writable && (
                <button type="button" className="btn btn-quiet size-sm" onClick={() => change(() => changeAttachments(w, attachPoint(w, card), { kind: 'detach', file }))}>
                  {t('detach')}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {missing.length > 0 && (
        <div className="card-row-actions">
          <span className="card-empty">{t('unavailableFiles', missing.length)}</span>
          {writable && w.state === 'synced' && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => change(() => changeAttachments(w, attachPoint(w, card), { kind: 'clearMissing', ids: missing }))}>
              {t('detachUnavailable')}
            </button>
          )}
        </div>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {viewing && api && files.some((file) => file.id === viewing.id) && <FileViewer w={w} t={t} locale={locale} api={api} session={session} file={viewing} close={() => setViewing(null)} />}
      {attaching && <AttachDialog w={w} t={t} locale={locale} card={card} project={project} round={round} showStatus={showStatus} initial={attaching} incoming={incoming} close={() => setAttaching(null)} />}
    </section>
  );
}

function picked(file: File): PickedFile {
  return { name: file.name, size: file.size, bytes: async () => new Uint8Array(await file.arrayBuffer()) };
}

function AttachDialog({ w, t, locale, card, project, round, showStatus, initial, incoming, close }: Omit<Props, 'api' | 'session' | 'adding'> & { initial: File[]; incoming: { files: File[]; n: number } | null; close: () => void }) {
  const point = useMemo(() => attachPoint(w, card), []); // eslint-disable-line react-hooks/exhaustive-deps
  const [query, setQuery] = useState('');
  const [shown, setShown] = useState(PAGE);
  const [chosen, setChosen] = useState<File[]>(initial);
  const [done, setDone] = useState<number | null>(null);
  // The plans being uploaded: planned again meanwhile, the files already uploaded would take
  // other names, and a sync under way would refuse every plan.
  const [uploading, setUploading] = useState<UploadPlan[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [cleared, setCleared] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const open = useRef(true);
  const progressed = useRef(0);
  const folder = w.data.scopes[0]?.folder ?? '';
  const joined = useRef(incoming?.n ?? 0);
  useEffect(() => {
    if (!incoming || incoming.n === joined.current) return;
    joined.current = incoming.n;
    if (done !== null) return;
    setCleared(false);
    setChosen((held) => [...held, ...incoming.files]);
  }, [incoming]); // eslint-disable-line react-hooks/exhaustive-deps
  const language = locale === 'ru' ? 'ru' : 'en';

  // An access change clears what was chosen: the files would go to another audience.
  let current = true;
  try {
    checkAttachPoint(w, point);
  } catch {
    current = false;
  }
  if (!current && chosen.length > 0 && done === null && !cleared) {
    setChosen([]);
    setCleared(true);
  }

  const on = new Set(Array.isArray(card.data.attachments) ? (card.data.attachments as string[]) : []);
  const folded = query.trim().toLocaleLowerCase(locale);
  // Made again only when they may have changed (every change of a project's files raises its
  // tree version), and for no change of the project while the dialog's files go up: it is drawn
  // again at each step of each of them (its hand-over, its upload, the asset its pull brings), a
  // project may hold thousands of files, and the list waits meanwhile, its buttons off.
  const uploads = w.data.uploads.map((upload) => upload.id).join();
  const inputs = [w.data, w.treeVersion, w.data.scopes, uploads, card.data.attachments];
  const listed = useRef(inputs);
  if (done === null) listed.current = inputs;
  const others = useMemo(
    () =>
      Object.keys(w.data.assets)
        .map((id) => attachableAsset(w, id))
        .filter((asset): asset is Asset => !!asset && !on.has(asset.id) && (folded === '' || asset.path.toLocaleLowerCase(locale).includes(folded)))
        .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0)),
    [...listed.current, folded, locale], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const free = ATTACHMENTS - on.size;

  let plans: UploadPlan[] = uploading ?? [];
  let planError: string | null = null;
  if (uploading === null && chosen.length > 0) {
    try {
      plans = planUploads(w, card.id, chosen.map(picked), folder, language);
    } catch (caught) {
      planError = t(errorCode(caught));
    }
  }

  const fromProject = (asset: Asset) => {
    setError(null);
    changeAttachments(w, point, { kind: 'add', file: asset }).then(close, (caught: unknown) => setError(t(errorCode(caught))));
  };

  const upload = () => {
    setError(null);
    setDone(0);
    setUploading(plans);
    progressed.current = 0;
    uploadAndAttach(w, point, plans, { wanted: () => open.current, progress: (n) => ((progressed.current = n), setDone(n)), round })
      .then(() => close())
      .catch((caught: unknown) => {
        const code = errorCode(caught);
        if (code === 'cancelled') return;
        const said = code === 'upload_pending' ? t('uploadPending') : code === 'stale_edit' ? t('pickerStale') : t(code);
        setError(progressed.current > 0 ? `${said} ${t('alreadyInProject', progressed.current, plans.length)}` : said);
        if (progressed.current > 0) return;
        setDone(null);
        setUploading(null);
      });
  };

  const leave = () => {
    open.current = false;
    close();
  };

  return (
    <Dialog title={t(chosen.length > 1 ? 'attachFiles' : 'attachFile')} onClose={leave} className="attach-dialog">
      <p className="dialog-message">
        {String(card.data.title)} · {project ?? t('personalSpace')}
      </p>
      <section className="card-section" aria-label={t('fromProject')}>
        <h3 className="card-section-title">{t('fromProject')}</h3>
        <input className="input" type="search" aria-label={t('searchFiles')} placeholder={t('searchFiles')} value={query} onChange={(event) => setQuery(event.target.value)} />
        {others.length === 0 ? (
          <p className="card-empty">{t('noOtherFiles')}</p>
        ) : (
          <ul className="card-files">
            {others.slice(0, shown).map((asset) => (
              <li key={asset.id} className="card-file">
                <TypeIcon asset={asset} />
                <span className="card-file-name">{asset.path}</span>
                <span className="card-file-size">{formatBytes(locale, asset.size)}</span>
                <button type="button" className="btn btn-quiet size-sm" disabled={!current || done !== null} onClick={() => fromProject(asset)}>
                  {t('attach')}
                </button>
              </li>
            ))}
          </ul>
        )}
        {others.length > shown && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => setShown(shown + PAGE)}>
            {t('moreFiles')}
          </button>
        )}
      </section>
      <section className="card-section" aria-label={t('fromDevice')}>
        <h3 className="card-section-title">{t('fromDevice')}</h3>
        <div className="card-row-actions">
          <input
            ref={input}
            type="file"
            multiple
            hidden
            onChange={(event) => {
              const list = [...(event.target.files ?? [])];
              event.target.value = '';
              setCleared(false);
              setChosen((held) => [...held, ...list]);
            }}
          />
          <button type="button" className="btn btn-secondary size-sm" disabled={!current || done !== null} onClick={() => input.current?.click()}>
            {t('chooseFile')}
          </button>
          <span className="card-empty">{t('slotsLeft', free, formatBytes(locale, FILE_BYTES))}</span>
        </div>
        {chosen.length > 0 && (
          <ul className="card-files attach-review">
            {chosen.map((file, at) => (
              <li key={`${at}:${file.name}`} className="card-file">
                <span className="card-file-name">{plans[at]?.path ?? file.name}</span>
                <span className="card-file-size">{formatBytes(locale, file.size)}</span>
                <button type="button" className="btn btn-quiet size-sm" aria-label={t('removeFile', file.name)} disabled={done !== null} onClick={() => setChosen(chosen.filter((_, k) => k !== at))}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        {chosen.length > 0 && <p className="card-empty">{w.data.connection?.personal ? t('personalNote') : t('membersNote')}</p>}
        {done !== null ? <p role="status">{t('uploaded', done, plans.length)}</p> : chosen.length > 0 && <p className="card-empty">{t('togetherNote')}</p>}
        {cleared && <p role="alert">{t('accessCleared')}</p>}
        {(error ?? planError) && (
          <p className="form-error" role="alert">
            {error ?? planError}
            {error && hasPopup('status') && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => (leave(), showStatus())}>
                {t('projectStatus')}
              </button>
            )}
          </p>
        )}
      </section>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={leave}>
          {t('cancel')}
        </button>
        <button type="button" className="btn btn-primary" disabled={plans.length === 0 || !current || done !== null} onClick={upload}>
          {t('uploadAndAttach')}
        </button>
      </div>
    </Dialog>
  );
}
