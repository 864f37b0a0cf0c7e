// "Lists and archive": the grouping switch, folding every list, managing lists, and the board's
// archive of closed lists and archived cards.

import { useState } from 'react';
import { Archive } from 'lucide-react';
import { newId } from '../../../shell/host/command';
import { shownName } from '../../../shell/ui/name';
import { compareCards } from '../../../workspace/cards/order';
import { Dialog } from '../../popups/Dialog';
import { menuPoint } from '../../room/Menu';
import { archiveOnBoard, captureBoard, checkBoard, editList, saveEdited } from '../model';
import { attempt, failure, intentOf, say, undoing, useBoard, writeOptions } from './context';
import { changeList } from './ops';

export function ListsMenu() {
  const scope = useBoard();
  const { c, t, options, board, editable } = scope;
  const [dialog, setDialog] = useState<'manage' | 'archive' | null>(null);
  const lists = (board.data.lists ?? []).filter((list) => !list.closed).map((list) => list.id);
  const open = (event: React.MouseEvent) =>
    c.menu({
      label: t('listsAndArchive'),
      at: menuPoint(event),
      items: [
        { label: t('lists'), checked: options.group === 'lists', onSelect: () => writeOptions(scope, { group: 'lists' }) },
        { label: t('groupByStatus'), checked: options.group === 'status', onSelect: () => writeOptions(scope, { group: 'status' }) },
        options.group === 'lists' && 'separator',
        options.group === 'lists' && { label: t('collapseAll'), disabled: lists.length === 0, onSelect: () => writeOptions(scope, { foldedLists: lists }) },
        options.group === 'lists' && { label: t('expandAll'), disabled: options.foldedLists.length === 0, onSelect: () => writeOptions(scope, { foldedLists: [] }) },
        'separator',
        editable && { label: t('manageLists'), onSelect: () => setDialog('manage') },
        { label: t('boardArchive'), onSelect: () => setDialog('archive') },
      ],
    });
  return (
    <>
      <button type="button" className="btn btn-secondary size-sm board-lists-trigger" aria-haspopup="menu" onClick={open}>
        <Archive aria-hidden />
        <span>{t('listsAndArchive')}</span>
      </button>
      {dialog === 'manage' && <ManageLists close={() => setDialog(null)} />}
      {dialog === 'archive' && <BoardArchive close={() => setDialog(null)} />}
    </>
  );
}

function ManageLists({ close }: { close: () => void }) {
  const scope = useBoard();
  const { w, t, board } = scope;
  const lists = board.data.lists ?? [];
  const [intent] = useState(() => captureBoard(w, board));
  const [choice, setChoice] = useState<string>(lists.length < 100 ? 'new' : lists[0]!.id);
  const chosen = lists.find((list) => list.id === choice);
  const [name, setName] = useState(chosen?.name ?? '');
  const [number, setNumber] = useState(chosen ? lists.indexOf(chosen) + 1 : lists.length + 1);
  const [error, setError] = useState<string | null>(null);
  const used = chosen ? w.tasks.some((card) => card.data.boards.includes(board.id) && card.data[`list:${board.id}`] === chosen.id) : false;
  const pick = (id: string) => {
    const list = lists.find((entry) => entry.id === id);
    setChoice(id);
    setName(list?.name ?? '');
    setNumber(list ? lists.indexOf(list) + 1 : lists.length + 1);
    setError(null);
  };
  const run = (edit: () => void) => {
    try {
      edit();
      close();
    } catch (caught) {
      setError(failure(scope, caught));
    }
  };
  const save = () =>
    run(() => {
      const held = checkBoard(w, intent);
      const next = chosen ? editList(held, w.tasks, { kind: 'edit', id: chosen.id, name, index: number - 1 }) : editList(held, w.tasks, { kind: 'add', id: newId(), name, index: number - 1 });
      saveEdited(w, next);
    });
  const remove = () => run(() => changeList(w, intent, chosen!.id, { kind: 'delete' }));
  const max = chosen ? lists.length : lists.length + 1;
  return (
    <Dialog title={t('manageLists')} close={close} size="compact" onSubmit={save}>
      <label className="field">
        <span className="field-label">{t('list2')}</span>
        <select value={choice} onChange={(event) => pick(event.target.value)}>
          {lists.length < 100 && <option value="new">{t('newList')}</option>}
          {lists.map((list) => (
            <option key={list.id} value={list.id}>
              {shownName(list.name)}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span className="field-label">{t('listName')}</span>
        <input value={name} maxLength={100} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">{t('listNumber')}</span>
        <input type="number" min={1} max={max} step={1} value={number} onChange={(event) => setNumber(Number(event.target.value))} />
      </label>
      {chosen && used && <p className="field-hint">{t('moveCardsBefore')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        {chosen && (
          <button type="button" className="btn btn-danger" disabled={used} onClick={remove}>
            {t('deleteList')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={name.trim() === '' || !Number.isInteger(number) || number < 1 || number > max}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}

function BoardArchive({ close }: { close: () => void }) {
  const scope = useBoard();
  const { w, t, board, model, editable } = scope;
  const closedLists = (board.data.lists ?? []).filter((list) => list.closed);
  const archived = model.cards.filter((card) => card.data[`archived:${board.id}`] === true).sort((a, b) => compareCards(a, b, board.id));
  const listName = (id: unknown) => (board.data.lists ?? []).find((list) => list.id === id)?.name ?? t('unlisted');
  const restoreList = (id: string) => {
    const undo = attempt(scope, () => changeList(w, intentOf(scope), id, { kind: 'restore' }));
    if (undo !== undefined) say(scope, t('listRestored'));
  };
  const restoreCard = (id: string) => {
    const card = model.cards.find((held) => held.id === id)!;
    const undo = attempt(scope, () => archiveOnBoard(w, intentOf(scope), card, false));
    if (undo) say(scope, t('restoredToBoard'), undoing(scope, undo));
  };
  return (
    <Dialog title={t('boardArchive')} close={close}>
      {closedLists.length === 0 && archived.length === 0 && <p className="nav-empty">{t('nothingHere')}</p>}
      {closedLists.length > 0 && (
        <ul className="rows board-archive-lists">
          {closedLists.map((list) => (
            <li key={list.id} className="row">
              <span className="row-label">{list.name}</span>
              <span className="row-hint">{t('listCards', model.cards.filter((card) => card.data[`list:${board.id}`] === list.id).length)}</span>
              {editable && (
                <button type="button" className="btn btn-secondary size-sm" onClick={() => restoreList(list.id)}>
                  {t('restoreList')}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {archived.length > 0 && (
        <ul className="rows board-archive-cards">
          {archived.map((card) => (
            <li key={card.id} className="row">
              <span className="row-label">{w.cardLabel(card) || t('sourceUnavailable')}</span>
              <span className="row-hint">{listName(card.data[`list:${board.id}`])}</span>
              {editable && (
                <button type="button" className="btn btn-secondary size-sm" onClick={() => restoreCard(card.id)}>
                  {t('restore')}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
