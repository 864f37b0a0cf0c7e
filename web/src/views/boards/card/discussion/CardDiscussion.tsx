// The discussion section of a cloud card: its thread, checked against the card it was drawn for.

import { useMemo } from 'react';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { CardText } from '../messages';
import { CommentThread } from './CommentThread';
import { canComment, canResolve, cardComments, discussionPoint, hasDiscussion, resolveShown, sendComment } from './model';

interface Props {
  w: Work;
  t: CardText;
  locale: string;
  card: CardRecord;
  /** The user's own name, as the session knows it. */
  me: string | null;
}

export function CardDiscussion({ w, t, locale, card, me }: Props) {
  // The point is what the form was drawn for: a send checks the card and audience against it.
  const point = useMemo(() => discussionPoint(w, card), [w, card.id, card.data.title, card.data.boards, w.accessVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!hasDiscussion(w, card)) return null;
  return (
    <section className="card-section card-discussion" aria-label={t('discussion')}>
      <CommentThread
        w={w}
        t={t}
        locale={locale}
        me={me}
        comments={(showResolved) => cardComments(w, card.id, showResolved)}
        writable={canComment(w, card)}
        resolvable={canResolve(w, card)}
        send={(text) => sendComment(w, point, text)}
        resolve={(comment, resolved) => resolveShown(w, comment, resolved)}
        title={<h3 className="card-section-title">{t('discussion')}</h3>}
      />
    </section>
  );
}
