// "My views": the button that names the saved view the instance shows (with "•" once its options
// moved away from it) and the dialog that saves, applies, pins and deletes the board's views.

import { useMemo, useState } from 'react';
import { Bookmark } from 'lucide-react';
import { newId } from '../../../shell/host/command';
import { errorCode } from '../../../shell/host/errors';
import { Dialog } from '../../popups/Dialog';
import { hasPopup } from '../../room/registry';
import { normaliseLayout } from '../../sidebar/layout';
import { useBoard, type BoardScope } from '../board/context';
import { optionsKey, readOptions } from '../board/options';
import { namedTexts, type NamedText } from './messages';
import './named.css';
import { appliedView, clearPreset, copyName, nameTaken, optionsDiffer, savedViews, savedWith, storeViews, viewName, viewOptions, type SavedView } from './views';

/** The instance's options as a saved view keeps them, and those of its applied view read the same way. */
function comparison(scope: BoardScope, applied: SavedView | undefined) {
  const { board, instance, w } = scope;
  const current = viewOptions(readOptions(w.nav.views, board, instance) as unknown as Record<string, unknown>, board.id);
  if (!applied) return { current, modified: false };
  const saved = viewOptions(readOptions({ [optionsKey(board.id, instance)]: applied.options }, board, instance) as unknown as Record<string, unknown>, board.id);
  return { current, modified: optionsDiffer(current, saved) };
}

export function NamedViews() {
  const scope = useBoard();
  const { c, w, board, options } = scope;
  const t = useMemo(() => namedTexts(c.locale, scope.t), [c.locale, scope.t]);
  const [open, setOpen] = useState(false);
  const views = savedViews(w.nav, board.id);
  const applied = options.presetId === undefined ? undefined : views.find((view) => view.id === options.presetId);
  const { modified } = comparison(scope, applied);
  return (
    <>
      <button type="button" className={`btn btn-secondary size-sm named-views-trigger${applied ? ' active' : ''}`} aria-haspopup="dialog" onClick={() => setOpen(true)}>
        <Bookmark aria-hidden />
        <span className="named-views-name">{applied ? applied.name : t('myViews')}</span>
        {modified && (
          <span className="named-views-modified" title={t('modified')} aria-label={t('modified')}>
            •
          </span>
        )}
      </button>
      {open && <NamedViewsDialog t={t} close={() => setOpen(false)} />}
    </>
  );
}

function NamedViewsDialog({ t, close }: { t: NamedText; close: () => void }) {
  const scope = useBoard();
  const { c, w, board, options, instance } = scope;
  const views = savedViews(w.nav, board.id);
  const applied = options.presetId === undefined ? undefined : views.find((view) => view.id === options.presetId);
  const { current, modified } = comparison(scope, applied);
  const [name, setName] = useState(applied?.name ?? '');
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<SavedView | null>(null);
  const key = optionsKey(board.id, instance);
  const sections = (normaliseLayout(w.nav.sidebarLayout).customSections ?? []).length > 0 && hasPopup('sidebarPin');
  const trimmed = name.trim();
  const tooLong = trimmed !== '' && viewName(trimmed) === null;
  const taken = trimmed !== '' && nameTaken(views, trimmed, applied?.id);
  const problem = tooLong ? t('nameTooLong') : taken ? t('nameInUse') : error;
  const sameName = !!applied && trimmed === applied.name;

  /** Stores the board's views and applies `view` to this instance, in one write of the nav record. */
  const commit = (next: readonly SavedView[], view: SavedView | null) => {
    w.model.nav(
      'user',
      (nav) => {
        storeViews(nav, board.id, next);
        if (view) nav.views[key] = appliedView(board.id, view);
      },
      'now',
    );
    w.render();
  };
  const save = (copy: boolean) => {
    try {
      const held = savedViews(w.nav, board.id);
      const label = copy && sameName ? copyName(applied!.name, held.map((view) => view.name)) : name;
      const { views: next, view } = savedWith(held, board.id, label, current, newId(), copy ? undefined : applied?.id);
      commit(next, view);
      setName(view.name);
      setError(null);
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  const apply = (view: SavedView) => {
    w.model.nav('user', (nav) => (nav.views[key] = appliedView(board.id, view)), 'now');
    w.render();
    setName(view.name);
    setError(null);
  };
  const pin = (view: SavedView) => commit(savedViews(w.nav, board.id).map((held) => (held.id === view.id ? { ...held, pinned: !held.pinned } : held)), null);
  const remove = (view: SavedView) => {
    w.model.nav(
      'user',
      (nav) => {
        storeViews(nav, board.id, savedViews(nav, board.id).filter((held) => held.id !== view.id));
        clearPreset(nav, board.id, view.id);
      },
      'now',
    );
    w.render();
    setDeleting(null);
    setName('');
  };

  if (deleting) {
    return (
      <Dialog title={t('deleteView')} close={() => setDeleting(null)} size="compact" danger onSubmit={() => remove(deleting)}>
        <p className="dialog-message">{t('deleteQuestion', deleting.name)}</p>
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" data-autofocus onClick={() => setDeleting(null)}>
            {t('cancel')}
          </button>
          <button type="submit" className="btn btn-danger">
            {t('delete')}
          </button>
        </div>
      </Dialog>
    );
  }
  return (
    <Dialog title={t('myViews')} close={close} size="compact" className="named-views-dialog" onSubmit={() => trimmed !== '' && !problem && save(false)}>
      <p className="dialog-message">{t('deviceOnly')}</p>
      {views.length === 0 ? (
        <p className="field-hint">{t('noSavedViews')}</p>
      ) : (
        <div className="rows named-views-list" role="group" aria-label={t('savedViews')}>
          {views.map((view) => (
            <button key={view.id} type="button" className={`row${view.id === applied?.id ? ' active' : ''}`} aria-pressed={view.id === applied?.id} onClick={() => apply(view)}>
              <span className="row-label">{view.name}</span>
              {view.id === applied?.id && modified && <span className="named-views-modified" aria-label={t('modified')} title={t('modified')}>•</span>}
            </button>
          ))}
        </div>
      )}
      {applied && (
        <div className="named-views-actions">
          <button type="button" className="btn btn-quiet size-sm" onClick={() => pin(applied)}>
            {applied.pinned ? t('unpinFromSidebar') : t('pinToSidebar')}
          </button>
          {sections && (
            <button
              type="button"
              className="btn btn-quiet size-sm"
              onClick={() => {
                // The section dialog takes over: one modal at a time.
                close();
                c.show({ type: 'sidebarPin', pin: { kind: 'board', id: board.id, view: applied.id } });
              }}
            >
              {t('addToSection')}
            </button>
          )}
          <button type="button" className="btn btn-quiet size-sm named-views-delete" onClick={() => setDeleting(applied)}>
            {t('deleteView')}
          </button>
        </div>
      )}
      <label className="field">
        <span className="field-label">{t('viewName')}</span>
        <input
          value={name}
          placeholder={t('viewNameExample')}
          aria-invalid={problem ? true : undefined}
          onChange={(event) => {
            setName(event.target.value);
            setError(null);
          }}
        />
      </label>
      {problem && (
        <p className="form-error" role="alert">
          {problem}
        </p>
      )}
      {applied && modified && <p className="field-hint">{t('replaceNote')}</p>}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('close')}
        </button>
        <span className="dialog-actions-gap" />
        {applied && (
          <button type="button" className="btn btn-secondary" disabled={trimmed === '' || (!sameName && !!problem)} onClick={() => save(true)}>
            {sameName ? t('duplicate') : t('saveCopy')}
          </button>
        )}
        <button type="submit" className="btn btn-primary" disabled={trimmed === '' || !!problem}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
