// Comments as a list under a heading, each with where it was made: the card's name or the
// page's path. My day shows its mentions this way and the inbox its unread comments.

import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import type { DayComment } from './model';
import { dayText } from './messages';

export function CommentList({ heading, comments, section }: { heading: string; comments: readonly DayComment[]; section: string }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = dayText(c.locale, c.t);
  const origin = (comment: DayComment) => {
    const card = comment.task !== null ? w.data.tasks[comment.task] : undefined;
    if (card) return w.cardLabel(card) || t('untitled');
    const page = comment.page !== null ? w.data.pages[comment.page] : undefined;
    return page ? page.path.replace(/\.(md|markdown|txt)$/i, '') : '';
  };
  return (
    <section className="day-section" data-section={section}>
      <h2>
        <span>{heading}</span>
        <span className="day-count">{comments.length}</span>
      </h2>
      <ul className="card-lines">
        {comments.map((comment) => (
          <li key={comment.id} className="day-mention">
            <span>{comment.body}</span>
            <span className="day-origin">{origin(comment)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
