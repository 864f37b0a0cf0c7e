// A titled card's checklists in its detail: names and items edited in place, ticks, hide
// checked items, Alt+Up and Alt+Down, a menu per checklist and item (rename, copy, move, move to
// a new card, delete), multi-line paste, and an undo of the last saved edit.

import { memo, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { CheckSquare, MoreHorizontal, Square } from 'lucide-react';
import { errorCode } from '../../../../shell/host/errors';
import { Dialog } from '../../../../shell/ui/dialog';
import { MenuButton } from '../../../../shell/ui/popover';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { RoomContextValue } from '../../../room/context';
import type { CardText } from '../messages';
import { LineField } from './LineField';
import {
  checklistPoint,
  CHECKLISTS,
  copyChecklist,
  copyTargets,
  ITEMS,
  itemToCard,
  listsOf,
  NAME_LIMIT,
  pasteItems,
  TEXT_LIMIT,
  writeChecklists,
  type Checklist,
  type ChecklistEdit,
  type PastePreview,
  type SavedChecklists,
} from './model';

type Field = { kind: 'name' | 'item'; id: string } | { kind: 'newItem'; list: string } | { kind: 'newList' };
type Ask =
  | { kind: 'delete'; id: string; list: boolean; count: number; name: string }
  | { kind: 'paste'; preview: PastePreview }
  | { kind: 'move'; id: string }
  | { kind: 'copy'; id: string }
  | { kind: 'toCard'; id: string };

export interface ChecklistEditorProps {
  c: RoomContextValue;
  w: Work;
  t: CardText;
  card: CardRecord;
  mac: boolean;
  writable: boolean;
  /** Counts up each time "Add to card" asks for a new checklist. */
  adding?: number;
}

/** The message of a checklist failure. */
export function checklistFailure(t: CardText, code: string, paste = false): string {
  switch (code) {
    case 'stale_edit':
      return t('checklistStale');
    case 'too_large':
      return t('checklistsTooLarge');
    case 'invalid_name':
      return t('oneLine', NAME_LIMIT);
    case 'invalid_field':
      return paste ? t('pasteInvalid') : t('oneLine', TEXT_LIMIT);
  }
  return t(code);
}

function isField(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest('input:not([type="checkbox"]), textarea, select, [contenteditable="true"]');
}

export function ChecklistEditor({ c, w, t, card, mac, writable, adding = 0 }: ChecklistEditorProps) {
  const lists = listsOf(card);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const [field, setField] = useState<Field | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [last, setLast] = useState<SavedChecklists | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);
  const live = useRef<Live | null>(null);
  const rowActions = useRef<ItemActions | null>(null);
  const total = lists.reduce((sum, list) => sum + list.items.length, 0);
  useEffect(() => {
    if (adding > 0) setField({ kind: 'newList' });
  }, [adding]);

  const done = (saved: SavedChecklists) => {
    setLast(saved);
    setError(null);
    saved.saved.catch((caught: unknown) => w.report(caught));
  };
  const write = (edit: ChecklistEdit, paste = false): string | null => {
    try {
      const saved = writeChecklists(w, card, edit);
      done(saved);
      return saved.id;
    } catch (caught) {
      setError(checklistFailure(t, errorCode(caught), paste));
      return null;
    }
  };
  const undo = () => {
    if (!last) return;
    try {
      last.undo();
      setLast(null);
      setError(null);
      w.action(() => w.flush());
    } catch (caught) {
      setLast(null);
      setError(checklistFailure(t, errorCode(caught)));
    }
  };

  /** The rows Alt+arrows step over: the checklists, or a checklist's items as shown. */
  const shownItems = (list: Checklist) => (hidden.has(list.id) ? list.items.filter((item) => !item.checked) : list.items);
  const moveBy = (id: string, step: 1 | -1) => {
    const at = lists.findIndex((list) => list.id === id);
    if (at >= 0) {
      const to = at + step;
      if (to >= 0 && to < lists.length) write({ kind: 'move', id, index: to });
      return;
    }
    const list = lists.find((entry) => entry.items.some((item) => item.id === id));
    if (!list) return;
    const shown = shownItems(list);
    const k = shown.findIndex((item) => item.id === id);
    const neighbour = shown[k + step];
    if (!neighbour) return;
    write({ kind: 'move', id, index: list.items.findIndex((item) => item.id === neighbour.id) });
  };
  const rowKeys = (id: string) => (event: ReactKeyboardEvent) => {
    if (!writable || !event.altKey || event.ctrlKey || event.metaKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') || isField(event.target)) return;
    event.preventDefault();
    moveBy(id, event.key === 'ArrowUp' ? -1 : 1);
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-row="${CSS.escape(id)}"]`)?.focus());
  };

  // The menus read the editor as it is when they open: a row drawn before keeps its menu.
  live.current = { lists, total, card, write, moveBy, rowKeys, setField, setAsk };
  const menu = (id: string, name: string, isList: boolean, item: Checklist['items'][number] | null) => (
    <MenuButton label={isList ? t('checklistActions', name) : t('itemActions', name)} icon={MoreHorizontal} size="sm" className="checklist-menu">
      {() => {
        const { lists, total, card, moveBy, setField, setAsk } = live.current!;
        const list = isList ? (lists.find((entry) => entry.id === id) ?? null) : null;
        return (
        <>
          <button type="button" className="row" role="menuitem" onClick={() => setField({ kind: isList ? 'name' : 'item', id })}>
            <span className="row-label">{t('rename')}</span>
          </button>
          {list && card.data.boards.some((board) => copyTargets(w, card, board, c.locale).length > 0) && (
            <button type="button" className="row" role="menuitem" onClick={() => setAsk({ kind: 'copy', id })}>
              <span className="row-label">{t('copyChecklist')}</span>
            </button>
          )}
          <button type="button" className="row" role="menuitem" onClick={() => moveBy(id, -1)}>
            <span className="row-label">{t('moveUp')}</span>
            <span className="row-hint">Alt ↑</span>
          </button>
          <button type="button" className="row" role="menuitem" onClick={() => moveBy(id, 1)}>
            <span className="row-label">{t('moveDown')}</span>
            <span className="row-hint">Alt ↓</span>
          </button>
          {item && (lists.length > 1 || total > 1) && (
            <button type="button" className="row" role="menuitem" onClick={() => setAsk({ kind: 'move', id })}>
              <span className="row-label">{t('moveItem')}</span>
            </button>
          )}
          {item && !item.checked && card.data.boards.some((board) => w.data.boards[board] && !w.data.boards[board]!.data.closed) && (
            <button type="button" className="row" role="menuitem" onClick={() => setAsk({ kind: 'toCard', id })}>
              <span className="row-label">{t('moveToCard')}</span>
            </button>
          )}
          <button type="button" className="row danger" role="menuitem" onClick={() => setAsk({ kind: 'delete', id, list: isList, count: list ? list.items.length : 1, name })}>
            <span className="row-label">{t('delete')}</span>
          </button>
        </>
        );
      }}
    </MenuButton>
  );
  const toggleHidden = (id: string) =>
    setHidden((held) => {
      const next = new Set(held);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  rowActions.current = { write, setField, rowKeys, menu, toggleHidden };

  return (
    <section
      className="card-section card-checklists"
      aria-label={t('checklists')}
      onKeyDown={(event) => {
        // Ctrl+Z outside the fields takes back the last saved checklist edit.
        if (!last || isField(event.target) || event.altKey || event.shiftKey || !(mac ? event.metaKey : event.ctrlKey) || event.code !== 'KeyZ') return;
        event.preventDefault();
        event.stopPropagation();
        undo();
      }}
    >
      {lists.map((list) => {
        const checked = list.items.filter((item) => item.checked).length;
        const isHiding = hidden.has(list.id);
        return (
          <div key={list.id} className="checklist" data-checklist={list.id}>
            <ChecklistHead id={list.id} name={list.name} checked={checked} count={list.items.length} hiding={isHiding} editing={field?.kind === 'name' && field.id === list.id} writable={writable} t={t} mac={mac} actions={rowActions} />
            <ul className="checklist-items">
              {shownItems(list).map((item) => (
                <ItemRow key={item.id} id={item.id} text={item.text} checked={item.checked} editing={field?.kind === 'item' && field.id === item.id} writable={writable} t={t} mac={mac} actions={rowActions} />
              ))}
            </ul>
            {writable &&
              total < ITEMS &&
              (field?.kind === 'newItem' && field.list === list.id ? (
                <LineField
                  label={t('newItemText')}
                  initial=""
                  maxLength={TEXT_LIMIT * 2}
                  mac={mac}
                  emptyCloses
                  cancel={() => setField(null)}
                  commit={(text) => {
                    if (write({ kind: 'add', parent: list.id, text }) === null) return false;
                    // The field stays for the next item while there is room.
                    const room = ITEMS - listsOf(w.data.tasks[card.id] ?? card).reduce((sum, entry) => sum + entry.items.length, 0);
                    if (room <= 0) {
                      setField(null);
                      return true;
                    }
                    return false;
                  }}
                  paste={(text) => {
                    try {
                      setAsk({ kind: 'paste', preview: pasteItems(w, checklistPoint(w, card), list.id, text) });
                    } catch (caught) {
                      setError(checklistFailure(t, errorCode(caught), true));
                    }
                  }}
                />
              ) : (
                <button type="button" className="btn btn-quiet size-sm checklist-add-item" onClick={() => setField({ kind: 'newItem', list: list.id })}>
                  {t('addItem')}
                </button>
              ))}
          </div>
        );
      })}
      {writable && (
        <div className="card-row-actions">
          {lists.length >= CHECKLISTS ? (
            <p className="field-hint">{t('checklist_limit')}</p>
          ) : field?.kind === 'newList' ? (
            <LineField
              label={t('checklistName')}
              initial={t('checklist')}
              maxLength={NAME_LIMIT * 2}
              mac={mac}
              cancel={() => setField(null)}
              commit={(text) => {
                const id = write({ kind: 'add', name: text });
                if (id === null) return false;
                setField({ kind: 'newItem', list: id });
                return true;
              }}
            />
          ) : (
            <button type="button" className="btn btn-secondary size-sm checklist-add" onClick={() => setField({ kind: 'newList' })}>
              {t('addChecklist')}
            </button>
          )}
          {last && (
            <button type="button" className="btn btn-quiet size-sm" title={`${mac ? '⌘' : 'Ctrl'}+Z`} onClick={undo}>
              {t('undoChecklist')}
            </button>
          )}
        </div>
      )}
      {writable && total >= ITEMS && <p className="field-hint">{t('checklist_item_limit')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {ask && <Asking ask={ask} c={c} w={w} t={t} card={card} close={() => setAsk(null)} done={done} />}
    </section>
  );
}

function Asking({ ask, c, w, t, card, close, done }: { ask: Ask; c: RoomContextValue; w: Work; t: CardText; card: CardRecord; close: () => void; done: (saved: SavedChecklists) => void }) {
  const [error, setError] = useState<string | null>(null);
  const lists = listsOf(card);
  const boards = card.data.boards.filter((id) => w.data.boards[id] && !w.data.boards[id]!.data.closed);
  const [board, setBoard] = useState(boards[0] ?? '');
  const targets = board ? copyTargets(w, card, board, c.locale) : [];
  const [target, setTarget] = useState(targets[0]?.id ?? '');
  const found = lists.flatMap((list, k) => list.items.map((item, at) => ({ list, k, item, at }))).find((entry) => entry.item.id === (ask as { id?: string }).id);
  const [moveList, setMoveList] = useState(found?.list.id ?? '');
  const [movePosition, setMovePosition] = useState((found?.at ?? 0) + 1);
  const attempt = (run: () => void) => {
    try {
      run();
    } catch (caught) {
      setError(checklistFailure(t, errorCode(caught), ask.kind === 'paste'));
    }
  };
  switch (ask.kind) {
    case 'delete':
      return (
        <Dialog title={ask.list ? t('deleteChecklist') : t('deleteItem')} onClose={close} size="compact" className="dialog-danger">
          <p className="dialog-message">
            <strong>{ask.name}</strong>
          </p>
          <p>{t('itemsToDelete', ask.count)}</p>
          {error && <p className="form-error">{error}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" data-autofocus onClick={close}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-danger"
              onClick={() =>
                attempt(() => {
                  done(writeChecklists(w, card, { kind: 'delete', id: ask.id }));
                  close();
                })
              }
            >
              {t('delete')}
            </button>
          </div>
        </Dialog>
      );
    case 'paste':
      return (
        <Dialog title={t('addAllItems')} onClose={close} size="compact">
          <p className="dialog-message">{t('eachLine')}</p>
          <ol className="checklist-paste">
            {ask.preview.lines.map((line, k) => (
              <li key={k}>{line}</li>
            ))}
          </ol>
          {(ask.preview.issue || error) && <p className="form-error">{error ?? checklistFailure(t, ask.preview.issue!, true)}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={close}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={!!ask.preview.issue}
              onClick={() =>
                attempt(() => {
                  done(ask.preview.install());
                  close();
                })
              }
            >
              {t('addAll')}
            </button>
          </div>
        </Dialog>
      );
    case 'move': {
      if (!found) return null;
      const to = lists.find((list) => list.id === moveList) ?? found.list;
      const same = to.id === found.list.id;
      const count = same ? to.items.length : to.items.length + 1;
      const unchanged = same && movePosition === found.at + 1;
      return (
        <Dialog title={t('moveItemTitle')} onClose={close} size="compact">
          <label className="field">
            <span className="field-label">{t('checklistNumbered')}</span>
            <select
              value={moveList}
              onChange={(event) => {
                setMoveList(event.target.value);
                const next = lists.find((list) => list.id === event.target.value);
                setMovePosition(event.target.value === found.list.id ? found.at + 1 : (next?.items.length ?? 0) + 1);
              }}
            >
              {lists.map((list, k) => (
                <option key={list.id} value={list.id}>{`${k + 1}. ${list.name}`}</option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('positionItems')}</span>
            <input type="number" min={1} max={count} step={1} value={movePosition} onChange={(event) => setMovePosition(Number(event.target.value))} />
            <span className="field-hint">{t('includingChecked', count)}</span>
          </label>
          {error && <p className="form-error">{error}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={close}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={unchanged || !Number.isInteger(movePosition) || movePosition < 1 || movePosition > count}
              onClick={() =>
                attempt(() => {
                  done(writeChecklists(w, card, { kind: 'move', id: ask.id, index: movePosition - 1, to: to.id }));
                  close();
                })
              }
            >
              {t('move')}
            </button>
          </div>
        </Dialog>
      );
    }
    case 'copy': {
      const list = lists.find((entry) => entry.id === ask.id);
      if (!list) return null;
      return (
        <Dialog title={t('copyChecklistTitle')} onClose={close} size="compact">
          <label className="field">
            <span className="field-label">{t('chooseBoard')}</span>
            <select
              value={board}
              onChange={(event) => {
                setBoard(event.target.value);
                setTarget(copyTargets(w, card, event.target.value, c.locale)[0]?.id ?? '');
              }}
            >
              {boards.map((id) => (
                <option key={id} value={id}>
                  {w.data.boards[id]!.data.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('destinationCard')}</span>
            <select value={target} onChange={(event) => setTarget(event.target.value)}>
              {targets.map((other) => (
                <option key={other.id} value={other.id}>
                  {other.id === card.id ? t('thisCard') : (other.data.title as string)}
                </option>
              ))}
            </select>
          </label>
          <p>
            <strong>{list.name}</strong> · {t('copyItems', list.items.length)}
          </p>
          <p className="field-hint">{list.items.length > 0 ? t('copyUnchecked') : t('checklistEmpty')}</p>
          {error && <p className="form-error">{error}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={close}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={!target}
              onClick={() =>
                attempt(() => {
                  const { undo } = copyChecklist(w, checklistPoint(w, card), list.id, board, target).install();
                  w.action(() => w.flush());
                  close();
                  const copied = target;
                  c.toast({ label: t('checklistCopied'), undo: () => (undo(), w.flush()), open: copied === card.id ? undefined : () => c.inspect({ kind: 'task', id: copied, board }) });
                })
              }
            >
              {t('copy')}
            </button>
          </div>
        </Dialog>
      );
    }
    case 'toCard': {
      if (!found) return null;
      return (
        <Dialog title={t('moveToCardTitle')} onClose={close} size="compact">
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
          <p className="dialog-message">
            <strong>{found.item.text}</strong>
          </p>
          <p className="field-hint">{t('moveToCardNote')}</p>
          {error && <p className="form-error">{error}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={close}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              onClick={() =>
                attempt(() => {
                  const moved = itemToCard(w, checklistPoint(w, card), found.item.id, board);
                  close();
                  w.action(() => w.flush());
                  c.toast({ label: t('itemMoved'), undo: () => (moved.undo(), w.flush()), open: () => c.inspect({ kind: 'task', id: moved.card.id, board }) });
                })
              }
            >
              {t('move')}
            </button>
          </div>
        </Dialog>
      );
    }
  }
}

/** What the editor holds when a menu opens. */
interface Live {
  lists: readonly Checklist[];
  total: number;
  card: CardRecord;
  write: (edit: ChecklistEdit, paste?: boolean) => string | null;
  moveBy: (id: string, step: 1 | -1) => void;
  rowKeys: (id: string) => (event: ReactKeyboardEvent) => void;
  setField: (field: Field | null) => void;
  setAsk: (ask: Ask | null) => void;
}

/** What an item row does, read when it is used. */
interface ItemActions {
  write: (edit: ChecklistEdit) => string | null;
  setField: (field: Field | null) => void;
  rowKeys: (id: string) => (event: ReactKeyboardEvent) => void;
  menu: (id: string, name: string, isList: boolean, item: Checklist['items'][number] | null) => ReactNode;
  toggleHidden: (id: string) => void;
}

interface ItemRowProps {
  id: string;
  text: string;
  checked: boolean;
  editing: boolean;
  writable: boolean;
  t: CardText;
  mac: boolean;
  actions: { readonly current: ItemActions | null };
}

/** One item: drawn again only when it, its field or the rights change, not on each tick of another. */
const ItemRow = memo(function ItemRow({ id, text, checked, editing, writable, t, mac, actions }: ItemRowProps) {
  const act = () => actions.current!;
  return (
    <li className={`checklist-item${checked ? ' checked' : ''}`} tabIndex={-1} data-row={id} onKeyDown={(event) => act().rowKeys(id)(event)}>
      <input type="checkbox" checked={checked} disabled={!writable} aria-label={text} onChange={() => act().write({ kind: 'toggle', id })} />
      {editing ? (
        <LineField label={t('itemText')} initial={text} maxLength={TEXT_LIMIT * 2} mac={mac} cancel={() => act().setField(null)} commit={(typed) => act().write({ kind: 'rename', id, text: typed }) !== null && (act().setField(null), true)} />
      ) : (
        <button type="button" className="checklist-text" disabled={!writable} onClick={() => act().setField({ kind: 'item', id })}>
          {text}
        </button>
      )}
      {writable && act().menu(id, text, false, { id, text, checked })}
    </li>
  );
});

interface ChecklistHeadProps {
  id: string;
  name: string;
  checked: number;
  count: number;
  hiding: boolean;
  editing: boolean;
  writable: boolean;
  t: CardText;
  mac: boolean;
  actions: { readonly current: ItemActions | null };
}

/** A checklist's head and progress: drawn again only when its name, counts, field or rights change, not on each tick elsewhere. */
const ChecklistHead = memo(function ChecklistHead({ id, name, checked, count, hiding, editing, writable, t, mac, actions }: ChecklistHeadProps) {
  const act = () => actions.current!;
  const complete = count > 0 && checked === count;
  const Icon = complete ? CheckSquare : Square;
  return (
    <>
      <div className="checklist-head" tabIndex={0} data-row={id} onKeyDown={(event) => act().rowKeys(id)(event)}>
        <Icon aria-hidden className={complete ? 'complete' : undefined} />
        {editing ? (
          <LineField label={t('checklistName')} initial={name} maxLength={NAME_LIMIT * 2} mac={mac} cancel={() => act().setField(null)} commit={(text) => act().write({ kind: 'rename', id, text }) !== null && (act().setField(null), true)} />
        ) : (
          <button type="button" className="checklist-name" disabled={!writable} onClick={() => act().setField({ kind: 'name', id })}>
            {name}
          </button>
        )}
        {checked > 0 && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => act().toggleHidden(id)}>
            {hiding ? t('showChecked') : t('hideChecked')}
          </button>
        )}
        {writable && act().menu(id, name, true, null)}
      </div>
      <div className="checklist-progress">
        <div className="checklist-bar" aria-hidden>
          <span style={{ width: `${count === 0 ? 0 : Math.round((checked / count) * 100)}%` }} />
        </div>
        <span className="checklist-count">{t('ofItems', checked, count)}</span>
      </div>
    </>
  );
});
