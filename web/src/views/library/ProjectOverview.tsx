// "Project overview": the `overview` tab, and the start form of an empty project. Its pages,
// boards and open cards, six of each, with the actions that lead on; only the pages of the
// linked cards drawn are loaded.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { FilePlus2, Import, Keyboard, LayoutGrid, Library, Network, Puzzle, SquareKanban, Table2 } from 'lucide-react';
import type { Work } from '../../workspace/work/work';
import { shownName } from '../../shell/ui/name';
import { useRoom } from '../room/context';
import type { Text } from '../room/messages';
import { hasPopup, hasView, type ViewProps } from '../room/registry';
import { useMinute } from '../boards/board/clock';
import { PageLoads } from '../boards/board/loads';
import { CardLine } from '../day/CardLine';
import { dayText } from '../day/messages';
import { lineKnown } from '../day/model';
import { collatorOf } from './model';
import { libraryText } from './messages';
import { openCards, overviewBoards, overviewPages, SHOWN } from './overview';
import './library.css';
import '../day/day.css';

const TEXT = /\.(md|markdown|txt)$/i;

export function ProjectOverview({ tab }: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => libraryText(c.locale, c.t), [c.locale, c.t]);
  const cardText = useMemo(() => dayText(c.locale, c.t), [c.locale, c.t]);
  const now = useMinute();
  const [allBoards, setAllBoards] = useState(false);
  // A batch of loaded pages draws this view again, not the whole window.
  const [, setLoaded] = useState(0);
  const loads = useMemo(() => new PageLoads(w, () => setLoaded((n) => n + 1)), [w]);
  const collator = collatorOf(c.locale);
  const start = tab.id === 'start';
  const writable = w.canEdit();
  const open = (next: { kind: string; id: string }, block?: string) => w.action(() => c.open(next, block));

  const visits = (w.nav.pageVisits as Record<string, number> | undefined) ?? {};
  const pages = useMemo(
    () => overviewPages(w.pages.filter((page) => !page.missing).map((page) => ({ id: page.id, path: page.path, visited: visits[page.id] ?? null }))),
    [w, w.treeVersion, w.nav.pageVisits],
  );
  const expired = w.state === 'expired';
  const boards = overviewBoards(Object.values(w.data.boards), (id) => w.data.sharedBoards.includes(id), expired, collator);
  const listed = new Set(boards.map((board) => board.id));
  const cards = openCards({
    tasks: Object.values(w.data.tasks),
    boards: w.data.boards,
    listed,
    visible: (card) => w.cardShared(card) !== undefined,
    lineExists: (card) => lineKnown(w, card.page!, card.block!),
  });
  const drawnCards = cards.slice(0, SHOWN);
  const wanted = drawnCards.filter((card) => card.page !== null && !w.docs.has(card.page)).map((card) => card.page!);
  const wantedKey = wanted.join();
  useEffect(() => loads.want(wanted), [loads, wantedKey]);

  const action = (icon: ReactNode, label: string, run: () => void) => (
    <button key={label} type="button" className="btn btn-secondary size-sm" onClick={run}>
      {icon}
      <span>{label}</span>
    </button>
  );
  const shownBoards = allBoards ? boards : boards.slice(0, SHOWN);
  return (
    <section className={`project-overview${start ? ' empty start-view' : ''}`} aria-label={t('projectOverview')}>
      <header className="overview-head">
        <p className="overview-kicker">{t('projectOverview')}</p>
        <h1>{shownName(w.data.name)}</h1>
        <p className="overview-hint">{t('overviewHint')}</p>
        <div className="overview-actions">
          {writable && action(<FilePlus2 aria-hidden />, t('newPage'), () => c.createPage())}
          {writable && hasPopup('newBoard') && action(<SquareKanban aria-hidden />, t('newBoard'), () => c.show({ type: 'newBoard', shared: false }))}
          {writable && hasPopup('newCollection') && action(<Table2 aria-hidden />, t('newCollection'), () => c.show({ type: 'newCollection' }))}
          {hasView('catalog') && action(<Library aria-hidden />, t('library'), () => open({ kind: 'catalog', id: 'catalog' }))}
          {hasView('graph') && action(<Network aria-hidden />, t('projectGraph'), () => open({ kind: 'graph', id: 'project' }))}
        </div>
      </header>

      <OverviewSection className="overview-pages" title={t('pages')} count={pages.length}>
        {pages.length === 0 ? (
          <p className="overview-empty">{t('emptyPages')}</p>
        ) : (
          <ul className="overview-list">
            {pages.slice(0, SHOWN).map((page) => {
              const slash = page.path.lastIndexOf('/');
              return (
                <li key={page.id}>
                  <button type="button" className="overview-item" title={page.path} onClick={() => open({ kind: 'page', id: page.id })}>
                    <span className="overview-name">{shownName(page.path.slice(slash + 1).replace(TEXT, ''))}</span>
                    {slash > 0 && <span className="overview-folder">{shownName(page.path.slice(0, slash))}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {pages.length > SHOWN && hasView('catalog') && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => open({ kind: 'catalog', id: 'catalog' })}>
            {t('library')}
          </button>
        )}
      </OverviewSection>

      <OverviewSection className="overview-boards" title={t('boards')} count={boards.length}>
        {boards.length === 0 ? (
          <p className="overview-empty">{t('emptyBoards')}</p>
        ) : (
          <ul className="overview-list">
            {shownBoards.map((board) => (
              <li key={board.id}>
                {hasView('board') ? (
                  <button type="button" className="overview-item" onClick={() => open({ kind: 'board', id: board.id })}>
                    <span className="overview-name">{board.data.name}</span>
                  </button>
                ) : (
                  <span className="overview-item">
                    <span className="overview-name">{board.data.name}</span>
                  </span>
                )}
              </li>
            ))}
          </ul>
        )}
        {boards.length > SHOWN && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => setAllBoards(!allBoards)}>
            {allBoards ? t('collapseBoards') : t('showAllBoards')}
          </button>
        )}
      </OverviewSection>

      <OverviewSection
        className="overview-cards"
        title={t('openCards')}
        count={cards.length}
        extra={hasView('day') && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => open({ kind: 'day', id: 'day' })}>
            {t('myDay')}
          </button>
        )}
      >
        {cards.length === 0 ? (
          <p className="overview-empty">{t('emptyCards')}</p>
        ) : (
          <ul className="card-lines">
            {drawnCards.map((card) => (
              <CardLine key={card.id} card={card} c={c} t={cardText} now={now} />
            ))}
          </ul>
        )}
      </OverviewSection>

      {start && <StartFooter t={t} writable={writable} />}
    </section>
  );
}

function OverviewSection({ className, title, count, extra, children }: { className: string; title: string; count: number; extra?: ReactNode; children: ReactNode }) {
  return (
    <section className={`overview-section ${className}`}>
      <h2>
        <span>{title}</span>
        <span className="overview-count">{count}</span>
        {extra}
      </h2>
      {children}
    </section>
  );
}

function StartFooter({ t, writable }: { t: Text; writable: boolean }) {
  const c = useRoom();
  interface Entry {
    icon: ReactNode;
    label: string;
    run: () => void;
  }
  const entries = ([
    writable && hasPopup('notion') && { icon: <Import aria-hidden />, label: t('importNotion'), run: () => c.show({ type: 'notion' }) },
    writable && hasPopup('newCanvas') && { icon: <LayoutGrid aria-hidden />, label: t('newCanvas'), run: () => c.show({ type: 'newCanvas', path: '' }) },
    writable && hasPopup('plugins') && { icon: <Puzzle aria-hidden />, label: t('plugins'), run: () => c.show({ type: 'plugins' }) },
    hasPopup('help') && { icon: <Keyboard aria-hidden />, label: t('keyboardShortcuts'), run: () => c.show({ type: 'help' }) },
  ] as (Entry | false)[]).filter((entry): entry is Entry => !!entry);
  if (entries.length === 0) return null;
  return (
    <footer className="overview-footer">
      {entries.map((entry) => (
        <button key={entry.label} type="button" className="btn btn-quiet size-sm" onClick={entry.run}>
          {entry.icon}
          <span>{entry.label}</span>
        </button>
      ))}
    </footer>
  );
}
