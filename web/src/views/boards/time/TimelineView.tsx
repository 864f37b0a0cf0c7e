// The timeline: a rail of days (or weeks) around an anchor with one row per visible card and a
// marker on its due day. The day columns are one background layer behind every row, and only
// the rows near the view are built. Editors move a due date with keys on its button, by
// dragging the marker, or from the small dialog a click on the marker opens.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { AlertTriangle, ChevronLeft, ChevronRight, Crosshair, FileText, Plus } from 'lucide-react';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { localDayText } from '../../../workspace/cards/schedule';
import { jumpTo, windowAt } from '../../../shell/ui/virtual';
import { Dialog } from '../../popups/Dialog';
import { hasPopup, panelFor } from '../../room/registry';
import { failure, say, useBoard, writeOptions } from '../board/context';
import type { BoardText } from '../board/messages';
import { DateInput } from '../card/DateInput';
import { useLinkedPages } from '../linkedpages';
import { statusName } from '../list/rows';
import { writeRow } from '../table/commit';
import type { SubViewProps } from '../viewprops';
import { addDays, dayNumber, LAST_DAY, FIRST_DAY, shiftAnchor, timelineWindow, type Scale, type TimelineWindow } from './days';
import { dueIntent, setDue } from './due';
import { formatDay } from './format';
import { timeTexts, type TimeText } from './messages';
import { categoryOf, centredScroll, dayOffset, draggedDate, keptRows, keyDate, markerOffset, railColumns } from './rail';
import './timeline.css';

const ROW = 44;
const HEAD = 48;
/** The fixed column of titles and due buttons, in pixels. */
export const SIDE = 320;
const DRAG_SLOP = 4;
/** The drag preview stays this far inside the visible rail. */
const PREVIEW_INSET = 48;

interface MarkerDrag {
  readonly card: string;
  readonly x: number;
  readonly date: string;
  moved: boolean;
  target: string;
}

export function TimelineView({ loads, now }: SubViewProps) {
  const scope = useBoard();
  const { c, w, t: boardT, board, model, options, editable } = scope;
  const t = useMemo(() => timeTexts(c.locale, boardT), [c.locale, boardT]);
  const today = localDayText(now);
  const scale: Scale = options.timeline?.scale ?? 'days';
  const anchor = options.timeline?.anchor ?? today;
  const frame = useMemo(() => timelineWindow(anchor, scale), [anchor, scale]);
  const columns = useMemo(() => railColumns(frame, today), [frame, today]);
  const [toggles, setToggles] = useState({ overdue: false, undated: false });
  const rows = useMemo(() => keptRows(model.visible, now, toggles.overdue, toggles.undated), [model.visible, now, toggles]);
  const counts = useMemo(() => {
    let overdue = 0;
    let undated = 0;
    for (const card of model.visible) {
      const category = categoryOf(card, now);
      if (category === 'overdue') overdue++;
      else if (category === 'undated') undated++;
    }
    return { overdue, undated };
  }, [model.visible, now]);
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setShown] = useState({ top: 0, height: 600, left: 0, width: 1000 });
  const drawnView = useRef(view);
  drawnView.current = view;
  const sameView = (a: typeof view, b: typeof view) => a.top === b.top && a.height === b.height && a.left === b.left && a.width === b.width;
  // The scroll that re-centring causes reports what was just set: no second render for it. A
  // place already drawn is not set at all: even an equal state, set right after this view drew
  // for its board, draws it once more.
  const setView = (next: typeof view | ((held: typeof view) => typeof view)) => {
    if (typeof next !== 'function' && sameView(next, drawnView.current)) return;
    setShown((held) => {
      const value = typeof next === 'function' ? next(held) : next;
      return sameView(value, held) ? held : value;
    });
  };
  const [announce, setAnnounce] = useState('');
  const [dialog, setDialog] = useState<string | null>(null);
  const [preview, setPreview] = useState<{ card: string; date: string } | null>(null);
  const drawnPreview = useRef(preview);
  drawnPreview.current = preview;
  const drag = useRef<MarkerDrag | null>(null);
  const focusAfter = useRef<string | null>(null);
  const latest = useRef(scope);
  latest.current = scope;
  const railWidth = (frame.end - frame.start + 1) * frame.dayWidth;
  const span = windowAt(rows.length, view.top, view.height, ROW);
  const built = rows.slice(span.start, span.end);
  useLinkedPages(loads, built);

  const setTimeline = (next: { scale?: Scale; anchor?: string | undefined }) => {
    const held = { scale, anchor: options.timeline?.anchor, ...next };
    writeOptions(scope, { timeline: { scale: held.scale, ...(held.anchor ? { anchor: held.anchor } : {}) } });
  };

  // The anchor sits in the middle of the visible rail, also when the width changes.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const centre = () => {
      element.scrollLeft = centredScroll(frame, anchor, element.clientWidth, SIDE);
      setView({ top: element.scrollTop, height: element.clientHeight, left: element.scrollLeft, width: element.clientWidth });
    };
    centre();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(centre) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [frame, anchor]);

  // A change of window ends a marker drag.
  useEffect(() => {
    drag.current = null;
    if (drawnPreview.current !== null) setPreview(null);
  }, [frame]);

  // After a change the row's due button takes the focus, scrolled into view.
  useEffect(() => {
    const id = focusAfter.current;
    const element = scroller.current;
    if (!id || !element) return;
    const index = rows.findIndex((card) => card.id === id);
    if (index < 0) return;
    const button = element.querySelector<HTMLElement>(`[data-card="${CSS.escape(id)}"] .timeline-due`);
    if (!button) {
      element.scrollTop = jumpTo(rows.length, index, span, element.clientHeight - HEAD, ROW).scrollTop;
      setView((held) => ({ ...held, top: element.scrollTop }));
      return;
    }
    focusAfter.current = null;
    button.focus({ preventScroll: true });
    button.scrollIntoView({ block: 'nearest' });
  });

  /** Writes a due date through the guard; re-anchors on it and says so. */
  const change = (card: CardRecord, date: string | null) => {
    const current = latest.current;
    const intent = dueIntent(current.w, card, current.board.id);
    writeRow(current.w, card, () => void setDue(current.w, intent, date))
      .then(() => {
        const title = current.w.cardLabel(card) || boardT('sourceUnavailable');
        setAnnounce(t('announced', title, date === null ? t('noDueDate') : formatDay(date, c.locale, { dateStyle: 'full' })));
        focusAfter.current = card.id;
        if (date !== null) setTimeline({ anchor: date });
      })
      .catch((caught: unknown) => say(current, failure(current, caught)));
  };

  const dueKey = (card: CardRecord, event: KeyboardEvent<HTMLButtonElement>) => {
    if (!editable || !w.canWriteCard(card) || event.altKey || event.ctrlKey || event.metaKey) return;
    const date = keyDate(event.key, event.shiftKey, card.data.due, today);
    if (date === undefined) return;
    event.preventDefault();
    // Delete on a card without a due date has nothing to remove.
    if (date === null && (card.data.due ?? null) === null) return;
    change(card, date);
  };

  const markerDown = (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || typeof card.data.due !== 'string') return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { card: card.id, x: event.clientX, date: card.data.due, moved: false, target: card.data.due };
  };
  const markerMove = (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => {
    const held = drag.current;
    if (!held || held.card !== card.id || !editable || !w.canWriteCard(card)) return;
    const dx = event.clientX - held.x;
    if (!held.moved && Math.abs(dx) <= DRAG_SLOP) return;
    // Leaving the row or the rail ends the drag.
    const row = (event.currentTarget.closest('.timeline-row') as HTMLElement).getBoundingClientRect();
    const rail = scroller.current!.getBoundingClientRect();
    if (event.clientY < row.top || event.clientY > row.bottom || event.clientX < rail.left + SIDE || event.clientX > rail.right) {
      drag.current = null;
      setPreview(null);
      return;
    }
    held.moved = true;
    held.target = draggedDate(held.date, dx, frame.dayWidth);
    setPreview({ card: card.id, date: held.target });
  };
  const markerUp = (card: CardRecord) => {
    const held = drag.current;
    drag.current = null;
    setPreview(null);
    if (!held || held.card !== card.id) return;
    if (!held.moved) return setDialog(card.id);
    if (held.target !== held.date) change(card, held.target);
  };

  // The rows' handlers keep their identity, so a scroll draws only the rows it brings in; they
  // call the latest render's code.
  const openCard = (held: CardRecord) => panelFor('task') && c.inspect({ kind: 'task', id: held.id, board: board.id });
  const goToSource = (held: CardRecord) => w.action(() => c.open({ kind: 'page', id: held.page! }, held.block!));
  const handlers = useRef({ setAnchor: (date: string) => setTimeline({ anchor: date }), dueKey, markerDown, markerMove, markerUp, openDue: (held: CardRecord) => setDialog(held.id), openCard, goToSource });
  handlers.current = { setAnchor: (date: string) => setTimeline({ anchor: date }), dueKey, markerDown, markerMove, markerUp, openDue: (held: CardRecord) => setDialog(held.id), openCard, goToSource };
  const stable = useMemo(
    () => ({
      setAnchor: (date: string) => handlers.current.setAnchor(date),
      dueKey: (card: CardRecord, event: KeyboardEvent<HTMLButtonElement>) => handlers.current.dueKey(card, event),
      markerDown: (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => handlers.current.markerDown(card, event),
      markerMove: (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => handlers.current.markerMove(card, event),
      markerUp: (card: CardRecord) => handlers.current.markerUp(card),
      openDue: (card: CardRecord) => handlers.current.openDue(card),
      openCard: (card: CardRecord) => handlers.current.openCard(card),
      goToSource: (card: CardRecord) => handlers.current.goToSource(card),
    }),
    [],
  );

  const head = t('cardsHead', rows.length, anchor.slice(0, 4).replace(/^0+/, ''));
  return (
    <div className="board-timeline">
      <div className="timeline-controls" role="toolbar" aria-label={boardT('timeline')}>
        <button type="button" className="icon-button size-sm" aria-label={t('previousPeriod')} disabled={anchor === FIRST_DAY} onClick={() => setTimeline({ anchor: shiftAnchor(anchor, scale, -1) })}>
          <ChevronLeft aria-hidden />
        </button>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setTimeline({ anchor: undefined })}>
          {boardT('today')}
        </button>
        <button type="button" className="icon-button size-sm" aria-label={t('nextPeriod')} disabled={anchor === LAST_DAY} onClick={() => setTimeline({ anchor: shiftAnchor(anchor, scale, 1) })}>
          <ChevronRight aria-hidden />
        </button>
        <div className="timeline-scale" role="group" aria-label={t('scale')}>
          {(['days', 'weeks'] as const).map((kind) => (
            <button key={kind} type="button" className={`btn btn-quiet size-sm${scale === kind ? ' active' : ''}`} aria-pressed={scale === kind} onClick={() => setTimeline({ scale: kind, anchor })}>
              {t(kind)}
            </button>
          ))}
        </div>
        <button type="button" className={`btn btn-quiet size-sm timeline-toggle${toggles.overdue ? ' active' : ''}`} aria-pressed={toggles.overdue} onClick={() => setToggles((held) => ({ ...held, overdue: !held.overdue }))}>
          {t('overdueToggle', counts.overdue)}
        </button>
        <button type="button" className={`btn btn-quiet size-sm timeline-toggle${toggles.undated ? ' active' : ''}`} aria-pressed={toggles.undated} onClick={() => setToggles((held) => ({ ...held, undated: !held.undated }))}>
          {t('undatedToggle', counts.undated)}
        </button>
        <span className="timeline-gap" />
        {editable && hasPopup('addCard') && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => c.show({ type: 'addCard', board: board.id, instance: scope.instance })}>
            <Plus aria-hidden />
            <span>{boardT('addCard')}</span>
          </button>
        )}
      </div>
      {editable && <p className="field-hint timeline-hint">{t('keysHint')}</p>}
      {model.cards.length === 0 ? (
        <p className="board-empty">{t('noCardsYet')}</p>
      ) : rows.length === 0 && model.visible.length > 0 ? (
        <p className="board-empty">{boardT('noMatchingCards')}</p>
      ) : null}
      <div
        ref={scroller}
        className={`timeline-scroll scale-${scale}`}
        style={{ '--day': `${frame.dayWidth}px`, '--side': `${SIDE}px` } as React.CSSProperties}
        onScroll={(event) => {
          const element = event.currentTarget;
          setView({ top: element.scrollTop, height: element.clientHeight, left: element.scrollLeft, width: element.clientWidth });
        }}
      >
        <div className="timeline-inner" style={{ width: SIDE + railWidth, height: HEAD + rows.length * ROW }}>
          <TimelineHead head={head} columns={columns} width={SIDE + railWidth} locale={c.locale} weekdays={scale === 'days'} />
          <RailLayer frame={frame} today={today} height={rows.length * ROW} />
          {built.map((card, k) => {
            const dragged = preview?.card === card.id ? preview.date : null;
            const previewOffset = dragged === null ? null : dayOffset(frame, dragged);
            return (
              <TimelineRow
                key={card.id}
                card={card}
                title={w.cardLabel(card) || boardT('sourceUnavailable')}
                top={HEAD + (span.start + k) * ROW}
                width={SIDE + railWidth}
                offset={markerOffset(frame, card)}
                dayWidth={frame.dayWidth}
                locale={c.locale}
                board={board}
                boardT={boardT}
                writable={editable && w.canWriteCard(card)}
                t={t}
                now={now}
                preview={dragged}
                previewLeft={previewOffset === null ? null : Math.min(Math.max(SIDE + previewOffset, view.left + SIDE + PREVIEW_INSET), view.left + view.width - PREVIEW_INSET)}
                setAnchor={stable.setAnchor}
                dueKey={stable.dueKey}
                markerDown={stable.markerDown}
                markerMove={stable.markerMove}
                markerUp={stable.markerUp}
                openDue={stable.openDue}
                openCard={stable.openCard}
                goToSource={stable.goToSource}
              />
            );
          })}
        </div>
      </div>
      <div className="sr-only" role="status" aria-live="polite">
        {announce}
      </div>
      {dialog && w.data.tasks[dialog] && <DueDialog card={w.data.tasks[dialog]!} t={t} today={today} close={() => setDialog(null)} save={(date) => change(w.data.tasks[dialog]!, date)} />}
    </div>
  );
}

/**
 * The rail's head: the cards' count and a column per day or week. A scroll does not draw it again.
 * Each column is kept by its place on the rail, not by its date: another period gives the columns
 * new dates where they stand, while columns moved along the head would lay out and paint all of it.
 */
export const TimelineHead = memo(function TimelineHead({ head, columns, width, locale, weekdays }: { head: string; columns: ReturnType<typeof railColumns>; width: number; locale: string; weekdays: boolean }) {
  return (
    <div className="timeline-head" style={{ width }}>
      <div className="timeline-corner">{head}</div>
      {columns.map((column, slot) => (
        <div key={slot} data-date={column.date} className={`timeline-column${column.weekend ? ' weekend' : ''}${column.current ? ' current' : ''}`} style={{ left: SIDE + column.left, width: column.width }} aria-current={column.current ? 'date' : undefined}>
          <span>{formatDay(column.date, locale, { day: 'numeric', month: 'short' })}</span>
          {weekdays && <span className="timeline-weekday">{formatDay(column.date, locale, { weekday: 'short' })}</span>}
        </div>
      ))}
    </div>
  );
});

/** The day columns behind every row: day lines and weekends drawn by the background, today's column as one band. */
function RailLayer({ frame, today, height }: { frame: TimelineWindow; today: string; height: number }) {
  const day = dayNumber(today);
  const within = day >= frame.start && day <= frame.end;
  const column = frame.columnDays;
  const left = within ? Math.floor((day - frame.start) / column) * column * frame.dayWidth : 0;
  return (
    <div className="timeline-layer" style={{ left: SIDE, top: HEAD, width: (frame.end - frame.start + 1) * frame.dayWidth, height }} aria-hidden>
      {within && <div className="timeline-today" style={{ left, width: column * frame.dayWidth }} />}
    </div>
  );
}

interface RowProps {
  card: CardRecord;
  /** The card's name as the row shows it. */
  title: string;
  top: number;
  width: number;
  /** The marker's place on the rail, or null when the due date lies outside the window. */
  offset: number | null;
  dayWidth: number;
  locale: string;
  board: BoardRecord;
  boardT: BoardText;
  writable: boolean;
  t: TimeText;
  now: number;
  /** The date a dragged marker points at, and where its preview stands (null outside the window). */
  preview: string | null;
  previewLeft: number | null;
  setAnchor: (date: string) => void;
  dueKey: (card: CardRecord, event: KeyboardEvent<HTMLButtonElement>) => void;
  markerDown: (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => void;
  markerMove: (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => void;
  markerUp: (card: CardRecord) => void;
  /** Opens the due date dialog (a marker's Enter or Space). */
  openDue: (card: CardRecord) => void;
  openCard: (card: CardRecord) => void;
  goToSource: (card: CardRecord) => void;
}

// A row draws again only when what it shows changes: another period draws only the rows whose
// marker comes, goes or moves, and the view's scroll place only reaches a dragged marker's row.
const TimelineRow = memo(function TimelineRow({ card, title, top, width, offset, dayWidth, locale, board, boardT, writable, t, now, preview, previewLeft, setAnchor, dueKey, markerDown, markerMove, markerUp, openDue, openCard, goToSource }: RowProps) {
  const due = typeof card.data.due === 'string' ? card.data.due : null;
  const valid = due !== null && !Number.isNaN(dayNumber(due));
  const overdue = categoryOf(card, now) === 'overdue';
  const linked = card.page !== null && card.block !== null;
  const shownDue = due === null ? t('noDueDate') : valid ? formatDay(due, locale, { day: 'numeric', month: 'short' }) : due;
  return (
    <div className="timeline-row" data-card={card.id} style={{ top, width }}>
      <div className="timeline-side">
        <button type="button" className="timeline-title" aria-label={t('openCard', title, statusName(board, card, boardT))} onClick={() => openCard(card)}>
          {title}
        </button>
        <button
          type="button"
          className={`timeline-due${overdue ? ' overdue' : ''}`}
          aria-label={t('dueButton', shownDue)}
          onKeyDown={(event) => dueKey(card, event)}
          onClick={() => valid && setAnchor(due!)}
        >
          {overdue && <AlertTriangle aria-hidden />}
          <span>{shownDue}</span>
        </button>
        {linked && (
          <button type="button" className="icon-button size-xs" aria-label={boardT('goToSource')} title={boardT('goToSource')} onClick={() => goToSource(card)}>
            <FileText aria-hidden />
          </button>
        )}
        <button type="button" className="icon-button size-xs" aria-label={t('showDueDate')} title={t('showDueDate')} disabled={!valid} onClick={() => setAnchor(due!)}>
          <Crosshair aria-hidden />
        </button>
      </div>
      {offset !== null && (
        <button
          type="button"
          className={`timeline-marker${overdue ? ' overdue' : ''}${preview !== null ? ' dragging' : ''}`}
          style={{ left: SIDE + offset, width: dayWidth }}
          aria-label={`${title}: ${formatDay(due!, locale)}`}
          disabled={!writable}
          onPointerDown={(event) => markerDown(card, event)}
          onPointerMove={(event) => markerMove(card, event)}
          onPointerUp={() => markerUp(card)}
          onPointerCancel={() => markerUp(card)}
          onClick={(event) => event.detail === 0 && openDue(card)}
        />
      )}
      {preview !== null && previewLeft !== null && (
        <span className="timeline-preview" style={{ left: previewLeft }}>
          {formatDay(preview, locale)}
        </span>
      )}
    </div>
  );
});

/** The small dialog a click on a marker opens: the card's name, its due date, and quick choices. */
function DueDialog({ card, t, today, close, save }: { card: CardRecord; t: TimeText; today: string; close: () => void; save: (date: string | null) => void }) {
  const scope = useBoard();
  const held = typeof card.data.due === 'string' ? card.data.due : null;
  const [date, setDate] = useState<string | null>(held);
  const start = typeof card.data.start === 'string' ? card.data.start : undefined;
  const submit = () => {
    if (date === held) return;
    save(date);
    close();
  };
  return (
    <Dialog title={scope.w.cardLabel(card) || scope.t('sourceUnavailable')} close={close} size="compact" onSubmit={submit} className="timeline-due-dialog">
      <div className="field">
        <span className="field-label">{scope.t('dueDate')}</span>
        <DateInput value={date ?? ''} label={scope.t('dueDate')} min={start} onCommit={(value) => setDate(value === '' ? null : value)} />
      </div>
      <div className="timeline-quick">
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setDate(today)}>
          {scope.t('today')}
        </button>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setDate(addDays(today, 1))}>
          {t('tomorrow')}
        </button>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setDate(null)}>
          {t('noDueDate')}
        </button>
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {scope.t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={date === held}>
          {scope.t('save')}
        </button>
      </div>
    </Dialog>
  );
}
