// A list that shows 40 items at a time; over 40 it gets a search field, a live counter and
// steps of 40. A new filter goes back to the first items and scrolls the list to its top.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { PAGE_SIZE, pageOf } from './paging';
import { useLinkTexts } from './texts';

export interface PagedListProps<T> {
  /** The list's name, for its search field and its region. */
  name: string;
  items: readonly T[];
  describe(item: T): string;
  render(item: T): ReactNode;
  itemKey(item: T): string;
}

export function PagedList<T>({ name, items, describe, render, itemKey }: PagedListProps<T>) {
  const x = useLinkTexts();
  const [filter, setFilter] = useState('');
  const [start, setStart] = useState(0);
  const list = useRef<HTMLUListElement>(null);
  const page = pageOf(items, describe, filter, start);
  useEffect(() => {
    list.current?.scrollTo?.({ top: 0 });
  }, [filter, start]);
  const searchable = items.length > PAGE_SIZE;
  return (
    <section className="paged-list" aria-label={name}>
      {searchable && (
        <div className="paged-list-head">
          <input
            type="search"
            aria-label={x('search', name)}
            placeholder={x('search', name)}
            value={filter}
            onChange={(event) => {
              setFilter(event.currentTarget.value);
              setStart(0);
            }}
          />
          <span className="paged-list-count" aria-live="polite">
            {page.count === 0 ? x('noMatches') : x('range', page.first, page.last, page.count)}
          </span>
        </div>
      )}
      <ul ref={list}>
        {page.shown.map((item) => (
          <li key={itemKey(item)}>{render(item)}</li>
        ))}
      </ul>
      {searchable && (
        <div className="paged-list-steps">
          <button type="button" className="btn btn-quiet size-sm" disabled={!page.hasPrevious} onClick={() => setStart(Math.max(0, page.first - 1 - PAGE_SIZE))}>
            {x('previous')}
          </button>
          <button type="button" className="btn btn-quiet size-sm" disabled={!page.hasNext} onClick={() => setStart(page.first - 1 + PAGE_SIZE)}>
            {x('next')}
          </button>
        </div>
      )}
    </section>
  );
}
