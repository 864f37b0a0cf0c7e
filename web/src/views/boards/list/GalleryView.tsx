// The gallery: the visible cards as cards of one size in as many columns as fit, with up to
// three custom field values each; only the rows of cards near the view are built.

import { useMemo, useState } from 'react';
import { useBoard } from '../board/context';
import { tileScope } from '../board/tile';
import type { SubViewProps } from '../viewprops';
import { useLinkedPages } from '../linkedpages';
import { EmptyOrAdd, rowProps } from './ListView';
import { listTexts } from './messages';
import { Row } from './Row';
import { VirtualRows } from './VirtualRows';
import './list.css';

const CARD_HEIGHT = 176;
const GAP = 12;
const MIN_WIDTH = 232;

/** How many cards fit side by side in a width. */
export function galleryColumns(width: number): number {
  return Math.max(1, Math.floor((width + GAP) / (MIN_WIDTH + GAP)));
}

export function GalleryView(props: SubViewProps) {
  const scope = useBoard();
  const t = useMemo(() => listTexts(scope.c.locale, scope.t), [scope.c.locale, scope.t]);
  const cards = scope.model.visible;
  const [columns, setColumns] = useState(3);
  const [span, setSpan] = useState({ start: 0, end: 0 });
  useLinkedPages(props.loads, cards.slice(span.start * columns, span.end * columns));
  const tiles = tileScope(scope.w, scope.board, props.now, scope.c.locale, t('today'));
  const rows = Math.ceil(cards.length / columns);
  const width = `calc((100% - ${(columns - 1) * GAP}px) / ${columns})`;
  return (
    <div className="board-gallery-view">
      {cards.length > 0 && (
        <VirtualRows
          count={rows}
          rowHeight={CARD_HEIGHT + GAP}
          className="board-gallery"
          label={scope.board.data.name}
          onWidth={(box) => setColumns(galleryColumns(box))}
          onSpan={(start, end) => setSpan({ start, end })}
          row={(index, top) =>
            cards.slice(index * columns, index * columns + columns).map((card, k) => (
              <Row key={card.id} {...rowProps(scope, t, tiles, card, 'gallery', top)} left={`calc(${k} * (${width} + ${GAP}px))`} width={width} />
            ))
          }
        />
      )}
      <EmptyOrAdd t={t} />
    </div>
  );
}
