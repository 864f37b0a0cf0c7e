// The tab list's filter and where focus goes after a tab closes.

/** More open tabs than this show the search field of the tab list. */
export const SEARCH_FROM = 5;

export function normaliseFilter(text: string): string {
  return text.trim().normalize('NFC').toLowerCase();
}

export function showsSearch(text: string, open: number): boolean {
  return text !== '' || open > SEARCH_FROM;
}

export interface Listed {
  title: string;
  /** The path of pages and files. */
  path?: string;
}

/** The tabs whose title or path holds the filter, in their order. */
export function filterTabs<T extends Listed>(tabs: readonly T[], text: string): T[] {
  const filter = normaliseFilter(text);
  if (filter === '') return [...tabs];
  return tabs.filter((tab) => normaliseFilter(tab.title).includes(filter) || (tab.path !== undefined && normaliseFilter(tab.path).includes(filter)));
}

export type CloseFocus = { tab: number } | 'search' | 'newTab' | 'tabs';

/**
 * After closing the tab at `index`, with `remaining` tabs still listed: the tab now at that
 * place (the new last one when the last closed), else the search field or "New tab", else "Tabs".
 */
export function focusAfterClose(index: number, remaining: number, has: { search: boolean; newTab: boolean }): CloseFocus {
  if (remaining > 0) return { tab: Math.min(index, remaining - 1) };
  if (has.search) return 'search';
  if (has.newTab) return 'newTab';
  return 'tabs';
}

/** Focus movement among the visible tabs, wrapping around; null for other keys. */
export function tabKeyTarget(key: string, at: number, count: number, list: boolean): number | null {
  if (count === 0) return null;
  const back = list ? 'ArrowUp' : 'ArrowLeft';
  const next = list ? 'ArrowDown' : 'ArrowRight';
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  if (key === back) return (at - 1 + count) % count;
  if (key === next) return (at + 1) % count;
  return null;
}
