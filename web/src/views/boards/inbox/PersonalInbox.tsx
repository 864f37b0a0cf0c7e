// The personal inbox wherever it is shown beside the open project: the open project itself when
// it is the personal space, else the replica the session loads for it, with "Try again" after a
// failed load.

import { useEffect, useMemo, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { useRoom } from '../../room/context';
import { boardText } from '../board/messages';
import { InboxBoard } from './InboxBoard';
import { inboxText } from './messages';

type Loaded = { state: 'loading' } | { state: 'ready'; inbox: Work } | { state: 'failed'; error: string };

/** Whether the signed-in user owns a personal cloud project to show an inbox of. */
export function ownsInbox(c: ReturnType<typeof useRoom>): boolean {
  return !!c.s.user && !!c.s.personalProject() && c.s.cloud;
}

/** Opens an inbox card seen from another project: the personal space at its inbox, that card shown. */
export function openInboxCard(c: ReturnType<typeof useRoom>): (inbox: Work, card: CardRecord) => void {
  return (_inbox, card) => c.s.run(() => c.s.openInboxCard(card.id));
}

export function PersonalInbox({ openCard }: { openCard?: (inbox: Work, card: CardRecord) => void }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => inboxText(c.locale, boardText(c.locale, c.t)), [c.locale, c.t]);
  const [attempt, setAttempt] = useState(0);
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  const session = c.s;
  useEffect(() => {
    let live = true;
    setLoaded({ state: 'loading' });
    session.personalInbox(w).then(
      (inbox) => live && setLoaded({ state: 'ready', inbox }),
      (e: unknown) => live && setLoaded({ state: 'failed', error: errorCode(e) }),
    );
    return () => void (live = false);
  }, [session, w, attempt]);
  // A replica the session closed meanwhile (sign-out, another project) is loaded again.
  const closed = loaded.state === 'ready' && loaded.inbox.isClosed;
  const inbox = loaded.state === 'ready' && !closed ? loaded.inbox : null;
  useEffect(() => {
    if (closed) setAttempt((n) => n + 1);
  }, [closed]);
  if (loaded.state === 'failed') {
    return (
      <div className="inbox-board inbox-failed">
        <p className="form-error" role="alert">
          {t(loaded.error)}
        </p>
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setAttempt((n) => n + 1)}>
          {t('tryAgain')}
        </button>
      </div>
    );
  }
  if (!inbox) {
    return (
      <div className="inbox-board" aria-busy="true">
        <p className="inbox-empty">{t('loadingInbox')}</p>
      </div>
    );
  }
  return <InboxBoard work={inbox} openCard={openCard && ((card) => openCard(inbox, card))} />;
}
