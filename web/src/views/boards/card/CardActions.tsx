// "Card actions": the card's menu on tiles and in the detail's header. Status, priority and due
// date, a hand-placed position in a list, archiving on the board and moving to another board;
// each change checks the card as the menu drew it.

import { useEffect, useMemo, useRef, useState } from 'react';
import { MoreHorizontal } from 'lucide-react';
import { errorCode } from '../../../shell/host/errors';
import { shownName } from '../../../shell/ui/name';
import { Popover, type Anchor } from '../../../shell/ui/popover';
import { localDayText } from '../../../workspace/cards/schedule';
import { columnOf, isHidden, openLists, UNLISTED } from '../../../workspace/cards/order';
import { statuses } from '../../../workspace/files/sidefiles';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { useRoom, type RoomContextValue } from '../../room/context';
import { activePeople, archiveOnBoard, captureBoard, cardPoint, checkCardField, hiddenFields, moveCardToBoard, peopleOf, placeCard, projectPeople, setMembers, targetList, toggleMember, writableOn, type TargetList, type Undo } from '../model';
import { DateInput } from './DateInput';
import { CopyCardDialog } from './copy/CopyCardDialog';
import { cardText, type CardText } from './messages';
import { meAction } from './people/me';
import { positionLists, positionRange, statusName, validPosition } from './place';

const BOARDS = 100;
const PRIORITIES = ['low', 'normal', 'high'] as const;

export interface CardActionsProps {
  c: RoomContextValue;
  w: Work;
  t: CardText;
  card: CardRecord;
  board: BoardRecord;
  /** Opens the composer below the card; absent where no composer is. */
  addBelow?: () => void;
  /** Shown inside the detail: no "Open". */
  detail?: boolean;
}

function dayAfter(days: number): string {
  const date = new Date();
  date.setHours(12, 0, 0, 0);
  date.setDate(date.getDate() + days);
  return localDayText(date.getTime());
}

export function CardActions(props: CardActionsProps) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [copying, setCopying] = useState(false);
  return (
    <>
      {copying && <CopyCardDialog c={props.c} w={props.w} t={props.t} cards={[props.card]} board={props.board} close={() => setCopying(false)} />}
      <button ref={button} type="button" className="icon-button size-sm card-actions-trigger" aria-label={props.t('cardActions')} aria-haspopup="dialog" aria-expanded={open} onClick={() => setOpen(!open)}>
        <MoreHorizontal aria-hidden />
      </button>
      {open && button.current && <ActionsMenu {...props} anchor={button.current} close={() => setOpen(false)} copy={() => setCopying(true)} />}
    </>
  );
}

/**
 * The menu of a board tile, opened at the point its menu button or context menu gives; the tile
 * stays as it is drawn, so the menu reads the card and board from the workspace.
 */
export function TileActions({ card: id, board: boardId, at, addBelow, close }: { card: string; board: string; at: { x: number; y: number }; addBelow?: () => void; close: () => void }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const [menu, setMenu] = useState(true);
  const [copying, setCopying] = useState(false);
  const card = w.data.tasks[id];
  const board = w.data.boards[boardId];
  const gone = !card || !board;
  // "Copy card" closes the menu and opens its dialog in one step: the tile's menu ends with both.
  useEffect(() => {
    if (gone || (!menu && !copying)) close();
  }, [gone, menu, copying]); // eslint-disable-line react-hooks/exhaustive-deps
  if (gone) return null;
  if (copying) return <CopyCardDialog c={c} w={w} t={t} cards={[card]} board={board} close={() => setCopying(false)} />;
  if (!menu) return null;
  return <ActionsMenu c={c} w={w} t={t} card={card} board={board} addBelow={addBelow} anchor={{ left: at.x, top: at.y, right: at.x, bottom: at.y }} close={() => setMenu(false)} copy={() => setCopying(true)} />;
}

function ActionsMenu({ c, w, t, card, board, addBelow, detail, anchor, close, copy: setCopying }: CardActionsProps & { anchor: Anchor; close: () => void; copy: (on: boolean) => void }) {
  const [error, setError] = useState<string | null>(null);
  const point = cardPoint(w, card, board.id);
  const writable = writableOn(w, card, board.id);
  const linked = card.page !== null && card.block !== null;
  const lists = openLists(board);
  const [list, setList] = useState(() => columnOf(card, board, 'lists'));
  const range = positionRange(w.tasks, board, list, card);
  const [position, setPosition] = useState<number>(range.initial);
  const run = (write: () => Undo | void, toast?: (undo?: Undo) => void) => {
    try {
      const undo = write();
      setError(null);
      w.action(() => w.flush());
      toast?.(undo ?? undefined);
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  const undoing = (undo?: Undo) => (undo ? () => w.action(() => (undo(), w.flush())) : undefined);
  const field = (key: string, value: unknown) =>
    run(() => {
      const current = checkCardField(w, point, key);
      w.changeCard(current, { [key]: value });
    });
  const name = (status: string) => statusName(board, status, t);
  const hidden = isHidden(card, board);

  return (
    <Popover anchor={anchor} onClose={close} keyboard={false} label={t('cardActions')} className="card-popover card-actions">
      <div className="card-actions-body">
        {!detail && (
          <button
            type="button"
            className="row"
            onClick={() => {
              close();
              c.inspect({ kind: 'task', id: card.id, board: board.id });
            }}
          >
            <span className="row-label">{t('open')}</span>
          </button>
        )}
        {addBelow && writable && (
          <button
            type="button"
            className="row"
            onClick={() => {
              close();
              addBelow();
            }}
          >
            <span className="row-label">{t('addCardBelow')}</span>
          </button>
        )}
        {writable && (
          <button
            type="button"
            className="row"
            onClick={() => {
              close();
              setCopying(true);
            }}
          >
            <span className="row-label">{t('copyCard')}</span>
          </button>
        )}
        {writable && (
          <>
            <div className="field-row">
              <label className="field">
                <span className="field-label">{t('status')}</span>
                <select value={card.data.status} onChange={(event) => field('status', event.target.value)}>
                  {statuses.map((status) => (
                    <option key={status} value={status}>
                      {name(status)}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field">
                <span className="field-label">{t('priority')}</span>
                <select value={card.data.priority} onChange={(event) => field('priority', event.target.value)}>
                  {PRIORITIES.map((priority) => (
                    <option key={priority} value={priority}>
                      {t(priority)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <div className="field">
              <span className="field-label">{t('dueDate')}</span>
              <div className="card-row-actions">
                <DateInput value={card.data.due ?? ''} label={t('dueDate')} min={typeof card.data.start === 'string' ? card.data.start : undefined} onCommit={(value) => field('due', value === '' ? null : value)} />
                <button type="button" className="btn btn-quiet size-sm" onClick={() => field('due', dayAfter(0))}>
                  {t('today')}
                </button>
                <button type="button" className="btn btn-quiet size-sm" onClick={() => field('due', dayAfter(1))}>
                  {t('tomorrow')}
                </button>
                <button type="button" className="btn btn-quiet size-sm" disabled={card.data.due === null || card.data.due === undefined} onClick={() => field('due', null)}>
                  {t('noDueDate')}
                </button>
              </div>
            </div>
            <MeRow w={w} t={t} card={card} board={board} add={() => run(() => setMembers(w, point.members!, toggleMember(peopleOf(card), w.user!.id, 'add')), (undo) => c.toast({ label: t('membersUpdated'), undo: undoing(undo) }))} assign={() => field('assignee', w.user!.id)} />
            {!hidden && (
              <div className="field-row card-position">
                <label className="field">
                  <span className="field-label">{t('list')}</span>
                  <select
                    value={list}
                    onChange={(event) => {
                      const next = event.target.value;
                      setList(next);
                      setPosition(positionRange(w.tasks, board, next, card).initial);
                    }}
                  >
                    {positionLists(board).map((entry) => (
                      <option key={entry.id} value={entry.id}>
                        {entry.name === null ? t('noList') : shownName(entry.name)}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="field">
                  <span className="field-label">{t('position')}</span>
                  <input type="number" min={1} max={range.count + 1} step={1} value={Number.isFinite(position) ? position : ''} onChange={(event) => setPosition(Number(event.target.value))} />
                  <span className="field-hint">{t('positionHint', range.count + 1)}</span>
                </label>
                <button
                  type="button"
                  className="btn btn-secondary size-sm"
                  disabled={!validPosition(range, position) || (list === columnOf(card, board, 'lists') && position === range.initial) || (lists.length === 0 && list !== UNLISTED)}
                  onClick={() =>
                    run(
                      () => placeCard(w, captureBoard(w, w.data.boards[board.id]!, 'lists'), { by: 'lists', key: list, manual: true, index: position - 1 }, card.id),
                      (undo) => c.toast({ label: t('moved'), undo: undoing(undo) }),
                    )
                  }
                >
                  {t('applyPosition')}
                </button>
              </div>
            )}
            {!hidden && (
              <button
                type="button"
                className="row"
                onClick={() =>
                  run(
                    () => archiveOnBoard(w, captureBoard(w, w.data.boards[board.id]!), card, true),
                    (undo) => {
                      close();
                      c.toast({ label: t('archivedOnBoard'), undo: undoing(undo) });
                    },
                  )
                }
              >
                <span className="row-label">{t('archiveOnBoard')}</span>
              </button>
            )}
            <MoveToBoard c={c} w={w} t={t} card={card} board={board} fail={setError} close={close} />
          </>
        )}
        {linked && (
          <button
            type="button"
            className="row"
            onClick={() => {
              close();
              w.action(() => c.open({ kind: 'page', id: card.page! }, card.block!));
            }}
          >
            <span className="row-label">{t('goToSource')}</span>
          </button>
        )}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </Popover>
  );
}

/** "Add me" on a titled cloud card, "Assign to me" with the current assignee on a cloud board's other cards. */
function MeRow({ w, t, card, board, add, assign }: { w: Work; t: CardText; card: CardRecord; board: BoardRecord; add: () => void; assign: () => void }) {
  const action = meAction(w, card, board.id);
  if (!action) return null;
  if (action.kind === 'add') {
    return (
      <button type="button" className="row card-add-me" disabled={action.state !== 'ready'} onClick={add}>
        <span className="row-label">{t(action.state === 'on' ? 'onThisCard' : action.state === 'full' ? 'memberLimit' : 'addMe')}</span>
      </button>
    );
  }
  const { assignee } = action;
  const name = assignee === null ? t('unassigned') : activePeople(w).has(assignee) ? projectPeople(w).find((person) => person.id === assignee)?.name || assignee : t('unavailableMember');
  return (
    <div className="field card-assign">
      <span className="field-label">{t('part.assignee')}</span>
      <div className="card-row-actions">
        <span className="card-assignee">{name}</span>
        <button type="button" className="btn btn-quiet size-sm" disabled={action.state === 'mine'} onClick={assign}>
          {t(action.state === 'mine' ? 'assignedToMe' : 'assignToMe')}
        </button>
      </div>
    </div>
  );
}

/** Moving the card to another board of its sharedness, or adding it there too. */
function MoveToBoard({ c, w, t, card, board, fail: failed, close }: { c: RoomContextValue; w: Work; t: CardText; card: CardRecord; board: BoardRecord; fail: (text: string) => void; close: () => void }) {
  const shared = w.data.sharedBoards.includes(board.id);
  const targets = w.boards.filter((other) => other.id !== board.id && !other.data.closed && w.data.sharedBoards.includes(other.id) === shared);
  const [target, setTarget] = useState<string>('');
  const [seen, setSeen] = useState<(TargetList & { index: number }) | null>(null);
  if (targets.length === 0) return null;
  const chosen = target ? w.data.boards[target] : undefined;
  const onTarget = !!chosen && card.data.boards.includes(chosen.id);
  const choose = (id: string, list: string = UNLISTED) => {
    setTarget(id);
    const next = w.data.boards[id];
    if (!next) return setSeen(null);
    const captured = targetList(w, next, list);
    setSeen({ ...captured, index: positionRange(w.tasks, next, list).count });
  };
  const current = chosen && seen ? targetList(w, chosen, seen.list) : null;
  const changed = !!current && !!seen && current.revision !== seen.revision;
  const nextBoards = chosen ? (onTarget ? card.data.boards.filter((id) => id !== board.id) : card.data.boards.map((id) => (id === board.id ? chosen.id : id))) : card.data.boards;
  const hiding = chosen ? hiddenFields(w, card, nextBoards) : [];
  const count = chosen && seen ? positionRange(w.tasks, chosen, seen.list).count : 0;
  const move = (keep: boolean) => {
    if (!chosen || !seen) return;
    try {
      const undo = moveCardToBoard(w, cardPoint(w, card, board.id), chosen.id, keep, onTarget ? undefined : seen);
      w.action(() => w.flush());
      close();
      c.toast({
        label: t(keep ? 'addedTo' : 'movedTo', chosen.data.name),
        undo: () => w.action(() => (undo(), w.flush())),
        open: () => c.inspect({ kind: 'task', id: card.id, board: chosen.id }),
      });
    } catch (caught) {
      failed(t(errorCode(caught)));
    }
  };
  return (
    <div className="card-move">
      <label className="field">
        <span className="field-label">{t('chooseBoard')}</span>
        <select value={target} onChange={(event) => choose(event.target.value)}>
          <option value="">—</option>
          {targets.map((other) => (
            <option key={other.id} value={other.id}>
              {card.data.boards.includes(other.id) ? t('onBoardMark', other.data.name) : other.data.name}
            </option>
          ))}
        </select>
      </label>
      {chosen && seen && !onTarget && (
        <div className="field-row">
          <label className="field">
            <span className="field-label">{t('destinationList')}</span>
            <select value={seen.list} onChange={(event) => choose(chosen.id, event.target.value)}>
              {positionLists(chosen).map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.name === null ? t('noList') : shownName(entry.name)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('destinationPosition')}</span>
            <input type="number" min={1} max={count + 1} step={1} value={seen.index + 1} onChange={(event) => setSeen({ ...seen, index: Number(event.target.value) - 1 })} />
            <span className="field-hint">{t('positionHint', count + 1)}</span>
          </label>
        </div>
      )}
      {changed && (
        <p className="field-hint">
          {t('listsChanged')}{' '}
          <button type="button" className="btn btn-quiet size-sm" onClick={() => choose(chosen!.id, seen!.list)}>
            {t('refreshPosition')}
          </button>
        </p>
      )}
      {hiding.length > 0 && <p className="field-hint form-error">{`${t('hiddenFields')}: ${hiding.join(', ')}`}</p>}
      {onTarget && <p className="field-hint">{t('alreadyAdded')}</p>}
      {chosen && !onTarget && c.publications?.has(`board:${chosen.id}`) && <p className="field-hint">{t('guestsSee')}</p>}
      {chosen && (
        <div className="card-row-actions">
          <button type="button" className="btn btn-primary size-sm" disabled={hiding.length > 0 || changed || (!!seen && !onTarget && (seen.index < 0 || seen.index > count))} onClick={() => move(false)}>
            {t('move')}
          </button>
          {!onTarget && card.data.boards.length < BOARDS && (
            <button type="button" className="btn btn-secondary size-sm" disabled={changed} onClick={() => move(true)}>
              {t('keepOnBoth')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
