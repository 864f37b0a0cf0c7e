// Names of copies and moved lists: a counter in the name until it is free, the base cut so the
// whole fits its limit. Board names count UTF-16 units, list and label names code points; a cut
// never splits a surrogate pair or leaves a trailing space.

import { foldCase } from '../../../workspace/files/paths';

export type Measure = 'units' | 'points';

export const BOARD_NAME_UNITS = 160;
export const LIST_NAME_POINTS = 100;
export const LABEL_NAME_POINTS = 80;
/** A copied list's default keeps this many characters of the source name. */
export const LIST_COPY_BASE = 86;

export function measure(text: string, by: Measure): number {
  if (by === 'units') return text.length;
  let points = 0;
  for (const _ of text) points++;
  return points;
}

/** The text cut to at most `max` (units or points), whole characters only, without trailing white space. */
export function cutName(text: string, max: number, by: Measure): string {
  let out = '';
  let size = 0;
  for (const char of text) {
    const step = by === 'units' ? char.length : 1;
    if (size + step > max) break;
    out += char;
    size += step;
  }
  return out.trimEnd();
}

/** How names are compared for uniqueness: trimmed, NFC, lower case. */
export function nameKey(name: string): string {
  return foldCase(name.trim());
}

/**
 * The first of `make(base, n)` for n = 1, 2, … that is not taken, with the base cut so that each
 * candidate fits `max`. `make(base, 1)` is the name without a counter.
 */
export function freeName(base: string, max: number, by: Measure, taken: ReadonlySet<string>, make: (base: string, n: number) => string): string {
  for (let n = 1; ; n++) {
    const suffix = make('', n);
    const name = make(cutName(base, max - measure(suffix, by), by), n);
    // Past every taken name a free one must turn up; the bound only guards a broken `make`.
    if (!taken.has(nameKey(name)) || n > taken.size + 1) return name;
  }
}

const COPY_WORD = { en: 'copy', ru: 'копия' } as const;

export type Language = keyof typeof COPY_WORD;

/** "<name> (copy)", then "(copy 2)", … in the language given. */
export function copySuffix(language: Language, n: number): string {
  return ` (${COPY_WORD[language]}${n === 1 ? '' : ` ${n}`})`;
}

/** "<name> (2)", "(3)", … — the counter of a moved list or label whose name is taken. */
export function counterSuffix(n: number): string {
  return n === 1 ? '' : ` (${n})`;
}

/** The default name of a board copy: free among the board names, at most 160 units. */
export function copyBoardName(source: string, names: Iterable<string>, language: Language): string {
  const taken = new Set([...names].map(nameKey));
  return freeName(source, BOARD_NAME_UNITS, 'units', taken, (base, n) => `${base}${copySuffix(language, n)}`);
}

/** The default name of a list copy: 86 characters of the source and the copy word, free among the board's lists. */
export function copyListName(source: string, names: Iterable<string>, language: Language): string {
  const taken = new Set([...names].map(nameKey));
  return freeName(cutName(source, LIST_COPY_BASE, 'points'), LIST_NAME_POINTS, 'points', taken, (base, n) => `${base}${copySuffix(language, n)}`);
}

/** A moved list's or label's name, made free among the destination's with a counter from 2. */
export function movedName(source: string, names: Iterable<string>, max: number): string {
  const taken = new Set([...names].map(nameKey));
  return freeName(source, max, 'points', taken, (base, n) => `${base}${counterSuffix(n)}`);
}
