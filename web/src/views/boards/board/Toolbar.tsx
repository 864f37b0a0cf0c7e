// The board's toolbar and action row: emoji, name, favourite, progress, add column or list,
// the options menu, the filter button, "Lists and archive", and the chips of active filters.

import { useState } from 'react';
import { Ellipsis, Inbox, ListChecks, Plus, SquareKanban, Star, X } from 'lucide-react';
import { statusColumns } from '../../../workspace/cards/order';
import { statuses } from '../../../workspace/files/sidefiles';
import { Dialog, FormActions } from '../../popups/Dialog';
import { menuPoint } from '../../room/Menu';
import { hasPopup } from '../../room/registry';
import { sameTab } from '../../room/work';
import { addColumn, kanbanColumns } from '../model';
import { attempt, failure, intentOf, useBoard, writeOptions, type BoardScope } from './context';
import { BoardFilterButton, filterChips } from '../filter/BoardFilterButton';
import { ListsMenu } from './ListsMenu';
import { NamedViews } from '../named/NamedViews';
import { clearedFilters, VIEWS } from './options';
import { offersView } from '../subviews';
import { setDock, useDock } from '../inbox/dock';
import { ownsInbox } from '../inbox/PersonalInbox';

const LISTS = 100;

export function BoardToolbar() {
  const scope = useBoard();
  const { c, w, t, board, model, editable, options, embedded } = scope;
  const tab = { kind: 'board', id: board.id };
  const favourite = w.nav.favorites.some((held) => sameTab(held, tab));
  const emoji = w.emoji({ kind: 'board', id: board.id });
  const done = model.visible.filter((card) => card.data.status === 'done').length;
  const [adding, setAdding] = useState(false);
  const canEmoji = editable && hasPopup('emoji');
  const docked = useDock();
  const inbox = !embedded && ownsInbox(c);
  return (
    <header className="board-toolbar">
      <button
        type="button"
        className="icon-button board-emoji"
        aria-label={t('changeEmoji')}
        disabled={!canEmoji}
        onClick={() => c.show({ type: 'emoji', target: { kind: 'board', id: board.id } })}
      >
        {emoji ? <span className="emoji">{emoji}</span> : <SquareKanban aria-hidden />}
      </button>
      <h1 className="board-name">{board.data.name}</h1>
      {!embedded && (
        <button
          type="button"
          className={`icon-button size-sm board-star${favourite ? ' active' : ''}`}
          aria-label={favourite ? t('removeFavorite') : t('addFavorite')}
          aria-pressed={favourite}
          onClick={() => w.favorite(tab)}
        >
          <Star aria-hidden />
        </button>
      )}
      <span className="board-progress">{model.visible.length === 0 ? t('noCards') : t('completed', done, model.visible.length)}</span>
      {inbox && !c.mobile && (
        <button type="button" className={`btn btn-quiet size-sm board-inbox-toggle${docked ? ' active' : ''}`} aria-pressed={docked} onClick={() => setDock(!docked)}>
          <Inbox aria-hidden />
          <span>{t('personalCards')}</span>
        </button>
      )}
      <span className="board-toolbar-gap" />
      {editable && options.view === 'board' && (
        <button type="button" className="btn btn-secondary size-sm board-add-column" onClick={() => setAdding(true)}>
          <Plus aria-hidden />
          <span>{options.group === 'status' ? t('addColumn') : t('addList')}</span>
        </button>
      )}
      {adding && <AddColumnDialog close={() => setAdding(false)} />}
    </header>
  );
}

/** "Add column" (status grouping) or "Add list": a new list, or a status column put back. */
function AddColumnDialog({ close }: { close: () => void }) {
  const scope = useBoard();
  const { w, t, board, options } = scope;
  const status = options.group === 'status';
  const shown = status ? statusColumns(board) : [];
  const missing = status ? statuses.filter((key) => !shown.includes(key)) : [];
  const canList = (board.data.lists ?? []).length < LISTS;
  const [choice, setChoice] = useState<string>(canList ? 'new' : (missing[0] ?? 'new'));
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const submit = () => {
    try {
      const intent = intentOf(scope, status ? 'status' : 'lists');
      addColumn(w, intent, choice === 'new' ? { name } : { list: choice });
      if (!status && options.group !== 'lists') writeOptions(scope, { group: 'lists' });
      close();
    } catch (caught) {
      setError(failure(scope, caught));
    }
  };
  return (
    <Dialog title={status ? t('addColumn') : t('addList')} close={close} size="compact" onSubmit={submit}>
      {status && (
        <label className="field">
          <span className="field-label">{t('whatToAdd')}</span>
          <select value={choice} onChange={(event) => setChoice(event.target.value)}>
            {canList && <option value="new">{t('newList')}</option>}
            {missing.map((key) => (
              <option key={key} value={key}>
                {t('restoreColumn', board.data.columns[key] || t(key))}
              </option>
            ))}
          </select>
        </label>
      )}
      {choice === 'new' && (
        <label className="field">
          <span className="field-label">{status ? t('columnName') : t('listName')}</span>
          <input value={name} maxLength={100} onChange={(event) => setName(event.target.value)} />
        </label>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <FormActions back={close} submit={t('add')} disabled={choice === 'new' && name.trim() === ''} />
    </Dialog>
  );
}

/** The board options menu; `]` opens it from the window's shortcuts. */
function optionsMenu(scope: BoardScope, at: { x: number; y: number }): void {
  const { c, w, t, board, options, editable, shared } = scope;
  const id = board.id;
  const status = options.group === 'status';
  const watched = shared && !!w.connection ? !!w.watched('board', id) : null;
  c.menu({
    label: t('boardOptions'),
    at,
    items: [
      editable && hasPopup('emoji') && { label: t('changeEmoji'), onSelect: () => c.show({ type: 'emoji', target: { kind: 'board', id } }) },
      c.mobile && !scope.embedded && ownsInbox(c) && { label: t('personalCards'), onSelect: () => setDock(true) },
      editable && { label: t('boardDetails'), onSelect: () => c.show({ type: 'boardAppearance', board: id }) },
      watched !== null && { label: watched ? t('stopWatching') : t('watchBoard'), onSelect: () => attempt(scope, () => w.setWatch('board', id, !watched)) },
      editable && 'separator',
      editable && { label: t('addCard'), onSelect: () => c.show({ type: 'addCard', board: id, instance: scope.instance }) },
      editable && { label: t('addField'), onSelect: () => c.show({ type: 'field', board: id }) },
      editable && hasPopup('cardRules') && { label: t('boardRules'), onSelect: () => c.show({ type: 'cardRules', board: id }) },
      ...(editable && status
        ? kanbanColumns(board)
            .filter((key) => (statuses as readonly string[]).includes(key))
            .map((key) => ({ label: t('columnNameOf', board.data.columns[key as 'todo'] || t(key)), onSelect: () => c.show({ type: 'renameColumn', board: id, stage: key }) }))
        : []),
      editable && 'separator',
      editable && hasPopup('boardCopy') && { label: t('copyBoard'), onSelect: () => c.show({ type: 'boardCopy', board: id }) },
      hasPopup('boardExport') && { label: t('exportBoard'), onSelect: () => c.show({ type: 'boardExport', board: id }) },
      editable && hasPopup('cardDraft') && { label: t('restoreCardJson'), onSelect: () => c.show({ type: 'cardDraft', targetBoard: id }) },
      editable && { label: t('rename'), onSelect: () => c.show({ type: 'renameBoard', board: id }) },
      editable && { label: t('closeBoard'), onSelect: () => c.show({ type: 'boardState', board: id }) },
    ],
  });
}

export function ActionRow() {
  const scope = useBoard();
  const { t, editable, options } = scope;
  const chips = filterChips(scope);
  return (
    <>
      <div className="board-actions">
        <ViewSwitch />
        <BoardFilterButton active={chips.length > 0} />
        <NamedViews />
        {options.view === 'board' && <ListsMenu />}
        {editable && (
          <button type="button" className="btn btn-secondary size-sm board-select-trigger" onClick={() => scope.selection.edit()}>
            <ListChecks aria-hidden />
            <span>{t('selectCards')}</span>
          </button>
        )}
        {editable && (
          <button type="button" className="icon-button size-sm board-options-trigger" aria-label={t('boardOptions')} aria-haspopup="menu" onClick={(event) => optionsMenu(scope, menuPoint(event))}>
            <Ellipsis aria-hidden />
          </button>
        )}
      </div>
      {scope.selection.picked.size > 0 && (
        <div className="board-selection" role="group" aria-label={t('selectCards')}>
          <button type="button" className="btn btn-primary size-sm" onClick={() => scope.selection.edit()}>
            {t('selected', scope.selection.picked.size)}
          </button>
          <span className="field-hint">{t('selectionHint')}</span>
          <button type="button" className="btn btn-quiet size-sm" onClick={() => scope.selection.clear()}>
            {t('deselectAll')}
          </button>
        </div>
      )}
      {chips.length > 0 && (
        <div className="board-chips" role="group" aria-label={t('filters')}>
          {chips.map((chip) => (
            <span key={chip.key} className="board-chip">
              <span>{chip.label}</span>
              <button type="button" className="icon-button size-xs" aria-label={t('removeChip', chip.label)} onClick={() => writeOptions(scope, chip.clear)}>
                <X aria-hidden />
              </button>
            </span>
          ))}
          <button type="button" className="btn btn-quiet size-sm" onClick={() => writeOptions(scope, clearedFilters(options))}>
            {t('clearFilters')}
          </button>
        </div>
      )}
    </>
  );
}

/** The views the board offers, as one row of toggle buttons; hidden while the columns are the only one. */
function ViewSwitch() {
  const scope = useBoard();
  const { t, options } = scope;
  const kinds = VIEWS.filter(offersView);
  if (kinds.length < 2) return null;
  return (
    <div className="board-view-switch" role="group" aria-label={t('views')}>
      {kinds.map((kind) => (
        <button
          key={kind}
          type="button"
          className={`btn btn-quiet size-sm${options.view === kind ? ' active' : ''}`}
          aria-pressed={options.view === kind}
          onClick={() => writeOptions(scope, { view: kind })}
        >
          {t(kind)}
        </button>
      ))}
    </div>
  );
}

/** The board's description, folded to a line until opened. */
export function BoardDescription() {
  const { board, t } = useBoard();
  const text = board.data.description?.trim();
  if (!text) return null;
  return (
    <details className="board-description">
      <summary>{t('boardDescription')}</summary>
      <p>{board.data.description}</p>
    </details>
  );
}
