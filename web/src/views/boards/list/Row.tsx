// One card as a list row or a gallery card: completion toggle, name, labels, status, priority,
// due badge, comments and people, and the way to its source line. Texts reach the page as text,
// colours only as one of the ten names.

import { useMemo, useState } from 'react';
import { ArrowDown, ArrowUp, CalendarClock, FileText, MessageSquare } from 'lucide-react';
import type { CardRecord } from '../../../workspace/cards/cards';
import { TilePeople } from '../board/CardTile';
import { useBoard } from '../board/context';
import type { TileFace } from '../board/tile';
import { CardCover } from '../card/attachments/cover';
import { LinkDialog } from '../card/LinkDialog';
import { cardText } from '../card/messages';
import { cardPoint } from '../model';
import { goToSource, openCard, toggleDone } from './actions';
import type { ListText } from './messages';
import type { FieldValue, Source } from './rows';

export interface RowProps {
  card: CardRecord;
  face: TileFace;
  status: string;
  source: Source;
  writable: boolean;
  /** The user may link the card to another line: it or its page can be written. */
  relinkable: boolean;
  showCompletion: boolean;
  /** The gallery's field values; none in the list. */
  fields?: readonly FieldValue[];
  t: ListText;
  top: number;
  kind: 'list' | 'gallery';
  /** Where a gallery card stands in its row. */
  left?: string;
  width?: string;
}

export function Row({ card, face, status, source, writable, relinkable, showCompletion, fields, t, top, kind, left, width }: RowProps) {
  const scope = useBoard();
  const point = useMemo(() => cardPoint(scope.w, card, scope.board.id), [scope.w, scope.board.id, card]);
  const [linking, setLinking] = useState(false);
  const name = face.loading ? '' : face.name || t('sourceUnavailable');
  return (
    <div
      role="listitem"
      className={`card-row ${kind}-item${face.done ? ' done' : ''}`}
      data-card={card.id}
      style={{ top, ...(left !== undefined ? { left, width } : {}) }}
    >
      {kind === 'gallery' && face.cover && <CardCover asset={face.cover} />}
      <div className="row-head">
        {showCompletion && (
          <input type="checkbox" className="row-check" checked={face.done} disabled={!writable} aria-label={face.done ? t('reopen') : t('complete')} onChange={() => toggleDone(scope, card, point)} />
        )}
        <button type="button" className={`card-title${face.loading ? ' loading' : ''}${!face.loading && !face.name ? ' muted' : ''}`} aria-label={t('openCard', name)} onClick={() => openCard(scope, card)}>
          {name}
        </button>
      </div>
      <div className="row-facts">
        {face.labels.length > 0 && (
          <span className="tile-labels">
            {face.labels.map((label) => (
              <span key={label.id} className="card-label" data-color={label.color ?? undefined}>
                {label.name}
              </span>
            ))}
            {face.moreLabels.length > 0 && (
              <span className="card-label more" title={face.moreLabels.join(', ')}>
                {t('moreLabels', face.moreLabels.length)}
              </span>
            )}
          </span>
        )}
        <span className="row-status">{status}</span>
        {face.priority && (
          <span className={`tile-badge priority-${face.priority}`} title={t(face.priority)}>
            {face.priority === 'high' ? <ArrowUp aria-hidden /> : <ArrowDown aria-hidden />}
            <span className="sr-only">{t(face.priority)}</span>
          </span>
        )}
        {face.due && (
          <span className={`tile-badge due${face.due.state ? ` ${face.due.state}` : ''}`} title={face.due.state === 'overdue' ? t('overdue') : face.due.state === 'dueSoon' ? t('dueSoon') : undefined}>
            <CalendarClock aria-hidden />
            <span>{face.due.text}</span>
          </span>
        )}
        {face.comments > 0 && (
          <span className="tile-badge" title={t('unresolvedComments', face.comments)}>
            <MessageSquare aria-hidden />
            <span>{face.comments}</span>
          </span>
        )}
        {face.people.length > 0 && <TilePeople people={face.people} t={t} />}
      </div>
      {fields && fields.length > 0 && (
        <dl className="row-fields">
          {fields.map((field) => (
            <div key={field.id} className="row-field">
              <dt>{field.name}</dt>
              <dd>{field.text}</dd>
            </div>
          ))}
        </dl>
      )}
      {source !== 'none' && (
        <div className="row-source">
          {source === 'line' && (
            <button type="button" className="btn btn-quiet size-xs" onClick={() => goToSource(scope, card)}>
              <FileText aria-hidden />
              <span>{t('goToSource')}</span>
            </button>
          )}
          {source === 'missing' && <span className="row-missing">{t('sourceUnavailable')}</span>}
          {relinkable && source !== 'loading' && (
            <button type="button" className="btn btn-quiet size-xs" onClick={() => setLinking(true)}>
              {t('chooseSourceBlock')}
            </button>
          )}
        </div>
      )}
      {linking && <LinkDialog w={scope.w} t={cardText(scope.c.locale, scope.t)} card={card} close={() => setLinking(false)} />}
    </div>
  );
}
