// One card on the board: labels, name, source page and a footer of badges, with the completion
// toggle. Every text reaches the page as DOM text; colours only as one of the ten classes.

import { memo, type PointerEvent as ReactPointerEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { initials } from '../../../shell/ui/controls';
import { shownName } from '../../../shell/ui/name';
import { CardCover } from '../card/attachments/cover';
import { installTileIcons, type TileIconName } from './icons';
import type { BoardText } from './messages';
import type { TileFace } from './tile';

export interface CardTileProps {
  id: string;
  face: TileFace;
  t: BoardText;
  compact: boolean;
  showCompletion: boolean;
  picked: boolean;
  /** The tile is being dragged (it stays in place, faded). */
  dragging: boolean;
  arriving: boolean;
  /** Completion can be toggled. */
  writable: boolean;
  /** The tile shows the grip a finger or pen drags it by. */
  grip?: boolean;
  onToggle?: (id: string) => void;
  onMenu?: (id: string, at: { x: number; y: number }) => void;
  onPointerDown?: (id: string, event: ReactPointerEvent<HTMLElement>) => void;
  onClick?: (id: string, event: ReactMouseEvent<HTMLElement>) => void;
}

installTileIcons();

/**
 * One of the tile's icons, drawn as one element through a mask of the icon's image: a board
 * draws tiles as it scrolls, and an SVG icon's own elements were most of a tile's styling and
 * layout (3–6 for each of its few icons).
 */
function Icon({ name, className }: { name: TileIconName; className?: string }) {
  return <span className={`tile-icon icon-${name}${className ? ` ${className}` : ''}`} aria-hidden />;
}

/** Up to three of the card's people, the primary first, and how many more there are. */
export function TilePeople({ people, t }: { people: TileFace['people']; t: BoardText }) {
  return (
    <span className="tile-people">
      {people.slice(0, 3).map((person) => {
        const name = person.name ?? t('unavailableMember');
        return (
          <span key={person.id} className={`avatar${person.name === null ? ' unavailable' : ''}`} role="img" aria-label={name} title={name}>
            {person.name === null ? '?' : initials(person.name) || '?'}
          </span>
        );
      })}
      {people.length > 3 && <span className="avatar more">{`+${people.length - 3}`}</span>}
    </span>
  );
}

export const CardTile = memo(function CardTile(props: CardTileProps) {
  const { id, face, t, compact, showCompletion, picked, dragging, arriving, writable } = props;
  const name = face.loading ? '' : face.name || t('sourceUnavailable');
  const classes = ['task-card', 'board-tile'];
  if (picked) classes.push('picked');
  if (dragging) classes.push('dragging');
  if (arriving) classes.push('arriving');
  if (face.done) classes.push('done');
  const footer = face.priority || face.due || face.checklist || face.description || face.comments > 0 || face.attachments > 0 || face.people.length > 0;
  return (
    <article
      className={classes.join(' ')}
      data-card={id}
      tabIndex={0}
      aria-label={name}
      aria-selected={picked || undefined}
      title={t('tileHint')}
      onPointerDown={props.onPointerDown && ((event) => props.onPointerDown!(id, event))}
      onClick={props.onClick && ((event) => props.onClick!(id, event))}
      onContextMenu={
        props.onMenu &&
        ((event) => {
          event.preventDefault();
          event.stopPropagation();
          props.onMenu!(id, { x: event.clientX, y: event.clientY });
        })
      }
    >
      {face.cover && <CardCover asset={face.cover} />}
      {face.labels.length > 0 && (
        <div className={`tile-labels${compact ? ' compact' : ''}`}>
          {face.labels.map((label) => (
            <span key={label.id} className="card-label" data-color={label.color ?? undefined} title={label.name}>
              {compact ? null : label.name}
            </span>
          ))}
          {face.moreLabels.length > 0 && (
            <span className="card-label more" title={face.moreLabels.join(', ')}>
              {t('moreLabels', face.moreLabels.length)}
            </span>
          )}
        </div>
      )}
      <div className="tile-head">
        {props.grip && <Icon name="grip" className="tile-grip" />}
        {showCompletion && (
          <input
            type="checkbox"
            className="tile-check"
            checked={face.done}
            disabled={!writable || !props.onToggle}
            aria-label={face.done ? t('reopen') : t('complete')}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={(event) => event.stopPropagation()}
            onChange={() => props.onToggle?.(id)}
          />
        )}
        <span className={`tile-name${face.loading ? ' loading' : ''}${!face.loading && !face.name ? ' muted' : ''}`}>{name}</span>
        {props.onMenu && (
          <button
            type="button"
            className="icon-button size-sm tile-menu"
            aria-label={t('cardActions')}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              const box = event.currentTarget.getBoundingClientRect();
              props.onMenu!(id, { x: box.left, y: box.bottom + 4 });
            }}
          >
            <Icon name="menu" />
          </button>
        )}
      </div>
      {face.page !== null && (
        <div className="tile-source">
          <Icon name="page" />
          <span>{shownName(face.page.replace(/\.(md|markdown|txt)$/i, ''))}</span>
        </div>
      )}
      {footer && (
        <div className="tile-footer">
          {face.priority && (
            <span className={`tile-badge priority-${face.priority}`} title={t(face.priority)}>
              <Icon name={face.priority === 'high' ? 'up' : 'down'} />
              <span className="sr-only">{t(face.priority)}</span>
            </span>
          )}
          {face.due && (
            <span className={`tile-badge due${face.due.state ? ` ${face.due.state}` : ''}`} title={face.due.state === 'overdue' ? t('overdue') : face.due.state === 'dueSoon' ? t('dueSoon') : undefined}>
              <Icon name="due" />
              <span>{face.due.text}</span>
            </span>
          )}
          {face.checklist && (
            <span className={`tile-badge${face.checklist.done === face.checklist.total ? ' complete' : ''}`} title={t('checklist', face.checklist.done, face.checklist.total)}>
              <Icon name="checklist" />
              <span>{`${face.checklist.done}/${face.checklist.total}`}</span>
            </span>
          )}
          {face.description && (
            <span className="tile-badge" title={t('hasDescription')}>
              <Icon name="description" />
            </span>
          )}
          {face.comments > 0 && (
            <span className="tile-badge" title={t('commentsCount', face.comments)}>
              <Icon name="comments" />
              <span>{face.comments}</span>
            </span>
          )}
          {face.attachments > 0 && (
            <span className="tile-badge" title={t('attachmentsCount', face.attachments)}>
              <Icon name="attachments" />
              <span>{face.attachments}</span>
            </span>
          )}
          {face.people.length > 0 && <TilePeople people={face.people} t={t} />}
        </div>
      )}
    </article>
  );
});
