// A column's actions menu and the dialogs it opens. The menu snapshots the column when it
// opens; every operation checks that snapshot again, and a stale one asks to reopen the menu.

import { useState } from 'react';
import { columnCards, openLists, statusColumns, UNLISTED } from '../../../workspace/cards/order';
import { colours } from '../../../workspace/files/sidefiles';
import { Dialog } from '../../popups/Dialog';
import type { MenuEntry } from '../../room/Menu';
import { hasPopup } from '../../room/registry';
import { captureColumn, editColumn, removeColumn, sortColumn, type ColumnSnapshot, type ColumnSortKey } from '../model';
import { columnName, type Column } from './columns';
import { attempt, failure, intentOf, say, undoing, useBoard, type BoardScope } from './context';
import { archiveAllCards, changeList, moveAllCards, snapshotColumn, type ColumnMenuSnapshot } from './ops';
import { errorCode } from '../../../shell/host/errors';

export type ColumnDialogKind = 'color' | 'sort' | 'moveAll' | 'archiveAll' | 'archiveList' | 'deleteList' | 'deleteColumn';

export interface ColumnDialogState {
  kind: ColumnDialogKind;
  /** The column's visible cards as the menu showed them. */
  snap: ColumnMenuSnapshot;
  /** The whole column in manual order, for a sort. */
  column: ColumnSnapshot;
  name: string;
}

/** The index space `editColumn` moves a column in: all lists, or the kanban column set. */
export function columnIndex(scope: BoardScope, key: string): number {
  const { board, model } = scope;
  if (model.by === 'status') return (board.data.kanbanColumns ?? ['todo', 'doing', 'done']).indexOf(key);
  return (board.data.lists ?? []).findIndex((list) => list.id === key);
}

/** The raw index of the visible neighbouring column, or none at the ends. */
function neighbourIndex(scope: BoardScope, key: string, step: -1 | 1): number | undefined {
  const { board, model } = scope;
  const shown = model.by === 'status' ? statusColumns(board) : openLists(board).map((list) => list.id);
  const at = shown.indexOf(key);
  const neighbour = shown[at + step];
  return at < 0 || neighbour === undefined ? undefined : columnIndex(scope, neighbour);
}

/** Moves a list or status column one visible place; toasts "Moved" with its new place. */
export function shiftColumn(scope: BoardScope, key: string, step: -1 | 1): boolean {
  const { w, t, board, model } = scope;
  const target = neighbourIndex(scope, key, step);
  if (target === undefined) return false;
  const intent = { ...intentOf(scope, model.by), column: key, index: columnIndex(scope, key) };
  const undo = attempt(scope, () => editColumn(w, intent, { index: target }));
  if (!undo) return false;
  const next = w.data.boards[board.id]!;
  const shown = model.by === 'status' ? statusColumns(next) : openLists(next).map((list) => list.id);
  say(scope, t('movedColumn', columnName(next, key, model.by, t), shown.indexOf(key) + 1, shown.length), undoing(scope, undo));
  return true;
}

export function columnMenu(scope: BoardScope, column: Column, actions: { compose: () => void; rename: () => void; dialog: (state: ColumnDialogState) => void }): MenuEntry[] {
  const { w, t, board, model, editable } = scope;
  const key = column.key;
  const by = model.by;
  const intent = intentOf(scope, by);
  const snap = snapshotColumn(w, intent, key, column.cards);
  const name = columnName(board, key, by, t);
  const list = column.kind === 'list';
  const all = columnCards(board, model.cards, by, key);
  const hidden = all.length - column.cards.length;
  const archived = list ? model.cards.filter((card) => card.data[`list:${board.id}`] === key && card.data[`archived:${board.id}`] === true).length : 0;
  const listCards = list ? model.cards.filter((card) => card.data[`list:${board.id}`] === key).length : 0;
  const moves = column.kind === 'list' || column.kind === 'status';
  const others = model.columns.filter((other) => other.key !== key && !(by === 'status' && other.key === UNLISTED));
  const whole = captureColumn(w, intent, key);
  const dialog = (kind: ColumnDialogKind) => () => actions.dialog({ kind, snap, column: whole, name });
  const entries: MenuEntry[] = [
    { label: t('columnSummary', column.cards.length), disabled: true, onSelect: () => {} },
    hidden > 0 && { label: t('hiddenByFilters', hidden), disabled: true, onSelect: () => {} },
    archived > 0 && { label: t('archivedSeparately', archived), disabled: true, onSelect: () => {} },
  ];
  if (!editable) return entries;
  entries.push(
    'separator',
    !(by === 'status' && key === UNLISTED) && { label: t('addCard'), onSelect: actions.compose },
    column.kind === 'status' && { label: t('columnName'), onSelect: actions.rename },
    list && { label: t('renameList'), onSelect: actions.rename },
    list && by === 'lists' && { label: t('listColor'), onSelect: dialog('color') },
    moves && { label: t('moveLeft'), disabled: neighbourIndex(scope, key, -1) === undefined, onSelect: () => shiftColumn(scope, key, -1) },
    moves && { label: t('moveRight'), disabled: neighbourIndex(scope, key, 1) === undefined, onSelect: () => shiftColumn(scope, key, 1) },
    'separator',
    column.cards.length >= 2 && snap.writable && { label: t('sortCards'), onSelect: dialog('sort') },
    column.cards.length > 0 && others.length > 0 && snap.writable && snap.movable && { label: t('moveAllCards'), onSelect: dialog('moveAll') },
    column.cards.length > 0 && others.length > 0 && snap.writable && !snap.movable && { label: t('wouldChangeOtherBoards'), disabled: true, onSelect: () => {} },
    column.cards.length > 0 && snap.writable && { label: t('archiveAllCards'), onSelect: dialog('archiveAll') },
    column.cards.length > 0 && !snap.writable && { label: t('needEditAccess'), disabled: true, onSelect: () => {} },
  );
  if (list && by === 'lists') {
    entries.push(
      'separator',
      hasPopup('copyList') && { label: t('copyList'), onSelect: () => scope.c.show({ type: 'copyList', board: board.id, list: key }) },
      hasPopup('moveList') && { label: t('moveListToBoard'), onSelect: () => scope.c.show({ type: 'moveList', board: board.id, list: key }) },
      { label: t('archiveList'), onSelect: dialog('archiveList') },
      { label: listCards > 0 ? `${t('deleteList')} · ${t('onlyEmptyLists')}` : t('deleteList'), danger: true, disabled: listCards > 0, onSelect: dialog('deleteList') },
    );
  } else if (list && by === 'status') {
    const inColumn = model.cards.some((card) => card.data[`list:${board.id}`] === key);
    entries.push('separator', { label: inColumn ? `${t('deleteColumn')} · ${t('moveCardsFirst')}` : t('deleteColumn'), danger: true, disabled: inColumn, onSelect: dialog('deleteColumn') });
  }
  return entries;
}

const SORT_KEYS = (scope: BoardScope): [ColumnSortKey, string][] => [
  ['title', scope.t('alphabetical')],
  ['due', scope.t('dueDate')],
  ...scope.board.data.fields.filter((field) => field.kind === 'number' || field.kind === 'date').map((field) => [`field:${field.id}` as ColumnSortKey, field.name] as [ColumnSortKey, string]),
];

export function ColumnDialog({ state, close }: { state: ColumnDialogState; close: () => void }) {
  const scope = useBoard();
  const { w, t, board, model, c } = scope;
  const { snap, kind, name } = state;
  const [error, setError] = useState<string | null>(null);
  const [color, setColor] = useState<string | null>((board.data.lists ?? []).find((list) => list.id === snap.key)?.color ?? null);
  const [sortBy, setSortBy] = useState<ColumnSortKey>('title');
  const [direction, setDirection] = useState<'asc' | 'desc'>('asc');
  const targets = model.columns.filter((other) => other.key !== snap.key && !(model.by === 'status' && other.key === UNLISTED));
  const [target, setTarget] = useState<string>(targets[0]?.key ?? '');
  const count = snap.cards.length;
  /** Runs the operation; a stale snapshot says to reopen the menu. */
  const perform = <T,>(run: () => T, label: (result: T) => string, undo?: (result: T) => (() => unknown) | undefined) => {
    let result: T;
    try {
      result = run();
    } catch (caught) {
      setError(errorCode(caught) === 'stale_edit' ? t('staleColumn') : failure(scope, caught));
      return;
    }
    close();
    say(scope, label(result), undo?.(result));
  };
  const submit = () => {
    switch (kind) {
      case 'color':
        return perform(() => changeList(w, snap.intent, snap.key, { kind: 'color', color }), () => t('listColorUpdated'), (undo) => undoing(scope, undo));
      case 'sort':
        return perform(() => sortColumn(w, state.column, sortBy, direction, c.locale), (undo) => (undo ? t('manualOrderSaved', state.column.cards.length) : t('alreadyInOrder')), (undo) => undoing(scope, undo));
      case 'moveAll':
        return perform(() => moveAllCards(w, snap, target), () => t('movedCount', count), (undo) => undoing(scope, undo));
      case 'archiveAll':
        return perform(() => archiveAllCards(w, snap), () => t('archivedOnBoard', count), (undo) => undoing(scope, undo));
      case 'archiveList':
        return perform(() => changeList(w, snap.intent, snap.key, { kind: 'close' }), () => t('listArchived'), (undo) => undoing(scope, undo));
      case 'deleteList':
        return perform(() => changeList(w, snap.intent, snap.key, { kind: 'delete' }), () => t('listDeleted', name));
      case 'deleteColumn':
        return perform(() => removeColumn(w, snap.intent, snap.key), () => t('columnDeleted', name), (undo) => undoing(scope, undo));
    }
  };
  const titles: Record<ColumnDialogKind, string> = {
    color: t('listColor'),
    sort: t('sortCards'),
    moveAll: t('moveAllCards'),
    archiveAll: t('archiveAllCards'),
    archiveList: t('archiveList'),
    deleteList: t('deleteList'),
    deleteColumn: t('deleteColumn'),
  };
  const danger = kind === 'deleteList' || kind === 'deleteColumn';
  const action: Record<ColumnDialogKind, string> = {
    color: t('save'),
    sort: t('sort'),
    moveAll: t('move'),
    archiveAll: t('archive'),
    archiveList: t('archive'),
    deleteList: t('delete'),
    deleteColumn: t('delete'),
  };
  return (
    <Dialog title={titles[kind]} close={close} size="compact" danger={danger} onSubmit={submit}>
      <p className="dialog-message">
        <strong>{name}</strong>
      </p>
      {kind === 'color' && (
        <fieldset className="field colour-choice">
          <legend className="field-label">{t('listColor')}</legend>
          <label className="swatch">
            <input type="radio" name="list-color" checked={color === null} onChange={() => setColor(null)} />
            <span>{t('none')}</span>
          </label>
          {colours.map((colour) => (
            <label key={colour} className="swatch" data-color={colour}>
              <input type="radio" name="list-color" checked={color === colour} onChange={() => setColor(colour)} />
              <span>{t(colour)}</span>
            </label>
          ))}
        </fieldset>
      )}
      {kind === 'sort' && (
        <>
          <label className="field">
            <span className="field-label">{t('sortBy')}</span>
            <select value={sortBy} onChange={(event) => setSortBy(event.target.value as ColumnSortKey)}>
              {SORT_KEYS(scope).map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('direction')}</span>
            <select value={direction} onChange={(event) => setDirection(event.target.value as 'asc' | 'desc')}>
              <option value="asc">{t('ascending')}</option>
              <option value="desc">{t('descending')}</option>
            </select>
          </label>
          <p className="field-hint">{t('sortHint')}</p>
        </>
      )}
      {kind === 'moveAll' && (
        <label className="field">
          <span className="field-label">{t('destination')}</span>
          <select value={target} onChange={(event) => setTarget(event.target.value)}>
            {targets.map((other) => (
              <option key={other.key} value={other.key}>
                {columnName(board, other.key, model.by, t)}
              </option>
            ))}
          </select>
        </label>
      )}
      {kind === 'archiveAll' && <p className="dialog-message">{t('archiveAllConfirm', board.data.name)}</p>}
      {kind === 'archiveList' && <p className="dialog-message">{t('archiveListConfirm')}</p>}
      {kind === 'deleteList' && <p className="dialog-message">{t('deleteListConfirm')}</p>}
      {kind === 'deleteColumn' && <p className="dialog-message">{t('deleteColumnConfirm')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" data-autofocus={danger || undefined} onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className={danger ? 'btn btn-danger' : 'btn btn-primary'} disabled={kind === 'moveAll' && target === ''}>
          {action[kind]}
        </button>
      </div>
    </Dialog>
  );
}
