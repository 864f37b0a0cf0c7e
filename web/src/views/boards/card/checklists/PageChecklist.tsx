// The checklist of a card linked to a Markdown list item: the check lines nested under it on
// the page. Adding, renaming, ticking, moving and deleting edit those lines in the page's
// document, refused where the page or a line cannot take the edit.

import { useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { MoreHorizontal } from 'lucide-react';
import { errorCode } from '../../../../shell/host/errors';
import { Dialog } from '../../../../shell/ui/dialog';
import { MenuButton } from '../../../../shell/ui/popover';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { checkState } from '../../../../workspace/document/blocks';
import { stripInline } from '../../../../workspace/document/inline';
import { checklistOf, type ChecklistEdit } from '../../../../workspace/work/checklists';
import type { Work } from '../../../../workspace/work/work';
import type { CardText } from '../messages';
import { LineField } from './LineField';

const LINE_UNITS = 1024;

/** The message of a page checklist failure. */
export function pageChecklistFailure(t: CardText, code: string): string {
  switch (code) {
    case 'structure_changed':
      return t('cannotIsolate');
    case 'read_only':
      return t('pageReadOnly');
    case 'linked_tasks':
      return t('protectedItem');
    case 'unsubmitted':
      return t('waitForSync');
    case 'stale_edit':
      return t('checklistStale');
  }
  return t(code);
}

export function PageChecklist({ w, t, card, mac }: { w: Work; t: CardText; card: CardRecord; mac: boolean }) {
  const [field, setField] = useState<{ kind: 'add' } | { kind: 'rename'; id: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [undo, setUndo] = useState<(() => void) | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const doc = card.page ? w.docs.get(card.page) : undefined;
  if (!doc || !card.block) return null;
  const list = checklistOf(doc, card.block);
  if ('issue' in list) {
    return (
      <section className="card-section card-checklists">
        <h3 className="card-section-title">{t('checklist')}</h3>
        <p className="field-hint">{list.issue === 'parent' ? t('linkToList') : t('cannotIsolate')}</p>
      </section>
    );
  }
  const writable = w.canEditChecklist(card.page!) && w.canWriteCard(card);
  const edit = (change: ChecklistEdit): boolean => {
    try {
      const result = w.editChecklist(w.captureBlockCard(card), change);
      setUndo(() => result.undo);
      setError(null);
      w.action(() => w.flush());
      return true;
    } catch (caught) {
      setError(pageChecklistFailure(t, errorCode(caught)));
      return false;
    }
  };
  // The page's linked cards by line, looked up once: a scan of every card per item would cost
  // the whole project on each key typed in the page beside the panel.
  const linkedLines = new Map(w.cardsFor(card.page!).map((held) => [held.block, held]));
  const done = list.items.filter((item) => {
    const bound = linkedLines.get(item.id);
    return bound ? bound.data.status === 'done' : checkState(item) === true;
  }).length;
  const keys = (id: string) => (event: ReactKeyboardEvent) => {
    if (!writable || !event.altKey || event.ctrlKey || event.metaKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    if (event.target instanceof HTMLInputElement && event.target.type !== 'checkbox') return;
    event.preventDefault();
    if (edit({ kind: 'move', id, step: event.key === 'ArrowUp' ? -1 : 1 })) requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-line="${CSS.escape(id)}"]`)?.focus());
  };
  return (
    <section
      className="card-section card-checklists page-checklist"
      aria-label={t('checklist')}
      onKeyDown={(event) => {
        // Ctrl+Z outside the fields takes back the last line edit.
        const inField = event.target instanceof HTMLInputElement && event.target.type !== 'checkbox';
        if (!undo || inField || event.altKey || event.shiftKey || !(mac ? event.metaKey : event.ctrlKey) || event.code !== 'KeyZ') return;
        event.preventDefault();
        event.stopPropagation();
        try {
          undo();
          setUndo(null);
          w.action(() => w.flush());
        } catch (caught) {
          setUndo(null);
          setError(pageChecklistFailure(t, errorCode(caught)));
        }
      }}
    >
      <div className="checklist-head">
        <h3 className="card-section-title">{t('checklist')}</h3>
        <div className="checklist-bar" aria-hidden>
          <span style={{ width: `${list.items.length === 0 ? 0 : Math.round((done / list.items.length) * 100)}%` }} />
        </div>
        <span className="checklist-count">{`${done}/${list.items.length}`}</span>
        {undo && writable && (
          <button
            type="button"
            className="btn btn-quiet size-sm"
            title={`${mac ? '⌘' : 'Ctrl'}+Z`}
            onClick={() => {
              try {
                undo();
                setUndo(null);
                w.action(() => w.flush());
              } catch (caught) {
                setUndo(null);
                setError(pageChecklistFailure(t, errorCode(caught)));
              }
            }}
          >
            {t('undoChecklist')}
          </button>
        )}
      </div>
      <ul className="checklist-items">
        {list.items.map((item, k) => {
          const bound = linkedLines.get(item.id);
          const checked = bound ? bound.data.status === 'done' : checkState(item) === true;
          const text = stripInline(item.text).trim();
          return (
            <li key={item.id} className={`checklist-item${checked ? ' checked' : ''}`} tabIndex={-1} data-line={item.id} onKeyDown={keys(item.id)}>
              <input type="checkbox" checked={checked} disabled={!writable} aria-label={text} onChange={() => edit({ kind: 'toggle', id: item.id })} />
              {field?.kind === 'rename' && field.id === item.id ? (
                <LineField label={t('itemText')} initial={item.text.trim()} maxLength={LINE_UNITS} mac={mac} cancel={() => setField(null)} commit={(typed) => edit({ kind: 'rename', id: item.id, text: typed }) && (setField(null), true)} />
              ) : (
                <span className="checklist-text">{text}</span>
              )}
              {writable && (
                <MenuButton label={t('itemActions', text)} icon={MoreHorizontal} size="sm" className="checklist-menu">
                  {() => (
                    <>
                      <button type="button" className="row" role="menuitem" onClick={() => setField({ kind: 'rename', id: item.id })}>
                        <span className="row-label">{t('rename')}</span>
                      </button>
                      {k > 0 && (
                        <button type="button" className="row" role="menuitem" onClick={() => edit({ kind: 'move', id: item.id, step: -1 })}>
                          <span className="row-label">{t('moveUp')}</span>
                          <span className="row-hint">Alt ↑</span>
                        </button>
                      )}
                      {k < list.items.length - 1 && (
                        <button type="button" className="row" role="menuitem" onClick={() => edit({ kind: 'move', id: item.id, step: 1 })}>
                          <span className="row-label">{t('moveDown')}</span>
                          <span className="row-hint">Alt ↓</span>
                        </button>
                      )}
                      <button type="button" className="row danger" role="menuitem" onClick={() => setDeleting(item.id)}>
                        <span className="row-label">{t('delete')}</span>
                      </button>
                    </>
                  )}
                </MenuButton>
              )}
            </li>
          );
        })}
      </ul>
      {writable &&
        (field?.kind === 'add' ? (
          <LineField
            label={t('itemText')}
            initial=""
            maxLength={LINE_UNITS}
            mac={mac}
            emptyCloses
            cancel={() => setField(null)}
            commit={(typed) => {
              edit({ kind: 'add', text: typed });
              return false;
            }}
          />
        ) : (
          <button type="button" className="btn btn-quiet size-sm checklist-add-item" onClick={() => setField({ kind: 'add' })}>
            {t('addItem')}
          </button>
        ))}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {deleting && (
        <Dialog title={t('deleteItem')} onClose={() => setDeleting(null)} size="compact" className="dialog-danger">
          <p className="dialog-message">{t('deleteLine')}</p>
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" data-autofocus onClick={() => setDeleting(null)}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-danger"
              onClick={() => {
                edit({ kind: 'delete', id: deleting });
                setDeleting(null);
              }}
            >
              {t('delete')}
            </button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
