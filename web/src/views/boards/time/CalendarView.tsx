// The calendar: a month of whole weeks from Monday with the visible cards on their due days,
// and the cards without one below. Wide, each day shows its cards; narrow, the days are buttons
// that arrow keys move through and the chosen day's cards are listed under them. Editors drag
// a tile onto a day, or onto "No due date", to set or clear its due date.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronLeft, ChevronRight, Plus } from 'lucide-react';
import type { CardRecord } from '../../../workspace/cards/cards';
import { isHidden } from '../../../workspace/cards/order';
import { dayValue, localDayText } from '../../../workspace/cards/schedule';
import { hasPopup, panelFor } from '../../room/registry';
import { CardTile } from '../board/CardTile';
import { failure, say, useBoard, writeOptions, type BoardScope } from '../board/context';
import { tileFace, tileScope, type TileScope } from '../board/tile';
import { useLinkedPages } from '../linkedpages';
import { writeRow } from '../table/commit';
import type { SubViewProps } from '../viewprops';
import { addDays, addMonths, monthGrid, monthOf, type MonthCell } from './days';
import { DayDrag } from './drag';
import { dueIntent, setDue, type DueIntent } from './due';
import { formatDay } from './format';
import { timeTexts, type TimeText } from './messages';
import './calendar.css';

/** The calendar shows each day's cards from this width on; narrower, the days become buttons. */
export const WIDE = 700;
const NONE = 'none';

/** The visible cards by due date, and those without a calendar date (none, or one no calendar holds). */
export function byDueDay(cards: readonly CardRecord[]): { days: Map<string, CardRecord[]>; undated: CardRecord[] } {
  const days = new Map<string, CardRecord[]>();
  const undated: CardRecord[] = [];
  for (const card of cards) {
    const due = card.data.due;
    if (typeof due === 'string' && !Number.isNaN(dayValue(due))) {
      const list = days.get(due);
      if (list) list.push(card);
      else days.set(due, [card]);
    } else undated.push(card);
  }
  return { days, undated };
}

/** The month and day shown: the stored ones, else today's month; the day only when in that month. */
export function shownDay(month: string | undefined, day: string | undefined, today: string): { month: string; day: string } {
  const shown = month ?? monthOf(today);
  const within = (date: string | undefined) => date !== undefined && monthOf(date) === shown;
  return { month: shown, day: within(day) ? day! : within(today) ? today : `${shown}-01` };
}

const WEEK = ['2024-01-01', '2024-01-02', '2024-01-03', '2024-01-04', '2024-01-05', '2024-01-06', '2024-01-07'];

interface Dragging {
  readonly card: string;
  readonly intent: DueIntent;
}

export function CalendarView({ loads, now }: SubViewProps) {
  const scope = useBoard();
  const { c, w, t: boardT, board, model, options, editable } = scope;
  const t = useMemo(() => timeTexts(c.locale, boardT), [c.locale, boardT]);
  const today = localDayText(now);
  const { month, day: selected } = shownDay(options.month, options.day, today);
  const grid = useMemo(() => monthGrid(month), [month]);
  const { days, undated } = useMemo(() => byDueDay(model.visible), [model.visible]);
  const box = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(true);
  const [over, setOver] = useState<string | null>(null);
  const [lifted, setLifted] = useState<string | null>(null);
  const drag = useRef<DayDrag | null>(null);
  const latest = useRef(scope);
  latest.current = scope;
  const tiles = tileScope(w, board, now, c.locale, boardT('today'));

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setWide(element.clientWidth >= WIDE);
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);
  useEffect(() => () => drag.current?.end(), []);

  const drawn = wide ? grid.flatMap((cell) => (cell.date ? (days.get(cell.date) ?? []) : [])) : (days.get(selected) ?? []);
  useLinkedPages(loads, [...drawn, ...undated]);

  const drop = (dragging: Dragging, target: string) => {
    const current = latest.current;
    const card = current.w.data.tasks[dragging.card];
    // Only the card dragged, still shown and not archived on the board, takes the drop.
    if (!card || !current.model.shown.has(card.id) || isHidden(card, current.board)) return;
    const date = target === NONE ? null : target;
    writeRow(current.w, card, () => void setDue(current.w, dragging.intent, date)).catch((caught: unknown) => say(current, failure(current, caught)));
  };

  const tileDown = (card: CardRecord, event: React.PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !editable || !w.canWriteCard(card) || drag.current?.active) return;
    const dragging: Dragging = { card: card.id, intent: dueIntent(w, card, board.id) };
    drag.current = new DayDrag(
      {
        label: () => w.cardLabel(card) || boardT('sourceUnavailable'),
        over: setOver,
        lifted: (on) => setLifted(on ? card.id : null),
        drop: (target) => drop(dragging, target),
      },
      event.nativeEvent,
    );
  };
  const tileClick = (card: CardRecord) => {
    if (drag.current?.moved) {
      drag.current = null;
      return;
    }
    if (panelFor('task')) c.inspect({ kind: 'task', id: card.id, board: board.id });
  };
  const tile = (card: CardRecord) => <CalendarTile key={card.id} card={card} tiles={tiles} scope={scope} dragging={lifted === card.id} down={tileDown} click={tileClick} />;
  const addOn = (date: string) => c.show({ type: 'addCard', board: board.id, instance: scope.instance, due: date });
  const canAdd = editable && hasPopup('addCard');
  const choose = (date: string) => writeOptions(scope, { month: monthOf(date), day: date });
  return (
    <div ref={box} className={`board-calendar${wide ? ' wide' : ' compact'}`}>
      <div className="calendar-bar" role="toolbar" aria-label={formatDay(`${month}-01`, c.locale, { month: 'long', year: 'numeric' })}>
        <button type="button" className="icon-button size-sm" aria-label={t('previousMonth')} disabled={month === '0001-01'} onClick={() => writeOptions(scope, { month: addMonths(month, -1), day: undefined })}>
          <ChevronLeft aria-hidden />
        </button>
        <h2 className="calendar-month">{formatDay(`${month}-01`, c.locale, { month: 'long', year: 'numeric' })}</h2>
        <button type="button" className="icon-button size-sm" aria-label={t('nextMonth')} disabled={month === '9999-12'} onClick={() => writeOptions(scope, { month: addMonths(month, 1), day: undefined })}>
          <ChevronRight aria-hidden />
        </button>
        <button type="button" className="btn btn-secondary size-sm calendar-today" onClick={() => choose(today)}>
          {boardT('today')}
        </button>
      </div>
      <div className="calendar-weekdays" aria-hidden>
        {WEEK.map((date) => (
          <span key={date}>{formatDay(date, c.locale, { weekday: 'short' })}</span>
        ))}
      </div>
      {wide ? (
        <div className="calendar-grid">
          {grid.map((cell) => (
            <WideCell key={cell.day} cell={cell} month={month} today={today} over={over} cards={cell.date ? (days.get(cell.date) ?? []) : []} t={t} locale={c.locale} add={canAdd ? addOn : null} tile={tile} />
          ))}
        </div>
      ) : (
        <CompactMonth grid={grid} month={month} today={today} selected={selected} over={over} days={days} t={t} locale={c.locale} choose={choose} />
      )}
      {!wide && (
        <section className="calendar-agenda" aria-label={formatDay(selected, c.locale, { dateStyle: 'full' })}>
          <h3 className="calendar-heading">{t('agenda', formatDay(selected, c.locale, { dateStyle: 'full' }), (days.get(selected) ?? []).length)}</h3>
          {canAdd && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => addOn(selected)}>
              <Plus aria-hidden />
              <span>{boardT('addCard')}</span>
            </button>
          )}
          <div className="calendar-tiles">{(days.get(selected) ?? []).map(tile)}</div>
        </section>
      )}
      <section className={`calendar-undated${over === NONE ? ' over' : ''}`} data-drop={NONE} aria-label={t('noDueDate')}>
        <h3 className="calendar-heading">
          <span>{t('noDueDate')}</span>
          <span className="calendar-count">{undated.length}</span>
        </h3>
        <div className="calendar-tiles">{undated.map(tile)}</div>
      </section>
    </div>
  );
}

function CalendarTile({ card, tiles, scope, dragging, down, click }: { card: CardRecord; tiles: TileScope; scope: BoardScope; dragging: boolean; down: (card: CardRecord, event: React.PointerEvent<HTMLElement>) => void; click: (card: CardRecord) => void }) {
  const writable = scope.editable && scope.w.canWriteCard(card);
  return (
    <CardTile
      id={card.id}
      face={tileFace(tiles, card)}
      t={scope.t}
      compact
      showCompletion={false}
      picked={false}
      dragging={dragging}
      arriving={false}
      writable={writable}
      onPointerDown={(_, event) => down(card, event)}
      onClick={() => click(card)}
    />
  );
}

interface WideCellProps {
  cell: MonthCell;
  month: string;
  today: string;
  over: string | null;
  cards: readonly CardRecord[];
  t: TimeText;
  locale: string;
  add: ((date: string) => void) | null;
  tile: (card: CardRecord) => React.ReactNode;
}

function WideCell({ cell, today, over, cards, t, locale, add, tile }: WideCellProps) {
  const { date } = cell;
  // Past 9999-12-31 a cell holds no day: no number, no button, no drop.
  if (date === null) return <div className="calendar-cell beyond" aria-hidden />;
  const classes = ['calendar-cell'];
  if (!cell.inMonth) classes.push('outside');
  if (date === today) classes.push('today');
  if (over === date) classes.push('over');
  return (
    <div className={classes.join(' ')} data-drop={date} data-date={date} aria-label={formatDay(date, locale, { dateStyle: 'full' })} role="group">
      <div className="cell-head">
        <span className="day-number">{Number(date.slice(8))}</span>
        {add && (
          <button type="button" className="icon-button size-xs cell-add" aria-label={t('addCardOn', formatDay(date, locale))} onClick={() => add(date)}>
            <Plus aria-hidden />
          </button>
        )}
      </div>
      <div className="calendar-tiles">{cards.map(tile)}</div>
    </div>
  );
}

interface CompactProps {
  grid: readonly MonthCell[];
  month: string;
  today: string;
  selected: string;
  over: string | null;
  days: ReadonlyMap<string, readonly CardRecord[]>;
  t: TimeText;
  locale: string;
  choose: (date: string) => void;
}

const STEPS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

function CompactMonth({ grid, today, selected, over, days, t, locale, choose }: CompactProps) {
  const area = useRef<HTMLDivElement>(null);
  const moved = useRef(false);
  // After an arrow key the chosen day's button takes the focus, in this month or the next.
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    area.current?.querySelector<HTMLElement>(`[data-date="${selected}"]`)?.focus();
  }, [selected]);
  const key = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = STEPS[event.key];
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const next = addDays(selected, step);
    if (next === selected) return;
    moved.current = true;
    choose(next);
  };
  return (
    <div ref={area} className="calendar-days" role="group" aria-label={t('calendarDays')} onKeyDown={key}>
      {grid.map((cell) => {
        const { date } = cell;
        if (date === null) return <span key={cell.day} className="calendar-day beyond" aria-hidden />;
        const count = days.get(date)?.length ?? 0;
        const classes = ['calendar-day'];
        if (!cell.inMonth) classes.push('outside');
        if (date === today) classes.push('today');
        if (over === date) classes.push('over');
        const label = formatDay(date, locale, { dateStyle: 'full' });
        return (
          <button
            key={cell.day}
            type="button"
            className={classes.join(' ')}
            data-date={date}
            data-drop={date}
            aria-pressed={date === selected}
            aria-label={count > 0 ? `${label}, ${t('countedCards', count)}` : label}
            tabIndex={date === selected ? 0 : -1}
            onClick={() => choose(date)}
          >
            <span>{Number(date.slice(8))}</span>
            {count > 0 && <span className="due-mark" title={t('dueMark')} />}
          </button>
        );
      })}
    </div>
  );
}
