// "Edit cards": the selected cards' status, priority and due date at once, or a move or copy of
// them to a list. Every step checks the selection and the view again before it shows or writes.

import { lazy, Suspense, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { shownName } from '../../../../shell/ui/name';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import { openLists, UNLISTED } from '../../../../workspace/cards/order';
import { priorities, statuses } from '../../../../workspace/files/sidefiles';
import { isVirtual } from '../../../../shell/ui/virtual';
import { Dialog } from '../../../popups/Dialog';
import { VirtualRows } from '../../list/VirtualRows';
import { cardText, type CardText } from '../../card/messages';
import { activePeople, bulkEdit, captureSelection, type BulkValues } from '../../model';
import { failure, intentOf, say, undoing, useBoard, type BoardScope } from '../context';
import { planGroupMove, pickedView, sameSelection, selectionCheck, snapshotCard, type CardSnapshot, type GroupMoveResult, type GroupPlan } from './selection';

const CopyCardDialog = lazy(() => import('../../card/index').then((module) => ({ default: module.CopyCardDialog })));

type Keep = '';

/** The pitch of a row of a long card list, in pixels: a choice's height and the rows' gap. */
const BULK_ROW = 38;

function listOf(scope: BoardScope, card: CardRecord): string {
  const { board, t } = scope;
  const id = card.data[`list:${board.id}`];
  return (board.data.lists ?? []).find((list) => list.id === id)?.name ?? t('unlisted');
}

/** The selection's snapshots with one card added or taken out. */
function withCard(scope: BoardScope, card: CardRecord, on: boolean): Map<string, CardSnapshot> {
  const next = new Map(scope.selection.picked);
  if (!on) next.delete(card.id);
  else {
    const snap = snapshotCard(scope.w, card, scope.board.id);
    if (snap) next.set(card.id, snap);
  }
  return next;
}

export function BulkEdit({ close }: { close: () => void }) {
  const scope = useBoard();
  const { w, t, board, model, options, selection, shared } = scope;
  const [step, setStep] = useState<'edit' | 'move' | 'done'>('edit');
  const [status, setStatus] = useState<string | Keep>('');
  const [priority, setPriority] = useState<string | Keep>('');
  const [assignee, setAssignee] = useState<string>('');
  const [dueMode, setDueMode] = useState<'' | 'set' | 'remove'>('');
  const [due, setDue] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [target, setTarget] = useState<string>(openLists(board)[0]?.id ?? '');
  const [result, setResult] = useState<{ plan: GroupPlan; result: GroupMoveResult } | null>(null);
  const [copying, setCopying] = useState<readonly CardRecord[] | null>(null);
  const cardT = useMemo(() => cardText(scope.c.locale, scope.c.t as CardText), [scope.c.locale, scope.c.t]);
  // The copy checks the selection as it stands when the user copies, not as it was drawn.
  const latest = useRef(scope);
  latest.current = scope;
  const view = selection.view ?? pickedView(board.id, options);
  const snapshots = [...selection.picked.values()];
  const manualLists = options.group === 'lists' && scope.manual;

  let current: CardRecord[] | null = null;
  if (snapshots.length > 0) {
    try {
      current = selectionCheck(w, snapshots, view, options, true);
    } catch {
      current = null;
    }
  }
  const stale = snapshots.length > 0 && current === null;
  // A move needs the cards where they were, not their fields unchanged.
  let movable = current !== null;
  if (!movable && snapshots.length > 0) {
    try {
      movable = selectionCheck(w, snapshots, view, options, false).length > 0;
    } catch {
      movable = false;
    }
  }
  const pick = (card: CardRecord, on: boolean) => {
    const next = withCard(scope, card, on);
    selection.set(next, selection.anchor, selection.view ?? pickedView(board.id, options));
  };
  const selectVisible = () => {
    const next = new Map<string, CardSnapshot>();
    for (const card of model.visible) {
      const snap = snapshotCard(w, card, board.id);
      if (snap) next.set(card.id, snap);
    }
    selection.set(next, null, pickedView(board.id, options));
  };

  const values: BulkValues = {};
  if (status) values.status = status;
  if (priority) values.priority = priority;
  if (dueMode === 'set' && due !== '') values.due = due;
  if (dueMode === 'remove') values.due = null;
  if (shared && assignee !== '') values.assignee = assignee === '-' ? null : assignee;
  const incomplete = dueMode === 'set' && due === '';
  const latestStart = (current ?? []).map((card) => card.data.start).filter((start): start is string => typeof start === 'string').sort().at(-1);
  const beforeStart = values.due && latestStart && values.due < latestStart ? latestStart : null;
  const changing = (current ?? []).filter((card) => (['status', 'priority', 'due', 'assignee'] as const).some((key) => values[key] !== undefined && (card.data[key] ?? null) !== values[key])).length;
  const titled = (current ?? []).some(hasTitle);

  const update = () => {
    if (!current || changing === 0 || incomplete || beforeStart) return;
    try {
      const edit = bulkEdit(w, captureSelection(w, board.id, current, options), values);
      const next = new Map<string, CardSnapshot>();
      for (const card of current) {
        const held = w.data.tasks[card.id];
        const snap = held ? snapshotCard(w, held, board.id) : null;
        if (snap) next.set(card.id, snap);
      }
      selection.set(next, selection.anchor, pickedView(board.id, options));
      close();
      say(scope, t('cardsUpdated', edit.count), undoing(scope, edit.undo));
    } catch (caught) {
      setError(failure(scope, caught));
    }
  };

  if (copying) {
    const ids = copying.map((card) => card.id);
    const recheck = () => {
      const now = latest.current;
      sameSelection(now.w, [...now.selection.picked.values()], now.selection.view ?? pickedView(now.board.id, now.options), now.options, ids);
    };
    return (
      <Suspense fallback={null}>
        <CopyCardDialog c={scope.c} w={w} t={cardT} cards={copying} board={board} close={close} back={() => setCopying(null)} recheck={recheck} />
      </Suspense>
    );
  }
  if (step === 'move' || step === 'done') return <MoveStep close={close} back={() => setStep('edit')} target={target} setTarget={setTarget} result={result} setResult={(held) => (setResult(held), setStep('done'))} manualLists={manualLists} />;

  const cardChoice = (card: CardRecord) => {
    const available = snapshotCard(w, card, board.id) !== null;
    const page = card.page !== null ? w.data.pages[card.page]?.path : undefined;
    return (
      <label className="choice">
        <input type="checkbox" checked={selection.picked.has(card.id)} disabled={!available} onChange={(event) => pick(card, event.target.checked)} />
        <span className="row-label">{w.cardLabel(card) || t('sourceUnavailable')}</span>
        <span className="row-hint">
          {available ? [listOf(scope, card), board.data.columns[card.data.status as 'todo'] || t(card.data.status), page && shownName(page.replace(/\.(md|markdown|txt)$/i, ''))].filter(Boolean).join(' · ') : t('unavailableForEditing')}
        </span>
      </label>
    );
  };
  const dateText = (day: string) => new Intl.DateTimeFormat(scope.c.locale, { dateStyle: 'medium' }).format(new Date(`${day}T00:00:00`));
  return (
    <Dialog title={t('editCards')} close={close} onSubmit={update}>
      <div className="bulk-head">
        <strong>{t('selected', snapshots.length)}</strong>
        <button type="button" className="btn btn-quiet size-sm" onClick={selectVisible}>
          {t('selectVisible')}
        </button>
        <button type="button" className="btn btn-quiet size-sm" disabled={snapshots.length === 0} onClick={() => selection.clear()}>
          {t('deselectAll')}
        </button>
      </div>
      {manualLists && <p className="field-hint">{t('pickHint')}</p>}
      {model.visible.length === 0 ? (
        <ul className="rows bulk-cards">
          <li className="nav-empty">{t('noMatchingCards')}</li>
        </ul>
      ) : isVirtual(model.visible.length) ? (
        // A long list builds only the rows in view: closing the modal dialog restyles every row
        // it holds, and a thousand rows held Update's close for well over 100 ms.
        <VirtualRows
          count={model.visible.length}
          rowHeight={BULK_ROW}
          className="bulk-cards"
          label={t('editCards')}
          row={(index, top) => (
            <div key={model.visible[index]!.id} role="listitem" className="bulk-row" style={{ top, height: BULK_ROW - 2 }}>
              {cardChoice(model.visible[index]!)}
            </div>
          )}
        />
      ) : (
        <ul className="rows bulk-cards">
          {model.visible.map((card) => (
            <li key={card.id}>{cardChoice(card)}</li>
          ))}
        </ul>
      )}
      <div className="field-row">
        <label className="field">
          <span className="field-label">{t('status')}</span>
          <select value={status} onChange={(event) => setStatus(event.target.value)}>
            <option value="">{t('keepCurrent')}</option>
            {statuses.map((key) => (
              <option key={key} value={key}>
                {board.data.columns[key] || t(key)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('priority')}</span>
          <select value={priority} onChange={(event) => setPriority(event.target.value)}>
            <option value="">{t('keepCurrent')}</option>
            {priorities.map((key) => (
              <option key={key} value={key}>
                {t(key)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('dueDate')}</span>
          <select value={dueMode} onChange={(event) => setDueMode(event.target.value as '' | 'set' | 'remove')}>
            <option value="">{t('keepCurrent')}</option>
            <option value="set">{t('setDate')}</option>
            <option value="remove">{t('removeDue')}</option>
          </select>
          {dueMode === 'set' && <input type="date" max="9999-12-31" aria-label={t('setDate')} value={due} onChange={(event) => setDue(event.target.value)} />}
        </label>
      </div>
      {shared && (
        <label className="field">
          <span className="field-label">{titled ? t('primaryAssignee') : t('assignee')}</span>
          <select value={assignee} onChange={(event) => setAssignee(event.target.value)}>
            <option value="">{t('keepCurrent')}</option>
            <option value="-">{titled ? t('clearPrimary') : t('unassigned')}</option>
            {[...activePeople(w).values()].map((person) => (
              <option key={person.id} value={person.id}>
                {person.name ?? person.id}
              </option>
            ))}
            {assignee !== '' && assignee !== '-' && !activePeople(w).has(assignee) && <option value={assignee}>{t('unavailableMember')}</option>}
          </select>
        </label>
      )}
      {beforeStart && (
        <p className="form-error" role="alert">
          {t('dueBeforeStart', dateText(beforeStart))}
        </p>
      )}
      {stale && (
        <p className="form-error" role="alert">
          {t('selectionStale')}
        </p>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={!movable} onClick={() => setStep('move')}>
          {t('moveToList')}
        </button>
        <button type="button" className="btn btn-secondary" disabled={!current} onClick={() => current && setCopying(current)}>
          {t('copyToList')}
        </button>
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!current || changing === 0 || incomplete || !!beforeStart}>
          {t('update', changing)}
        </button>
      </div>
    </Dialog>
  );
}

function MoveStep({ close, back, target, setTarget, result, setResult, manualLists }: {
  close: () => void;
  back: () => void;
  target: string;
  setTarget: (id: string) => void;
  result: { plan: GroupPlan; result: GroupMoveResult } | null;
  setResult: (held: { plan: GroupPlan; result: GroupMoveResult }) => void;
  manualLists: boolean;
}) {
  const scope = useBoard();
  const { w, t, board, options, selection } = scope;
  const [error, setError] = useState<string | null>(null);
  const lists = openLists(board);
  const snapshots = [...selection.picked.values()];
  const view = selection.view ?? pickedView(board.id, options);
  const name = (id: string) => (id === UNLISTED ? t('unlisted') : (lists.find((list) => list.id === id)?.name ?? t('listUnavailable')));

  if (result) {
    const moved = new Set(result.result.moved);
    return (
      <Dialog title={t('moveToListTitle', result.plan.ids.length)} close={close}>
        <p className="dialog-message">{t('movedLocally', result.result.moved.length, result.plan.ids.length)}</p>
        <ol className="rows bulk-cards">
          {result.plan.ids.map((id) => (
            <li key={id}>
              <span className="row-label">{w.data.tasks[id] ? w.cardLabel(w.data.tasks[id]!) : id}</span>
              <span className="row-hint">{moved.has(id) ? t('movedMark') : t('notMoved')}</span>
            </li>
          ))}
        </ol>
        {result.result.error && <p className="form-error">{t(result.result.error)}</p>}
        <div className="dialog-actions">
          {result.result.undo && (
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => {
                close();
                undoing(scope, result.result.undo)?.();
              }}
            >
              {t('undoMove')}
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={close}>
            {t('close')}
          </button>
        </div>
      </Dialog>
    );
  }

  let plan: GroupPlan | null = null;
  let stale = false;
  try {
    if (!lists.some((list) => list.id === target)) throw new Error('gone');
    plan = planGroupMove(w, intentOf(scope, 'lists'), snapshots, view, { options, folded: options.foldedLists, manualLists }, target, undefined, name);
  } catch {
    stale = true;
  }
  const apply = () => {
    if (!plan || plan.ids.length === 0) return;
    try {
      const done = plan.apply();
      if (done.error) {
        setResult({ plan, result: done });
        return;
      }
      selection.clear();
      close();
      say(scope, t('movedCards', done.moved.length, name(target)), undoing(scope, done.undo));
    } catch (caught) {
      setError(errorCode(caught) === 'stale_edit' ? t('boardOrSelectionChanged') : failure(scope, caught));
    }
  };
  return (
    <Dialog title={t('moveToListTitle', snapshots.length)} close={close} onSubmit={apply}>
      <label className="field">
        <span className="field-label">{t('destinationList')}</span>
        <select value={target} onChange={(event) => setTarget(event.target.value)}>
          {!lists.some((list) => list.id === target) && <option value={target}>{t('listUnavailable')}</option>}
          {lists.map((list) => (
            <option key={list.id} value={list.id}>
              {options.foldedLists.includes(list.id) ? t('collapsed', shownName(list.name)) : shownName(list.name)}
            </option>
          ))}
        </select>
      </label>
      <p className="field-hint">{t('moveNote')}</p>
      {plan && (
        <div className="bulk-preview">
          <p>{t('endOf', name(target), plan.start)}</p>
          {plan.skipped > 0 && <p>{t('alreadyInList', plan.skipped)}</p>}
          <ol className="rows bulk-cards">
            {plan.ids.map((id) => (
              <li key={id}>
                <span className="row-label">{w.cardLabel(w.data.tasks[id]!) || t('sourceUnavailable')}</span>
                <span className="row-hint">{listOf(scope, w.data.tasks[id]!)}</span>
              </li>
            ))}
          </ol>
          {plan.folded && <p>{t('staysCollapsed')}</p>}
          {plan.filtered > 0 && <p>{t('hiddenAfterMove', plan.filtered)}</p>}
          {!manualLists && <p className="field-hint">{t('groupByListHint')}</p>}
        </div>
      )}
      {(stale || error) && (
        <p className="form-error" role="alert">
          {error ?? t('boardOrSelectionChanged')}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={back}>
          {t('back')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!plan || plan.ids.length === 0}>
          {t('moveCount', plan?.ids.length ?? 0)}
        </button>
      </div>
    </Dialog>
  );
}
