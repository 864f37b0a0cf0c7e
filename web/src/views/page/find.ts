// Find in page: the query's pattern and the matches in one text. The bar (PageFind.tsx) owns
// where the texts come from and how matches are shown.

export const FIND_LIMIT = 240;

/** Trimmed, runs of white space as one space, at most 240 characters. */
export function normaliseQuery(query: string): string {
  return query.trim().replace(/\s+/gu, ' ').slice(0, FIND_LIMIT).trim();
}

/** Escaped literally, each space standing for any run of white space (line ends included). */
export function findPattern(query: string, matchCase: boolean): RegExp | null {
  const q = normaliseQuery(query);
  if (!q) return null;
  const body = q
    .split(' ')
    .map((part) => part.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&'))
    .join('\\s+');
  return new RegExp(body, matchCase ? 'gu' : 'giu');
}

export interface TextMatch {
  from: number;
  to: number;
}

/** Every match in the text, never an empty one. */
export function findIn(text: string, pattern: RegExp, limit = Infinity): TextMatch[] {
  const out: TextMatch[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m && out.length < limit; m = pattern.exec(text)) {
    if (m[0].length === 0) {
      pattern.lastIndex++;
      continue;
    }
    out.push({ from: m.index, to: m.index + m[0].length });
  }
  return out;
}

/**
 * The match to show after the texts changed: the first after a new query; else the one at the
 * same place when it is still there, else the old index kept within the new count.
 */
export function keepCurrent<T extends TextMatch & { key?: unknown }>(
  previous: T | undefined,
  index: number,
  next: readonly T[],
  queryChanged: boolean,
): number {
  if (next.length === 0) return -1;
  if (queryChanged || !previous) return 0;
  const same = next.findIndex((m) => m.from === previous.from && m.key === previous.key);
  if (same >= 0) return same;
  return Math.min(Math.max(index, 0), next.length - 1);
}
