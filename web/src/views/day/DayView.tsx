// "My day": the cards that need attention, by due date, and the comments that mention the user.
// The sections are read again each minute (so also at local midnight); each draws 40 cards at
// first, and only the pages of linked cards drawn are loaded.

import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { Inbox } from 'lucide-react';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import { hasView, type ViewProps } from '../room/registry';
import { useMinute } from '../boards/board/clock';
import { PageLoads } from '../boards/board/loads';
import { CardLine } from './CardLine';
import { CommentList } from './CommentList';
import { commentShown, commentsOf, dayInput, daySections, mentionList, SECTIONS, type DaySection } from './model';
import { dayText } from './messages';
import { overviewProjects } from './overview';
import { PersonalOverview } from './PersonalOverview';
import './day.css';

const PAGE_ROWS = 40;
// "Reminders" comes with the card detail's chunk.
const ReminderList = lazy(() => import('../boards/card/index').then((module) => ({ default: module.ReminderList })));

export function DayView(_props: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => dayText(c.locale, c.t), [c.locale, c.t]);
  const now = useMinute();
  const cloud = !!w.connection;
  const [myTasks, setMyTasks] = useState(true);
  const [showCompleted, setShowCompleted] = useState(false);
  const [shown, setShown] = useState<Record<DaySection, number>>({ overdue: PAGE_ROWS, today: PAGE_ROWS, later: PAGE_ROWS, noDate: PAGE_ROWS });
  // A batch of loaded pages draws this view again, not the whole window: a window render would
  // read the sections of every card once more for each batch.
  const [loaded, setLoaded] = useState(0);
  const loads = useMemo(() => new PageLoads(w, () => setLoaded((n) => n + 1)), [w]);
  const me = w.user?.id ?? null;
  const mine = cloud && myTasks;
  // Read again on a change of the workspace, a loaded batch (a page's own lines replace its side
  // file's), the minute or a filter; not on a render that changed none of them.
  const sections = useMemo(() => daySections(dayInput(w, now, { me, myTasks: mine, showCompleted })), [w, w.version, loaded, now, me, mine, showCompleted]);
  const drawn = SECTIONS.map((key) => [key, sections[key].slice(0, shown[key])] as const);

  // The pages of the linked cards drawn, and no others.
  const wanted = drawn.flatMap(([, cards]) => cards.filter((card) => card.page !== null && !w.docs.has(card.page)).map((card) => card.page!));
  const wantedKey = wanted.join();
  useEffect(() => loads.want(wanted), [loads, wantedKey]);

  // The workspace knows the account only by id: the name comes from the signed-in session.
  const account = c.s.user;
  const mentioned = cloud && me !== null && account?.id === me && account.name ? mentionList(commentsOf(w), { id: me, name: account.name }, (comment) => commentShown(w, comment)) : [];

  const date = new Intl.DateTimeFormat(c.locale, { weekday: 'long', day: 'numeric', month: 'long' }).format(now);
  // The overview lives in the user's personal space, and only with other projects to sum up.
  const overview = cloud && !!w.connection && c.s.personalProject()?.id === w.connection.id && overviewProjects(c.s.projects).length > 0;
  const empty = drawn.every(([, cards]) => cards.length === 0) && mentioned.length === 0 && !overview;
  return (
    <section className="day-view" aria-label={t('myDay')}>
      <header className="day-head">
        <h1>{t('myDay')}</h1>
        <p className="day-date">{date}</p>
        {cloud && hasView('inbox') && (
          <button type="button" className="btn btn-quiet size-sm day-inbox" onClick={() => w.action(() => c.open({ kind: 'inbox', id: 'inbox' }))}>
            <Inbox aria-hidden />
            {t('inbox')}
          </button>
        )}
      </header>
      <div className="day-filters">
        {cloud && (
          <label className="check-row">
            <input type="checkbox" checked={myTasks} onChange={(event) => setMyTasks(event.target.checked)} />
            <span>{t('myTasks')}</span>
          </label>
        )}
        <label className="check-row">
          <input type="checkbox" checked={showCompleted} onChange={(event) => setShowCompleted(event.target.checked)} />
          <span>{t('showCompleted')}</span>
        </label>
      </div>
      <Suspense fallback={null}>
        <ReminderList />
      </Suspense>
      {empty ? (
        <p className="day-empty">{t('allClear')}</p>
      ) : (
        drawn.map(([key, cards]) => [
          key === 'later' && mentioned.length > 0 && <CommentList key="mentions" section="mentions" heading={t('mentions')} comments={mentioned} />,
          cards.length === 0 ? null : (
            <section key={key} className={`day-section${key === 'overdue' ? ' warning' : ''}`} data-section={key}>
              <h2>
                <span>{t(`section.${key}`)}</span>
                <span className="day-count">{sections[key].length}</span>
              </h2>
              <ul className="card-lines">
                {cards.map((card) => (
                  <CardLine key={card.id} card={card} c={c} t={t} now={now} />
                ))}
              </ul>
              {sections[key].length > cards.length && (
                <button type="button" className="btn btn-quiet size-sm" onClick={() => setShown((held) => ({ ...held, [key]: held[key] + PAGE_ROWS }))}>
                  {t('showMore')}
                </button>
              )}
            </section>
          ),
        ])
      )}
      {overview && <PersonalOverview showCompleted={showCompleted} t={t} />}
    </section>
  );
}
