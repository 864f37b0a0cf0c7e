// "Export board": the plan's summary, the format and the archive choice, and "Download", which
// asks the plan for the file and hands it to the saver. A change of the archive choice, or of
// the data, prepares again before "Download" is enabled.

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { Work } from '../../../workspace/work/work';
import { Dialog, FormActions } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import type { PopupProps } from '../../room/registry';
import type { ExportFormat, ExportPlan } from './export';
import { exportText } from './messages';
import './export.css';

const FORMATS: readonly ExportFormat[] = ['zip', 'json', 'csv'];

export function ExportBoardDialog({ popup, close }: PopupProps<'boardExport'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => exportText(c.locale, c.t), [c.locale, c.t]);
  const boardId = popup.board as string;
  const board = w.data.boards[boardId];
  const [format, setFormat] = useState<ExportFormat>('zip');
  const [archive, setArchive] = useState(false);
  const [comments, setComments] = useState(false);
  const [plan, setPlan] = useState<ExportPlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [round, setRound] = useState(0);
  const [, redraw] = useState(0);
  const open = useRef(true);
  useEffect(() => () => void (open.current = false), []);

  useEffect(() => {
    let wanted = true;
    setPlan(null);
    setError(null);
    // Marks of each step, for the export's benchmark.
    performance.mark('quillfen-export-plan');
    import('./export')
      .then((unit) => unit.prepareBoardExport(w, boardId, c.locale === 'ru' ? 'ru' : 'en', archive, () => wanted && open.current))
      .then(
        (made) => {
          if (!wanted) return;
          performance.mark('quillfen-export-planned');
          setPlan(made);
        },
        (caught: unknown) => wanted && errorCode(caught) !== 'cancelled' && setError(errorCode(caught)),
      );
    // A newer preparation, or closing, drops this one.
    return () => void (wanted = false);
  }, [archive, round]);

  // The chosen file is made ahead while the dialog waits for "Download".
  useEffect(() => plan?.prepare(format), [plan, format]);

  // The data changing under a prepared plan shows as stale at once.
  useEffect(() => w.subscribe(() => redraw((n) => n + 1)), []);
  const withComments = format === 'json' && comments;
  const stale = !!plan && (plan.archive !== archive || !plan.current(withComments));
  const shownError = error ?? (stale ? 'stale_edit' : null);

  const download = () => {
    if (!plan || busy || shownError) return;
    setBusy(true);
    setError(null);
    performance.mark('quillfen-export-download');
    (async () => {
      const file = await plan.file(format, withComments);
      const { saveStream } = await import('../../../workspace/export/save');
      const { blobBytes } = await import('../../../workspace/export/bytes');
      // Streamed: the host writes the file aside while the disk check ends, and keeps it after.
      return saveStream(c.s, file.name, file.blob.type, async (sink) => sink(await blobBytes(file.blob)), { check: file.check, verify: file.verify });
    })().then(
      (saved) => {
        performance.mark('quillfen-export-saved');
        setBusy(false);
        // A cancelled save dialog keeps this one open.
        if (saved) {
          close();
          c.toast({ label: t('saved') });
        }
      },
      (caught: unknown) => {
        setBusy(false);
        setError(errorCode(caught));
      },
    );
  };

  return (
    <Dialog title={t('exportBoard')} close={close} size="normal" onSubmit={download} className="export-dialog">
      <p className="field">
        <span className="field-label">{board?.data.name ?? ''}</span>
      </p>
      <fieldset className="field export-formats">
        <legend className="field-label">{t('fileFormat')}</legend>
        {FORMATS.map((entry) => (
          <label key={entry} className="choice">
            <input type="radio" name="export-format" value={entry} checked={format === entry} onChange={() => setFormat(entry)} />
            <span>
              {t(entry)}
              <span className="field-hint">{t(`${entry}Note`)}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <label className="choice">
        <input type="checkbox" checked={archive} onChange={(event) => setArchive(event.target.checked)} />
        <span>{t('includeArchived')}</span>
      </label>
      {plan && plan.archive === archive ? (
        <>
          <p className="field-hint">
            {t('cards', plan.count)} · {plan.archive ? t('archivedIncluded') : t('archivedSkipped', plan.archived)}
          </p>
          <div className="field">
            <span className="field-label">{t('cardsByList')}</span>
            <ul className="export-lists">
              {plan.lists.map((list, i) => (
                <li key={i}>
                  {list.name === 'No list' && i === 0 ? t('noList') : list.name}
                  {list.closed ? t('archivedList') : ''} · {list.count}
                </li>
              ))}
            </ul>
          </div>
          {format === 'json' && plan.comments > 0 && (
            <label className="choice">
              <input type="checkbox" checked={comments} onChange={(event) => setComments(event.target.checked)} />
              <span>{t('withComments', plan.comments)}</span>
            </label>
          )}
          {plan.linked > 0 && <p className="field-hint">{t('linkedNote', plan.linked)}</p>}
          {plan.skippedItems > 0 && <p className="field-hint">{t('skippedNote', plan.skippedItems)}</p>}
        </>
      ) : (
        !error && <p className="field-hint">{t('preparing')}</p>
      )}
      <p className="field-hint">{t('includes')}</p>
      <p className="field-hint">{t('excludes')}</p>
      {shownError && (
        <>
          <p className="form-error" role="alert">
            {t(shownError)}
          </p>
          <button type="button" className="btn btn-secondary size-sm" onClick={() => setRound((n) => n + 1)}>
            {t('refresh')}
          </button>
        </>
      )}
      <FormActions back={close} submit={t('download', format.toUpperCase())} disabled={busy || !plan || plan.archive !== archive || !!shownError} />
    </Dialog>
  );
}
