// The personal inbox board: a capture line whose text is kept as a draft on every keystroke, the
// private cards of the personal project filtered and sorted, and archiving them one by one or
// all the displayed ones at once with an undo. It works on the inbox workspace it is given,
// which may be the open project or the replica loaded beside another one.

import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { Archive, ArchiveRestore, CheckCircle2, Circle, Ellipsis, GripVertical, Lock, SlidersHorizontal } from 'lucide-react';
import { errorCode } from '../../../shell/host/errors';
import { HeldHeight } from '../../../shell/ui/held';
import type { CardRecord } from '../../../workspace/cards/cards';
import { colours, statuses } from '../../../workspace/files/sidefiles';
import { saveInboxDraft } from '../../../workspace/work/boards';
import type { Work } from '../../../workspace/work/work';
import { Dialog } from '../../popups/Dialog';
import { CardCover, CoverContext, useCoverSource } from '../card/attachments/cover';
import { cardCover, showsCovers, type Asset } from '../card/attachments/model';
import { useRoom } from '../../room/context';
import { hasPopup } from '../../room/registry';
import { useWork } from '../../room/useWork';
import type { RoomWork } from '../../room/work';
import { dueText } from '../../day/CardLine';
import { useMinute } from '../board/clock';
import { CardDrag, type DragHost } from '../board/drag/pointer';
import { drawnRows, layoutRows, RowHeights } from '../board/drag/rows';
import { useMeasuredRows } from '../board/measure';
import { boardText } from '../board/messages';
import { anchorOf, INBOX_MARKS, useInboxDrop, type InboxAnchor } from './drop';
import { displayedStamp, filtering, inboxCards, NO_FILTER, shownInbox, type InboxFilter, type InboxSort } from './model';
import { inboxText } from './messages';
import { TransferDialog } from './TransferDialog';
import { useListView } from './window';
import './inbox.css';

/** How long the "Archived" line with its undo stays. */
export const UNDO_MS = 8_500;

const SORTS: readonly InboxSort[] = ['newest', 'oldest', 'alpha', 'due'];

export interface InboxBoardProps {
  /** The personal project's workspace. */
  readonly work: Work;
  /** Opens a card of an inbox that is not the open project; without it rows open nothing there. */
  readonly openCard?: (card: CardRecord) => void;
}

/** The status line's sync word for the inbox replica. */
function syncKey(work: Work): string {
  switch (work.state) {
    case 'syncing':
      return 'sync.syncing';
    case 'offline':
      return 'sync.offline';
    case 'synced':
      return work.data.queue.length > 0 ? 'sync.device' : 'sync.synced';
    case 'local':
      return 'sync.device';
    default:
      return 'sync.paused';
  }
}

// One formatter per locale for every row.
const times = new Map<string, Intl.DateTimeFormat>();
function timeText(locale: string, at: number): string {
  let format = times.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' });
    times.set(locale, format);
  }
  return format.format(new Date(at));
}

interface Confirming {
  readonly archived: boolean;
  readonly cards: readonly CardRecord[];
  readonly stamp: string;
}

export function InboxBoard({ work, openCard }: InboxBoardProps) {
  const c = useRoom();
  useWork(work as unknown as RoomWork);
  const t = useMemo(() => inboxText(c.locale, boardText(c.locale, c.t)), [c.locale, c.t]);
  const now = useMinute();
  const [archive, setArchive] = useState(false);
  const [filter, setFilter] = useState<InboxFilter>(NO_FILTER);
  const [tools, setTools] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Confirming | null>(null);
  const [done, setDone] = useState<{ label: string; undo: () => void } | null>(null);
  const [moving, setMoving] = useState<{ card: CardRecord; anchor?: InboxAnchor } | null>(null);
  const [lifted, setLifted] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const drag = useRef<CardDrag | null>(null);
  const drops = useInboxDrop();
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      drag.current?.end();
    },
    [],
  );

  let denied = false;
  try {
    work.requireInboxOwner();
  } catch {
    denied = true;
  }
  // The rows follow the filter a render behind the keystroke, so typing stays quick on a long
  // inbox; they are worked out again only when a card, the view or the filter changed.
  const listed = useDeferredValue(filter);
  const revision = work.model.cardRevision;
  const shown = useMemo(() => shownInbox(inboxCards(Object.values(work.data.tasks), archive), listed, c.locale), [work, revision, archive, listed, c.locale]);
  const open = work === (c.w as unknown);
  const background = typeof work.nav.inboxBackground === 'string' && (colours as readonly string[]).includes(work.nav.inboxBackground) ? work.nav.inboxBackground : undefined;

  // Covers come from the inbox's own project, not the board the dock sits beside.
  const covers = useCoverSource(work, c.s.api);
  const withCovers = covers !== null && showsCovers(work);
  const fail = (e: unknown) => setError(t(errorCode(e)));

  const showUndo = (label: string, undo: () => void) => {
    if (timer.current) clearTimeout(timer.current);
    setDone({ label, undo });
    timer.current = setTimeout(() => setDone(null), UNDO_MS);
  };

  const setArchived = (cards: readonly CardRecord[], archived: boolean) => {
    setError(null);
    try {
      const undo = work.archiveInbox(cards, archived);
      showUndo(t(archived ? 'archivedCount' : 'restoredCount', cards.length), undo);
    } catch (e) {
      fail(e);
    }
  };

  const confirmDisplayed = () => {
    if (!confirming) return;
    const now = shownInbox(inboxCards(Object.values(work.data.tasks), !confirming.archived), filter, c.locale);
    if (displayedStamp(now) !== confirming.stamp) {
      // Another list than the one confirmed: show the new one and ask again.
      setConfirming({ ...confirming, cards: now, stamp: displayedStamp(now) });
      setError(t('stale_edit'));
      return;
    }
    setConfirming(null);
    setArchived(now, confirming.archived);
  };

  const openRow = (card: CardRecord) => {
    // The click that ends a drag opens nothing.
    if (drag.current?.moved) {
      drag.current = null;
      return;
    }
    if (open) c.inspect({ kind: 'task', id: card.id, board: null });
    else openCard?.(card);
  };
  const canOpen = open || !!openCard;
  const canMove = !!c.s.api && c.s.projects.some((project) => typeof project.role === 'number' && project.role >= 3);

  // Rows dragged onto the board beside the dock, which lends its columns while they take drops.
  const dragHost: DragHost = {
    marks: INBOX_MARKS,
    area: () => drops?.current?.area() ?? null,
    columns: () => drops?.current?.columns() ?? [],
    rows: (key) => drops?.current?.rows(key),
    jumps: () => drops?.current?.jumps() ?? [],
    label: (id) => work.data.tasks[id]?.data.title ?? '',
    lifted: setLifted,
    drop: (id, target) => {
      const board = drops?.current?.board;
      const card = work.data.tasks[id];
      if (!board || !card || card.data.inboxArchived) return;
      setMoving({ card, anchor: anchorOf(board, target) });
    },
  };
  const rowDown =
    drops && canMove
      ? (card: CardRecord, event: ReactPointerEvent<HTMLElement>) => {
          if (event.button !== 0 || drag.current?.active || card.data.inboxArchived || !drops.current) return;
          // The row's own buttons act on a press; the title and the rest of the row lift the card.
          if ((event.target as Element).closest('.inbox-row-move, .inbox-row-archive, .icon-button')) return;
          const grip = !!(event.target as Element).closest('.inbox-row-grip');
          drag.current = new CardDrag(dragHost, card.id, event.nativeEvent, grip);
        }
      : undefined;

  const rowMenu = (card: CardRecord, at: { x: number; y: number }) =>
    c.menu({
      label: t('cardActions'),
      at,
      items: [
        canOpen && { label: t('open'), onSelect: () => openRow(card) },
        canMove && !card.data.inboxArchived && { label: t('moveToBoard'), onSelect: () => setMoving({ card }) },
        { label: card.data.inboxArchived ? t('restoreToInbox') : t('archiveInInbox'), onSelect: () => setArchived([card], !card.data.inboxArchived) },
      ],
    });

  // One object for every row, its members this render's: a row redraws only when its own card,
  // cover or marks change.
  const actions = useRef<RowActions>(null!);
  actions.current = {
    open: openRow,
    move: (card) => setMoving({ card }),
    archive: (card) => setArchived([card], !card.data.inboxArchived),
    menu: rowMenu,
    down: (card, event) => rowDown?.(card, event),
  };

  if (denied) {
    return (
      <section className="inbox-board" aria-label={t('personalCards')}>
        <p className="form-error" role="alert">
          {t('denied')}
        </p>
      </section>
    );
  }

  const empty = filtering(filter) ? t('noMatching') : archive ? t('archiveEmpty') : t('noCardsYet');
  return (
    <section className="inbox-board" aria-label={t('personalCards')} data-tint={background}>
      <p className="inbox-status" data-testid="inbox-status">
        <Lock aria-hidden />
        <span>{t('onlyMe')}</span>
        <span aria-hidden>·</span>
        <span data-sync={work.state}>{t(syncKey(work))}</span>
      </p>
      {!archive && <CaptureField work={work} label={t('titleOrLink')} failed={(e) => (e === null ? setError(null) : fail(e))} />}
      <div className="inbox-tools">
        <button type="button" className="btn btn-quiet size-sm inbox-switch" aria-pressed={archive} onClick={() => setArchive(!archive)}>
          {archive ? <ArchiveRestore aria-hidden /> : <Archive aria-hidden />}
          <span>{archive ? t('inbox') : t('archive')}</span>
        </button>
        <button type="button" className="btn btn-quiet size-sm inbox-filter-toggle" aria-expanded={tools} onClick={() => setTools(!tools)}>
          <SlidersHorizontal aria-hidden />
          <span>{t('filterAndSort')}</span>
        </button>
        <span className="inbox-tools-gap" />
        {shown.length > 0 && (
          <button type="button" className="btn btn-quiet size-sm inbox-displayed" onClick={() => setConfirming({ archived: !archive, cards: shown, stamp: displayedStamp(shown) })}>
            {archive ? t('restoreDisplayed', shown.length) : t('archiveDisplayed', shown.length)}
          </button>
        )}
        {open && hasPopup('cardDraft') && (
          <button type="button" className="btn btn-quiet size-sm inbox-restore-json" onClick={() => c.show({ type: 'cardDraft' })}>
            {t('restoreCardJson')}
          </button>
        )}
      </div>
      {tools && (
        <div className="inbox-filters" role="group" aria-label={t('filterAndSort')}>
          <label className="field">
            <span className="field-label">{t('search')}</span>
            <input type="search" value={filter.search} onChange={(event) => setFilter({ ...filter, search: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">{t('sort')}</span>
            <select value={filter.sort} onChange={(event) => setFilter({ ...filter, sort: event.target.value as InboxSort })}>
              {SORTS.map((sort) => (
                <option key={sort} value={sort}>
                  {t(`sort.${sort}`)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('status')}</span>
            <select value={filter.status} onChange={(event) => setFilter({ ...filter, status: event.target.value })}>
              <option value="">{t('anyStatus')}</option>
              {statuses.map((status) => (
                <option key={status} value={status}>
                  {t(status)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('createdSince')}</span>
            <input type="date" value={filter.since} onChange={(event) => setFilter({ ...filter, since: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">{t('dueDate')}</span>
            <input type="date" value={filter.due} onChange={(event) => setFilter({ ...filter, due: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">{t('inboxBackground')}</span>
            <select
              value={background ?? ''}
              onChange={(event) => {
                const value = event.target.value;
                work.model.nav('user', (nav) => (value === '' ? delete nav.inboxBackground : (nav.inboxBackground = value)), 'now');
              }}
            >
              <option value="">{t('none')}</option>
              {colours.map((colour) => (
                <option key={colour} value={colour}>
                  {t(colour)}
                </option>
              ))}
            </select>
            <span className="field-hint">{t('onThisDevice')}</span>
          </label>
        </div>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {done && (
        <p className="inbox-done" role="status">
          <span>{done.label}</span>
          <button
            type="button"
            className="btn btn-quiet size-sm"
            onClick={() => {
              setDone(null);
              try {
                done.undo();
              } catch (e) {
                fail(e);
              }
            }}
          >
            {t('undo')}
          </button>
        </p>
      )}
      {shown.length === 0 ? (
        <p className="inbox-empty">{empty}</p>
      ) : (
        <CoverContext.Provider value={covers}>
          <InboxRows shown={shown} work={work} tree={work.treeVersion} covers={withCovers} t={t} locale={c.locale} now={now} canOpen={canOpen} canMove={canMove} draggable={!!rowDown} actions={actions} lifted={lifted} />
        </CoverContext.Provider>
      )}
      {moving && <TransferDialog inbox={work} card={moving.card} anchor={moving.anchor} close={() => setMoving(null)} />}
      {confirming && (
        <Dialog title={confirming.archived ? t('archiveDisplayed', confirming.cards.length) : t('restoreDisplayed', confirming.cards.length)} close={() => setConfirming(null)} onSubmit={confirmDisplayed} className="inbox-confirm">
          <ul className="inbox-confirm-list">
            {confirming.cards.map((card) => (
              <li key={card.id}>{card.data.title}</li>
            ))}
          </ul>
          <p className="field-hint">{t('displayedUnchanged')}</p>
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={() => setConfirming(null)}>
              {t('cancel')}
            </button>
            <button type="submit" className="btn btn-primary">
              {confirming.archived ? t('archiveConfirm') : t('restoreConfirm')}
            </button>
          </div>
        </Dialog>
      )}
    </section>
  );
}

export interface RowsProps {
  shown: readonly CardRecord[];
  work: Work;
  /** The file list's version: a cover's record changes in place with it. */
  tree: number;
  covers: boolean;
  t: RowProps['t'];
  locale: string;
  now: number;
  canOpen: boolean;
  canMove: boolean;
  draggable: boolean;
  actions: RowProps['actions'];
  lifted: string | null;
}

/** A row's height before it is measured: a title and its time line. */
const ROW_GUESS = 52;

/**
 * The rows, drawn again only when what they show changed, not for every keystroke above them.
 * A long inbox draws only the rows near what its scroller shows, the rest standing in as space of
 * their measured (or guessed) heights: a change of the shown rows costs a screen of rows.
 */
export const InboxRows = memo(function InboxRows({ shown, work, covers, t, locale, now, canOpen, canMove, draggable, actions, lifted }: RowsProps) {
  const list = useRef<HTMLUListElement>(null);
  const heights = useMemo(() => new RowHeights(ROW_GUESS), []);
  const [gap, setGap] = useState(0);
  useLayoutEffect(() => {
    const element = list.current;
    const held = element ? parseFloat(getComputedStyle(element).rowGap) : 0;
    if (Number.isFinite(held)) setGap(held);
  }, []);
  useMeasuredRows(list, heights, ':scope > .inbox-row');
  const view = useListView(list);
  const ids = useMemo(() => shown.map((card) => card.id), [shown]);
  const layout = layoutRows(ids, heights, gap);
  const span = drawnRows(layout, view.top, view.height);
  const windowed = span.start > 0 || span.end < ids.length;
  return (
    <ul ref={list} className={`inbox-rows${windowed ? ' windowed' : ''}`}>
      {windowed && <HeldHeight height={layout.total} item />}
      {span.start > 0 && <li className="inbox-rows-space" style={{ height: layout.tops[span.start]! - gap }} aria-hidden />}
      {shown.slice(span.start, span.end).map((card, k) => (
        <InboxRow
          key={card.id}
          card={card}
          position={span.start + k + 1}
          count={shown.length}
          t={t}
          locale={locale}
          now={now}
          canOpen={canOpen}
          movable={canMove && !card.data.inboxArchived}
          draggable={draggable && !card.data.inboxArchived}
          actions={actions}
          lifted={lifted === card.id}
          cover={covers ? cardCover(work, card) : null}
        />
      ))}
      {span.end < ids.length && <li className="inbox-rows-space" style={{ height: layout.total - layout.bottoms[span.end - 1]! - gap }} aria-hidden />}
    </ul>
  );
});

/** What a row's buttons and pointer call, read when they act. */
interface RowActions {
  open(card: CardRecord): void;
  move(card: CardRecord): void;
  archive(card: CardRecord): void;
  menu(card: CardRecord, at: { x: number; y: number }): void;
  /** Starts a drag of the row onto the board beside the dock. */
  down(card: CardRecord, event: ReactPointerEvent<HTMLElement>): void;
}

interface RowProps {
  card: CardRecord;
  /** The row's place among the shown rows, from 1, and their number: not every row is drawn. */
  position: number;
  count: number;
  t: (key: string, ...args: unknown[]) => string;
  locale: string;
  now: number;
  canOpen: boolean;
  movable: boolean;
  draggable: boolean;
  actions: { readonly current: RowActions };
  lifted: boolean;
  cover: Asset | null;
}

// The cover's record is made again with each render; what it draws is its id, version and digest.
const sameCover = (a: Asset | null, b: Asset | null) => a === b || (!!a && !!b && a.id === b.id && a.version === b.version && a.digest === b.digest);
const sameRow = (a: RowProps, b: RowProps) =>
  a.card === b.card && a.position === b.position && a.count === b.count && a.t === b.t && a.locale === b.locale && a.now === b.now && a.canOpen === b.canOpen && a.movable === b.movable && a.draggable === b.draggable && a.actions === b.actions && a.lifted === b.lifted && sameCover(a.cover, b.cover);

const InboxRow = memo(function InboxRow({ card, position, count, t, locale, now, canOpen, movable, draggable, actions, lifted, cover }: RowProps) {
  const open = () => actions.current.open(card);
  const move = movable ? () => actions.current.move(card) : undefined;
  const archive = () => actions.current.archive(card);
  const menu = (at: { x: number; y: number }) => actions.current.menu(card, at);
  const down = draggable ? (event: ReactPointerEvent<HTMLElement>) => actions.current.down(card, event) : undefined;
  const due = dueText(card, now, locale, t);
  const finished = card.data.status === 'done';
  return (
    <li
      className={`inbox-row${down ? ' draggable' : ''}${lifted ? ' dragging' : ''}`}
      data-card={card.id}
      aria-posinset={position}
      aria-setsize={count}
      onPointerDown={down}
      onContextMenu={(event) => {
        event.preventDefault();
        menu({ x: event.clientX, y: event.clientY });
      }}
    >
      {down && <GripVertical className="inbox-row-grip" aria-hidden />}
      <span className="inbox-done-mark" data-done={finished || undefined}>
        {finished ? <CheckCircle2 aria-hidden /> : <Circle aria-hidden />}
      </span>
      <span className="inbox-row-text">
        {canOpen ? (
          <button type="button" className="inbox-row-title" onClick={open}>
            {card.data.title}
          </button>
        ) : (
          <span className="inbox-row-title">{card.data.title}</span>
        )}
        <span className="inbox-row-meta">
          {timeText(locale, card.data.inboxAt as number)}
          {due && t('dueOn', due)}
        </span>
      </span>
      {cover && <CardCover asset={cover} />}
      {move && (
        <button type="button" className="btn btn-quiet size-sm inbox-row-move" onClick={move}>
          {t('moveToBoard')}
        </button>
      )}
      <button type="button" className="btn btn-quiet size-sm inbox-row-archive" onClick={archive}>
        {card.data.inboxArchived ? t('restoreToInbox') : t('archiveInInbox')}
      </button>
      <button
        type="button"
        className="icon-button size-sm"
        aria-label={t('cardActions')}
        onClick={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          menu({ x: box.left, y: box.bottom });
        }}
      >
        <Ellipsis aria-hidden />
      </button>
    </li>
  );
}, sameRow);

/** The capture line: its text is its own, so a keystroke redraws only the field. */
function CaptureField({ work, label, failed }: { work: Work; label: string; failed: (e: unknown) => void }) {
  const [text, setText] = useState(() => (typeof work.nav.inboxDraft === 'string' ? work.nav.inboxDraft : ''));
  // The draft is written behind the keystroke, never before the next one shows.
  const keep = useCallback(
    (value: string) => {
      saveInboxDraft(work, value).catch((e: unknown) => work.report(e));
    },
    [work],
  );
  const capture = (event: FormEvent) => {
    event.preventDefault();
    failed(null);
    try {
      work.createInboxCard(text);
      setText('');
      keep('');
    } catch (e) {
      failed(e);
    }
  };
  return (
    <form className="inbox-capture" onSubmit={capture}>
      <input
        aria-label={label}
        placeholder={label}
        value={text}
        maxLength={2000}
        onChange={(event) => {
          setText(event.target.value);
          keep(event.target.value);
        }}
        onBlur={() => keep(text)}
      />
    </form>
  );
}
