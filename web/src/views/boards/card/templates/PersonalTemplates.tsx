// "Personal templates" of a board for the add-card dialog: choose one, rename or delete it, see
// what it gives, and apply it; "From template" opens them there and the chosen one shows its name
// with "Clear template". The dialog then makes its card with `cardFromTemplate` after
// `useTemplate` checked the source once more.

import { useMemo, useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import type { Work } from '../../../../workspace/work/work';
import { useRoom } from '../../../room/context';
import { cardText, type CardText } from '../messages';
import { boardTemplates, saveCardTemplate, storedPreview, TEMPLATE_NAME, type CardTemplate, type TemplatePreview } from './model';
import { TemplateContentView } from './SaveTemplateDialog';

export function PersonalTemplates({ board, apply }: { board: string; apply: (template: CardTemplate, preview: TemplatePreview) => void }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t: CardText = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const templates = boardTemplates(w, board);
  const [chosen, setChosen] = useState(templates[0]?.id ?? '');
  const [renaming, setRenaming] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const template = templates.find((entry) => entry.id === chosen);
  const preview = template ? storedPreview(w, template) : null;
  const change = (name: string | null) => {
    if (!template) return;
    saveCardTemplate(w, board, { ref: template.id, name })
      .then(() => {
        setRenaming(null);
        setError(null);
        if (name === null) setChosen(boardTemplates(w, board)[0]?.id ?? '');
      })
      .catch((caught: unknown) => setError(t(errorCode(caught))));
  };
  if (templates.length === 0) return null;
  return (
    <section className="personal-templates" aria-label={t('personalTemplates')}>
      <label className="field">
        <span className="field-label">{t('personalTemplates')}</span>
        <select value={chosen} onChange={(event) => setChosen(event.target.value)}>
          {templates.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.name}
            </option>
          ))}
        </select>
      </label>
      {renaming !== null ? (
        <div className="card-row-actions">
          <input aria-label={t('templateName')} value={renaming} maxLength={TEMPLATE_NAME * 2} onChange={(event) => setRenaming(event.target.value)} />
          <button type="button" className="btn btn-primary size-sm" onClick={() => change(renaming)}>
            {t('save')}
          </button>
          <button type="button" className="btn btn-quiet size-sm" onClick={() => setRenaming(null)}>
            {t('cancel')}
          </button>
        </div>
      ) : (
        template && (
          <div className="card-row-actions">
            <button type="button" className="btn btn-quiet size-sm" onClick={() => setRenaming(template.name)}>
              {t('rename')}
            </button>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => change(null)}>
              {t('deleteTemplate', template.name)}
            </button>
          </div>
        )
      )}
      <p className="field-hint">{t('templateNote')}</p>
      {preview ? <TemplateContentView t={t} preview={preview} /> : <p className="form-error">{t('templateUnavailable')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <button type="button" className="btn btn-secondary size-sm" disabled={!template || !preview} onClick={() => template && preview && apply(template, preview)}>
        {t('apply')}
      </button>
    </section>
  );
}

/** A template applied in the add-card dialog, with what it gives as it was shown. */
export interface ChosenTemplate {
  readonly template: CardTemplate;
  readonly preview: TemplatePreview;
}

/** "From template" while the board has templates, the templates once asked for, and the chosen one's name with "Clear template". */
export function TemplateChoice({ board, chosen, choose }: { board: string; chosen: ChosenTemplate | null; choose: (value: ChosenTemplate | null) => void }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t: CardText = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const [open, setOpen] = useState(false);
  if (chosen) {
    return (
      <div className="card-row-actions template-chosen">
        <span className="template-name">{chosen.template.name}</span>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => choose(null)}>
          {t('clearTemplate')}
        </button>
      </div>
    );
  }
  if (boardTemplates(w, board).length === 0) return null;
  if (!open) {
    return (
      <button type="button" className="btn btn-quiet size-sm template-open" onClick={() => setOpen(true)}>
        {t('fromTemplate')}
      </button>
    );
  }
  return (
    <PersonalTemplates
      board={board}
      apply={(template, preview) => {
        setOpen(false);
        choose({ template, preview });
      }}
    />
  );
}
