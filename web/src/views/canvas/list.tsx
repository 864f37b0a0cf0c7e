// "Cards and connections": every card and connection of the canvas as a searchable list, a page
// of rows at a time; choosing a row shows it on the canvas.

import { useMemo, useState } from 'react';
import { Dialog } from '../popups/Dialog';
import { cardName } from './geometry';
import type { NodeType } from './model';
import type { CanvasPage, Card, Connection } from './page';

type Words = (key: string, ...args: unknown[]) => string;

export const LIST_FIRST = 40;
export const LIST_MORE = 80;

export type ListRow = { kind: 'card'; key: string; card: Card; text: string } | { kind: 'connection'; key: string; connection: Connection; text: string };

const KIND_NAME: Record<NodeType, string> = { text: 'canvasNote', link: 'canvasLink', file: 'canvasFile', group: 'canvasGroup' };

/** The rows of the list: the cards in their order, then the connections, each by the names it is known by. */
export function listRows(page: CanvasPage, words: Words): ListRow[] {
  const names = { untitled: words('untitled'), group: words('canvasGroup') };
  const name = (key: string) => {
    const card = page.byKey.get(key);
    return card ? cardName(card.node, names) : '';
  };
  const rows: ListRow[] = page.cards.map((card) => ({ kind: 'card', key: card.key, card, text: `${words(KIND_NAME[card.node.type])}: ${cardName(card.node, names)}` }));
  for (const connection of page.connections) {
    const { fromNode, toNode, label } = connection.edge;
    rows.push({ kind: 'connection', key: `${connection.key}:${connection.legacy ?? ''}`, connection, text: `${name(fromNode)} → ${name(toNode)}${label ? ` · ${label}` : ''}` });
  }
  return rows;
}

/** The rows holding the query, case and surrounding spaces aside. */
export function matchingRows(rows: readonly ListRow[], query: string): readonly ListRow[] {
  const q = query.trim().toLocaleLowerCase();
  return q ? rows.filter((row) => row.text.toLocaleLowerCase().includes(q)) : rows;
}

export function CanvasList({ page, words, close, choose }: { page: CanvasPage; words: Words; close: () => void; choose: (row: ListRow) => void }) {
  const [query, setQuery] = useState('');
  const [count, setCount] = useState(LIST_FIRST);
  const rows = useMemo(() => listRows(page, words), [page, words]);
  const matching = useMemo(() => matchingRows(rows, query), [rows, query]);
  return (
    <Dialog title={words('canvasList')} close={close} className="canvas-dialog canvas-list">
      <input
        type="search"
        aria-label={words('search')}
        placeholder={words('search')}
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setCount(LIST_FIRST);
        }}
      />
      <div className="canvas-file-list canvas-list-rows" role="list" aria-label={words('canvasList')}>
        {matching.slice(0, count).map((row) => (
          <button key={row.key} type="button" role="listitem" data-kind={row.kind} onClick={() => choose(row)}>
            {row.text}
          </button>
        ))}
      </div>
      {matching.length > count && (
        <button type="button" className="btn btn-quiet size-sm canvas-list-more" onClick={() => setCount((n) => n + LIST_MORE)}>
          {words('more')}
        </button>
      )}
    </Dialog>
  );
}
