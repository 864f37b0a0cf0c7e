// The paged item list's arithmetic: 40 items at a time, a filter by a folded substring of each
// item's description, and the range shown.
import { searchFold } from '../../workspace/search/fold';

export const PAGE_SIZE = 40;

export interface Paged<T> {
  shown: T[];
  /** Items that match the filter. */
  count: number;
  first: number;
  last: number;
  hasPrevious: boolean;
  hasNext: boolean;
}

export function pageOf<T>(items: readonly T[], describe: (item: T) => string, filter: string, start: number): Paged<T> {
  const folded = searchFold(filter.trim());
  const matching = folded === '' ? items : items.filter((item) => searchFold(describe(item)).includes(folded));
  const count = matching.length;
  const from = Math.max(0, Math.min(start, Math.max(0, count - 1) - (Math.max(0, count - 1) % PAGE_SIZE)));
  const shown = matching.slice(from, from + PAGE_SIZE);
  return { shown, count, first: count === 0 ? 0 : from + 1, last: from + shown.length, hasPrevious: from > 0, hasNext: from + PAGE_SIZE < count };
}
