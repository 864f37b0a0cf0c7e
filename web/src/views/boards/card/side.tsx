// The wide dialog's side column: a cloud card's discussion and every dialog card's activity
// beside its content, and the footer button "Comments and activity" that shows or hides it. A
// hidden column stays drawn, so a comment half typed or an opened activity list is kept.

import { useId, useRef, useState, type ReactNode } from 'react';
import { MessagesSquare } from 'lucide-react';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { hasDiscussion } from './discussion/model';
import type { CardText } from './messages';
import { isDialogCard } from './shape';

export type SidePart = 'discussion' | 'activity';

/** What the side column holds for the card; nothing for the kinds the side panel shows. */
export function sideParts(w: Work, card: CardRecord): SidePart[] {
  if (!isDialogCard(card)) return [];
  return hasDiscussion(w, card) ? ['discussion', 'activity'] : ['activity'];
}

interface Props {
  t: CardText;
  main: ReactNode;
  side: ReactNode;
}

/** The card's content beside its side column, shown when the card opens, and the footer's toggle. */
export function CardColumns({ t, main, side }: Props) {
  const [shown, setShown] = useState(true);
  const id = useId();
  const column = useRef<HTMLElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const flip = () => {
    // Focus inside the column would go with it, out of the dialog's reach: the toggle takes it.
    if (shown && column.current?.contains(document.activeElement)) toggle.current?.focus();
    setShown(!shown);
  };
  return (
    <>
      <div className="card-detail card-columns">
        <div className="card-main">{main}</div>
        <aside ref={column} id={id} className="card-side" aria-label={t('commentsAndActivity')} hidden={!shown}>
          {side}
        </aside>
      </div>
      <div className="card-dialog-foot">
        <button ref={toggle} type="button" className="btn btn-quiet size-sm card-side-toggle" aria-expanded={shown} aria-controls={id} onClick={flip}>
          <MessagesSquare aria-hidden />
          <span>{t('commentsAndActivity')}</span>
        </button>
      </div>
    </>
  );
}
