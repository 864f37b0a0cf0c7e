// The list view: one row per visible card, only the rows near the view built.

import { useMemo, useState } from 'react';
import { useLinkedPages } from '../linkedpages';
import { Plus } from 'lucide-react';
import type { CardRecord } from '../../../workspace/cards/cards';
import { hasPopup } from '../../room/registry';
import { useBoard, type BoardScope } from '../board/context';
import { tileFace, tileScope, type TileScope } from '../board/tile';
import type { SubViewProps } from '../viewprops';
import { listTexts, type ListText } from './messages';
import { Row, type RowProps } from './Row';
import { galleryFields, sourceOf, statusName } from './rows';
import { VirtualRows } from './VirtualRows';
import './list.css';

const ROW = 76;

/** What a row is drawn from; `tiles` is shared by every row of one render. */
export function rowProps(scope: BoardScope, t: ListText, tiles: TileScope, card: CardRecord, kind: RowProps['kind'], top: number): RowProps {
  const { w, board, editable } = scope;
  const writable = editable && w.canWriteCard(card);
  return {
    card,
    face: tileFace(tiles, card),
    status: statusName(board, card, t),
    source: sourceOf(w, card),
    writable,
    relinkable: editable && (writable || (card.page !== null && w.canWritePage(card.page))),
    showCompletion: board.data.showCompletion !== false,
    fields: kind === 'gallery' ? galleryFields(board, card, scope.c.locale, t) : undefined,
    t,
    top,
    kind,
  };
}

export function EmptyOrAdd({ t }: { t: ListText }) {
  const scope = useBoard();
  const { c, board, model, editable } = scope;
  return (
    <>
      {model.cards.length === 0 && <p className="board-empty">{t('noCardsYet')}</p>}
      {editable && hasPopup('addCard') && (
        <div>
          <button type="button" className="btn btn-quiet size-sm list-add" onClick={() => c.show({ type: 'addCard', board: board.id, instance: scope.instance })}>
            <Plus aria-hidden />
            <span>{t('addCard')}</span>
          </button>
        </div>
      )}
    </>
  );
}

export function ListView(props: SubViewProps) {
  const scope = useBoard();
  const t = useMemo(() => listTexts(scope.c.locale, scope.t), [scope.c.locale, scope.t]);
  const cards = scope.model.visible;
  const [span, setSpan] = useState({ start: 0, end: 0 });
  useLinkedPages(props.loads, cards.slice(span.start, span.end));
  const tiles = tileScope(scope.w, scope.board, props.now, scope.c.locale, t('today'));
  return (
    <div className="board-list-view">
      {cards.length > 0 && (
        <VirtualRows
          count={cards.length}
          rowHeight={ROW}
          className="board-list"
          label={scope.board.data.name}
          row={(index, top) => <Row key={cards[index]!.id} {...rowProps(scope, t, tiles, cards[index]!, 'list', top)} />}
          onSpan={(start, end) => setSpan({ start, end })}
        />
      )}
      <EmptyOrAdd t={t} />
    </div>
  );
}
