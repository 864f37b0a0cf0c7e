// "Move to page": the paragraphs, the target search, the preview of where they land, and after the
// move its Undo until the dialog closes. One action runs at a time.

import { useMemo, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { Dialog } from '../popups/Dialog';
import type { PageText } from './messages';
import type { MovePlan, MovePreview } from './move';
import { Name } from '../../shell/ui/name';

const KNOWN = new Set(['move_incomplete', 'move_index', 'invalid_line', 'structure_changed', 'linked_tasks']);

export function MoveBlocksDialog({ request, close, t }: { request: { plan?: MovePlan; error?: string }; close: () => void; t: PageText }) {
  const plan = request.plan;
  const [search, setSearch] = useState('');
  const [preview, setPreview] = useState<MovePreview | null>(null);
  const [error, setError] = useState<string | null>(request.error ?? null);
  const [busy, setBusy] = useState(false);
  const [undo, setUndo] = useState<(() => Promise<void>) | null>(null);
  const [moved, setMoved] = useState(false);
  const choices = useMemo(() => (plan ? plan.choices(search) : []), [plan, search]);
  const run = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (caught) {
      setError(errorCode(caught));
    } finally {
      setBusy(false);
    }
  };
  const message = error ? (KNOWN.has(error) ? t(`move.${error}`) : t('move.other')) : null;
  const listed = plan && !moved && error !== 'move_incomplete';
  return (
    <Dialog title={t('moveToPage')} close={busy ? () => {} : close}>
      <div className="move-blocks" aria-busy={busy}>
        {plan && <p className="dialog-message">{t('paragraphs', plan.count, plan.sample)}</p>}
        {listed && (
          <>
            <input type="search" className="input size-sm" aria-label={t('searchByPath')} placeholder={t('searchByPath')} value={search} onChange={(event) => setSearch(event.target.value)} />
            <div className="media-choices" role="listbox" aria-label={t('moveToPage')}>
              {choices.length === 0 && <p className="dialog-hint">{t('noLocalPages')}</p>}
              {choices.map((choice) => (
                <button
                  key={choice.id}
                  type="button"
                  role="option"
                  className="menu-item"
                  aria-selected={preview?.path === choice.path}
                  disabled={busy}
                  onClick={() => void run(async () => setPreview(await plan.preview(choice.id)))}
                >
                  <Name text={choice.path.replace(/\.(md|markdown)$/i, '')} />
                </button>
              ))}
            </div>
          </>
        )}
        {preview && (
          <div className="move-preview">
            <strong>{error ? t('destination') : t('appendLocal')}</strong>
            <Name text={preview.path} />
            <span className="dialog-hint">{preview.tail || t('emptyLine')}</span>
          </div>
        )}
        {moved && (
          <p className="dialog-message" role="status">
            {t('moved')} {undo ? t('undoUntilClose') : ''}
          </p>
        )}
        {message && (
          <p className="form-error" role="alert">
            {message}
          </p>
        )}
        <div className="dialog-actions">
          {undo && (
            <button
              type="button"
              className="btn btn-quiet"
              disabled={busy}
              onClick={() =>
                void run(async () => {
                  await undo();
                  setUndo(null);
                  setMoved(false);
                  setPreview(null);
                })
              }
            >
              {t('undo')}
            </button>
          )}
          <button type="button" className="btn btn-quiet" disabled={busy} onClick={close}>
            {t('close')}
          </button>
          {preview && !moved && error !== 'move_incomplete' && (
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy}
              onClick={() =>
                void run(async () => {
                  const back = await preview.commit();
                  setUndo(() => back);
                  setMoved(true);
                })
              }
            >
              {t('move')}
            </button>
          )}
        </div>
      </div>
    </Dialog>
  );
}
