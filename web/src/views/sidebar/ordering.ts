// What the sidebar's lists do when the user reorders them: which keys a list offers, how a
// new order of the shown keys goes back into a stored list that also holds hidden ones, and
// whether a favourites move may still be undone.

import type { Tab } from '../room/work';

import type { TreeScope } from './tree';

/** A tree order group: `tree:`, the scope, a colon and the key of the row the siblings nest under (empty at the root). */
export function treeGroup(scope: TreeScope, parent: string | null): string {
  return `tree:${scope}:${parent ?? ''}`;
}

export const tabKey = (tab: Tab): string => `${tab.kind}:${tab.id}`;

const same = (a: readonly string[], b: readonly string[]): boolean => a.length === b.length && a.every((key, i) => key === b[i]);

/**
 * The stored list with its shown keys in their new order: each shown key takes the next slot a
 * shown key held, so hidden keys keep their places.
 */
export function mergeShown(stored: readonly string[], shownNext: readonly string[]): string[] {
  const shown = new Set(shownNext);
  let next = 0;
  return stored.map((key) => (shown.has(key) ? shownNext[next++]! : key));
}

/** The tabs in the order of `keys`; tabs without a key keep their place after them. */
export function orderTabs(tabs: readonly Tab[], keys: readonly string[]): Tab[] {
  const byKey = new Map(tabs.map((tab) => [tabKey(tab), tab]));
  const placed = keys.map((key) => byKey.get(key)).filter((tab): tab is Tab => !!tab);
  const rest = tabs.filter((tab) => !keys.includes(tabKey(tab)));
  return [...placed, ...rest];
}

export interface FavoriteMove {
  key: string;
  /** The favourites before and after the move, as keys. */
  before: readonly string[];
  after: readonly string[];
}

/** The favourites a move's undo gives back, or null when the list changed since the move. */
export function undoFavoriteMove(current: readonly Tab[], move: FavoriteMove): Tab[] | null {
  if (!same(current.map(tabKey), move.after)) return null;
  return orderTabs(current, move.before);
}

/** Where a moved row now stands, counted from 1, for the screen-reader status line. */
export function movedPosition(keys: readonly string[], key: string): { position: number; count: number } {
  return { position: keys.indexOf(key) + 1, count: keys.length };
}
