// A board tab (or a board embedded in a page): its toolbar, filters and the column view of its
// cards. A missing board shows nothing; a closed one the panel that reopens it.

import { Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { localDayText } from '../../../workspace/cards/schedule';
import type { Work } from '../../../workspace/work/work';
import { useRoom } from '../../room/context';
import type { ViewProps } from '../../room/registry';
import { CoverContext, useCoverSource } from '../card/attachments/cover';
import { fileRefusal, handFiles, useFileDrop } from '../card/attachments/drop';
import { BoardColumns } from './BoardColumns';
import { BoardContext, boardScope, say, undoing, useOptionsDrawing, type SelectionState } from './context';
import { hiddenByChange, undoHidden } from './hidden';
import { BulkEdit } from './selection/BulkEdit';
import type { CardSnapshot, PickedView } from './selection/selection';
import { ActionRow, BoardDescription, BoardToolbar } from './Toolbar';
import { CardsOfBoard } from './columns';
import { useMinute } from './clock';
import { PageLoads } from './loads';
import { boardText, type BoardText } from './messages';
import { HeldModel, type BoardModel } from './model';
import { hasDateRules } from '../filter/options';
import { readOptions } from './options';
import { offersView, subView } from '../subviews';
import { InboxDock } from '../inbox/InboxDock';
import { useDock } from '../inbox/dock';
import { InboxDropContext, type InboxDropSlot } from '../inbox/drop';
import { ownsInbox } from '../inbox/PersonalInbox';
import './board.css';

const NOTHING_PICKED = { cards: new Map<string, CardSnapshot>(), anchor: null, view: null };

export function BoardTab({ tab, embed }: ViewProps) {
  return <BoardView boardId={tab.id} embedded={!!embed} instance={embed?.instance} />;
}

export interface BoardViewProps {
  boardId: string;
  embedded: boolean;
  /** The embed's own key for its view options. */
  instance?: string;
}

export function BoardView({ boardId, embedded, instance }: BoardViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => boardText(c.locale, c.t), [c.locale, c.t]);
  const board = w.data.boards[boardId];
  if (!board) return null;
  if (board.data.closed) return <ClosedBoard boardId={boardId} t={t} embedded={embedded} />;
  return <OpenBoard boardId={boardId} embedded={embedded} instance={instance} t={t} />;
}

function ClosedBoard({ boardId, t, embedded }: { boardId: string; t: BoardText; embedded: boolean }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const board = w.data.boards[boardId]!;
  const count = w.tasks.filter((card) => card.data.boards.includes(boardId)).length;
  const editable = w.canEdit(w.data.sharedBoards.includes(boardId));
  return (
    <div className={`collection board-view board-closed${embedded ? '' : ' standalone'}`} data-board={boardId}>
      <div className="empty">
        <h2>{board.data.name}</h2>
        <p>{`${t('boardClosed')} · ${t('cardCount', count)}`}</p>
        {editable && (
          <div className="board-closed-actions">
            <button type="button" className="btn btn-primary" onClick={() => c.show({ type: 'boardState', board: boardId })}>
              {t('reopenBoard')}
            </button>
            {!embedded && (
              <button type="button" className="btn btn-danger" onClick={() => c.show({ type: 'deleteBoard', board: boardId })}>
                {t('delete')}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

function OpenBoard({ boardId, embedded, instance, t }: BoardViewProps & { t: BoardText }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const board = w.data.boards[boardId]!;
  const cache = useRef(new CardsOfBoard()).current;
  // Linked pages loaded for the tiles redraw this board, not the window.
  const [, loaded] = useState(0);
  const loads = useMemo(() => new PageLoads(w, () => loaded((n) => n + 1)), [w]);
  const read = cache.read(boardId, w.data.tasks, w.model.cardRevision, (revision) => w.model.cardsChangedSince(revision));
  useOptionsDrawing(w, boardId, instance);
  const stored = readOptions(w.nav.views, board, instance);
  // A view this build does not offer shows the columns.
  const options = offersView(stored.view) ? stored : { ...stored, view: 'board' as const };
  const now = useMinute();
  const dated = hasDateRules(options.rules);
  // Date rules turn at local midnight, read on the minute clock: a timer would stall in suspend.
  const day = dated ? localDayText(now) : '';
  // Kept while only options that draw it differently change (a timeline period, a month, the
  // table's columns); a change of a few cards patches it.
  const models = useRef(new HeldModel()).current;
  const { model, key: modelKey } = models.model(w, board, read, options, day, w.data.people, Date.now());
  const [picked, setPicked] = useState<{ cards: ReadonlyMap<string, CardSnapshot>; anchor: string | null; view: PickedView | null }>(NOTHING_PICKED);
  const [bulk, setBulk] = useState(false);
  const selection: SelectionState = useMemo(
    () => ({
      picked: picked.cards,
      anchor: picked.anchor,
      view: picked.view,
      set: (cards, anchor, view) => setPicked(cards.size === 0 ? NOTHING_PICKED : { cards, anchor, view }),
      clear: () => setPicked(NOTHING_PICKED),
      edit: () => setBulk(true),
    }),
    [picked],
  );
  // The selection ends when a picked card is no longer shown.
  useEffect(() => {
    if (picked.cards.size > 0 && ![...picked.cards.keys()].every((id) => model.shown.has(id))) setPicked(NOTHING_PICKED);
  }, [model, picked]);
  // Escape, or a click outside the columns, ends it too.
  useEffect(() => {
    if (picked.cards.size === 0 || bulk) return;
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented && !document.querySelector('dialog[open], .popover, [role="menu"]')) setPicked(NOTHING_PICKED);
    };
    const press = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (target && !target.closest('[data-columns], .board-selection, .toast, dialog, .popover, [role="menu"]')) setPicked(NOTHING_PICKED);
    };
    window.addEventListener('keydown', key);
    window.addEventListener('pointerdown', press, true);
    return () => {
      window.removeEventListener('keydown', key);
      window.removeEventListener('pointerdown', press, true);
    };
  }, [picked, bulk]);
  // A change that takes a card out of the filters while it stays on the board says so, with
  // undo: a change in the card's open detail (a rule's change too), or one the view made of a
  // card it named. The board's moves and bulk edits say it themselves.
  const watched = useRef<string | null>(null);
  const drawn = useRef<{ model: BoardModel; key: string; people: unknown } | null>(null);
  const people = w.data.people;
  useEffect(() => {
    const held = drawn.current;
    drawn.current = { model, key: modelKey, people };
    if (embedded || !held || held.model === model || held.key !== modelKey || held.people !== people) return;
    const panel = c.panel;
    const id = panel?.kind === 'task' ? panel.id : watched.current;
    if (id === null) return;
    if (id === watched.current && held.model.cards.find((card) => card.id === id) !== model.cards.find((card) => card.id === id)) watched.current = null;
    const hidden = hiddenByChange(held.model, model, id);
    if (!hidden) return;
    const at = { c, t, w };
    say(at, t('hiddenByFilter'), undoing(at, () => undoHidden(w, hidden.before, hidden.after)), () => c.inspect({ kind: 'task', id, board: boardId }));
    // The window's context changes with every render; the model is what a card change moves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [model]);
  const scope = boardScope(c, w, t, board, options, model, embedded, instance, selection, (id) => (watched.current = id));
  const Sub = options.view === 'board' ? undefined : subView(options.view);
  const covers = useCoverSource(w, c.s.api);
  const root = useRef<HTMLDivElement>(null);
  useFileDrop(root, {
    refusal: (id) => fileRefusal(w, id),
    drop: (id, files) => {
      handFiles(w, id, files);
      c.inspect({ kind: 'task', id, board: boardId });
    },
    refuse: (code) => c.toast({ label: code === 'elsewhere' ? t('dropOnCard') : t(code) }),
  });
  const docked = useDock() && !embedded && ownsInbox(c);
  const inboxDrops = useRef<InboxDropSlot>({ current: null }).current;
  const view = (
    <div ref={root} className={`collection board-view${embedded ? '' : ' standalone'}`} data-board={boardId} data-tint={board.data.background ?? undefined}>
      <BoardToolbar />
      <ActionRow />
      <BoardDescription />
      {model.visible.length === 0 && model.cards.length > 0 && <p className="board-empty">{t('noMatchingCards')}</p>}
      {Sub ? (
        <Suspense fallback={null}>
          <Sub loads={loads} now={now} />
        </Suspense>
      ) : (
        <BoardColumns loads={loads} now={now} />
      )}
      {bulk && <BulkEdit close={() => setBulk(false)} />}
    </div>
  );
  return (
    <BoardContext.Provider value={scope}>
      <CoverContext.Provider value={covers}>
        {docked ? (
          <InboxDropContext.Provider value={inboxDrops}>
            <div className="board-docked">
              {view}
              <InboxDock />
            </div>
          </InboxDropContext.Provider>
        ) : (
          view
        )}
      </CoverContext.Provider>
    </BoardContext.Provider>
  );
}
