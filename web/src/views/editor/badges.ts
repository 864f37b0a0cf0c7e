// Which rows draw their badges again when the host's descriptions change. A row draws its
// description only when its own block changes, and drawing every row of a long page for one
// comment or one cursor would cost the page's length; so the editor keeps what each decorated row
// was drawn with and refreshes the rows whose badges differ, and no other.

import type { Description } from './rowview';

/** What a row's badges show, as one comparable text ('' for none). */
export function badgeKey(d: Description | undefined): string {
  if (!d || (!d.task && !d.comments && !d.cursor)) return '';
  return JSON.stringify([d.task ?? null, d.hint ?? null, d.checked === true, d.comments ?? 0, d.cursor?.name ?? null, d.cursor?.offset ?? null]);
}

/**
 * The rows to draw again: those the host names whose badges now differ from what was drawn, and
 * those drawn with badges that the host no longer names (their badges went). `next` is what the
 * named rows show now, to compare against the next time.
 */
export function badgeChanges(
  drawn: ReadonlyMap<string, string>,
  decorated: Iterable<string>,
  key: (id: string) => string,
): { next: Map<string, string>; changed: string[] } {
  const next = new Map<string, string>();
  const changed = new Set<string>();
  for (const id of decorated) {
    if (next.has(id) || changed.has(id)) continue;
    const now = key(id);
    if (now !== '') next.set(id, now);
    if ((drawn.get(id) ?? '') !== now) changed.add(id);
  }
  for (const id of drawn.keys()) if (!next.has(id)) changed.add(id);
  return { next, changed: [...changed] };
}
