// "Inbox": for the owner of a personal space a switch between its personal cards and the
// updates; the updates are the watched cards changed since the user last looked, then the
// unresolved comments of other people since "Mark all read" (all of them with "All"). The
// sidebar counts the same updates.

import { useMemo, useState } from 'react';
import type { Work } from '../../workspace/work/work';
import { useMinute } from '../boards/board/clock';
import { useRoom } from '../room/context';
import type { ViewProps } from '../room/registry';
import { CardLine } from './CardLine';
import { CommentList } from './CommentList';
import { openInboxCard, ownsInbox, PersonalInbox } from '../boards/inbox/PersonalInbox';
import { inboxUpdates, markAllRead } from './inbox';
import { dayText } from './messages';
import './day.css';

const NO_UPDATES = { cards: [], comments: [] } as const;

export function InboxView(_props: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => dayText(c.locale, c.t), [c.locale, c.t]);
  const now = useMinute();
  const [all, setAll] = useState(false);
  const owns = ownsInbox(c);
  const inSpace = owns && w.connection?.id === c.s.personalProject()?.id;
  const [part, setPart] = useState<'cards' | 'updates'>(inSpace ? 'cards' : 'updates');
  const personal = owns && part === 'cards';
  // The updates are read over every card: not while the personal cards are shown instead.
  const { cards, comments } = personal ? NO_UPDATES : inboxUpdates(w, all);
  return (
    <section className="day-view inbox-view" aria-label={t('inbox')}>
      <header className="day-head">
        <h1>{t('inbox')}</h1>
        {owns && (
          <div className="segmented inbox-part" role="group" aria-label={t('inbox')}>
            {(inSpace ? (['cards', 'updates'] as const) : (['updates', 'cards'] as const)).map((key) => (
              <button key={key} type="button" className="btn btn-quiet size-sm" aria-pressed={part === key} onClick={() => setPart(key)}>
                {t(key === 'cards' ? 'personalCards' : 'updates')}
              </button>
            ))}
          </div>
        )}
        {!personal && (
          <button type="button" className="btn btn-quiet size-sm inbox-read" onClick={() => w.action(() => markAllRead(w))}>
            {t('markAllRead')}
          </button>
        )}
      </header>
      {personal ? (
        <PersonalInbox openCard={openInboxCard(c)} />
      ) : (
        <>
          <div className="day-filters">
            <label className="check-row">
              <input type="checkbox" checked={all} onChange={(event) => setAll(event.target.checked)} />
              <span>{t('all')}</span>
            </label>
          </div>
          {cards.length === 0 && comments.length === 0 ? (
            <p className="day-empty">{t('caughtUp')}</p>
          ) : (
            <>
              {cards.length > 0 && (
                <section className="day-section" data-section="updates">
                  <h2>
                    <span>{t('cardUpdates')}</span>
                    <span className="day-count">{cards.length}</span>
                  </h2>
                  <ul className="card-lines">
                    {cards.map((card) => (
                      <CardLine key={card.id} card={card} c={c} t={t} now={now} onOpen={(opened) => w.markSeen(opened)} />
                    ))}
                  </ul>
                </section>
              )}
              {comments.length > 0 && <CommentList section="comments" heading={t('comments')} comments={comments} />}
            </>
          )}
        </>
      )}
    </section>
  );
}
