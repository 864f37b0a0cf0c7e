// "Save as template": a name for a personal template of this card, with the preview of what a
// new card made from it would get.

import { useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { Dialog } from '../../../../shell/ui/dialog';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { RoomContextValue } from '../../../room/context';
import type { CardText } from '../messages';
import { saveCardTemplate, TEMPLATE_NAME, templatePreview, templateSource, type TemplatePreview } from './model';

/** The boards the card can be a template's source on. */
export function templateBoards(w: Work, card: CardRecord): string[] {
  return card.data.boards.filter((board) => templateSource(w, board, card));
}

export function TemplateContentView({ t, preview }: { t: CardText; preview: TemplatePreview }) {
  const { content } = preview;
  return (
    <div className="template-preview">
      <p>
        <strong>{content.title}</strong>
      </p>
      {content.description && <p className="template-description">{content.description}</p>}
      {content.labels.length > 0 && (
        <p className="card-label-chips">
          {content.labels.map((label) => (
            <span key={label.id} className="card-label" data-color={label.color}>
              {label.name}
            </span>
          ))}
        </p>
      )}
      {content.fields.map((field) => (
        <p key={field.id}>{`${field.name}: ${field.value}`}</p>
      ))}
      {content.checklists.map((list, k) => (
        <div key={k}>
          <p>{list.name}</p>
          <ul>
            {list.items.map((item, n) => (
              <li key={n}>{item}</li>
            ))}
          </ul>
        </div>
      ))}
      <p className="field-hint">{t('templateLeaves')}</p>
      {content.omitted > 0 && <p className="field-hint">{t('itemsSkipped', content.omitted)}</p>}
    </div>
  );
}

export function SaveTemplateDialog({ c, w, t, card, close }: { c: RoomContextValue; w: Work; t: CardText; card: CardRecord; close: () => void }) {
  const boards = templateBoards(w, card);
  const [board, setBoard] = useState(boards[0] ?? '');
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  let preview: TemplatePreview | null = null;
  try {
    preview = board ? templatePreview(w, board, card) : null;
  } catch {
    preview = null;
  }
  const save = () => {
    if (!preview || busy) return;
    setBusy(true);
    setError(null);
    saveCardTemplate(w, board, { preview, name })
      .then(() => {
        close();
        c.toast({ label: t('templateSaved') });
      })
      .catch((caught: unknown) => setError(t(errorCode(caught))))
      .finally(() => setBusy(false));
  };
  return (
    <Dialog title={t('saveAsTemplate')} onClose={close} onSubmit={save} busy={busy} className="card-template">
      <label className="field">
        <span className="field-label">{t('templateName')}</span>
        <input value={name} maxLength={TEMPLATE_NAME * 2} onChange={(event) => setName(event.target.value)} />
      </label>
      <p className="field-hint">{t('templateNote')}</p>
      {boards.length > 1 && (
        <label className="field">
          <span className="field-label">{t('chooseBoard')}</span>
          <select value={board} onChange={(event) => setBoard(event.target.value)}>
            {boards.map((id) => (
              <option key={id} value={id}>
                {w.data.boards[id]!.data.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {preview ? <TemplateContentView t={t} preview={preview} /> : <p className="form-error">{t('templateUnavailable')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!preview || name.trim() === '' || busy}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
