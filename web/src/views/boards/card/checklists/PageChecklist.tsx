// The checklist of a card linked to a Markdown list item: the check lines nested under it on
// the page. Adding, renaming, ticking, moving and deleting edit those lines in the page's
// document, refused where the page or a line cannot take the edit.

import { memo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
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
  const actions = useRef<RowActions | null>(null);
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
  const rows: PageRow[] = list.items.map((item) => {
    const bound = linkedLines.get(item.id);
    return { id: item.id, text: item.text, shown: stripInline(item.text).trim(), checked: bound ? bound.data.status === 'done' : checkState(item) === true };
  });
  const signature = JSON.stringify(rows);
  const keys = (id: string) => (event: ReactKeyboardEvent) => {
    if (!writable || !event.altKey || event.ctrlKey || event.metaKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    if (event.target instanceof HTMLInputElement && event.target.type !== 'checkbox') return;
    event.preventDefault();
    if (edit({ kind: 'move', id, step: event.key === 'ArrowUp' ? -1 : 1 })) requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-line="${CSS.escape(id)}"]`)?.focus());
  };
  actions.current = { edit, keys, rename: (id) => setField({ kind: 'rename', id }), remove: setDeleting, cancel: () => setField(null) };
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
      <PageRows rows={rows} signature={signature} writable={writable} renaming={field?.kind === 'rename' ? field.id : null} t={t} mac={mac} actions={actions} />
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

interface PageRow {
  readonly id: string;
  /** The line's text as the page holds it, and as shown. */
  readonly text: string;
  readonly shown: string;
  readonly checked: boolean;
}

/** What a row does, read when it is used: the rows are drawn again only when they change. */
interface RowActions {
  edit(change: ChecklistEdit): boolean;
  keys(id: string): (event: ReactKeyboardEvent) => void;
  rename(id: string): void;
  remove(id: string): void;
  cancel(): void;
}

interface PageRowsProps {
  rows: readonly PageRow[];
  /** The rows as text: keys typed elsewhere in the page leave it, and the rows, as they were. */
  signature: string;
  writable: boolean;
  renaming: string | null;
  t: CardText;
  mac: boolean;
  actions: { readonly current: RowActions | null };
}

const PageRows = memo(
  function PageRows({ rows, writable, renaming, t, mac, actions }: PageRowsProps) {
    const act = () => actions.current!;
    return (
      <ul className="checklist-items">
        {rows.map((row, k) => (
          <li key={row.id} className={`checklist-item${row.checked ? ' checked' : ''}`} tabIndex={-1} data-line={row.id} onKeyDown={(event) => act().keys(row.id)(event)}>
            <input type="checkbox" checked={row.checked} disabled={!writable} aria-label={row.shown} onChange={() => act().edit({ kind: 'toggle', id: row.id })} />
            {renaming === row.id ? (
              <LineField label={t('itemText')} initial={row.text.trim()} maxLength={LINE_UNITS} mac={mac} cancel={() => act().cancel()} commit={(typed) => act().edit({ kind: 'rename', id: row.id, text: typed }) && (act().cancel(), true)} />
            ) : (
              <span className="checklist-text">{row.shown}</span>
            )}
            {writable && (
              <MenuButton label={t('itemActions', row.shown)} icon={MoreHorizontal} size="sm" className="checklist-menu">
                {() => (
                  <>
                    <button type="button" className="row" role="menuitem" onClick={() => act().rename(row.id)}>
                      <span className="row-label">{t('rename')}</span>
                    </button>
                    {k > 0 && (
                      <button type="button" className="row" role="menuitem" onClick={() => act().edit({ kind: 'move', id: row.id, step: -1 })}>
                        <span className="row-label">{t('moveUp')}</span>
                        <span className="row-hint">Alt ↑</span>
                      </button>
                    )}
                    {k < rows.length - 1 && (
                      <button type="button" className="row" role="menuitem" onClick={() => act().edit({ kind: 'move', id: row.id, step: 1 })}>
                        <span className="row-label">{t('moveDown')}</span>
                        <span className="row-hint">Alt ↓</span>
                      </button>
                    )}
                    <button type="button" className="row danger" role="menuitem" onClick={() => act().remove(row.id)}>
                      <span className="row-label">{t('delete')}</span>
                    </button>
                  </>
                )}
              </MenuButton>
            )}
          </li>
        ))}
      </ul>
    );
  },
  (before, after) => before.signature === after.signature && before.writable === after.writable && before.renaming === after.renaming && before.t === after.t && before.mac === after.mac,
);
