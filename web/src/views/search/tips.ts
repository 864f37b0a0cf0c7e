// What "Filters and examples" offers: the page filters always, and the card examples, notes and
// filters outside cloud mode while the query is empty or already a card query. A filter's
// button appends its text to the query.

import type { Mode } from './results';

/** Page filters: a dictionary key for the label, and the text the button appends. */
export const PAGE_FILTERS: readonly (readonly [label: string, text: string])[] = [
  ['folder', 'path:'],
  ['file', 'file:'],
  ['searchHeadingFilter', 'heading:'],
  ['searchTagFilter', 'tag:'],
  ['searchText', 'body:'],
  ['link', 'link:'],
  ['todo', 'is:todo'],
  ['done', 'is:done'],
  ['code', 'is:code'],
];

/** Card queries to copy from; written in the query language, so the same in every language. */
export const CARD_EXAMPLES: readonly string[] = ['board:"My project" @me', 'is:incomplete -due:overdue', 'comment:"need a quote"'];

/** Card filters: the text the button appends, and for the two due spans a dictionary key for their length. */
export const CARD_FILTERS: readonly (readonly [text: string, label?: string])[] = [
  ['is:card'],
  ['is:open'],
  ['is:archived'],
  ['is:complete'],
  ['board:'],
  ['list:'],
  ['label:'],
  ['member:'],
  ['due:soon', 'searchDueSoon'],
  ['due:week', 'searchDueWeek'],
  ['name:'],
  ['description:'],
  ['checklist:'],
  ['comment:'],
  ['has:comments'],
];

/** Whether the tips show their card part: outside cloud mode, for an empty query or a card query. */
export function showsCardTips(mode: Mode, text: string): boolean {
  return mode !== 'cloud' && (mode === 'card' || text.trim() === '');
}
